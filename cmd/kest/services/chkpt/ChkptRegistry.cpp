#include "services/chkpt/ChkptRegistry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>

#include <libQOZ/Log.h>
#include <platform/base/Files.h>
#include <platform/base/Status.h>
#include <platform/os/UniqueFd.h>

#include "services/ListFile.h"
#include "services/chkpt/Programs.h"

namespace {

constexpr const char* OWNER = "FOChkpt";

// How often a data file is made for its owner when something else is found at its name, and how many new
// names are tried for that.
constexpr int CLAIMS = 2;
constexpr int NAMES_TRIED = 5;

// A list in the making, and the records whose data files go once it counts.
struct Draft {
    ChkptList list;
    std::vector<ChkptRecord> closed{};

    int put(const ChkptRecord& record) {
        if (!record.readsBack()) {
            QEL_LOG(Severity::Err, INVALID_STRING_FORMAT_FOUND, record.line());
            return INVALID_STRING_FORMAT_FOUND;
        }
        list.put(record);
        return 0;
    }

    int putSession(const ChkptRecord& session) {
        if (isClientDescriptor(session.cd) && isSessionNumber(session.sd)) return put(session);
        QEL_LOG(Severity::Err, INVALID_CHKPT_DESCRIPTOR_SID, session.cd, session.sd);
        return INVALID_CHKPT_DESCRIPTOR_SID;
    }
};

int exhausted(int message) {
    QEL_LOG(Severity::Err, message, OWNER);
    return message;
}

// Keeps what is found at `path` under a new name in `directory`, which no user can write, and which nothing
// propagates or empties. 0 or an errno value.
int moveAside(const std::string& path, const std::string& directory, const char* inTheWayOf) {
    const std::string start = directory + "/" + std::filesystem::path(path).filename().native() + ".moved-";
    for (int attempt = 0; attempt < NAMES_TRIED; ++attempt) {
        const std::string aside = start + qel::randomName();
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
            QEL_LOG(Severity::Notice, "\"%s\" was in the way of %s, and is now \"%s\"", path, inTheWayOf,
                    aside);
            return 0;
        }
        if (errno != EEXIST) return errno == ENOENT ? 0 : errno;
    }
    return EEXIST;
}

}  // namespace

template <class Change>
int ChkptRegistry::update(Change change) {
    const std::scoped_lock lock(listLock);
    return qel::reportingAllocationFailure(OWNER, Status::NoMemory, [&] {
        Draft draft{list};
        if (const int rc = change(draft)) return rc;
        // Beside the list, and carried with it, so that a new main still knows whose each client is. First,
        // since owners of clients that the list does not hold yet bind nothing.
        if (const int rc = writeListFile(ownersPath, files.getTmpDir(), draft.list.ownerLines(),
                                         "Failed to rename the tmp file:%s to file:%s"))
            return rc;
        if (const int rc = updateChkptListFile(draft.list)) return rc;
        list = std::move(draft.list);
        for (const ChkptRecord& record : draft.closed) removeDataFile(record);
        return 0;
    });
}

int ChkptRegistry::chkptInit(const std::string& cmd, const std::string& args, int& cd,
                             const door_cred_t& caller) {
    ChkptRecord client{.pid = caller.pid, .cmd = cmd, .args = args};

    // The process finder may take its time, and every other checkpoint request goes on meanwhile.
    std::optional<ChkptRecord> earlier;
    {
        const std::scoped_lock lock(listLock);
        if (const ChkptRecord* found = findPredecessor(list, client, caller)) earlier = *found;
    }
    int existence = 0;
    if (earlier) {
        existence = doesProcessExist(client.cmd, earlier->pid);
        if (existence != 0 && existence != PROCESS_GONE) return existence;
    }

    const int result = update([&](Draft& draft) {
        if (const int rc = chooseDescriptor(client, earlier, existence == PROCESS_GONE, draft.list, caller))
            return rc;
        draft.list.setOwner(client.cd, trust::checkpointOwnerOf(caller));
        return draft.put(client);
    });
    if (result == 0) cd = client.cd;
    return result;
}

const ChkptRecord* ChkptRegistry::findPredecessor(const ChkptList& records, const ChkptRecord& client,
                                                  const door_cred_t& caller) {
    return records.findClient(client.cmd, client.args, [&](int cd) {
        return trust::maySucceedCheckpointClient(caller, records.ownerOf(cd));
    });
}

// Makes `client` the successor of the earlier one if it may be that, and a new one otherwise. The list may
// have changed while the earlier one's process was looked for: only the very record that was looked at is
// taken over.
int ChkptRegistry::chooseDescriptor(ChkptRecord& client, const std::optional<ChkptRecord>& earlier,
                                    bool earlierGone, const ChkptList& records,
                                    const door_cred_t& caller) const {
    const ChkptRecord* still = earlier ? findPredecessor(records, client, caller) : nullptr;
    if (still != nullptr && still->cd == earlier->cd && still->pid == earlier->pid) {
        // The two controllers start alike, so a successor may well have the id that was used on the other.
        const bool sameIdElsewhere = still->pid == client.pid && !records.wasGrantedHere(still->cd);
        if (earlierGone || sameIdElsewhere || daemonCheck(client.cmd)) {
            const long pid = client.pid;
            client = *still;
            client.pid = pid;
            return 0;
        }
    }
    client.cd = records.findCDescriptor();
    return client.cd >= 0 ? 0 : exhausted(CHKPT_DESCRIPTOR_EXCEEDED);
}

// 0 if the caller may use the client's descriptor. The list lock is held.
//
// Only what is recorded belongs to anybody. Closing or asking for what is not there is answered alike for
// every caller; a client that has shut down still holds its descriptor and may do either again. Adding to a
// client takes its owner's ids, or root's, whether anything is recorded under it or not.
int ChkptRegistry::refusal(const door_cred_t& caller, int cd, int sd) const {
    if (trust::mayUseCheckpoint(caller, list.ownerOf(cd))) return 0;
    QEL_LOG(Severity::Err, INVALID_CHKPT_DESCRIPTOR_SID, cd, sd);
    return INVALID_CHKPT_DESCRIPTOR_SID;
}

int ChkptRegistry::chkptOpenDyn(int key, int priority, int cd, int& sd, const door_cred_t& caller) {
    ChkptRecord session{.cd = cd, .key = key, .priority = priority};
    const int result = update([&](Draft& draft) {
        if (const int rc = refusal(caller, cd, sd)) return rc;
        session.sd = draft.list.findSDescriptor(cd);
        return session.sd >= 0 ? draft.putSession(session) : exhausted(CHKPT_SESSION_ID_EXCEEDED);
    });
    if (result == 0) sd = session.sd;
    return result;
}

int ChkptRegistry::chkptOpen(int sd, int cd, const door_cred_t& caller) {
    return update([&](Draft& draft) {
        if (const int rc = refusal(caller, cd, sd)) return rc;
        return draft.list.find(cd, sd) != nullptr ? 0 : draft.putSession({cd, sd});
    });
}

int ChkptRegistry::chkptClose(int sd, int cd, const door_cred_t& caller) {
    return update([&](Draft& draft) {
        if (draft.list.find(cd, sd) == nullptr) return 0;
        if (const int rc = refusal(caller, cd, sd)) return rc;
        draft.closed = draft.list.removeSession(cd, sd);
        return 0;
    });
}

int ChkptRegistry::chkptShutdown(int cd, const door_cred_t& caller) {
    return update([&](Draft& draft) {
        if (!draft.list.hasRecordsOf(cd)) return 0;
        if (const int rc = refusal(caller, cd, ChkptRecord::NO_SESSION)) return rc;
        draft.closed = draft.list.removeClient(cd);
        return 0;
    });
}

int ChkptRegistry::getFileName(int sd, int cd, std::string& path, const door_cred_t& caller) const {
    const std::scoped_lock lock(listLock);
    return nameOfSession(sd, cd, path, caller);
}

int ChkptRegistry::handOutFileName(int sd, int cd, std::string& path, const door_cred_t& caller) const {
    const std::scoped_lock lock(listLock);
    std::string name;
    if (const int rc = nameOfSession(sd, cd, name, caller)) return rc;
    if (const int rc = makeDataFile(name, list.ownerOf(cd))) return rc;
    path = name;
    return 0;
}

// The data file of a session that the caller may use. The list lock is held.
int ChkptRegistry::nameOfSession(int sd, int cd, std::string& path, const door_cred_t& caller) const {
    const ChkptRecord* record = list.find(cd, sd);
    if (record == nullptr) return INVALID_CHKPT_DESCRIPTOR_SID;
    if (const int rc = refusal(caller, cd, sd)) return rc;
    path = pathOf(*record);
    return 0;
}

// Only the daemon makes names in the checkpoint directory, each for the owner of its data file, so that
// nobody can have put anything in its way. What another user left there before is moved aside, never lost.
int ChkptRegistry::makeDataFile(const std::string& path,
                                const std::optional<trust::CheckpointOwner>& owner) const {
    const trust::CheckpointOwner ids = owner.value_or(trust::CheckpointOwner{});
    for (int claim = 0; claim < CLAIMS; ++claim) {
        struct stat object {};
        if (::lstat(path.c_str(), &object) == 0) {
            if (trust::isOwnCheckpointFile(object, owner)) return 0;
            if (const int rc = moveAside(path, files.getLocalDir(), "a checkpoint's data file")) return rc;
            continue;
        }
        if (errno != ENOENT) return errno;

        const qel::UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                        chkptshare::UNWRITTEN_FILE_MODE));
        if (!file && errno == EEXIST) continue;
        if (!file) return errno;
        if (::fchown(file.get(), ids.effectiveUid, ids.effectiveGid) == 0 &&
            ::fchmod(file.get(), chkptshare::UNWRITTEN_FILE_MODE) == 0)
            return 0;
        const int error = errno;
        ::unlink(path.c_str());
        return error;
    }
    return EEXIST;
}

// What is found at the name of a closed session's file goes, if it is the owner's; else it is kept.
void ChkptRegistry::removeDataFile(const ChkptRecord& record) const {
    const std::string path = pathOf(record);
    struct stat object {};
    if (::lstat(path.c_str(), &object) != 0) return;
    if (trust::isOwnCheckpointFile(object, list.ownerOf(record.cd))) {
        ::unlink(path.c_str());
    } else {
        moveAside(path, files.getLocalDir(), "a checkpoint's data file");
    }
}

int ChkptRegistry::getDynamicSessions(int cd, int key, int priority, std::vector<int>& sessions,
                                      const door_cred_t& caller) const {
    const std::scoped_lock lock(listLock);
    if (!list.hasRecordsOf(cd)) return 0;
    if (const int rc = refusal(caller, cd, ChkptRecord::NO_SESSION)) return rc;
    for (const ChkptRecord& r : list.records()) {
        const bool wanted = r.cd == cd && r.key == key && r.priority == priority;
        if (wanted && r.sd != ChkptRecord::NO_SESSION) sessions.push_back(r.sd);
    }
    return 0;
}

std::vector<ChkptRecord> ChkptRegistry::records() const {
    const std::scoped_lock lock(listLock);
    return list.records();
}

int ChkptRegistry::readChkptListFile() {
    const std::scoped_lock lock(listLock);
    // Both names are cleared of what is not the daemon's, also when there is no list yet: the next change
    // would else fail to write over it, or write over a user's file.
    const qel::UniqueFd owners = openOwnFile(ownersPath);
    qel::LineReader file(openOwnFile(files.getChkptList()).release());
    if (!file.opened()) return FILE_OPEN_FAILED;

    list.forgetRecords();
    return qel::reportingAllocationFailure(OWNER, Status::NoMemory, [&] {
        readOwnersFile(owners);
        const int rc = readListFile(file, "checkpoint client list",
                                    [this](const std::string& line) { return list.addLine(line); });
        adoptOwnersOfDataFiles();
        return rc;
    });
}

// The daemon's own file at `path`, open for reading; or nothing, if it is not there or is not the daemon's
// alone. Whatever else is found there is moved aside: nothing that another could have made or changed
// counts.
qel::UniqueFd ChkptRegistry::openOwnFile(const std::string& path) const {
    qel::UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file && errno == ENOENT) return file;
    struct stat made {};
    if (file && ::fstat(file.get(), &made) == 0 && trust::isTheDaemonsAlone(made)) return file;
    file.reset();
    moveAside(path, files.getLocalDir(), "the daemon's own file");
    errno = ENOENT;
    return file;
}

// The previous version kept no owners: a client whose owner was never written is that of its data files,
// which its own process made, when they agree.
void ChkptRegistry::adoptOwnersOfDataFiles() {
    std::map<int, std::optional<trust::CheckpointOwner>> found;
    for (const ChkptRecord& record : list.records()) {
        if (list.ownerOf(record.cd)) continue;
        struct stat data {};
        if (::lstat(pathOf(record).c_str(), &data) != 0 || !S_ISREG(data.st_mode) || data.st_nlink != 1)
            continue;
        const trust::CheckpointOwner owner{data.st_uid, data.st_uid, data.st_gid};
        const auto [known, added] = found.try_emplace(record.cd, owner);
        if (!added && known->second != owner) known->second.reset();
    }
    for (const auto& [cd, owner] : found) {
        if (owner) list.setOwner(cd, *owner);
    }
}

// Without it, the clients are root's alone.
void ChkptRegistry::readOwnersFile(const qel::UniqueFd& file) {
    if (!file) return;

    std::string lines;
    if (qel::readAll(file.get(), lines) != 0) return;
    for (std::size_t start = 0, end = 0; start < lines.size(); start = end + 1) {
        end = std::min(lines.find('\n', start), lines.size());
        const std::string line = lines.substr(start, end - start);
        if (!line.empty() && !list.addOwnerLine(line))
            QEL_LOG(Severity::Err, INVALID_STRING_FORMAT_FOUND, line);
    }
}

int ChkptRegistry::updateChkptListFile(const ChkptList& next) const {
    return writeListFile(files.getChkptList(), files.getTmpDir(), next.lines(),
                         "Failed to rename the tmp file:%s to file:%s");
}

std::string ChkptRegistry::pathOf(const ChkptRecord& record) const {
    return files.getChkptDir() + "/" + record.fileName();
}
