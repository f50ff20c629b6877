#pragma once

#include <platform/proxies/Hardware.h>

// The power-on self-test library. Every function returns 0 on success, and any thread may call.

extern "C" {

// For each controller, the bit of ControllerBus::PortEnables that enables its master port.
extern const signed char piv_mport_csb_mport[qel::SC_COUNT];

// The access that the MELK functions need. It is the process's, and open until closed as often as opened.
int tpk_jt_open();
int tpk_jt_close();

// The calling thread has to hold TorkObject::melkLock.
int tpk_get_melk_sc_int_mask(int melk, unsigned* mask);
int tpk_set_melk_sc_int_mask(int melk, unsigned mask);

// Likewise the access that the two functions below need.
int tpk_cbus_open(int options = 0);
int tpk_cbus_close();

// Tests the static RAM of a CSB and leaves its content as it was. `boardType` is QELComponent::CSB. The
// calling thread has to hold TorkObject::sramLock.
int tpk_bbsram_test(int boardType, int csb, int offset, int wordBits, int patterns);

// `command` is Hub::Read or Hub::Write.
int tpk_asic_lxt980_io(int board, int command, int hubRegister, unsigned* value);
}
