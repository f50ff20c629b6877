#include "Probe.h"

#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>

#include <platform/base/Files.h>

namespace probe {
namespace {

int lastHandedOut = -1;

}  // namespace

void Step::remember(int handedOut) { lastHandedOut = handedOut; }

int Step::number(std::size_t index) const {
    const std::string& word = text(index);
    if (word == "last") return lastHandedOut;
    char* end = nullptr;
    const long value = std::strtol(word.c_str(), &end, 0);
    if (word.empty() || *end != '\0') throw std::invalid_argument("not a number: " + word);
    return static_cast<int>(value);
}

std::string Step::data(std::size_t index) const {
    const std::string& word = text(index);
    if (!word.starts_with('@')) return word;
    std::string bytes;
    const int error = word == "@-" ? qel::readAll(STDIN_FILENO, bytes) : qel::readFile(word.substr(1), bytes);
    if (error != 0) throw std::invalid_argument("cannot read " + word);
    return bytes;
}

void Step::deliver(std::size_t index, const std::string& bytes) {
    if (!has(index)) {
        show("data", bytes);
    } else if (text(index) == "-") {
        usedStandardOutput = true;
        std::cout << bytes;
    } else if (!(std::ofstream(text(index), std::ios::binary) << bytes << std::flush)) {
        throw std::invalid_argument("cannot write " + text(index));
    }
}

std::string taken(const char* text) {
    const std::unique_ptr<const char[]> owner(text);
    return text != nullptr ? text : "";
}

}  // namespace probe
