#pragma once

#include <string>
#include <type_traits>

#include <libQOZ/DoorClient.h>
#include <libQOZ/DoorService.h>

// How the arguments and results of the platform's daemons travel on a door: a plain value as its bytes, a
// string of any bytes behind its length. Each operation stops at the first failure and returns it.

namespace qel {

template <class Item>
concept PlainItem = std::is_trivially_copyable_v<Item> && !std::is_pointer_v<Item>;

template <auto append>
struct ItemWriter {
    static int put(const auto&... items) {
        int rc = 0;
        (void)(... && ((rc = putOne(items)) == 0));
        return rc;
    }

private:
    static int putOne(const PlainItem auto& item) { return append(&item, sizeof item); }

    static int putOne(const std::string& bytes) {
        const auto length = static_cast<unsigned>(bytes.size());
        const int rc = putOne(length);
        return rc != 0 || length == 0 ? rc : append(bytes.data(), length);
    }
};

template <auto take, auto bytesLeft>
struct ItemReader {
    static int get(auto&... items) {
        int rc = 0;
        (void)(... && ((rc = getOne(items)) == 0));
        return rc;
    }

private:
    static int getOne(PlainItem auto& item) { return take(&item, sizeof item); }

    static int getOne(std::string& bytes) {
        unsigned length = 0;
        if (getOne(length) != 0 || length > bytesLeft()) return Status::NoData;
        bytes.resize(length);
        return length == 0 ? 0 : take(bytes.data(), length);
    }
};

// A client's.
using RequestWriter = ItemWriter<DoorClient::setVoidParam>;
using ReplyReader = ItemReader<DoorClient::getVoidReturn, DoorClient::returnBytesLeft>;

// A service's.
using RequestReader = ItemReader<DoorService::getVoidParam, DoorService::paramBytesLeft>;
using ReplyWriter = ItemWriter<DoorService::setVoidReturn>;

}  // namespace qel
