#pragma once
// Numbers the guide service shares with its peers and its own windows.
#include <cstdint>

#include "plat/ui/messages.h"

// Messages of the service window.
constexpr plat::MessageId WM_NDX_WAIT_DONE = 0x49B;
constexpr plat::MessageId WM_NDX_DOWNLOAD_FINISHED = 0x49C;
constexpr plat::MessageId WM_NDX_SCHEDULED_DOWNLOAD = 0x49E;
constexpr plat::MessageId WM_NDX_QUIT_SERVICE = 0x4A0;
constexpr plat::MessageId WM_NDX_EPG_COMMAND = 0x4A2;
constexpr plat::MessageId WM_NDX_LOG_CHANGED = 0x506;
constexpr plat::MessageId WM_NDX_EPG_TRAY_NOTIFY = 0x8032;
// Messages to peers: the shell and the web server, the recording service.
constexpr plat::MessageId WM_NDX_GUIDE_UPDATED = 0x8177;
constexpr plat::MessageId WM_NDX_GUIDE_CHANGED = 0x4B5;

// WM_NDX_EPG_COMMAND codes.
enum EEpgCommand { eecDownload = 1, eecShow = 2, eecHide = 3, eecConvert = 4 };

// Service status (CZTVEpgApp::m_nStatus) and the refresh code of SetStatus.
enum EEpgStatus {
    essIdle = 0,
    essDownloading = 1,
    essConverting = 2,
    essDownloadFailed = 3,
    essConvertFailed = 4,
    essRefresh = 5,
};
inline bool IsIdleStatus(int s) { return s == essIdle || s == essDownloadFailed || s == essConvertFailed; }

// Guide job kinds and steps.
enum EEpgJobKind { ejkXMLTV = 1, ejkXtvd = 2, ejkGuidePlugin = 3 };
enum EEpgJobStep { ejsDownload = 1, ejsConvert = 2 };

// Profile section of the guide settings and the registry key the service reads directly.
constexpr const char* kEpgSection = "EPG";
constexpr const char* kEpgRegKey = "Software\\Nuvadex\\Nuvadex\\EPG";
constexpr const char* kNuvadexRegKey = "Software\\Nuvadex";

// Window names of the service and its peers.
constexpr const char* kEpgWindowTitle = "ZTVEpg";
constexpr const char* kShellClass = "NuvadexClass";
constexpr const char* kWebServerTitle = "NDX Web Server";
constexpr const char* kRecorderTitle = "ZTVRec";

constexpr int kTrayIconId = 128;
