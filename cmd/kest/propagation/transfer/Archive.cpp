#include "propagation/transfer/Archive.h"

#include <fcntl.h>

#include <thread>

#include <libQOZ/Log.h>
#include <platform/base/Files.h>

#include "propagation/transfer/Placement.h"

namespace propagation {
namespace {

using namespace std::chrono_literals;

// A name is neither an option nor a pattern, and a backslash in it is a backslash.
constexpr const char* PACK = "/bin/tar cfp - --no-recursion --no-unquote --";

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
qel::UniqueFd holdOffWriters(const std::string& path) {
    struct stat file {};
    if (::lstat(path.c_str(), &file) != 0 || !S_ISREG(file.st_mode)) return {};
    qel::UniqueFd opened(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (opened) qel::lockUntilClosed(opened.get(), qel::FileAccess::Reading);
    return opened;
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

// Anybody can put a file into the temporary directory; only the remote copy makes one like this.
std::optional<off_t> sizeIfOurOwn(const std::string& archive) {
    struct stat file {};
    const bool ours = ::lstat(archive.c_str(), &file) == 0 && S_ISREG(file.st_mode) &&
                      file.st_uid == ::geteuid() && (file.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    return ours ? std::optional(file.st_size) : std::nullopt;
}

bool extractAndPlace(const Commands& commands, const std::string& archive, const std::string& member,
                     const std::string& dest) {
    const std::optional<off_t> size = sizeIfOurOwn(archive);
    const WorkPath stage(commands.tmpDir(), dest);
    if (!size || !stage.makePrivateDirectory()) return false;

    const Ran tar = commands.run(UNPACK, {"-f", archive, "-C", stage.path(), "--", memberName(member)},
                                 {.uid = AS_ROOT, .timeLimit = timeLimitFor(*size)});
    QEL_LOG(Severity::Debug, "&&& finishrcpIt()[1] @@%s@@ (ecode = %d) &&&", tar.commandLine, tar.status);
    if (tar.failed()) return false;

    const int error = placeFile(stage.path() + UNPACKED_NAME, dest);
    QEL_LOG(Severity::Debug, "&&& finishrcpIt()[2] @@%s@@ (ecode = %d) &&&", "move to " + dest, error);
    return error == 0;
}

}  // namespace

OutgoingArchive::OutgoingArchive(const Commands& runner, const std::string& src, const std::string& dest)
    : commands(runner), source(src), viaWorkCopy(src != dest), work(runner.tmpDir(), src) {}

OutgoingArchive::~OutgoingArchive() { ::unlink(path().c_str()); }

std::optional<FileStamp> OutgoingArchive::pack(FPropListType list) {
    for (int attempt = 0; attempt < PACK_ATTEMPTS; ++attempt) {
        const qel::UniqueFd noWriters = holdOffWriters(source);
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
    KESTExec::Options asOwner{
        .uid = file.st_uid, .gid = file.st_gid, .timeLimit = timeLimitFor(file.st_size)};
    if (viaWorkCopy) {
        ::unlink(work.path().c_str());
        if (commands.run(CP, {"--", source, work.path()}, asOwner).failed()) return NOT_PACKED;
        if (!stillHasStamp(source, FileStamp::of(file))) return CHANGED_WHILE_READ;
    }

    // The archive is the daemon's: the owner's tar only gets its descriptor, and nobody else can read it.
    ::unlink(path().c_str());
    const qel::UniqueFd archive(
        ::open(path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR));
    if (!archive) return NOT_PACKED;
    asOwner.outDescriptor = archive.get();
    const std::string& member = viaWorkCopy ? work.path() : source;
    QEL_LOG(Severity::Debug, "&&& rcpIt(%d)[1] @@%s@@ (ecode = %d) &&&", list, PACK + (" " + member), 0);
    return commands.run(PACK, {member}, asOwner).status;
}

bool unpackArchive(const Commands& commands, const std::string& work, const std::string& src,
                   const std::string& dest) {
    if (!isWorkPath(commands.tmpDir(), work)) return false;
    const bool placed = extractAndPlace(commands, archiveOf(work), src == dest ? src : work, dest);
    ::unlink(archiveOf(work).c_str());
    return placed;
}

}  // namespace propagation
