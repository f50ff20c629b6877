#pragma once

#include <atomic>
#include <list>
#include <memory>

#include <libKEST/fmshare.h>
#include <libKEST/hasramshare.h>
#include <libQOZ/DoorService.h>
#include <platform/base/Types.h>

struct Outcome;

namespace hasram {
class Boards;
class Store;
}  // namespace hasram

// Door service 5: records under seven keys, and files under three of them, kept in the static RAMs of both
// CSBs. The spare never writes to a RAM.
//
// Any thread may call. Calls are served one at a time and wait as long as tork is away. They take no lock
// of the failover manager or of file propagation, so a caller may hold those.
class FOHASram : public DoorService {
public:
    // Throws ERROR_GETTING_SC_NUMBER or MEM_ALLOC_FAILED.
    FOHASram();
    ~FOHASram() override;

    void methodDispatch() override;

    // NO: a RAM that is invalid or out of date is filled from the other one, and formatted only if there
    // is none to fill it from. YES: both are tested and formatted. 0 if at least one can be used.
    int initSram(qel::YesNo full);

    // Stores the file and its modification time. 0, -1 or a message number.
    int writeFile(hasramshare::HASramKey key, const char* path);

    // The newer of the file and its stored copy replaces the other; but the file is replaced only if
    // `restore` is YES, and then whole or not at all. INVALID_HASRAM_BLOCK_TYPE if no copy is stored.
    // Restoring calls this daemon's own command-synchronisation service.
    int syncHASramFile(hasramshare::HASramKey key, const char* path, qel::YesNo restore);

    // Appends the state of this controller's RAM, then that of the other.
    void getSRAMStatus(std::list<fmshare::FOHASRAMStatusEntry>& list);

private:
    Outcome admit(unsigned method);
    Outcome serve(unsigned method);

    Outcome hasramRead();
    Outcome hasramWrite();
    Outcome hasramOpen();
    Outcome hasramClose();

    bool isInitialized() const;

    std::unique_ptr<hasram::Boards> boards;
    std::unique_ptr<hasram::Store> store;
    std::atomic<bool> sramInitialized = false;
};
