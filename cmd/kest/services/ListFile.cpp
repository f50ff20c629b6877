/*
 * Reads and writes list files of one entry a line, leaving the meaning of a line to the caller.
 */
#include "services/ListFile.h"

#include <platform/base/Files.h>

namespace {

// Whoever could write to a list could have commands run as root.
constexpr mode_t LIST_MODE = 0644;

}  // namespace

bool fitsOneLine(std::string_view line) {
    // A line of exactly MAX_LINE characters still fits; the newline that ends it is not counted.
    return line.size() <= qel::LineReader::MAX_LINE && line.find('\n') == std::string_view::npos;
}

int writeListFile(const std::string& path, const std::string& tmpDir, std::string_view lines,
                  qel::LogFormat notMoved) {
    qel::TempFile next(tmpDir, "", LIST_MODE);
    // Nothing is written if the temporary file could not be made, and its own error is the one
    // logged.
    const int error = next.error() != 0 ? next.error() : qel::writeAll(next.fd(), lines);
    if (error != 0) {
        QEL_LOG(Severity::Err, FILE_OPEN_FAILED, next.path(), error);
        return FILE_OPEN_FAILED;
    }
    if (next.moveTo(path) != 0) {
        QEL_LOG(Severity::Info, notMoved, next.path(), path);
        return FILE_OPEN_FAILED;
    }
    return 0;
}

int readListFile(qel::LineReader& file, const char* title,
                 const std::function<bool(const std::string&)>& take) {
    for (std::string line; file.nextEntry(line);) {
        // A refused entry is logged and skipped; the rest are still read and the result can be 0.
        if (!take(line)) QEL_LOG(Severity::Err, INVALID_STRING_FORMAT_FOUND, line);
    }
    // The loop ends both at the end of the file and on a read error, and only this tells them
    // apart.
    if (!file.failed()) return 0;
    QEL_LOG(Severity::Err, KEST_ACCESS_CONFIG_FILE, title);
    return KEST_ACCESS_CONFIG_FILE;
}
