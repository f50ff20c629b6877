/*
 * Gives the self-test functions a C interface over the hardware-access daemon. Each function goes
 * through one of two access counters, which must have been opened first; otherwise it returns
 * ENXIO and sends nothing.
 */
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include <platform/proxies/DaemonProxy.h>
#include <platform/proxies/Protocol.h>
#include <platform/proxies/SelfTest.h>

namespace {

class Access {
public:
    int open() {
        ++openings;
        return 0;
    }

    // Two threads may close the last opening at once. Both read 1, one exchange succeeds, and the
    // other reloads `count` as 0 and returns ENXIO; a plain decrement would leave -1.
    int close() {
        for (int count = openings; count > 0;) {
            if (openings.compare_exchange_weak(count, count - 1)) return 0;
        }
        return ENXIO;
    }

    template <class Arguments, class... Results>
    int call(TorkMethod method, const Arguments& arguments, Results&... results) const {
        // The proxy lives for this one call, so the threads share nothing here but the counter.
        return openings > 0 ? Proxy(TorkObject::SelfTest, TORK_DOOR).call(method, arguments, results...)
                            : ENXIO;
    }

private:
    // Makes `call` public, so that Access can use it.
    struct Proxy : qel::DaemonProxy {
        using DaemonProxy::call;
        using DaemonProxy::DaemonProxy;
    };

    std::atomic<int> openings = 0;
};

// Separate counters: opening one access does not open the other.
constinit Access testPort;
constinit Access consoleBus;

}  // namespace

const signed char piv_mport_csb_mport[] = {ControllerBus::masterPortBit(0), ControllerBus::masterPortBit(1)};

int tpk_jt_open() { return testPort.open(); }

int tpk_jt_close() { return testPort.close(); }

int tpk_get_melk_sc_int_mask(int melk, unsigned* mask) {
    return testPort.call(TorkMethod::GetMelkMask, std::tuple(gettid(), melk), *mask);
}

int tpk_set_melk_sc_int_mask(int melk, unsigned mask) {
    return testPort.call(TorkMethod::SetMelkMask, std::tuple(gettid(), melk, mask));
}

int tpk_cbus_open(int /*options*/) { return consoleBus.open(); }

int tpk_cbus_close() { return consoleBus.close(); }

int tpk_bbsram_test(int boardType, int csb, int /*offset*/, int /*wordBits*/, int /*patterns*/) {
    return consoleBus.call(TorkMethod::TestSram, std::tuple(gettid(), boardType, csb));
}

int tpk_asic_lxt980_io(int board, int command, int hubRegister, unsigned* value) {
    // `value` is read for a write only, so a reader may pass an uninitialised variable.
    const unsigned written = command == Hub::Write ? *value : 0;
    return consoleBus.call(TorkMethod::AccessHub, std::tuple(board, command, hubRegister, written), *value);
}
