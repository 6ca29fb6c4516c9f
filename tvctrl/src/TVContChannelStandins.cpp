// Least forms of operations that other areas of the controller own (user mute,
// picture controls, stream buffer), so channel changes can call
// them until those land. Each does the smallest safe thing and is weak, so the owning
// area's definition replaces it.
#include "TVCont.h"

__attribute__((weak)) bool CTVCont::IsUserMuted() const { return false; }


__attribute__((weak)) void CTVCont::ApplyProcAmp() {}

