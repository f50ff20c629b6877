#pragma once

#include <bitset>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/Trust.h"
#include "services/chkpt/ChkptRecord.h"

// The checkpoint records in the order of their creation, and the numbers that are taken. A plain value.
// The pointers it gives are null when nothing is found, and last until it changes.
class ChkptList {
public:
    const std::vector<ChkptRecord>& records() const { return all; }
    std::string lines() const;

    const ChkptRecord* find(int cd, int sd) const;
    bool hasRecordsOf(int cd) const;

    // The first client of that name whose argument string begins with `args`, of those whose descriptor
    // passes `eligible`.
    const ChkptRecord* findClient(const std::string& cmd, const std::string& args,
                                  const std::function<bool(int cd)>& eligible) const;

    // The lowest free client descriptor (one with no record left), and the lowest free dynamic session of a
    // client; or -1.
    int findCDescriptor() const;
    int findSDescriptor(int cd) const;

    // Takes the place of the record with the same numbers, or is appended.
    void put(const ChkptRecord& record);

    // The ids that a client registered with. They are not in its line, whose format the stored lists and the
    // peer keep, but in lines of their own: cd:euid:ruid:egid. They stay when its records go, for the
    // process that still holds the descriptor, until the descriptor is granted to another client.
    std::optional<trust::CheckpointOwner> ownerOf(int cd) const;
    void setOwner(int cd, const trust::CheckpointOwner& owner) { owners[cd] = owner; }
    std::string ownerLines() const;
    bool addOwnerLine(const std::string& line);

    // Whether a client has been put under that descriptor, as against read from a line.
    bool wasGrantedHere(int cd) const { return granted.test(cd); }

    // Both free the numbers, and give the records that they removed.
    std::vector<ChkptRecord> removeSession(int cd, int sd);
    std::vector<ChkptRecord> removeClient(int cd);

    // The numbers stay taken: a client that is still running may be using them.
    void forgetRecords() {
        all.clear();
        owners.clear();
    }

    // False for an invalid line, of which the numbers that could be read are taken all the same.
    bool addLine(const std::string& line);

private:
    using Numbers = std::pair<int, int>;  // cd and sd

    std::vector<ChkptRecord> all;
    std::set<Numbers> taken;
    std::bitset<ChkptRecord::CLIENT_COUNT> granted;
    std::map<int, trust::CheckpointOwner> owners;
};
