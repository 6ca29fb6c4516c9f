#pragma once
// The component's key table 128, shared by the DVD and file player windows: Alt keys to the
// zoom commands, the framework's edit keys to commands neither window handles.
#include <cstdint>

#include "plat/ui/window.h"

namespace ketdvd {

// A key message (WM_KEYDOWN or WM_SYSKEYDOWN) the table holds is posted to the window as its
// command and consumed (true); any other message passes on.
bool TranslateKeyTable(plat::Window& w, const plat::Message& msg);
// The zoom command of an Alt key (the table's Alt rows), 0 for none.
int AltZoomCommand(uint32_t key);

} // namespace ketdvd
