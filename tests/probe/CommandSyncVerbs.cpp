#include <unistd.h>

#include <libKEST/CmdSyncProxy.h>

#include "Probe.h"

namespace probe {
namespace {

int init(Step& step) {
    const long uid = step.has(2) ? step.number(2) : static_cast<long>(::getuid());
    const long gid = step.has(3) ? step.number(3) : static_cast<long>(::getgid());
    int descriptor = -1;
    const int status = CmdSyncProxy().initCmdSync(step.text(0), step.has(1) ? step.text(1) : "", descriptor,
                                                  uid, gid, step.extCode);
    step.show("descriptor", descriptor).remember(descriptor);
    return status;
}

int save(Step& step) { return CmdSyncProxy().saveCmdSync(step.number(0), step.number(1), step.extCode); }

int cancel(Step& step) { return CmdSyncProxy().cancelCmdSync(step.number(0), step.extCode); }

int items(Step& step) {
    int count = -1;
    const int status = CmdSyncProxy().getItems(count, step.extCode);
    step.show("count", count);
    return status;
}

int show(Step& step) {
    int count = -1;
    if (const int status = CmdSyncProxy().getItems(count, step.extCode)) return status;
    std::vector<cmdsyncshare::Cmd_t> entries(count);
    const int status = CmdSyncProxy().showCmdSync(entries.data(), count, step.extCode);
    step.show("count", count);
    for (const cmdsyncshare::Cmd_t& one : entries) {
        step.record("entry").show("descriptor", one.descriptor).show("interim", one.interimId);
        step.show("command", taken(one.command)).show("param", taken(one.param));
    }
    return status;
}

int users(Step& step) {
    std::vector<std::string> names;
    const int status = CmdSyncProxy().getValidUIDs(names, step.extCode);
    step.show("count", names.size());
    for (const std::string& name : names) step.record("user").show("name", name);
    return status;
}

constexpr Verb VERBS[] = {
    {"cmd-init", "COMMAND [PARAMETER] [UID] [GID]", init},
    {"cmd-save", "DESCRIPTOR INTERIM-ID", save},
    {"cmd-cancel", "DESCRIPTOR", cancel},
    {"cmd-items", "", items},
    {"cmd-show", "", show},
    {"cmd-users", "", users},
};

}  // namespace

std::span<const Verb> commandSyncVerbs() { return VERBS; }

}  // namespace probe
