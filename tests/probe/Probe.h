#pragma once

#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace probe {

// One verb at work: its arguments, and what it has to tell.
class Step {
public:
    explicit Step(std::vector<std::string> words) : arguments(std::move(words)) {}

    const std::string& text(std::size_t index) const { return arguments.at(index); }
    bool has(std::size_t index) const { return index < arguments.size(); }

    // Decimal or 0x...; "last" is the number last remembered. Throws std::invalid_argument.
    int number(std::size_t index) const;
    static void remember(int handedOut);

    // The argument itself, or with a leading '@' the content of that file; "@-" is standard input.
    std::string data(std::size_t index) const;

    // Into the file that the argument names ("-" is standard output), or without one as the value "data".
    void deliver(std::size_t index, const std::string& bytes);

    // Adds " name=value" to the current line.
    template <class Value>
    Step& show(const char* name, const Value& value) {
        report << ' ' << name << '=' << value;
        return *this;
    }

    // Begins the line of one record.
    Step& record(const char* kind) {
        report << '\n' << kind;
        return *this;
    }

    int extCode = 0;
    std::ostringstream report;
    bool usedStandardOutput = false;

private:
    std::vector<std::string> arguments;
};

struct Verb {
    const char* name;
    const char* parameters;  // Those in brackets may be left out.
    int (*run)(Step&);       // Gives the status.
};

std::span<const Verb> failoverVerbs();
std::span<const Verb> checkpointVerbs();
std::span<const Verb> commandSyncVerbs();
std::span<const Verb> propagationVerbs();
std::span<const Verb> sramVerbs();

// Releases a string that a proxy has handed over.
std::string taken(const char* text);

}  // namespace probe
