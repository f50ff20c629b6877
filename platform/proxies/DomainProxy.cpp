/*
 * Asks the configuration daemon for the boards of one domain.
 */
#include <platform/proxies/DomainProxy.h>
#include <platform/proxies/Protocol.h>

// Object 0 is the whole machine, so domain 0 is object 1.
DomainProxy::DomainProxy(unsigned domain) : DaemonProxy(WuzObject::domain(domain), WUZ_DOOR, qel::THROW) {}

int DomainProxy::getActiveBoards(qel::BoardSet& systemBoards, qel::BoardSet& ioBoards) const {
    return call(WuzMethod::GetActiveBoards, std::tuple(), systemBoards, ioBoards);
}
