#pragma once

#include <kestrpc.h>

// The RPC library takes every XDR routine as one variadic type.
template <class Routine>
xdrproc_t xdrRoutine(Routine* routine) {
    return reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)()>(routine));
}

// A record that starts zeroed and owns its strings, arrays and optional parts, all from malloc().
template <class Record, bool_t (*routine)(XDR*, Record*)>
struct XdrOwned {
    XdrOwned() = default;
    XdrOwned(const XdrOwned&) = delete;
    XdrOwned& operator=(const XdrOwned&) = delete;
    ~XdrOwned() { xdr_free(xdrRoutine(routine), &record); }

    Record record{};
};

using OwnedFOStatus = XdrOwned<fo_status, xdr_fo_status>;
