// Whatever a new main finds in the two static RAMs, it has to get a store that works.
//
// An input is a list of damages to RAMs that hold records: which RAMs, two bytes of offset, a length, and
// that many bytes to put there.

#include <map>
#include <set>

#include "fuzz/Driver.h"
#include "services/FakeBoards.h"
#include "services/hasram/Store.h"

namespace fuzz {
namespace {

using namespace hasram;
using test::FakeBoards;

constexpr int keyAt(int index) { return hasramshare::FIRST_KEY + index * hasramshare::KEY_STEP; }

// By key: records of both block types. The next key has a file, and the others have nothing.
constexpr std::array LENGTHS{10U, 100U, 1000U, 3000U};
constexpr int FILE_KEY = keyAt(LENGTHS.size());

Bytes recordOf(int index, char version) { return Bytes(LENGTHS[index], static_cast<char>(version + index)); }

const FakeBoards& filledBoards() {
    static const FakeBoards filled = [] {
        FakeBoards boards;
        Store store(boards, 0);
        store.initSram(qel::YES);
        for (int i = 0; i < std::ssize(LENGTHS); ++i) store.hasramWrite(keyAt(i), recordOf(i, 'a'));
        store.writeFile(FILE_KEY, {"a file", 1});
        return boards;
    }();
    return filled;
}

void damage(Bytes& ram, int board, std::string_view input) {
    while (!input.empty()) {
        const bool chosen = (takeByte(input) >> board & 1) != 0;
        const unsigned offset = wordAt(takeBytes(input, 2), 0) % HASRAM_BLOCKS_OFFSET;
        const unsigned length = takeByte(input);
        const std::string_view bytes = takeBytes(input, length);
        if (chosen) ram.replace(offset, bytes.size(), bytes);
    }
}

void loadTablesAfter(std::string_view damages, int board) {
    Bytes image = filledBoards().csb[board].ram.substr(0, HASRAM_BLOCKS_OFFSET);
    damage(image, board, damages);
    Tables tables;
    tables.load(image);

    const Transfer atRest = Note{}.transfer();
    image.replace(atRest.offset, atRest.bytes.size(), atRest.bytes);
    tables.storeIn(image);
    Tables again;
    expect(again.load(image) && again == tables, "tables that were repaired need no repair");

    std::set<unsigned> taken;
    for (int i = 0; i < hasramshare::KEY_COUNT; ++i) {
        if (!tables.keyDataSizeCheck(keyAt(i), MAX_MINI_RECORD)) continue;
        for (const auto [offset, size] : tables.mapBlocksToICKey(keyAt(i), MAX_MINI_RECORD)) {
            expect(offset >= HASRAM_MBLOCKS_OFFSET && offset + size <= HASRAM_MAX_SIZE, "a block holds data");
            expect(taken.insert(offset).second, "a block has one owner");
        }
    }
}

// By key, all that can be read.
std::map<int, Bytes> contentOf(Store& store) {
    std::map<int, Bytes> content;
    for (int i = 0; i < hasramshare::KEY_COUNT; ++i) {
        if (Bytes data; i < std::ssize(LENGTHS) && store.hasramRead(keyAt(i), LENGTHS[i], data) == 0) {
            content[keyAt(i)] = data;
        } else if (StoredFile file; store.readFile(keyAt(i), file) == 0) {
            content[keyAt(i)] = file.content;
        }
    }
    return content;
}

bool inStep(const FakeBoards& boards) {
    return boards.csb[0].ram.ends_with(std::string_view(boards.csb[1].ram).substr(HASRAM_SIGNATURE_SIZE));
}

void takeOverAfter(std::string_view damages, int controller) {
    FakeBoards boards = filledBoards();
    for (const int board : {0, 1}) damage(boards.csb[board].ram, board, damages);

    Store store(boards, controller);
    expect(store.initSram(qel::NO) == 0, "the store can be set up");
    expect(inStep(boards), "the set-up leaves both RAMs the same");

    std::map<int, Bytes> expected = contentOf(store);
    for (const int index : {0, 2}) {
        store.hasramClose(keyAt(index));
        expected.erase(keyAt(index));
        const Bytes record = recordOf(index, 'A');
        if (store.hasramWrite(keyAt(index), record) == 0) expected[keyAt(index)] = record;
    }
    expect(contentOf(store) == expected, "a write changes its own record and no other");
    expect(inStep(boards), "a write reaches both RAMs");

    Store successor(boards, 1 - controller);
    successor.initSram(qel::NO);
    expect(contentOf(successor) == expected, "the next main finds the same records");
}

// A takeover moves both RAMs several times, and takes as long as hundreds of looks at the tables.
template <int controller>
void startAfter(std::string_view damages) {
    constexpr unsigned INPUTS_PER_TAKEOVER = 100;
    loadTablesAfter(damages, controller);
    if (std::hash<std::string_view>()(damages) % INPUTS_PER_TAKEOVER == 0) takeOverAfter(damages, controller);
}

// Each area as it is, for the fuzzer to change.
std::vector<std::string> seeds() {
    constexpr char BOTH = 3;
    constexpr char LENGTH = 56;
    std::vector<std::string> areas;
    for (const unsigned offset : {HASRAM_SIGNATURE_OFFSET, HASRAM_VERSION_OFFSET, HASRAM_KEYS_OFFSET,
                                  HASRAM_BLOCKFLAGS_OFFSET, HASRAM_MBLOCKFLAGS_OFFSET}) {
        areas.push_back(BOTH + wordBytes(offset).substr(2) + LENGTH +
                        filledBoards().csb[0].ram.substr(offset, LENGTH));
    }
    return areas;
}

}  // namespace

std::vector<Target> targets() {
    watchLog();
    return {{startAfter<0>, seeds()}, {startAfter<1>, seeds()}};
}

}  // namespace fuzz
