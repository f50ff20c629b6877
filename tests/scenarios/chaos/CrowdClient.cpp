// A program of many threads that asks for the role, each thread through a proxy of its own that it keeps
// between its calls, as a long-lived program does.

#include <cstdlib>
#include <iostream>

#include "scenarios/chaos/Clients.h"

namespace chaos {
namespace {

constexpr long NOTEWORTHY_MS = 3000;

class CrowdClient : public Client {
public:
    explicit CrowdClient(int size) : threads(std::to_string(size)) {}

    std::string name() const override { return threads + " threads asking for the role"; }

    bool change(const test::Controller& main) override {
        const test::Outcome asked = main.run({"crowd", "roles", threads, "2", "300"});
        // What tells a slow call's cause apart.
        if (const long longest = std::atol(asked.out.c_str() + asked.out.find('=') + 1);
            longest > NOTEWORTHY_MS)
            std::cout << "crowd on " << main.name() << ": " << asked.out;
        return asked.ok();
    }

    void check(const test::Controller& /*main*/, Promises /*promises*/) override {}

private:
    std::string threads;
};

}  // namespace

std::unique_ptr<Client> makeCrowdClient(int threads) { return std::make_unique<CrowdClient>(threads); }

}  // namespace chaos
