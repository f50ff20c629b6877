#pragma once

#include <string>

// A program's start-up. It runs once, on a thread of its own, so that signals are handled while it waits.
class WorkArea {
public:
    explicit WorkArea(const char* areaName) : name(areaName) {}
    virtual ~WorkArea() = default;

    // 0, or the status with which the process is to end.
    virtual int initialize();
    virtual int createWorkArea() = 0;

private:
    std::string name;
};
