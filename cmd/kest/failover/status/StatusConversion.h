#pragma once

#include <kestrpc.h>

#include <cstdlib>
#include <list>
#include <vector>

#include <libKEST/fmshare.h>

// Between the status containers and their RPC arrays.

// `array` becomes a new array, for the XDR free operation to release even if it was left partly filled.
// 0 or MEM_ALLOC_FAILED.
int toArray(const std::list<fmshare::FODiskStatusEntry>& disks, fo_disk_status_t*& array);
int toArray(const std::list<fmshare::FOCBusStatusEntry>& paths, fo_cbus_status_t*& array);
int toArray(const std::vector<MANCommunityEntry>& communities, fo_comm_status_t*& array);

// Appends the entries, with texts cut to their fields, and releases the array, which may be null.
void fromArray(fo_disk_status_t* array, std::list<fmshare::FODiskStatusEntry>& disks);
void fromArray(fo_cbus_status_t* array, std::list<fmshare::FOCBusStatusEntry>& paths);
void fromArray(fo_comm_status_t* array, std::vector<MANCommunityEntry>& communities);

// Zeroed storage of the kind that the XDR free operation releases; null if there is none.
template <class Record>
Record* allocateForXdr(std::size_t count = 1) {
    return static_cast<Record*>(std::calloc(count, sizeof(Record)));
}
