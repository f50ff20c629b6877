#pragma once

// The texts of the numbered messages. Only the logger reads them; everybody else needs Messages.h.

extern "C" {

struct MsgEntry_t {
    int number;
    const char* format;
};

// A component owns the numbers from its base up to the next component's.
struct MsgComponent_t {
    int base;
    const MsgEntry_t* table;
};

// In ascending order, each ended by {0, ""}.
extern const MsgEntry_t msgQOZ[];
extern const MsgEntry_t msgHOLN[];
extern const MsgEntry_t msgTORK[];
extern const MsgEntry_t msgPLOV[];
extern const MsgEntry_t msgTumbrel[];
extern const MsgEntry_t msgPower[];
extern const MsgEntry_t msgRUSK[];
extern const MsgEntry_t msgKEST[];
extern const MsgEntry_t msgGen[];

// In ascending order, ended by {0, nullptr}.
extern const MsgComponent_t QELMessages[];
}
