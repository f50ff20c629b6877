#include <charconv>

#include <libQOZ/Log.h>
#include <libQOZ/ZULTunerParser.h>

#include "Keywords.h"
#include "TuningText.h"

void ZULTunerParser::parseTunerTag(const char* line, int lineNum) {
    std::string_view rest = qel::afterWhiteSpace(line);
    const std::string_view word = qel::firstWord(rest.substr(0, rest.find('=')));
    const int keyword = checkParam(qel::lowerCase(word));
    if (keyword < 0) return sendErrMsg(Errors::UnknownParameter, line, lineNum);

    rest = qel::afterWhiteSpace(rest.substr(word.size()));
    if (rest.starts_with('=')) {
        setTunerInterpreterBuf(keyword, checkValue(line, qel::afterWhiteSpace(rest.substr(1)), lineNum));
    } else {
        sendErrMsg(Errors::Syntax, line, lineNum);
        setTunerInterpreterBuf(keyword, SYNTAX_ERR);
    }
}

int ZULTunerParser::checkParam(std::string_view keyword) {
    for (int index = 0; index < std::ssize(qel::TUNING_KEYWORDS); ++index) {
        if (keyword == qel::TUNING_KEYWORDS[index].name) return index;
    }
    return -1;
}

int ZULTunerParser::checkValue(const char* line, std::string_view value, int lineNum) {
    std::string digits;
    int plusSigns = 0;
    while (!value.empty()) {
        if (value.front() == '+') {
            if (++plusSigns > 1) sendErrMsg(Errors::InvalidValue, line, lineNum);
            value = qel::afterWhiteSpace(value.substr(1));
        } else if (std::isdigit(static_cast<unsigned char>(value.front())) != 0) {
            digits += value.front();
            value.remove_prefix(1);
        } else {
            break;
        }
    }

    const bool atEndOfWord = value.empty() || qel::WHITE_SPACE.find(value.front()) != std::string_view::npos;
    int number = 0;
    if (atEndOfWord &&
        std::from_chars(digits.data(), digits.data() + digits.size(), number).ec == std::errc()) {
        return number;
    }
    sendErrMsg(Errors::InvalidValue, line, lineNum);
    return SYNTAX_ERR;
}

void ZULTunerParser::sendErrMsg(Errors kind, const char* text, int lineNum) {
    switch (kind) {
        case Errors::Syntax: return QEL_LOG(Severity::Warning, TUNING_SYNTAX_ERR, lineNum, text);
        case Errors::InvalidValue: return QEL_LOG(Severity::Warning, TUNING_INVALID_VALUE, lineNum, text);
        case Errors::UnknownParameter: return QEL_LOG(Severity::Warning, TUNING_PARAM_UNKNOWN, lineNum, text);
        case Errors::MissingParameter: return QEL_LOG(Severity::Warning, TUNING_PARAM_MISSING, text);
    }
}
