#pragma once
// Shared set-up of libxml2 for the DOM and the SAX reader.
#include <string>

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
