#pragma once

#include <optional>
#include <string>

#include "propagation/lists/FileProp.h"
#include "propagation/transfer/Activity.h"
#include "propagation/transfer/Archive.h"
#include "propagation/transfer/Commands.h"
#include "propagation/transfer/Transfer.h"

class KESTConfig;
class PeerClient;
struct fo_file_ownership_result;

namespace propagation {

// Makes one transfer in the calling thread, and logs why it fails. It knows nothing of the lists or of
// other transfers.
class Courier {
public:
    Courier(const KESTConfig& settings, Commands runner, Activity& display, const Transfer& job);

    // The stamp of what has arrived, or nothing. A file that is missing fails without a message, and so
    // does one that is left for later (heldBack()) because another holds a lock on it. A file that was
    // written again and kept its stamp (rewritten()) holds more than has arrived.
    std::optional<FileStamp> push(const LockPatience& patience);
    bool heldBack() const { return lockedOut; }
    bool rewritten() const { return writtenAgain; }
    // Nothing, also where the peer holds no regular file of that name (noFileOnPeer()): a link, say, which
    // no pull takes, and which is then no newer copy of the file.
    std::optional<FileStamp> pull();
    bool noFileOnPeer() const { return noneOnPeer; }

    // A work file or directory that may still lie on the peer; empty if there is none.
    const std::string& leftOnPeer() const { return leftover; }

private:
    PeerClient connect() const;

    bool copyArchive(const std::string& archive, off_t size);
    bool haveUnpacked(const std::string& work);

    std::optional<fo_file_ownership_result> askOwnership(PeerClient& peer, const std::string& path) const;
    std::optional<off_t> copyAsideOnPeer(const std::string& directory, const std::string& copy);
    bool fetch(const std::string& copy, off_t size);
    void restoreOwnership(const std::string& copy, const fo_file_ownership_result& ownership) const;
    std::optional<FileStamp> moveIntoPlace(const std::string& copy, uid_t owner) const;

    // Each logs KEST_PROPAGATION_FAILED and gives false.
    bool failed(const std::string& why) const;
    bool failedWithCode(int code) const;
    bool failedOnPeer(int code) const;
    bool failedToConnect() const;

    const KESTConfig& config;
    Commands commands;
    Activity& activity;
    const Transfer& transfer;
    std::string leftover;
    bool lockedOut = false;
    bool writtenAgain = false;
    bool noneOnPeer = false;
};

// Ends of the message that a transfer has failed: a code logged before, or what a remote copy has printed.
std::string referToCode(int code);
std::string quoteCaptured(const std::string& output, const std::string& errors);

// What the peer runs as root for a pull (see walkOnPeer()): the size of the regular file `src`, and its copy
// to `copy`. Either fails where `src` is a link or leads through one. The first ends with NO_FILE_ON_PEER
// where the object of that name is a link, or no regular file, or has gone: the peer has nothing to take.
inline constexpr int NO_FILE_ON_PEER = 3;
std::string measureOnPeerScript(const std::string& src);
std::string copyOnPeerScript(const std::string& src, const std::string& copy);

}  // namespace propagation
