// Least forms of operations that other areas of the controller own (stream buffer
// position, saved capture formats), so channel changes can call them until those land.
// Each does the smallest safe thing and is weak, so the owning area's definition
// replaces it.
#include "TVCont.h"

__attribute__((weak)) bool CTVCont::SeekToLatest() { return false; }

__attribute__((weak)) void CTVCont::ApplySavedFormat(plat::Pin*, const std::string&, bool) {}
