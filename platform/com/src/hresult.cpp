/*
 * Turns result codes into readable text and keeps a description of the last error for each thread.
 * hresultName looks a code up in a fixed table and falls back to hexadecimal. setErrorInfo and
 * takeErrorInfo work as a pair on one thread-local string: the first replaces it, the second hands
 * it out and leaves it empty. The default name lookup of Dispatch is here too and knows no names.
 */
#include "plat/com/hresult.h"

#include <cstdio>

#include "plat/com/object.h"

namespace plat {

std::string hresultName(HResult hr) {
    struct Name {
        HResult hr;
        const char* name;
    };
    static const Name names[] = {
        {S_OK, "S_OK"},
        {S_FALSE, "S_FALSE"},
        {E_NOTIMPL, "E_NOTIMPL"},
        {E_NOINTERFACE, "E_NOINTERFACE"},
        {E_POINTER, "E_POINTER"},
        {E_ABORT, "E_ABORT"},
        {E_FAIL, "E_FAIL"},
        {E_UNEXPECTED, "E_UNEXPECTED"},
        {E_ACCESSDENIED, "E_ACCESSDENIED"},
        {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
        {E_INVALIDARG, "E_INVALIDARG"},
        {DISP_E_UNKNOWNINTERFACE, "DISP_E_UNKNOWNINTERFACE"},
        {DISP_E_MEMBERNOTFOUND, "DISP_E_MEMBERNOTFOUND"},
        {DISP_E_PARAMNOTFOUND, "DISP_E_PARAMNOTFOUND"},
        {DISP_E_TYPEMISMATCH, "DISP_E_TYPEMISMATCH"},
        {DISP_E_UNKNOWNNAME, "DISP_E_UNKNOWNNAME"},
        {DISP_E_NONAMEDARGS, "DISP_E_NONAMEDARGS"},
        {DISP_E_BADVARTYPE, "DISP_E_BADVARTYPE"},
        {DISP_E_EXCEPTION, "DISP_E_EXCEPTION"},
        {DISP_E_OVERFLOW, "DISP_E_OVERFLOW"},
        {DISP_E_BADINDEX, "DISP_E_BADINDEX"},
        {DISP_E_BADPARAMCOUNT, "DISP_E_BADPARAMCOUNT"},
        {DISP_E_PARAMNOTOPTIONAL, "DISP_E_PARAMNOTOPTIONAL"},
        {CLASS_E_NOAGGREGATION, "CLASS_E_NOAGGREGATION"},
        {CLASS_E_CLASSNOTAVAILABLE, "CLASS_E_CLASSNOTAVAILABLE"},
        {REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG"},
        {CO_E_CLASSSTRING, "CO_E_CLASSSTRING"},
        {MK_E_UNAVAILABLE, "MK_E_UNAVAILABLE"},
        {CO_E_OBJNOTCONNECTED, "CO_E_OBJNOTCONNECTED"},
        {CO_E_SERVER_EXEC_FAILURE, "CO_E_SERVER_EXEC_FAILURE"},
        {CO_E_APPNOTFOUND, "CO_E_APPNOTFOUND"},
        {RPC_E_CALL_REJECTED, "RPC_E_CALL_REJECTED"},
        {RPC_E_CALL_CANCELED, "RPC_E_CALL_CANCELED"},
        {RPC_E_SERVER_DIED, "RPC_E_SERVER_DIED"},
        {RPC_E_DISCONNECTED, "RPC_E_DISCONNECTED"},
        {RPC_E_SERVERFAULT, "RPC_E_SERVERFAULT"},
        {RPC_E_WRONG_THREAD, "RPC_E_WRONG_THREAD"},
        {RPC_E_TIMEOUT, "RPC_E_TIMEOUT"},
    };
    for (const Name& n : names)
        if (n.hr == hr) return n.name;
    // The text needs 11 bytes: "0x", eight digits and the terminator.
    char buf[16];
    // The cast gives the format the unsigned value it expects. A code of 5, which is not in the
    // table, comes out as "0x00000005".
    std::snprintf(buf, sizeof buf, "0x%08X", static_cast<uint32_t>(hr));
    return buf;
}

namespace {
// One string per thread, so a description must be taken on the thread that set it.
thread_local std::string t_errorInfo;
}

void setErrorInfo(std::string description) { t_errorInfo = std::move(description); }

std::string takeErrorInfo() {
    std::string s = std::move(t_errorInfo);
    // A moved-from string is valid but its content is unspecified; clearing it makes sure a second
    // take returns an empty text.
    t_errorInfo.clear();
    return s;
}

// The id is set even though the call fails, so a caller that looks only at the id still sees
// DISPID_UNKNOWN. A null id is accepted.
HResult Dispatch::getIdOfName(std::string_view, DispId* id) {
    if (id) *id = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
}

} // namespace plat
