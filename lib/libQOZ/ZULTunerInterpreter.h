#pragma once

#include <libQOZ/ZULTuner.h>
#include <libQOZ/ZULTunerParser.h>
#include <libQOZ/ZULTunerTokenizer.h>

// Reads a tuning file, or changes one of its lines. Results are 0 or -1. For one thread.
class ZULTunerInterpreter {
public:
    enum class Operation { Read, Update };

    // Reads the file into the working values.
    int getTunerPage(const char* path);

    // Finds the file. `name`, and for an update `newName`, get its path and hold PATH_MAX bytes.
    int getTunerPageName(Operation operation, const char* path, char* name, char* newName);

    void getIntervals(ZULTunerTokenizer& page);

    // Reports the keywords that the file lacked and copies the sound values; the others stay as they are.
    void setZULTuner(ZULTuningValues* tuner);

    // Rewrites the first line that begins with the keyword. A file without such a line, or too long to be
    // read whole, is left alone.
    int updateTunerPage(const char* path, const char* keyword, int value);

private:
    int readPage(Operation operation, const char* path, ZULTunerTokenizer& page);

    ZULTunerParser parser;
};
