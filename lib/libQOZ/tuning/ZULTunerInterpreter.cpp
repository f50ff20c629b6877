#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>

#include <libQOZ/Log.h>
#include <libQOZ/ZULTunerInterpreter.h>

#include "../log/Words.h"
#include "Keywords.h"
#include "TuningText.h"

namespace {

// As the platform's tools write a tuning line.
std::string tuningLine(const std::string& keyword, int value) {
    const auto print = [&](char* out, std::size_t size) {
        return std::snprintf(out, size, "    %s\t%s %d", keyword.c_str(), "=", value);
    };
    std::string line(static_cast<std::size_t>(print(nullptr, 0)), '\0');
    print(line.data(), line.size() + 1);
    return line;
}

}  // namespace

int ZULTunerInterpreter::getTunerPage(const char* path) {
    ZULTunerTokenizer page;
    if (readPage(Operation::Read, path, page) != 0) return -1;
    getIntervals(page);
    return 0;
}

int ZULTunerInterpreter::getTunerPageName(Operation operation, const char* path, char* name, char* newName) {
    if (path == nullptr) return -1;
    struct stat status {};
    if (::stat(path, &status) != 0) {
        QEL_LOG(Severity::Warning, FILE_STAT_FAILED, path, errno);
        return -1;
    }
    qel::copyText(path, name, PATH_MAX);
    QEL_LOG(Severity::Info, "Loading domain monitor tuning file %1$s.", path);
    if (operation == Operation::Update) qel::copyText(path, newName, PATH_MAX);
    return 0;
}

int ZULTunerInterpreter::readPage(Operation operation, const char* path, ZULTunerTokenizer& page) {
    char name[PATH_MAX];
    char newName[PATH_MAX];
    return getTunerPageName(operation, path, name, newName) == 0 ? page.getPage(name) : -1;
}

void ZULTunerInterpreter::getIntervals(ZULTunerTokenizer& page) {
    parser = {};
    while (page.nextToken() == 0) {
        if (page.getTokenType() != ZULTunerTokenizer::TUNING_LINE) continue;
        parser.parseTunerTag(page.getTokenString(), page.getLineNum());
    }
}

void ZULTunerInterpreter::setZULTuner(ZULTuningValues* tuner) {
    for (std::size_t index = 0; index < qel::TUNING_KEYWORDS.size(); ++index) {
        const qel::TuningKeyword& keyword = qel::TUNING_KEYWORDS[index];
        const int value = parser.workingValue(index);
        if (value == MISSING_TAG) {
            if (keyword.expected)
                parser.sendErrMsg(ZULTunerParser::Errors::MissingParameter, keyword.name, 0);
            parser.setTunerInterpreterBuf(index, SYNTAX_ERR);
        } else if (value != SYNTAX_ERR) {
            tuner->*keyword.value = value;
        }
    }
}

int ZULTunerInterpreter::updateTunerPage(const char* path, const char* keyword, int value) {
    ZULTunerTokenizer page;
    if (keyword == nullptr || readPage(Operation::Update, path, page) != 0) return -1;

    const std::string word = qel::lowerCase(keyword);
    while (page.nextToken() == 0) {
        if (qel::firstWord(page.getTokenString()) != word) continue;
        page.updateBuffer(page.getLineNum(), tuningLine(word, value).c_str());
        return page.updatePage(path);
    }
    return -1;
}
