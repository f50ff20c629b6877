/*
 * Keeps two RAM copies in agreement and decides which one to believe. A set-up surveys both, ranks
 * them, and either spreads the better one or formats both; after that, reads and writes use copies
 * whose state is InStep, so setupSram() or format() has to succeed first. The state of each copy
 * links the methods: failures lower it, and wantsSetUp() looks at it to tell when another set-up
 * is due.
 */
#include "services/hasram/Mirror.h"

#include <algorithm>

namespace hasram {
namespace {

// Between two attempts to bring back a RAM that keeps failing, as long as the other one serves.
constexpr long REST_SECONDS = 60;

Bytes blankImage() {
    Bytes image(HASRAM_MAX_SIZE, '\0');
    Tables().storeIn(image);
    return image;
}

// The signature is left out because configSram() writes it itself. The Note is compared, so a copy
// with one left over from a broken change counts as different and is filled again.
bool sameContent(std::string_view one, std::string_view other) {
    return one.substr(HASRAM_SIGNATURE_SIZE) == other.substr(HASRAM_SIGNATURE_SIZE);
}

// Names the area by its start, testing from the highest down: 3072 is data blocks, 1408 flags, 608
// keys, and 12, the Note, header.
const char* attemptToWrite(unsigned offset) {
    if (offset >= HASRAM_MBLOCKS_OFFSET) return "write data blocks";
    if (offset >= HASRAM_BLOCKFLAGS_OFFSET) return "write data flags";
    return offset >= HASRAM_KEYS_OFFSET ? "write data keys" : "write data header";
}

}  // namespace

// What a set-up finds in a copy.
struct Mirror::Survey {
    Copy& copy;
    int rc = 0;
    Bytes image{};
    Tables tables{};
    bool whole = false;

    // A RAM without a signature still answers and can be formatted, though it has nothing to offer
    // as a source.
    bool reachable() const { return rc == 0 || rc == INVALID_CSB_SRAM_SIGNATURE; }
    bool usable() const { return rc == 0 && copy.state != State::Behind; }
    bool ahead() const { return rc == 0 && Note::in(image).ahead; }

    // Being ahead counts for more than being whole: one lost record is better than an old one.
    auto merit() const { return std::tuple(usable(), ahead(), whole); }

    // It has its power and had the records, but does not answer just now.
    bool worthWaitingFor() const {
        return rc == ERROR_ACCESSING_CSB_SRAM && (copy.state == State::InStep || copy.state == State::Unsure);
    }

    void fill(const Bytes& wanted) {
        // Set first, so that each way out other than success leaves the copy excluded from reads
        // and writes.
        copy.state = State::Behind;
        if (!reachable()) return;
        if ((rc == 0 && sameContent(image, wanted)) || copy.ram.configSram(wanted) == 0)
            copy.state = State::InStep;
    }
};

// A missing signature proves that the content is gone. Other failures leave the state alone, as
// the records may still be there once the RAM answers again.
int Mirror::Copy::noting(int rc) {
    if (rc == INVALID_CSB_SRAM_SIGNATURE) state = State::Behind;
    return rc;
}

Mirror::Mirror(Boards& boards, int localBoard)
    : copies{Copy{Ram(boards, localBoard, true)}, Copy{Ram(boards, 1 - localBoard, false)}} {}

void Mirror::forget() {
    for (Copy& copy : copies) copy.state = State::Unknown;
}

int Mirror::setupSram(Tables& tables) {
    std::array surveys{survey(copies[0]), survey(copies[1])};
    // Tuples compare from the left: a remote copy with (true, true, false) beats a local one with
    // (true, false, true), because ahead comes before whole. On a tie the local copy wins.
    const bool remoteIsBetter = surveys[1].merit() > surveys[0].merit();
    Survey& best = surveys[remoteIsBetter ? 1 : 0];
    Survey& other = surveys[remoteIsBetter ? 0 : 1];

    const int rc = best.usable() ? spread(best, other, tables) : startAfresh(surveys, tables);
    restIfLagging();
    if (rc == 0) return 0;
    QEL_LOG(Severity::Notice, KEST_BOTH_CSBS_INACCESSIBLE, "write data keys");
    return KEST_BOTH_CSBS_INACCESSIBLE;
}

Mirror::Survey Mirror::survey(Copy& copy) {
    Survey found{copy, copy.ram.isSramValid()};
    if (found.rc == 0) found.rc = copy.ram.readImage(found.image);
    if (copy.noting(found.rc) == 0) found.whole = found.tables.load(found.image);
    return found;
}

int Mirror::spread(Survey& source, Survey& other, Tables& tables) {
    const Ram& ram = source.copy.ram;
    Bytes wanted = source.image;
    // The other copy is to get a clear Note, whatever the source's own still says.
    wanted.replace(HASRAM_TIMESTAMP_OFFSET, HASRAM_TIMESTAMP_SIZE, Note{}.transfer().bytes);

    if (!source.whole) {
        source.tables.storeIn(wanted);
        const Bytes allTables =
            wanted.substr(KEST_INTERNAL_OFFSET, HASRAM_MBLOCKS_OFFSET - KEST_INTERNAL_OFFSET);
        // The tables go first and the Note last. Until the tables are in place, the old Note with
        // its changing key still stands for the next main to find.
        const std::array repair{Transfer{KEST_INTERNAL_OFFSET, allTables}, Note{source.ahead()}.transfer()};
        if (const int rc = source.copy.noting(ram.write(repair))) return rc;
    }
    source.copy.state = State::InStep;
    tables = source.tables;

    other.fill(wanted);
    // Only now may the source stop claiming to be ahead. Cleared before the other copy was filled,
    // the flag would be missing after a crash, and the old records could be chosen.
    if (source.ahead() && other.copy.state == State::InStep) source.copy.noting(ram.write(Note{}.transfer()));
    return 0;
}

int Mirror::startAfresh(std::span<Survey> surveys, Tables& tables) {
    // Formatting destroys records, so it is refused while a copy that had them may yet answer, and
    // is pointless if neither RAM can be reached.
    if (std::ranges::any_of(surveys, &Survey::worthWaitingFor) ||
        std::ranges::none_of(surveys, &Survey::reachable)) {
        return KEST_BOTH_CSBS_INACCESSIBLE;
    }
    for (Survey& found : surveys) found.copy.state = State::Behind;
    tables = {};
    for (Survey& found : surveys) found.fill(blankImage());
    const auto formatted = [](const Survey& found) { return found.copy.state == State::InStep; };
    return std::ranges::any_of(surveys, formatted) ? 0 : KEST_BOTH_CSBS_INACCESSIBLE;
}

int Mirror::format(Tables& tables) {
    for (Copy& copy : copies) copy.state = State::Behind;
    tables = {};
    int rc = 0;
    for (Copy& copy : copies) {
        rc = copy.ram.configSram(blankImage());
        if (rc == 0) copy.state = State::InStep;
    }
    restIfLagging();
    // One formatted copy is enough; `rc` holds the remote copy's result and counts only if neither
    // succeeded.
    return isSetUp() ? 0 : rc;
}

bool Mirror::isSetUp() const { return std::ranges::count(copies, State::InStep, &Copy::state) > 0; }

bool Mirror::wantsSetUp() const {
    const auto lags = [](const Copy& copy) { return copy.state != State::InStep && copy.ram.isOn(); };
    const auto serves = [](const Copy& copy) { return copy.state == State::InStep && copy.ram.isOn(); };
    // With one copy serving, a lagging board waits until the rest is over; with none serving,
    // there is nothing to lose by trying at once.
    return std::ranges::any_of(copies, lags) && (rest.expired() || std::ranges::none_of(copies, serves));
}

void Mirror::restIfLagging() {
    // The old rest has to go before the question is asked: while still running it would make
    // wantsSetUp() say no, and no new one would start.
    rest = {};
    if (wantsSetUp()) rest.start(REST_SECONDS, 0);
}

int Mirror::sramRead(std::span<const Extent> blocks, Bytes& bytes) {
    std::vector<Copy*> powered;
    for (Copy& copy : copies) {
        if (copy.ram.isCurrentlyOff()) {
            QEL_LOG(Severity::Notice, FO_CSB_POWERED_OFF, copy.ram.name());
        } else {
            powered.push_back(&copy);
        }
    }
    for (Copy* copy : powered) {
        // Local is tried first, then remote. An access error leaves the copy in step, so the next
        // read tries it again; a lost signature puts it out of use until a set-up.
        if (copy->state == State::InStep && copy->noting(copy->ram.readBlocks(blocks, bytes)) == 0) return 0;
    }
    return powered.empty() ? FO_CSB_POWERED_OFF : ERROR_ACCESSING_CSB_SRAM;
}

int Mirror::sramWrite(int key, std::span<const Transfer> transfers) {
    if (transfers.empty()) return 0;

    std::vector<Copy*> takers;
    for (Copy& copy : copies) {
        if (copy.state == State::InStep && copy.ram.isOn()) takers.push_back(&copy);
    }
    if (takers.empty()) {
        QEL_LOG(Severity::Notice, KEST_BOTH_CSBS_INACCESSIBLE, attemptToWrite(transfers.front().offset));
        return KEST_BOTH_CSBS_INACCESSIBLE;
    }

    // Until the outcome is known neither taker counts as in step. If all fail they stay Unsure,
    // which keeps startAfresh() from formatting them while they do not answer.
    for (Copy* copy : takers) copy->state = State::Unsure;
    // One copy is finished before the other is begun, so a crash tears at most one of them.
    std::erase_if(takers, [&](Copy* copy) { return change(*copy, key, transfers) != 0; });
    if (takers.empty() || (takers.size() == 1 && carryOnAlone(*takers.front()) != 0)) {
        return ERROR_ACCESSING_CSB_SRAM;
    }
    for (Copy* copy : takers) copy->state = State::InStep;
    return 0;
}

int Mirror::change(Copy& copy, int key, std::span<const Transfer> transfers) {
    const Copy& other = otherThan(copy);
    const bool ahead = other.state == State::Behind && other.mayKeepOldRecords();
    // For key 5 the word goes from 5 to 0, or from 0x80000005 to 0x80000000 if the other copy is
    // behind but powered. Ram::write() stops at the first failure, so a broken change leaves its
    // key in the Note.
    std::vector<Transfer> all{Note{ahead, key}.transfer()};
    all.insert(all.end(), transfers.begin(), transfers.end());
    all.push_back(Note{ahead}.transfer());
    return copy.ram.write(all);
}

// The other copy cannot be told that its records are old, so this one has to say it.
int Mirror::carryOnAlone(Copy& copy) {
    Copy& other = otherThan(copy);
    // change() has already put the flag into its closing Note in this case.
    if (other.state == State::Behind) return 0;
    const int rc = other.mayKeepOldRecords() ? copy.ram.write(Note{.ahead = true}.transfer()) : 0;
    // Only once the Note is written may the other copy be given up; if that fails, the whole
    // change is reported as failed.
    if (rc == 0) other.state = State::Behind;
    return rc;
}

std::list<fmshare::FOHASRAMStatusEntry> Mirror::status(bool inCharge) {
    std::list<fmshare::FOHASRAMStatusEntry> entries;
    for (Copy& copy : copies) {
        int rc = copy.ram.isSramValid();
        if (rc == INVALID_CSB_SRAM_SIGNATURE && inCharge) {
            copy.state = State::Behind;
            // A passed test does not make the entry pass: `rc` then still says that the signature
            // is missing.
            if (const int failure = copy.ram.postTestsSram()) rc = failure;
        }
        entries.emplace_back(copy.ram.name(), qel::passIf(rc == 0), rc);
    }
    return entries;
}

}  // namespace hasram
