#pragma once

#include <memory>

#include <libQOZ/DoorService.h>
#include <platform/event/EventCodes.h>
#include <platform/event/QELEventFrame.h>

class ChkptProxy;

// Events are handled on the door threads that bring them, several at once.
enum EventProcessingModeType : int { CONCURRENT_EVENTS = 2 };

// A door service that receives events.
class QELRecvEvent : public DoorService {
public:
    // Nothing is queued or checkpointed in this mode, so the other arguments have no effect.
    QELRecvEvent(EventProcessingModeType /*mode*/, unsigned /*queueLength*/, ChkptProxy* /*checkpoints*/,
                 unsigned /*checkpointSession*/) {}

    // Answers RECEIVE_EVENT_METHOD with the result of recvEvent. A service with more methods replaces it.
    void methodDispatch() override;

    // `frame` is null when the request holds none, and lasts only for the call.
    virtual int handleEvent(QELEventFrame* frame) = 0;

    // Hands the frame of this thread's door request to handleEvent and returns its result. Appends nothing
    // to the reply.
    int recvEvent();

protected:
    virtual std::unique_ptr<QELEventFrame> createAndUnpackEventFrame();

    // Called before and after handleEvent, for a receiver that must not lose an event if it ends between.
    virtual void insertEventFrameCheckpoint(const QELEventFrame& /*frame*/) {}
    virtual void extractEventFrameCheckpoint(const QELEventFrame& /*frame*/) {}
};
