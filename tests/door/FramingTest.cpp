/*
 * Pins down the bytes of requests and replies and how both sides read them back. A request is the
 * object ID, the method ID and the parameters, a reply is a status word and the return values;
 * descriptors travel beside the bytes. Some tests compare raw bytes through a scripted door or
 * rawDoorCall, others feed a request to DoorService in the test's own thread by receive(), and the
 * rest send messages through a server process that echoes them.
 */
#include <fcntl.h>

#include <memory>

#include <platform/base/Files.h>

#include "DoorTest.h"

using namespace std::string_literals;
using test::wire;
using testing::ElementsAre;

namespace {

class Framing : public test::DoorTest {
protected:
    // Makes this thread serve method 7 with the given parameters.
    void receive(const std::string& parameters) {
        // Starts at the method ID, without the object ID. The bytes stay in a member because
        // DoorService reads them after this function has returned.
        request = wire(7, parameters);
        ASSERT_EQ(DoorService::methodSetup(request.data(), request.size(), nullptr, 0, 0), 0);
    }

    // Takes over the array, copies it into the result and frees it.
    static std::string owned(char* text) { return text ? std::unique_ptr<char[]>(text).get() : "(null)"s; }

    std::string request;
};

// The method ID goes in front even of a parameter set before it. A long takes four bytes like an
// int, a long long eight. A string's length counts its terminator, so "ab" has 3, "" has 1 and a
// null pointer 0, while the component's name has 4 for "EX17" without one.
TEST_F(Framing, ARequestHasTheAgreedBytes) {
    test::ScriptedDoor door(path);
    const DoorClient client = bound();
    QELComponent board(QELComponent::EXPANDER, 17);
    board.flags[1] = 'f';

    DoorClient::setParam('c');
    DoorClient::setMethodID(7);
    DoorClient::setParam(short{-2});
    DoorClient::setParam(-3L);
    DoorClient::setParam(4UL);
    DoorClient::setParam(1LL << 40);
    DoorClient::setParam(0.5F);
    DoorClient::setParam(0.25);
    DoorClient::setParam(qel::SPARE);
    DoorClient::setStringParam("ab");
    DoorClient::setStringParam("");
    DoorClient::setStringParam(nullptr);
    EXPECT_EQ(DoorClient::setVoidParam("x", 0), 22);
    DoorClient::setVoidParam("raw", 3);
    DoorClient::setParam(board);
    ASSERT_EQ(client.doorCall(), 0);

    EXPECT_THAT(door.takeRequests(),
                ElementsAre(wire(3, 7, 'c', short{-2}, -3, 4, 1LL << 40, 0.5F, 0.25, 3, 3, "ab\0"s, 1, '\0',
                                 0, "raw"s, 2, 0, 17, "\0f\0"s, 4, "EX17"s)));
}

TEST_F(Framing, TypedValuesCrossBetweenProcesses) {
    const test::ServerProcess server(path, OBJECT, [] {
        long negative = 0;
        unsigned long large = 0;
        long double wide = 0;
        QELComponent board;
        DoorService::getParam(negative);
        DoorService::getParam(large);
        DoorService::getParam(wide);
        DoorService::getParam(board);
        // Sent back in eight bytes to show how four were widened: -5 keeps its sign, and
        // 0xFFFFFFFE stays 4294967294 instead of turning into -2.
        DoorService::setReturn(DoorService::getMethodID());
        DoorService::setReturn(static_cast<long long>(negative));
        DoorService::setReturn(static_cast<unsigned long long>(large));
        DoorService::setReturn(static_cast<double>(2 * wide));
        DoorService::setStringReturn(board.msgString());
        DoorService::setStringReturn(nullptr);
        DoorService::doorReturn();
    });
    const long double wide = 1.25;
    EXPECT_EQ(test::rawDoorCall(path, wire(3, 7, -5, 0xFFFFFFFEU, wide, 2, 0, 17, "abc"s, 4, "EX17"s)),
              wire(0, 7, -5LL, 0xFFFFFFFEULL, 2.5, "EX17", nullptr));
}

TEST_F(Framing, NothingIsReadBeyondARequest) {
    int number = 0;
    char letter = 0;
    EXPECT_EQ(DoorService::getMethodID(), 61U);
    EXPECT_EQ(DoorService::getParam(number), 61);
    EXPECT_EQ(DoorService::setReturn(1), 61);
    EXPECT_EQ(DoorService::doorReturn(), 61);

    receive("xyz");
    // An int needs four bytes and three are there. The failed reads consume nothing, so the char
    // read later still gets the 'x'.
    EXPECT_EQ(DoorService::getParam(number), 61);
    EXPECT_EQ(DoorService::getStringParam(), nullptr);
    EXPECT_EQ(DoorService::getVoidParam(nullptr, 1), 22);
    EXPECT_EQ(DoorService::getParam(letter), 0);
    EXPECT_EQ(letter, 'x');
    door_desc_t none;
    EXPECT_EQ(DoorService::getDoorDescParam(none), 61);

    EXPECT_EQ(DoorService::methodSetup(request.data(), 3, nullptr, 0, 0), 61);
    // The old method ID outlives the refused request, so a dispatcher has to go by the result of
    // methodSetup and not by this value.
    EXPECT_EQ(DoorService::getMethodID(), 7U);
    EXPECT_EQ(DoorService::getParam(letter), 61) << "the last request's buffer is gone";
    EXPECT_EQ(DoorService::doorReturn(), 61) << "a refused request must leave no status word to send";
}

TEST_F(Framing, OddStringsAreReadAlikeOnBothSides) {
    // Six strings and an int: a null, an empty one, "no" without a terminator, "a" cut at its
    // first zero byte, a negative length, and a length of 9 with four bytes behind it. The last
    // two read as null and use up just their length, so 42 can still be read.
    const std::string strings = wire(nullptr, "", 2, "no"s, 4, "a\0b\0"s, -1, 9, 42);
    const auto expectStrings = [](auto next) {
        for (const char* expected : {"(null)", "", "no", "a", "(null)", "(null)"})
            EXPECT_EQ(owned(next()), expected);
    };
    int behind = 0;

    receive(strings);
    expectStrings(DoorService::getStringParam);
    EXPECT_EQ(DoorService::getParam(behind), 0);

    test::ScriptedDoor door(path);
    door.replyWith(wire(0, strings));
    DoorClient::setMethodID(1);
    ASSERT_EQ(bound().doorCall(), 0);
    expectStrings(DoorClient::getStringReturn);
    EXPECT_EQ(DoorClient::getReturn(behind), 0);
    EXPECT_EQ(behind, 42);
    EXPECT_EQ(DoorClient::getReturn(behind), 61);
}

TEST_F(Framing, AComponentNeedsItsFieldsButNotItsName) {
    // Three ints and three flags make 15 bytes, so 14 fail at the flags, after the instance was
    // stored. Without a name the old one stays; a name announced with 9 bytes but sent with 5
    // comes out empty.
    const std::string fields = wire(1, 2, 3, "abc"s);
    const struct {
        std::string parameters;
        int result;
        const char* name;
    } cases[] = {{fields.substr(0, 14), 61, "old"}, {fields, 0, "old"}, {wire(fields, 9, "short"s), 0, ""}};

    for (const auto& [parameters, result, name] : cases) {
        QELComponent component;
        component.name = "old";
        receive(parameters);
        EXPECT_EQ(DoorService::getParam(component), result);
        EXPECT_EQ(component.instance, 3);
        EXPECT_EQ(component.name, name);
    }
}

TEST_F(Framing, MessagesOfAnySizeArriveWhole) {
    const test::ServerProcess server(path, OBJECT, echo);
    const DoorClient client = bound();
    // 16376 bytes make 16384 with a request's two leading words, and 16380 do with a reply's
    // status word; the neighbours are one byte more. The 5 at the end would show remains of the
    // 3,000,000 before it.
    for (const unsigned size : {1020, 1021, 16376, 16377, 16380, 16381, 3'000'000, 5}) {
        std::string sent(size, '\0');
        for (unsigned i = 0; i < size; ++i) sent[i] = static_cast<char>(i % 251);
        DoorClient::setMethodID(1);
        DoorClient::setVoidParam(sent.data(), size);
        ASSERT_EQ(client.doorCall(), 0) << size;

        std::string received(DoorClient::returnBytesLeft(), '\0');
        DoorClient::getVoidReturn(received.data(), received.size());
        EXPECT_TRUE(received == sent) << size;
    }
    EXPECT_EQ(test::rawDoorCall(path, std::string(qel::DOOR_MAX_BYTES + 1, 'x')),
              "errno " + std::to_string(E2BIG));
}

TEST_F(Framing, DescriptorsTravelBothWaysAndNoneIsLeftOpen) {
    const test::ServerProcess server(path, OBJECT, [] {
        door_desc_t first;
        // echo() does not come back, so messages without a descriptor end here. Of the two sent by
        // the loop below, the second is left unclaimed on both sides, and the library has to close
        // it.
        if (DoorService::getDoorDescParam(first) != 0) echo();
        const qel::UniqueFd taken(first.descriptor);
        DoorService::setDoorDescReturn(taken.get());
        DoorService::setDoorDescReturn(STDERR_FILENO);
        echo();
    });
    const DoorClient client = bound();
    // A connection keeps the memory file of its messages too large for a packet, made by the first of
    // them. A message too large to keep has a file of its own, which its sender may still be closing
    // when the reply has arrived; so the counts are taken after a message that is kept.
    const std::string kept(20'000, 'x');
    DoorClient::setMethodID(1);
    DoorClient::setStringParam(kept.c_str());
    ASSERT_EQ(client.doorCall(), 0);
    const long inServer = descriptorsOf(server.pid());
    const long inClient = descriptorsOf(getpid());

    const std::string large(100'000, 'x');
    for (const std::string& text : {"odd size"s, large, large}) {
        // Opened anew in each round, since a passed descriptor shares its offset and the last
        // reader left that at the end.
        const qel::UniqueFd file(open(dir.write("file", "content").c_str(), O_RDONLY));
        DoorClient::setMethodID(1);
        DoorClient::setDoorDescParam(file.get());
        DoorClient::setDoorDescParam(STDERR_FILENO);
        DoorClient::setStringParam(text.c_str());
        ASSERT_EQ(client.doorCall(), 0);

        door_desc_t record;
        ASSERT_EQ(DoorClient::getDoorDescReturn(record), 0);
        const qel::UniqueFd returned(record.descriptor);
        std::string content;
        qel::readAll(returned.get(), content);
        EXPECT_EQ(content, "content");
        EXPECT_EQ(fcntl(returned.get(), F_GETFD), FD_CLOEXEC);
        EXPECT_TRUE(DoorClient::getOptionalStringReturn() == text);
    }

    ASSERT_EQ(callEcho(client, 1), 0);
    EXPECT_EQ(descriptorsOf(getpid()), inClient);
    EXPECT_TRUE(test::eventually([&] { return descriptorsOf(server.pid()) == inServer; }));
}

}  // namespace
