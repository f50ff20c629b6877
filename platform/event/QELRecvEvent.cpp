/*
 * Unpacks a door request into a frame, hands it to the subclass between two checkpoint hooks and
 * replies with the result.
 */
#include <platform/event/QELRecvEvent.h>
#include <platform/proxies/DoorItems.h>

void QELRecvEvent::methodDispatch() {
    setReturn(getMethodID() == RECEIVE_EVENT_METHOD ? recvEvent() : Status::NotSupported);
    doorReturn();
}

int QELRecvEvent::recvEvent() {
    const std::unique_ptr<QELEventFrame> frame = createAndUnpackEventFrame();
    if (!frame) return handleEvent(nullptr);

    insertEventFrameCheckpoint(*frame);
    const int result = handleEvent(frame.get());
    // Skipped if handleEvent throws, so the inserted checkpoint then stays.
    extractEventFrameCheckpoint(*frame);
    return result;
}

std::unique_ptr<QELEventFrame> QELRecvEvent::createAndUnpackEventFrame() {
    auto frame = std::make_unique<QELEventFrame>();
    // Head, then text: the order in which QELSendEvent packs them.
    if (qel::RequestReader::get(frame->head, frame->text) != 0) return nullptr;
    return frame;
}
