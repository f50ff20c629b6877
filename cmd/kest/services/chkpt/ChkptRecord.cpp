/*
 * Turns a checkpoint record into its colon-separated line and its data file's name, and a line
 * back into a record. parseStr takes the numbers from the left and stops at the first bad one,
 * then takes the strings from what is left. readsBack runs line and parseStr against each other to
 * find records that would not survive storing.
 */
#include "services/chkpt/ChkptRecord.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <libKEST/Fields.h>

#include "services/ListFile.h"

namespace {

enum Field { PID, CD, SD, KEY, PRIORITY, FIRST_TEXT };

template <class Number>
bool readNumber(const std::string& field, long highest, Number& number) {
    const long value = std::strtol(qel::stripped(field).c_str(), nullptr, 10);
    if (field.empty() || value < 0 || value > highest) return false;
    number = static_cast<Number>(value);
    return true;
}

}  // namespace

std::string ChkptRecord::fileName() const {
    // Fits exactly: four numbers of up to 11 characters, three dots and the terminator make 48,
    // and sizeof counts 12 for each number.
    char name[4 * sizeof "-2147483648"];
    std::snprintf(name, sizeof name, "%d.%d.%d.%d", cd, sd, key, priority);
    return name;
}

std::string ChkptRecord::line() const {
    std::string text;
    for (const long number : std::initializer_list<long>{pid, cd, sd, key, priority}) {
        text += std::to_string(number) + ":";
    }
    return text + cmd + ":" + args;
}

bool ChkptRecord::parseStr(std::string_view text) {
    *this = {};
    std::vector<std::string> fields = qel::splitFields(text);
    // A field counts only if another follows it, so a number at the line's end, like the 3 in
    // "7:3", is refused.
    const auto isEnded = [&](Field field) { return fields.size() > field + 1U; };
    const auto read = [&](Field field, long highest, auto& number) {
        return isEnded(field) && readNumber(fields[field], highest, number);
    };

    if (!read(PID, INT_MAX, pid) || !read(CD, CLIENT_COUNT - 1, cd)) return false;
    const bool isClient = isEnded(SD) && qel::stripped(fields[SD]).starts_with("-1");
    if (!isClient && !read(SD, chkptshare::SESSION_COUNT - 1, sd)) return false;
    if (!read(KEY, INT_MAX, key) || !read(PRIORITY, INT_MAX, priority)) return false;

    fields.erase(fields.begin(), fields.begin() + FIRST_TEXT);
    // With an empty command, the arguments move up into cmd; readsBack then finds a difference.
    std::erase(fields, "");
    if (!fields.empty()) cmd = qel::stripped(fields[0]);
    if (fields.size() > 1) args = fields[1];
    return true;
}

bool ChkptRecord::readsBack() const {
    // A colon in a string ends its field, and so only cuts what follows it off on reload.
    ChkptRecord plain = *this;
    std::ranges::replace(plain.cmd, ':', '_');
    std::ranges::replace(plain.args, ':', '_');
    const std::string text = plain.line();
    ChkptRecord read;
    return fitsOneLine(line()) && read.parseStr(text) && read == plain;
}
