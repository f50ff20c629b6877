#include <cctype>
#include <cstring>

#include <libKEST/Fields.h>
#include <libKEST/kestUtils.h>
#include <libQOZ/Log.h>
#include <platform/base/CString.h>

#include "WholeInteger.h"

namespace {

enum Field : std::size_t { UID, GID, COMMAND, PARAM, INTERIM_ID, DESCRIPTOR, FIELD_COUNT };

// Always FIELD_COUNT of them. A short line still ends in its descriptor: what it leaves out is the
// interim id, and then the parameter.
std::vector<std::string> fieldsOf(std::string_view line) {
    std::vector<std::string> fields = qel::splitFields(line.substr(0, line.find('\n')));
    const std::size_t present = fields.size();
    fields.resize(FIELD_COUNT);
    if (present > PARAM && present < FIELD_COUNT) fields[DESCRIPTOR].swap(fields[present - 1]);
    return fields;
}

template <class Number>
bool readNumber(const std::string& field, Number& number, qel::LogFormat report) {
    const std::optional<int> value = qel::wholeInteger(qel::stripped(field));
    if (!value) return false;
    number = *value;
    QEL_LOG(Severity::Debug, report, number);
    return true;
}

bool readCommand(const std::string& field, std::string& command) {
    command = qel::stripped(field);
    if (command.empty()) return false;
    QEL_LOG(Severity::Debug, "cmd: %s", command);
    return true;
}

void readParam(const std::string& field, std::string& param) {
    param = field;
    if (param.empty()) {
        QEL_LOG(Severity::Debug, "param: empty string");
    } else {
        QEL_LOG(Severity::Debug, "param: %s", param);
    }
}

bool readInterimId(const std::string& field, int& interimId) {
    if (!qel::stripped(field).empty()) return readNumber(field, interimId, "interimId: %d");
    interimId = 0;
    QEL_LOG(Severity::Debug, "interimId not found");
    return true;
}

}  // namespace

bool qel::parseCmdSyncEntry(std::string_view line, CmdSyncEntry& entry) {
    QEL_LOG(Severity::Debug, "parseStr: input string: -%s-", line);
    // Such a line is refused before any of it is read into the entry.
    const std::string_view firstLine = line.substr(0, line.find('\n'));
    if (firstLine.find(':') == std::string_view::npos || firstLine.starts_with(':')) return false;
    const std::vector<std::string> fields = fieldsOf(line);
    if (!readNumber(fields[UID], entry.uid, "uId: %d")) return false;
    if (!readNumber(fields[GID], entry.gid, "gId: %d")) return false;
    if (!readCommand(fields[COMMAND], entry.command)) return false;
    readParam(fields[PARAM], entry.param);
    return readInterimId(fields[INTERIM_ID], entry.interimId) &&
           readNumber(fields[DESCRIPTOR], entry.descriptor, "chkptDes: %d");
}

int kestParseCmdSyncEntry(const char* line, cmdsyncshare::CmdSync_t* entry) {
    *entry = {};
    return qel::reportingAllocationFailure("pcopy", MEM_ALLOC_FAILED, [&] {
        qel::CmdSyncEntry read;
        const bool valid = qel::parseCmdSyncEntry(line, read);
        *entry = {nullptr, nullptr, read.descriptor, read.interimId, read.uid, read.gid};
        if (!read.command.empty()) {
            entry->command = qel::newCString(read.command);
            entry->param = qel::newCString(read.param);
        }
        return valid ? 0 : -1;
    });
}

int kestIsItemEmpty(const char* at, char** next) {
    if (*at != ':') return 0;
    *next = const_cast<char*>(std::strchr(at + 1, ':'));
    if (*next == nullptr) return -1;
    return *next == at + 1 ? 1 : 0;
}

const char* kestStripSpaces(const char* in, std::string& out) {
    out = in;
    std::erase_if(out, [](unsigned char c) { return std::isspace(c) != 0; });
    if (out.ends_with('/')) out.pop_back();
    return in;
}
