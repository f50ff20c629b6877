#pragma once

#include <bitset>

#include <platform/proxies/DaemonProxy.h>

namespace qel {

// Bit n is the board on expander n.
using BoardSet = std::bitset<EXB_COUNT>;

}  // namespace qel

// The settings of one domain, from the platform-configuration daemon. Throws Status::ServerRestarted, as an
// int, where other proxies return it.
class DomainProxy : public qel::DaemonProxy {
public:
    explicit DomainProxy(unsigned domain);

    int getActiveBoards(qel::BoardSet& systemBoards, qel::BoardSet& ioBoards) const;
};
