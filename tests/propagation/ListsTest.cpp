#include <unistd.h>

#include "Fixture.h"
#include "propagation/Backup.h"
#include "propagation/PropagationQueue.h"
#include "propagation/lists/ListLine.h"
#include "propagation/lists/Lists.h"

namespace {

using namespace propagation;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
namespace fs = std::filesystem;

std::string describe(const std::optional<FileProp>& entry) {
    if (!entry) return "invalid";
    std::ostringstream text;
    text << entry->srcFile << ' ' << entry->destFile << ' ' << entry->periodic << ' ' << entry->interval
         << ' ' << std::hex << entry->hasramKey;
    return text.str();
}

TEST(ListLine, IsReadFieldByField) {
    const std::pair<const char*, const char*> cases[] = {
        {"/a/b:1:3", "/a/b /a/b 1 3 0"},
        {"::/a /b/:0x10::010", "/a/b /a/b 1 8 0"},
        {"/a:0:1:/x/y", "/a /x/y 0 1 0"},
        {"/a:1:2:hasram", "/a /a 1 2 0"},
        {"/a:1:2:hasram:5:more", "/a /a 1 2 5f5f5f14"},
        {"/a:1:2:hasram:-15", "/a /a 1 2 5f5f5f00"},
        {"/a:1:2:hasram:x", "/a /a 1 2 5f5f5f0f"},
        {"/a:1:2:/x:csbsram:0", "/a /x 1 2 5f5f5f0f"},
        {"/a:1:2:/x:csbsram", "/a /x 1 2 0"},
        {"/a:1:2:/x:other:3", "/a /x 1 2 0"},
        {"/a/b", "invalid"},
        {"/a/b:1", "invalid"},
        {"/a/b:x:5", "invalid"},
        {"/a/b:1:5z", "invalid"},
        {"/a/b:1:4294967296", "invalid"},
    };
    for (const auto& [line, expected] : cases) EXPECT_EQ(describe(parseStr(line)), expected) << line;
}

class ListsTest : public testing::Test, public test::DataDirectory {
protected:
    std::vector<std::string> sources(FPropListType type) {
        std::vector<std::string> paths;
        for (const FileProp& entry : lists[type].entries()) {
            paths.push_back(
                entry.srcFile.substr(entry.srcFile.starts_with(root.path()) ? root.path().size() : 0));
        }
        return paths;
    }

    std::string userListFile() const { return test::contentOf(FOFileMgr().getUsrFP()); }

    test::LogCapture log;
    Lists lists;
};

TEST_F(ListsTest, BadLinesCostNoGoodOnes) {
    root.write("kest_sys_datasync.cf",
               "# comment\n\n/b:1:1\n/bad:x:1\n/b:1:2\n/now:0:0\n/a:1:0\n/unfinished:1:0");
    EXPECT_EQ(lists.readConfigFile(SYSTEM_LIST), 0);
    EXPECT_THAT(sources(SYSTEM_LIST), ElementsAre("/a", "/b"));
    EXPECT_EQ(lists[SYSTEM_LIST].find("/b")->countdown, 2);
    EXPECT_THAT(log.texts(INVALID_STRING_FORMAT_FOUND), ElementsAre(testing::EndsWith(": /bad")));

    root.write("kest_sys_datasync.cf", "/c:1:0\n" + std::string(1024, 'x') + "\n/d:1:0\n");
    EXPECT_EQ(lists.readConfigFile(SYSTEM_LIST), KEST_ACCESS_CONFIG_FILE);
    EXPECT_THAT(sources(SYSTEM_LIST), ElementsAre("/c"));
    EXPECT_THAT(sources(PRIORITY_LIST), ElementsAre("/now"));

    EXPECT_EQ(lists.readConfigFile(USER_LIST), KEST_ACCESS_CONFIG_FILE);
    EXPECT_TRUE(log.has(KEST_ACCESS_CONFIG_FILE, Severity::Info));
}

TEST_F(ListsTest, WhatIsScheduledReadsBackAndNothingElseGetsIn) {
    EXPECT_EQ(lists.cancel("/a"), ENOENT);
    EXPECT_EQ(lists.schedule("/b", 1), 0);
    EXPECT_EQ(lists.schedule("/a/", 2), 0);
    EXPECT_EQ(lists.schedule("/b", 3), 0);

    for (const char* path : {"/x:1:0:/etc/passwd", "/x\n/y", "/x y", "/x\t", "x", "#x", "", "/"}) {
        EXPECT_EQ(lists.schedule(path, 0), INVALID_STRING_FORMAT_FOUND) << path;
    }
    EXPECT_EQ(lists.schedule("/" + std::string(1019, 'x'), 0), INVALID_STRING_FORMAT_FOUND);
    EXPECT_EQ(lists.schedule("/n", -1), 0) << "a negative interval works as 0";
    EXPECT_EQ(userListFile(), "/a:1:2\n/b:1:3\n/n:1:0\n");
    EXPECT_EQ(lists.cancel("/n"), 0);

    EXPECT_EQ(lists.cancel("/x"), KEST_CANCEL_USER_FILE);
    EXPECT_EQ(lists.cancel("/a/"), 0);
    EXPECT_EQ(userListFile(), "/b:1:3\n");
    EXPECT_EQ(fs::status(FOFileMgr().getUsrFP()).permissions(), fs::perms(0644));

    fs::remove_all(root / ".failover/kest");
    EXPECT_EQ(lists.cancel("/b"), KEST_CFG_FILE_ERROR);
    EXPECT_TRUE(fs::is_empty(root / ".failover/tmp"));
}

TEST_F(ListsTest, NamesFoundInADirectoryCannotForgeLines) {
    root.write("d/plain", "");
    root.write("d/x:1:0:elsewhere", "");
    root.write("d/y\nforged:1:0", "");
    lists[USER_LIST].parseDir({.srcFile = root / "d", .periodic = true, .interval = 4});
    ASSERT_EQ(lists.schedule("/z", 0), 0);
    EXPECT_THAT(userListFile(),
                testing::AnyOf(root / "d/plain:1:4\n/z:1:0\n", "/z:1:0\n" + root / "d/plain:1:4\n"));
}

TEST_F(ListsTest, DirectoryIsExpandedWithoutFollowingLinks) {
    root.write("d/known", "");
    root.write("d/sub/deep/new", "");
    root.write("d/.new-abcdefghijklmnop", "half of a replacement");
    root.write("d/.restored-abcdefghijklmnop", "half of a restore");
    root.write("outside/linked", "");
    fs::create_symlink("known", root / "d/to-file");
    fs::create_symlink("../outside", root / "d/to-dir");
    fs::create_symlink(".", root / "d/self");
    fs::create_symlink("../..", root / "d/sub/deep/up");
    fs::create_symlink("../d", root / "outside/back");
    lists[USER_LIST].insertFile({.srcFile = root / "d/known", .interval = 7});

    EXPECT_EQ(lists[USER_LIST].parseDir({.srcFile = root / "d", .isSystem = true, .interval = 2}), 0);
    EXPECT_THAT(sources(USER_LIST), ElementsAre("/d/known", "/d/sub/deep/new"));
    EXPECT_EQ(lists[USER_LIST].find(root / "d/known")->interval, 7);
    EXPECT_FALSE(lists[USER_LIST].find(root / "d/sub/deep/new")->isSystem);
    EXPECT_EQ(lists[USER_LIST].parseDir({.srcFile = root / "none"}), -1);
}

TEST_F(ListsTest, AUsersLinkDoesNotOpenRootsDirectory) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    root.write("secrets/key", "");
    fs::create_directory(root / "d");
    fs::create_symlink("../secrets", root / "d/planted");
    ASSERT_EQ(::lchown((root / "d/planted").c_str(), 65534, 65534), 0);
    lists[USER_LIST].parseDir({.srcFile = root / "d"});
    EXPECT_THAT(sources(USER_LIST), IsEmpty());
}

TEST(PropagationQueue, DropsOnlyTrueDuplicates) {
    const test::LogCapture log;
    PropagationQueue queue;
    for (const char* path : {"/ab", "/a", "/ab"}) queue.add({Transfer::Push, path, path});
    queue.add({Transfer::Push, "/a", "/elsewhere"});
    EXPECT_THAT(queue.destinations(), ElementsAre("/ab", "/a", "/elsewhere"));

    queue.add(*queue.take());
    EXPECT_THAT(queue.destinations(), ElementsAre("/a", "/elsewhere", "/ab"));
}

TEST_F(ListsTest, BackupArchiveIsTheFirstArchiveThatTheOutputNames) {
    const std::string archive = root.write("qelbackup.a1.cpio", "content");
    const std::string empty = root.write("qelbackup.e.cpio", "");
    const std::string setting = root.write("kest.cf", "a setting that must not be taken and removed");
    fs::create_symlink(archive, root / "qelbackup.link.cpio");
    const std::pair<std::string, std::string> cases[] = {
        {"In: " + root.path() + "\nNo: /none/qelbackup.x.cpio\nLink: " + root / "qelbackup.link.cpio\n" +
             "Read: " + setting + "\n12:30 made:\t " + archive + " \n",
         archive},
        {"Read: " + setting + "\n", ""},
        {archive + "\n", ""},
        {"Made: " + archive, ""},
        {"Made: " + empty + "\nMade: " + archive + "\n", ""},
    };
    for (const auto& [output, found] : cases)
        EXPECT_EQ(findBackupArchive(root.write("output", output)), found) << output;
    EXPECT_EQ(log.count(KEST_ACCESS_CONFIG_FILE), 1);

    EXPECT_EQ(findBackupArchive(root / "gone"), std::nullopt);
    EXPECT_THAT(log.texts(FILE_OPEN_FAILED), ElementsAre(HasSubstr("file=" + root / "gone" + ", ecode=1")));
    EXPECT_TRUE(log.has(FILE_OPEN_FAILED, Severity::Err));
}

}  // namespace
