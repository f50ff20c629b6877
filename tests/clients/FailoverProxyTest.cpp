/*
 * Checks how FailoverMgrProxy sends its requests and turns the replies into roles, faults,
 * interface lists and the nested status of both controllers. Most tests flatten a result into one
 * line of text, which also covers the words that the enumerations print. The rest deal with
 * errors: when the message number behind a status is taken over, what happens to counts that
 * cannot be right, and values that have no text. Requests start with 1 and the number of the
 * operation.
 */
#include <gmock/gmock.h>

#include <libKEST/FailoverMgrProxy.h>

#include "WireContract.h"

namespace test {
namespace {

using namespace fmshare;

class FailoverProxy : public ProxyTest {
protected:
    int fullStatus(Seen& seen) {
        std::list<FOSCStatusEntry>* controllers = nullptr;
        std::list<FOHASRAMStatusEntry>* srams = nullptr;
        qel::YesNo locked = qel::YES;
        const int status = proxy.getFOStatus(controllers, locked, srams, extCode);
        seen(locked);
        if (srams != nullptr) {
            for (const auto& sram : *srams) seen(sram.name, sram.result, sram.code);
        }
        // This runs after failures too, so getFOStatus has to hand out a list even when it returns
        // an error.
        for (const FOSCStatusEntry& sc : *controllers) {
            seen("|", sc.name, sc.role, sc.clockResult);
            for (const auto& disk : *sc.disks) seen(disk.device, disk.threshold, disk.available);
            seen(sc.memory->threshold, sc.memory->available);
            for (const auto& community : *sc.communities) {
                seen(community.name, community.groupStatus);
                for (const auto& interface : community.ifEntries) seen(interface.text1, interface.status);
            }
            seen(sc.i2NetResult);
            for (const auto& path : *sc.consoleBus) seen(path.name, path.result);
            seen(sc.daemonState);
        }
        // A controller entry points to further lists and to its memory record, so it has its own
        // release function; for the memory list a plain delete is enough.
        releaseFOStatus(controllers);
        delete srams;
        return status;
    }

    FailoverMgrProxy proxy;
};

TEST_F(FailoverProxy, SpeaksTheContractAndFailsOnEveryCutReply) {
    expectContract({
        {wire(1, 1), wire(3, 0), "SPARE",
         [&](Seen& seen) {
             qel::RoleType role{};
             const int status = proxy.getRole(role, extCode);
             seen(role);
             return status;
         }},
        {wire(1, 2), wire(0), "", [&](Seen&) { return proxy.activateFailover(extCode); }},
        {wire(1, 3), wire(0), "", [&](Seen&) { return proxy.deactivateFailover(extCode); }},
        {wire(1, 4), wire(0, 1, 0), "0 1",
         [&](Seen& seen) {
             // NO is sent as 1, as the fault request below shows. Both variables start as the
             // opposite of the reply, so one left unset would be noticed.
             qel::YesNo activated = qel::NO;
             qel::YesNo enabled = qel::YES;
             const int status = proxy.getFailoverState(activated, enabled, extCode);
             seen(activated, enabled);
             return status;
         }},
        {wire(1, 5), wire(0), "", [&](Seen&) { return proxy.forceFailover(extCode); }},
        {wire(1, 6), wire(2, 4, 8, 0), "Clock Failure Low Disk Space Spare SC is down/unresponsive",
         [&](Seen& seen) {
             // The fault already in the list appears first in the expected text, so the method
             // appends the two from the reply, 4 and 8.
             std::list faults{CLOCK_FAULT};
             const int status = proxy.getFODisablingFaultList(faults, extCode);
             for (const FOFaultType fault : faults) seen(fault);
             return status;
         }},
        {wire(1, 7), wire(2, "eth0", 0, "eth1", 2, 0), "eth0 0 eth1 2",
         [&](Seen& seen) {
             std::list<XNetIfType> interfaces;
             const int status = proxy.getXNetIfList(interfaces, extCode);
             for (const auto& interface : interfaces) seen(interface.name, interface.status);
             return status;
         }},
        {wire(1, 8, 4, 1), "", "", [&](Seen&) { return proxy.injectFault(CBUS_TEST, qel::NO); }},
        {wire(1, 9), wire("1.1", "UNKNOWN", 0), "1.1 UNKNOWN",
         [&](Seen& seen) {
             QELVersions versions;
             const int status = proxy.getQELVersions(versions, extCode);
             seen(versions.local, versions.remote);
             return status;
         }},
    });
    EXPECT_EQ(extCode, -1);
}

TEST_F(FailoverProxy, ReadsTheFullStatusAndFailsWhereverItIsCut) {
    // The number after the group status says how many interfaces follow: one for C1, none for C2.
    const std::string communities =
        wire(2, "C1", 1, 1, 572, interfaceRecord(0, "eth0", 2, true), "C2", 3, 0, 572);
    // In order: name, role, clock, one disk, memory, the communities, the I2 network, one console
    // bus path and the daemon state. The disk figure of 4000000000 is above the largest signed
    // 32-bit number, 2147483647, and must not come out negative.
    const std::string sc0 =
        wire("sc0", 2, 0, 1, "/var", 10, 4'000'000'000U, 30, 40, communities, 1, 1, "EX3", 1, 3);
    // All the counts of this controller are 0, so its disks, communities and console paths are
    // empty lists.
    const std::string sc1 = wire("sc1", 3, 1, 0, 50, 60, 0, 3, 0, 0);
    expectContract({{wire(1, 10), wire(1, 2, "CS0", 0, 0, "CS1", 1, 77, 2, sc0, sc1, 0),
                     "1 CS0 0 0 CS1 1 77 "
                     "| sc0 MAIN PASSED /var 10 4000000000 30 40 C1 1 eth0 2 C2 3 FAILED EX3 1 NOT-TESTED "
                     "| sc1 SPARE FAILED 50 60 NOT-TESTED PASSED",
                     [&](Seen& seen) { return fullStatus(seen); }}});
    EXPECT_EQ(extCode, 0);
}

TEST_F(FailoverProxy, TakesAMessageNumberAfterAnErrorOnly) {
    // The word after a 9 is not taken as a message number and extCode is -1. After an 8, as in the
    // next reply, it is.
    answer(wire(9, 8500));
    EXPECT_EQ(proxy.forceFailover(extCode), CLI_NOT_READY);
    EXPECT_EQ(extCode, -1);

    answer(wire(8, 8500));
    EXPECT_EQ(proxy.forceFailover(extCode), CLI_ERROR);
    EXPECT_EQ(extCode, 8500);

    // injectFault hands back the first word of the reply unchanged. The other tests use answer,
    // which puts a 0 there.
    door.replyWith(wire(51));
    EXPECT_EQ(proxy.injectFault(DISK_TEST, qel::YES), 51);
}

TEST_F(FailoverProxy, ACountBeyondTheReplyIsAnError) {
    Seen seen;
    // The count of -1 stands in turn for the memories, the controllers and the disks of the first
    // controller, so a bad count is caught at each level.
    for (const std::string& reply : {wire(0, -1, 0), wire(0, 0, -1, 0), wire(0, 0, 1, "sc0", 2, 0, -1, 0)}) {
        answer(reply);
        EXPECT_EQ(fullStatus(seen), CLI_ERROR);
    }
}

TEST(FailoverRecords, ValuesWithoutATextPrintNothing) {
    std::ostringstream text;
    // These values lie between or beyond those that have a text. They must print nothing, not even
    // their number.
    text << qel::BECOMING_MAIN << qel::RoleType{-1} << TestStatusType{2} << TestStatusType{4}
         << FOFaultType{9};
    EXPECT_EQ(text.str(), "");
}

}  // namespace
}  // namespace test
