/*
 * Names components and parses names from one table of kinds, so both directions agree on prefixes
 * and ranges.
 */
#include <strings.h>

#include <array>

#include <platform/base/QELComponent.h>
#include <platform/base/Types.h>

namespace {

struct Kind {
    QELComponent::Type type;
    const char* prefix;
    int count;
};

constexpr std::array kinds{
    Kind{QELComponent::IO_BOARD, "IO", qel::IO_BOARD_COUNT},
    Kind{QELComponent::EXPANDER, "EX", qel::EXB_COUNT},
    Kind{QELComponent::CSB, "CS", qel::CSB_COUNT},
    Kind{QELComponent::SYSTEM_CONTROLLER, "SC", qel::SC_COUNT},
};

}  // namespace

QELComponent::QELComponent(Type kind, int number) : type(kind), instance(number) { initQELComponentType(); }

// On failure the subtype keeps its old value, while the name becomes "UNKNOWN".
int QELComponent::initQELComponentType() {
    for (const Kind& kind : kinds) {
        if (kind.type != type || instance < 0 || instance >= kind.count) continue;
        subtype = type == SYSTEM_CONTROLLER ? CONTROLLER_SUBTYPE : 0;
        name = kind.prefix + std::to_string(instance);
        return 0;
    }
    name = "UNKNOWN";
    return -1;
}

// Builds each possible name and compares: "io3" matches IO board 3, but "IO03" and "IO18" match
// nothing. The assignment replaces the whole component, so its flags go back to zero.
int QELComponent::initComponent(const char* text) {
    if (text == nullptr) return -1;
    for (const Kind& kind : kinds) {
        for (int number = 0; number < kind.count; ++number) {
            const QELComponent candidate(kind.type, number);
            if (strcasecmp(candidate.msgString(), text) != 0) continue;
            *this = candidate;
            return 0;
        }
    }
    return -1;
}
