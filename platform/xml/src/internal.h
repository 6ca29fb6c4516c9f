#pragma once
// Shared set-up of libxml2 for the DOM and the SAX reader.
#include <string>
#include <string_view>

#include <libxml/xmlstring.h>

namespace plat::xml::detail {

// Initialises libxml2 once per process (thread-safe).
void ensureInit();

// While an object lives, parses on this thread load no external resource at all
// (external entities, DTDs): the loader refuses every request. Other users of libxml2 in
// the process keep the default loader.
class ExternalBlock {
public:
    ExternalBlock();
    ~ExternalBlock();
    ExternalBlock(const ExternalBlock&) = delete;
    ExternalBlock& operator=(const ExternalBlock&) = delete;
};

// A libxml2 message without its trailing line end.
std::string cleanMessage(const char* msg);

} // namespace plat::xml::detail

namespace plat::xml {
namespace {

// A libxml2 string as a view (empty for null).
[[maybe_unused]] inline std::string_view sv(const xmlChar* s) {
    return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

} // namespace
} // namespace plat::xml
