#pragma once

#include <atomic>
#include <ctime>
#include <optional>
#include <string>

#include <libQOZ/DoorWire.h>
#include <platform/base/QELComponent.h>
#include <platform/base/Status.h>
#include <platform/base/Types.h>
#include <platform/os/Door.h>

struct DDCacheEntry_t;

// The base of every door proxy: name the method, append the parameters, call, read the results.
//
// The request and the reply belong to the calling thread and are shared by all the clients that it uses,
// so their operations are static, and any number of threads may call through one bound client. They give
// 0, Status::NoData, Status::NoMemory or Status::BadArgument. A reply can be read until the thread starts
// its next request. Everything works before main() and while a thread or the process ends.
class DoorClient {
public:
    static constexpr int NO_HEARTBEAT = 0;
    static constexpr int HEARTBEAT = 1;
    static constexpr int SERVER_IGNORE = 0;
    static constexpr int SERVER_MONITOR = 1;
    static constexpr unsigned objAndMethIDSize = 8;
    static constexpr long nanosPerSecond = 1'000'000'000;

    // While it lives, the thread's calls use another buffer: the request that it was building, or the
    // reply that it was reading, is there again afterwards. May be nested.
    class PrivateBuffer {
    public:
        PrivateBuffer() noexcept;
        PrivateBuffer(const PrivateBuffer&) = delete;
        PrivateBuffer& operator=(const PrivateBuffer&) = delete;
        ~PrivateBuffer();
    };

    virtual ~DoorClient() = default;

    // Binds the client; the server need not be running yet. Leaves the thread's request and reply alone.
    // Throws the int 2 for a null or empty path. A process can send heartbeats to, or monitor, one server.
    int doorClientInit(const char* path, unsigned object, int heartbeat = NO_HEARTBEAT, unsigned ignored = 0,
                       int serverMonitor = SERVER_IGNORE);

    // A request that already has its method but was never sent is given up.
    static int setMethodID(unsigned method);

    template <qel::DoorNumber T>
    static int setParam(T value) {
        const auto wire = static_cast<qel::OnWire<T>>(value);
        return setVoidParam(&wire, sizeof wire);
    }

    static int setParam(const QELComponent& component);

    // `text` may be null.
    static int setStringParam(const char* text);
    static int setVoidParam(const void* source, unsigned size);

    // The descriptor stays the caller's, and has to be open until the call has ended.
    static int setDoorDescParam(unsigned descriptor);

    // Sends the thread's request, or its last one again. Gives the reply's status word, or the errno of
    // the call: Status::ServerGone if the door is missing or dead. Retries while the server is away or
    // lacks the object; before each retry it multiplies `delay` (in place; 125 ms if null) by `factor`
    // and sleeps that long, which is a cancellation point.
    int doorCall(unsigned retries = 5, timespec* delay = nullptr, unsigned factor = 2) const;

    // A call that deals with Status::ServerRestarted as onErr82 says; qel::THROW throws it as an int.
    int MakeDoorCall() const;
    void onErr82(qel::RetryThrowReturn mode) { whenRestarted = mode; }

    template <qel::DoorNumber T>
    static int getReturn(T& value) {
        qel::OnWire<T> wire{};
        const int rc = getVoidReturn(&wire, sizeof wire);
        if (rc == Status::Ok) value = static_cast<T>(wire);
        return rc;
    }

    // A copy for the caller to delete[]; null for a null string, or one that is missing or cut short.
    static char* getStringReturn();
    static std::optional<std::string> getOptionalStringReturn();

    static int getVoidReturn(void* destination, unsigned size);

    // The descriptor becomes the caller's; those never taken are closed with the reply.
    static int getDoorDescReturn(door_desc_t& record);

    // What a count in the reply can be checked against.
    static unsigned returnBytesLeft();

    // 0, errno or Status::NotInitialised.
    int doorInfo(door_info_t& info) const;
    static int doorInfo(const char* path, door_info_t& info);

    // Announces this process to the server once more. The server's status, or errno.
    int sendHeartbeatInit() const;

private:
    class Call;

    // Set by a proxy while other threads call through it, and copied with the proxy.
    struct RestartMode : std::atomic<qel::RetryThrowReturn> {
        RestartMode() : atomic(qel::RETRY) {}
        RestartMode(const RestartMode& other) : atomic(other.load()) {}
        RestartMode& operator=(const RestartMode& other) {
            store(other.load());
            return *this;
        }
        using atomic::operator=;
    };

    bool sendsHeartbeat = false;
    bool monitorsServer = false;
    unsigned objectID = 0;
    DDCacheEntry_t* entry = nullptr;
    RestartMode whenRestarted;
};
