#include "scenarios/chaos/Ledger.h"

#include <gtest/gtest.h>

namespace chaos {

std::string Ledger::tryWriting() {
    possible.insert(tried = ++written);
    return contentOf(tried);
}

void Ledger::tryRemoving() { possible.insert(tried = ABSENT); }

void Ledger::acknowledge() { possible = {tried}; }

void Ledger::expectWhole(const std::string& content, const std::string& where) const {
    constexpr std::size_t SHOWN = 60;
    if (versionOf(content) != TORN) return;
    ADD_FAILURE() << "torn: " << name << " on " << where << " has " << content.size() << " of " << size
                  << " bytes and begins " << testing::PrintToString(content.substr(0, SHOWN));
}

void Ledger::expectCurrent(const std::string& content, const std::string& where) const {
    expectWhole(content, where);
    if (possible.contains(versionOf(content))) return;
    ADD_FAILURE() << "lost: " << name << " on " << where << " is at version " << versionOf(content)
                  << ", not one of " << testing::PrintToString(possible) << " (0 is none)";
}

void Ledger::tolerate(const std::string& content) { possible.insert(versionOf(content)); }

std::string Ledger::contentOf(int version) const {
    std::string content = std::to_string(version) + " " + name + "\n";
    while (content.size() < size) content += content;
    return content.substr(0, size);
}

int Ledger::versionOf(const std::string& content) const {
    if (content.empty()) return ABSENT;
    const int version = std::atoi(content.c_str());
    return version > 0 && version <= written && content == contentOf(version) ? version : TORN;
}

}  // namespace chaos
