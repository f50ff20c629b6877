#pragma once

#include <optional>
#include <string>

#include <libQOZ/DoorWire.h>
#include <platform/base/QELComponent.h>
#include <platform/base/Status.h>
#include <platform/os/Door.h>

// An object that a DoorServer offers. Many threads run methodDispatch at once.
//
// The request and the reply belong to the serving thread, not to the object, so their operations are
// static and need no lock. They give 0, Status::NoData (no request, or too little left of it),
// Status::NoMemory or Status::BadArgument. A failed append leaves the reply as it was, and a failed read
// of a number or a block consumes nothing.
class DoorService {
public:
    virtual ~DoorService() = default;

    // Reads the method ID and the parameters, appends the results and ends with doorReturn. If it
    // returns instead, the client gets Status::BadRequest.
    virtual void methodDispatch() = 0;

    // Starts a request; `data` begins with the method ID, and `status` becomes the reply's first word.
    static int methodSetup(char* data, unsigned size, door_desc_t* descriptors, unsigned descriptorCount,
                           int status);

    // Status::NoData in a thread that has never served a request.
    static unsigned getMethodID();

    template <qel::DoorNumber T>
    static int getParam(T& value) {
        qel::OnWire<T> wire{};
        const int rc = getVoidParam(&wire, sizeof wire);
        if (rc == Status::Ok) value = static_cast<T>(wire);
        return rc;
    }

    // Succeeds even if the name is missing (it stays as it was) or cut short (it becomes empty).
    static int getParam(QELComponent& component);

    // A copy for the caller to delete[]; null for a null string, or one that is missing or cut short.
    static char* getStringParam();
    static std::optional<std::string> getOptionalStringParam();

    static int getVoidParam(void* destination, unsigned size);

    // The descriptor becomes the caller's; those never taken are closed when the request ends.
    static int getDoorDescParam(door_desc_t& record);

    // What a count in the request can be checked against.
    static unsigned paramBytesLeft();

    template <qel::DoorNumber T>
    static int setReturn(T value) {
        const auto wire = static_cast<qel::OnWire<T>>(value);
        return setVoidReturn(&wire, sizeof wire);
    }

    // `text` may be null.
    static int setStringReturn(const char* text);
    static int setVoidReturn(const void* source, unsigned size);

    // The descriptor stays the service's, and has to be open until doorReturn.
    static int setDoorDescReturn(unsigned descriptor);

    // Makes room for `need` more bytes of reply; appending does so by itself.
    static int increaseReturnBuf(unsigned need);

    // Sends the reply and ends the call (qel::endsCall). Comes back only on failure, with errno.
    static int doorReturn();

    // Of the client that is being served. 0 or errno.
    static int doorCred(door_cred_t& credentials);
};
