/*
 * Moves bytes to and from one board's RAM and turns whatever goes wrong into a few message
 * numbers. Transfers pass through get() and put(), which retry while tork is away and let judged()
 * log and translate the answer. Reads and writes end by fetching the signature again, since a RAM
 * that lost its power meanwhile can answer every transfer and yet have lost its content.
 */
#include "services/hasram/Ram.h"

#include <platform/base/QELComponent.h>

#include "base/Retry.h"

namespace hasram {
namespace {

constexpr qel::LogFormat READING_LOCAL = "++   Looping on pLCSBSram->getBytes ...";
constexpr qel::LogFormat READING_REMOTE = "++   Looping on pRCSBSram->getBytes ...";
constexpr qel::LogFormat WRITING_LOCAL = "++   Looping on pLCSBSram->setBytes ...";
constexpr qel::LogFormat WRITING_REMOTE = "++   Looping on pRCSBSram->setBytes ...";
constexpr qel::LogFormat WRITING_KEYS = "++   Looping on cb->setBytes ...";
constexpr qel::LogFormat FORMATTING = "++   Looping on pCSBSram->setBytes ...";

}  // namespace

std::string Ram::name() const { return QELComponent(QELComponent::CSB, board).msgString(); }

int Ram::isSramValid() const {
    // Power is asked about first, so that a board that is off is not reported as an access error.
    if (isCurrentlyOff()) return FO_CSB_POWERED_OFF;
    const int rc = checkSignature();
    if (rc == 0) QEL_LOG(Severity::Debug, "[CSB SRAM %d] found valid signature", board);
    return rc;
}

int Ram::readImage(Bytes& image) const {
    image.clear();
    const int rc =
        get({0, HASRAM_MAX_SIZE}, image, {local ? READING_LOCAL : READING_REMOTE, Severity::Warning});
    // The signature inside the image will not do: it was read first, and would not show a loss
    // during the rest of the transfer.
    return rc != 0 ? rc : checkSignature();
}

int Ram::readBlocks(std::span<const Extent> blocks, Bytes& bytes) const {
    bytes.clear();
    for (const Extent& block : blocks) {
        if (const int rc = get(block, bytes, {READING_LOCAL, Severity::Info})) return rc;
    }
    return checkSignature();
}

// Keeps the given order and stops at the first failure. Mirror depends on both, as its Notes must
// enclose the change they announce.
int Ram::write(std::span<const Transfer> transfers) const {
    const Reporting ofKeys{WRITING_KEYS, Severity::Warning};
    const Reporting ofOthers{local ? WRITING_LOCAL : WRITING_REMOTE, Severity::Info};
    for (const Transfer& transfer : transfers) {
        // Only a transfer that starts exactly at the keys is reported as one of keys; a repair of
        // all tables starts at 16 and is not.
        if (const int rc = put(transfer, transfer.offset == HASRAM_KEYS_OFFSET ? ofKeys : ofOthers))
            return rc;
    }
    return checkSignature();
}

int Ram::configSram(Bytes image) const {
    // The test comes before the filling, so that nothing it leaves in the RAM can survive.
    if (const int rc = postTestsSram()) return rc;
    if (isCurrentlyOff()) {
        QEL_LOG(Severity::Err, FO_CSB_POWERED_OFF, name());
        return FO_CSB_POWERED_OFF;
    }

    // The signature comes last, so that a RAM that is only partly filled has none.
    const Reporting reporting{FORMATTING, Severity::Err};
    image.replace(HASRAM_SIGNATURE_OFFSET, HASRAM_SIGNATURE_SIZE, HASRAM_SIGNATURE_SIZE, '\0');
    if (const int rc = put({0, image}, reporting)) return rc;
    if (const int rc = put({HASRAM_SIGNATURE_OFFSET, signature()}, reporting)) return rc;

    // Had the power failed between the two, an empty RAM would now be signed.
    Bytes held;
    if (const int rc = readImage(held)) return rc;
    // Compares the last 131064 bytes, which is all but the 8 of the signature, blanked in `image`
    // but present in `held`.
    if (held.ends_with(std::string_view(image).substr(HASRAM_SIGNATURE_SIZE))) return 0;
    // Takes the signature back, so that later checks do not accept the bad content. The result is
    // ignored because the call fails either way.
    put({HASRAM_SIGNATURE_OFFSET, Bytes(HASRAM_SIGNATURE_SIZE, '\0')}, reporting);
    QEL_LOG(Severity::Info, INVALID_CSB_SRAM_SIGNATURE, board);
    return INVALID_CSB_SRAM_SIGNATURE;
}

// Appends to `bytes`.
int Ram::get(Extent extent, Bytes& bytes, Reporting reporting) const {
    bytes.resize(bytes.size() + extent.size);
    const auto call = [&] {
        // The span is made anew at each attempt and covers only the new tail: with 1024 bytes held
        // and 32 wanted, a retry fills 1024 to 1055 again and leaves the earlier blocks alone.
        return boards.getBytes(board, extent.offset, std::span(bytes).last(extent.size));
    };
    return judged(retryWhileUnavailable(reporting.busy, call), reporting.failure);
}

int Ram::put(const Transfer& transfer, Reporting reporting) const {
    const auto call = [&] { return boards.setBytes(board, transfer.offset, transfer.bytes); };
    return judged(retryWhileUnavailable(reporting.busy, call), reporting.failure);
}

int Ram::checkSignature() const {
    Bytes found(HASRAM_SIGNATURE_SIZE, '\0');
    const auto call = [&] { return boards.getBytes(board, HASRAM_SIGNATURE_OFFSET, found); };
    const auto silently = [] {};
    if (const int rc = judged(retryWhile(isUnavailable, silently, call), Severity::Err)) return rc;
    if (found == signature()) return 0;
    QEL_LOG(Severity::Info, INVALID_CSB_SRAM_SIGNATURE, board);
    return INVALID_CSB_SRAM_SIGNATURE;
}

// The board's own answer survives only in the log; callers see a single number for every failed
// transfer, including a tork that stayed away.
int Ram::judged(int answer, Severity_t severity) const {
    if (answer == 0) return 0;
    QEL_LOG(severity, ERROR_ACCESSING_CSB_SRAM, name(), answer);
    return ERROR_ACCESSING_CSB_SRAM;
}

}  // namespace hasram
