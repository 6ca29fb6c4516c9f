#pragma once
// Shared by the design readers.
#include <string>
#include <vector>

#include "plat/base/text.h"
#include "plat/xml/dom.h"

namespace design_read {

// Reads numbered children ("text1", "text2", ...) over a collection: a child within the
// count reads the entry again, one beyond it is read fresh and appended.
template <class T, class ReadFn>
void ReadNumbered(const plat::xml::Node& el, const char* format, int limit, std::vector<T>& list,
                  bool skipWithinCount, ReadFn read) {
    for (int n = 1; n <= limit; ++n) {
        const plat::xml::Node child = el.firstChildElement(plat::strprintf(format, n));
        const size_t count = list.size();
        if (!child) {
            if (skipWithinCount && static_cast<size_t>(n) <= count) continue;
            break;
        }
        if (static_cast<size_t>(n) <= count) {
            read(list[static_cast<size_t>(n - 1)], child);
        } else {
            T fresh;
            read(fresh, child);
            list.push_back(std::move(fresh));
        }
    }
}

}  // namespace design_read
