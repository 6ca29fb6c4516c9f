// Least form of an operation that another area of the controller owns (saved capture
// formats), so channel changes can call it until that lands. It does the smallest safe
// thing and is weak, so the owning area's definition replaces it.
#include "TVCont.h"

__attribute__((weak)) void CTVCont::ApplySavedFormat(plat::Pin*, const std::string&, bool) {}
