// Calls the daemon's services from the command line, for the scenarios. Run it without arguments for help.

#include <algorithm>
#include <iostream>
#include <stdexcept>

#include "Probe.h"

namespace {

using probe::Step;
using probe::Verb;

constexpr int BAD_USAGE = 2;

constexpr const char* USAGE = R"(usage: probe VERB [ARGUMENT...] [-- VERB [ARGUMENT...]]...

Each verb prints "VERB status=WORD message=NUMBER name=value...", then a line for each record. All verbs
are run, in one process; the exit status is 0 if every status word was. The number "last" is the session
or descriptor that was handed out last. DATA is text, @FILE or @-. An OUTFILE of - is standard output; the
report then goes to standard error.

)";

std::vector<Verb> allVerbs() {
    std::vector<Verb> all;
    for (const auto verbs : {probe::failoverVerbs(), probe::checkpointVerbs(), probe::commandSyncVerbs(),
                             probe::propagationVerbs(), probe::sramVerbs()}) {
        all.insert(all.end(), verbs.begin(), verbs.end());
    }
    return all;
}

bool accepts(const Verb& verb, std::size_t argumentCount) {
    std::size_t required = 0;
    std::size_t all = 0;
    std::istringstream parameters(verb.parameters);
    for (std::string parameter; parameters >> parameter; ++all) required += parameter.front() != '[' ? 1 : 0;
    return argumentCount >= required && argumentCount <= all;
}

Verb verbFor(const std::vector<std::string>& words) {
    for (const Verb& verb : allVerbs()) {
        if (words.empty() || words.front() != verb.name) continue;
        if (accepts(verb, words.size() - 1)) return verb;
        throw std::invalid_argument(words.front() + " takes: " + verb.parameters);
    }
    throw std::invalid_argument("no such verb: " + (words.empty() ? "" : words.front()));
}

std::vector<std::vector<std::string>> splitAtDashes(std::span<char*> arguments) {
    std::vector<std::vector<std::string>> commands(1);
    for (const std::string word : arguments) {
        if (word == "--") {
            commands.emplace_back();
        } else {
            commands.back().push_back(word);
        }
    }
    return commands;
}

int runAll(const std::vector<std::vector<std::string>>& commands) {
    std::ostringstream reports;
    bool dataOnStandardOutput = false;
    bool failed = false;
    std::ranges::for_each(commands, verbFor);
    for (const std::vector<std::string>& words : commands) {
        Step step({words.begin() + 1, words.end()});
        const int status = verbFor(words).run(step);
        reports << words.front() << " status=" << status << " message=" << step.extCode << step.report.str()
                << '\n';
        dataOnStandardOutput |= step.usedStandardOutput;
        failed |= status != 0;
    }
    (dataOnStandardOutput ? std::cerr : std::cout) << reports.str();
    return failed ? EXIT_FAILURE : EXIT_SUCCESS;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << USAGE;
        for (const Verb& verb : allVerbs())
            std::cerr << "    " << verb.name << ' ' << verb.parameters << '\n';
        return BAD_USAGE;
    }
    try {
        return runAll(splitAtDashes({argv + 1, argv + argc}));
    } catch (const std::invalid_argument& error) {
        std::cerr << "probe: " << error.what() << '\n';
        return BAD_USAGE;
    }
}
