#include <libKEST/ChkptProxy.h>

#include "Probe.h"

namespace probe {
namespace {

chkptshare::Key keyOf(const Step& step) { return static_cast<chkptshare::Key>(step.number(0)); }
Priority priorityOf(const Step& step) { return static_cast<Priority>(step.number(1)); }

int init(Step& step) {
    return ChkptProxy().chkptInit(step.text(0), step.has(1) ? step.text(1) : "", qel::YES);
}

int openDynamic(Step& step) {
    int sd = -1;
    const int status = ChkptProxy().chkptOpenDyn(sd, keyOf(step), priorityOf(step));
    step.show("sd", sd).remember(sd);
    return status;
}

int sessions(Step& step) {
    int* sessions = nullptr;
    int count = 0;
    const int status = ChkptProxy().getDynamicSession(sessions, count, keyOf(step), priorityOf(step));
    step.show("count", count);
    for (int i = 0; i < count; ++i) step.record("session").show("sd", sessions[i]).remember(sessions[i]);
    delete[] sessions;
    return status;
}

int write(Step& step) {
    const std::string bytes = step.data(1);
    return ChkptProxy().chkptWrite(step.number(0), bytes.data(), bytes.size());
}

int read(Step& step) {
    int size = 0;
    if (const int status = ChkptProxy().getDynamicSessionSize(step.number(0), size)) return status;
    std::string bytes(size, '\0');
    const int status = ChkptProxy().chkptRead(step.number(0), bytes.data(), size);
    if (status == 0) step.deliver(1, bytes);
    return status;
}

int size(Step& step) {
    int size = -1;
    const int status = ChkptProxy().getDynamicSessionSize(step.number(0), size);
    step.show("size", size);
    return status;
}

int file(Step& step) {
    std::string path;
    const int result = ChkptProxy().getFileName(step.number(0), path);
    step.show("path", path);
    return result;
}

int items(Step& step) {
    int count = -1;
    const int status = ChkptProxy().getItems(count, step.extCode);
    step.show("count", count);
    return status;
}

int list(Step& step) {
    int count = -1;
    if (const int status = ChkptProxy().getItems(count, step.extCode)) return status;
    std::vector<chkptshare::Data> records(count);
    const int status = ChkptProxy().getList(records.data(), count, step.extCode);
    step.show("count", count);
    for (const chkptshare::Data& one : records) {
        step.record("record").show("cd", one.cd).show("sd", one.sd).show("key", one.key);
        step.show("priority", one.priority).show("cmd", taken(one.cmd)).show("args", taken(one.args));
    }
    return status;
}

constexpr Verb VERBS[] = {
    {"chkpt-init", "COMMAND [ARGUMENTS]", init},
    {"chkpt-open-dyn", "KEY PRIORITY", openDynamic},
    {"chkpt-open-static", "SD",
     [](Step& step) -> int { return ChkptProxy().chkptOpenStatic(step.number(0)); }},
    {"chkpt-sessions", "KEY PRIORITY", sessions},
    {"chkpt-exists", "SD", [](Step& step) -> int { return ChkptProxy().getStaticSession(step.number(0)); }},
    {"chkpt-write", "SD DATA", write},
    {"chkpt-read", "SD [OUTFILE]", read},
    {"chkpt-size", "SD", size},
    {"chkpt-file", "SD", file},
    {"chkpt-close", "SD", [](Step& step) -> int { return ChkptProxy().chkptClose(step.number(0)); }},
    {"chkpt-shutdown", "", [](Step&) -> int { return ChkptProxy().chkptShutdown(); }},
    {"chkpt-items", "", items},
    {"chkpt-list", "", list},
};

}  // namespace

std::span<const Verb> checkpointVerbs() { return VERBS; }

}  // namespace probe
