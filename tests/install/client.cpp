// A program from outside the tree. With no daemon behind its door, it ends with status 0.

#include <libKEST/FilePropProxy.h>
#include <libKEST/KESTExec.h>
#include <libRUSK/RuskFailoverProxy.h>
#include <platform/os/Clock.h>

int main() {
    KEST_DOOR = RUSK_DOOR = "no such door";
    qel::setClockSpeed(10'000);
    int extCode = 0;
    const bool asExpected = FilePropProxy().backup(extCode) == CLI_NOT_READY &&
                            RuskFailoverProxy().configFloatingIFs() == Status::ServerGone &&
                            KESTExec().exec("false", "false") == 1;
    return asExpected ? 0 : 1;
}
