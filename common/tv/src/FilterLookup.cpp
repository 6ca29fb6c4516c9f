/*
 * Creates the first filter of a category whose friendly name begins with the given text, ignoring
 * case; a null name accepts the first device that has a friendly name.
 */
#include "tv/FilterLookup.h"

#include "plat/base/text.h"
#include "plat/media/filters.h"

#include <cstring>

plat::Ref<plat::Filter> CreateFilterByName(const plat::Guid& category, const char* name) {
    for (const plat::DeviceMoniker& m : plat::enumerateCategory(category)) {
        const std::string friendly = m.property("FriendlyName");
        if (friendly.empty())
            continue;
        if (name && !plat::istartsWith(friendly, name))
            continue;
        plat::Ref<plat::Filter> filter;
        // A match that fails to bind ends the search; later matches are not tried.
        if (plat::failed(m.bindToObject(&filter)))
            return nullptr;
        return filter;
    }
    return nullptr;
}
