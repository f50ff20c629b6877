#pragma once

#include <platform/base/Types.h>

// Where things are on a controller: the same in every program, and usable before main().

extern "C" {

extern const char* KEST_DOOR;  // failover
extern const char* TORK_DOOR;  // hardware access
extern const char* WIX_DOOR;   // start-up supervisor
extern const char* OLM_DOOR;   // event front end
extern const char* WUZ_DOOR;   // platform configuration
extern const char* PLOV_DOOR;  // environment monitor
extern const char* RUSK_DOOR;  // management network
extern const char* ZUL_DOOR;   // message logging

extern const char* QEL_DATA;
extern const char* QEL_CONFIG;
extern const char* QEL_ETC;
extern const char* QEL_ADM;

extern const char* PLATFORM_MSGS;
extern const char* DOMAIN_X_MSGS[qel::DOMAIN_COUNT];
extern const char* DOMAIN_X_CONS[qel::DOMAIN_COUNT];
}
