#pragma once

#include <array>
#include <optional>
#include <span>
#include <vector>

#include <libKEST/hasramshare.h>

#include "services/hasram/Layout.h"

namespace hasram {

enum BlockType : std::uint8_t { BLOCK_TYPE_UNKNOWN = 0, BLOCK_TYPE_REGULAR = 1, BLOCK_TYPE_MINI = 2 };

struct KeyIncore_t {
    int key = 0;
    std::uint8_t defined = 1;  // 0 after a failed allocation.
    std::uint8_t blockCount = 0;
    BlockType type = BLOCK_TYPE_UNKNOWN;
    std::uint8_t state = hasramshare::NOT_WRITTEN;

    bool operator==(const KeyIncore_t&) const = default;
};

struct SramHdr_t {
    int key = 0;  // 0 in a free header.
    unsigned size = 0;

    bool operator==(const SramHdr_t&) const = default;
};

constexpr bool isKey(int key) {
    return key >= hasramshare::FIRST_KEY && key <= hasramshare::LAST_KEY &&
           (key - hasramshare::FIRST_KEY) % hasramshare::KEY_STEP == 0;
}

// The key table, the owners of the blocks and the file headers: a plain value, at first that of a RAM just
// formatted. Every `key` given to it must be one of the seven.
class Tables {
public:
    Tables();
    bool operator==(const Tables&) const = default;

    // Takes the tables from the image of a whole RAM, whatever that holds. False if something had to be
    // left out: a record that was being rewritten, or entries that contradict each other.
    bool load(std::string_view image);

    void storeIn(Bytes& image) const;

    // The transfers that bring a RAM from `stored` to these tables.
    std::vector<Transfer> changesSince(const Tables& stored) const;

    const KeyIncore_t& getKeyBlock(int key) const;

    // Gives the key enough blocks for a record of `length` bytes, of the type that it got with its first
    // record, and marks it written. If too few are free the result is false, and it loses those it had.
    bool keyDataSizeCheck(int key, unsigned length);

    // Where the first `length` bytes of the key's blocks are; nothing if it has fewer.
    std::vector<Extent> mapBlocksToICKey(int key, unsigned length) const;

    // Also resets the key's entry. Its file header stays.
    void freeBlocks(int key);

    // False if other keys hold all headers.
    bool updateFileSize(const SramHdr_t& header);
    std::optional<unsigned> getFileSize(int key) const;

private:
    static constexpr std::size_t FILE_COUNT = 3;

    KeyIncore_t& entryOf(int key);
    std::vector<unsigned> blocksOf(int owner, BlockType type) const;
    bool isSound(int key) const;
    void dropWhatIsUnsound();

    Transfer keyTable() const;
    Transfer ownerArea(BlockType type) const;
    Transfer headerArea() const;

    std::array<KeyIncore_t, hasramshare::KEY_COUNT> keys;
    std::array<int, BLOCK_COUNT + MBLOCK_COUNT> owners{};  // Of the regular blocks, then of the mini blocks.
    std::array<SramHdr_t, FILE_COUNT> headers;
};

}  // namespace hasram
