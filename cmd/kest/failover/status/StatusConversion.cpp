/*
 * Converts status lists to RPC arrays and back. On the way out, an array is allocated, then its
 * entries, then the texts of each entry; on the way in, the array is taken over, copied entry by
 * entry and released. All storage comes from the malloc family and starts zeroed, so an array
 * abandoned half way holds only valid or null pointers and can still be released by the XDR free
 * operation.
 */
#include "failover/status/StatusConversion.h"

#include <cstring>
#include <span>
#include <string_view>

#include <libQOZ/Log.h>

#include "rpc/Xdr.h"

namespace {

using fmshare::FOCBusStatusEntry;
using fmshare::FODiskStatusEntry;

// The copy must come from malloc, as strdup's does, because the XDR free operation releases it.
bool copyText(const std::string& text, char*& copy) {
    copy = strdup(text.c_str());
    return copy != nullptr;
}

// The field came from another program, and may lack its terminator.
template <std::size_t size>
bool copyText(const char (&field)[size], char*& copy) {
    // Copying stops at a terminator or after size - 1 characters, so the read never leaves the
    // field.
    copy = strndup(field, size - 1);
    return copy != nullptr;
}

template <std::size_t size>
void fillField(char (&field)[size], std::string_view text) {
    // The number of characters copied is also the index of the terminator: "abcdef" in a field of
    // 4 becomes "abc", ended at index 3.
    field[text.copy(field, size - 1)] = '\0';
}

// Every RPC array is a count and a pointer, but under names of its own.
template <class Array>
auto entriesOf(const Array& array) {
    // The members are bound by position, so an array type must consist of exactly the count and
    // then the pointer.
    const auto& [count, entries] = array;
    return std::span(entries, count);
}

// Declared ahead because a community packs its interfaces with this, while this packs each
// community.
template <class Container, class Array>
bool packEntries(const Container& container, Array& array);

bool pack(const FODiskStatusEntry& disk, fo_disk_status_entry& entry) {
    entry.threshold = disk.threshold;
    entry.available = disk.available;
    return copyText(disk.device, entry.device);
}

bool pack(const FOCBusStatusEntry& path, fo_cbus_status_entry& entry) {
    entry.result = path.result;
    return copyText(path.name, entry.name);
}

bool pack(const MANIfEntry& interface, fo_comm_if_entry& entry) {
    entry.value0 = interface.value0;
    entry.status = interface.status;
    entry.logical = interface.logical;
    entry.flag2 = interface.flag2;
    return copyText(interface.text1, entry.text1) && copyText(interface.text2, entry.text2) &&
           copyText(interface.text3, entry.text3);
}

// The interface array is allocated even for a community without interfaces, and then has a count
// of 0. The chain stops at the first failure and leaves the remaining pointers null.
bool pack(const MANCommunityEntry& community, fo_comm_status_entry& entry) {
    entry.groupStatus = community.groupStatus;
    entry.interfaces = allocateForXdr<fo_comm_if_list_t>();
    return copyText(community.name, entry.name) && entry.interfaces != nullptr &&
           packEntries(community.ifEntries, *entry.interfaces);
}

template <class Container, class Array>
bool packEntries(const Container& container, Array& array) {
    // The zeroed array already stands for no entries. Asking calloc for none may give null, which
    // would be taken for a failure.
    if (container.empty()) return true;

    auto& [count, entries] = array;
    entries = allocateForXdr<std::remove_reference_t<decltype(*entries)>>(container.size());
    if (entries == nullptr) return false;
    for (const auto& element : container) {
        // The count goes up before the outcome is known, so that a partly filled entry is released
        // too. If the second of three fails, the count is 2.
        if (!pack(element, entries[count++])) return false;
    }
    return true;
}

template <class Container, class Array>
int packArray(const Container& container, Array*& array) {
    array = allocateForXdr<Array>();
    if (array == nullptr) {
        QEL_LOG(Severity::Err, MEM_ALLOC_FAILED, "status_array");
        return MEM_ALLOC_FAILED;
    }
    // On failure the partial array stays with the caller, who has to release it.
    return packEntries(container, *array) ? 0 : MEM_ALLOC_FAILED;
}

FODiskStatusEntry unpack(const fo_disk_status_entry& entry) {
    return {entry.device, entry.threshold, entry.available};
}

FOCBusStatusEntry unpack(const fo_cbus_status_entry& entry) {
    return {entry.name, static_cast<qel::PassFail>(entry.result)};
}

MANIfEntry unpack(const fo_comm_if_entry& entry) {
    MANIfEntry interface {};
    interface.value0 = entry.value0;
    fillField(interface.text1, entry.text1);
    fillField(interface.text2, entry.text2);
    fillField(interface.text3, entry.text3);
    interface.status = static_cast<std::int32_t>(entry.status);
    interface.logical = entry.logical != 0;
    interface.flag2 = entry.flag2 != 0;
    return interface;
}

MANCommunityEntry unpack(const fo_comm_status_entry& entry) {
    MANCommunityEntry community;
    community.setName(entry.name);
    community.groupStatus = static_cast<std::int32_t>(entry.groupStatus);
    // A null pointer here means a community without interfaces.
    if (entry.interfaces != nullptr) {
        for (const auto& interface : entriesOf(*entry.interfaces))
            community.ifEntries.push_back(unpack(interface));
    }
    return community;
}

// The XDR routine comes first so that callers name only that, and the two types are deduced.
template <auto routine, class Array, class Container>
void unpackArray(Array* array, Container& container) {
    if (array == nullptr) return;

    XdrOwned<Array, routine> owned;
    owned.record = *array;
    // Only the outer block goes here. The entries that it pointed to now belong to the owned
    // record, and are still read below.
    std::free(array);
    for (const auto& entry : entriesOf(owned.record)) container.push_back(unpack(entry));
}

}  // namespace

int toArray(const std::list<FODiskStatusEntry>& disks, fo_disk_status_t*& array) {
    return packArray(disks, array);
}

int toArray(const std::list<FOCBusStatusEntry>& paths, fo_cbus_status_t*& array) {
    return packArray(paths, array);
}

int toArray(const std::vector<MANCommunityEntry>& communities, fo_comm_status_t*& array) {
    return packArray(communities, array);
}

void fromArray(fo_disk_status_t* array, std::list<FODiskStatusEntry>& disks) {
    unpackArray<xdr_fo_disk_status_t>(array, disks);
}

void fromArray(fo_cbus_status_t* array, std::list<FOCBusStatusEntry>& paths) {
    unpackArray<xdr_fo_cbus_status_t>(array, paths);
}

void fromArray(fo_comm_status_t* array, std::vector<MANCommunityEntry>& communities) {
    unpackArray<xdr_fo_comm_status_t>(array, communities);
}
