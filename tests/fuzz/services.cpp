// The whole daemon, which sends itself door requests and the arguments of its RPC procedures. It runs
// commands and writes files as root, so it starts only inside a controller: see OnPair.cpp.

#include <sanitizer/lsan_interface.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include <libKEST/ChkptProxy.h>
#include <libKEST/CmdSyncProxy.h>
#include <libKEST/FailoverMgrProxy.h>
#include <libKEST/FilePropProxy.h>
#include <libKEST/HASramProxy.h>
#include <libKEST/Services.h>
#include <platform/event/EventCodes.h>
#include <platform/framework/Application.h>
#include <platform/framework/PseudoMain.h>
#include <platform/framework/WorkArea.h>
#include <platform/os/Clock.h>

#include "base/FOFileMgr.h"
#include "base/Globals.h"
#include "failover/FailoverMgr.h"
#include "fuzz/Driver.h"
#include "fuzz/Playground.h"
#include "propagation/FOI2Net.h"
#include "rpc/Bodies.h"

namespace fuzz {
namespace {

using namespace std::literals;

// A controller sees the host's files and its kernel under /proc, and would copy them if asked to.
bool staysInPlayground(std::string_view input) {
    while (!input.empty()) {
        const std::string text = takeText(input);
        if (std::ranges::count(text, '.') > 1) return false;
        if (text.find('/') != std::string::npos && !text.starts_with(PLAYGROUND)) return false;
    }
    return true;
}

bool endsWithStatus(std::string_view reply) {
    const auto wordFromEnd = [&](std::size_t position) {
        int word = -1;
        if (reply.size() >= position * sizeof word) {
            std::memcpy(&word, reply.end() - position * sizeof word, sizeof word);
        }
        return word;
    };
    constexpr std::array FINAL_WORDS{CLI_SUCCESS,   CLI_MISSING_STRING,         CLI_NO_SUCH_METHOD,
                                     CLI_NOT_READY, CLI_FAILOVER_NOT_ACTIVATED, CLI_NO_CSB_POWERED};
    return wordFromEnd(2) == CLI_ERROR || std::ranges::count(FINAL_WORDS, wordFromEnd(1)) == 1;
}

// A request is one byte for the method, and then the parameters.
template <class Proxy>
std::string replyTo(std::string_view request) {
    static const Proxy proxy;
    DoorClient::setMethodID(takeByte(request));
    DoorClient::setVoidParam(request.data(), request.size());
    expect(proxy.doorCall() == 0, "the service replies");

    std::string reply(DoorClient::returnBytesLeft(), '\0');
    DoorClient::getVoidReturn(reply.data(), reply.size());
    return reply;
}

template <class Proxy>
void dataRequest(std::string_view request) {
    if (!staysInPlayground(request)) return;
    expect(endsWithStatus(replyTo<Proxy>(request)), "a reply ends with a status word");
}

// Or the other services would refuse nearly everything from then on.
void undoFailoverRequests() {
    for (int test = fmshare::XNET_TEST; test <= fmshare::REMOTE_CLOCK_TEST; ++test) {
        pFMgr->injectFault(static_cast<fmshare::TestType>(test), qel::NO);
    }
    for (const char* board : {"CS0", "CS1"}) {
        QELEventFrame event;
        event.setEventSource(Source::Plov);
        event.setEventCode(PLOV_EVENT_BOARD_POWER_ON);
        event.setEventText(board);
        pFMgr->handleEvent(&event);
    }
    if (!FailoverMgr::getFailoverActivationState()) pFMgr->activateFailover();
}

void failoverRequest(std::string_view request) {
    if (request.starts_with(static_cast<char>(FailoverMethod::ForceFailover))) return;  // It resets us.
    replyTo<FailoverMgrProxy>(request);
    undoFailoverRequests();
}

// The procedures that take a text. There are up to three, each ended by a NUL.
void callWithTexts(std::string_view input) {
    const unsigned procedure = takeByte(input);
    if (!staysInPlayground(input)) return;
    std::string first = takeText(input);
    std::string second = takeText(input);
    std::string work = FOFileMgr().getTmpDir() + "/" + takeText(input);

    long modified = 0;
    fo_file_ownership_result ownership{};
    switch (procedure) {
        case takeoverproc: takeover(first.data()); break;
        case focfilestatus: getFileStatus(first.data(), &modified); break;
        case kestproc_fileownership: getFileOwnership(first.data(), &ownership); break;
        case kestproc_finish_backupsc: finishBackupSC(first.data()); break;
        case kestproc_finish_rcpit: finishrcpIt(work.data(), first.data(), second.data()); break;
        default: break;
    }
}

void callWithBoard(std::string_view input) {
    unsigned board = 0;
    input.copy(reinterpret_cast<char*>(&board), sizeof board);
    isCSBCurrentlyOff(board);
    isEXBCurrentlyOff(board);
}

void startDaemon() {
    expect(std::filesystem::exists("/dev/chassis"), "this is a controller of a pair");
    thePseudoMain->createApplicationObject()->blockSignals();
    static WorkArea* const workArea = thePseudoMain->createWorkAreaObject();
    expect(workArea->initialize() == 0, "the daemon starts");

    while (!std::filesystem::exists(PLAYGROUND_FILE)) qel::sleepFor(1s);
    std::filesystem::current_path(PLAYGROUND);

    // Like the daemon, it must not destroy its static objects while its threads run.
    std::atexit([] {
        __lsan_do_leak_check();
        std::quick_exit(0);
    });
}

std::string item(int number) { return {reinterpret_cast<const char*>(&number), sizeof number}; }
std::string item(const std::string& text) { return item(static_cast<int>(text.size()) + 1) + text + '\0'; }

std::string request(unsigned method, const auto&... items) {
    return (std::string(1, static_cast<char>(method)) + ... + item(items));
}

std::string event(Source source, int code, const std::string& text) {
    constexpr int WITH_TEXT = 1 << 16;
    return request(FailoverMethod::RecvEvent, 0, 0, static_cast<int>(source), code, 0, WITH_TEXT, text);
}

// With these, each method that takes no parameter.
std::vector<std::string> seeds(std::vector<std::string> withParameters) {
    for (unsigned method = 0; method <= FailoverMethod::GetFOStatus; ++method) {
        withParameters.push_back(request(method));
    }
    return withParameters;
}

}  // namespace

std::vector<Target> targets() {
    startDaemon();

    const std::string file = PLAYGROUND_FILE;
    const std::string texts = file + '\0' + file + "2\0work"s;
    constexpr int KEY = hasramshare::FIRST_KEY;
    constexpr int SESSION = chkptshare::FIRST_DYNAMIC_SESSION;
    return {
        {failoverRequest, seeds({event(Source::Plov, PLOV_EVENT_BOARD_POWER_OFF, "CS0 is off"),
                                 event(Source::Plov, PLOV_EVENT_BOARD_POWER_ON, "EX1"),
                                 event(Source::Wix, WIX_EVENT_PROCESS_RESTARTED, "rusk"),
                                 request(FailoverMethod::InjectFault, fmshare::DISK_TEST, qel::YES)})},
        {dataRequest<ChkptProxy>,
         seeds({request(ChkptMethod::Init, "zul"s, "-a"s), request(ChkptMethod::OpenDyn, 0, 1, 2),
                request(ChkptMethod::OpenStatic, 0, 1), request(ChkptMethod::Close, 0, SESSION)})},
        {dataRequest<CmdSyncProxy>,
         seeds({request(CmdSyncMethod::Init, file, "-a"s, 0, 0), request(CmdSyncMethod::Save, 0, 1)})},
        {dataRequest<FilePropProxy>,
         seeds({request(FilePropMethod::Schedule, file, 0), request(FilePropMethod::Push, file),
                request(FilePropMethod::Cancel, file)})},
        {dataRequest<HASramProxy>,
         seeds({request(HASramMethod::Write, KEY, "record"s), request(HASramMethod::Read, KEY, 7),
                request(HASramMethod::Open, KEY)})},
        {callWithTexts, {request(focfilestatus) + texts, request(kestproc_finish_rcpit) + texts}},
        {callWithBoard, {item(1)}},
    };
}

}  // namespace fuzz
