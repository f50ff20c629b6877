#include <libKEST/kestUtils.h>
#include <platform/base/Paths.h>

const std::string* kestUsername() {
    static const auto* name = new std::string("qel-kest");
    return name;
}

const std::string* kestCmdSyncRemotePath() {
    thread_local std::string path;
    path.assign(QEL_DATA).append("/.failover/kest/cmdsync.restart");
    return &path;
}
