#include <libQELMsg/Catalog.h>
#include <libQELMsg/Messages.h>

#define QEL_MESSAGE(number, id, text) const int id = number;
#include <libQELMsg/Components.def>
#undef QEL_MESSAGE

// clang-format off
#define QEL_MESSAGE(number, id, text) {number, text},
const MsgEntry_t msgQOZ[] = {
#include <libQELMsg/msgQOZ.def>
    {0, ""}};
const MsgEntry_t msgHOLN[] = {
#include <libQELMsg/msgHOLN.def>
    {0, ""}};
const MsgEntry_t msgTORK[] = {
#include <libQELMsg/msgTORK.def>
    {0, ""}};
const MsgEntry_t msgPLOV[] = {
#include <libQELMsg/msgPLOV.def>
    {0, ""}};
const MsgEntry_t msgTumbrel[] = {
#include <libQELMsg/msgTumbrel.def>
    {0, ""}};
const MsgEntry_t msgPower[] = {
#include <libQELMsg/msgPower.def>
    {0, ""}};
const MsgEntry_t msgRUSK[] = {
#include <libQELMsg/msgRUSK.def>
    {0, ""}};
const MsgEntry_t msgKEST[] = {
#include <libQELMsg/msgKEST.def>
    {0, ""}};
const MsgEntry_t msgGen[] = {
#include <libQELMsg/msgGen.def>
    {0, ""}};
#undef QEL_MESSAGE

const MsgComponent_t QELMessages[] = {
    {500, msgQOZ},
    {700, msgHOLN},
    {1100, msgTORK},
    {1900, msgPLOV},
    {5300, msgTumbrel},
    {6100, msgPower},
    {7700, msgRUSK},
    {8500, msgKEST},
    {50000, msgGen},
    {0, nullptr}};
// clang-format on
