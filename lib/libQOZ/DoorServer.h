#pragma once

#include <list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <platform/base/Status.h>
#include <platform/os/Door.h>

class DoorService;

// A door, and the services that can be reached through it. Any thread may call anything here. The server
// and its services have to outlive the calls that they serve and the clients that they monitor.
class DoorServer {
public:
    // Object IDs run from 0 to `capacity` - 1. Ends the process with status 12 if memory runs out.
    explicit DoorServer(unsigned capacity);
    DoorServer(const DoorServer&) = delete;
    DoorServer& operator=(const DoorServer&) = delete;

    // Detaches the door from its path.
    virtual ~DoorServer();

    // Waits for ever.
    virtual void doorStart();
    virtual void doorInvocation() {}

    // Opens the door at `path`; calls are served from then on. 0, Status::AlreadyServed,
    // Status::BadArgument, Status::NoMemory or errno.
    int doorCreate(const char* path, unsigned attributes);

    // Status::AlreadyServed if a server answers at `path`, else 0; Status::BadArgument for null.
    static int doorStatus(const char* path);

    // 0 or errno.
    int doorRevoke();
    int doorBind();
    int doorUnbind();
    static int doorCred(door_cred_t& credentials);

    // Gives the previous hook.
    static DoorThreadHook doorServerCreate(DoorThreadHook hook);

    // 0 or Status::ObjectIdTooLarge. The service is not owned, and replaces any under the same ID.
    int registerObj(DoorService* service, unsigned objectID);
    int unregisterObj(unsigned objectID);
    DoorService* lookupObj(unsigned objectID);

    // The door's procedure; `cookie` is the server.
    static void requestDispatch(void* cookie, char* data, unsigned size, door_desc_t* descriptors,
                                unsigned descriptorCount);

    // The clients that have announced themselves and still run. False if `pid` is already among them.
    bool addHeartbeat(long pid);
    void delHeartbeat(long pid);

    struct MonitorInfo_t {
        DoorServer* server;
        door_cred_t client;
    };

    // A thread's body: waits for the client's end and forgets it. Deletes its MonitorInfo_t.
    static void* clientMonitor(void* monitorInfo);

    // Waits for the end of a process. 0 or errno.
    static int procMonitor(long pid);

    // For a client: blocks while the server lives, then gives errno (EINTR). Status::BadArgument for a
    // door that is none, or if the server ends the wait itself.
    static int heartbeatMonitor(const char* path);
    static int heartbeatMonitor(int door);
    static int heartbeatMonitor(door_desc_t* door);

    // Each monitored client costs the server a thread and a descriptor, so there are at most this many.
    static constexpr unsigned MAX_MONITORED_CLIENTS = 128;
    static constexpr unsigned MAX_MONITORED_PER_USER = 16;

private:
    enum class Listing { Added, AlreadyListed, NoRoom };

    int attachDoor(unsigned attributes);
    int startMonitoringCaller();
    Listing addMonitored(const door_cred_t& client);

    std::mutex serverDDMutex;
    int serverDoor = -1;
    std::string serverDoorFile;

    std::mutex objectListMutex;
    std::vector<DoorService*> objects;

    std::mutex heartbeatListMutex;
    std::list<long> heartbeatClients;
    std::map<long, uid_t> monitoredUsers;  // Of the listed clients that have a monitor.
};
