#pragma once

#include <future>
#include <map>
#include <string>
#include <vector>

#include "scenarios/chaos/Schedule.h"
#include "scenarios/fixture/Pair.h"

namespace chaos {

// How often each thing was done or seen.
using Figures = std::map<std::string, int>;

// Takes the steps of one storm, and writes each into the journal.
class Storm {
public:
    Storm(const test::Pair& victim, Figures& counts) : pair(victim), figures(counts) {}

    void take(const Step& step);
    void repairAll();

private:
    const test::Controller& controllerFor(Target target);
    bool await(Moment moment) const;
    void carryOut(const Step& step, const test::Controller& sc);
    void repair(const std::string& part);

    const test::Pair& pair;
    Figures& figures;
    int lastMain = 0;
    struct Broken {
        std::string part;
        const test::Controller* sc;  // Null for a part of the machine.
        int stopped = 0;             // The pid of a daemon that was stopped.
    };
    std::vector<Broken> broken;
    std::vector<std::future<test::Outcome>> calls;
};

}  // namespace chaos
