#pragma once
// Finding a filter of a device category by the beginning of its friendly name.
#include "plat/base/guid.h"
#include "plat/com/object.h"
#include "plat/media/graph.h"

// The filter of the first moniker of category whose friendly name begins with name
// (ignoring case); with a null name, the first moniker that has a friendly name. Monikers
// without a friendly name are passed over. Null when none matches or the match cannot be
// made into a filter.
plat::Ref<plat::Filter> CreateFilterByName(const plat::Guid& category, const char* name);
