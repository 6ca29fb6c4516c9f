// Least forms of operations that other areas of the controller own (sound, video
// window, picture controls, stream buffer, digital graph), so channel changes can call
// them until those land. Each does the smallest safe thing.
#include "TVCont.h"

bool CTVCont::IsSoundMuted() { return false; }

bool CTVCont::IsUserMuted() const { return false; }

void CTVCont::SizeVideo() {}

void CTVCont::RepaintVideoWindow(bool) {}

bool CTVCont::SeekToLatest() { return false; }

void CTVCont::ApplyProcAmp() {}

