/*
 * Reads a verdict file to its end, each entry overriding the one before.
 */
#include "failover/status/PostStatus.h"

#include <cerrno>

#include <libQOZ/Log.h>
#include <platform/base/LineReader.h>

std::optional<int> readPostStatus(const std::string& path, qel::PassFail& result) {
    qel::LineReader file(path);
    if (!file.opened()) {
        if (file.error() == ENOENT) return std::nullopt;
        QEL_LOG(Severity::Notice, FILE_STAT_FAILED, path, file.error());
        return FILE_STAT_FAILED;
    }

    // Any entry but exactly FAILED is a pass. The result may already have changed when a later
    // read fails.
    for (std::string line; file.nextEntry(line);) result = qel::passIf(line != "FAILED");
    if (!file.failed()) return 0;
    QEL_LOG(Severity::Notice, FILE_PARSING_FAILED, path, file.lineNumber());
    return FILE_PARSING_FAILED;
}
