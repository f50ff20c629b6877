#pragma once

#include <functional>
#include <map>
#include <tuple>

#include <libQOZ/DoorServer.h>
#include <platform/proxies/DoorItems.h>

namespace sim {

// A door object that is a table of its methods: the other end of a qel::DaemonProxy. The table is filled
// before the door opens; the handlers then run on many threads at once.
class DoorObject : public DoorService {
public:
    // The handler's parameters are the call's: first the arguments, then, as references to change, the
    // results. It returns the call's result.
    //
    //     object.on(TorkMethod::GetInt, [](unsigned offset, unsigned& value) { ... return 0; });
    template <class Method, class Handler>
    void on(Method method, Handler handler) {
        onRequest(method, [typed = std::function(handler)] { answer(typed); });
    }

    // For a handler that reads its parameters and appends its whole reply itself.
    template <class Method>
    void onRequest(Method method, const std::function<void()>& handler) {
        methods[static_cast<unsigned>(method)] = handler;
    }

    void methodDispatch() override;

private:
    template <class Parameter>
    static constexpr bool isResult = std::is_same_v<Parameter, std::decay_t<Parameter>&>;

    template <class... Parameters>
    static void answer(const std::function<int(Parameters...)>& handler) {
        const auto serve = [&](std::decay_t<Parameters>&... items) {
            const bool complete = (... && (isResult<Parameters> || qel::RequestReader::get(items) == 0));
            const int result = complete ? handler(items...) : Status::NoData;
            setReturn(result);
            if (result == 0) (..., void(isResult<Parameters> && qel::ReplyWriter::put(items) == 0));
        };
        std::tuple<std::decay_t<Parameters>...> items;
        std::apply(serve, items);
    }

    std::map<unsigned, std::function<void()>> methods;
};

// A daemon's door and the objects behind it.
class DaemonDoor : public DoorServer {
public:
    DaemonDoor() : DoorServer(CAPACITY) {}

    // Made at the first mention.
    DoorObject& object(unsigned id);

    // Throws if it cannot.
    void open(const char* path);

    [[noreturn]] void serveForever(const char* path);

private:
    static constexpr unsigned CAPACITY = 1024;

    std::map<unsigned, DoorObject> tables;
};

}  // namespace sim
