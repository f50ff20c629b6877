#pragma once

class Application;
class WorkArea;

// What a program gives the framework's main() to build it from. The objects live until the process ends;
// null means that one could not be made, and why has been logged.
class PseudoMain {
public:
    virtual ~PseudoMain() = default;

    virtual void setUpI18N() = 0;
    virtual Application* createApplicationObject() = 0;
    virtual WorkArea* createWorkAreaObject() = 0;
};

// The program defines it, and sets it before main() runs.
extern PseudoMain* thePseudoMain;
