// A program from outside the tree. With no daemon behind its door, it ends with status 0.

#include <libKEST/FilePropProxy.h>
#include <libKEST/KESTExec.h>
#include <libKEST/kestUtils.h>
#include <libQOZ/LogMsg.h>
#include <libQOZ/PSInfo.h>
#include <libRUSK/RuskFailoverProxy.h>
#include <platform/os/Clock.h>

// The loader knows a C function by its name alone, and would not notice that its signature has changed.
static_assert(std::is_same_v<decltype(kestRshCommand), int(const std::string&, const std::string&, int&)>);
static_assert(std::is_same_v<decltype(kestUsername), std::string*()>);
static_assert(std::is_same_v<decltype(kestCmdSyncRemotePath), std::string*()>);

// Programs compare these with their numbers.
static_assert(Source::Kest == 13 && MsgMode::Terse == 1 && DomainMsgType::Console == 1);

int main() {
    KEST_DOOR = RUSK_DOOR = "no such door";
    qel::setClockSpeed(10'000);
    int extCode = 0;
    const bool asExpected = FilePropProxy().backup(extCode) == CLI_NOT_READY &&
                            RuskFailoverProxy().configFloatingIFs() == Status::ServerGone &&
                            KESTExec().exec("false", "false") == 1;
    return asExpected ? 0 : 1;
}
