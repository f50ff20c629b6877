#pragma once

#include <platform/framework/WorkArea.h>

// The daemon's start-up: the one place where everything is wired together.
class KESTWorkArea : public WorkArea {
public:
    using WorkArea::WorkArea;

    // 0 once the controller has its role; else a message number or the door's error, logged.
    int createWorkArea() override;
};
