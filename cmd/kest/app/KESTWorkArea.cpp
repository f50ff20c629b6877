/*
 * Brings the daemon up in one pass: it checks the user, opens the door, builds the service
 * objects, registers them, starts the RPC side and hands over to the failover manager's startup.
 * The objects are reached through global pointers that the later steps use, so the order is fixed.
 * A failure in the user check, the door or the building ends the pass with an error code.
 */
#include "app/KESTWorkArea.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libKEST/Services.h>
#include <libKEST/kestUtils.h>
#include <libQOZ/Log.h>

#include "app/KESTApp.h"
#include "base/Globals.h"
#include "base/KESTConfig.h"
#include "failover/FOConfig.h"
#include "failover/FailoverMgr.h"
#include "propagation/FOI2Net.h"
#include "rpc/KESTRPCInit.h"
#include "services/FOChkpt.h"
#include "services/FOCmdSync.h"
#include "services/FOHASram.h"

namespace {

constexpr int rpcThreadPriority = -1;
KESTRPCInit rpc(rpcThreadPriority);

int checkUser() {
    const std::string& name = *kestUsername();
    const passwd* user = getpwnam(name.c_str());
    // User ids are compared, not names, and a name without an account fails like a wrong one.
    if (user != nullptr && user->pw_uid == getuid()) return 0;
    QEL_LOG(Severity::Err, KEST_INVALID_PROC_USERNAME, name);
    return KEST_INVALID_PROC_USERNAME;
}

int openDoor() {
    // The hook is set before the door is created, so that it is in place when the door first needs
    // threads.
    DoorServer::doorServerCreate(KESTApp::doorServerThreadCreate);
    const int result = theApp->doorCreate(KEST_DOOR, 0);
    if (result != 0) QEL_LOG(Severity::Err, CREATE_DOOR_FAILED, KEST_DOOR, result);
    return result;
}

template <class Singleton, class... Arguments>
bool build(Singleton*& global, const char* name, Arguments&... arguments) {
    try {
        // SIGHUP's handler looks at the configuration's pointer at any time.
        std::atomic_ref<Singleton*>{global} = new Singleton(arguments...);
        return true;
    } catch (...) {
        QEL_LOG(Severity::Err, MEM_ALLOC_FAILED, name);
        return false;
    }
}

bool buildSingletons() {
    // The chain stops at the first failure. The configuration comes first, because later
    // constructors are given *pKESTCfg.
    return build(pKESTCfg, "KESTConfig") && build(pFMgr, "FailoverMgr", *pKESTCfg) &&
           build(pFOConfig, "FOConfig") && build(pChkpt, "FOChkpt") &&
           build(pCmdSync, "FOCmdSync", *pKESTCfg) && build(pI2Net, "FOI2Net", *pKESTCfg) &&
           build(pHASram, "FOHASram");
}

void registerServices() {
    theApp->registerObj(pFMgr, KestObject::Failover);
    theApp->registerObj(pChkpt, KestObject::Chkpt);
    theApp->registerObj(pI2Net, KestObject::FileProp);
    theApp->registerObj(pHASram, KestObject::HASram);
    theApp->registerObj(pCmdSync, KestObject::CmdSync);
}

}  // namespace

int KESTWorkArea::createWorkArea() {
    umask(0);
    if (const int result = checkUser()) return result;
    if (const int result = openDoor()) return result;
    if (!buildSingletons()) return MEM_ALLOC_FAILED;
    registerServices();
    rpc.start();
    return pFMgr->startup();
}
