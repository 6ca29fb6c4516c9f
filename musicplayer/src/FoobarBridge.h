#pragma once
// What the foobar2000 engine and the bridge component loaded into foobar2000 agree on: the
// bridge's window, its commands (WM_USER + n, sent to the window), the shared text and the
// reply record.
#include <cstdint>
#include <string>

#include "plat/ui/messages.h"
#include "plat/ui/window.h"

namespace ketmusic::fbc {

constexpr const char* kWindowClass = "foo_kettvctrl_cls";
constexpr const char* kWindowTitle = "foo_kettvctrl";
// A per-user block here (the processes of the same user only).
constexpr const char* kSharedText = "Global\\foo_ketvtrl_string";

constexpr plat::MessageId FBC_PLAY = plat::WM_USER + 1;
constexpr plat::MessageId FBC_STOP = plat::WM_USER + 2;
constexpr plat::MessageId FBC_PAUSE = plat::WM_USER + 3;
constexpr plat::MessageId FBC_SETNOTIFY = plat::WM_USER + 4;
constexpr plat::MessageId FBC_ADDFILE = plat::WM_USER + 5;
constexpr plat::MessageId FBC_GETITEMCOUNT = plat::WM_USER + 6;
constexpr plat::MessageId FBC_CLEAR = plat::WM_USER + 8;
constexpr plat::MessageId FBC_ISPLAYING = plat::WM_USER + 10;
constexpr plat::MessageId FBC_ISPAUSED = plat::WM_USER + 11;
constexpr plat::MessageId FBC_CANSEEK = plat::WM_USER + 12;
constexpr plat::MessageId FBC_SEEK = plat::WM_USER + 13;           // lParam: whole seconds
constexpr plat::MessageId FBC_GETPOSITION = plat::WM_USER + 14;
constexpr plat::MessageId FBC_GETVOLUME = plat::WM_USER + 15;      // whole decibels
constexpr plat::MessageId FBC_SETVOLUME = plat::WM_USER + 16;      // wParam: hundredths of a decibel
constexpr plat::MessageId FBC_GETLENGTH = plat::WM_USER + 17;
constexpr plat::MessageId FBC_VOLUMEUP = plat::WM_USER + 18;
constexpr plat::MessageId FBC_VOLUMEDOWN = plat::WM_USER + 19;
constexpr plat::MessageId FBC_MUTE = plat::WM_USER + 20;
constexpr plat::MessageId FBC_GETPLAYLISTCOUNT = plat::WM_USER + 23;
constexpr plat::MessageId FBC_SETACTIVEPLAYLIST = plat::WM_USER + 24;
constexpr plat::MessageId FBC_GETACTIVEPLAYLIST = plat::WM_USER + 25;
constexpr plat::MessageId FBC_GETPLAYLISTNAME = plat::WM_USER + 26;
constexpr plat::MessageId FBC_CREATEPLAYLIST = plat::WM_USER + 28;
constexpr plat::MessageId FBC_RENAMEPLAYLIST = plat::WM_USER + 29;
constexpr plat::MessageId FBC_GETVERSION = plat::WM_USER + 30;

// Reply kinds.
constexpr int32_t kReplyPlaylistName = 7;
// The reply record: kind, 16 zero bytes, text length + 1, the text with its 0.
constexpr size_t kReplyHeader = 24;

// Puts text into the shared block (for as long as the call lasts) and sends cmd with
// wParam and lParam = its size with the 0; nothing is sent when the block cannot be made.
plat::LResult SendStringToBridge(plat::WindowHandle hBridge, plat::MessageId nCmd, const std::string& sText,
                                 plat::WParam wParam);

} // namespace ketmusic::fbc
