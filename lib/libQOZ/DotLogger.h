#pragma once

#include <string>
#include <string_view>

#include <libQOZ/MsgParts.h>

// The logger's settings for a whole controller: in the local service from the file ".logger", otherwise
// from whoever a derived class asks. For one thread at a time.
//
// The file has one "name: argument" a line, the names being file, level and mode. A bad line is logged and
// passed over.
class DotLogger {
public:
    DotLogger();
    virtual ~DotLogger() = default;

    // An output is a copy for the caller to delete[], or null.
    Severity_t getLoggerLevel();
    MsgMode getLoggerMode();
    char* getLoggerFile();
    void readDotLogger();

    virtual char* getProxyFile() { return nullptr; }
    virtual MsgMode getProxyMode() { return MsgMode::NotSet; }
    virtual Severity_t getProxyLevel() { return Severity::NotSet; }
    virtual void readProxyDotLogger() {}

    // The getters read the file if it has not been read yet.
    Severity_t getLocalLevel();
    MsgMode getLocalMode();
    char* getLocalFile();
    void readLocalDotLogger();

private:
    struct Settings {
        MsgMode mode;
        Severity_t level;
        std::string output;
    };

    const Settings& local();
    void applyLine(std::string_view line);
    void applyDirective(std::string_view name, std::string_view argument);

    std::string path;
    Settings settings{};
    bool read = false;
};
