#include "services/hasram/Tables.h"

#include <algorithm>

namespace hasram {
namespace {

constexpr unsigned ENTRY_SIZE = 8;  // In the key table, and of a file header.
constexpr int NOBODY = 0;

// The blocks of one type.
struct Pool {
    unsigned firstOwner;  // In Tables::owners.
    unsigned count;
    unsigned blockSize;
    unsigned offset;
    Extent ownerArea;
};

constexpr Pool REGULAR{0, BLOCK_COUNT, HASRAM_BLOCK_SIZE, HASRAM_BLOCKS_OFFSET,
                       Extent{HASRAM_BLOCKFLAGS_OFFSET, HASRAM_BLOCKFLAGS_SIZE}};
constexpr Pool MINI{BLOCK_COUNT, MBLOCK_COUNT, HASRAM_MBLOCK_SIZE, HASRAM_MBLOCKS_OFFSET,
                    Extent{HASRAM_MBLOCKFLAGS_OFFSET, HASRAM_MBLOCKFLAGS_SIZE}};
constexpr std::array BLOCK_TYPES{BLOCK_TYPE_REGULAR, BLOCK_TYPE_MINI};

const Pool& poolOf(BlockType type) { return type == BLOCK_TYPE_MINI ? MINI : REGULAR; }

unsigned getBlocksNeeded(unsigned length, const Pool& pool) {
    return (length + pool.blockSize - 1) / pool.blockSize;
}

int keyAt(int index) { return hasramshare::FIRST_KEY + index * hasramshare::KEY_STEP; }
int indexOf(int key) { return (key - hasramshare::FIRST_KEY) / hasramshare::KEY_STEP; }

Bytes keysItoS(const KeyIncore_t& entry) {
    Bytes bytes = wordBytes(entry.key);
    for (const int byte : std::array<int, 4>{entry.defined, entry.blockCount, entry.type, entry.state}) {
        bytes += static_cast<char>(byte);
    }
    return bytes;
}

KeyIncore_t keysStoI(std::string_view bytes) {
    const auto byte = [&](unsigned n) { return static_cast<std::uint8_t>(bytes[WORD_SIZE + n]); };
    return {static_cast<int>(wordAt(bytes, 0)), byte(0), byte(1), static_cast<BlockType>(byte(2)), byte(3)};
}

SramHdr_t headerAt(std::string_view image, unsigned index) {
    const unsigned offset = KEST_INTERNAL_OFFSET + index * ENTRY_SIZE;
    return {static_cast<int>(wordAt(image, offset)), wordAt(image, offset + WORD_SIZE)};
}

}  // namespace

Tables::Tables() {
    for (int i = 0; i < hasramshare::KEY_COUNT; ++i) keys[i].key = keyAt(i);
}

bool Tables::load(std::string_view image) {
    for (unsigned i = 0; i < keys.size(); ++i)
        keys[i] = keysStoI(image.substr(HASRAM_KEYS_OFFSET + i * ENTRY_SIZE));
    for (unsigned i = 0; i < headers.size(); ++i) headers[i] = headerAt(image, i);
    for (const Pool& pool : {REGULAR, MINI}) {
        for (unsigned n = 0; n < pool.count; ++n) {
            owners[pool.firstOwner + n] =
                static_cast<int>(wordAt(image, pool.ownerArea.offset + n * WORD_SIZE));
        }
    }

    const Tables found = *this;
    const int changingKey = Note::in(image).changingKey;
    if (isKey(changingKey)) freeBlocks(changingKey);
    dropWhatIsUnsound();
    return changingKey == 0 && *this == found;
}

void Tables::dropWhatIsUnsound() {
    for (int i = 0; i < hasramshare::KEY_COUNT; ++i) {
        if (!isSound(keyAt(i))) freeBlocks(keyAt(i));
    }
    std::ranges::replace_if(
        owners, [](int owner) { return !isKey(owner); }, NOBODY);
    for (SramHdr_t& header : headers) {
        if (!isKey(header.key) || header.size == 0 || header.size > MAX_FILE_SIZE) header = {};
    }
}

bool Tables::isSound(int key) const {
    const KeyIncore_t& entry = getKeyBlock(key);
    if (entry.key != key || std::ranges::count(owners, key) != entry.blockCount) return false;
    if (entry.blockCount == 0) {
        return entry.type == BLOCK_TYPE_UNKNOWN && entry.state == hasramshare::NOT_WRITTEN;
    }
    return std::ranges::count(BLOCK_TYPES, entry.type) == 1 && entry.state == hasramshare::WRITTEN &&
           entry.defined != 0 && blocksOf(key, entry.type).size() == entry.blockCount;
}

void Tables::storeIn(Bytes& image) const {
    for (const Transfer& area :
         {headerArea(), keyTable(), ownerArea(BLOCK_TYPE_REGULAR), ownerArea(BLOCK_TYPE_MINI)}) {
        image.replace(area.offset, area.bytes.size(), area.bytes);
    }
}

std::vector<Transfer> Tables::changesSince(const Tables& stored) const {
    std::vector<Transfer> changes;
    for (const BlockType type : BLOCK_TYPES) {
        const auto ownersIn = [pool = poolOf(type)](const Tables& tables) {
            return std::span(tables.owners).subspan(pool.firstOwner, pool.count);
        };
        if (!std::ranges::equal(ownersIn(*this), ownersIn(stored))) changes.push_back(ownerArea(type));
    }
    if (keys != stored.keys) changes.push_back(keyTable());
    if (headers != stored.headers) changes.push_back(headerArea());
    return changes;
}

const KeyIncore_t& Tables::getKeyBlock(int key) const { return keys.at(indexOf(key)); }

KeyIncore_t& Tables::entryOf(int key) { return keys.at(indexOf(key)); }

bool Tables::keyDataSizeCheck(int key, unsigned length) {
    KeyIncore_t& entry = entryOf(key);
    if (entry.type == BLOCK_TYPE_UNKNOWN) {
        entry.type = length > MAX_MINI_RECORD ? BLOCK_TYPE_REGULAR : BLOCK_TYPE_MINI;
    }

    const Pool& pool = poolOf(entry.type);
    const unsigned needed = getBlocksNeeded(length, pool);
    for (const unsigned block : blocksOf(NOBODY, entry.type)) {
        if (entry.blockCount >= needed) break;
        owners[pool.firstOwner + block] = key;
        ++entry.blockCount;
    }

    const bool fits = entry.blockCount >= needed;
    entry.state = hasramshare::WRITTEN;
    if (!fits) freeBlocks(key);
    entry.defined = fits ? 1 : 0;
    return fits;
}

std::vector<Extent> Tables::mapBlocksToICKey(int key, unsigned length) const {
    const BlockType type = getKeyBlock(key).type;
    const Pool& pool = poolOf(type);
    std::vector<Extent> extents;
    for (const unsigned block : blocksOf(key, type)) {
        extents.push_back({pool.offset + block * pool.blockSize, std::min(length, pool.blockSize)});
        length -= extents.back().size;
        if (length == 0) return extents;
    }
    return {};
}

void Tables::freeBlocks(int key) {
    std::ranges::replace(owners, key, NOBODY);
    entryOf(key) = {.key = key};
}

bool Tables::updateFileSize(const SramHdr_t& header) {
    auto* place = std::ranges::find(headers, header.key, &SramHdr_t::key);
    if (place == headers.end()) place = std::ranges::find(headers, NOBODY, &SramHdr_t::key);
    if (place == headers.end()) return false;
    *place = header;
    return true;
}

std::optional<unsigned> Tables::getFileSize(int key) const {
    const auto* header = std::ranges::find(headers, key, &SramHdr_t::key);
    return header != headers.end() ? std::optional(header->size) : std::nullopt;
}

std::vector<unsigned> Tables::blocksOf(int owner, BlockType type) const {
    const Pool& pool = poolOf(type);
    std::vector<unsigned> blocks;
    for (unsigned n = 0; n < pool.count; ++n) {
        if (owners[pool.firstOwner + n] == owner) blocks.push_back(n);
    }
    return blocks;
}

Transfer Tables::keyTable() const {
    Bytes bytes;
    for (const KeyIncore_t& entry : keys) bytes += keysItoS(entry);
    bytes.resize(HASRAM_KEYS_SIZE);
    return {HASRAM_KEYS_OFFSET, bytes};
}

// The area of the regular blocks has three words to spare, which get the first owners of mini blocks.
Transfer Tables::ownerArea(BlockType type) const {
    const Pool& pool = poolOf(type);
    Bytes bytes;
    for (const int owner : std::span(owners).subspan(pool.firstOwner, pool.ownerArea.size / WORD_SIZE)) {
        bytes += wordBytes(owner);
    }
    return {pool.ownerArea.offset, bytes};
}

Transfer Tables::headerArea() const {
    Bytes bytes;
    for (const SramHdr_t& header : headers) bytes += wordBytes(header.key) + wordBytes(header.size);
    return {KEST_INTERNAL_OFFSET, bytes};
}

}  // namespace hasram
