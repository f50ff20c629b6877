#pragma once

#include <libQOZ/Log.h>

#include "propagation/lists/FileProp.h"
#include "propagation/transfer/Transfer.h"
#include "propagation/walk/Carrier.h"

// What the walks and the full synchronisation do alike with an entry.

// `format` is a literal that ends in "%s: %d, %d".
#define LOG_PROGRESS(severity, format, entry) \
    QEL_LOG(severity, format, (entry).srcFile, (entry).lastMtime, (entry).lastPropTime)

namespace propagation {

inline Transfer transferFor(const FileProp& entry, Transfer::Action action, FPropListType list) {
    return {action, entry.srcFile, entry.destFile, list, action != Transfer::Pull};
}

// A line whose path field held nothing but blanks or a slash. Nothing can ever be sent for it, and the
// walks drop it.
inline bool namesNoFile(const FileProp& entry) { return entry.srcFile.empty() || entry.destFile.empty(); }

// True if it is stored.
inline bool storeInHASram(Carrier& carrier, const FileProp& entry) {
    if (carrier.storeInHASram(entry.hasramKey, entry.srcFile) == 0) return true;
    QEL_LOG(Severity::Warning, KEST_HASRAM_STORE_FAILED, entry.srcFile);
    return false;
}

inline void logNotSent(const FileProp& entry) {
    QEL_LOG(Severity::Debug, "** [WARNING] %s is a link or directory!", entry.destFile);
}

}  // namespace propagation
