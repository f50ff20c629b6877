#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Where things are in the static RAM of a CSB. Its numbers are big-endian words of 32 bits.

namespace hasram {

using Bytes = std::string;

inline constexpr unsigned WORD_SIZE = 4;

inline constexpr unsigned HASRAM_MAX_SIZE = 0x20000;

inline constexpr unsigned HASRAM_SIGNATURE_OFFSET = 0;
inline constexpr unsigned HASRAM_SIGNATURE_SIZE = 8;
inline constexpr unsigned HASRAM_VERSION_OFFSET = HASRAM_SIGNATURE_OFFSET + HASRAM_SIGNATURE_SIZE;
inline constexpr unsigned HASRAM_VERSION_SIZE = 4;
inline constexpr unsigned HASRAM_TIMESTAMP_OFFSET = HASRAM_VERSION_OFFSET + HASRAM_VERSION_SIZE;  // See Note.
inline constexpr unsigned HASRAM_TIMESTAMP_SIZE = 4;
inline constexpr unsigned KEST_INTERNAL_OFFSET =
    HASRAM_TIMESTAMP_OFFSET + HASRAM_TIMESTAMP_SIZE;  // File headers.
inline constexpr unsigned HASRAM_UNUSED_SIZE = 592;
// Two places in the internal area that have names and no use; the file headers cover both.
inline constexpr unsigned KEST_HB0_OFFSET = KEST_INTERNAL_OFFSET;
inline constexpr unsigned KEST_HB1_OFFSET = KEST_INTERNAL_OFFSET + 16;
inline constexpr unsigned HASRAM_KEYS_OFFSET = KEST_INTERNAL_OFFSET + HASRAM_UNUSED_SIZE;
inline constexpr unsigned HASRAM_KEYS_SIZE = 800;
inline constexpr unsigned HASRAM_BLOCKFLAGS_OFFSET = HASRAM_KEYS_OFFSET + HASRAM_KEYS_SIZE;
inline constexpr unsigned HASRAM_BLOCKFLAGS_SIZE = 512;
inline constexpr unsigned HASRAM_MBLOCKFLAGS_OFFSET = HASRAM_BLOCKFLAGS_OFFSET + HASRAM_BLOCKFLAGS_SIZE;
inline constexpr unsigned HASRAM_MBLOCKFLAGS_SIZE = 128;
inline constexpr unsigned HASRAM_MBLOCKS_OFFSET = HASRAM_MBLOCKFLAGS_OFFSET + HASRAM_MBLOCKFLAGS_SIZE;
inline constexpr unsigned HASRAM_MBLOCK_SIZE = 32;
inline constexpr unsigned MBLOCK_COUNT = 32;
inline constexpr unsigned HASRAM_BLOCKS_OFFSET = HASRAM_MBLOCKS_OFFSET + MBLOCK_COUNT * HASRAM_MBLOCK_SIZE;
inline constexpr unsigned HASRAM_BLOCK_SIZE = 1024;
inline constexpr unsigned BLOCK_COUNT = 125;
static_assert(HASRAM_BLOCKS_OFFSET + BLOCK_COUNT * HASRAM_BLOCK_SIZE == HASRAM_MAX_SIZE);

// A record is its data and then their checksum. The data of a file are its bytes and then its time.
inline constexpr unsigned MAX_MINI_RECORD = 128;
inline constexpr unsigned MAX_DATA_SIZE = BLOCK_COUNT * HASRAM_BLOCK_SIZE - WORD_SIZE;
inline constexpr unsigned MAX_FILE_SIZE = MAX_DATA_SIZE - WORD_SIZE;

struct Extent {
    unsigned offset;
    unsigned size;
};

struct Transfer {
    unsigned offset;
    Bytes bytes;
};

inline Bytes wordBytes(std::uint32_t word) {
    return {static_cast<char>(word >> 24), static_cast<char>(word >> 16), static_cast<char>(word >> 8),
            static_cast<char>(word)};
}

inline std::uint32_t wordAt(std::string_view bytes, std::size_t offset) {
    std::uint32_t word = 0;
    for (const unsigned char byte : bytes.substr(offset, WORD_SIZE)) word = word << 8 | byte;
    return word;
}

// What a main leaves in the time stamp word for the next one. The checksum cannot tell it which RAM to
// believe: an old record has a good one, and so has many a torn one. Between changes the word is 0, unless
// the other RAM has its power and yet could not be written.
struct Note {
    static constexpr std::uint32_t AHEAD = 1U << 31;

    bool ahead = false;   // This RAM has changes that the other one missed.
    int changingKey = 0;  // The record of this key is being rewritten.

    static Note in(std::string_view image) {
        const std::uint32_t word = wordAt(image, HASRAM_TIMESTAMP_OFFSET);
        return {(word & AHEAD) != 0, static_cast<int>(word & ~AHEAD)};
    }

    Transfer transfer() const {
        return {HASRAM_TIMESTAMP_OFFSET, wordBytes((ahead ? AHEAD : 0) | changingKey)};
    }
};

}  // namespace hasram
