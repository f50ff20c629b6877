#include "propagation/transfer/OwnersOnMain.h"

#include <memory>

#include "rpc/PeerClient.h"

namespace propagation {
namespace {

// The question is asked from the spare's RPC thread while it serves the main's procedure 13, which waits
// 25 s for its reply. The main's RPC thread is free then (it is the main's transfer thread that waits for
// that reply), so the two do not wait on each other. The main answers nothing of a path that it does not
// have (a destination other than the source), nor while its RPC thread serves a call that waits on this
// spare: that costs this much once, well inside the 25 s.
constexpr timeval ANSWER_WITHIN{.tv_sec = 3, .tv_usec = 0};

struct Questions {
    explicit Questions(const KESTConfig& settings) : config(settings) {}

    std::optional<Ownership> ask(const std::string& path) {
        if (unanswered) return std::nullopt;
        if (!main) main.emplace(config);  // Rarely needed, so made only then.
        const std::optional<fo_file_ownership_result> answer = main->fileOwnership(path, ANSWER_WITHIN);
        unanswered = !answer;
        if (!answer || answer->status != 0) return std::nullopt;
        return Ownership{answer->uid, answer->gid};
    }

    const KESTConfig& config;
    std::optional<PeerClient> main;
    bool unanswered = false;
};

}  // namespace

OwnershipOnMain askingTheMain(const KESTConfig& config) {
    return [questions = std::make_shared<Questions>(config)](const std::string& path) {
        return questions->ask(path);
    };
}

}  // namespace propagation
