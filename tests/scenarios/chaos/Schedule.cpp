#include "scenarios/chaos/Schedule.h"

#include <algorithm>
#include <array>
#include <random>

namespace chaos {
namespace {

using namespace std::chrono_literals;
using enum Action;
using enum Target;

constexpr unsigned FEWEST_STEPS = 3;
constexpr unsigned MOST_STEPS = 9;

// What stands twice in a table is drawn twice as often.
constexpr std::array ACTIONS{Break,  Break,  Break,    Break,    Break,      Kill,   Kill,
                             Kill,   Kill,   Kill,     Reset,    Repair,     Repair, Repair,
                             Repair, Repair, Failover, Activate, Deactivate, Stop,   Stop};
constexpr std::array MACHINE_PARTS{"i2", "i2", "heartbeat", "csb0", "csb1"};
constexpr std::array CONTROLLER_PARTS{"power",  "freeze", "external-net", "disk",
                                      "memory", "clock",  "console-bus",  "self-test"};
constexpr std::array DAEMONS{"kest", "kest", "kest", "kest", "tork", "tork",
                             "rusk", "plov", "wuz",  "zul",  "olm",  "wix"};
// A role change must not wait for those that it can do without, so they are stopped most often.
constexpr std::array SIBLINGS{"zul", "zul", "olm", "olm", "tork", "rusk", "plov", "wuz", "wix"};
constexpr std::array NEEDED_BY_A_ROLE_CHANGE{"tork", "rusk", "plov", "wuz", "wix"};
constexpr std::array MOMENTS{Moment::Any, Moment::Any, Moment::RoleChange, Moment::Transfer};
constexpr std::array LONGEST_PAUSES{100ms, 1000ms, 4000ms};
constexpr std::array DEEDS{Deed::HoldDoor, Deed::PushLocked, Deed::HoldShared, Deed::Plant,
                           Deed::StallPortMapper};
constexpr unsigned MOST_DEEDS = 3;

// The standard fixes the engine's numbers, but not those of its distributions.
class Dice {
public:
    explicit Dice(unsigned seed) : engine(seed) {}

    unsigned below(std::size_t limit) { return engine() % limit; }
    bool toss() { return below(2) == 0; }
    auto oneOf(const auto& table) { return table[below(table.size())]; }

private:
    std::mt19937 engine;
};

Step drawDeed(Dice& dice, std::vector<Step>& unrepaired) {
    const Action action = dice.oneOf(ACTIONS);
    const Target controller = dice.toss() ? Main : Spare;
    switch (action) {
        case Break:
            return unrepaired.emplace_back(dice.toss()
                                               ? Step{Break, dice.oneOf(MACHINE_PARTS)}
                                               : Step{Break, dice.oneOf(CONTROLLER_PARTS), controller});
        case Repair: {
            if (unrepaired.empty()) return drawDeed(dice, unrepaired);
            const auto fault = unrepaired.begin() + dice.below(unrepaired.size());
            Step repair{Repair, fault->part};
            unrepaired.erase(fault);
            return repair;
        }
        case Kill: return {Kill, dice.oneOf(DAEMONS), controller};
        case Stop: return unrepaired.emplace_back(Step{Stop, dice.oneOf(SIBLINGS), controller});
        case Reset: return {Reset, "", controller};
        default: return {action, "", Main};
    }
}

Round drawRound(Dice& dice) {
    Round round{
        .storm = {}, .clientsFollowMain = dice.toss(), .clientsWorkInFailover = dice.toss(), .hostile = {}};
    // Once something is broken a failover is mostly refused, so few faults would meet one.
    if (dice.below(3) == 0) round.storm.push_back({Failover, "", Main, Moment::Transfer});

    std::vector<Step> unrepaired;
    for (unsigned left = FEWEST_STEPS + dice.below(MOST_STEPS - FEWEST_STEPS + 1); left > 0; --left) {
        const bool afterFailover = !round.storm.empty() && round.storm.back().action == Failover;
        Step step = drawDeed(dice, unrepaired);
        step.moment = afterFailover ? Moment::RoleChange : dice.oneOf(MOMENTS);
        const auto longestPause = afterFailover ? 1500ms : dice.oneOf(LONGEST_PAUSES);
        step.pause = std::chrono::milliseconds(dice.below(longestPause.count()));
        round.storm.push_back(step);
    }
    return round;
}

// Each deed at most once in a round. The clients of the door and of the shared data use the MAIN.
std::vector<Hostility> drawHostility(Dice& dice) {
    std::vector<Deed> left(DEEDS.begin(), DEEDS.end());
    std::vector<Hostility> drawn;
    for (unsigned count = 1 + dice.below(MOST_DEEDS); count > 0; --count) {
        const auto deed = left.begin() + dice.below(left.size());
        const bool eitherController = *deed == Deed::Plant || *deed == Deed::StallPortMapper;
        drawn.push_back({*deed, eitherController && !dice.toss() ? Spare : Main});
        left.erase(deed);
    }
    return drawn;
}

}  // namespace

std::string Hostility::text() const {
    constexpr std::array deeds{"admin holds idle door connections and parked heartbeats",
                               "admin pushes a file that it holds locked from many threads",
                               "appuser changes shared files that it holds locked",
                               "visitor plants links and directories",
                               "visitor stalls the peer's port mapper"};
    return deeds.at(static_cast<int>(deed)) + std::string(target == Main ? " on the main" : " on the spare");
}

std::string Step::name() const {
    constexpr std::array names{"break ",   "repair ",  "kill ",      "reset",
                               "failover", "activate", "deactivate", "stop "};
    return names.at(static_cast<int>(action)) + part;
}

std::string Step::text() const {
    constexpr std::array targets{"", " on the main", " on the spare"};
    constexpr std::array moments{"", ", in a role change", ", in a transfer"};
    return name() + targets.at(static_cast<int>(target)) + " after " + std::to_string(pause.count()) + " ms" +
           moments.at(static_cast<int>(moment));
}

bool Round::breaks(const std::string& part) const {
    return std::ranges::any_of(storm, [&](const Step& step) { return step.isFault() && step.part == part; });
}

bool Step::interrupts() const {
    constexpr std::array parts{"i2", "power", "freeze", "disk", "kest", "wix"};
    const auto among = [&](const auto& table) {
        return std::ranges::find(table, part) != std::ranges::end(table);
    };
    return (isFault() && among(parts)) || action == Reset ||
           (action == Stop && among(NEEDED_BY_A_ROLE_CHANGE));
}

bool Round::interrupts() const { return std::ranges::any_of(storm, &Step::interrupts); }

std::vector<Round> drawSchedule(unsigned seed, int faults) {
    Dice dice(seed);
    Dice users(~seed);
    std::vector<Round> rounds;
    while (faults > 0) {
        rounds.push_back(drawRound(dice));
        rounds.back().hostile = drawHostility(users);
        faults -= static_cast<int>(std::ranges::count_if(rounds.back().storm, &Step::isFault));
    }
    return rounds;
}

}  // namespace chaos
