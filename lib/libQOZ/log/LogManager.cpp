/*
 * Takes a record through capture, level filter, handler and text building to its output, and keeps
 * what cannot go out yet. A record logged while its thread is already inside the logger waits in
 * the reentry queue; a line whose delivery failed waits in the retry queue. The next log call made
 * outside the logger, on whichever thread, drains both before it writes its own line, which keeps
 * lines in order. Settings, program tag, handler and queues are shared between threads, while
 * domain, capture and the busy flag belong to each thread.
 */
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>

#include <libQOZ/Log.h>
#include <libQOZ/LogManager.h>
#include <libQOZ/PSInfo.h>
#include <libQOZ/ZULProxyMsg.h>
#include <platform/base/Status.h>

#include "Backlog.h"
#include "CatalogLookup.h"
#include "Delivery.h"
#include "LogKnobs.h"
#include "LogSettings.h"
#include "Words.h"

using qel::logKnobs;

namespace {

constexpr std::size_t QUEUE_LIMIT = 10;
constexpr std::string_view NO_PROGRAM_TAG = "UNINITIALIZED";

// Domain and type are stored with the record because the thread that drains the queue may be
// another one, with knobs of its own.
struct QueuedMsg {
    bool built;  // The record's text is the finished line.
    MsgParts_t parts;
    qel::DomainID_t domain;
    DomainMsgType type;
    std::optional<qel::Delivery> delivery{};  // Once it was tried.
};

// Left unbuilt like other queued records, so it gets its heading when drained. It goes to the
// platform's file whichever domain's thread filled the queue.
QueuedMsg queueLimitNotice() {
    MsgParts_t notice{gethrtime(), __FILE_NAME__, "", Severity::Err, __LINE__, QUEUE_LIMIT_EXCEEDED, 0};
    qel::copyText(qel::catalogFormat(QUEUE_LIMIT_EXCEEDED), notice.text);
    return {false, notice, qel::PLATFORM, DomainMsgType::Messages};
}

std::string nameOfHost() {
    char name[256] = "";
    // gethostname need not terminate a name that it cuts; the last byte is kept out of its reach
    // and stays zero.
    return ::gethostname(name, sizeof name - 1) == 0 ? name : "UNKNOWN";
}

// Console output has no severity to judge, so it passes at each level.
bool passes(const MsgParts_t& msg, Severity_t level) { return msg.console != 0 || msg.severity >= level; }

// Keeps the most severe message since the last getCapturedMsg, and the earlier one on a tie: of
// Warning, Err, Err it holds the first Err.
void capture(const MsgParts_t& msg) {
    if (!logKnobs.capture || msg.console != 0) return;
    if (!logKnobs.captured || msg.severity > logKnobs.captured->severity) logKnobs.captured = msg;
}

// A severity outside the table's range gets the NotSet entry instead of indexing past the table.
const char* tagOf(int severity) {
    return severityTags[severity >= Severity::Debug && severity < Severity::NotSet ? severity
                                                                                   : Severity::NotSet];
}

// A caller may have filled the array to its last byte.
template <std::size_t Size>
std::string_view textOf(const char (&array)[Size]) {
    const std::string_view whole(array, Size - 1);
    // Without a NUL, find gives npos and substr keeps all Size - 1 characters.
    return whole.substr(0, whole.find('\0'));
}

}  // namespace

struct LogManager::State {
    std::string programTag();
    std::string heading(const MsgParts_t& msg, qel::DomainID_t domain, DomainMsgType type);
    std::optional<qel::Delivery> deliveryOf(const char* line, qel::DomainID_t domain, DomainMsgType type);

    const std::string hostName = nameOfHost();
    qel::LogSettings settings;
    // Atomic because setLogHandler may swap it while other threads are logging.
    std::atomic<LogHandler> handler = nullptr;

    std::mutex tagMutex;
    std::string tag{NO_PROGRAM_TAG};

    std::mutex drainMutex;  // So that no waiting line is written twice, or overtaken.
    qel::Backlog<QueuedMsg> reentryQueue;
    qel::Backlog<qel::Delivery> retryQueue;
};

// Never deleted, so code that logs during static destruction still finds it.
LogManager& logManager = *new LogManager;

std::string LogManager::State::programTag() {
    std::unique_lock lock(tagMutex);
    if (tag != NO_PROGRAM_TAG) return tag;

    // The lookup runs without the mutex, so other threads that need the tag are not held up by it.
    // setProgramTag may get in meanwhile, hence the second test below: a tag set explicitly wins.
    // An empty name leaves the placeholder, and the next line tries again.
    lock.unlock();
    std::string command;
    obtainPSInfoQELAppname(command);
    lock.lock();
    if (tag == NO_PROGRAM_TAG && !command.empty()) tag = command;
    return tag;
}

// As in "sc0 kest[1234]-A(): [8576 90210 NOTICE Roles.cpp 42] ".
std::string LogManager::State::heading(const MsgParts_t& msg, qel::DomainID_t domain, DomainMsgType type) {
    using std::to_string;
    std::string text = hostName + ' ' + programTag() + '[' + to_string(::getpid()) + ']';
    if (qel::isDomain(domain) && type == DomainMsgType::Messages) {
        text += '-' + std::string(domainIDTags[domain]) + "()";
    }
    text += ": [" + to_string(static_cast<unsigned>(msg.msgID)) + ' ' + to_string(msg.hrtime) + ' ' +
            tagOf(msg.severity);
    if (settings.mode() == MsgMode::Verbose) {
        text += ' ' + std::string(textOf(msg.file)) + ' ' + to_string(static_cast<unsigned>(msg.line));
    }
    return text + "] ";
}

std::optional<qel::Delivery> LogManager::State::deliveryOf(const char* line, qel::DomainID_t domain,
                                                           DomainMsgType type) {
    return qel::Delivery::of(line, domain, type, settings.output());
}

LogManager::LogManager() : state(std::make_unique<State>()) {}

LogManager::~LogManager() = default;

void LogManager::setProgramTag(const char* tag) {
    if (tag == nullptr) return;
    const std::scoped_lock lock(state->tagMutex);
    state->tag = tag;
}

void LogManager::setLogLevel(Severity_t level) { state->settings.setLevel(level); }
void LogManager::setLogMode(MsgMode mode) { state->settings.setMode(mode); }
void LogManager::setLogFile(const char* output) { state->settings.setOutput(output); }
void LogManager::readDotLogger() { state->settings.reread(); }

Severity_t LogManager::getLogLevel() { return state->settings.level(); }
MsgMode LogManager::getLogMode() { return state->settings.mode(); }
char* LogManager::getLogFile() { return qel::handOver(state->settings.output()); }

LogHandler LogManager::setLogHandler(LogHandler handler) { return state->handler.exchange(handler); }

void LogManager::setDomainID(qel::DomainID_t domain) {
    // Concerns the calling thread alone; a number that is neither a domain nor the platform leaves
    // the old value.
    if (qel::isDomainOrPlatform(domain)) logKnobs.domain = domain;
}

void LogManager::setDomainMsgType(DomainMsgType type) {
    if (qel::isDomainStream(type)) logKnobs.type = type;
}

void LogManager::setMsgCapture(bool capture) { logKnobs.capture = capture; }

// Reading takes the message away: a second call returns NoData until another message is captured.
int LogManager::getCapturedMsg(MsgParts_t* out) {
    if (out == nullptr) return Status::BadArgument;
    if (!logKnobs.captured) return Status::NoData;
    *out = *logKnobs.captured;
    logKnobs.captured.reset();
    return 0;
}

// True only when logging would have no effect, which spares the caller the formatting. Waiting
// lines forbid the shortcut because even a message below the level sets off the draining. A busy
// thread's message is queued whatever its severity and judged later, and a capturing thread may
// want it too.
bool LogManager::wouldIgnore(int severity) const {
    const Severity_t level = state->settings.settledLevel();
    return level != Severity::NotSet && severity < level && !logKnobs.capture && !logKnobs.busy &&
           state->reentryQueue.empty() && state->retryQueue.empty();
}

void LogManager::logMessage(MsgParts_t* msg) noexcept {
    if (msg == nullptr) return;
    // Comes before the busy test so that nested messages are captured as well, and before
    // buildMessage replaces the text with the finished line.
    capture(*msg);
    // Going on would lead back into the drain, whose mutex this thread may already hold.
    if (logKnobs.busy) return queueMessage(msg);

    qel::withoutDisturbing([&] {
        const qel::InsideLogger inside;
        // Inside the guard, so that what this logs is queued and does not recurse.
        state->settings.open();
        filterAndDeliver(*msg);
    });
}

void LogManager::filterAndDeliver(MsgParts_t& msg) {
    const qel::DomainID_t domain = logKnobs.domain;
    const DomainMsgType type = msg.console != 0 ? DomainMsgType::Console : DomainMsgType::Messages;
    const Severity_t level = getLogLevel();
    const bool wanted = passes(msg, level);

    // The handler is loaded once, so a swap between test and call cannot make it null. It sees the
    // text without heading, and what it changes in the record shows up in the line.
    if (const LogHandler handler = state->handler; wanted && handler != nullptr) handler(&msg);
    // Runs for unwanted messages too, so waiting lines do not depend on a message that passes the
    // level.
    const bool deliverable = drainQueues(level);
    if (!wanted) return;

    buildMessage(&msg, msg.text, domain, type);
    auto line = state->deliveryOf(msg.text, domain, type);
    // When older lines are still stuck, the new one is not even tried but goes behind them.
    if (!line || (deliverable && line->attempt())) return;
    // The thread is busy here, so this report goes to the reentry queue and not into another
    // delivery.
    if (!state->retryQueue.offer(std::move(*line), QUEUE_LIMIT)) QEL_LOG(Severity::Err, QUEUE_LIMIT_EXCEEDED);
}

// False if a delivery failed.
bool LogManager::drainQueues(Severity_t level) {
    if (state->reentryQueue.empty() && state->retryQueue.empty()) return true;

    // A line that waits goes where lines go now: its old output may be the reason why it waits. One that
    // is still on its way to the old output stays so, and keeps none of those behind it from the new one.
    using qel::Outcome;
    const std::string output = state->settings.output();
    const auto writeAgain = [&](qel::Delivery& line) {
        line.redirect(output);
        if (line.attempt()) return Outcome::Written;
        return line.isOnItsWayElsewhere(output) ? Outcome::Aside : Outcome::Failed;
    };
    const auto writeQueued = [&](QueuedMsg& queued) {
        // Counts as written so that it leaves the queue; the level in force now decides, not the
        // one at queueing.
        if (!passes(queued.parts, level)) return Outcome::Written;
        if (!queued.built) buildMessage(&queued.parts, queued.parts.text, queued.domain, queued.type);
        // Building overwrites the text with the finished line, so a second round after a failed
        // write would add a second heading.
        queued.built = true;
        if (!queued.delivery)
            queued.delivery = qel::Delivery::of(queued.parts.text, queued.domain, queued.type, output);
        return queued.delivery ? writeAgain(*queued.delivery) : Outcome::Failed;
    };

    const std::scoped_lock lock(state->drainMutex);
    // If the first queue gets stuck, the second is not tried.
    return state->reentryQueue.drain(writeQueued) && state->retryQueue.drain(writeAgain);
}

void LogManager::queueMessage(MsgParts_t* msg) noexcept {
    if (msg == nullptr) return;
    qel::withoutDisturbing([&] {
        if (state->reentryQueue.offer({false, *msg, logKnobs.domain, logKnobs.type}, QUEUE_LIMIT)) return;
        // The limit is one higher than for messages, so the notice can get in where the message
        // was refused.
        state->reentryQueue.offer(queueLimitNotice(), QUEUE_LIMIT + 1);
    });
}

int LogManager::buildMessage(MsgParts_t* msg, char* out, const qel::DomainID_t& domain,
                             const DomainMsgType& type) {
    // Finding the program's name logs, and that line would need the name.
    const qel::InsideLogger inside;

    // A copy, because the callers here pass msg->text as the output as well.
    std::string line(textOf(msg->text));
    if (msg->console == 0) {
        line.insert(0, state->heading(*msg, domain, type));
        // A log line ends at the first line break: "a\nb" keeps "a". Without a break,
        // find_first_of gives npos and min leaves the size as it is.
        line.resize(std::min(line.find_first_of("\n\r"), line.size()));
    }
    qel::copyText(line, out, qel::LOG_TEXT_SIZE);
    return 0;
}
