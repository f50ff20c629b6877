#include <fcntl.h>

#include <algorithm>
#include <array>

#include <libQOZ/Log.h>
#include <libQOZ/PSInfo.h>
#include <platform/os/UniqueFd.h>

#include "../log/Words.h"

namespace {

struct NamedSource {
    const char* command;
    Source source;
};

constexpr auto EVENT_SOURCES = std::to_array<NamedSource>({
    {"wix", Source::Wix},
    {"zul", Source::Zul},
    {"tork", Source::Tork},
    {"plov", Source::Plov},
    {"prax", Source::Prax},
    {"wuz", Source::Wuz},
    {"olm", Source::Olm},
    {"vut", Source::Vut},
    {"tumbrel", Source::Tumbrel},
    {"wickern", Source::Wickern},
    {"yeb", Source::Yeb},
    {"kest", Source::Kest},
    {"quoile", Source::Quoile},
    {"brisel", Source::Brisel},
    {"dunmor", Source::Dunmor},
});

}  // namespace

int getPSInfo(prpsinfo* info) {
    QEL_LOG(Severity::Debug, "getPSInfo()");
    const qel::UniqueFd entry(::open(qel::OWN_PROCESS_ENTRY, O_RDONLY | O_CLOEXEC));
    if (!entry) {
        if (errno != ENOENT) QEL_LOG(Severity::Err, FILE_OPEN_FAILED, qel::OWN_PROCESS_ENTRY, errno);
        return -1;
    }
    if (qel::queryProcessInfo(entry.get(), info) != 0) {
        QEL_LOG(Severity::Err, IOCTL_FAILED, entry.get(), errno);
        return -1;
    }
    return 0;
}

int obtainPSInfoQELAppname(std::string& name) {
    QEL_LOG(Severity::Debug, "obtainPSInfoQELAppname()");
    prpsinfo info{};
    if (getPSInfo(&info) != 0) return -1;
    name = info.pr_fname;
    return 0;
}

int obtainQELEventSource(Source& source) {
    QEL_LOG(Severity::Debug, "ObtainEventSource()");
    std::string name;
    if (obtainPSInfoQELAppname(name) != 0) return -1;

    const auto* known = std::ranges::find_if(
        EVENT_SOURCES, [&](const NamedSource& entry) { return qel::sameWord(name, entry.command); });
    if (known == EVENT_SOURCES.end()) QEL_LOG(Severity::Info, "No match found for QEL Event Sources");
    source = known != EVENT_SOURCES.end() ? known->source : Source::Other;
    return 0;
}
