#pragma once
// Messages the windows tests exchange with their peer process.
#include "plat/ui/messages.h"

constexpr plat::MessageId kPeerPost = plat::WM_USER + 1;     // remembers wParam and lParam
constexpr plat::MessageId kPeerGetW = plat::WM_USER + 2;     // -> the remembered wParam
constexpr plat::MessageId kPeerGetL = plat::WM_USER + 3;     // -> the remembered lParam
constexpr plat::MessageId kPeerAdd = plat::WM_USER + 4;      // -> wParam + lParam
constexpr plat::MessageId kPeerCallBack = plat::WM_USER + 5; // sends kPeerCallBackAnswer to wParam
constexpr plat::MessageId kPeerCallBackAnswer = plat::WM_USER + 6;
constexpr plat::MessageId kPeerDie = plat::WM_USER + 7;      // the process ends inside the handler
constexpr plat::MessageId kPeerQuit = plat::WM_USER + 8;
