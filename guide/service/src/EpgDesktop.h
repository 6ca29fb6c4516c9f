#pragma once
// The service on the desktop: the notification-area icon with its menu and the
// "Guide Download Log" window.
#include <memory>

#include "EpgApp.h"

class CZTVEpgDlg;

// Null when the desktop has no notification area (headless): the service then runs on
// without showing anything.
std::unique_ptr<IEpgDesktop> MakeEpgDesktop();
// Connects the icon's menu to the service window.
void BindEpgDesktop(IEpgDesktop& desktop, CZTVEpgDlg& dlg);
