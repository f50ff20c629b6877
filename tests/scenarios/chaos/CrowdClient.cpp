// A program of many threads that asks for the role, each thread through a proxy of its own that it keeps
// between its calls, as a long-lived program does.

#include "scenarios/chaos/Clients.h"

namespace chaos {
namespace {

class CrowdClient : public Client {
public:
    explicit CrowdClient(int size) : threads(std::to_string(size)) {}

    std::string name() const override { return threads + " threads asking for the role"; }

    bool change(const test::Controller& main) override {
        return main.run({"crowd", "roles", threads, "2", "300"}).ok();
    }

    void check(const test::Controller& /*main*/, Promises /*promises*/) override {}

private:
    std::string threads;
};

}  // namespace

std::unique_ptr<Client> makeCrowdClient(int threads) { return std::make_unique<CrowdClient>(threads); }

}  // namespace chaos
