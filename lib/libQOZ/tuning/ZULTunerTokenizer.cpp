#include <fcntl.h>

#include <libQOZ/Log.h>
#include <libQOZ/ZULTunerTokenizer.h>
#include <platform/base/Files.h>

#include "TuningText.h"

namespace {

constexpr mode_t TUNING_FILE_MODE = 0644;

int reportOpenFailure(const char* path) {
    constexpr int UNSPECIFIED_ERROR = 1;
    QEL_LOG(Severity::Err, FILE_OPEN_FAILED, path, UNSPECIFIED_ERROR);
    return -1;
}

}  // namespace

int ZULTunerTokenizer::getPage(const char* path) {
    *this = {};
    std::string content;
    if (qel::readFile(path, content) != 0) return reportOpenFailure(path);

    std::string_view rest = content;
    while (!rest.empty() && lines.size() + 1 < MAX_FILE_SIZE) {
        const std::string_view line = rest.substr(0, rest.find('\n'));
        if (line.size() >= MAX_LINE_LEN) break;
        lines.emplace_back(line);
        rest.remove_prefix(std::min(line.size() + 1, rest.size()));
    }
    wholeFile = rest.empty();
    return 0;
}

int ZULTunerTokenizer::nextToken() {
    if (lineNumber <= lines.size()) ++lineNumber;
    return lineNumber <= lines.size() ? 0 : -1;
}

const char* ZULTunerTokenizer::getTokenString() const {
    return lineNumber >= 1 && lineNumber <= lines.size() ? lines[lineNumber - 1].c_str() : "";
}

ZULTunerTokenizer::TokenType ZULTunerTokenizer::getTokenType() const {
    const std::string_view text = qel::afterWhiteSpace(getTokenString());
    if (text.empty()) return BLANK;
    const bool tuning = std::isalnum(static_cast<unsigned char>(text.front())) != 0 || text.front() == '=';
    return tuning ? TUNING_LINE : IGNORED;
}

void ZULTunerTokenizer::updateBuffer(int lineNum, const char* text) {
    if (lineNum >= 1 && lineNum <= std::ssize(lines) && text != nullptr) lines[lineNum - 1] = text;
}

int ZULTunerTokenizer::updatePage(const char* path) {
    if (!wholeFile) return -1;
    std::string content;
    for (const std::string& line : lines) content += line + '\n';

    const qel::UniqueFd file(::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, TUNING_FILE_MODE));
    if (!file) return reportOpenFailure(path);
    return qel::writeAll(file.get(), content) == 0 ? 0 : -1;
}
