#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace test {

// The bytes of a request or reply, spelled without the code under test: a number as it lies in memory
// (so write no long), a C string with its length and NUL, nullptr as the null string, a std::string as
// a raw block.
//
//     wire(1, 7, "name")  // object 1, method 7, one string
template <class... Items>
std::string wire(const Items&... items) {
    std::string bytes;
    [[maybe_unused]] const auto append = [&bytes]<class Item>(const Item& item) {
        if constexpr (std::is_same_v<Item, std::string>) {
            bytes += item;
        } else if constexpr (std::is_null_pointer_v<Item>) {
            bytes += wire(0);
        } else if constexpr (std::is_convertible_v<Item, std::string_view>) {
            const std::string text(item);
            bytes += wire(static_cast<int>(text.size() + 1), text, '\0');
        } else {
            bytes.append(reinterpret_cast<const char*>(&item), sizeof item);
        }
    };
    (append(items), ...);
    return bytes;
}

// A door, served by threads of the test itself, that records each request and answers with given bytes.
// A reply begins with the dispatcher's status word: wire(0, ...).
class ScriptedDoor {
public:
    explicit ScriptedDoor(const std::string& path);
    ScriptedDoor(const ScriptedDoor&) = delete;
    ScriptedDoor& operator=(const ScriptedDoor&) = delete;

    // Leaves a dead door behind.
    ~ScriptedDoor();

    // The replies to the next calls, in order; the last is repeated. Until then it is wire(0).
    void replyWith(std::vector<std::string> replies);
    void replyWith(std::string reply) { replyWith(std::vector{std::move(reply)}); }

    // While held, a call waits, as if the server had been stopped; it is taken when the door lets go.
    void hold(bool calls = true);

    // The requests since the last time that this was asked, object and method ID included.
    std::vector<std::string> takeRequests();

private:
    struct Script;
    std::unique_ptr<Script> script;
    int door;
};

// One call with literal bytes: the whole reply, or "errno N".
std::string rawDoorCall(const std::string& path, std::string request);

}  // namespace test
