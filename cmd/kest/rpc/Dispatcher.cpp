/*
 * Turns each request for the program into a call of one procedure body and sends back its result.
 * A table indexed by procedure number pairs the XDR routines for arguments and result with a small
 * function that unpacks a Call and runs the matching service routine. The entry point settles null
 * calls, unknown numbers and callers other than root of the peer before anything is decoded. What
 * passes is decoded, run, answered and released, all with one Call on the stack.
 */
#include <array>
#include <cstring>

#include "base/EndProcess.h"
#include "base/Globals.h"
#include "base/KESTConfig.h"
#include "base/Trust.h"
#include "rpc/Server.h"

namespace {

struct Call {
    // One request fills one member. The compiler does not check that the member a table entry
    // reads is the one its XDR routine decoded: procedure 6 decodes with xdr_u_int, so it must
    // read board.
    union Arguments {
        char* text;
        u_int board;
        int state;
        kestproc_finish_rcpit_1_argument transfer;
    } in;

    union Result {
        systemstatus_rsp status;
        int code;
        long time;
        u_int off;
        fo_file_ownership_result_t ownership;
        char* version;
        fo_result_status_t foStatus;
    } out;

    svc_req* request;
};

// Takes the XDR routines with their own types and stores them as the library's generic pointer
// type, so that entries with different arguments fit in one array.
struct Procedure {
    template <class Arguments, class Result>
    Procedure(Arguments* decode, Result* encode, bool_t (*body)(Call&))
        : arguments(xdrRoutine(decode)), result(xdrRoutine(encode)), run(body) {}

    xdrproc_t arguments;
    xdrproc_t result;
    bool_t (*run)(Call&);  // Tells whether to reply.
};

// In the order of their numbers, from 1.
const std::array<Procedure, kestproc_finish_rcpit> procedures{{
    {xdr_void, xdr_systemstatus_rsp,
     [](Call& c) { return systemstatusproc_1_svc(&c.out.status, c.request); }},
    {xdr_wrapstring, xdr_int, [](Call& c) { return takeoverproc_1_svc(c.in.text, &c.out.code, c.request); }},
    {xdr_void, xdr_void, [](Call& c) { return syncfilesystemsproc_1_svc(nullptr, c.request); }},
    {xdr_void, xdr_void, [](Call& c) { return starttakeovertimerproc_1_svc(nullptr, c.request); }},
    {xdr_wrapstring, xdr_long,
     [](Call& c) { return focfilestatus_1_svc(c.in.text, &c.out.time, c.request); }},
    {xdr_u_int, xdr_u_int,
     [](Call& c) { return iscsbcurrentlyoffproc_1_svc(c.in.board, &c.out.off, c.request); }},
    {xdr_u_int, xdr_u_int,
     [](Call& c) { return isexbcurrentlyoffproc_1_svc(c.in.board, &c.out.off, c.request); }},
    {xdr_wrapstring, xdr_fo_file_ownership_result_t,
     [](Call& c) { return kestproc_fileownership_1_svc(c.in.text, &c.out.ownership, c.request); }},
    {xdr_wrapstring, xdr_int,
     [](Call& c) { return kestproc_finish_backupsc_1_svc(c.in.text, &c.out.code, c.request); }},
    {xdr_int, xdr_void, [](Call& c) { return setfoactivationstate_1_svc(c.in.state, nullptr, c.request); }},
    {xdr_void, xdr_wrapstring,
     [](Call& c) { return kestproc_get_remote_qelversion_1_svc(&c.out.version, c.request); }},
    {xdr_void, xdr_fo_result_status_t,
     [](Call& c) { return kestproc_get_remote_fo_status_1_svc(&c.out.foStatus, c.request); }},
    {xdr_kestproc_finish_rcpit_1_argument, xdr_int,
     [](Call& c) {
         const auto& [work, source, destination] = c.in.transfer;
         return kestproc_finish_rcpit_1_svc(work, source, destination, &c.out.code, c.request);
     }},
}};

void serve(const Procedure& procedure, svc_req* request, SVCXPRT* transport) {
    Call call;
    // The decoder allocates a string only where it finds a null pointer, and both releases below
    // run even if decoding failed or the body set nothing, so neither union may hold stray bytes.
    std::memset(&call, 0, sizeof call);
    call.request = request;

    if (!svc_getargs(transport, procedure.arguments, &call.in)) {
        svcerr_decode(transport);
    } else if (procedure.run(call) > 0 && svc_sendreply(transport, procedure.result, &call.out) == 0) {
        svcerr_systemerr(transport);
    }

    // Also after garbage, of which a part may have been decoded.
    if (!svc_freeargs(transport, procedure.arguments, &call.in)) {
        _msgout("unable to free arguments");
        endProcess(1);
    }
    // Frees what the body took from malloc(), so this has to come after the reply is encoded.
    if (kestrpc_prog_1_freeresult(transport, procedure.result, reinterpret_cast<caddr_t>(&call.out)) == 0) {
        _msgout("unable to free results");
    }
}

}  // namespace

void kestrpc_prog_1(svc_req* request, SVCXPRT* transport) {
    if (request->rq_proc == NULLPROC) {
        // Answered before the caller is checked. The peer's client uses this call to see whether
        // the program is responding.
        svc_sendreply(transport, xdrRoutine(xdr_void), nullptr);
    } else if (request->rq_proc > procedures.size()) {
        svcerr_noproc(transport);
    } else if (!trust::isRootOfPeer(*transport, pKESTCfg->getRemoteSCI2NetIPAddr())) {
        svcerr_weakauth(transport);
    } else {
        // Numbers start at 1 and the array at 0: procedure 13, the last, is entry 12, and 14 was
        // refused above.
        serve(procedures.at(request->rq_proc - 1), request, transport);
    }
}

int kestrpc_prog_1_freeresult(SVCXPRT* /*transport*/, xdrproc_t routine, caddr_t result) {
    xdr_free(routine, result);
    return 1;
}
