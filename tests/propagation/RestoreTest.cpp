/*
 * Writes cpio archives built in memory into a temporary directory, restores them with
 * restoreArchive, and checks both the returned code and what then stands on disk. Members are
 * named by absolute path without the leading slash, so a restore that works from "/" lands inside
 * that directory. Owners, modes and links are read with lstat, so a link is judged itself and not
 * by its target. The fixture's tests need root, because members are given to other users.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <tuple>

#include "propagation/Restore.h"
#include "support/Cpio.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace {

using namespace propagation;
namespace fs = std::filesystem;
using test::contentOf;

constexpr uid_t NOBODY = 65534;

// The mode keeps its file type bits, so one comparison with S_IFREG | 0640 checks kind and
// permissions together. If lstat fails, the zeroed struct gives (0, 0, 0), which no expected value
// with a type bit equals.
std::tuple<uid_t, gid_t, mode_t> attributesOf(const std::string& path) {
    struct stat status {};
    ::lstat(path.c_str(), &status);
    return {status.st_uid, status.st_gid, status.st_mode};
}

class RestoreTest : public testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    }

    // Members are named as the backup names them, from "/".
    std::string inRoot(const std::string& name) const { return (root / name).substr(1); }

    RestoreResult restore(const test::Cpio& archive) const {
        const std::string path = root / "backup.cpio";
        // The stream is a temporary that closes at the end of this statement, so the bytes are on
        // disk before restoreArchive opens the path.
        std::ofstream(path, std::ios::binary) << archive.bytes();
        return restoreArchive(path);
    }

    test::LogCapture log;
    test::TempDir root;
};

// A user swapped a directory of his for a link to /etc while the backup ran: the archive held the link and
// then a file through it, and the restore wrote that file into /etc as root.
TEST_F(RestoreTest, NothingIsWrittenThroughALinkOfTheArchiveOrOfTheDisk) {
    fs::create_directory(root / "etc");
    fs::create_directory(root / "shared");
    fs::create_symlink(root / "etc", root / "shared/planted");
    test::Cpio archive;
    // Three ways lead into etc: through the link "h" that the archive itself brings, through the
    // link "planted" already on disk, and by "..". The last member is harmless and comes after
    // them, to show that the restore goes on.
    archive.add(inRoot("shared/h"), S_IFLNK | 0777, root / "etc", NOBODY, NOBODY)
        .add(inRoot("shared/h/rc"), S_IFREG | 0644, "visitor's line\n", NOBODY, NOBODY)
        .add(inRoot("shared/planted/passwd"), S_IFREG | 0644, "forged\n", NOBODY, NOBODY)
        .add(inRoot("shared/../etc/shadow"), S_IFREG | 0644, "forged\n", NOBODY, NOBODY)
        .add(inRoot("shared/after"), S_IFREG | 0600, "kept\n", NOBODY, NOBODY);

    EXPECT_EQ(restore(archive), SOME_LEFT_OUT);
    EXPECT_TRUE(fs::is_empty(root / "etc"));
    EXPECT_TRUE(fs::is_symlink(root / "shared/h")) << "a link arrives as the link";
    EXPECT_EQ(contentOf(root / "shared/after"), "kept\n") << "one member costs no others";
    EXPECT_TRUE(log.hasText("of the backup was not restored"));
}

TEST_F(RestoreTest, EachMemberGetsItsOwnOwnerAndModeAndNoDeviceIsMade) {
    root.write("d/old", "old");
    test::Cpio archive;
    // "d/new" is not a member, so the restore must make it for "deep". For "old", 04755 has to be
    // set after the owner: on Linux a chown clears the set-user-ID bit of an executable.
    archive.add(inRoot("d"), S_IFDIR | 0750, "", NOBODY, NOBODY)
        .add(inRoot("d/old"), S_IFREG | 04755, "new", NOBODY, NOBODY)
        .add(inRoot("d/new/deep"), S_IFREG | 0600, "made", NOBODY, 0)
        .add(inRoot("d/link"), S_IFLNK | 0777, "old", NOBODY, NOBODY)
        .add(inRoot("d/pipe"), S_IFIFO | 0620, "", NOBODY, NOBODY)
        .add(inRoot("d/disk"), S_IFBLK | 0666, "", NOBODY, NOBODY)
        .addLinked({inRoot("d/one"), inRoot("d/two")}, S_IFREG | 0640, "both", NOBODY, NOBODY);

    EXPECT_EQ(restore(archive), SOME_LEFT_OUT);
    EXPECT_EQ(attributesOf(root / "d"), std::tuple(NOBODY, NOBODY, S_IFDIR | 0750));
    EXPECT_EQ(attributesOf(root / "d/old"), std::tuple(NOBODY, NOBODY, S_IFREG | 04755));
    EXPECT_EQ(contentOf(root / "d/old"), "new");
    EXPECT_EQ(attributesOf(root / "d/new/deep"), std::tuple(NOBODY, 0U, S_IFREG | 0600));
    EXPECT_EQ(std::get<2>(attributesOf(root / "d/new")), S_IFDIR | 0700) << "only root's, until said";
    EXPECT_EQ(fs::read_symlink(root / "d/link"), "old");
    EXPECT_EQ(std::get<0>(attributesOf(root / "d/link")), NOBODY);
    EXPECT_EQ(attributesOf(root / "d/pipe"), std::tuple(NOBODY, NOBODY, S_IFIFO | 0620));
    // symlink_status does not follow, so a dangling link left under this name would be seen too.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "d/disk")));
    EXPECT_EQ(contentOf(root / "d/one") + contentOf(root / "d/two"), "bothboth");
    EXPECT_EQ(attributesOf(root / "d/one"), std::tuple(NOBODY, NOBODY, S_IFREG | 0640));
    // The block device alone made the first result SOME_LEFT_OUT; an archive with nothing to
    // refuse gives RESTORED, into the same directory.
    EXPECT_EQ(restore(test::Cpio().add(inRoot("d/x"), S_IFREG | 0644, "x")), RESTORED);
}

TEST_F(RestoreTest, ADamagedArchiveIsReportedAsSuch) {
    // The text begins with the magic of a cpio header but ends long before a header would. A
    // missing file gives the same result.
    const std::string path = root.write("backup.cpio", "070701 not a header");
    EXPECT_EQ(restoreArchive(path), ARCHIVE_UNREADABLE);
    EXPECT_EQ(restoreArchive(root / "missing.cpio"), ARCHIVE_UNREADABLE);
}

}  // namespace
