// The writers of files, checkpoints and records.

#include <filesystem>

#include "scenarios/chaos/Clients.h"
#include "scenarios/chaos/Ledger.h"
#include "scenarios/chaos/Observations.h"

namespace chaos {
namespace {

using namespace std::chrono_literals;
using test::Controller;
using test::Outcome;
using test::Pair;

const std::string IS_MAIN = "timeout 5 probe role | grep -q role=MAIN";

// A client is known by its program's name, and must not be taken for one of the other probes.
const std::string WRITER = "/opt/writer";
const std::string AS_WRITER = WRITER + " chkpt-init writer -- ";

std::string dataIn(const Outcome& read) { return read.ok() ? read.out : ""; }

// A fault left over from the storm can make a ready MAIN fail over while it is judged. What it refused
// to read then is judged in the next round, on the MAIN that follows it.
bool stillMain(const Controller& sc) { return sc.role() == "MAIN"; }

class DataClient : public Client {
protected:
    DataClient(const Pair& served, const std::string& name, std::size_t size)
        : pair(served), ledger(name, size) {}

    std::string name() const override { return ledger.name; }

    bool noting(const Outcome& outcome) {
        if (outcome.ok()) ledger.acknowledge();
        return outcome.ok();
    }

    void expectWholeOnBoth(const std::string& path) const {
        for (const Controller* sc : {&pair.sc0, &pair.sc1}) ledger.expectWhole(sc->read(path), sc->name());
    }

    void judge(const std::string& content, const Controller& main, bool promised) {
        ledger.expectWhole(content, main.name());
        if (!promised) ledger.tolerate(content);
        ledger.expectCurrent(content, main.name());
    }

    const Pair& pair;
    Ledger ledger;
};

// The daemon is not told of a write, so a file counts as acknowledged when `confirmation` succeeds after it.
class FileClient : public DataClient {
public:
    FileClient(const Pair& served, const std::string& path, std::size_t size, const std::string& confirmation,
               std::chrono::milliseconds copying = {})
        : DataClient(served, path, size), copyLimit(copying) {
        const std::string draft = "/home/appuser/" + std::filesystem::path(path).filename().string();
        script = IS_MAIN + " && cat >" + draft + " && mv " + draft + " " + path + " && " + confirmation;
    }

    std::chrono::milliseconds besideSparePowerLoss() const override { return copyLimit; }

    bool change(const Controller& main) override {
        expectWholeOnBoth(ledger.name);
        return noting(main.shell(script, {.input = ledger.tryWriting()}));
    }

    void check(const Controller& main, Promises promises) override {
        judge(main.read(ledger.name), main, promises.copies);
    }

private:
    std::string script;
    std::chrono::milliseconds copyLimit;
};

class CheckpointClient : public DataClient {
public:
    // One page: a longer write could be torn by the death of the writer itself.
    explicit CheckpointClient(const Pair& served) : DataClient(served, CHKPT_DIR + "/0.5.1.0", 4096) {}

    bool change(const Controller& main) override {
        constexpr int CLOSE_EVERY = 3;
        expectWholeOnBoth(ledger.name);
        if (++changes % CLOSE_EVERY == 0) {
            ledger.tryRemoving();
            return noting(main.shell(AS_WRITER + "chkpt-close 5"));
        }
        return noting(main.shell(AS_WRITER + "chkpt-open-static 5 -- chkpt-write 5 @-",
                                 {.input = ledger.tryWriting()}));
    }

    void check(const Controller& main, Promises promises) override {
        const Outcome read = main.shell(AS_WRITER + "chkpt-read 5 -");
        if (!stillMain(main)) return;
        judge(dataIn(read), main, promises.copies);
    }

private:
    int changes = 0;
};

// Both controllers read the same RAMs, so a record may be gone but never old.
class RecordClient : public DataClient {
public:
    RecordClient(const Pair& served, const std::string& key, std::size_t size)
        : DataClient(served, key, size) {}

    bool change(const Controller& main) override {
        if (const std::string content = read(main); !content.empty())
            ledger.expectCurrent(content, main.name());
        return noting(main.probe({"sram-write", ledger.name, "@-"}, {.input = ledger.tryWriting()}));
    }

    void check(const Controller& main, Promises promises) override {
        const Outcome answer = ask(main);
        if (!stillMain(main)) return;
        const std::string content = dataIn(answer);
        judge(content, main, promises.records || !content.empty());
    }

private:
    Outcome ask(const Controller& main) const {
        return main.probe({"sram-read", ledger.name, std::to_string(ledger.size), "-"});
    }
    std::string read(const Controller& main) const { return dataIn(ask(main)); }
};

}  // namespace

std::vector<std::unique_ptr<Client>> makeDataClients(const Pair& pair) {
    for (const Controller* sc : {&pair.sc0, &pair.sc1}) {
        sc->onDisk([] {
            std::filesystem::create_directory(SCHEDULED_DIR);
            std::filesystem::create_symlink("/opt/BRAMQEL/bin/probe", WRITER);
        });
    }
    const std::string pushed = SHARED_DIR + "/pushed";
    const std::string scheduled = SCHEDULED_DIR + "/by-user";

    std::vector<std::unique_ptr<Client>> clients;
    clients.push_back(std::make_unique<FileClient>(pair, SHARED_DIR + "/periodic", 3'000, IS_MAIN));
    // The README's rule: "If the spare loses its power while a remote copy waits for its answer, and is back
    // before the MAIN misses it on the I2 network (a few seconds), the copy fails only at its own time limit,
    // 20 s and 1 ms for every 500 bytes, and a push keeps its caller waiting that long."
    constexpr std::size_t PUSHED_SIZE = 500'000;
    clients.push_back(std::make_unique<FileClient>(pair, pushed, PUSHED_SIZE, "probe push " + pushed,
                                                   20s + std::chrono::milliseconds(PUSHED_SIZE / 500)));
    clients.push_back(
        std::make_unique<FileClient>(pair, scheduled, 50'000, "probe schedule " + scheduled + " 0"));
    clients.push_back(std::make_unique<CheckpointClient>(pair));
    clients.push_back(std::make_unique<RecordClient>(pair, "0x5F5F5F00", 40));
    clients.push_back(std::make_unique<RecordClient>(pair, "0x5F5F5F05", 30'000));
    return clients;
}

}  // namespace chaos
