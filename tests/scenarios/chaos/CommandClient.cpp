// Registers commands, each with a number of its own as its parameter, and cancels them.

#include <sys/stat.h>

#include <map>
#include <set>

#include "scenarios/chaos/Clients.h"
#include "scenarios/chaos/Observations.h"

namespace chaos {
namespace {

using test::Controller;

const std::string JOB = "/opt/job";
const std::string RUNS = "/var/opt/BRAMQEL/adm/runs";  // On the partition that never fills up.
const std::string RESTART_FILE = DATA_DIR + "/.failover/kest/cmdsync.restart";

// The descriptor of each command that is registered, by its number. Nothing if the service refuses.
std::optional<std::map<int, int>> tableOf(const Controller& main) {
    const test::Outcome shown = main.probe({"cmd-show"});
    if (!shown.ok()) return std::nullopt;
    std::map<int, int> table;
    for (const std::string& line : sim::split(shown.out, '\n')) {
        const auto valueOf = [&](const std::string& name) {
            return std::stoi(line.substr(line.find(name) + name.size()));
        };
        if (line.starts_with("entry ")) table[valueOf("param=")] = valueOf("descriptor=");
    }
    return table;
}

class CommandClient : public Client {
public:
    explicit CommandClient(const test::Pair& served) : pair(served) {}

    std::string name() const override { return "commands"; }

    bool change(const Controller& main) override {
        constexpr std::size_t MOST_REGISTERED = 2;
        const auto table = tableOf(main);
        if (!table) return false;
        const bool cancelling = table->size() >= MOST_REGISTERED;
        const int number = cancelling ? table->begin()->first : ++lastNumber;
        const bool acknowledged = cancelling
                                      ? main.probe({"cmd-cancel", std::to_string(table->at(number))}).ok()
                                      : main.probe({"cmd-init", JOB, std::to_string(number)}).ok();
        expected[number] = !acknowledged ? Fate::Either : cancelling ? Fate::Never : Fate::Once;
        return acknowledged;
    }

    // A command that was not cancelled is either still registered or has run, once. No other is or has.
    // A second MAIN pushes its commands to this one, which keeps them and runs them only if it becomes MAIN
    // again; until then they may still run, once.
    void check(const Controller& main, Promises promises) override {
        if (promises.oneMain) {
            EXPECT_TRUE(
                test::waitUntil("the commands have been run", [&] { return !main.exists(RESTART_FILE); }));
        }
        // Right after a takeover the service refuses, and holds none.
        const std::map<int, int> table = tableOf(main).value_or(std::map<int, int>{});
        std::map<int, int> found = takeRuns();
        for (const auto& [number, descriptor] : table) ++found[number];

        for (int number = 1; number <= lastNumber && promises.copies; ++number) {
            const Fate fate = expected[number];
            EXPECT_TRUE(fate == Fate::Either ? found[number] <= 1
                                             : found[number] == (fate == Fate::Once ? 1 : 0))
                << "lost: command " << number
                << (fate == Fate::Never ? ", which was cancelled or had run," : "")
                << " is registered or was run " << found[number] << " time(s)";
        }
        for (const auto& [number, fate] : expected) {
            if (!promises.oneMain && fate != Fate::Never && found[number] == 0) mayRunLater.insert(number);
        }
        std::erase_if(mayRunLater, [&](int number) { return found[number] > 0; });
        expected.clear();
        for (const auto& [number, descriptor] : table) expected[number] = Fate::Once;
        for (const int number : mayRunLater) expected.try_emplace(number, Fate::Either);
    }

private:
    enum class Fate { Never, Once, Either };

    std::map<int, int> takeRuns() const {
        std::map<int, int> runs;
        for (const Controller* sc : {&pair.sc0, &pair.sc1}) {
            for (const std::string& number : sim::split(sc->read(RUNS), '\n')) ++runs[std::stoi(number)];
            sc->write(RUNS, "");
        }
        return runs;
    }

    const test::Pair& pair;
    int lastNumber = 0;
    std::map<int, Fate> expected;
    std::set<int> mayRunLater;  // Pushed by a second MAIN.
};

}  // namespace

std::unique_ptr<Client> makeCommandClient(const test::Pair& pair) {
    for (const Controller* sc : {&pair.sc0, &pair.sc1}) {
        sc->write(JOB, "#!/bin/sh\necho \"$1\" >>" + RUNS + "\n");
        sc->onDisk([] { ::chmod(JOB.c_str(), 0755); });
    }
    return std::make_unique<CommandClient>(pair);
}

}  // namespace chaos
