#pragma once

#include <libQOZ/DoorService.h>
#include <platform/base/QELCLIErrCode.h>

// How a method of a door service ended. A method returns either the int result of its operation or, for
// a refusal, the status word itself.
struct Outcome {
    Outcome(int operationResult) : status(getQELCLIErrCode(operationResult)), result(operationResult) {}
    Outcome(QELCLIErrCode refusal) : status(refusal), result(0) {}

    bool succeeded() const { return status == CLI_SUCCESS; }

    QELCLIErrCode status;
    int result;
};

// Ends the reply, whose results are appended already, and sends it. Like doorReturn(), it comes back only
// if the reply cannot be sent.
inline void sendReply(DoorService& service, Outcome outcome) {
    service.setReturn(static_cast<int>(outcome.status));
    if (outcome.status == CLI_ERROR) service.setReturn(outcome.result);
    service.doorReturn();
}
