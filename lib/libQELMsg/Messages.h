#pragma once

// One variable for each message of the catalog, named by the message's id and holding its number.
// The numbers are logged, returned as results and thrown as int.

extern "C" {
#define QEL_MESSAGE(number, id, text) extern const int id;
#include <libQELMsg/Components.def>
#undef QEL_MESSAGE
}
