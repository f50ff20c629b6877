#pragma once

#include <string>

#include <libQOZ/DoorService.h>

// Several words of the calling thread's door request or reply at once. 0, or the first failure.

template <class... Numbers>
int readParams(Numbers&... numbers) {
    int rc = 0;
    (void)(((rc = DoorService::getParam(numbers)) == 0) && ...);
    return rc;
}

inline int appendField(int number, bool blank) { return DoorService::setReturn(blank ? -1 : number); }

inline int appendField(const std::string& text, bool blank) {
    return DoorService::setStringReturn(blank ? "" : text.c_str());
}

// From a field that cannot be appended on, the row is filled with empty strings and -1, so that the client
// still finds the status word behind it.
template <class... Fields>
int appendRow(const Fields&... fields) {
    int rc = 0;
    const auto append = [&rc](const auto& field) {
        if (rc == 0) rc = appendField(field, false);
        if (rc != 0) appendField(field, true);
    };
    (append(fields), ...);
    return rc;
}
