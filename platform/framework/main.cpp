/*
 * Builds the program from thePseudoMain, runs its start-up on a second thread and keeps this one
 * for signals.
 */
#include <cstdlib>
#include <thread>

#include <platform/framework/Application.h>
#include <platform/framework/PseudoMain.h>
#include <platform/framework/WorkArea.h>

int main(int argc, char** argv) {
    thePseudoMain->setUpI18N();

    Application* application = thePseudoMain->createApplicationObject();
    if (application == nullptr || !application->parseCommandLine(argc, argv)) return EXIT_FAILURE;
    application->blockSignals();

    // Made after the signals are blocked, so threads started by its constructor inherit the mask
    // too.
    WorkArea* workArea = thePseudoMain->createWorkAreaObject();
    if (workArea == nullptr) return EXIT_FAILURE;
    std::thread([application, workArea] {
        // A status of 0 leaves the process running.
        if (const int status = workArea->initialize()) application->terminateApplication(status);
    }).detach();

    application->handleEvents();
}
