#include "fuzz/Driver.h"

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <optional>

#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace fuzz {
namespace {

std::vector<Target> table;
std::optional<test::LogCapture> watchedLog;

void writeSeeds(const test::TempDir& corpus) {
    int count = 0;
    for (char choice = 0; const Target& target : table) {
        for (const std::string& seed : target.seeds) corpus.write(std::to_string(count++), choice + seed);
        ++choice;
    }
}

}  // namespace

void expect(bool holds, const char* what) {
    if (holds) return;
    std::cerr << "expected: " << what << std::endl;
    std::abort();
}

void watchLog() { watchedLog.emplace(); }

unsigned takeByte(std::string_view& input) {
    return input.empty() ? 0 : static_cast<unsigned char>(takeBytes(input, 1).front());
}

std::string_view takeBytes(std::string_view& input, std::size_t count) {
    const std::string_view bytes = input.substr(0, count);
    input.remove_prefix(bytes.size());
    return bytes;
}

std::string takeText(std::string_view& input) {
    const std::string_view text = takeBytes(input, input.find('\0'));
    takeByte(input);
    return std::string(text);
}

}  // namespace fuzz

// libFuzzer takes seeds only from a directory on its command line.
extern "C" int LLVMFuzzerInitialize(int* count, char*** arguments) {
    fuzz::table = fuzz::targets();

    static const test::TempDir corpus;
    fuzz::writeSeeds(corpus);

    static std::vector<char*> line(*arguments, *arguments + *count);
    const bool replaysFiles = line.size() > 1 && line.back()[0] != '-';
    if (!replaysFiles) line.push_back(const_cast<char*>(corpus.path().c_str()));
    *count = static_cast<int>(line.size());
    *arguments = line.data();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace fuzz;
    const std::string_view whole(reinterpret_cast<const char*>(data), size);
    std::string_view input = whole;
    const Target& target = table[takeByte(input) % table.size()];
    target.run(input);

    if (watchedLog) {
        // The formatter's mark for a missing argument. Logged text from an input with a '<' may hold it too.
        constexpr std::string_view MISFIT = "<bad argument";
        const bool markCanBeInput = whole.find('<') != std::string_view::npos;
        expect(markCanBeInput || !watchedLog->hasText(MISFIT),
               "every message gets the arguments that its text names");
        watchedLog->clear();
    }
    return 0;
}
