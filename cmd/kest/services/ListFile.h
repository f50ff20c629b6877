#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <libQOZ/Log.h>
#include <platform/base/LineReader.h>

// What the files of the checkpoint list and of the command table have in common: one entry a line.

// Whether a reader gets `line` back as one whole line.
bool fitsOneLine(std::string_view line);

// Replaces the file whole or not at all. 0 or FILE_OPEN_FAILED. The new file is made in `tmpDir`, where
// file propagation does not see it; if it cannot take its place, `notMoved` is logged with both paths.
int writeListFile(const std::string& path, const std::string& tmpDir, std::string_view lines,
                  qel::LogFormat notMoved);

// Offers each entry to `take`, and logs those that it refuses. 0, or KEST_ACCESS_CONFIG_FILE, logged with
// `title`, if the file could not be read to its end.
int readListFile(qel::LineReader& file, const char* title,
                 const std::function<bool(const std::string&)>& take);
