#include "propagation/transfer/Archive.h"

#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <filesystem>
#include <span>
#include <system_error>
#include <thread>

#include <libQOZ/Log.h>
#include <platform/base/Files.h>
#include <platform/base/PathWalk.h>

#include "base/Trust.h"
#include "propagation/transfer/Placement.h"

namespace propagation {
namespace {

using namespace std::chrono_literals;

// A name is neither an option nor a pattern, and a backslash in it is a backslash.
constexpr const char* PACK = "/bin/tar cfp - --no-recursion --no-unquote";

// Whatever the member is called, it comes out under one name. Only in the C locale does '.' match any byte.
constexpr const char* UNPACK =
    "/usr/bin/env LC_ALL=C /bin/tar --transform=s/.*/member/S --no-recursion --no-unquote --no-wildcards "
    "--occurrence -xp";
constexpr const char* UNPACKED_NAME = "/member";
// The directories that an archive holds besides its file, each by its own name and nothing below it.
constexpr const char* UNPACK_DIRECTORIES =
    "/usr/bin/env LC_ALL=C /bin/tar --no-recursion --no-unquote --no-wildcards --no-same-owner -xp";

constexpr int CHANGED_WHILE_READ = 1;  // tar's status; 2 is fatal.
constexpr int NOT_PACKED = -1;
constexpr int PACK_ATTEMPTS = 3;

// File times advance in ticks of some milliseconds. Until the file's tick is over, it can change again
// and keep its stamp.
bool isWithinTick(const timespec& modified) {
    timespec now{};
    return ::clock_gettime(CLOCK_REALTIME_COARSE, &now) == 0 && now.tv_sec == modified.tv_sec &&
           now.tv_nsec == modified.tv_nsec;
}

void awaitEndOfTick(const timespec& modified) {
    while (isWithinTick(modified)) std::this_thread::sleep_for(250us);
}

// Holds off a client that writes its checkpoint in place, which would be archived half old and half new.
// False if another holds the lock after `patience`.
bool holdOffWriters(const std::string& path, std::chrono::microseconds patience, qel::UniqueFd& opened) {
    struct stat file {};
    if (qel::statWalked(path, file) != 0 || !S_ISREG(file.st_mode)) return true;
    opened = qel::openWalked(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    return !opened || qel::lockUntilClosed(opened.get(), qel::FileAccess::Reading, patience);
}

bool stillHasStamp(const std::string& path, const FileStamp& stamp) {
    struct stat file {};
    return qel::statWalked(path, file) == 0 && FileStamp::of(file) == stamp;
}

// tar drops all of a path that could lead out of the current directory.
std::string memberName(const std::string& path) {
    constexpr std::string_view upwards = "/../";
    const auto lastUpwards = path.rfind(upwards);
    const auto start = lastUpwards == std::string::npos ? 0 : lastUpwards + upwards.size();
    return path.substr(std::min(path.find_first_not_of('/', start), path.size()));
}

// Opens, with the access of the file's owner alone, what root then reads: a thread's file-system ids are its
// own, and they are no process that the owner could trace.
class AccessOf {
public:
    AccessOf(uid_t owner, gid_t group) {
        ::setfsgid(group);
        ::setfsuid(owner);
    }
    AccessOf(const AccessOf&) = delete;
    AccessOf& operator=(const AccessOf&) = delete;
    ~AccessOf() {
        ::setfsuid(::geteuid());
        ::setfsgid(::getegid());
    }
};

bool sameFile(const struct stat& one, const struct stat& other) {
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

bool copyContent(int from, int to) {
    ssize_t copied = 0;
    while ((copied = TEMP_FAILURE_RETRY(::sendfile(to, from, nullptr, INT_MAX))) > 0) continue;
    return copied == 0;
}

void takeAttributes(int copy, const struct stat& file) {
    const std::array times{file.st_atim, file.st_mtim};
    // Changing the owner clears the set-id bits, so the mode comes after it.
    if (::fchown(copy, file.st_uid, file.st_gid) != 0 || ::fchmod(copy, file.st_mode & ALLPERMS) != 0 ||
        ::futimens(copy, times.data()) != 0) {
        throw std::system_error(errno, std::generic_category());
    }
}

// A link is read as the link, with its owner's access, and never followed. Nothing if it has gone, or if
// it is another than `named` or has changed since.
std::optional<std::string> targetAsOwner(const std::string& source, const struct stat& named, int& status) {
    std::array<char, PATH_MAX> target{};
    struct stat read {};
    {
        const AccessOf owners(named.st_uid, named.st_gid);
        std::string name;
        const qel::UniqueFd directory = qel::openParentWalked(source, name);
        if (!directory || ::readlinkat(directory.get(), name.c_str(), target.data(), target.size() - 1) < 0 ||
            ::fstatat(directory.get(), name.c_str(), &read, AT_SYMLINK_NOFOLLOW) != 0) {
            status = NOT_PACKED;
            return std::nullopt;
        }
    }
    status = sameFile(read, named) && FileStamp::of(read) == FileStamp::of(named) ? 0 : CHANGED_WHILE_READ;
    return status == 0 ? std::optional<std::string>(target.data()) : std::nullopt;
}

int copyLink(const std::string& source, const struct stat& named, const std::string& copy) {
    int status = 0;
    const std::optional<std::string> target = targetAsOwner(source, named, status);
    if (!target) return status;
    const std::array times{named.st_atim, named.st_mtim};
    if (::symlink(target->c_str(), copy.c_str()) != 0 ||
        ::lchown(copy.c_str(), named.st_uid, named.st_gid) != 0 ||
        ::utimensat(AT_FDCWD, copy.c_str(), times.data(), AT_SYMLINK_NOFOLLOW) != 0) {
        return NOT_PACKED;
    }
    return 0;
}

qel::UniqueFd openAsOwner(const std::string& source, const struct stat& named, struct stat& opened) {
    qel::UniqueFd file;
    {
        const AccessOf owners(named.st_uid, named.st_gid);
        file = qel::openWalked(source, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    }
    return file && ::fstat(file.get(), &opened) == 0 ? std::move(file) : qel::UniqueFd();
}

// Root's own copy of the file at `copy`, with its owner, group, mode and times. The file's owner could
// steer any process of theirs that read it into writing whatever it liked, a set-uid file of root's too.
int copyAsRoot(const std::string& source, const struct stat& named, const std::string& copy) try {
    std::filesystem::create_directories(std::filesystem::path(copy).parent_path());
    if (S_ISFIFO(named.st_mode)) {
        if (::mkfifo(copy.c_str(), S_IRUSR | S_IWUSR) != 0) return NOT_PACKED;
        const qel::UniqueFd made(::open(copy.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
        if (!made) return NOT_PACKED;
        takeAttributes(made.get(), named);
        return 0;
    }
    if (S_ISLNK(named.st_mode)) return copyLink(source, named, copy);
    if (!S_ISREG(named.st_mode)) return NOT_PACKED;

    struct stat opened {};
    const qel::UniqueFd file = openAsOwner(source, named, opened);
    if (!file) return NOT_PACKED;
    if (!sameFile(opened, named) || FileStamp::of(opened) != FileStamp::of(named)) return CHANGED_WHILE_READ;

    const qel::UniqueFd made(
        ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR));
    if (!made || !copyContent(file.get(), made.get())) return NOT_PACKED;
    takeAttributes(made.get(), opened);
    return stillHasStamp(source, FileStamp::of(named)) ? 0 : CHANGED_WHILE_READ;
} catch (const std::exception&) {
    return NOT_PACKED;
}

ssize_t readUpTo(int fd, std::span<char> buffer) {
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        const ssize_t count = TEMP_FAILURE_RETRY(::read(fd, buffer.data() + filled, buffer.size() - filled));
        if (count < 0) return -1;
        if (count == 0) break;
        filled += count;
    }
    return static_cast<ssize_t>(filled);
}

bool sameContent(int one, int other) {
    constexpr std::size_t chunk = 16384;
    std::vector<char> ones(chunk);
    std::vector<char> others(chunk);
    while (true) {
        const ssize_t count = readUpTo(one, ones);
        if (count < 0 || readUpTo(other, others) != count ||
            !std::equal(ones.begin(), ones.begin() + count, others.begin())) {
            return false;
        }
        if (count == 0) return true;
    }
}

// Whether the file, read again as root's copy of it was, is still the one `named` and holds what the copy
// holds. A file that was replaced, even by one with the same content, is not.
bool holdsWhatWasCopied(const std::string& source, const struct stat& named, const std::string& copy) {
    if (S_ISLNK(named.st_mode)) {
        int status = 0;
        const std::optional<std::string> target = targetAsOwner(source, named, status);
        std::array<char, PATH_MAX> copied{};
        return target && ::readlink(copy.c_str(), copied.data(), copied.size() - 1) >= 0 &&
               *target == copied.data();
    }
    if (S_ISREG(named.st_mode)) {
        struct stat opened {};
        const qel::UniqueFd file = openAsOwner(source, named, opened);
        const qel::UniqueFd copied(::open(copy.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!file || !copied || !sameFile(opened, named) || FileStamp::of(opened) != FileStamp::of(named) ||
            !sameContent(file.get(), copied.get())) {
            return false;
        }
    }
    return stillHasStamp(source, FileStamp::of(named));
}

// The directories on the way to the file, by their names in the archive and with the main's modes, so that
// the spare can make those it lacks as the main has them. Nothing of them is read but their modes.
std::vector<std::pair<std::string, mode_t>> directoriesOnTheWay(const std::string& source) {
    std::vector<struct stat> met;
    std::string name;
    const qel::UniqueFd parent = qel::openParentWalked(source, name, [&](int, const struct stat& directory) {
        met.push_back(directory);
        return 0;
    });
    std::vector<std::pair<std::string, mode_t>> directories;
    if (!parent) return directories;
    auto directory = std::next(met.begin());  // The first is "/".
    std::filesystem::path member;
    for (const auto& onTheWay : std::filesystem::path(source).parent_path().relative_path()) {
        if (directory == met.end()) break;
        directories.emplace_back((member /= onTheWay).native(), directory++->st_mode & ALLPERMS);
    }
    return directories;
}

// The spare trusts no member for what the main says of its file. A device is never sent.
bool giveAttributes(const std::string& arrived, const Attributes& mains) {
    struct stat member {};
    if (::lstat(arrived.c_str(), &member) != 0) return false;
    if (!S_ISREG(member.st_mode) && !S_ISFIFO(member.st_mode) && !S_ISLNK(member.st_mode)) return false;
    if (::lchown(arrived.c_str(), mains.owner, mains.group) != 0) return false;
    return S_ISLNK(member.st_mode) || ::chmod(arrived.c_str(), mains.mode) == 0;
}

// The modes of the main's directories on the way to `dest`, taken from the archive's directory members
// the first time that one is asked for: only a directory that the spare lacks needs one. An archive without
// them, or one made for another destination, gives none.
class ModesInArchive {
public:
    ModesInArchive(const Commands& runner, const std::string& archivePath, const std::string& destination,
                   off_t archiveSize, const std::string& stageDirectory)
        : commands(runner),
          archive(archivePath),
          dest(destination),
          size(archiveSize),
          stage(stageDirectory + "/directories") {}

    std::optional<mode_t> operator()(const std::string& path) {
        if (!extracted) extracted = extract();
        struct stat directory {};
        if (!*extracted || ::lstat((stage + path).c_str(), &directory) != 0 || !S_ISDIR(directory.st_mode)) {
            return std::nullopt;
        }
        return directory.st_mode & ALLPERMS;
    }

private:
    bool extract() const {
        std::vector<std::string> operands{"-f", archive, "-C", stage, "--"};
        const std::filesystem::path parent = std::filesystem::path(dest).parent_path();
        std::filesystem::path member;
        for (const auto& name : parent.relative_path()) operands.push_back((member /= name).native());
        if (operands.back() == "--" || ::mkdir(stage.c_str(), S_IRWXU) != 0) return false;
        return !commands.run(UNPACK_DIRECTORIES, operands, {.uid = AS_ROOT, .timeLimit = timeLimitFor(size)})
                    .failed();
    }

    const Commands& commands;
    std::string archive;
    std::string dest;
    off_t size;
    std::string stage;
    std::optional<bool> extracted;
};

// Anybody can put a file into the temporary directory; only the remote copy makes one like this.
std::optional<off_t> sizeIfOurOwn(const std::string& archive) {
    struct stat file {};
    const bool ours = ::lstat(archive.c_str(), &file) == 0 && trust::isTheDaemonsAlone(file);
    return ours ? std::optional(file.st_size) : std::nullopt;
}

bool extractAndPlace(const Commands& commands, const std::string& archive, const std::string& member,
                     const std::string& dest, const Attributes& mains, const OwnershipOnMain& ownersOnMain) {
    const std::optional<off_t> size = sizeIfOurOwn(archive);
    const WorkPath stage(commands.tmpDir(), dest);
    if (!size || !stage.makePrivateDirectory()) return false;

    const Ran tar = commands.run(UNPACK, {"-f", archive, "-C", stage.path(), "--", memberName(member)},
                                 {.uid = AS_ROOT, .timeLimit = timeLimitFor(*size)});
    QEL_LOG(Severity::Debug, "&&& finishrcpIt()[1] @@%s@@ (ecode = %d) &&&", tar.commandLine, tar.status);
    if (tar.failed() || !giveAttributes(stage.path() + UNPACKED_NAME, mains)) return false;

    ModesInArchive modes(commands, archive, dest, *size, stage.path());
    const int error = placeFile(stage.path() + UNPACKED_NAME, dest, ownersOnMain, std::ref(modes));
    QEL_LOG(Severity::Debug, "&&& finishrcpIt()[2] @@%s@@ (ecode = %d) &&&", "move to " + dest, error);
    return error == 0;
}

}  // namespace

OutgoingArchive::OutgoingArchive(const Commands& runner, const std::string& src, const std::string& dest)
    : commands(runner), source(src), viaWorkCopy(src != dest), work(runner.tmpDir(), src) {}

OutgoingArchive::~OutgoingArchive() { ::unlink(path().c_str()); }

std::string OutgoingArchive::workName() const { return withAttributes(work.path(), attributes); }

std::optional<FileStamp> OutgoingArchive::pack(FPropListType list, const LockPatience& patience) {
    locked = false;
    // Whoever could not send the file is not waited for.
    struct stat found {};
    if (qel::statWalked(source, found) != 0 || !commands.mayRunAs(found.st_uid, "/bin/tar")) return {};

    for (int attempt = 0; attempt < PACK_ATTEMPTS; ++attempt) {
        qel::UniqueFd noWriters;
        if (!holdOffWriters(source, patience.wait, noWriters) && !patience.thenReadAnyway) {
            locked = true;
            break;
        }
        struct stat file {};
        if (qel::statWalked(source, file) != 0) break;
        // The first reading is not held up: stillAsPacked() looks again once the tick is over. A file that
        // changed while it was read is read again only after its tick.
        if (attempt > 0) awaitEndOfTick(file.st_mtim);
        readWithinItsTick = isWithinTick(file.st_mtim);

        const int status = writeArchive(file, list);
        if (status == 0) {
            packed = file;
            return FileStamp::of(file);
        }
        if (status != CHANGED_WHILE_READ) break;
    }
    return std::nullopt;
}

int OutgoingArchive::writeArchive(const struct stat& file, FPropListType list) {
    ::unlink(path().c_str());
    attributes = {file.st_uid, file.st_gid, static_cast<mode_t>(file.st_mode & ALLPERMS)};

    // Only a file that its owner could have packed is sent, though root packs it.
    if (!commands.mayRunAs(file.st_uid, "/bin/tar")) return NOT_PACKED;

    // Under the name that it has in the archive, in a directory of root's that nobody else can enter.
    stage.emplace(commands.tmpDir(), source);
    const std::string member = memberName(viaWorkCopy ? workName() : source);
    copy = stage->path() + "/" + member;
    if (!stage->makePrivateDirectory()) return NOT_PACKED;
    if (const int status = copyAsRoot(source, file, copy)) return status;
    std::vector<std::string> operands{"-C", stage->path(), "--"};
    if (!viaWorkCopy) {
        for (const auto& [directory, mode] : directoriesOnTheWay(source)) {
            if (::chmod((stage->path() + "/" + directory).c_str(), mode) != 0) return NOT_PACKED;
            operands.push_back(directory);
        }
    }
    operands.push_back(member);

    const qel::UniqueFd archive(
        ::open(path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR));
    if (!archive) return NOT_PACKED;
    const KESTExec::Options asRoot{
        .uid = AS_ROOT, .timeLimit = timeLimitFor(file.st_size), .outDescriptor = archive.get()};
    QEL_LOG(Severity::Debug, "&&& rcpIt(%d)[1] @@%s@@ (ecode = %d) &&&", list, commandLine(PACK, operands),
            0);
    return commands.run(PACK, operands, asRoot).status;
}

bool OutgoingArchive::stillAsPacked() const {
    if (!readWithinItsTick) return true;
    awaitEndOfTick(packed.st_mtim);
    return holdsWhatWasCopied(source, packed, copy);
}

bool unpackArchive(const Commands& commands, const std::string& work, const std::string& src,
                   const std::string& dest, const OwnershipOnMain& ownersOnMain) {
    if (!isWorkPath(commands.tmpDir(), work)) return false;
    const std::optional<Attributes> mains = attributesIn(work);
    const bool placed = mains && extractAndPlace(commands, archiveOf(work), src == dest ? src : work, dest,
                                                 *mains, ownersOnMain);
    ::unlink(archiveOf(work).c_str());
    return placed;
}

}  // namespace propagation
