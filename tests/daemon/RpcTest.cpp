#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>

#include <array>
#include <vector>

#include "rpc/PeerClient.h"

using testing::ElementsAreArray;

namespace {

template <class Record>
std::vector<std::uint32_t> wordsOf(bool_t (*routine)(XDR*, Record*), Record record) {
    std::vector<std::uint32_t> words(256);
    XDR stream;
    xdrmem_create(&stream, reinterpret_cast<char*>(words.data()), words.size() * 4, XDR_ENCODE);
    EXPECT_TRUE(routine(&stream, &record));
    words.resize(xdr_getpos(&stream) / 4);
    for (auto& word : words) word = ntohl(word);
    return words;
}

char* text(const char* literal) { return const_cast<char*>(literal); }

TEST(RpcRecords, MatchTheirLiteralBytes) {
    SysStatusRPCType status{.testResults = 0xff,
                            .clocksPhaseLocked = 1,
                            .boardPowerMask = 2,
                            .failoverActivationState = 3,
                            .failoverOpState = 4,
                            .allQELDaemonsRunning = 5,
                            .localClockTest = 6,
                            .remoteClockTest = 7,
                            .clockDevice = 8,
                            .clockFrequency = 9,
                            .rtcSeconds = -2};
    EXPECT_THAT(wordsOf(xdr_systemstatus_rsp, status),
                ElementsAreArray<std::uint32_t>({0xff, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0xfffffffe}));

    EXPECT_THAT(wordsOf(xdr_fo_file_ownership_result, {.status = 1, .uid = 2, .gid = 3}),
                ElementsAreArray({1, 2, 3}));
    EXPECT_THAT(wordsOf(xdr_kestproc_finish_rcpit_1_argument, {text("w"), text("src"), text("")}),
                ElementsAreArray({1, 0x77000000, 3, 0x73726300, 0}));
}

TEST(RpcRecords, FailoverStatusMatchesItsLiteralBytesWithAndWithoutItsOptionalParts) {
    fo_status status{};
    status.fo_sc_hostname = text("sc0");
    status.fo_role = 2;
    status.fo_i2_net_result = 3;
    status.fo_daemons_running = 1;
    EXPECT_THAT(wordsOf(xdr_fo_status, status), ElementsAreArray({3, 0x73633000, 2, 0, 0, 0, 3, 0, 1}));

    fo_disk_status_entry disk{.device = text("/"), .threshold = 10, .available = 11};
    fo_memory_status_entry memory{.threshold = 12, .available = 13};
    fo_comm_if_entry interface {
        .value0 = 14, .text1 = text("a"), .text2 = text("b"), .text3 = text("c"), .status = 15, .logical = 1,
        .flag2 = 0
    };
    fo_comm_if_list_t interfaces{1, &interface};
    fo_comm_status_entry community{.name = text("C"), .groupStatus = 16, .interfaces = &interfaces};
    fo_cbus_status_entry path{.name = text("EX10"), .result = 17};
    fo_disk_status_t disks{1, &disk};
    fo_comm_status_t communities{1, &community};
    fo_cbus_status_t paths{1, &path};
    status.fo_disks = &disks;
    status.fo_available_memory = &memory;
    status.fo_communities = &communities;
    status.fo_cbus_paths = &paths;
    // clang-format off
    EXPECT_THAT(wordsOf(xdr_fo_status, status), ElementsAreArray({
        3, 0x73633000, 2,
        1, 1, 1, 0x2f000000, 10, 11,
        1, 12, 13,
        1, 1, 1, 0x43000000, 16, 1, 1, 14, 1, 0x61000000, 1, 0x62000000, 1, 0x63000000, 15, 1, 0,
        3,
        1, 1, 4, 0x45583130, 17,
        1}));
    // clang-format on
}

// A client that waits for the library's or the kernel's own time-outs runs this into the test's limit.
TEST(PeerClient, GivesUpOnAPeerThatIsSilent) {
    ASSERT_EQ(unshare(CLONE_NEWNET), 0);
    const qel::UniqueFd portMapper(socket(AF_INET, SOCK_STREAM, 0));
    ifreq loopback{.ifr_ifrn = {"lo"}, .ifr_ifru = {.ifru_flags = IFF_UP}};
    ASSERT_EQ(ioctl(portMapper.get(), SIOCSIFFLAGS, &loopback), 0);
    const timeval timeout{.tv_sec = 0, .tv_usec = 20000};
    EXPECT_FALSE(PeerClient("127.0.0.1", timeout)) << "nobody listens";

    // The first connection is taken and never answered, as by a frozen peer. That fills the backlog, and
    // the packets of all later ones are dropped, as by a dead peer.
    const sockaddr_in address{AF_INET, htons(111), {htonl(INADDR_LOOPBACK)}, {}};
    ASSERT_EQ(bind(portMapper.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(portMapper.get(), 0), 0);
    for (int attempt = 0; attempt < 4; ++attempt) {
        PeerClient peer("127.0.0.1", timeout);
        EXPECT_FALSE(peer);
        EXPECT_FALSE(peer.systemStatus());
    }
}

}  // namespace
