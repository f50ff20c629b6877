#include <libKEST/HASramProxy.h>

#include "Probe.h"

namespace probe {
namespace {

hasramshare::HASramKey keyOf(const Step& step) { return static_cast<hasramshare::HASramKey>(step.number(0)); }

int open(Step& step) {
    hasramshare::Chkpt_State state{-1};
    const int status = HASramProxy().open(keyOf(step), state);
    step.show("state", state);
    return status;
}

int write(Step& step) {
    const std::string bytes = step.data(1);
    return HASramProxy().write(keyOf(step), bytes.data(), bytes.size());
}

int read(Step& step) {
    std::string bytes(static_cast<unsigned>(step.number(1)), '\0');
    const int status = HASramProxy().read(keyOf(step), bytes.data(), bytes.size());
    if (status == 0) step.deliver(2, bytes);
    return status;
}

int close(Step& step) {
    HASramProxy().close(keyOf(step));
    return 0;
}

constexpr Verb VERBS[] = {
    {"sram-open", "KEY", open},
    {"sram-write", "KEY DATA", write},
    {"sram-read", "KEY SIZE [OUTFILE]", read},
    {"sram-close", "KEY", close},
};

}  // namespace

std::span<const Verb> sramVerbs() { return VERBS; }

}  // namespace probe
