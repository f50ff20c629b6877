#include <gtest/gtest.h>

#include <future>

#include <platform/proxies/AutoLock.h>
#include <platform/proxies/ConsoleBusCommProxy.h>
#include <platform/proxies/DevPresentProxy.h>
#include <platform/proxies/EXBPowerControl.h>
#include <platform/proxies/ExpCSRProxy.h>
#include <platform/proxies/PciCommProxy.h>
#include <platform/proxies/SCCSRProxy.h>
#include <platform/proxies/SelfTest.h>

#include "machine/Machine.h"
#include "support/Eventually.h"
#include "support/LogCapture.h"

namespace {

// The test runs on SC1.
class Hardware : public testing::Test {
protected:
    Hardware() { machine.start(sim::runTork, TORK_DOOR); }

    test::LogCapture log;
    test::Machine machine{1};
    const sim::Chassis& chassis = machine.chassis;
    const SCCSRProxy local{TorkObject::LocalController, TORK_DOOR};
    const DevPresentProxy presence{TorkObject::DevicePresence, TORK_DOOR};
};

TEST_F(Hardware, ProxyOutlivesItsDaemonWhichForgetsTheRole) {
    qel::RoleType role{};
    ASSERT_EQ(presence.setTORKRole(TORK_SPARE), 0);
    ASSERT_EQ(presence.getRole(role), 0);
    EXPECT_EQ(role, qel::SPARE);

    machine.start(sim::runTork, TORK_DOOR);
    EXPECT_EQ(presence.getRole(role), 0);
    EXPECT_EQ(role, qel::UNKNOWN_ROLE);

    machine.stop(TORK_DOOR);
    unsigned char number = 7;
    EXPECT_EQ(local.getSCNum(number), Status::ServerGone);
    EXPECT_EQ(number, 7);

    machine.start(sim::runTork, TORK_DOOR);
    EXPECT_EQ(local.getSCNum(number), 0);
    EXPECT_EQ(number, 1);
}

TEST_F(Hardware, ClosedPortOrCageKeepsAControllerFromAnExpander) {
    const ConsoleBusCommProxy bus(TorkObject::expanderBus(5), TORK_DOOR);
    const EXBPowerControl power(5);
    bool on = false;
    EXPECT_EQ(power.isOn(on), BOARD_ON_BUT_CONBUS_DISABLED);
    EXPECT_TRUE(on);
    EXPECT_EQ(bus.setInt(0x20, 1), EIO);

    ASSERT_EQ(power.enableConsoleBusPorts(), 0);
    ASSERT_EQ(bus.setInt(0x48, 0x10000000), 0);
    for (const auto& [offset, result] :
         {std::pair{0x200, 0}, {0x100, EACCES}, {0x20, EACCES}, {0x44, Status::BadArgument}}) {
        EXPECT_EQ(bus.setInt(offset, 0xdeadbeef), result) << offset;
    }
    EXPECT_EQ(chassis.state().expanders[5].cagedTest[1], 0xdeadbeef);
    EXPECT_EQ(chassis.state().expanders[5].mainTest, 0);

    ASSERT_EQ(ExpCSRProxy(TorkObject::expanderBoard(5), TORK_DOOR).resetBoard(qel::RESET_CONSOLE_BUS), 0);
    EXPECT_EQ(bus.setInt(0x20, 1), EIO);
    ASSERT_EQ(power.enableConsoleBusPorts(), 0);
    EXPECT_EQ(bus.setInt(0x20, 1), 0);

    EXPECT_EQ(EXBPowerControl(18).isOn(on), COMPONENT_NOT_PRESENT);
}

TEST_F(Hardware, StaticRamIsSharedBoundedAndLostWithItsPower) {
    const ConsoleBusCommProxy theirs(TorkObject::sram(0), machine.startPeerTork());
    const ConsoleBusCommProxy ours(TorkObject::sram(0), TORK_DOOR);
    const std::string written = std::string(qel::SRAM_SIZE - 3, 'x') + std::string("a\0c", 3);
    std::string read(qel::SRAM_SIZE, '?');

    ASSERT_EQ(theirs.setBytes(0, written.data(), qel::SRAM_SIZE), 0);
    EXPECT_EQ(ours.setBytes(qel::SRAM_SIZE - 1, "zz", 2), Status::BadArgument);
    EXPECT_EQ(ours.getBytes(0xffffffff, read.data(), 2), Status::BadArgument);
    ASSERT_EQ(ours.getBytes(0, read.data(), qel::SRAM_SIZE), 0);
    EXPECT_TRUE(read == written);

    chassis.setCsbPower(0, false);
    EXPECT_EQ(ours.getBytes(0, read.data(), 1), EIO);
    chassis.setCsbPower(0, true);
    ASSERT_EQ(ours.getBytes(0, read.data(), qel::SRAM_SIZE), 0);
    EXPECT_EQ(read.find_first_not_of('\0'), std::string::npos);
}

TEST_F(Hardware, HeartbeatStaysInTheRegisterUntilClearedAndNeedsItsLine) {
    const PciCommProxy theirs(TorkObject::Vorb, machine.startPeerTork());
    const PciCommProxy ours(TorkObject::Vorb, TORK_DOOR);
    const auto statusOf = [](const PciCommProxy& chip) {
        unsigned status = ~0U;
        EXPECT_EQ(chip.getInt(0x2300, status), 0);
        return status;
    };

    ASSERT_EQ(theirs.setInt(0x2020, 1), 0);
    EXPECT_EQ(statusOf(ours), 0x01000000);
    EXPECT_EQ(statusOf(theirs), 0);

    ASSERT_EQ(ours.setBit(0x2300, 24), 0);
    chassis.setHeartbeatLinesCut(true);
    ASSERT_EQ(theirs.setInt(0x2020, 1), 0);
    EXPECT_EQ(statusOf(ours), 0);
}

TEST_F(Hardware, MainRoleIsRefusedOnlyWhileTheClocksCannotLock) {
    chassis.controller(0).clock = sim::ClockSetting{qel::CLOCK_SYNTHESIZER, 84'000};
    EXPECT_EQ(presence.setTORKRole(TORK_BECOMING_MAIN), SC_SYS_CLOCKS_NOT_PHASE_LOCKED);

    ASSERT_EQ(local.setLocalSysClockFreq(qel::CLOCK_SYNTHESIZER, 84), 0);
    chassis.setFault(0, sim::Fault::Clock, true);
    EXPECT_EQ(presence.setTORKRole(TORK_BECOMING_MAIN), 0);

    ASSERT_EQ(local.setLocalSysClockFreq(qel::CLOCK_SYNTHESIZER, 60), 0);
    chassis.noteStopped(0, sim::RunState::Off);
    EXPECT_EQ(presence.setTORKRole(TORK_BECOMING_MAIN), 0);

    chassis.setFault(1, sim::Fault::PhaseLock, true);
    EXPECT_EQ(presence.setTORKRole(TORK_BECOMING_MAIN), SC_SYS_CLOCKS_NOT_PHASE_LOCKED);
}

TEST_F(Hardware, LockShutsOutOtherThreadsUntilReleasedOrOrphaned) {
    qel::setClockSpeed(100);
    machine.start(sim::runTork, TORK_DOOR);
    const ResourceProxy melk(TorkObject::melkLock(1), TORK_DOOR);
    test::ChildProcess diesHoldingIt([&] { return melk.lock(10); });
    ASSERT_EQ(diesHoldingIt.wait(), 0);
    ASSERT_EQ(tpk_jt_open(), 0);
    {
        AutoLock held(qel::LOCK_EXPLICIT, 60, qel::THROW);
        ASSERT_EQ(held.lock(TorkObject::melkLock(1)), 0);
        EXPECT_EQ(tpk_set_melk_sc_int_mask(1, 2), 0);
        EXPECT_EQ(tpk_set_melk_sc_int_mask(0, 2), ENOLCK);
        std::async(std::launch::async, [&] {
            EXPECT_EQ(melk.lock(2), LOCK_TIMEOUT);
            EXPECT_EQ(melk.unlock(), ENOLCK);
        }).get();
    }
    EXPECT_EQ(tpk_set_melk_sc_int_mask(1, 1), ENOLCK);
    EXPECT_EQ(chassis.state().melkMasks[1], 2);
}

TEST_F(Hardware, ResetReturnsOnlyWhenThePeerIsDead) {
    const SCCSRProxy other(TorkObject::OtherController, TORK_DOOR);
    chassis.controller(0).role = TORK_MAIN;
    auto roleAfterReset = std::async(std::launch::async, [&] {
        EXPECT_EQ(other.resetSC(qel::RESET_CONTROLLER), 0);
        return chassis.controller(0).role.load();
    });

    ASSERT_TRUE(test::eventually([&] {
        return chassis.serveRequests(0, [&](sim::Request what) {
            EXPECT_EQ(what, sim::Request::Reset);
            EXPECT_EQ(roleAfterReset.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
            chassis.noteStopped(0, sim::RunState::Halted);
        });
    }));
    EXPECT_EQ(roleAfterReset.get(), TORK_NO_ROLE);
    EXPECT_EQ(chassis.journal().entries().back().event, "reset");
}

}  // namespace
