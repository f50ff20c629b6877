/*
 * Checks which files are pushed to, pulled from or removed on a peer, and when, with the test
 * fixture playing the peer. The first test feeds a table of facts to judge(); the others write
 * real files and a configuration below a temporary root, read it into Lists, and run the passes of
 * Walks and FullSync over them. Both work on the same Lists and hand their transfers to the
 * fixture, which notes each as text and, if it is to arrive, updates the list entry and the peer's
 * times. Expectations depend on the order of passes within a test, since each pass starts from
 * what the previous one left.
 */
#include <unistd.h>

#include <fstream>
#include <map>
#include <utility>

#include "Fixture.h"
#include "propagation/walk/FullSync.h"
#include "propagation/walk/SyncVerdict.h"
#include "propagation/walk/Walks.h"

namespace {

using namespace propagation;
using test::setTime;
using testing::ElementsAre;
using testing::IsEmpty;
using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

// With askPeer at NO the value of the peer's time does not count: 101 against an unchanged local
// 100 is still InStep. A file that the peer lacks altogether is pushed even so. Dirty alone forces
// nothing either, as the case "as it was sent" shows.
TEST(SyncVerdict, LosesNoChangeOnEitherSide) {
    using enum SyncVerdict;
    constexpr FileStamp sent{100, 5, 10};
    // Differs from sent in the second member alone. The peer's time of 100 fits both stamps, so
    // the change shows up by comparison with the propagated stamp; without that history the
    // verdict is SameSecond instead of Push.
    constexpr FileStamp sameSecond{100, 6, 10};
    constexpr FileStamp older{50, 0, 10};
    const struct {
        const char* name;
        SyncFacts facts;
        SyncVerdict verdict;
    } cases[] = {
        {"missing on both", {}, InStep},
        {"only on the peer", {.peerTime = 100}, Pull},
        {"only here", {.local = sent}, Push},
        {"newer here", {.local = sent, .peerTime = 99}, Push},
        {"newer on the peer", {.local = sent, .peerTime = 101}, Pull},
        {"changed on the peer", {.local = sent, .propagated = sent, .peerTime = 101}, Pull},
        {"as it was sent", {.local = sent, .propagated = sent, .dirty = true, .peerTime = 100}, InStep},
        {"changed in the second it was sent",
         {.local = sameSecond, .propagated = sent, .peerTime = 100},
         Push},
        {"replaced by an older one", {.local = older, .propagated = sent, .peerTime = 100}, Push},
        {"same second, history unknown", {.local = sent, .peerTime = 100}, SameSecond},
        {"newer checkpoint on the peer", {.local = sent, .peerTime = 101, .mayPull = false}, Push},
        {"checkpoint only on the peer", {.peerTime = 101, .mayPull = false}, NothingToSend},
        {"NO: only on the peer", {.askPeer = qel::NO, .peerTime = 100}, NothingToSend},
        {"NO: unchanged", {.askPeer = qel::NO, .local = sent, .propagated = sent, .peerTime = 101}, InStep},
        {"NO: older", {.askPeer = qel::NO, .local = older, .propagated = sent, .peerTime = 100}, Push},
        {"NO: lost by the peer", {.askPeer = qel::NO, .local = sent, .propagated = sent}, Push},
    };
    for (const auto& [name, facts, verdict] : cases) EXPECT_EQ(judge(facts), verdict) << name;
}

// Records what is asked for, by base names. Whether a push arrives is the test's to say.
class WalksTest : public testing::Test, public test::DataDirectory, public Carrier {
protected:
    bool failoverActivated() override { return activated; }
    bool linkUp() override { return link; }

    // A null result stands for a peer that cannot be reached, an empty optional for a connection
    // that breaks midway. The countdown belongs to the fixture, not to the connection: with
    // answersLeft at 1 the first path is answered, the second is not, and the next connect()
    // fails.
    PeerTimes connect() override {
        if (answersLeft == 0) return nullptr;
        return [this](const std::string& path) -> std::optional<std::time_t> {
            if (answersLeft == 0) return std::nullopt;
            --answersLeft;
            // A path that the map lacks is answered with 0, which is how a test says that the peer
            // has no such file.
            return onPeer[path];
        };
    }

    // The outcome reaches the caller here alone; start() and enqueue() drop it, so a failure there
    // shows just in the list entry, which is left as it was.
    int run(const Transfer& transfer) override { return note("", transfer); }
    void start(const Transfer& transfer, qel::Deadline) override { note("start ", transfer); }
    void enqueue(const Transfer& transfer) override { note("queue ", transfer); }

    int storeInHASram(hasramshare::HASramKey, const std::string& path) override {
        calls.push_back("store " + baseName(path));
        return 0;
    }

    // Lines read path:1 or 0:interval, then optionally a destination or hasram and a number. A 0
    // in the second field puts the entry into PRIORITY_LIST, so one file can fill two lists. The
    // function returns void because ASSERT_EQ needs that.
    void list(const std::string& lines) {
        root.write("kest_sys_datasync.cf", lines);
        ASSERT_EQ(lists.readConfigFile(SYSTEM_LIST), 0);
    }

    Strings periodicPass(FPropListType type = SYSTEM_LIST) {
        walks.filePropWorker(type, [] { return false; });
        // Hands over the calls and empties the record, so that each expectation sees the calls of
        // its own pass and nothing earlier.
        return std::exchange(calls, {});
    }

    Strings priorityPass() {
        walks.priorityQueueWorker();
        return std::exchange(calls, {});
    }

    Strings sync(qel::YesNo askPeer, qel::Deadline deadline = qel::Deadline::max()) {
        fullSync.syncFiles(askPeer, deadline);
        return std::exchange(calls, {});
    }

    Strings compareAgain() {
        fullSync.compareAgain();
        return std::exchange(calls, {});
    }

    test::LogCapture log;
    Lists lists;
    // Members are built in the order of their declaration, so lists has to stand before the two
    // objects that are given it.
    Walks walks{lists, *this};
    FullSync fullSync{lists, *this};

    bool activated = true;
    bool link = true;
    // Covers removals as well as pushes; pulls have their own switch below.
    bool pushesArrive = true;
    bool pullsArrive = false;
    int answersLeft = 1000;
    std::map<std::string, std::time_t> onPeer;

private:
    static std::string baseName(const std::string& path) { return fs::path(path).filename(); }

    int note(const std::string& how, const Transfer& transfer) {
        // Indexed by the value of the action, so the order here must follow that of the
        // enumeration; at() throws for a value beyond the table.
        constexpr std::array actions{"push ", "remove ", "pull "};
        calls.push_back(how + actions.at(transfer.action) + baseName(transfer.src));
        if (transfer.action == Transfer::Pull)
            return pullsArrive ? arrive(transfer) : KEST_PROPAGATION_FAILED;
        if (!pushesArrive) return KEST_PROPAGATION_FAILED;
        // The entry of a removed file is dropped, or later passes would find it due again.
        if (transfer.action == Transfer::Remove && transfer.onlyIfDue)
            lists[transfer.list].forget(transfer.src);
        if (transfer.action == Transfer::Push) {
            // The stamp is taken from the file as it is now and recorded on both sides: whole in
            // the entry, but in seconds alone for the peer, under the destination's name and not
            // the source's.
            const FileStamp stamp = examine(transfer.src).stamp();
            lists[transfer.list].update(transfer.src, [&](FileProp& entry) { entry.markInStep(stamp); });
            onPeer[transfer.dest] = stamp.seconds;
        }
        return 0;
    }

    int arrive(const Transfer& pull) {
        // Opening for appending creates a missing file and leaves the contents of an existing one.
        // The temporary stream is closed at the end of the statement, before the time is set and
        // the stamp taken.
        std::ofstream(pull.dest, std::ios::app);
        setTime(pull.dest, onPeer[pull.src]);
        const FileStamp stamp = examine(pull.dest).stamp();
        lists[pull.list].update(pull.src, [&](FileProp& entry) { entry.markInStep(stamp); });
        return 0;
    }

    Strings calls;
};

// An interval of 2 lets two passes go by between pushes. With a change before each of the first
// six passes, the third and the sixth send. The count goes on running down in the four quiet
// passes, so the change before the eleventh is sent at once.
TEST_F(WalksTest, IntervalSpacesThePushesAndRunsDownInQuietSpells) {
    const std::string file = root.write("f", "");
    list(file + ":1:2\n");
    std::string sent;
    int time = 0;
    for (const char change : std::string("xxxxxx----x")) {
        if (change == 'x') setTime(file, ++time);
        sent += periodicPass().empty() ? '-' : 'S';
    }
    EXPECT_EQ(sent, "--S--S----S");
}

TEST_F(WalksTest, EveryChangeIsDueUntilItHasArrived) {
    const std::string file = root.write("f", "a");
    setTime(file, 100);
    list(file + ":1:0\n");
    ASSERT_THAT(periodicPass(), ElementsAre("queue push f"));
    EXPECT_THAT(periodicPass(), IsEmpty());

    setTime(file, 100, 1);
    EXPECT_THAT(periodicPass(), ElementsAre("queue push f")) << "changed within the second";

    // Writing moves the file's time, so it is set back to the earlier value; the size, from one
    // byte to two, is then the sole difference.
    setTime(root.write("f", "ab"), 100, 1);
    pushesArrive = false;
    EXPECT_THAT(periodicPass(), ElementsAre("queue push f")) << "only the size changed";
    EXPECT_THAT(periodicPass(), ElementsAre("queue push f")) << "the push had failed";
}

TEST_F(WalksTest, NewFilesDeepInADirectoryAreSentInTheSamePassAndGoneOnesForgotten) {
    root.write("d/sub/a", "");
    list(root / "d:1:0\n" + root / "missing:1:0\n");
    EXPECT_THAT(periodicPass(), ElementsAre("queue push a"));

    fs::rename(root / "d/sub/a", root / "d/sub/b");
    // No removal is sent for the old name: this list just forgets a file that is gone from a
    // directory, whereas the priority list carries the removal to the peer.
    EXPECT_THAT(periodicPass(), ElementsAre("queue push b"));
    EXPECT_FALSE(lists[SYSTEM_LIST].isFileInList(root / "d/sub/a"));
    // A path named by the configuration itself stays listed though nothing exists there, so that
    // it can be served once it appears.
    EXPECT_TRUE(lists[SYSTEM_LIST].isFileInList(root / "missing"));
}

TEST_F(WalksTest, EntryThatNamesNoFileIsDroppedAndSendsNothing) {
    const std::string file = root.write("f", "");
    list("/:1:0\n" + file + ":1:0: \n" + file + ":0:0:/\n");
    // Reading accepts all three: two go to the system list and one to the priority list. The
    // passes drop them, and since the messages expected below name the passes, the synchronisation
    // before them must leave the entries in place.
    ASSERT_EQ(lists[SYSTEM_LIST].entries().size() + lists[PRIORITY_LIST].entries().size(), 3U);

    EXPECT_THAT(sync(qel::YES), IsEmpty());
    EXPECT_THAT(periodicPass(), IsEmpty());
    EXPECT_THAT(priorityPass(), IsEmpty());
    EXPECT_TRUE(lists[SYSTEM_LIST].empty());
    EXPECT_TRUE(lists[PRIORITY_LIST].empty());
    EXPECT_TRUE(log.hasText("++    filePropWorker(): NULL entry"));
    EXPECT_TRUE(log.hasText("++ priorityQueueWorker(): NULL entry"));
}

TEST_F(WalksTest, ListedPathsFollowOnlyLinksThatNoUserCanHaveMade) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    const test::TempDir safe("/run");  // Root's, and nobody else may write it or anything above it.
    // Each case gets a file of its own, so that the base names in the recorded calls tell which
    // entries were served.
    for (const char* name : {"a", "b", "c", "d", "e", "f", "g"}) safe.write("real/" + std::string(name), "");
    fs::create_symlink("a", safe / "real/link");
    fs::create_symlink("real", safe / "roots");
    fs::create_symlink("real", safe / "users");
    // Changes the owner of the link and not of the directory it leads to, which the other cases
    // need to remain root's.
    ASSERT_EQ(::lchown((safe / "users").c_str(), 65534, 65534), 0);
    for (const auto& [name, mode] : {std::pair{"open", 0777}, {"group", 0775}, {"sticky", 01777}}) {
        fs::create_directory(safe / name);
        // The mode is set separately because the umask would take bits away from a directory at
        // its creation.
        ASSERT_EQ(::chmod((safe / name).c_str(), mode), 0);
        fs::create_symlink(safe / "real", safe / name + "/roots");
    }
    fs::create_symlink(safe / "real", root / "roots");  // A directory of root's, but below the sticky /tmp.

    // The first four are resolved, as each link on the way is root's, in directories that nobody
    // else can write. A link in the last place is kept as it is, and a file need not exist yet.
    // The other five keep the written path, for the owner of the link or the mode of a directory
    // above it would let another user have made it.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {safe / "roots/a", safe / "real/a"},
        {safe / "open/../roots/./b", safe / "real/b"},
        {safe / "roots/link", safe / "real/link"},
        {safe / "roots/not-yet", safe / "real/not-yet"},
        {safe / "users/c", safe / "users/c"},
        {safe / "open/roots/d", safe / "open/roots/d"},
        {safe / "group/roots/e", safe / "group/roots/e"},
        {safe / "sticky/roots/f", safe / "sticky/roots/f"},
        {root / "roots/g", root / "roots/g"},
    };
    std::string lines;
    for (const auto& [written, resolved] : cases) lines += written + ":1:0\n";
    list(lines);
    root.write(".failover/kest/kest_usr_datasync.cf",
               safe / "roots/a:0:0:/elsewhere\n" + safe / "roots/c:1:0\n");
    ASSERT_EQ(lists.readConfigFile(USER_LIST), 0);
    EXPECT_TRUE(lists[USER_LIST].isFileInList(safe / "real/c"));
    for (const auto& [written, resolved] : cases) {
        const std::optional<FileProp> entry = lists[SYSTEM_LIST].find(resolved);
        ASSERT_TRUE(entry) << written;
        EXPECT_EQ(entry->destFile, resolved) << written;
    }
    EXPECT_EQ(lists[PRIORITY_LIST].find(safe / "real/a")->destFile, "/elsewhere");

    // The link, the file that does not exist yet and the paths that still lead through a link send
    // nothing.
    EXPECT_THAT(periodicPass(), ElementsAre("queue push a", "queue push b"));
    EXPECT_THAT(priorityPass(), ElementsAre("push a"));
    // The name given is resolved as it was on reading, or the entry, which is kept under real/c,
    // would not be found.
    EXPECT_EQ(lists.cancel(safe / "roots/c"), 0) << "named as the file names it";
}

TEST_F(WalksTest, WithoutTheLinkOnlyKeyedFilesAreServedAndWithoutActivationNone) {
    fs::create_symlink("keyed", root / "keyedlink");
    fs::create_symlink("urgent", root / "urgentlink");
    list(root.write("keyed", "") + ":1:0:hasram:0\n" + root / "keyedlink:1:0:hasram:10\n" +
         root.write("plain", "") + ":1:0\n" + root.write("urgent", "") + ":0:0:hasram:5\n" +
         root / "urgentlink:0:0:hasram:15\n");
    activated = false;
    EXPECT_THAT(periodicPass(), IsEmpty());
    EXPECT_THAT(priorityPass(), IsEmpty());

    activated = true;
    link = pushesArrive = false;
    // With the link down the plain file is passed over, while the keyed ones are stored first and
    // then tried, in that order.
    EXPECT_THAT(periodicPass(),
                ElementsAre("store keyed", "start push keyed", "store keyedlink", "start push keyedlink"));
    // The first store is for the change, the second follows the failed push. The next priority
    // pass below has no new change, so just the push and the store after it remain.
    EXPECT_THAT(priorityPass(),
                ElementsAre("store urgent", "push urgent", "store urgent", "store urgentlink"));
    EXPECT_THAT(periodicPass(), ElementsAre("start push keyed", "start push keyedlink"))
        << "stored once for each change";
    EXPECT_THAT(priorityPass(), ElementsAre("push urgent", "store urgent"));

    link = pushesArrive = true;
    // Nothing has changed since the last store, so none is repeated. Keyed files are started at
    // once even with the link up, while the plain one goes to the queue.
    EXPECT_THAT(periodicPass(), ElementsAre("start push keyed", "start push keyedlink", "queue push plain"));
    setTime(root / "keyed", 100);
    EXPECT_THAT(periodicPass(), ElementsAre("store keyed", "start push keyed", "store keyedlink"))
        << "a link is stored again when what it leads to changes";
}

TEST_F(WalksTest, PriorityPassCarriesRemovalsAndAsksForAnotherAfterAFailure) {
    root.write("d/a", "");
    list(root / "d:0:0\n" + root / "missing:0:0\n");
    pushesArrive = false;
    // Nothing is sent for the missing path: it was never propagated, so the peer has nothing to
    // remove.
    EXPECT_THAT(priorityPass(), ElementsAre("push a"));
    EXPECT_TRUE(lists[PRIORITY_LIST].anyDirty());

    pushesArrive = true;
    lists[PRIORITY_LIST].setAllDirty();
    EXPECT_THAT(priorityPass(), ElementsAre("push a"));
    EXPECT_FALSE(lists[PRIORITY_LIST].anyDirty());

    fs::remove(root / "d/a");
    // A file that is gone here still counts as due until its removal has arrived.
    EXPECT_THAT(fullSync.filesDue(), ElementsAre(root / "d/a"));
    EXPECT_THAT(sync(qel::NO), IsEmpty()) << "the peer may have changed it since";
    EXPECT_THAT(priorityPass(), ElementsAre("remove a"));
}

TEST_F(WalksTest, SynchronisationPullsNewerFilesButNeverCheckpoints) {
    for (const char* name : {".failover/chkpt/chkpt.list", "d/newer", "d/older", "d/same"}) {
        setTime(root.write(name, ""), 100);
    }
    fs::create_symlink("d/same", root / "link");
    list(root / ".failover/chkpt:0:0\n" + root / "d:1:0\n" + root / "link:1:0\n" + root / "missing:1:0\n");
    // The names tell the state on this side: d/newer has 100 here against 99 there. The checkpoint
    // is pushed although the peer's is later, the link is left alone although the peer's time
    // differs, and the missing file is pulled because the peer has one. The priority list comes
    // first.
    onPeer = {{root / ".failover/chkpt/chkpt.list", 101},
              {root / "d/newer", 99},
              {root / "d/older", 101},
              {root / "d/same", 100},
              {root / "link", 101},
              {root / "missing", 1}};
    EXPECT_THAT(sync(qel::YES), ElementsAre("start push chkpt.list", "start push newer", "start pull older",
                                            "start pull missing"));
}

TEST_F(WalksTest, AnotherDestinationDoesNotHideAChangedSource) {
    setTime(root.write("source", ""), 100);
    list(root / "source:1:0:" + root / "copy\n");
    EXPECT_THAT(sync(qel::YES), ElementsAre("start push source"));
    EXPECT_THAT(sync(qel::YES), IsEmpty());

    // The push landed under copy, so until now the peer had no time for source itself. One that
    // appears there is pulled, even though 50 is less than the local 100.
    onPeer[root / "source"] = 50;
    EXPECT_THAT(sync(qel::YES), ElementsAre("start pull source"));
}

// As for a main that starts while its spare cannot answer yet, and whose spare has dropped its checkpoints.
TEST_F(WalksTest, SynchronisationThatCannotReachThePeerLeavesEveryEntryDue) {
    root.write("d/a", "");
    list(root / "d:0:0\n");
    ASSERT_THAT(priorityPass(), ElementsAre("push a"));
    ASSERT_FALSE(lists[PRIORITY_LIST].anyDirty());
    answersLeft = 0;
    EXPECT_THAT(sync(qel::NO), IsEmpty());
    EXPECT_TRUE(lists[PRIORITY_LIST].anyDirty()) << "so nothing would ask for a pass of the priority list";

    answersLeft = 1000;
    // Sent again although it had arrived before. The synchronisation was asked for with NO, so no
    // comparison has to come first; after one with YES that fails, the passes hold back instead.
    EXPECT_THAT(priorityPass(), ElementsAre("push a"));
}

TEST_F(WalksTest, SynchronisationThatIsCutShortSendsNothingItHasNotCompared) {
    for (const char* name : {"d/a", "d/b", "d/c"}) root.write(name, "");
    list(root / "d:1:0\n");
    ASSERT_EQ(periodicPass().size(), 3U);

    // The one answer goes to d/a, which is found in step; d/b and d/c stay due for comparison.
    answersLeft = 1;
    EXPECT_THAT(sync(qel::YES), IsEmpty());
    EXPECT_THAT(fullSync.filesDue(), ElementsAre(root / "d/b", root / "d/c"));

    EXPECT_THAT(sync(qel::YES), IsEmpty());
    EXPECT_TRUE(log.has(RPC_CLIENT_CREATE_FAILED, Severity::Err));
    answersLeft = 1000;
    // The peer answers again, but the deadline has already passed, so nothing is compared and the
    // wait for a comparison goes on.
    EXPECT_THAT(sync(qel::NO, std::chrono::steady_clock::now()), IsEmpty());
    EXPECT_THAT(periodicPass(), IsEmpty()) << "each copy there may be the newer";

    // The push recorded the file's own time there, so adding to it makes the peer's copy the
    // newer. d/c is compared too and found in step, which is why it is not sent.
    onPeer[root / "d/b"] += 10;
    pullsArrive = true;
    EXPECT_THAT(compareAgain(), ElementsAre("start pull b"));
    EXPECT_THAT(compareAgain(), IsEmpty());
    EXPECT_THAT(periodicPass(), IsEmpty());
    EXPECT_THAT(fullSync.filesDue(), IsEmpty());
}

// As after a takeover, when the old main has changed files that the new main cannot fetch yet.
TEST_F(WalksTest, PullThatFailsLeavesTheNewerCopyThereUntilItIsComparedAgain) {
    for (const char* name : {"d/changedHere", "d/onlyThere", "f"}) setTime(root.write(name, ""), 100);
    setTime(root.write(".failover/chkpt/0.1.1.0", ""), 100);
    list(root / "d:0:0\n" + root / "f:1:0\n" + root / ".failover/chkpt:0:0\n");
    ASSERT_THAT(priorityPass(), ElementsAre("push 0.1.1.0", "push changedHere", "push onlyThere"));
    ASSERT_THAT(periodicPass(), ElementsAre("queue push f"));
    // Both are gone here, but a checkpoint is not fetched back, so its removal goes to the peer,
    // while the other file was changed there at 200 and is pulled.
    for (const char* name : {".failover/chkpt/0.1.1.0", "d/onlyThere"}) fs::remove(root / name);
    for (const char* name : {"d/changedHere", "d/onlyThere", "f"}) onPeer[root / name] = 200;

    EXPECT_THAT(sync(qel::YES), ElementsAre("start remove 0.1.1.0", "start pull changedHere",
                                            "start pull onlyThere", "start pull f"));
    EXPECT_THAT(periodicPass(), IsEmpty());
    EXPECT_THAT(priorityPass(), IsEmpty()) << "neither pushed nor removed there";
    answersLeft = 0;
    // A comparison that cannot reach the peer must not use up the wait, or the next passes would
    // push over the newer copies.
    EXPECT_THAT(compareAgain(), IsEmpty());

    answersLeft = 1000;
    // Now 300 here against 200 there, so the verdict for this file turns from pull to push.
    setTime(root / "d/changedHere", 300);
    EXPECT_THAT(compareAgain(),
                ElementsAre("start push changedHere", "start pull onlyThere", "start pull f"));
    pullsArrive = true;
    EXPECT_THAT(compareAgain(), ElementsAre("start pull onlyThere", "start pull f"));
    EXPECT_THAT(compareAgain(), IsEmpty());
    EXPECT_THAT(periodicPass(), IsEmpty());
    EXPECT_THAT(priorityPass(), IsEmpty());
}

// As when the network comes back to a main, which reads its lists again after the synchronisation: the
// peer's copies that could not be fetched are still the newer.
TEST_F(WalksTest, ListsReadAgainForgetNoPullThatFailed) {
    for (const char* name : {"d/a", "f", "urgent"}) setTime(root.write(name, "old"), 100);
    const std::string lines = root / "d:1:0\n" + root / "f:1:0\n" + root / "urgent:0:0\n";
    list(lines);
    ASSERT_THAT(priorityPass(), ElementsAre("push urgent"));
    ASSERT_THAT(periodicPass(), ElementsAre("queue push a", "queue push f"));
    for (const char* name : {"d/a", "f", "urgent"}) onPeer[root / name] = 200;
    ASSERT_THAT(sync(qel::YES), ElementsAre("start pull urgent", "start pull a", "start pull f"));

    // Reading replaces the lists, so the wait for a comparison has to be carried over to the new
    // entries; lost, it would let the passes push 100 over the peer's 200.
    list(lines);
    EXPECT_THAT(priorityPass(), IsEmpty()) << "the peer's copy is the newer";
    EXPECT_THAT(periodicPass(), IsEmpty());
    EXPECT_THAT(compareAgain(), ElementsAre("start pull urgent", "start pull a", "start pull f"));
}

// A client that schedules its path again, with the same interval or another, while the peer's copy could
// not be fetched.
TEST_F(WalksTest, PathScheduledAgainStillAwaitsItsComparison) {
    const std::string path = root / "u";
    setTime(root.write("u", "old"), 100);
    ASSERT_EQ(lists.schedule(path, 0), 0);
    ASSERT_THAT(periodicPass(USER_LIST), ElementsAre("queue push u"));
    onPeer[path] = 200;
    ASSERT_THAT(sync(qel::YES), ElementsAre("start pull u"));

    // The same interval and a different one, since neither may clear the wait for a comparison.
    for (const int interval : {0, 3}) {
        ASSERT_EQ(lists.schedule(path, interval), 0);
        EXPECT_THAT(periodicPass(USER_LIST), IsEmpty()) << "the peer's copy is the newer";
        EXPECT_EQ(onPeer[path], 200);
    }
    EXPECT_THAT(compareAgain(), ElementsAre("start pull u"));
}

// As after a takeover whose synchronisation could not reach the old main, before the link went down: the
// HA-SRAM may hold that main's newer copies, but a client's change here must reach it too.
TEST_F(WalksTest, KeyedFileChangedHereWhileAwaitingComparisonIsStoredOnceAndNoOtherIs) {
    for (const char* name : {"changed", "untouched", "urgent"}) setTime(root.write(name, "old"), 100);
    list(root / "changed:1:0:hasram:0\n" + root / "untouched:1:0:hasram:1\n" +
         root / "urgent:0:0:hasram:5\n");
    answersLeft = 0;
    ASSERT_THAT(sync(qel::YES), IsEmpty());
    link = pushesArrive = false;
    EXPECT_THAT(periodicPass(), IsEmpty()) << "the peer's copies may be the newer";
    EXPECT_THAT(priorityPass(), IsEmpty());

    setTime(root / "changed", 200);
    // The time stays at 100 and the size grows from three bytes to five, so a test of the time
    // alone would miss this change.
    setTime(root.write("urgent", "newer"), 100);
    EXPECT_THAT(periodicPass(), ElementsAre("store changed"));
    // Stored once and not twice as after a failed push, because no push is tried while the file
    // awaits its comparison.
    EXPECT_THAT(priorityPass(), ElementsAre("store urgent"));
    EXPECT_THAT(periodicPass(), IsEmpty());
    EXPECT_THAT(priorityPass(), IsEmpty());
}

}  // namespace
