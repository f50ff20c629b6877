/*
 * Checks the proxies for command synchronisation, file propagation and the shared memory records
 * against a scripted daemon. The contract tests pair each request with a reply and the values that
 * the caller should get from it, and expect an error when the reply is cut. The others send
 * refusals, impossible counts or no daemon at all, and look for results that must not appear: a
 * list, a user or a record made from the words of an error. Requests start with the number of the
 * service, 3, 4 or 5, and then that of the operation.
 */
#include <gmock/gmock.h>

#include <libKEST/CmdSyncProxy.h>
#include <libKEST/FilePropProxy.h>
#include <libKEST/HASramProxy.h>
#include <platform/os/Clock.h>

#include "WireContract.h"

namespace test {
namespace {

class DataProxies : public ProxyTest {
protected:
    // Both list methods have this signature, so one helper makes the call for either. The method
    // pointer is copied into the lambda, since that runs after this function has returned.
    auto listing(QELCLIErrCode (FilePropProxy::*method)(filepropshare::List*&, int&, int&)) {
        return [this, method](Seen& seen) {
            filepropshare::List* list = nullptr;
            int count = 0;
            const int status = (files.*method)(list, count, extCode);
            for (int i = 0; i < count; ++i)
                seen(taken(list[i].file), list[i].interval, list[i].lastPropagated);
            // With no entries there must be no array either, so the text says which was the case.
            if (count <= 0) seen(list == nullptr ? "no array" : "an array");
            delete[] list;
            return status;
        };
    }

    CmdSyncProxy commands;
    FilePropProxy files;
    HASramProxy sram;
};

TEST_F(DataProxies, CommandSyncSpeaksTheContractAndFailsOnEveryCutReply) {
    int number = 0;
    // The call is made while the arguments are evaluated, before this body runs, so number already
    // holds the result when it is recorded.
    const auto withNumber = [&](Seen& seen, int status) {
        seen(number);
        return status;
    };
    expectContract({
        {wire(3, 0, "/bin/x", "-a b", 1001, 10), wire(4, 0), "4",
         [&](Seen& seen) {
             return withNumber(seen, commands.initCmdSync("/bin/x", "-a b", number, 1001, 10, extCode));
         }},
        {wire(3, 1, 4, 77), wire(0), "", [&](Seen&) { return commands.saveCmdSync(4, 77, extCode); }},
        {wire(3, 2, 4), wire(0), "", [&](Seen&) { return commands.cancelCmdSync(4, extCode); }},
        {wire(3, 3), wire("/bin/x", "-a", 4, 77, "/bin/y", "", 5, 0, 0), "/bin/x -a 4 77 /bin/y  5 0",
         [&](Seen& seen) {
             // Room for two entries matches the reply, in which the descriptor comes before the
             // interim id: 4 and 77 for the first, 5 and 0 for the second. The final 0 is the
             // status.
             cmdsyncshare::Cmd_t entries[2];
             const int status = commands.showCmdSync(entries, 2, extCode);
             for (const auto& e : entries) seen(taken(e.command), taken(e.param), e.descriptor, e.interimId);
             return status;
         }},
        {wire(3, 4), wire(2, 0), "2",
         [&](Seen& seen) { return withNumber(seen, commands.getItems(number, extCode)); }},
        {wire(3, 5), wire(2, "ann", "bob", 0), "old ann bob",
         [&](Seen& seen) {
             // "old" is still there afterwards, which shows that the method adds to the caller's
             // list and does not clear it.
             std::vector<std::string> users{"old"};
             const int status = commands.getValidUIDs(users, extCode);
             for (const std::string& user : users) seen(user);
             return status;
         }},
    });
}

TEST_F(DataProxies, PropagationSpeaksTheContractAndFailsOnEveryCutReply) {
    // The queue, operation 7, sends names alone, so the interval and the time of its entries come
    // out as 0. The user list, operation 6, sends three fields for each file.
    expectContract({
        {wire(4, 0, "/a b", 60), wire(0), "", [&](Seen&) { return files.schedule("/a b", 60, extCode); }},
        {wire(4, 1, "/a"), wire(0), "", [&](Seen&) { return files.push("/a", extCode); }},
        {wire(4, 2, "/a"), wire(0), "", [&](Seen&) { return files.cancel("/a", extCode); }},
        {wire(4, 3), wire(0), "", [&](Seen&) { return files.backup(extCode); }},
        {wire(4, 5), wire("/now", 1, 3, 0), "/now 1 3",
         [&](Seen& seen) {
             // The reply starts with the current file and then gives the state, the other way
             // round from the parameters of display.
             filepropshare::FilePropState state{};
             std::string current;
             int queued = 0;
             const int status = files.display(state, current, queued, extCode);
             seen(current, state, queued);
             return status;
         }},
        {wire(4, 6), wire(2, "/a", 60, 1700000000, "/b", 0, 0, 0), "/a 60 1700000000 /b 0 0",
         listing(&FilePropProxy::displayUserList)},
        {wire(4, 6), wire(0, 0), "no array", listing(&FilePropProxy::displayUserList)},
        {wire(4, 7), wire(2, "/a", "/b", 0), "/a 0 0 /b 0 0", listing(&FilePropProxy::displayQueue)},
    });
}

TEST_F(DataProxies, HASramSpeaksTheContractAndFailsOnEveryCutReply) {
    // The explicit length keeps the zero byte and what follows it; a record is bytes and not a C
    // string.
    const std::string record("a\0c", 3);
    const hasramshare::HASramKey key = hasramshare::FIRST_FILE_KEY;
    expectContract({
        {wire(5, 0, 0x5F5F5F0F, 3), wire(record, 0), record,
         [&](Seen& seen) {
             // The dots would remain visible wherever the read left a byte unfilled.
             std::string buffer(3, '.');
             const int status = sram.read(key, buffer.data(), 3);
             seen(buffer);
             return status;
         }},
        {wire(5, 1, 0x5F5F5F0F, 3, record), wire(0), "",
         [&](Seen&) { return sram.write(key, record.data(), 3); }},
        {wire(5, 2, 0x5F5F5F0F), wire(1, 0), "1",
         [&](Seen& seen) {
             hasramshare::Chkpt_State state{};
             const int status = sram.open(key, state);
             seen(state);
             return status;
         }},
    });

    // An empty write is refused without a request, so the close below is the one request that the
    // daemon sees.
    EXPECT_EQ(sram.write(key, "", 0), CLI_ERROR);
    sram.close(key);
    EXPECT_THAT(door.takeRequests(), testing::ElementsAre(wire(5, 3, 0x5F5F5F0F)));
}

TEST_F(DataProxies, ARefusedReadNeverPassesForARecord) {
    // Some four bytes inside the last two are all zero, like a status word.
    for (const std::string& refusal : {wire(11), wire(8, 8528), wire(8, 0x2100), wire(8, 0x10000)}) {
        answer(refusal);
        // The sizes run from less than one word to more than the two words of the longest refusal.
        // A record of one byte taken from wire(8, 0x2100), for example, would be followed by four
        // zero bytes that look like success.
        for (unsigned size = 1; size <= 12; ++size) {
            std::string buffer(size, '.');
            EXPECT_EQ(sram.read(hasramshare::FIRST_KEY, buffer.data(), size), CLI_ERROR) << size;
        }
    }
}

TEST_F(DataProxies, RefusalsAndWildCountsYieldNoList) {
    // The replies are two refusals, one user with an empty name and a negative count. None may
    // leave a user in the list.
    for (const std::string& reply : {wire(10), wire(8, 8528), wire(1, "", 0), wire(-1, 0)}) {
        std::vector<std::string> users;
        answer(reply);
        EXPECT_EQ(commands.getValidUIDs(users, extCode), CLI_ERROR);
        EXPECT_THAT(users, testing::IsEmpty());
    }

    Seen seen;
    // The count of 0 is valid, but the status after it is 10, which reaches the caller as
    // CLI_FAILOVER_NOT_ACTIVATED.
    answer(wire(0, 10));
    EXPECT_EQ(listing(&FilePropProxy::displayQueue)(seen), CLI_FAILOVER_NOT_ACTIVATED);
    // The reply holds one name, so the count has to be rejected and no array handed out for it.
    answer(wire(INT_MAX, "/a", 0));
    EXPECT_EQ(listing(&FilePropProxy::displayQueue)(seen), CLI_ERROR);
    EXPECT_EQ(seen.text(), "no array no array");
}

TEST_F(DataProxies, ADaemonThatIsDownIsNotReady) {
    // With the clock ten thousand times as fast, waiting for a door that never appears takes
    // little real time.
    qel::setClockSpeed(10'000);
    EXPECT_EQ(FilePropProxy((dir / "no door").c_str()).backup(extCode), CLI_NOT_READY);
}

}  // namespace
}  // namespace test
