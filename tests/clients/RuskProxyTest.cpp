#include <gmock/gmock.h>

#include <libRUSK/RuskFailoverProxy.h>
#include <libRUSK/RuskNetInfoProxy.h>

#include "WireContract.h"

namespace test {
namespace {

using testing::ElementsAre;

class Rusk : public ProxyTest {
protected:
    RuskFailoverProxy proxy;
    std::vector<MANCommunityEntry> communities;
};

TEST_F(Rusk, SpeaksTheContractAndFailsOnEveryCutReply) {
    RuskNetInfoProxy domainR(17);
    const auto address = [&](auto method) {
        return [this, method](Seen& seen) {
            std::string text;
            const int rc = (proxy.*method)(text);
            seen(text);
            return rc;
        };
    };
    const std::string twoInterfaces =
        interfaceRecord(7, "eth0", 1, false) + interfaceRecord(8, "eth0:1", 3, true);
    expectContract(
        {
            {wire(1, 5, 3), wire(0), "", [&](Seen&) { return proxy.setRole(qel::SPARE); }},
            {wire(1, 6), wire("10.0.0.1"), "10.0.0.1", address(&RuskFailoverProxy::getSC0HostIPAddress)},
            {wire(1, 7), wire("10.0.0.2"), "10.0.0.2", address(&RuskFailoverProxy::getSC1HostIPAddress)},
            {wire(1, 10), wire(0), "", [&](Seen&) { return proxy.configFloatingIFs(); }},
            {wire(1, 11), wire(0), "", [&](Seen&) { return proxy.removeFloatingIFs(); }},
            {wire(1, 13), wire(0, 2, "C1", 2, 2, 572, twoInterfaces, "C2", 1, 0, 572),
             "C1 2 7 eth0 two three 1 0 1 8 eth0:1 two three 3 1 1 C2 1",
             [&](Seen& seen) {
                 communities.clear();
                 const int rc = proxy.getMANCommunityList(communities);
                 for (const auto& community : communities) {
                     seen(community.name, community.groupStatus);
                     for (const auto& e : community.ifEntries) {
                         seen(e.value0, e.text1, e.text2, e.text3, e.status, e.logical, e.flag2);
                     }
                 }
                 return rc;
             }},
            {wire(20, 4), wire(0, 'a', std::string(94, '.'), 'z'), "a z",
             [&](Seen& seen) {
                 manc_s info{};
                 const int rc = domainR.getNetworkInfo(info);
                 seen(info.bytes[0], info.bytes[95]);
                 return rc;
             }},
            {wire(20, 9), wire(5), "5",
             [&](Seen& seen) {
                 int flag = 0;
                 const int rc = domainR.getSkipErrFlag(flag);
                 seen(flag);
                 return rc;
             }},
            {wire(20, 12), wire(0), "", [&](Seen&) { return domainR.setNetInfoToIosram(); }},
        },
        [](int result) { return result == 61 || result == NULLSTR; });
}

TEST_F(Rusk, FailuresOfTheDaemonAndOfTheDoorReachTheCaller) {
    answer(wire(17));
    manc_s info{};
    EXPECT_EQ(proxy.configFloatingIFs(), 17);
    EXPECT_EQ(RuskNetInfoProxy(0).getNetworkInfo(info), 17);

    answer(wire(nullptr));
    std::string address = "unchanged";
    EXPECT_EQ(proxy.getSC1HostIPAddress(address), NULLSTR);
    EXPECT_EQ(address, "unchanged");

    door.replyWith(wire(51));
    EXPECT_EQ(proxy.setRole(qel::MAIN), 51);
    EXPECT_THAT(log.texts(RUSK_DOOR_CALL_FAILED), ElementsAre("doorCall() failed with 51"));
}

TEST_F(Rusk, TellsNoNetworkFromNoCommunityAndKeepsOnlyWholeCommunities) {
    const struct {
        std::string reply;
        int result;
        std::size_t appended;
    } cases[] = {
        {wire(-2), NO_EXTNET, 0},
        {wire(5), 5, 0},
        {wire(0, 0), -1, 0},
        {wire(0, -1), 0, 0},
        {wire(0, 3, "a", 0, 0, 572, "b", 0, 0, 572, "c", 0), 61, 2},
        {wire(0, 1, "a", 0, INT_MAX, 4, 1), 61, 0},
        {wire(0, 1, "a", 0, 1, -1, 1), 61, 0},
    };
    for (const auto& [reply, result, appended] : cases) {
        communities.assign(1, {});
        answer(reply);
        EXPECT_EQ(proxy.getMANCommunityList(communities), result);
        EXPECT_EQ(communities.size(), 1 + appended);
    }
    EXPECT_TRUE(log.has(ZERO_COMMUNITY, Severity::Notice));
    EXPECT_TRUE(log.hasText("getReturn(ifSize) call failed with 61."));
}

TEST_F(Rusk, NamesAndRecordsOfOtherSizesNeitherOverflowNorShiftTheReply) {
    const std::string longName(300, 'n');
    const std::string longRecord = interfaceRecord(1, "eth0", 2, true) + std::string(28, 'x');
    answer(wire(0, 2, longName.c_str(), 0, 1, 600, longRecord, "short", 3, 1, 4, 9));

    ASSERT_EQ(proxy.getMANCommunityList(communities), 0);
    EXPECT_EQ(communities.at(0).name, longName.substr(0, 255));
    EXPECT_EQ(communities.at(0).ifEntries.at(0).status, 2);
    EXPECT_EQ(communities.at(1).ifEntries.at(0).value0, 9);
    EXPECT_EQ(communities.at(1).ifEntries.at(0).status, 0);
}

TEST_F(Rusk, AProxyForNoDomainCallsNoOtherObject) {
    RuskNetInfoProxy unbound(18);
    EXPECT_THAT(log.texts(RUSK_INVALID_DOMAINID), ElementsAre("Invalid domain ID, value = 18"));
    EXPECT_THAT([&] { unbound.setNetInfoToIosram(); }, testing::Throws<int>(22));
}

}  // namespace
}  // namespace test
