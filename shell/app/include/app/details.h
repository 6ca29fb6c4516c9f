#pragma once
// A details window: one details panel of the current view in a child window of the frame.
#include "plat/ui/window.h"

class CMainFrame;
class _CBasicPanelStyle;

class CDetails : public plat::Window {
public:
    explicit CDetails(CMainFrame* frame, int panel);
    // A hidden child of the frame.
    bool Create();
    // The panel drawn again with its current record.
    virtual void Refresh();
    // The view's details panel this window draws, or null.
    _CBasicPanelStyle* Panel() const;

    int m_nPanel;  // index in the current view's details panels
    // A self-hiding panel: the window that had the focus before this one took it (its
    // linked window); none while docked.
    plat::WindowHandle m_hPrevFocus = plat::kNoWindow;

protected:
    CMainFrame* m_pFrame;
};
