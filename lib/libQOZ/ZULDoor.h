#pragma once

// The objects and methods behind the log daemon's door, for its proxies and for the daemon.

namespace qel::zul {

enum Object : unsigned { MESSAGE_OBJECT = 0, SETTINGS_OBJECT = 1 };

enum MessageMethod : unsigned {
    WRITE_LINE = 0,  // int domain, int stream type, string text -> int result
};

enum SettingsMethod : unsigned {
    GET_OUTPUT = 0,  // -> string
    GET_MODE = 1,    // -> unsigned
    GET_LEVEL = 2,   // -> unsigned
    REREAD_SETTINGS = 3,
};

}  // namespace qel::zul
