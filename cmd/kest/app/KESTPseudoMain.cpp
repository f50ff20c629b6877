/*
 * Gives the framework what is the daemon's own: its program tag, its message catalogue, its
 * application and its work area. The one object is made during static initialisation, before
 * main() runs. An application or work area that cannot be allocated is logged and handed back as
 * null.
 */
#include "app/KESTPseudoMain.h"

#include <libintl.h>

#include <clocale>

#include <libQOZ/Log.h>
#include <libQOZ/LogMsg.h>
#include <platform/InstalledPlaces.h>

#include "app/KESTApp.h"
#include "app/KESTWorkArea.h"

PseudoMain* thePseudoMain = new KESTPseudoMain;

KESTPseudoMain::KESTPseudoMain() { setProgramTag("kest"); }

void KESTPseudoMain::setUpI18N() {
    constexpr const char* domain = "BRAM_TIQEL_CMD";
    std::setlocale(LC_ALL, "");
    bindtextdomain(domain, KEST_PREFIX "/lib/locale");
    textdomain(domain);
}

Application* KESTPseudoMain::createApplicationObject() {
    constexpr unsigned objectIds = 6;  // The services are 1 to 5.
    // The nothrow form gives null instead of an exception, which the next line relies on.
    auto* application = new (std::nothrow) KESTApp("KEST", objectIds, APP_DAEMON);
    if (application == nullptr) QEL_LOG(Severity::Err, APPLICATION_CREATE_FAILED, "KESTApp");
    return application;
}

WorkArea* KESTPseudoMain::createWorkAreaObject() {
    auto* workArea = new (std::nothrow) KESTWorkArea("KESTWorkArea");
    if (workArea == nullptr) QEL_LOG(Severity::Err, WORKAREA_CREATE_FAILED, "KESTWorkArea");
    return workArea;
}
