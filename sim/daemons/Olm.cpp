/*
 * Receives event frames at a door and writes the ones it knows to the journal, as "olm", a word
 * for the event code and the frame's text. Where journalWord has no word, or the source is not
 * Kest, the frame is answered with BadArgument and leaves no line.
 */
#include "daemons/Daemons.h"
#include "daemons/common/Events.h"

namespace sim {
namespace {

const char* journalWord(int code) {
    switch (code) {
        case foshare::FAILOVER: return "failover";
        case foshare::TAKEOVER: return "takeover";
        case foshare::IS_MAIN: return "main";
        case foshare::IS_SPARE: return "spare";
        case foshare::FAILOVER_STATE: return "state";
        case foshare::RECOVERY_FAILED: return "recovery-failed";
        default: return nullptr;
    }
}

}  // namespace

void runOlm(Host host) {
    EventReceiver notifications([host](const QELEventFrame& frame) {
        const char* word = journalWord(frame.getEventCode());
        if (frame.getEventSource() != Source::Kest || word == nullptr) return Status::BadArgument;
        const char* text = frame.getEventText();
        // The text may be null, from which no std::string may be made; the line then ends at the
        // word, as in "olm main".
        host.record("olm " + std::string(word) + (text != nullptr ? " " + std::string(text) : ""));
        return Status::Ok;
    });

    DaemonDoor door;
    door.registerObj(&notifications, EventObject::OlmReceiver);
    door.serveForever(OLM_DOOR);
}

}  // namespace sim
