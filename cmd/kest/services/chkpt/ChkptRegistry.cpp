#include "services/chkpt/ChkptRegistry.h"

#include <unistd.h>

#include <mutex>

#include <libQOZ/Log.h>
#include <platform/base/Status.h>

#include "services/ListFile.h"
#include "services/chkpt/Programs.h"

namespace {

constexpr const char* OWNER = "FOChkpt";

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

}  // namespace

template <class Change>
int ChkptRegistry::update(Change change) {
    const std::scoped_lock lock(listLock);
    return qel::reportingAllocationFailure(OWNER, Status::NoMemory, [&] {
        Draft draft{list};
        if (const int rc = change(draft)) return rc;
        if (const int rc = updateChkptListFile(draft.list)) return rc;
        list = std::move(draft.list);
        for (const ChkptRecord& record : draft.closed) ::unlink(pathOf(record).c_str());
        return 0;
    });
}

int ChkptRegistry::chkptInit(const std::string& cmd, const std::string& args, int& cd, long pid) {
    ChkptRecord client{.pid = pid, .cmd = cmd, .args = args};
    const int result = update([&](Draft& draft) {
        if (const int rc = chooseDescriptor(client)) return rc;
        return draft.put(client);
    });
    if (result == 0) cd = client.cd;
    return result;
}

// Makes `client` the successor of an earlier one if it may be that, and a new one otherwise.
int ChkptRegistry::chooseDescriptor(ChkptRecord& client) const {
    if (const ChkptRecord* earlier = list.findClient(client.cmd, client.args)) {
        const int existence = doesProcessExist(client.cmd, earlier->pid);
        if (existence != 0 && existence != PROCESS_GONE) return existence;

        // The two controllers start alike, so a successor may well have the id that was used on the other.
        const bool sameIdElsewhere = earlier->pid == client.pid && !list.wasGrantedHere(earlier->cd);
        if (existence == PROCESS_GONE || sameIdElsewhere || daemonCheck(client.cmd)) {
            const long pid = client.pid;
            client = *earlier;
            client.pid = pid;
            return 0;
        }
    }
    client.cd = list.findCDescriptor();
    return client.cd >= 0 ? 0 : exhausted(CHKPT_DESCRIPTOR_EXCEEDED);
}

int ChkptRegistry::chkptOpenDyn(int key, int priority, int cd, int& sd) {
    ChkptRecord session{.cd = cd, .key = key, .priority = priority};
    const int result = update([&](Draft& draft) {
        session.sd = draft.list.findSDescriptor(cd);
        return session.sd >= 0 ? draft.putSession(session) : exhausted(CHKPT_SESSION_ID_EXCEEDED);
    });
    if (result == 0) sd = session.sd;
    return result;
}

int ChkptRegistry::chkptOpen(int sd, int cd) {
    return update([&](Draft& draft) {
        return draft.list.find(cd, sd) != nullptr ? 0 : draft.putSession({cd, sd});
    });
}

int ChkptRegistry::chkptClose(int sd, int cd) {
    return update([&](Draft& draft) {
        draft.closed = draft.list.removeSession(cd, sd);
        return 0;
    });
}

int ChkptRegistry::chkptShutdown(int cd) {
    return update([&](Draft& draft) {
        draft.closed = draft.list.removeClient(cd);
        return 0;
    });
}

int ChkptRegistry::getFileName(int sd, int cd, std::string& path) const {
    const std::scoped_lock lock(listLock);
    const ChkptRecord* record = list.find(cd, sd);
    if (record == nullptr) return INVALID_CHKPT_DESCRIPTOR_SID;
    path = pathOf(*record);
    return 0;
}

std::vector<ChkptRecord> ChkptRegistry::records() const {
    const std::scoped_lock lock(listLock);
    return list.records();
}

int ChkptRegistry::readChkptListFile() {
    const std::scoped_lock lock(listLock);
    qel::LineReader file(files.getChkptList());
    if (!file.opened()) return FILE_OPEN_FAILED;

    list.forgetRecords();
    return qel::reportingAllocationFailure(OWNER, Status::NoMemory, [&] {
        return readListFile(file, "checkpoint client list",
                            [this](const std::string& line) { return list.addLine(line); });
    });
}

int ChkptRegistry::updateChkptListFile(const ChkptList& next) const {
    return writeListFile(files.getChkptList(), files.getTmpDir(), next.lines(),
                         "Failed to rename the tmp file:%s to file:%s");
}

std::string ChkptRegistry::pathOf(const ChkptRecord& record) const {
    return files.getChkptDir() + "/" + record.fileName();
}
