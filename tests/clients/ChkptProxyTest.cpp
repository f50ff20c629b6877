/*
 * Drives ChkptProxy against a scripted service and compares both its results and the requests that
 * the service received. SetUp obtains the descriptor CD, which later session calls send along.
 * Checkpoint data does not pass through the service: the proxy asks for the name of the data file,
 * reads or writes that file itself and, after a complete write, sends a second request to announce
 * it. Whether a checkpoint counts as written is told by the mode of the file, which several tests
 * prepare by hand.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <array>
#include <csignal>
#include <filesystem>

#include <libKEST/ChkptProxy.h>
#include <platform/os/UniqueFd.h>

#include "WireContract.h"

namespace test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

constexpr int CD = 12;
constexpr chkptshare::Key KEY{33};
constexpr Priority PRIORITY{44};

class CheckpointProxy : public ProxyTest {
protected:
    void SetUp() override {
        // The reply holds the granted descriptor and then status 0. The request is thrown away so
        // that a test sees the ones it causes itself. One test calls SetUp again to get a fresh
        // descriptor.
        answer(wire(CD, 0));
        ASSERT_EQ(proxy.chkptInit("prog", "", qel::YES), CLI_SUCCESS);
        door.takeRequests();
    }

    QELCLIErrCode write(std::string_view bytes, int acknowledgement = 0) {
        // A write makes two requests, so two replies are queued in that order: the file name, then
        // the acknowledgement. Unlike the replies passed to answer, these include the leading 0.
        door.replyWith({wire(0, dataFile.c_str(), 0), wire(0, acknowledgement)});
        return proxy.chkptWrite(5, bytes.data(), bytes.size());
    }

    ChkptProxy proxy;
    const std::string dataFile = dir / "data";
};

TEST_F(CheckpointProxy, SpeaksTheContractAndFailsOnEveryCutReply) {
    // A case gives the expected request, the reply, the text that the results should form and the
    // call itself. Requests start with 2 and the number of the operation; the last word of a reply
    // with results is the status.
    expectContract({
        {wire(2, 0, "prog", "-a"), wire(CD, 0), "",
         [&](Seen&) { return proxy.chkptInit("prog", "-a", qel::YES); }},
        {wire(2, 1), wire("prog", "-a", 12, -1, 1, 0, "", "", 12, 130, 33, 44, 0),
         "prog -a 12 -1 1 0   12 130 33 44",
         [&](Seen& seen) {
             // The reply holds two records of six fields. The command and arguments of the second
             // are empty, which gives the three blanks in a row in the expected text.
             chkptshare::Data records[2];
             const int status = proxy.getList(records, 2, extCode);
             for (const auto& r : records) seen(taken(r.cmd), taken(r.args), r.cd, r.sd, r.key, r.priority);
             return status;
         }},
        {wire(2, 2, CD, 33, 44), wire(128, 0), "128",
         [&](Seen& seen) {
             int sd = 0;
             const int status = proxy.chkptOpenDyn(sd, KEY, PRIORITY);
             seen(sd);
             return status;
         }},
        {wire(2, 3, CD, 127), wire(0), "", [&](Seen&) { return proxy.chkptOpenStatic(127); }},
        {wire(2, 4, CD, 5), wire(doorPath.c_str()), "", [&](Seen&) { return proxy.getStaticSession(5); }},
        {wire(2, 5), wire(7, 0), "7",
         [&](Seen& seen) {
             int count = 0;
             const int status = proxy.getItems(count, extCode);
             seen(count);
             return status;
         }},
        {wire(2, 6, CD, 33, 44), wire(2, 130, 129, 0), "130 129",
         [&](Seen& seen) {
             int* sessions = nullptr;
             int count = 0;
             const int status = proxy.getDynamicSession(sessions, count, KEY, PRIORITY);
             for (int i = 0; i < count; ++i) seen(sessions[i]);
             // The proxy allocates the array and the caller deletes it. After a cut reply the
             // pointer is still null, which delete[] accepts.
             delete[] sessions;
             return status;
         }},
        {wire(2, 7, CD, 130), wire(0), "", [&](Seen&) { return proxy.chkptClose(130); }},
        {wire(2, 8, CD), wire(0), "", [&](Seen&) { return proxy.chkptShutdown(); }},
    });
}

TEST_F(CheckpointProxy, WhatItCanRefuseItselfNeverReachesTheService) {
    // The contract above opens 127, so 128 is the first number too high. Both calls are refused
    // before a request is sent, as the last check of this test shows.
    EXPECT_EQ(proxy.chkptOpenStatic(-1), CLI_NOT_READY);
    EXPECT_EQ(proxy.chkptOpenStatic(128), CLI_NOT_READY);
    EXPECT_EQ(proxy.chkptInit("", "", qel::YES), CLI_ERROR);
    // With NO the call succeeds without asking the service for anything.
    EXPECT_EQ(proxy.chkptInit("prog", "", qel::NO), CLI_SUCCESS);

    int number = 0;
    int* sessions = nullptr;
    constexpr int CALLERS_COUNT = 7;
    // A refused getDynamicSession must leave the caller's count as it was, so it starts with a
    // value that no reply would set here.
    int count = CALLERS_COUNT;
    ChkptProxy another;
    EXPECT_THAT((std::vector{another.chkptOpenStatic(1), another.chkptOpenDyn(number, KEY, PRIORITY),
                             another.chkptRead(1, &number, 1), another.chkptWrite(1, "x", 1),
                             another.getStaticSession(1), another.getDynamicSessionSize(1, number),
                             another.getDynamicSession(sessions, count, KEY, PRIORITY), another.chkptClose(1),
                             another.chkptShutdown()}),
                testing::Each(CLI_NOT_READY));
    EXPECT_EQ(count, CALLERS_COUNT);
    EXPECT_THAT(door.takeRequests(), IsEmpty());
}

TEST_F(CheckpointProxy, NeverUsesADescriptorThatWasNotGranted) {
    // The first reply has a number but no status after it, and the other two carry error 8, one of
    // them beside a number that could pass for a descriptor.
    for (const std::string& refusal : {wire(9), wire(-1, 8, 8500), wire(3, 8, 8500)}) {
        // The proxy holds a good descriptor again before each refusal, so the loop also shows that
        // a failed init gives up the old one.
        SetUp();
        answer(refusal);
        EXPECT_EQ(proxy.chkptInit("prog", "", qel::YES), CLI_ERROR);
        // The service would now accept the close, so CLI_NOT_READY can come only from the proxy
        // itself.
        answer(wire(0));
        EXPECT_EQ(proxy.chkptClose(1), CLI_NOT_READY);
    }
}

TEST_F(CheckpointProxy, TakesNoRefusalOrWildCountForSessions) {
    int sd = 0;
    // A lone 9 has to be read as the refusal CLI_NOT_READY and not as session 9; the session
    // number then becomes -1.
    answer(wire(9));
    EXPECT_EQ(proxy.chkptOpenDyn(sd, KEY, PRIORITY), CLI_NOT_READY);
    EXPECT_EQ(sd, -1);

    // One word, the status, follows the count. So 0 is a valid empty answer, while 9 and INT_MAX
    // promise sessions that the reply does not hold.
    for (const int count : {0, -1, 9, INT_MAX}) {
        int* sessions = &sd;
        int found = 1;
        answer(wire(count, 0));
        EXPECT_EQ(proxy.getDynamicSession(sessions, found, KEY, PRIORITY),
                  count == 0 ? CLI_SUCCESS : CLI_ERROR);
        // No array is handed out even for count 0, and found is at most 0, so a loop over the
        // sessions does not run.
        EXPECT_EQ(sessions, &sd);
        EXPECT_LE(found, 0);
    }
}

TEST_F(CheckpointProxy, WritesOverTheStartOfTheFileAndThenTellsTheService) {
    ::umask(0);
    int size = 0;
    std::string path;
    answer(wire(dataFile.c_str(), 0));
    EXPECT_EQ(proxy.getFileName(5, path), ENOENT);
    EXPECT_EQ(proxy.getDynamicSessionSize(5, size), CLI_ERROR);
    door.takeRequests();

    EXPECT_EQ(write("0123456789"), CLI_SUCCESS);
    // The name is asked for first and the announcement follows the written data, so the service
    // does not hear of a checkpoint before it is in the file.
    EXPECT_THAT(door.takeRequests(), ElementsAre(wire(2, 4, CD, 5), wire(2, 9, CD, 5)));
    EXPECT_EQ(std::filesystem::status(dataFile).permissions(), std::filesystem::perms{0644});
    // The refusal of the announcement is returned although the bytes are already in the file, as
    // the read below finds them there.
    EXPECT_EQ(write("abc", CLI_NOT_READY), CLI_NOT_READY);

    // The buffer is two bytes longer than the file. The read still succeeds and leaves the last
    // two dots alone. "abc" replaced the first three bytes without cutting the file, whose size
    // stays 10.
    std::string buffer(12, '.');
    answer(wire(dataFile.c_str(), 0));
    EXPECT_EQ(proxy.chkptRead(5, buffer.data(), buffer.size()), CLI_SUCCESS);
    EXPECT_EQ(buffer, "abc3456789..");
    EXPECT_EQ(proxy.getDynamicSessionSize(5, size), CLI_SUCCESS);
    EXPECT_EQ(size, 10);
}

// The daemon makes the file when it gives the name, with the mode that tells that nothing was written. The
// spare may already hold it so: writing nothing to it on purpose must still change what it is sent by.
TEST_F(CheckpointProxy, FileThatTheServiceMadeCountsOnlyOnceWritten) {
    ::umask(0);
    ASSERT_TRUE(qel::UniqueFd(
        ::open(dataFile.c_str(), O_CREAT | O_EXCL | O_WRONLY, chkptshare::UNWRITTEN_FILE_MODE)));
    // A time of 100 seconds after the epoch cannot be mistaken for the present, so any update by
    // the write shows.
    const std::array sentAt{timespec{100, 0}, timespec{100, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, dataFile.c_str(), sentAt.data(), 0), 0);
    std::string path;
    answer(wire(dataFile.c_str(), 0));
    // The file exists, but its mode marks it as unwritten, so the proxy reports it as if it were
    // absent.
    EXPECT_EQ(proxy.getFileName(5, path), ENOENT);
    answer(wire(dataFile.c_str(), 0));
    EXPECT_EQ(proxy.getStaticSession(5), CLI_ERROR);

    // Writing zero bytes to a file leaves its time alone, so the proxy has to change both mode and
    // time by other means.
    EXPECT_EQ(write(""), CLI_SUCCESS);
    EXPECT_EQ(std::filesystem::status(dataFile).permissions(), std::filesystem::perms{0644});
    struct stat written {};
    ASSERT_EQ(::stat(dataFile.c_str(), &written), 0);
    EXPECT_NE(written.st_mtim.tv_sec, 100);
    answer(wire(dataFile.c_str(), 0));
    EXPECT_EQ(proxy.getStaticSession(5), CLI_SUCCESS);
}

// A user who keeps their files to themselves keeps their checkpoints so too, and an empty one that they
// wrote, now or with an earlier version, is still one written.
TEST_F(CheckpointProxy, KeepsTheModeThatTheUmaskGivesAndTakesAnEmptyFileOfThatModeAsWritten) {
    // The umask holds for the whole process, so the old one is kept and put back before the
    // checks.
    const mode_t before = ::umask(077);
    ASSERT_TRUE(qel::UniqueFd(
        ::open(dataFile.c_str(), O_CREAT | O_EXCL | O_WRONLY, chkptshare::UNWRITTEN_FILE_MODE)));
    EXPECT_EQ(write(""), CLI_SUCCESS);
    const std::filesystem::perms written = std::filesystem::status(dataFile).permissions();
    ::umask(before);
    // 0644 without the bits of 077 is 0600.
    EXPECT_EQ(written, std::filesystem::perms{0600});
    answer(wire(dataFile.c_str(), 0));
    EXPECT_EQ(proxy.getStaticSession(5), CLI_SUCCESS);
}

TEST_F(CheckpointProxy, AShortWriteIsAFailureAndIsNotAnnounced) {
    rlimit before{};
    ::getrlimit(RLIMIT_FSIZE, &before);
    // Four of the ten bytes fit. The hard limit is kept, so the soft one can be raised again
    // afterwards.
    const rlimit small{4, before.rlim_max};
    // By default this signal would end the process; when it is ignored, a write beyond the limit
    // fails with an error instead.
    std::signal(SIGXFSZ, SIG_IGN);
    ::setrlimit(RLIMIT_FSIZE, &small);
    const QELCLIErrCode status = write("0123456789");
    ::setrlimit(RLIMIT_FSIZE, &before);

    EXPECT_EQ(status, CLI_ERROR);
    // The file name was asked for, but the request 2, 9 that announces a write is absent.
    EXPECT_THAT(door.takeRequests(), ElementsAre(wire(2, 4, CD, 5)));
}

TEST_F(CheckpointProxy, FollowsNoLinkPlantedAsADataFile) {
    const std::string victim = dir.write("victim", "precious");
    std::filesystem::create_symlink(victim, dataFile);
    EXPECT_EQ(write("x"), CLI_ERROR);
    EXPECT_EQ(contentOf(victim), "precious");
}

}  // namespace
}  // namespace test
