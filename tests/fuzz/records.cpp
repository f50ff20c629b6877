// The records that come from the peer over RPC, and what is made of them.

#include <sstream>
#include <utility>

#include "failover/rules/ClockFollowing.h"
#include "failover/rules/Faults.h"
#include "failover/status/StatusConversion.h"
#include "fuzz/Driver.h"
#include "rpc/Xdr.h"

// The protocol bounds no string and no array. The RPC library asks for as much memory as a record claims
// to need, and must get a refusal as it would without the sanitizer.
extern "C" const char* __asan_default_options() {  // NOLINT(bugprone-reserved-identifier)
    return "allocator_may_return_null=1:max_allocation_size_mb=32";
}

namespace fuzz {
namespace {

template <class Record, auto routine>
bool decode(std::string_view wire, XdrOwned<Record, routine>& owned) {
    std::string bytes(wire);
    XDR stream;
    xdrmem_create(&stream, bytes.data(), bytes.size(), XDR_DECODE);
    return routine(&stream, &owned.record) != 0;
}

template <class Record, auto routine>
std::string encode(XdrOwned<Record, routine>& owned) {
    std::string bytes(xdr_sizeof(xdrRoutine(routine), &owned.record), '\0');
    XDR stream;
    xdrmem_create(&stream, bytes.data(), bytes.size(), XDR_ENCODE);
    expect(routine(&stream, &owned.record) != 0, "what was decoded can be encoded");
    return bytes;
}

// No input is that long, and megabytes that are granted only to be released take nearly all of the time.
bool claimsMegabytes(std::string_view wire) {
    constexpr std::uint32_t LEAST = 1 << 12;
    constexpr std::uint32_t REFUSED = 32 << 20;
    while (!wire.empty()) {
        std::uint32_t word = 0;
        takeBytes(wire, sizeof word).copy(reinterpret_cast<char*>(&word), sizeof word);
        if (ntohl(word) >= LEAST && ntohl(word) <= REFUSED) return true;
    }
    return false;
}

template <class Record, bool_t (*routine)(XDR*, Record*)>
void plainRecord(std::string_view wire) {
    XdrOwned<Record, routine> owned;
    if (!claimsMegabytes(wire) && decode(wire, owned)) encode(owned);
}

template <class Container, class Array>
void convertThereAndBack(Array*& array) {
    Container container;
    fromArray(std::exchange(array, nullptr), container);
    expect(toArray(container, array) == 0, "a container can be made an array");
}

// Empty for what cannot be decoded.
std::string afterConversion(std::string_view wire) {
    OwnedFOStatus status;
    if (!decode(wire, status)) return {};
    convertThereAndBack<std::list<fmshare::FODiskStatusEntry>>(status.record.fo_disks);
    convertThereAndBack<std::vector<MANCommunityEntry>>(status.record.fo_communities);
    convertThereAndBack<std::list<fmshare::FOCBusStatusEntry>>(status.record.fo_cbus_paths);
    return encode(status);
}

void failoverStatus(std::string_view wire) {
    if (claimsMegabytes(wire)) return;
    const std::string once = afterConversion(wire);
    expect(afterConversion(once) == once, "once its texts are cut to their fields, a status stays as it is");
}

void systemStatus(std::string_view wire) {
    XdrOwned<SysStatusRPCType, xdr_SysStatusRPCType> words;
    if (!decode(wire, words)) return;
    const SystemStatusType peer = fromRPC(words.record);
    expect(fromRPC(toRPC(peer)) == peer, "the status words arrive as they were sent");

    std::ostringstream() << peer;
    clockToFollow(peer, {qel::CLOCK_SYNTHESIZER, 0});
    const FaultEvidence onMain{.role = qel::MAIN, .own = {}, .peer = peer, .anyCSBOn = true};
    expect(spareIsUnfit(onMain) == !disablingFaults(onMain).empty(), "an unfit spare has a fault to show");
    describe(triggeringFaults(onMain), ", ", "");
}

// Small numbers only.
std::string words(std::initializer_list<char> numbers) {
    std::string bytes;
    for (const char number : numbers) bytes += {0, 0, 0, number};
    return bytes;
}

std::string text(char length) { return words({length}) + std::string(RNDUP(length), 'x'); }

std::string statusWithOneOfEach() {
    const std::string disks = words({1, 1}) + text(4) + words({10, 20});
    const std::string memory = words({1, 10, 20});
    const std::string interfaces = words({1, 1, 0}) + text(4) + text(4) + text(48) + words({0, 1, 0});
    const std::string communities = words({1, 1}) + text(4) + words({0}) + interfaces;
    const std::string paths = words({1, 1}) + text(4) + words({0});
    return text(4) + words({qel::SPARE}) + disks + memory + communities + words({0}) + paths + words({1});
}

}  // namespace

std::vector<Target> targets() {
    watchLog();
    expect(!afterConversion(statusWithOneOfEach()).empty(), "the seed is a status");
    return {
        {failoverStatus, {statusWithOneOfEach()}},
        {systemStatus, {words({0, 1, 3, 1, 1, 1, 0, 0, 3, 75, 0})}},
        {plainRecord<fo_file_ownership_result, xdr_fo_file_ownership_result>, {words({0, 1, 2})}},
        {plainRecord<kestproc_finish_rcpit_1_argument, xdr_kestproc_finish_rcpit_1_argument>,
         {text(4) + text(1) + text(0)}},
    };
}

}  // namespace fuzz
