#include "propagation/transfer/Archive.h"

#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <filesystem>
#include <system_error>
#include <thread>

#include <libQOZ/Log.h>
#include <platform/base/Files.h>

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

constexpr int CHANGED_WHILE_READ = 1;  // tar's status; 2 is fatal.
constexpr int NOT_PACKED = -1;
constexpr int PACK_ATTEMPTS = 3;

// File times advance in ticks of some milliseconds. Until the file's tick is over, it can change again
// and keep its stamp.
void awaitEndOfTick(const timespec& modified) {
    timespec now{};
    while (::clock_gettime(CLOCK_REALTIME_COARSE, &now) == 0 && now.tv_sec == modified.tv_sec &&
           now.tv_nsec == modified.tv_nsec) {
        std::this_thread::sleep_for(250us);
    }
}

// Holds off a client that writes its checkpoint in place, which would be archived half old and half new.
// False if another holds the lock after `patience`.
bool holdOffWriters(const std::string& path, std::chrono::microseconds patience, qel::UniqueFd& opened) {
    struct stat file {};
    if (::lstat(path.c_str(), &file) != 0 || !S_ISREG(file.st_mode)) return true;
    opened.reset(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    return !opened || qel::lockUntilClosed(opened.get(), qel::FileAccess::Reading, patience);
}

bool stillHasStamp(const std::string& path, const FileStamp& stamp) {
    struct stat file {};
    return ::lstat(path.c_str(), &file) == 0 && FileStamp::of(file) == stamp;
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
    if (!S_ISREG(named.st_mode)) return NOT_PACKED;

    qel::UniqueFd file;
    {
        const AccessOf owners(named.st_uid, named.st_gid);
        file.reset(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    }
    struct stat opened {};
    if (!file || ::fstat(file.get(), &opened) != 0) return NOT_PACKED;
    if (!sameFile(opened, named) || FileStamp::of(opened) != FileStamp::of(named)) return CHANGED_WHILE_READ;

    const qel::UniqueFd made(
        ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR));
    if (!made || !copyContent(file.get(), made.get())) return NOT_PACKED;
    takeAttributes(made.get(), opened);
    return stillHasStamp(source, FileStamp::of(named)) ? 0 : CHANGED_WHILE_READ;
} catch (const std::exception&) {
    return NOT_PACKED;
}

// The spare trusts no member for what the main says of its file. A device is never sent.
bool giveAttributes(const std::string& arrived, const Attributes& mains) {
    struct stat member {};
    if (::lstat(arrived.c_str(), &member) != 0) return false;
    if (!S_ISREG(member.st_mode) && !S_ISFIFO(member.st_mode)) return false;
    return ::lchown(arrived.c_str(), mains.owner, mains.group) == 0 &&
           ::chmod(arrived.c_str(), mains.mode) == 0;
}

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

    const int error = placeFile(stage.path() + UNPACKED_NAME, dest, ownersOnMain);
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
    if (::lstat(source.c_str(), &found) != 0 || !commands.mayRunAs(found.st_uid, "/bin/tar")) return {};

    for (int attempt = 0; attempt < PACK_ATTEMPTS; ++attempt) {
        qel::UniqueFd noWriters;
        if (!holdOffWriters(source, patience.wait, noWriters) && !patience.thenReadAnyway) {
            locked = true;
            break;
        }
        struct stat file {};
        if (::lstat(source.c_str(), &file) != 0) break;
        awaitEndOfTick(file.st_mtim);

        const int status = writeArchive(file, list);
        if (status == 0) return FileStamp::of(file);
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
    const WorkPath stage(commands.tmpDir(), source);
    const std::string member = memberName(viaWorkCopy ? workName() : source);
    if (!stage.makePrivateDirectory()) return NOT_PACKED;
    if (const int status = copyAsRoot(source, file, stage.path() + "/" + member)) return status;

    const qel::UniqueFd archive(
        ::open(path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR));
    if (!archive) return NOT_PACKED;
    const KESTExec::Options asRoot{
        .uid = AS_ROOT, .timeLimit = timeLimitFor(file.st_size), .outDescriptor = archive.get()};
    const std::vector<std::string> operands{"-C", stage.path(), "--", member};
    QEL_LOG(Severity::Debug, "&&& rcpIt(%d)[1] @@%s@@ (ecode = %d) &&&", list, commandLine(PACK, operands),
            0);
    return commands.run(PACK, operands, asRoot).status;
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
