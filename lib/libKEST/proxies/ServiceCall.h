#pragma once

#include <ctime>
#include <optional>
#include <string>

#include <libQOZ/DoorClient.h>
#include <platform/base/QELCLIErrCode.h>

namespace qel {

// Logs a failure and gives it.
int bindService(DoorClient& proxy, const char* door, unsigned object);

// Throws the failure as a QELCLIErrCode.
void bindServiceOrThrow(DoorClient& proxy, const char* door, unsigned object);

// The arguments of DoorClient::doorCall, with its defaults.
struct Retries {
    unsigned count = 5;
    std::optional<timespec> delay{};
    unsigned factor = 2;
};

struct RawBlock {
    const void* bytes;
    unsigned size;
};

// One call of a service of the daemon:
//
//     return ServiceCall(proxy, method, parameters...).read(results...).status(extCode);
//
// The first step that fails decides the result. The steps after it do nothing, so a result that was not
// read keeps its value.
class ServiceCall {
public:
    template <class... Parameters>
    ServiceCall(const DoorClient& proxy, Retries retries, unsigned method, const Parameters&... parameters) {
        failure = DoorClient::setMethodID(method);
        (check([&] { return append(parameters); }), ...);
        timespec* delay = retries.delay ? &*retries.delay : nullptr;
        check([&] { return proxy.doorCall(retries.count, delay, retries.factor); });
    }

    template <class... Parameters>
    ServiceCall(const DoorClient& proxy, unsigned method, const Parameters&... parameters)
        : ServiceCall(proxy, Retries{}, method, parameters...) {}

    // Any other step, which gives 0 or its failure.
    template <class Step>
    ServiceCall& check(Step step) {
        if (ok()) failure = step();
        return *this;
    }

    template <class... Results>
    ServiceCall& read(Results&... results) {
        (check([&] { return take(results); }), ...);
        return *this;
    }

    // Appends `count` records, each filled by `readOne` and kept only if whole. Nothing is sized by the
    // count: the list ends where the reply does.
    template <class List, class ReadOne>
    ServiceCall& readRecords(long count, List& list, ReadOne readOne) {
        for (long i = 0; i < count && ok(); ++i) {
            typename List::value_type record{};
            readOne(record);
            if (ok()) list.push_back(std::move(record));
        }
        return *this;
    }

    // The same, for records that follow their number in the reply.
    template <class List, class ReadOne>
    ServiceCall& readList(List& list, ReadOne readOne) {
        unsigned count = 0;
        read(count);
        return readRecords(count, list, readOne);
    }

    bool ok() const { return failure == 0; }

    // The door client's own code.
    int error() const { return failure; }

    // The status word that ends the reply, or the one for the step that failed.
    QELCLIErrCode status(int& extCode);
    QELCLIErrCode status();

private:
    static int append(DoorNumber auto number) { return DoorClient::setParam(number); }
    static int append(const std::string& text) { return DoorClient::setStringParam(text.c_str()); }
    static int append(RawBlock block) { return DoorClient::setVoidParam(block.bytes, block.size); }

    static int take(DoorNumber auto& number) { return DoorClient::getReturn(number); }
    static int take(std::string& text);

    int failure = 0;
};

}  // namespace qel
