/*
 * Hands out descriptors for the log files of the platform and its domains, rotates the files by
 * size and clears them. LogFile objects are short-lived views: the mutex and the open descriptor
 * live in static slots that the whole process shares. take returns with the slot's mutex locked,
 * even when it returns -1, so it must be followed by rotateAndGiveBack on the same thread, which
 * unlocks it. clear locks the same mutex itself and must not be called between the two.
 */
#include "LogFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>

#include <libQOZ/Log.h>
#include <libQOZ/ZULTunerManager.h>
#include <platform/base/Paths.h>

#include "Words.h"

namespace qel {
namespace {

constexpr mode_t LOG_FILE_MODE = 0644;
constexpr off_t KILOBYTE = 1024;

bool exists(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

}  // namespace

UniqueFd openForAppending(const char* path) {
    // O_APPEND puts each write at the current end, even when other processes write to the same
    // file.
    return UniqueFd(::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, LOG_FILE_MODE));
}

bool lockOnward(int fd, short kind, short whence) {
    // The zeroed length tells fcntl to cover everything from the start onward, however far the
    // file grows.
    struct flock range {};
    range.l_type = kind;
    range.l_whence = whence;
    return ::fcntl(fd, F_SETLK, &range) == 0;
}

// Constant initialization makes the slots usable by code that logs during static initialization.
constinit LogFile::Slot LogFile::platformSlot;
constinit LogFile::Slot LogFile::domainSlots[DOMAIN_COUNT][2];

LogFile::LogFile(DomainID_t domain, DomainMsgType type)
    : console(type == DomainMsgType::Console), slot(&platformSlot), path(PLATFORM_MSGS) {
    // Must come before the lookups below, which use both values as array indexes.
    if (!isDomain(domain) || !isDomainStream(type)) return;
    slot = &domainSlots[domain][type];
    path = console ? DOMAIN_X_CONS[domain] : DOMAIN_X_MSGS[domain];
}

int LogFile::take() {
    // The first look at the limits reads the tuning file, and that logs.
    limits();

    std::unique_lock held(slot->mutex);
    // A slot never opened holds -1, on which isCurrent fails, so the first use opens the file
    // here.
    const bool open = isCurrent() || reopen();
    if (!open) {
        // errno is saved before the unlocking and logging can change it. The mutex is freed for
        // the message, which may need this very slot, and locked again because the caller will
        // give it back.
        const int error = errno;
        held.unlock();
        QEL_LOG(Severity::Err, FILE_OPEN_FAILED, path, error);
        held.lock();
    }
    // Detaches the guard without unlocking; rotateAndGiveBack adopts the mutex.
    held.release();
    return open ? slot->fd : -1;
}

void LogFile::rotateAndGiveBack(int fd) {
    const std::scoped_lock held(std::adopt_lock, slot->mutex);
    const Limits limit = limits();
    struct stat status {};
    // A descriptor of -1 fails fstat and ends here, with the mutex freed.
    if (::fstat(fd, &status) != 0 || status.st_size < limit.bytes) return;

    // Goes from old to new so that no archive is overwritten before it has moved. With 3 archives,
    // .1 replaces .2, then .0 becomes .1, and the log itself becomes .0 below.
    for (int index = limit.archives - 2; index >= 0; --index) {
        std::rename(archive(index).c_str(), archive(index + 1).c_str());
    }
    // The slot's descriptor still points at the renamed file; the next take notices through
    // isCurrent and begins a new one.
    std::rename(path, archive(0).c_str());
}

void LogFile::clear() {
    const int archives = limits().archives;
    std::vector<Failure> failures;
    {
        const std::scoped_lock held(slot->mutex);
        // A missing log is not created, but its archives still go. If the log cannot be opened or
        // locked, the archives stay.
        if (!exists(path) || truncate(failures)) removeArchives(archives, failures);
    }
    for (const Failure& failure : failures) {
        QEL_LOG(Severity::Err, failure.message, failure.path, failure.error);
        // A failed truncation is only logged, while the other failures also reach the caller as a
        // thrown number.
        if (failure.message != QOZ_FILE_TRUNCATE_FAILED) throw int{failure.message};
    }
}

LogFile::Limits LogFile::limits() const {
    ZULTunerManager manager;
    const ZULTuner& tuning = *manager.access();
    if (console) return {tuning.console_log_size * KILOBYTE, tuning.console_log_count};
    return {tuning.message_log_size * KILOBYTE, tuning.message_log_count};
}

std::string LogFile::archive(int index) const { return std::string(path) + '.' + std::to_string(index); }

// That the path exists is not enough: another process may have rotated the file and begun a new one.
bool LogFile::isCurrent() const {
    struct stat opened {};
    struct stat named {};
    // Inode numbers are unique only within one device, so both are compared.
    return ::fstat(slot->fd, &opened) == 0 && ::stat(path, &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

bool LogFile::reopen() {
    if (slot->fd >= 0) ::close(slot->fd);
    slot->fd = openForAppending(path).release();
    return slot->fd >= 0;
}

// Whether to go on with the archives.
bool LogFile::truncate(std::vector<Failure>& failures) {
    const auto note = [&](int message) {
        // Read first, since building the Failure allocates and may change errno.
        const int error = errno;
        failures.push_back({message, path, error});
    };
    if (!reopen()) {
        note(FILE_OPEN_FAILED);
        return false;
    }
    if (!lockOnward(slot->fd, F_WRLCK, SEEK_END)) {
        note(QOZ_FILE_LOCK_FAILED);
        return false;
    }
    if (::ftruncate(slot->fd, 0) != 0) note(QOZ_FILE_TRUNCATE_FAILED);
    // After truncation the end is at 0, so this range takes in the one locked at the old end.
    lockOnward(slot->fd, F_UNLCK, SEEK_END);
    return true;
}

void LogFile::removeArchives(int count, std::vector<Failure>& failures) const {
    for (int index = 0; index < count; ++index) {
        const std::string name = archive(index);
        // Missing archives are skipped, so a gap in the numbering does not end the loop; a failed
        // removal does.
        if (!exists(name) || std::remove(name.c_str()) == 0) continue;
        const int error = errno;
        failures.push_back({QOZ_FILE_REMOVE_FAILED, name, error});
        return;
    }
}

}  // namespace qel
