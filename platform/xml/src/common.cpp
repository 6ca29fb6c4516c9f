/*
 * Replaces libxml2's process-wide external entity loader, once, by one that loads nothing on a
 * thread while an ExternalBlock lives there and otherwise passes the call on to the default loader
 * saved before.
 */
#include "internal.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <mutex>

namespace plat::xml::detail {

namespace {

xmlExternalEntityLoader g_defaultLoader = nullptr;
// A counter, not a flag, so the end of an inner block leaves an outer one in force.
thread_local int t_blockDepth = 0;

xmlParserInputPtr guardedLoader(const char* url, const char* id, xmlParserCtxtPtr ctxt) {
    if (t_blockDepth > 0)
        return nullptr;
    return g_defaultLoader ? g_defaultLoader(url, id, ctxt) : nullptr;
}

} // namespace

void ensureInit() {
    static std::once_flag once;
    std::call_once(once, [] {
        xmlInitParser();
        g_defaultLoader = xmlGetExternalEntityLoader();
        xmlSetExternalEntityLoader(guardedLoader);
    });
}

ExternalBlock::ExternalBlock() {
    ensureInit();
    ++t_blockDepth;
}

ExternalBlock::~ExternalBlock() { --t_blockDepth; }

std::string cleanMessage(const char* msg) {
    std::string s = msg ? msg : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' '))
        s.pop_back();
    return s;
}

} // namespace plat::xml::detail
