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
// Host mode ("ui_peer host"): a visible 200 x 150 window painted grey.
constexpr plat::MessageId kPeerClick = plat::WM_USER + 9;    // left click at (wParam, lParam)
constexpr plat::MessageId kPeerKey = plat::WM_USER + 10;     // press and release Qt key wParam
constexpr plat::MessageId kPeerSeq = plat::WM_USER + 11;     // -> newest painted frame of the first remote child
constexpr plat::MessageId kPeerPostBack = plat::WM_USER + 12; // posts kPeerCallBackAnswer to wParam
constexpr plat::MessageId kPeerWhoSent = plat::WM_USER + 13;  // -> messageSenderPid()
// Host mode: waits in a loop of its own whose filter drops the next frame notice of a
// remote child (as a modal wait's filter may); kPeerNoticesDropped -> how many it dropped.
constexpr plat::MessageId kPeerDropNotice = plat::WM_USER + 14;
constexpr plat::MessageId kPeerNoticesDropped = plat::WM_USER + 15;
// The process ends normally (exit 0) inside the handler, as soon as the message is handled.
constexpr plat::MessageId kPeerExit = plat::WM_USER + 16;
// WM_COPYDATA with dwData kPeerSnapshot: the reply is "<width> <height>\n" and 32-bit rows.
constexpr uint64_t kPeerSnapshot = 0x534E4150;
