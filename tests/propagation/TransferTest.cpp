/*
 * Packs files and unpacks them again on one machine, so that one process plays both the main and
 * the spare, and checks content, attributes, directories and what was moved aside. A test packs
 * with OutgoingArchive, hands its work name, which also carries the main's attributes, to
 * unpackArchive, and answers through ownersOnMain for directories on the way. The removal and pull
 * scripts run in a local shell in place of the peer's. The remaining tests cover ending a hung
 * command, quoting captured output, and the slots and turns of transfer threads. The archive tests
 * need root and must leave the temporary directory empty.
 */
#include <sys/file.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <future>
#include <latch>
#include <thread>

#include <platform/os/Spawn.h>
#include <platform/os/UniqueFd.h>
#include <platform/os/Users.h>

#include "Fixture.h"
#include "propagation/transfer/Archive.h"
#include "propagation/transfer/Courier.h"
#include "propagation/transfer/Removal.h"
#include "propagation/transfer/TransferThreads.h"
#include "support/Eventually.h"

namespace {

using namespace propagation;
using namespace std::chrono_literals;
using test::contentOf;
namespace fs = std::filesystem;

constexpr uid_t NOBODY = 65534;

// A failed lstat leaves all fields zero, so a check for owner 0 alone would also pass for a
// missing path.
struct stat statusOf(const std::string& path) {
    struct stat status {};
    ::lstat(path.c_str(), &status);
    return status;
}

// Both ends of a push on one machine, where the remote copy would change nothing.
class ArchiveTest : public testing::Test, public test::DataDirectory {
protected:
    // Modes are compared exactly, so the umask is cleared: a 0755 or 0777 in an expectation then
    // comes from the code under test and not from the caller's shell. It is set for the whole
    // process and stays so after the test.
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root";
        ::umask(0);
    }

    // The test's own archives are destroyed by now, so this holds for the paths where packing or
    // unpacking failed as well as for those that succeeded.
    void TearDown() override { EXPECT_TRUE(fs::is_empty(tmp)) << "a work file is left"; }

    // Written by root and then given away. EXPECT is used because ASSERT would return from a
    // function that has to give back a string.
    std::string usersFile(const std::string& name, const std::string& content) const {
        std::string path = root.write(name, content);
        EXPECT_EQ(::chown(path.c_str(), NOBODY, NOBODY), 0);
        return path;
    }

    // Nothing is unpacked if packing fails, and false does not tell which of the two ends refused.
    // The archive object lives until the unpacking is over, as the receiving end finds the work
    // file by its name.
    bool send(const std::string& src, const std::string& dest) const {
        OutgoingArchive archive(commands, src, dest);
        return archive.pack(USER_LIST, {}) &&
               unpackArchive(commands, archive.workName(), src, dest, ownersOnMain);
    }

    // As the main would name the work file of a file of root's with mode 0644, or of `mains`.
    std::string archiveOfRoots(const std::vector<std::string>& members,
                               const Attributes& mains = {0, 0, 0644}) const {
        // The archive is made by tar directly, without pack, so a test can choose the members
        // freely and give the name attributes that differ from those of the file inside. The
        // returned name is the work name, not the path of the archive; archiveOf leads from one to
        // the other.
        const std::string work = withAttributes(tmp + "/work", mains);
        qel::Command tar{.arguments = {"tar", "cf", archiveOf(work)}};
        tar.arguments.insert(tar.arguments.end(), members.begin(), members.end());
        EXPECT_EQ(qel::run(tar).exitCode(), 0);
        ::chmod(archiveOf(work).c_str(), 0600);
        return work;
    }

    test::LogCapture log;
    OwnershipOnMain ownersOnMain;  // As on the main, which asks nobody.
    // Must stand before commands, which copies it in its initializer: members are initialized in
    // the order of declaration.
    std::string tmp = FOFileMgr().getTmpDir();
    // NOBODY is the one valid user here, looked up by uid, so it must exist in the machine's user
    // database. Files of NOBODY - 1 therefore belong to a user who is not on the list.
    Commands commands{{.validUsers = {qel::findUser(NOBODY).value().name}, .tmpDir = tmp}};
};

TEST(WorkName, CarriesTheMainsAttributesAndNothingElseReadsAsThem) {
    const Attributes mains{.owner = 2002, .group = 100, .mode = 04755};
    // The base name already holds "_m1_g2_u3", which looks like attributes in another order.
    // Reading must return the appended ones: owner 2002, not 3.
    const std::optional<Attributes> read = attributesIn(withAttributes("/tmp/x_m1_g2_u3_ab12", mains));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->owner, 2002U);
    EXPECT_EQ(read->group, 100U);
    EXPECT_EQ(read->mode, 04755U);

    // In turn: no attributes, no mode, an empty mode, a digit that is not octal, a mode above
    // 07777, an empty owner, a letter in the owner, the uid 4294967295, and the wrong order. That
    // uid is (uid_t)-1, which chown takes as "leave the owner alone", so it must not pass as an
    // owner.
    for (const char* name :
         {"/tmp/x", "/tmp/x_u1_g2", "/tmp/x_u1_g2_m", "/tmp/x_u1_g2_m8", "/tmp/x_u1_g2_m77777",
          "/tmp/x_u_g2_m7", "/tmp/x_u1x_g2_m7", "/tmp/x_u4294967295_g2_m7", "/tmp/x_g2_u1_m7"}) {
        EXPECT_FALSE(attributesIn(name)) << name;
    }
}

TEST_F(ArchiveTest, NoCharacterOfANameMeansAnything) {
    // 255 bytes is the longest file name on common Linux file systems, so a name formed by adding
    // a suffix to it could not be created.
    const std::string longName(255, 'n');
    // Each of these would mean something to a tool that took it unquoted: "-rf" an option, "$(x)"
    // a command, "%s%n" a format, "*[a]?" a pattern, "h:x" a host for tar. The line break and the
    // bytes that are not UTF-8 must pass as they are. c_str() keeps the list one of const char*.
    for (const std::string name : {"-rf", "a b", "'\";$(x)", "%s%n", "back\\name", "line\nbreak", "*[a]?",
                                   "h:x", "\xff\xfe", longName.c_str()}) {
        const std::string path = usersFile(name, "sent");
        OutgoingArchive archive(commands, path, path);
        // The work name is made of letters, digits and underscores whatever the file is called, so
        // no part of the odd name reaches it.
        EXPECT_THAT(fs::path(archive.workName()).filename(), testing::MatchesRegex("[A-Za-z0-9_]+"));
        ASSERT_TRUE(archive.pack(USER_LIST, {})) << name;
        // Overwritten after packing, so "sent" can come back only out of the archive.
        root.write(name, "the peer's old one");
        EXPECT_TRUE(unpackArchive(commands, archive.workName(), path, path, ownersOnMain)) << name;
        EXPECT_EQ(contentOf(path), "sent") << name;
    }
    fs::create_directories(root / "up");
    const std::string down = usersFile("down", "sent");
    // The file "down" and the directory "up" both exist, so it is the form of the path that is
    // refused and not a missing file.
    EXPECT_FALSE(OutgoingArchive(commands, root / "up/../down", root / "up/../down").pack(USER_LIST, {}))
        << "a path that names its object in two ways";
}

TEST_F(ArchiveTest, AttributesArriveAlsoInNewDirectoriesAndOnAnotherFileSystem) {
    // 02750 has the set-group-ID bit and group execute, and on Linux a chown of such a file clears
    // the bit. The mode arrives whole only if it is set after the owner.
    const std::string source = usersFile("source", "content");
    ::chmod(source.c_str(), 02750);
    test::setTime(source, 1000);
    // A rename cannot cross file systems, so a file for this directory cannot simply be renamed
    // from a work place elsewhere.
    const test::TempDir inMemory("/dev/shm");

    for (const std::string& dest : {root / "new/deep/copy", inMemory / "new/copy"}) {
        ASSERT_TRUE(send(source, dest)) << dest;
        const struct stat arrived = statusOf(dest);
        EXPECT_EQ(contentOf(dest), "content");
        EXPECT_EQ(std::tuple(arrived.st_uid, arrived.st_gid, arrived.st_mode & ALLPERMS, arrived.st_mtime),
                  std::tuple(NOBODY, NOBODY, 02750U, 1000));
        // Here the destination lies under other directories than the source, and the new parents
        // come out as 0755. Where source and destination are one path, the main's modes arrive
        // instead, as a later test shows.
        EXPECT_EQ(statusOf(fs::path(dest).parent_path()).st_mode & ALLPERMS, 0755U);
    }
    EXPECT_EQ(statusOf(root / "new").st_uid, 0U) << "its user could not have made it";
}

TEST_F(ArchiveTest, FileThatItsOwnerCannotReadIsAFailure) {
    // Root could read the file in spite of mode 0, so the failure shows that it is read with the
    // rights of its owner.
    const std::string path = usersFile("unreadable", "content");
    ::chmod(path.c_str(), 0);
    EXPECT_FALSE(send(path, path));
    EXPECT_FALSE(send(path, root / "copy"));
}

TEST_F(ArchiveTest, LockOnTheFileIsWaitedForOnlyAsLongAsAskedAndOnlyForAFileThatMayBeSent) {
    const std::string path = usersFile("locked", "sent");
    // flock belongs to the open file description, so this descriptor keeps out another open of the
    // same file even within one process.
    const qel::UniqueFd holder(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(holder.get(), LOCK_EX), 0);
    // Checks the time taken as well as the outcome: "shortest" shows that the lock was really
    // waited for, "longest" that the wait ended when it should. lockedOut() tells a held lock from
    // other failures.
    const auto packWithin = [&](const LockPatience& patience, auto shortest, auto longest) -> std::string {
        OutgoingArchive archive(commands, path, path);
        const auto start = std::chrono::steady_clock::now();
        const bool packed = archive.pack(USER_LIST, patience).has_value();
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_TRUE(took >= shortest && took < longest) << (took / 1ms) << " ms";
        return packed ? "packed" : archive.lockedOut() ? "locked out" : "failed";
    };

    EXPECT_EQ(packWithin({.wait = 0ms, .thenReadAnyway = false}, 0ms, 1s), "locked out");
    EXPECT_EQ(packWithin({.wait = 50ms, .thenReadAnyway = false}, 50ms, 1s), "locked out");
    // The same held lock as before, but after 50 ms the file is read without it, so the pack
    // succeeds.
    EXPECT_EQ(packWithin({.wait = 50ms, .thenReadAnyway = true}, 50ms, 1s), "packed");
    ASSERT_EQ(::flock(holder.get(), LOCK_UN), 0);
    // The patience is an upper limit: with the lock free, a pack that may wait 5 s is done within
    // 1 s.
    EXPECT_EQ(packWithin({.wait = 5s, .thenReadAnyway = false}, 0ms, 1s), "packed");

    // Its owner could not have sent it: nobody waits for its lock.
    ASSERT_EQ(::flock(holder.get(), LOCK_EX), 0);
    // The lock is still held and the patience is 5 s, yet the answer must come within 1 s and must
    // not be "locked out". So the owner has to be checked before the lock is tried.
    ASSERT_EQ(::chown(path.c_str(), NOBODY - 1, NOBODY - 1), 0);
    EXPECT_EQ(packWithin({.wait = 5s, .thenReadAnyway = false}, 0ms, 1s), "failed");
}

// The coarse clock moves in ticks, so two readings within one tick are equal; a difference proves
// that a tick has passed.
timespec coarseNow() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return now;
}

bool operator==(const timespec& one, const timespec& other) {
    return one.tv_sec == other.tv_sec && one.tv_nsec == other.tv_nsec;
}

// A file is read at once, though a write later in the tick of its time keeps its stamp: once the tick is
// over, it is read again before the spare takes it.
TEST_F(ArchiveTest, AFileWrittenAgainInTheTickInWhichItWasPackedIsNotTakenAsSent) {
    const std::string path = usersFile("checkpoint", "first");
    // Gives nothing if the tick ended before the file was packed, as the case under test did not
    // arise then; the caller tries again. Otherwise it tells whether stillAsPacked saw the file as
    // unchanged.
    const auto stillAsPackedAfter = [&](const std::function<void()>& writeAgain) -> std::optional<bool> {
        // Its time is now's tick: as just after a write.
        const timespec tick = coarseNow();
        test::setTime(path, tick.tv_sec, tick.tv_nsec);
        OutgoingArchive archive(commands, path, path);
        if (!archive.pack(USER_LIST, {}) || !archive.mayHaveChangedUnseen())
            return std::nullopt;  // Too late.
        writeAgain();
        // The write has just given the file a new time, which would betray it. Putting the old
        // stamp back leaves a file whose time says nothing of the second write.
        test::setTime(path, tick.tv_sec, tick.tv_nsec);  // Within that tick still, however long it took.
        const bool unchanged = archive.stillAsPacked();
        // stillAsPacked may not answer before the tick is over, since until then another write
        // could still leave the same stamp.
        EXPECT_FALSE(coarseNow() == tick) << "the tick is over";
        // Unpacked even when the file has changed, so the caller can check that the archive holds
        // the whole first content.
        EXPECT_TRUE(unpackArchive(commands, archive.workName(), path, path, ownersOnMain));
        return unchanged;
    };
    // Size and content are no help in telling these apart: "first" and "again" are both five bytes
    // long, and the replacing file has the same content under another inode.
    const std::vector<std::pair<const char*, std::function<void()>>> writes{
        {"not written", [] {}},
        {"in place", [&] { root.write("checkpoint", "again"); }},
        {"replaced",
         [&] {
             const std::string other = usersFile("other", "first");
             ASSERT_EQ(::rename(other.c_str(), path.c_str()), 0);
         }},
    };
    for (const auto& [name, writeAgain] : writes) {
        std::optional<bool> unchanged;
        // A busy machine may miss the tick many times over, so up to 100 tries are made, each from
        // a fresh "first". A pack that fails for another reason also ends up here as never read in
        // time.
        for (int attempt = 0; attempt < 100 && !unchanged; ++attempt) {
            root.write("checkpoint", "first");
            unchanged = stillAsPackedAfter(writeAgain);
        }
        ASSERT_TRUE(unchanged) << name << ": never read within the tick";
        EXPECT_EQ(*unchanged, std::string(name) == "not written") << name;
        EXPECT_EQ(contentOf(path), "first") << name << ": what arrives is whole";
    }
}

TEST_F(ArchiveTest, OnlyTheExpectedMemberIsTaken) {
    const std::string wanted = root.write("wanted", "sent");
    const std::string other = root.write("other", "forged");
    // The unwanted member comes first, so taking the first one found would give "forged".
    const std::string work = archiveOfRoots({other, wanted});
    root.write("wanted", "old");
    root.write("other", "old");
    EXPECT_TRUE(unpackArchive(commands, work, wanted, wanted, ownersOnMain));
    EXPECT_EQ(contentOf(wanted), "sent");
    EXPECT_EQ(contentOf(other), "old");

    // An archive without the wanted member is a failure, not an empty success, and the file that
    // had arrived before stays.
    EXPECT_FALSE(unpackArchive(commands, archiveOfRoots({other}), wanted, wanted, ownersOnMain));
    EXPECT_EQ(contentOf(wanted), "sent");
}

TEST_F(ArchiveTest, DamagedOrForeignArchiveLeavesTheLiveFileAlone) {
    const std::string path = root.write("file", std::string(100'000, 'x'));
    // The first damage cuts the archive inside the data: after the header of 512 bytes at most
    // 49,488 of the 100,000 bytes are left. The second leaves it whole but gives it to another
    // user, and it must be refused for its owner alone.
    const std::function<void(const std::string&)> damages[] = {
        [](const std::string& archive) { fs::resize_file(archive, 50'000); },
        [](const std::string& archive) { ASSERT_EQ(::chown(archive.c_str(), NOBODY, NOBODY), 0); },
    };
    for (const auto& damage : damages) {
        // Written anew in each round, because the round before left "live" in the file.
        const std::string work = archiveOfRoots({root.write("file", std::string(100'000, 'x'))});
        damage(archiveOf(work));
        root.write("file", "live");
        EXPECT_FALSE(unpackArchive(commands, work, path, path, ownersOnMain));
        EXPECT_EQ(contentOf(path), "live");
    }
}

TEST_F(ArchiveTest, ArrivalHasTheMainsOwnerGroupAndModeWhateverTheArchiveSays) {
    const std::string path = root.write("file", "forged");
    ASSERT_EQ(::chmod(path.c_str(), 04755), 0);
    const std::string device = root / "device";
    ASSERT_EQ(::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    const Attributes mains{NOBODY, NOBODY, 0750};

    // The archive records root and 04755 for the file while the work name says NOBODY and 0750.
    // The name must win, or the set-user-ID bit would arrive with the file.
    const std::string work = archiveOfRoots({path}, mains);
    root.write("file", "old");
    ASSERT_EQ(::chown(path.c_str(), NOBODY, NOBODY), 0);  // What the owner may replace.
    ASSERT_TRUE(unpackArchive(commands, work, path, path, ownersOnMain));
    const struct stat arrived = statusOf(path);
    EXPECT_EQ(contentOf(path), "forged");
    EXPECT_EQ(std::tuple(arrived.st_uid, arrived.st_gid, arrived.st_mode & ALLPERMS),
              std::tuple(NOBODY, NOBODY, 0750U));

    // The archive itself is a good one; only the attributes are gone from its name. It is refused
    // instead of falling back on what tar recorded.
    const std::string unnamed = tmp + "/work";
    fs::rename(archiveOf(archiveOfRoots({path})), archiveOf(unnamed));
    EXPECT_FALSE(unpackArchive(commands, unnamed, path, path, ownersOnMain))
        << "a work name without the main's attributes";
    EXPECT_FALSE(unpackArchive(commands, archiveOfRoots({device}, mains), device, device, ownersOnMain))
        << "a device";
    EXPECT_EQ(contentOf(path), "forged");
    EXPECT_TRUE(S_ISCHR(statusOf(device).st_mode));
}

TEST_F(ArchiveTest, WhatAnotherUserPlantedWhereAFileArrivesIsMovedAsideAndKept) {
    const std::string source = usersFile("source", "the user's");
    constexpr uid_t another = NOBODY - 1;
    const auto plantDirectory = [](const std::string& at) { fs::create_directory(at); };
    const auto plantLink = [](const std::string& at) { fs::create_symlink("/etc/passwd", at); };
    const auto plantFile = [this](const std::string& at) {
        root.write(fs::path(at).filename().string(), "planted");
    };
    // A directory or link in the way is moved aside if a user owns it, even the file's own user,
    // as is a file of another user. The user's own file is simply replaced. A directory of root's
    // stands, so the transfer fails: the single case with owner 0.
    const struct {
        const char* name;
        std::function<void(const std::string&)> plant;
        uid_t owner;
        bool movedAside;
    } cases[] = {
        {"directory", plantDirectory, another, true}, {"own-directory", plantDirectory, NOBODY, true},
        {"link", plantLink, another, true},           {"file", plantFile, another, true},
        {"own-file", plantFile, NOBODY, false},       {"roots-directory", plantDirectory, 0, false},
    };
    for (const auto& [name, plant, owner, movedAside] : cases) {
        const std::string dest = root / name;
        plant(dest);
        // lchown changes the link itself; chown would go through it to /etc/passwd.
        ASSERT_EQ(::lchown(dest.c_str(), owner, owner), 0) << name;
        EXPECT_EQ(send(source, dest), owner != 0) << name;
        // The log gathers the messages of all rounds, so the quoted full path is what ties one to
        // its case.
        EXPECT_EQ(log.hasText("\"" + dest + "\" was in the way"), movedAside) << name;
        if (owner != 0) {
            EXPECT_EQ(contentOf(dest), "the user's") << name;
        }
        const auto kept =
            std::ranges::count_if(fs::directory_iterator(root.path()), [&](const fs::directory_entry& entry) {
                // Matching from the start of the name keeps "own-directory.moved-" from being
                // counted for "directory".
                return entry.path().filename().string().starts_with(std::string(name) + ".moved-");
            });
        EXPECT_EQ(kept, movedAside ? 1 : 0) << name;
    }
}

// The spare gave a directory that a user had made on the way to another user's file to nobody but its maker,
// and that user then replaced the file. Only the main can say whose such a directory is.
TEST_F(ArchiveTest, ADirectoryThatAnotherUserPlantedOnTheWayIsMovedAsideWhereTheMainHasAnothers) {
    const std::string source = usersFile("source", "the user's");
    constexpr uid_t another = NOBODY - 1;
    constexpr uid_t third = NOBODY - 2;
    // A directory of root's or of the file's own user is accepted as it stands. One of another
    // user stays if the main names the same owner, is moved aside if it names a different one, and
    // holds the file back if there is no answer. A link is moved aside in these cases even when it
    // is the user's own.
    const struct {
        const char* name;
        uid_t owner;
        std::optional<uid_t> mains;  // Nothing: the main does not answer.
        bool asLink;
        bool movedAside;
        bool arrives;
    } cases[] = {
        {"planted", another, NOBODY, false, true, true},
        {"planted-link", another, NOBODY, true, true, true},
        {"own-link", NOBODY, NOBODY, true, true, true},  // The main has a directory there.
        {"anothers", another, another, false, false, true},
        {"unanswered", another, std::nullopt, false, false, false},
        {"roots", 0, third, false, false, true},
        {"owners", NOBODY, third, false, false, true},
    };
    for (const auto& [name, owner, mains, asLink, movedAside, arrives] : cases) {
        const fs::path directory = root / name;
        if (asLink) {
            // The target is a real directory with the same owner, so following the link would work
            // and seem right. That is caught below by looking for the file in the target.
            fs::create_directory(root / (std::string(name) + "-target"));
            ASSERT_EQ(::chown((root / (std::string(name) + "-target")).c_str(), owner, owner), 0);
            fs::create_symlink(std::string(name) + "-target", directory);
        } else {
            fs::create_directory(directory);
        }
        ASSERT_EQ(::lchown(directory.c_str(), owner, owner), 0) << name;
        std::vector<std::string> asked;
        // Answers for this one directory and notes each question, so the test also sees when the
        // main was asked without need.
        ownersOnMain = [&](const std::string& path) -> std::optional<Ownership> {
            asked.push_back(path);
            if (path != directory || !mains) return std::nullopt;
            return Ownership{*mains, *mains};
        };

        ASSERT_EQ(send(source, directory / "file"), arrives) << name;
        EXPECT_EQ(fs::exists(directory / "file"), arrives) << name << ": held back until the main answers";
        EXPECT_EQ(log.hasText("\"" + directory.string() + "\" was in the way"), movedAside) << name;
        const struct stat now = statusOf(directory);
        if (movedAside) {
            EXPECT_TRUE(S_ISDIR(now.st_mode)) << name;
            EXPECT_EQ(std::pair(now.st_uid, now.st_gid), std::pair(*mains, *mains))
                << name << " is the main's";
            const auto kept =
                std::ranges::count_if(fs::directory_iterator(root.path()), [&](const auto& entry) {
                    // What was moved aside must still belong to whoever planted it. The lstat in
                    // statusOf reads the owner of a planted link, not of its target.
                    return entry.path().filename().string().starts_with(std::string(name) + ".moved-") &&
                           statusOf(entry.path()).st_uid == owner;
                });
            EXPECT_EQ(kept, 1) << name;
        } else {
            // A directory that stays keeps its owner, even for "roots" and "owners", where the
            // main would have named a third user.
            EXPECT_EQ(now.st_uid, owner) << name;
        }
        // A directory made anew is the main's.
        EXPECT_EQ(asked.empty(), !movedAside && (owner == 0 || owner == NOBODY))
            << name << ": the main was asked needlessly";
        // For "own-link" the main is asked although the link is the user's own: the directory that
        // takes its place needs an owner.
        if (asLink) {
            EXPECT_FALSE(fs::exists(root / (std::string(name) + "-target/file"))) << name << " was followed";
        }
    }
}

// Made by the first file's owner, a directory that the main gives to another user would then have been
// moved aside with that file in it when another's file arrived.
TEST_F(ArchiveTest, ADirectoryMadeOnTheSpareHasTheMainsOwnerAndGroup) {
    const std::string source = usersFile("source", "the user's");
    constexpr uid_t another = NOBODY - 1;
    // Owner and group differ in both answers, so mixing up the two, or the two levels, would show.
    ownersOnMain = [&](const std::string& path) -> std::optional<Ownership> {
        if (path == root / "shared") return Ownership{0, another};
        if (path == root / "shared/app") return Ownership{another, NOBODY};
        return std::nullopt;
    };
    ASSERT_TRUE(send(source, root / "shared/app/unanswered/file"));
    EXPECT_EQ(std::pair(statusOf(root / "shared").st_uid, statusOf(root / "shared").st_gid),
              std::pair(0U, another));
    EXPECT_EQ(std::pair(statusOf(root / "shared/app").st_uid, statusOf(root / "shared/app").st_gid),
              std::pair(another, NOBODY));
    // A missing directory without an answer is made as root's and the file arrives. That differs
    // from a standing directory of another user, where no answer stops the transfer.
    EXPECT_EQ(statusOf(root / "shared/app/unanswered").st_uid, 0U) << "its user could not have made it";
    // The directories made a moment ago for "shared" and "app" must not count as planted when the
    // next level is made.
    EXPECT_FALSE(log.hasText("was in the way"));
}

// The spare made the directories that it lacked readable by all, whatever the main's were.
TEST_F(ArchiveTest, ADirectoryMadeOnTheSpareHasTheMainsMode) {
    const std::string path = usersFile("private/deep/file", "secret");
    // The two results are joined with |, which gives 0 only if both calls succeeded.
    for (const auto& [directory, mode] : {std::pair("private", 0700), {"private/deep", 02750}}) {
        ASSERT_EQ(
            ::chown((root / directory).c_str(), NOBODY, NOBODY) | ::chmod((root / directory).c_str(), mode),
            0);
    }
    OutgoingArchive archive(commands, path, path);
    ASSERT_TRUE(archive.pack(USER_LIST, {}));
    // With the source tree gone, the modes 0700 and 02750 can come only from what was packed;
    // unpacking has no directory left to read them from.
    fs::remove_all(root / "private");

    ASSERT_TRUE(unpackArchive(commands, archive.workName(), path, path, ownersOnMain));
    EXPECT_EQ(contentOf(path), "secret");
    EXPECT_EQ(statusOf(root / "private").st_mode & ALLPERMS, 0700U);
    EXPECT_EQ(statusOf(root / "private/deep").st_mode & ALLPERMS, 02750U);
}

// The spare took a link on the way to a file as the main's directory, and root wrote through it.
TEST_F(ArchiveTest, NoLinkOnTheWayIsFollowed) {
    const std::string source = usersFile("source", "the user's");
    // This stands for a system file but lies inside the temporary directory, so a failing test
    // harms nothing outside it.
    const std::string victim = root.write("etc/passwd", "root's");
    fs::create_directory(root / "home");
    ASSERT_EQ(::chown((root / "home").c_str(), NOBODY, NOBODY), 0);
    // The links lead to a directory of root's, to one that the user owns himself, and straight to
    // a file as the last part of the path. All three belong to the user, so they are moved aside
    // and the files arrive.
    for (const auto& [link, target] :
         {std::pair("planted", "etc"), {"own", "home"}, {"last", "etc/passwd"}}) {
        fs::create_symlink(target, root / link);
        ASSERT_EQ(::lchown((root / link).c_str(), NOBODY, NOBODY), 0);
    }
    fs::create_symlink(root / "etc", root / "roots");

    EXPECT_FALSE(send(source, root / "roots/passwd")) << "root's link stands, and is not followed";
    // "own/new/file" also needs a directory made below the spot where the link stood; made through
    // the link, it would appear as home/new.
    for (const char* dest : {"planted/passwd", "last", "own/new/file"}) {
        EXPECT_TRUE(send(source, root / dest)) << dest;
        EXPECT_EQ(contentOf(root / dest), "the user's") << dest;
    }
    EXPECT_EQ(contentOf(victim), "root's");
    EXPECT_FALSE(fs::exists(root / "home/new"));
    // symlink_status looks at the name itself, so this proves that a real directory has taken the
    // link's place.
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(root / "own")));
}

// On the spare, root's remote copy replaced root's file in a sticky directory with a user's.
TEST_F(ArchiveTest, AFileReplacesOnlyWhatItsOwnerCouldHaveReplacedThere) {
    const std::string source = usersFile("source", "the user's");
    // In a sticky directory a file may be replaced by its own owner or by the directory's, so
    // NOBODY passes in "sticky-own" and "sticky-owners" but not in "sticky". Without the bit,
    // write permission on the directory decides: 0755 of root's refuses, 0777 allows, though root
    // owns the file in both.
    const struct {
        const char* directory;
        mode_t mode;
        uid_t directoryOwner;
        uid_t there;
        bool replaced;
    } cases[] = {
        {"sticky", 01777, 0, 0, false},
        {"sticky-own", 01777, 0, NOBODY, true},
        {"sticky-owners", 01777, NOBODY, 0, true},
        {"closed", 0755, 0, 0, false},
        {"open", 0777, 0, 0, true},
    };
    for (const auto& [directory, mode, directoryOwner, there, replaced] : cases) {
        const std::string dest = root.write(std::string(directory) + "/file", "root's");
        const fs::path parent = root / directory;
        ASSERT_EQ(::chown(parent.c_str(), directoryOwner, 0) | ::chmod(parent.c_str(), mode) |
                      ::chown(dest.c_str(), there, there),
                  0);
        EXPECT_EQ(send(source, dest), replaced) << directory;
        EXPECT_EQ(contentOf(dest), replaced ? "the user's" : "root's") << directory;
    }
    // A file that may be replaced is replaced in place and one that may not is left; neither is
    // moved aside.
    EXPECT_FALSE(log.hasText("was in the way"));
}

// A file behind a link on the way is not the file of that path.
TEST_F(ArchiveTest, NoRemovalFollowsALink) {
    fs::create_directory(root / "home");
    ASSERT_EQ(::chown((root / "home").c_str(), NOBODY, NOBODY), 0);
    for (const auto& [link, target] : {std::pair("planted", "etc"), {"own", "home"}}) {
        fs::create_symlink(target, root / link);
        ASSERT_EQ(::lchown((root / link).c_str(), NOBODY, NOBODY), 0);
    }
    fs::create_symlink("etc", root / "roots");

    // The script ends with 0 even when a link stops it or the directory is missing, so only the
    // file tells what happened. The last row is the control: the same odd name by its true path is
    // removed, which shows that the dash, the quote and the "$(b)" reach the script unharmed.
    const struct {
        const char* named;
        const char* file;
        int status;
        bool stays;
    } cases[] = {
        {"planted/passwd", "etc/passwd", 0, true},
        {"missing/passwd", "passwd", 0, true},
        {"roots/passwd", "etc/passwd", 0, true},
        {"own/-a '$(b)/-c", "home/-a '$(b)/-c", 0, true},
        {"home/-a '$(b)/-c", "home/-a '$(b)/-c", 0, false},
    };
    for (const auto& [named, file, status, stays] : cases) {
        // Written again for each case, because the row before may have removed the file.
        root.write(file, "");
        EXPECT_EQ(commands.run("/bin/sh -c", {removalScript(root / named)}, {}).status, status) << named;
        EXPECT_EQ(fs::exists(root / file), stays) << named;
    }
}

// A user of the spare swapped a directory of a pulled path for a link to root's, and the peer's copy, as
// root, read root's file through it.
TEST_F(ArchiveTest, NoPullReadsThroughALink) {
    root.write("roots/file", "root's");
    root.write("own/file", "the user's");
    fs::create_symlink(root / "roots", root / "planted");
    fs::create_symlink(root / "own/file", root / "link");
    const std::string copy = root / "copy";
    // The old copy is removed first, so content left by an earlier call cannot pass for a new one.
    // Measuring and copying must agree on whether the file may be taken, or a pull would start
    // that cannot end well.
    const auto copied = [&](const std::string& named) {
        fs::remove(copy);
        const int measured = commands.run("/bin/sh -c", {measureOnPeerScript(root / named)}, {}).status;
        const int made = commands.run("/bin/sh -c", {copyOnPeerScript(root / named, copy)}, {}).status;
        EXPECT_EQ(measured == 0, made == 0) << named;
        return made == 0 && fs::exists(fs::symlink_status(copy)) ? contentOf(copy) : "";
    };
    // The plain path shows that the scripts do copy; the empty results below then mean a refusal
    // and not a script that fails throughout.
    EXPECT_EQ(copied("own/file"), "the user's");
    EXPECT_EQ(copied("planted/file"), "");
    EXPECT_EQ(copied("link"), "");
    EXPECT_EQ(copied("missing/file"), "");
    fs::remove(copy);
}

// After a takeover the peer had another user's link where this controller had a user's older file. Its time
// made the link look like the newer copy, and the pull that no link passes was tried again at every pass,
// while the file itself was never sent. The peer says when no regular file is there to be taken.
TEST_F(ArchiveTest, APullTellsAPeerWithoutTheFileFromOneThatFails) {
    root.write("shared/file", "the user's");
    fs::create_symlink("/root", root / "shared/link");
    fs::create_symlink(root / "shared/file", root / "shared/to-file");
    fs::create_directory(root / "shared/directory");
    fs::create_symlink(root / "shared", root / "way");
    // With the directory reached, whatever is not a regular file there counts as no file: a link,
    // even one to a regular file, a directory, or nothing. If the way itself is a link or is
    // missing, the status is 1, since then nothing is known about the file.
    const struct {
        const char* named;
        int status;
    } cases[] = {
        {"shared/file", 0},
        {"shared/link", NO_FILE_ON_PEER},
        {"shared/to-file", NO_FILE_ON_PEER},
        {"shared/directory", NO_FILE_ON_PEER},
        {"shared/gone", NO_FILE_ON_PEER},
        {"way/file", 1},
        {"missing/file", 1},
    };
    for (const auto& [named, status] : cases) {
        EXPECT_EQ(commands.run("/bin/sh -c", {measureOnPeerScript(root / named)}, {}).status, status)
            << named;
    }
}

TEST(Commands, LosingThePeerEndsACommandThatWouldHang) {
    const test::LogCapture log;
    const std::stop_source peerLost;
    // The command runs on another thread so that this one can report the loss. The stop may be
    // requested before or after the child starts, and the command must end in both orders.
    auto status = std::async([&] {
        const Commands commands({.validUsers = {}, .tmpDir = ""});
        // Sleeping takes 1000 s and the limit is an hour, so neither can end the test soon; only
        // the token can.
        return commands.run("sleep 1000", {}, {.timeLimit = 1h, .abandon = peerLost.get_token()}).status;
    });
    peerLost.request_stop();
    EXPECT_EQ(status.get(), SIGKILL);
}

TEST(Courier, QuotesWhatTheRemoteCopyPrinted) {
    // An empty part is left out together with its "&", and two empty parts give an empty string,
    // so the result can be appended to a message as it is.
    EXPECT_EQ(quoteCaptured("a", "b"), R"( - "a" & "b")");
    EXPECT_EQ(quoteCaptured("", "b"), R"( - "b")");
    EXPECT_EQ(quoteCaptured("", ""), "");
}

class TransferThreadsTest : public testing::Test {
protected:
    test::LogCapture log;
    // A latch opens once and stays open, so work started after the release does not wait.
    std::latch release{1};
    Turns turns;
    unsigned threadId = 0;
};

TEST_F(TransferThreadsTest, TenRunAtOnceAndTheEleventhWaitsForASlot) {
    std::atomic<int> running = 0;
    const auto work = [&] {
        ++running;
        release.wait();
    };
    TransferThreads threads(turns);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(threads.start(std::to_string(i), work, threadId), 0);
    // Waits until all ten are inside their work, so the slots are surely taken when the eleventh
    // is tried.
    EXPECT_TRUE(test::eventually([&] { return running == 10; }));
    // The error comes back from start itself after 20 ms, and the work of that call is not run.
    EXPECT_EQ(threads.start("late", work, threadId, std::chrono::steady_clock::now() + 20ms), ETIMEDOUT);
    // A deadline of now makes this a plain question: while the ten still run, the answer is no.
    EXPECT_FALSE(turns.awaitNone(std::chrono::steady_clock::now()));

    release.count_down();
    EXPECT_EQ(threads.start("late", work, threadId), 0);
    EXPECT_TRUE(turns.awaitNone(qel::Deadline::max()));
    // Ten at first and one after the release; 12 would mean that the start that timed out had run
    // after all.
    EXPECT_EQ(running, 11);
}

// The vector has no lock: it relies on the very rule under test, that work for one destination
// runs one after another.
TEST_F(TransferThreadsTest, NoneOvertakesAnotherToTheSameDestination) {
    std::vector<int> order;
    TransferThreads threads(turns);
    for (int i = 0; i < 30; ++i) {
        // The number is captured by value, since the thread may run after the loop has moved on.
        const auto work = [&, i] {
            // Every third one is slow, so without turns 1 and 2 would overtake 0 and the order
            // would not be sorted.
            std::this_thread::sleep_for(i % 3 == 0 ? 3ms : 0ms);
            order.push_back(i);
        };
        EXPECT_EQ(threads.start("one", work, threadId), 0);
    }
    // The vector is read only once no work is left, hence the ASSERT.
    ASSERT_TRUE(turns.awaitNone(qel::Deadline::max()));
    EXPECT_EQ(order.size(), 30U);
    EXPECT_TRUE(std::ranges::is_sorted(order));
}

}  // namespace
