#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <platform/base/Paths.h>

#include "support/LogCapture.h"
#include "support/ScriptedDoor.h"
#include "support/TempDir.h"

namespace test {

// What a proxy handed to its caller, as words.
class Seen {
public:
    template <class... Values>
    void operator()(const Values&... values) {
        ((words << (words.tellp() > 0 ? " " : "") << values), ...);
    }

    std::string text() const { return words.str(); }

private:
    std::ostringstream words;
};

// One call of a proxy, with the literal bytes on the door. `reply` leaves out the dispatcher's status word.
struct Exchange {
    std::string request;
    std::string reply;
    std::string seen;
    std::function<int(Seen&)> call;  // Releases whatever the proxy's header says that it owns.
};

// Both daemons' doors are one scripted door.
class ProxyTest : public testing::Test {
protected:
    ProxyTest() { KEST_DOOR = RUSK_DOOR = doorPath.c_str(); }

    void answer(const std::string& reply) { door.replyWith(wire(0, reply)); }

    // The call succeeds with the whole reply, and fails with `whenCut` wherever the reply is cut.
    void expectContract(const std::vector<Exchange>& exchanges, const std::function<bool(int)>& whenCut) {
        for (const Exchange& exchange : exchanges) {
            SCOPED_TRACE("request " + testing::PrintToString(exchange.request));
            for (std::size_t length = 0; length < exchange.reply.size(); ++length) {
                answer(exchange.reply.substr(0, length));
                Seen ignored;
                const int result = exchange.call(ignored);
                ASSERT_TRUE(whenCut(result)) << result << " for a reply cut to " << length << " bytes";
            }
            door.takeRequests();
            answer(exchange.reply);
            Seen seen;
            EXPECT_EQ(exchange.call(seen), 0);
            EXPECT_EQ(seen.text(), exchange.seen);
            EXPECT_EQ(door.takeRequests(), std::vector{exchange.request});
        }
    }

    void expectContract(const std::vector<Exchange>& exchanges) {
        expectContract(exchanges, [](int result) { return result == 8; });
    }

    LogCapture log;
    TempDir dir;
    const std::string doorPath = dir / "door";
    ScriptedDoor door{doorPath};
    int extCode = -1;
};

inline std::string taken(const char* text) {
    const std::string copy = text != nullptr ? text : "(null)";
    delete[] text;
    return copy;
}

// A MANIfEntry, byte by byte.
inline std::string interfaceRecord(int value, const char* name, int status, bool logical) {
    const auto padded = [](std::string text, std::size_t size) {
        return text.append(size - text.size(), '\0');
    };
    return wire(value, padded(name, 256), padded("two", 256), padded("three", 48), status, logical, true,
                short{0});
}

}  // namespace test
