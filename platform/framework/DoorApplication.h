#pragma once

#include <libQOZ/DoorServer.h>
#include <platform/framework/Application.h>

// A program that serves a door, with object ids below `capacity`.
class DoorApplication : public Application, public DoorServer {
public:
    DoorApplication(const char* programName, unsigned capacity, AppFlags_t programFlags)
        : Application(programName, programFlags), DoorServer(capacity) {}

    // The door's pool serves the calls, which leaves the signals to this thread.
    void doorStart() override { handleEvents(); }
};
