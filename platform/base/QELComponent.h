#pragma once

#include <string>

// A board or controller of the machine, and its name: "IO3", "EX17", "CS0", "SC1".
struct QELComponent {
    enum Type : int { NONE = 0, IO_BOARD = 1, EXPANDER = 2, CSB = 3, SYSTEM_CONTROLLER = 5 };

    // The second word of a system controller; boards have 0 there.
    static constexpr int CONTROLLER_SUBTYPE = 12;

    QELComponent() = default;
    QELComponent(Type kind, int number);

    // Completes a component whose type and instance are set. 0, or -1 if the machine has no such thing.
    int initQELComponentType();

    // Takes type and instance from a name, in any case. 0, or -1 with the component unchanged.
    int initComponent(const char* text);

    // Valid while the component is unchanged.
    const char* msgString() const { return name.c_str(); }

    int type = NONE;
    int subtype = 0;
    int instance = 0;
    char flags[3] = {};  // Carried on doors for other programs.
    std::string name;
};
