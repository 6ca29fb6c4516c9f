#pragma once
// The small box shown while a step blocks the user-interface thread; it has no buttons.
#include <string>

#include "plat/dialog/dialog.h"

class CWaitDlg : public plat::Dialog {
public:
    static constexpr int IDD = 155;
    static constexpr int IDC_WAIT_TEXT = 1309;
    static plat::DialogTemplate Template();

    explicit CWaitDlg(plat::WindowHandle parent = plat::kNoWindow);
    // Creates the box owned by the parent, shows it on top with the text and paints it now,
    // before the caller's work keeps the loop from running.
    bool Show(const std::string& text);

private:
    plat::WindowHandle m_parent;
};
