/*
 * Sends a frame's head and text in one call; a null frame is refused beforehand.
 */
#include <platform/event/QELSendEvent.h>

int QELSendEvent::sendIt(const void* frame) const {
    const auto* event = static_cast<const QELEventFrame*>(frame);
    return event != nullptr ? call(method, std::tuple(event->head, event->text)) : Status::BadArgument;
}
