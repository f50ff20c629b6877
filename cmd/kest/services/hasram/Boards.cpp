/*
 * Carries out the store's requests on the real hardware. Transfers go through one console bus
 * proxy per board, while power and role questions go to the failover manager behind pFMgr. The
 * self-test bypasses the proxies: it takes the board's RAM lock, opens the console bus library,
 * runs the test and closes the library again.
 */
#include "services/hasram/Boards.h"

#include <array>

#include <libQOZ/Log.h>
#include <platform/base/QELComponent.h>
#include <platform/proxies/AutoLock.h>
#include <platform/proxies/ConsoleBusCommProxy.h>
#include <platform/proxies/SelfTest.h>

#include "base/Globals.h"
#include "failover/FailoverMgr.h"

namespace hasram {
namespace {

constexpr int LOCK_SECONDS = 60;
constexpr int TEST_OFFSET = 0;
constexpr int TEST_WORD_BITS = 32;
constexpr int TEST_PATTERNS = 15;

// The lock is built with qel::THROW, so a failure may arrive as a thrown int. Catching it here
// gives the caller one code to test, with 0 for a lock that is held.
int lockRam(AutoLock& lock, int board) {
    try {
        return lock.lock(TorkObject::sramLock(board));
    } catch (const int restarted) {
        return restarted;
    }
}

class RealBoards : public Boards {
public:
    int getBytes(int board, unsigned offset, std::span<char> bytes) override {
        return rams.at(board).getBytes(offset, bytes.data(), bytes.size());
    }

    int setBytes(int board, unsigned offset, std::string_view bytes) override {
        return rams.at(board).setBytes(offset, bytes.data(), bytes.size());
    }

    int postTestsSram(int board) override;

    bool isCSBOn(int board) override { return pFMgr->isCSBOn(board); }
    bool isCSBCurrentlyOff(int board) override { return pFMgr->isCSBCurrentlyOff(board, qel::YES); }
    qel::RoleType getRole() override { return pFMgr->getRole(); }

private:
    // The index is the board number, so the order here must match the numbers given to sram().
    // Through at(), a number past the end throws instead of reaching a wrong board.
    const std::array<ConsoleBusCommProxy, qel::CSB_COUNT> rams{
        ConsoleBusCommProxy(TorkObject::sram(0), TORK_DOOR, qel::RETRY),
        ConsoleBusCommProxy(TorkObject::sram(1), TORK_DOOR, qel::RETRY)};
};

int RealBoards::postTestsSram(int board) {
    AutoLock lock(qel::LOCK_EXPLICIT, LOCK_SECONDS, qel::THROW);
    if (const int code = lockRam(lock, board)) {
        QEL_LOG(Severity::Err, KEST_RESOURCE_LOCK_FAILED, code);
        return KEST_RESOURCE_LOCK_FAILED;
    }
    if (const int code = tpk_cbus_open(0)) {
        QEL_LOG(Severity::Err, LIBTPKPOST_CALL_FAILED, "tpk_cbus_open failed", code);
        return code;
    }

    const int rc = tpk_bbsram_test(QELComponent::CSB, board, TEST_OFFSET, TEST_WORD_BITS, TEST_PATTERNS);
    if (rc != 0) {
        QEL_LOG(Severity::Err, ERROR_ACCESSING_CSB_SRAM, QELComponent(QELComponent::CSB, board).msgString(),
                rc);
    }
    // A failed close is only logged: the caller gets the verdict on the RAM, which is already
    // known.
    if (const int code = tpk_cbus_close()) {
        QEL_LOG(Severity::Err, LIBTPKPOST_CALL_FAILED, "tpk_cbus_close failed", code);
    }
    return rc;
}

}  // namespace

std::unique_ptr<Boards> boardsOfThisMachine() { return std::make_unique<RealBoards>(); }

}  // namespace hasram
