/*
 * Holds the checkpoint records in order, together with the numbers in use and the owners of client
 * descriptors. Numbers are tracked apart from the records, because a line that cannot be used
 * still reserves its own. The find functions for descriptors search those numbers and reserve
 * nothing; put() does that. Lines are parsed and produced here, while reading and writing the
 * files is left to others.
 */
#include "services/chkpt/ChkptList.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <limits>

#include "services/ListFile.h"

namespace {

auto hasNumbers(int cd, int sd) {
    return [=](const ChkptRecord& record) { return record.cd == cd && record.sd == sd; };
}

// The pointer leads into the vector, so it must not be used after a record has been added or
// removed.
template <class Predicate>
const ChkptRecord* firstOf(const std::vector<ChkptRecord>& records, Predicate matches) {
    const auto found = std::ranges::find_if(records, matches);
    return found != records.end() ? &*found : nullptr;
}

// The predicate runs twice over the records, once to copy and once to erase, so it must give the
// same answer both times.
template <class Predicate>
std::vector<ChkptRecord> extract(std::vector<ChkptRecord>& records, Predicate matches) {
    std::vector<ChkptRecord> removed;
    std::ranges::copy_if(records, std::back_inserter(removed), matches);
    std::erase_if(records, matches);
    return removed;
}

}  // namespace

std::string ChkptList::lines() const {
    std::string text;
    for (const ChkptRecord& record : all) text += record.line() + "\n";
    return text;
}

const ChkptRecord* ChkptList::find(int cd, int sd) const { return firstOf(all, hasNumbers(cd, sd)); }

bool ChkptList::hasRecordsOf(int cd) const {
    return std::ranges::any_of(all, [=](const ChkptRecord& record) { return record.cd == cd; });
}

const ChkptRecord* ChkptList::findClient(const std::string& cmd, const std::string& args,
                                         const std::function<bool(int cd)>& eligible) const {
    return firstOf(all, [&](const ChkptRecord& record) {
        // The arguments match by prefix: "-a" finds a record with "-a -b", and an empty string
        // finds whatever arguments there are. The first eligible record in list order wins.
        return !record.cmd.empty() && record.cmd == cmd && record.args.starts_with(args) &&
               eligible(record.cd);
    });
}

int ChkptList::findCDescriptor() const {
    for (int cd = 0; isClientDescriptor(cd); ++cd) {
        // Sessions whose client record has gone are still some client's, and so are their files.
        const auto first = taken.lower_bound({cd, std::numeric_limits<int>::min()});
        // The smallest possible pair for `cd` is looked up, so landing on another client, or on
        // the end, means that `cd` has no entry. With 0, 1 and 3 in use the result is 2.
        if (first == taken.end() || first->first != cd) return cd;
    }
    return -1;
}

int ChkptList::findSDescriptor(int cd) const {
    for (int sd = chkptshare::FIRST_DYNAMIC_SESSION; isSessionNumber(sd); ++sd) {
        if (!taken.contains({cd, sd})) return sd;
    }
    return -1;
}

void ChkptList::put(const ChkptRecord& record) {
    taken.emplace(record.cd, record.sd);
    if (record.sd == ChkptRecord::NO_SESSION) granted.set(record.cd);
    const auto existing = std::ranges::find_if(all, hasNumbers(record.cd, record.sd));
    // A record with the same two numbers is replaced where it stands, so the list keeps its order
    // and holds no second one.
    if (existing != all.end()) {
        *existing = record;
    } else {
        all.push_back(record);
    }
}

std::vector<ChkptRecord> ChkptList::removeSession(int cd, int sd) {
    std::vector<ChkptRecord> removed = extract(all, hasNumbers(cd, sd));
    // The number is freed only if a record went with it. One that is reserved by an unusable line
    // stays reserved.
    if (!removed.empty()) taken.erase({cd, sd});
    return removed;
}

std::vector<ChkptRecord> ChkptList::removeClient(int cd) {
    // Frees the client's reserved numbers as well, including those without a record.
    std::erase_if(taken, [=](const Numbers& numbers) { return numbers.first == cd; });
    return extract(all, [=](const ChkptRecord& record) { return record.cd == cd; });
}

bool ChkptList::addLine(const std::string& line) {
    ChkptRecord record;
    // Its empty fields are written out next time, and a line that grows too long hides all after it.
    const bool valid = record.parseStr(line) && fitsOneLine(record.line());
    // Done for refused lines too, so that a new client is not given numbers that an unreadable
    // entry may still be using.
    if (isClientDescriptor(record.cd)) {
        taken.emplace(record.cd, ChkptRecord::NO_SESSION);
        taken.emplace(record.cd, record.sd);
    }
    if (valid) all.push_back(std::move(record));
    return valid;
}

std::optional<trust::CheckpointOwner> ChkptList::ownerOf(int cd) const {
    const auto found = owners.find(cd);
    if (found == owners.end()) return std::nullopt;
    return found->second;
}

std::string ChkptList::ownerLines() const {
    std::string text;
    for (const auto& [cd, owner] : owners) {
        text += std::to_string(cd) + ":" + std::to_string(owner.effectiveUid) + ":" +
                std::to_string(owner.realUid) + ":" + std::to_string(owner.effectiveGid) + "\n";
    }
    return text;
}

bool ChkptList::addOwnerLine(const std::string& line) {
    int cd = -1;
    unsigned euid = 0, ruid = 0, egid = 0;
    int length = 0;
    // The count of four does not include %n, which gives the characters used. "3:0:0:0x" yields
    // four numbers but uses 7 of 8 characters, so it is refused.
    const bool valid = std::sscanf(line.c_str(), "%d:%u:%u:%u%n", &cd, &euid, &ruid, &egid, &length) == 4 &&
                       static_cast<std::size_t>(length) == line.size() && isClientDescriptor(cd);
    // A later line for the same descriptor replaces the earlier owner.
    if (valid) owners[cd] = {euid, ruid, egid};
    return valid;
}
