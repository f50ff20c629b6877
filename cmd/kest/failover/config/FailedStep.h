#pragma once

#include <libQOZ/Log.h>

// Logs one of the messages that take the step that failed and its result, and gives the message's number.
#define FAILED_STEP(message, step, result) (QEL_LOG(Severity::Err, message, step, result), int{message})
