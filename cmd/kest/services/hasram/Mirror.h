#pragma once

#include <array>
#include <list>
#include <vector>

#include <libKEST/fmshare.h>
#include <platform/base/QELTimer.h>

#include "services/hasram/Ram.h"
#include "services/hasram/Tables.h"

namespace hasram {

// The two RAMs as one. For one thread at a time; a result is 0 or a message number, and is logged.
//
// Only a copy that has taken every change is read. A change goes to one copy after the other, under a Note,
// so that whenever the daemon dies, the next main finds a whole copy and knows which it is.
class Mirror {
public:
    Mirror(Boards& boards, int localBoard);

    // For when the other controller has been, or is, in charge of the RAMs.
    void forget();

    // Takes the tables from the best copy and fills the other from it; formats both if neither is of use.
    // Succeeds if one copy is then in step, and leaves `tables` alone otherwise.
    int setupSram(Tables& tables);

    // Tests and formats both, whatever they hold.
    int format(Tables& tables);

    bool isSetUp() const;

    // Whether a board that is on is out of step, and has not just failed to be brought back.
    bool wantsSetUp() const;

    int sramRead(std::span<const Extent> blocks, Bytes& bytes);

    // Succeeds if at least one copy took all the transfers, which are those of a change to `key`.
    int sramWrite(int key, std::span<const Transfer> transfers);

    // Local copy first. A RAM without its signature gets its self-test, but only from the controller in
    // charge: to the other, a RAM that is just being filled looks the same.
    std::list<fmshare::FOHASRAMStatusEntry> status(bool inCharge);

private:
    enum class State {
        Unknown,  // Not looked at since this controller took charge.
        InStep,
        Unsure,  // Was in step until a change that no copy is known to have taken.
        Behind,  // Missed a change, or lost its content.
    };

    struct Copy {
        Ram ram;
        State state = State::Unknown;

        // Gives `rc`, having learnt from it.
        int noting(int rc);

        // A board without power comes back without a signature, and so misleads nobody.
        bool mayKeepOldRecords() const { return !ram.isCurrentlyOff(); }
    };

    struct Survey;

    Copy& otherThan(const Copy& copy) { return copies[&copy == copies.data() ? 1 : 0]; }

    static Survey survey(Copy& copy);
    static int spread(Survey& source, Survey& other, Tables& tables);
    static int startAfresh(std::span<Survey> surveys, Tables& tables);
    int change(Copy& copy, int key, std::span<const Transfer> transfers);
    int carryOnAlone(Copy& copy);
    void restIfLagging();

    std::array<Copy, 2> copies;  // Local, remote.
    QELTimer rest;
};

}  // namespace hasram
