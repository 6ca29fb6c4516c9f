#pragma once
// For holders of a Document* that may outlive the object or its tree (a document served to
// another program, whose calls can come after the owner let the document go).
#include <cstdint>
#include <memory>

#include "plat/xml/dom.h"

namespace plat::xml {

// Expires when this Document object dies (a move leaves each object its own).
std::weak_ptr<const void> documentLifetime(const Document& doc);
// Names the tree the document holds now: changes with every load and every move into or out
// of it, never repeats within the program. Nodes of an earlier tree must not be used.
std::uint64_t documentTreeId(const Document& doc);

} // namespace plat::xml
