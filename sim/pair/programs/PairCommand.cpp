// What ./pair does, once it has checked its words and built the software.

#include <csignal>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <thread>

#include <sim/pair/rig/PairStatus.h>
#include <sim/pair/rig/Site.h>

using namespace std::chrono_literals;

namespace sim {
namespace {

// Real time: enough for the longest role change at speed 1 on a busy host.
constexpr auto PATIENCE = 120s;
constexpr auto POLL_INTERVAL = 200ms;
// From an activation until the MAIN has heard of the spare's tests, at speed 1: measured after a start, and
// bounded by the tests' interval after a deactivation, which suspends them between two runs.
constexpr const char* UNTESTED_TIME =
    "that takes 3 to 4.5 s after the spare has started, as after a takeover, and after a deactivation up to "
    "the interval of those tests (30 s as shipped), as they run again only once it has passed since their "
    "last run";

void say(const std::string& line) { std::cout << line << std::endl; }

void await(const Site& site, const std::string& what, const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + PATIENCE;
    while (!condition()) {
        site.requirePair();
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("gave up waiting for " + what +
                                     "; see './pair status' and './pair log'");
        }
        std::this_thread::sleep_for(POLL_INTERVAL);
    }
}

void awaitRole(const Site& site, int sc, const std::string& role) {
    const std::string name = controllerName(sc);
    await(site, name + " to become " + role, [&] { return roleOf(site, sc) == role; });
    say(name + " is " + role);
}

void bootAs(const Site& site, int sc, const std::string& role) {
    say("booting " + controllerName(sc));
    site.request({"boot", controllerName(sc)});
    awaitRole(site, sc, role);
}

int status(const Site& site, const Words&) {
    site.requirePair();
    const PairStatus status(site, PairStatus::Detail::WithHealth);
    std::cout << status.table();
    return status.ready() ? EXIT_SUCCESS : EXIT_FAILURE;
}

int up(const Site& site, const Words& words) {
    say("assembling the machine in " + site.path());
    site.create(Site::Lifetime::UntilDestroyed);
    for (const int sc : {0, 1})
        site.setEnvironment(sc, "QEL_CLOCK_SPEED", words.size() > 1 ? words.at(2) : "1");
    bootAs(site, 0, "MAIN");
    bootAs(site, 1, "SPARE");
    say("waiting for failover to be enabled");
    await(site, "failover to be enabled",
          [&] { return PairStatus(site, PairStatus::Detail::WithHealth).settled(); });
    say("");
    return status(site, words);
}

int down(const Site& site, const Words&) {
    site.destroy();
    return EXIT_SUCCESS;
}

int role(const Site& site, const Words& words) {
    site.requirePair();
    say(roleOf(site, scNumberOf(words.at(1))));
    return EXIT_SUCCESS;
}

// Gives the controller that was called.
int callMain(const Site& site, const std::string& call) {
    site.requirePair();
    const PairStatus status(site);
    const std::optional<int> main = status.theOnly("MAIN");
    if (!main) throw std::runtime_error(call + " refused: " + status.hindrance());

    const int boots = site.boots(*main);
    const Result result = capture(failoverCall(site, *main, call), {}, PATIENCE);
    // A failover that succeeds halts the controller on which the caller waits for the answer.
    const bool halted = !site.running(*main) || site.boots(*main) != boots;
    if (result.status == EXIT_SUCCESS || (call == "failover" && halted)) return *main;
    // The daemon counts a test of the spare's that has not run yet as failed.
    if (result.err.starts_with("failover is disabled") &&
        PairStatus(site, PairStatus::Detail::WithHealth).hindrance() == PairStatus::UNTESTED_SPARE) {
        throw std::runtime_error(call +
                                 " refused: the spare's disk and memory tests have not run yet since the " +
                                 "activation or the spare's start; " + UNTESTED_TIME);
    }
    throw std::runtime_error(call +
                             " refused: " + (result.err.empty() ? "no answer from the MAIN" : result.err));
}

int switchFailover(const Site& site, const Words& words) {
    callMain(site, words[0]);
    say("failover is " + words[0] + "d");
    return EXIT_SUCCESS;
}

int failover(const Site& site, const Words& words) {
    const int oldMain = callMain(site, words[0]);
    awaitRole(site, peerOf(oldMain), "MAIN");
    return EXIT_SUCCESS;
}

int breakPart(const Site& site, const Words& words) {
    site.request(words);
    return EXIT_SUCCESS;
}

int repair(const Site& site, const Words& words) {
    site.request(words);
    // The operator has no word for a reset, which is what such a controller is waiting for.
    if (words.at(1) == nameOf(Fault::SelfTest) && site.failedSelfTest(scNumberOf(words.at(2)))) {
        site.request({"boot", words[2]});
    }
    return EXIT_SUCCESS;
}

// Stays until the command has ended, whatever is sent to this process.
int attend(pid_t child) {
    static pid_t attended = 0;
    attended = child;
    for (const int passedOn : {SIGHUP, SIGTERM})
        std::signal(passedOn, [](int number) { kill(attended, number); });
    // The keyboard's signals reach the command by themselves.
    for (const int ignored : {SIGINT, SIGQUIT}) std::signal(ignored, SIG_IGN);
    return waitFor(child);
}

int execute(const Site& site, const Words& words) {
    const int sc = scNumberOf(words.at(1));
    Launch command = site.inside(sc, Words(words.begin() + 2, words.end()));
    site.refreshHostFiles(sc);
    std::error_code noWorkingDirectory;
    command.directory = std::filesystem::current_path(noWorkingDirectory);
    if (const char* terminal = std::getenv("TERM"))
        command.environment.push_back(std::string("TERM=") + terminal);
    return attend(launch(command));
}

int log(const Site& site, const Words& words) {
    site.requirePair();
    const int sc = scNumberOf(words.at(1));
    std::cout << textOf(site.messagesOf(sc));
    // Where a platform daemon writes what the log daemon may not be there to take: wix says there which
    // daemon it has given up.
    if (const std::string console = textOf(site.consoleOf(sc)); !console.empty())
        std::cout << "\non the console of " << words[1] << ":\n" << console;
    return EXIT_SUCCESS;
}

const std::map<std::string, int (*)(const Site&, const Words&)> COMMANDS{
    {"up", up},
    {"status", status},
    {"role", role},
    {"activate", switchFailover},
    {"deactivate", switchFailover},
    {"failover", failover},
    {"break", breakPart},
    {"repair", repair},
    {"exec", execute},
    {"log", log},
    {"down", down},
};

}  // namespace
}  // namespace sim

// usage: pair-command DIRECTORY WORD...
int main(int argc, char** argv) {
    try {
        if (argc < 3) throw std::runtime_error("run ./pair instead");
        const sim::Words words(argv + 2, argv + argc);
        return sim::COMMANDS.at(words[0])(sim::Site(argv[1]), words);
    } catch (const std::exception& failure) {
        std::cerr << "pair: " << failure.what() << '\n';
        return EXIT_FAILURE;
    }
}
