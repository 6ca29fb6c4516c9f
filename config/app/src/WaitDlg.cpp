#include "app/WaitDlg.h"

#include <QtGui/QWindow>
#include <QtWidgets/QWidget>

#include "plat/dialog/consts.h"
#include "plat/ui/loop.h"

using namespace plat;

DialogTemplate CWaitDlg::Template() {
    DialogTemplate t;
    t.id = IDD;
    t.cx = 196;
    t.cy = 42;
    t.style = WS_POPUP | WS_BORDER | DS_SETFONT | DS_CENTER;
    t.controls = {ctl("STATIC", IDC_WAIT_TEXT, "", 7, 15, 182, 12, SS_CENTER | WS_CHILD | WS_VISIBLE)};
    return t;
}

CWaitDlg::CWaitDlg(WindowHandle parent) : Dialog(Template()), m_parent(parent) {}

bool CWaitDlg::Show(const std::string& text) {
    // Centred on the screen, whoever owns it.
    const Rect px = mapDialogRect({0, 0, Template().cx, Template().cy});
    const Rect work = workArea();
    setPosition({work.left + (work.width() - px.width()) / 2, work.top + (work.height() - px.height()) / 2});
    if (!createModeless(m_parent)) return false;
    show(SW_SHOW);
    setWindowPos(HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    setDlgItemText(IDC_WAIT_TEXT, text);
    if (Control* c = control(IDC_WAIT_TEXT)) {
        c->invalidate();
        c->update();
    }
    // Painted and shown now: the work that follows keeps the loop from running. The
    // window system maps a new window a moment later: that wait lets the window system's
    // events in, for no longer than a second, and keeps every message of the program for
    // after it.
    if (QWidget* w = widget()) {
        LoopOptions o;
        o.filter = [](const Message&) { return FilterAction::Defer; };
        o.timeoutMs = 1000;
        o.pollMs = 5;
        runUntil([w] { return !w->windowHandle() || w->windowHandle()->isExposed(); }, o);
        w->repaint();
    }
    return true;
}
