#include <libKEST/FilePropProxy.h>

#include "Probe.h"

namespace probe {
namespace {

int schedule(Step& step) { return FilePropProxy().schedule(step.text(0), step.number(1), step.extCode); }

int display(Step& step) {
    filepropshare::FilePropState state{-1};
    std::string current;
    int queued = -1;
    const int status = FilePropProxy().display(state, current, queued, step.extCode);
    step.show("state", state).show("queued", queued).show("current", current);
    return status;
}

int userList(Step& step) {
    filepropshare::List* files = nullptr;
    int count = 0;
    const int status = FilePropProxy().displayUserList(files, count, step.extCode);
    step.show("count", count);
    for (int i = 0; i < count; ++i) {
        step.record("file").show("path", taken(files[i].file)).show("interval", files[i].interval);
        step.show("last", files[i].lastPropagated);
    }
    delete[] files;
    return status;
}

int queue(Step& step) {
    filepropshare::List* files = nullptr;
    int count = 0;
    const int status = FilePropProxy().displayQueue(files, count, step.extCode);
    step.show("count", count);
    for (int i = 0; i < count; ++i) step.record("file").show("path", taken(files[i].file));
    delete[] files;
    return status;
}

constexpr Verb VERBS[] = {
    {"schedule", "PATH INTERVAL", schedule},
    {"push", "PATH", [](Step& step) -> int { return FilePropProxy().push(step.text(0), step.extCode); }},
    {"cancel", "PATH", [](Step& step) -> int { return FilePropProxy().cancel(step.text(0), step.extCode); }},
    {"backup", "", [](Step& step) -> int { return FilePropProxy().backup(step.extCode); }},
    {"display", "", display},
    {"user-list", "", userList},
    {"queue", "", queue},
};

}  // namespace

std::span<const Verb> propagationVerbs() { return VERBS; }

}  // namespace probe
