/*
 * Checks how hasram::loadFile reads a file and hasram::restoreFile replaces its content, above all
 * which symbolic links they follow. A link at the end of the path leads to root's file only if
 * root owns the link too; a user's link further up is refused. Handing links to nobody takes
 * root's rights, so those tests skip without them.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include "DataDir.h"
#include "services/hasram/KeyedFile.h"
#include "support/LogCapture.h"

namespace {

namespace fs = std::filesystem;

class KeyedFile : public testing::Test {
protected:
    // lstat describes a link itself, so restore passes on the link's owner and not its target's.
    static struct stat statusOf(const std::string& path) {
        struct stat status {};
        ::lstat(path.c_str(), &status);
        return status;
    }

    static int restore(const std::string& path, const std::vector<std::string>& users = {"nobody"}) {
        return hasram::restoreFile(path, statusOf(path), "restored", users);
    }

    test::DataDir data;
    test::LogCapture log;
    // Copied because later calls may overwrite getpwnam's static buffer; the user must exist on
    // the machine.
    const passwd nobody = *::getpwnam("nobody");
};

TEST_F(KeyedFile, OnlyARegularFileThatFitsIsLoaded) {
    hasram::StoredFile file;
    const std::string largest = data.write("largest", std::string(127992, 'x'));
    EXPECT_EQ(hasram::loadFile(largest, file), 0);
    EXPECT_EQ(file.content.size(), 127992);
    EXPECT_EQ(file.mtime, statusOf(largest).st_mtime);

    // Opening a FIFO for reading normally blocks until a writer comes, so loadFile has to return
    // -1 here instead of hanging.
    ASSERT_EQ(::mkfifo((data / "pipe").c_str(), 0600), 0);
    EXPECT_EQ(hasram::loadFile(data / "pipe", file), -1);
    EXPECT_EQ(hasram::loadFile(data.write("large", std::string(127993, 'x')), file), -1);
    EXPECT_EQ(hasram::loadFile(data / "missing", file), FILE_OPEN_FAILED);
}

TEST_F(KeyedFile, UsersLinkDoesNotGetRootsFileStored) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    const std::string link = data / "link";
    fs::create_symlink(data.write("secret", "root's own"), link);
    hasram::StoredFile file;
    EXPECT_EQ(hasram::loadFile(link, file), 0);
    ASSERT_EQ(::lchown(link.c_str(), nobody.pw_uid, nobody.pw_gid), 0);
    EXPECT_EQ(hasram::loadFile(link, file), -1);
}

TEST_F(KeyedFile, RestoreKeepsOwnerAndModeAndReplacesNothingElse) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    // The leading dash, space, quote and $(c) would be misread if the path went into a shell
    // command unquoted.
    const std::string path = data.write("dir/-a b;'$(c)", "old");
    ASSERT_EQ(::chown(path.c_str(), nobody.pw_uid, nobody.pw_gid), 0);
    fs::permissions(path, fs::perms(0440));

    // The file belongs to nobody, who is not in this list, so the old content has to stay.
    EXPECT_EQ(restore(path, {"somebody-else"}), KEST_INVALID_EXEC_USERNAME);
    EXPECT_EQ(test::contentOf(path), "old");

    EXPECT_EQ(restore(path), 0);
    EXPECT_EQ(test::contentOf(path), "restored");
    EXPECT_EQ(statusOf(path).st_mode, S_IFREG | 0440);
    EXPECT_EQ(statusOf(path).st_uid, nobody.pw_uid);
    EXPECT_EQ(statusOf(path).st_gid, nobody.pw_gid);
    // Only the file itself is left, with no temporary copy beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(data / "dir"), {}), 1);
    EXPECT_FALSE(data.hasWorkFiles());

    const std::string roots = data.write("roots", "root's own");
    const std::string link = data / "link";
    fs::create_symlink(roots, link);
    ASSERT_EQ(::lchown(link.c_str(), nobody.pw_uid, nobody.pw_gid), 0);
    EXPECT_EQ(restore(link), -1);
    EXPECT_EQ(test::contentOf(roots), "root's own");

    // With root as the link's owner the same restore goes through to the target, and the link
    // stays a link.
    ASSERT_EQ(::lchown(link.c_str(), 0, 0), 0);
    EXPECT_EQ(restore(link), 0);
    EXPECT_EQ(test::contentOf(roots), "restored");
    EXPECT_TRUE(fs::is_symlink(link));
}

TEST_F(KeyedFile, NoLinkOnTheWayIsFollowed) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    const std::string roots = data.write("real/file", "root's own");
    fs::create_directory(data / "mine");
    ASSERT_EQ(::chown((data / "mine").c_str(), nobody.pw_uid, nobody.pw_gid), 0);
    fs::create_symlink(data / "real", data / "mine/d");
    ASSERT_EQ(::lchown((data / "mine/d").c_str(), nobody.pw_uid, nobody.pw_gid), 0);
    const std::string throughLink = data / "mine/d/file";

    hasram::StoredFile file;
    EXPECT_EQ(hasram::loadFile(throughLink, file), FILE_OPEN_FAILED);
    EXPECT_EQ(restore(throughLink), -1);
    EXPECT_EQ(test::contentOf(roots), "root's own");

    // Root's link at the end is followed once, also by a relative text.
    fs::create_symlink("../real/file", data / "mine/rootslink");
    // The link's text counts from mine, so it leads to real/file; that mine belongs to nobody does
    // not matter.
    EXPECT_EQ(hasram::loadFile(data / "mine/rootslink", file), 0);
    EXPECT_EQ(file.content, "root's own");
    EXPECT_EQ(restore(data / "mine/rootslink"), 0);
    EXPECT_EQ(test::contentOf(roots), "restored");
}

}  // namespace
