/*
 * Turns signals into ordinary virtual calls. The constructor and the subclass collect the signal
 * numbers, blockSignals blocks them, and handleEvents waits for that same set, so blockSignals has
 * to come first.
 */
#include <cstdlib>

#include <libQOZ/Log.h>
#include <libQOZ/LogMsg.h>
#include <platform/framework/Application.h>

Application* theApplication = nullptr;

Application::Application(const char* programName, AppFlags_t programFlags) : name(programName) {
    if ((programFlags & APP_ENDS_ON_SIGNALS) != 0) signals.insert(signals.end(), {SIGINT, SIGTERM, SIGQUIT});
    if ((programFlags & APP_LOGGER_SIGNALS) != 0) signals.insert(signals.end(), {SIGUSR1, SIGUSR2});
    theApplication = this;
}

bool Application::parseCommandLine(int argc, char** argv) {
    registerApplicationCommandLineFlags();
    for (int i = 1; i < argc; ++i) {
        if (registerCommandArg(argv[i])) continue;
        QEL_LOG(Severity::Err, INVALID_ARG_RECEIVED, name, argv[i]);
        usage();
        return false;
    }
    // Reached once every argument has been accepted, so the check sees the complete command line.
    if (checkCommandLineDependencies()) return true;
    usage();
    return false;
}

void Application::blockSignals() {
    // Has to precede the loop below: a signal appended later would be neither blocked nor waited
    // for. The constructor could not make this call, as the subclass does not exist yet.
    getAdditionalSignals();
    sigemptyset(&blocked);
    for (const int sig : signals) sigaddset(&blocked, sig);
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);

    // A peer that goes away is an error of the write, not the end of the program.
    signal(SIGPIPE, SIG_IGN);
}

void Application::terminateApplication(int status) {
    cleanup();
    // Handlers registered with atexit do not run either, so closing work belongs in cleanup().
    std::quick_exit(status);
}

void Application::handleEvents() {
    while (true) {
        int sig = 0;
        if (sigwait(&blocked, &sig) != 0) continue;
        switch (sig) {
            case SIGINT: handleSIGINT(); break;
            case SIGTERM: handleSIGTERM(); break;
            case SIGQUIT: handleSIGQUIT(); break;
            case SIGUSR1: handleSIGUSR1(); break;
            case SIGUSR2: handleSIGUSR2(); break;
            // Signals from getAdditionalSignals arrive here, except those with a case above.
            default: handleAdditionalSignals(sig);
        }
    }
}

void Application::handleSIGUSR1() { toggleLoggerLevel(); }

void Application::handleSIGUSR2() { readDotLogger(); }
