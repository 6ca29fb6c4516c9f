#pragma once
// Controls whose face's key presses come to them as key messages instead (WM_KEYDOWN with
// the character the key makes, WM_CHAR when it is dispatched): the control's
// preTranslateMessage and its own handlers then see every key first, as with a control of
// the system's own, and type the characters themselves.
#include "plat/dialog/control.h"

namespace plat {

void setFaceKeysAsMessages(Control& control, bool on);
bool faceKeysAsMessages(const Control& control);

}  // namespace plat
