#pragma once

#include <signal.h>

#include <list>
#include <string>

enum AppFlags_t : unsigned {
    APP_ENDS_ON_SIGNALS = 1,  // SIGINT, SIGTERM and SIGQUIT end it in good order.
    APP_LOGGER_SIGNALS = 2,   // SIGUSR1 toggles debug logging, SIGUSR2 re-reads the logger's settings.
    APP_DAEMON = APP_ENDS_ON_SIGNALS | APP_LOGGER_SIGNALS,
};

// A program's command line, signals and end. The signals are blocked in every thread and handled one at a
// time on the main thread, so a handler may lock, allocate and log.
class Application {
public:
    Application(const char* programName, AppFlags_t programFlags);
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;
    virtual ~Application() = default;

    // False, after usage(), if the program does not take this command line.
    bool parseCommandLine(int argc, char** argv);

    // Before the first thread is started, which inherits the mask.
    void blockSignals();

    // Cleans up and ends the process, from any thread. Static objects are not destroyed, because the other
    // threads use them to the last moment.
    [[noreturn]] virtual void terminateApplication(int status);

    // Handles signals for ever.
    [[noreturn]] virtual void handleEvents();

    // A program has no arguments unless it overrides these.
    virtual bool registerCommandArg(const char* /*argument*/) { return false; }
    virtual bool checkCommandLineDependencies() { return true; }
    virtual void registerApplicationCommandLineFlags() {}
    virtual void usage() = 0;

    // The first appends to `signals`; the second is called for each delivery of one of those.
    virtual void getAdditionalSignals() = 0;
    virtual void handleAdditionalSignals(int sig) = 0;

    virtual void handleSIGINT() { terminateApplication(0); }
    virtual void handleSIGTERM() { terminateApplication(0); }
    virtual void handleSIGQUIT() { terminateApplication(0); }
    virtual void handleSIGUSR1();
    virtual void handleSIGUSR2();

    virtual void cleanup() {}

protected:
    std::list<int> signals;

private:
    std::string name;
    sigset_t blocked{};
};

// Set by the constructor of the program's one Application.
extern Application* theApplication;
