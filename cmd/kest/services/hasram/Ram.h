#pragma once

#include <span>
#include <string>

#include <libQOZ/Log.h>

#include "services/hasram/Boards.h"
#include "services/hasram/Layout.h"

namespace hasram {

// The static RAM on one CSB. Waits as long as tork is away, and logs its failures.
//
// A board can lose its power, and with that its content, at any moment and be back before anybody has
// heard of it. So the signature is looked at after the transfers, which count only if it is still there.
// A result is 0, INVALID_CSB_SRAM_SIGNATURE if it is not, or ERROR_ACCESSING_CSB_SRAM.
class Ram {
public:
    Ram(Boards& machine, int number, bool isLocal) : boards(machine), board(number), local(isLocal) {}

    std::string name() const;
    bool isOn() const { return boards.isCSBOn(board); }
    bool isCurrentlyOff() const { return boards.isCSBCurrentlyOff(board); }

    // Also FO_CSB_POWERED_OFF, which is not logged.
    int isSramValid() const;
    int postTestsSram() const { return boards.postTestsSram(board); }

    int readImage(Bytes& image) const;
    int readBlocks(std::span<const Extent> blocks, Bytes& bytes) const;
    int write(std::span<const Transfer> transfers) const;
    int write(const Transfer& transfer) const { return write({&transfer, 1}); }

    // Tests the RAM, gives it `image` and signs it. Also FO_CSB_POWERED_OFF, or the result of the test.
    int configSram(Bytes image) const;

private:
    // How a transfer reports that it has to wait, and that it failed.
    struct Reporting {
        qel::LogFormat busy;
        Severity_t failure;
    };

    int get(Extent extent, Bytes& bytes, Reporting reporting) const;
    int put(const Transfer& transfer, Reporting reporting) const;
    int checkSignature() const;
    int judged(int answer, Severity_t severity) const;
    Bytes signature() const { return board == 0 ? "VALD_SC0" : "VALD_SC1"; }

    Boards& boards;
    int board;
    bool local;
};

}  // namespace hasram
