/*
 * Paths are joined from adjacent string literals by the preprocessor, so the pointers are
 * constants set before any constructor runs. This needs KEST_VAR and KEST_ETC to be macros for
 * literals.
 */
#include <platform/InstalledPlaces.h>
#include <platform/base/Paths.h>

#define DOORS KEST_VAR "/doors"
#define ADM KEST_VAR "/adm"

const char* KEST_DOOR = DOORS "/kest";
const char* TORK_DOOR = DOORS "/tork";
const char* WIX_DOOR = DOORS "/wix";
const char* OLM_DOOR = DOORS "/olm";
const char* WUZ_DOOR = DOORS "/wuz";
const char* PLOV_DOOR = DOORS "/plov";
const char* RUSK_DOOR = DOORS "/rusk";
const char* ZUL_DOOR = DOORS "/zul";

const char* QEL_DATA = KEST_VAR "/data";
const char* QEL_CONFIG = KEST_ETC "/QEL1.1/config";
const char* QEL_ETC = KEST_ETC "/QEL1.1";
const char* QEL_ADM = ADM;

// Lists the domains from A to R, so a DomainID_t of 0 to 17 indexes the arrays: DOMAIN_X_MSGS[2]
// ends in "/adm/C/messages".
#define IN_EACH_DOMAIN(file)                                                                            \
    ADM "/A/" file, ADM "/B/" file, ADM "/C/" file, ADM "/D/" file, ADM "/E/" file, ADM "/F/" file,     \
        ADM "/G/" file, ADM "/H/" file, ADM "/I/" file, ADM "/J/" file, ADM "/K/" file, ADM "/L/" file, \
        ADM "/M/" file, ADM "/N/" file, ADM "/O/" file, ADM "/P/" file, ADM "/Q/" file, ADM "/R/" file

const char* PLATFORM_MSGS = ADM "/platform/messages";
const char* DOMAIN_X_MSGS[] = {IN_EACH_DOMAIN("messages")};
const char* DOMAIN_X_CONS[] = {IN_EACH_DOMAIN("console")};
