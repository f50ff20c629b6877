/*
 * Reads a cpio archive once, front to back, and places its members below "/" with their owner,
 * mode and times. run() takes a header from the reader, and restore() opens the parent directory
 * and chooses a handler by file type. The data must be consumed or skipped on every path, because
 * the archive's file offset alone tells where the next header starts. Files, links and pipes are
 * made under a temporary name, given their attributes and then renamed into place. An errno value
 * leaves one member out, while the reader's `damaged` ends the run.
 */
#include "propagation/Restore.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <map>
#include <optional>
#include <vector>

#include <libQOZ/Log.h>
#include <platform/base/Files.h>
#include <platform/base/PathWalk.h>

namespace propagation {
namespace {

using qel::UniqueFd;

constexpr std::string_view MAGIC = "070701";
constexpr std::string_view MAGIC_WITH_SUM = "070702";
constexpr std::string_view LAST = "TRAILER!!!";
// The magic's 6 bytes and 13 fields of 8 digits: 6 + 13 * 8 = 110. NAME_SIZE, field 11, thus
// starts at byte 6 + 11 * 8 = 94.
constexpr std::size_t HEADER_SIZE = 110;
constexpr std::size_t FIELD_SIZE = 8;
// A header's fields after its magic, each of FIELD_SIZE hexadecimal digits, in their order; those of the
// devices and the sum are not read.
enum Field { INODE, MODE, UID, GID, LINKS, MODIFIED, DATA_SIZE, NAME_SIZE = 11 };
constexpr off_t ALIGNMENT = 4;
constexpr mode_t MISSING_DIRECTORY_MODE = S_IRWXU;  // Until its own member, if any, says more.

struct Member {
    std::string name;
    unsigned long inode = 0;
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    unsigned long links = 0;
    time_t modified = 0;
    unsigned long size = 0;
};

// Moves through the archive by the descriptor's own offset. After next() has given a member,
// exactly one of copyData, readData and skipData must run before next() is called again, or data
// would be taken for a header. Once set, `damaged` stays set.
class ArchiveReader {
public:
    explicit ArchiveReader(const std::string& path) : file(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}

    bool opened() const { return static_cast<bool>(file); }

    // The next member's header and name; nothing at the end or if the archive is damaged (then `damaged`).
    std::optional<Member> next() {
        std::string header;
        if (!read(HEADER_SIZE, header)) return fail();
        const std::string_view magic = std::string_view(header).substr(0, MAGIC.size());
        if (magic != MAGIC && magic != MAGIC_WITH_SUM) return fail();
        const auto field = [&](Field index) {
            return hex(std::string_view(header).substr(MAGIC.size() + index * FIELD_SIZE, FIELD_SIZE));
        };
        const std::optional<unsigned long> values[] = {field(INODE),     field(MODE),     field(UID),
                                                       field(GID),       field(LINKS),    field(MODIFIED),
                                                       field(DATA_SIZE), field(NAME_SIZE)};
        if (std::ranges::any_of(values, [](const auto& value) { return !value; })) return fail();
        Member member{.name = {},
                      .inode = *values[0],
                      .mode = static_cast<mode_t>(*values[1]),
                      .uid = static_cast<uid_t>(*values[2]),
                      .gid = static_cast<gid_t>(*values[3]),
                      .links = *values[4],
                      .modified = static_cast<time_t>(*values[5]),
                      .size = *values[6]};
        const unsigned long nameSize = *values[7];
        // The size counts the closing NUL, so with 0 there would be nothing for pop_back to
        // remove. The upper bound keeps a damaged header from asking for a huge buffer.
        if (nameSize == 0 || nameSize > PATH_MAX || !read(nameSize, member.name) || !skipPadding())
            return fail();
        member.name.pop_back();  // Its NUL.
        // `damaged` stays false here, which is how run() tells the end from a failure.
        if (member.name == LAST) return std::nullopt;
        return member;
    }

    // Copies the member's data to `to`, or reads it into `text`; either way the archive is then at the next
    // header.
    bool copyData(const Member& member, int to) {
        // sendfile may move less than asked; with a null offset it advances the archive's own
        // position. A 0 while something is left means that the archive ends too early.
        for (unsigned long left = member.size; left > 0;) {
            const ssize_t copied = TEMP_FAILURE_RETRY(::sendfile(to, file.get(), nullptr, left));
            if (copied <= 0) return fail(), false;
            left -= copied;
        }
        return skipPadding() || (fail(), false);
    }
    bool readData(const Member& member, std::string& text) {
        return (read(member.size, text) && skipPadding()) || (fail(), false);
    }
    bool skipData(const Member& member) {
        // Seeking beyond the end succeeds, so an archive cut short within skipped data is noticed
        // only when the next header is read.
        return (::lseek(file.get(), static_cast<off_t>(member.size), SEEK_CUR) >= 0 && skipPadding()) ||
               (fail(), false);
    }

    bool damaged = false;

private:
    // All 8 characters must be digits: "000081A4" gives 0x81A4, a regular file with permissions
    // 0644, while a blank or a sign gives nothing.
    static std::optional<unsigned long> hex(std::string_view text) {
        unsigned long value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
        if (text.size() != FIELD_SIZE || error != std::errc() || end != text.data() + text.size())
            return std::nullopt;
        return value;
    }

    // An end of file before `count` bytes is a failure, so callers never see a partial header or
    // name as valid.
    bool read(std::size_t count, std::string& bytes) {
        bytes.resize(count);
        std::size_t got = 0;
        while (got < count) {
            const ssize_t now = TEMP_FAILURE_RETRY(::read(file.get(), bytes.data() + got, count - got));
            if (now <= 0) return false;
            got += now;
        }
        return true;
    }

    // Padding is counted from the archive's start. After a header of 110 bytes and a name of 5 the
    // offset is 115; 115 % 4 = 3, so 1 byte is skipped. At 116 the outer remainder turns 4 into 0.
    bool skipPadding() {
        const off_t at = ::lseek(file.get(), 0, SEEK_CUR);
        if (at < 0) return false;
        const off_t padding = (ALIGNMENT - at % ALIGNMENT) % ALIGNMENT;
        return ::lseek(file.get(), padding, SEEK_CUR) >= 0;
    }

    std::nullopt_t fail() {
        damaged = true;
        return std::nullopt;
    }

    UniqueFd file;
};

std::array<timespec, 2> timesOf(time_t modified) {
    return {timespec{.tv_sec = modified, .tv_nsec = 0}, timespec{.tv_sec = modified, .tv_nsec = 0}};
}

// A name that no other process can guess, beside the member's own, for making it whole first.
std::string nextName() { return std::string(qel::REPLACEMENT_PREFIX) + qel::randomName(); }

class Restore {
public:
    explicit Restore(ArchiveReader& archive) : reader(archive) {}

    RestoreResult run() {
        while (const std::optional<Member> member = reader.next()) {
            const int error = restore(*member);
            // Checked before the error, which is then a mere consequence of the damage and is not
            // logged as a member left out.
            if (reader.damaged) break;
            if (error != 0) leaveOut(member->name, error);
        }
        setDirectoryTimes();
        if (reader.damaged) return ARCHIVE_UNREADABLE;
        return leftOut ? SOME_LEFT_OUT : RESTORED;
    }

private:
    void leaveOut(const std::string& name, int error) {
        QEL_LOG(Severity::Notice, "\"%s\" of the backup was not restored (errno = %d)", name, error);
        leftOut = true;
    }

    // 0 or an errno value. The member's data are read in every case.
    int restore(const Member& member) {
        const std::string path = "/" + member.name;
        // An empty name would give "/" itself; it is refused with EINVAL, like a name that
        // isPlainPath rejects.
        const bool plain = qel::isPlainPath(path) && path != "/";
        std::string name;
        const UniqueFd directory =
            plain ? qel::openParentMaking(path, name, MISSING_DIRECTORY_MODE) : UniqueFd();
        // Taken before skipData, which may change errno. It matters only if no directory was
        // opened.
        const int error = plain ? errno : EINVAL;
        if (!directory) return reader.skipData(member), error;

        // Directories, pipes and refused types have their data skipped first, since their handlers
        // may return early. The handlers for files and links consume the data themselves.
        switch (member.mode & S_IFMT) {
            case S_IFDIR: return reader.skipData(member), restoreDirectory(directory, name, path, member);
            case S_IFREG: return restoreFile(directory, name, path, member);
            case S_IFLNK: return restoreLink(directory, name, member);
            case S_IFIFO: return reader.skipData(member), restorePipe(directory, name, member);
            default: return reader.skipData(member), EPERM;  // A device would give its owner the disk.
        }
    }

    int restoreDirectory(const UniqueFd& parent, const std::string& name, const std::string& path,
                         const Member& member) {
        if (::mkdirat(parent.get(), name.c_str(), MISSING_DIRECTORY_MODE) != 0 && errno != EEXIST)
            return errno;
        // A link at the name is refused, with the same error as any other object that is no
        // directory. An existing directory is accepted and takes the archive's attributes.
        const UniqueFd made(
            ::openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!made) return errno == ELOOP ? ENOTDIR : errno;
        if (const int error = takeAttributes(made.get(), member)) return error;
        // Set at the end only, as each member made in the directory changes its modification time
        // again.
        directoryTimes.emplace_back(path, member.modified);
        return 0;
    }

    int restoreFile(const UniqueFd& parent, const std::string& name, const std::string& path,
                    const Member& member) {
        // Until takeAttributes has run, only the creating user has access, so the content is never
        // open to more users than the archive's mode allows.
        const std::string next = nextName();
        const UniqueFd made(::openat(parent.get(), next.c_str(),
                                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                     S_IRUSR | S_IWUSR));
        if (!made) {
            const int error = errno;
            reader.skipData(member);
            return error;
        }
        // The failed copy has set `damaged`, so run() stops after this member.
        if (!reader.copyData(member, made.get())) return removed(parent, next, EIO);
        if (const int error = takeAttributes(made.get(), member)) return removed(parent, next, error);
        if (const int error = putInPlace(parent, next, name)) return error;
        // The other names of a file come first, and empty: the data are the last one's.
        if (member.links > 1 && member.size == 0) namesOf[member.inode].push_back(path);
        // With three names for inode 7, the first two come with size 0 and are noted in
        // namesOf[7]; the third brings the data, which are then copied to both.
        if (member.links > 1 && member.size > 0) copyToOtherNames(path, member);
        return 0;
    }

    // A name that cannot be given the data is left out, as a member would be.
    void copyToOtherNames(const std::string& path, const Member& member) {
        const auto others = namesOf.find(member.inode);
        if (others == namesOf.end()) return;
        for (const std::string& other : others->second) {
            if (const int error = copyTo(path, other, member)) leaveOut(other.substr(1), error);
        }
        namesOf.erase(others);
    }

    // Makes `other` a separate file with the same content and attributes, not a hard link. The
    // data come from the restored file at `path`, since the archive has already moved past them.
    static int copyTo(const std::string& path, const std::string& other, const Member& member) {
        const UniqueFd source = qel::openWalked(path, O_RDONLY);
        std::string name;
        const UniqueFd parent = qel::openParentWalked(other, name);
        if (!source || !parent) return errno;
        const std::string next = nextName();
        const UniqueFd copy(::openat(parent.get(), next.c_str(),
                                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                     S_IRUSR | S_IWUSR));
        if (!copy) return errno;
        ssize_t copied = 0;
        // INT_MAX only bounds a single call; the loop ends with 0 at the end of the source or a
        // negative value on failure.
        while ((copied = TEMP_FAILURE_RETRY(::sendfile(copy.get(), source.get(), nullptr, INT_MAX))) > 0)
            continue;
        if (copied < 0) return removed(parent, next, errno);
        if (const int error = takeAttributes(copy.get(), member)) return removed(parent, next, error);
        return putInPlace(parent, next, name);
    }

    int restoreLink(const UniqueFd& parent, const std::string& name, const Member& member) {
        std::string target;
        if (member.size == 0 || member.size > PATH_MAX) {
            reader.skipData(member);
            return EINVAL;
        }
        if (!reader.readData(member, target)) return EIO;
        const std::string next = nextName();
        if (::symlinkat(target.c_str(), parent.get(), next.c_str()) != 0) return errno;
        const std::array times = timesOf(member.modified);
        // AT_SYMLINK_NOFOLLOW makes both calls act on the link itself, not on what it points to.
        if (::fchownat(parent.get(), next.c_str(), member.uid, member.gid, AT_SYMLINK_NOFOLLOW) != 0 ||
            ::utimensat(parent.get(), next.c_str(), times.data(), AT_SYMLINK_NOFOLLOW) != 0) {
            return removed(parent, next, errno);
        }
        return putInPlace(parent, next, name);
    }

    int restorePipe(const UniqueFd& parent, const std::string& name, const Member& member) {
        const std::string next = nextName();
        if (::mkfifoat(parent.get(), next.c_str(), S_IRUSR | S_IWUSR) != 0) return errno;
        // Without O_NONBLOCK, opening a pipe for reading would wait until somebody opens it for
        // writing.
        const UniqueFd made(
            ::openat(parent.get(), next.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
        if (!made) return removed(parent, next, errno);
        if (const int error = takeAttributes(made.get(), member)) return removed(parent, next, error);
        return putInPlace(parent, next, name);
    }

    // A directory at the name stays: it may hold what the archive does not.
    static int putInPlace(const UniqueFd& parent, const std::string& next, const std::string& name) {
        // Examined without following links: a link to a directory is no directory here, and the
        // rename replaces the link itself.
        struct stat there {};
        if (::fstatat(parent.get(), name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(there.st_mode))
            return removed(parent, next, EISDIR);
        if (::renameat(parent.get(), next.c_str(), parent.get(), name.c_str()) != 0)
            return removed(parent, next, errno);
        return 0;
    }

    // `error` is passed by value, so a caller's errno is read before unlinkat can change it.
    static int removed(const UniqueFd& parent, const std::string& next, int error) {
        ::unlinkat(parent.get(), next.c_str(), 0);
        return error;
    }

    // Changing the owner clears the set-id bits, so the mode comes after it.
    static int takeAttributes(int object, const Member& member) {
        const std::array times = timesOf(member.modified);
        // If the owner cannot be set the mode is not tried, so no set-id bit is given under a
        // wrong owner. ALLPERMS drops the file type: 0104755 becomes 04755.
        if (::fchown(object, member.uid, member.gid) != 0 || ::fchmod(object, member.mode & ALLPERMS) != 0)
            return errno;
        return S_ISDIR(member.mode) || ::futimens(object, times.data()) == 0 ? 0 : errno;
    }

    // Once nothing more is made in them.
    void setDirectoryTimes() const {
        // Each path is walked again, as no descriptor was kept. A failure here does not change the
        // result of the run.
        for (auto entry = directoryTimes.rbegin(); entry != directoryTimes.rend(); ++entry) {
            const UniqueFd directory = qel::openWalked(entry->first, O_RDONLY | O_DIRECTORY);
            const std::array times = timesOf(entry->second);
            if (directory) ::futimens(directory.get(), times.data());
        }
    }

    ArchiveReader& reader;
    bool leftOut = false;
    std::vector<std::pair<std::string, time_t>> directoryTimes;
    // By inode number, the paths already put in place as empty files that wait for the member with
    // their data.
    std::map<unsigned long, std::vector<std::string>> namesOf;
};

}  // namespace

RestoreResult restoreArchive(const std::string& archive) {
    ArchiveReader reader(archive);
    if (!reader.opened()) return ARCHIVE_UNREADABLE;
    return Restore(reader).run();
}

}  // namespace propagation
