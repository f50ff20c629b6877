#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <libQOZ/ZULProxyDotLogger.h>
#include <libQOZ/ZULProxyMsg.h>
#include <libRUSK/RuskFailoverProxy.h>
#include <libRUSK/RuskNetInfoProxy.h>
#include <platform/proxies/DomainProxy.h>
#include <platform/proxies/PlatformProxy.h>

#include "machine/Machine.h"
#include "support/LogCapture.h"
#include "support/ScriptedDoor.h"

namespace {

class Daemons : public testing::Test {
protected:
    test::LogCapture log;
    test::Machine machine{1};
};

TEST_F(Daemons, LogDaemonWritesToTheFileNamedAndToNoOther) {
    const std::string console = machine.directory / "console";
    DOMAIN_X_CONS[3] = console.c_str();
    machine.directory.write("adm/.logger", "level: WARNING\n");
    machine.start(sim::runZul, ZUL_DOOR);

    const auto write = [](int domain, int type) {
        char text[] = "ok> ";
        ZULProxyMsg line(text, qel::PLATFORM, DomainMsgType::Platform, MSGDAEMON_OUTPUT);
        return line.proxyWriteToLog(qel::DomainID_t(domain), DomainMsgType(type), text);
    };
    EXPECT_EQ(write(3, 1), 0);
    EXPECT_THAT(test::contentOf(console), testing::EndsWith(" ok> "));
    for (const auto& [domain, type] : {std::pair{-1, 0}, {19, 0}, {3, -1}, {3, 3}}) {
        EXPECT_EQ(write(domain, type), Status::BadArgument) << domain << ", " << type;
    }

    ZULProxyDotLogger settings;
    EXPECT_EQ(settings.getProxyLevel(), Severity::Warning);
    machine.directory.write("adm/.logger", "level: INFO\n");
    settings.readProxyDotLogger();
    EXPECT_EQ(settings.getProxyLevel(), Severity::Info);
}

TEST_F(Daemons, NetworkDaemonSpeaksAsItsLibraryExpectsAndShowsABrokenNetwork) {
    machine.start(sim::runRusk, RUSK_DOOR);
    std::vector<MANCommunityEntry> seen;
    ASSERT_EQ(RuskFailoverProxy().getMANCommunityList(seen), 0);
    machine.chassis.setFault(1, sim::Fault::ExternalNet, true);
    ASSERT_EQ(RuskFailoverProxy().getMANCommunityList(seen), 0);

    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0].groupStatus, qel::XNET_UP);
    EXPECT_EQ(seen[1].groupStatus, qel::XNET_DOWN);
    ASSERT_EQ(seen[0].ifEntries.size(), 2);
    EXPECT_TRUE(seen[0].ifEntries[1].logical);
    EXPECT_EQ(seen[0].ifEntries[1].status, qel::XNET_INACTIVE);

    manc_s information{};
    EXPECT_EQ(RuskNetInfoProxy(17).getNetworkInfo(information), 0);
}

TEST_F(Daemons, RestartIsThrownOnlyAtThoseWhoExpectIt) {
    test::ScriptedDoor wuz(WUZ_DOOR);
    wuz.replyWith(test::wire(0, Status::ServerRestarted));
    double megahertz = 0;
    qel::BoardSet boards;
    EXPECT_EQ(PlatformProxy().getClockFreq(megahertz), Status::ServerRestarted);
    EXPECT_THROW(DomainProxy(0).getActiveBoards(boards, boards), int);
}

}  // namespace
