/*
 * Builds the main window, stacks the command bar above the main dialog and passes commands on to
 * whoever handles them. Create makes the bar and the dialog and calls Layout, which WM_SIZE calls
 * again on later resizes. A WM_COMMAND goes through OnCmdMsg, and what nobody takes falls to the
 * base window. Close, WM_CLOSE and WM_DESTROY form a chain that ends the message loop.
 */
#include "mainframe.h"

#include "musctrldlg.h"
#include "musctrlsettings.h"
#include "nowplayingpage.h"
#include "pictures.h"
#include "plat/ui/loop.h"

using namespace plat;

namespace musctrl {

namespace {
constexpr int kWidth = 240;
constexpr int kHeight = 320;
} // namespace

// Each nonzero id here has its case in CMusCtrlDlg::OnCmdMsg; a new entry needs one there too.
MenuTemplate CMainFrame::Menu() {
    MenuTemplate m;
    m.id = IDR_MAINFRAME;
    m.popups = {
        {"File", {{ID_FILE_SETTINGS, "Settings..."}, {0, ""}, {ID_FILE_CONNECT, "Connect"}}},
        {"Tracks",
         {{ID_TRACKS_DOWN, "&Down Selected"},
          {ID_TRACKS_UP, "&Up Selected"},
          {ID_TRACKS_CLEAR, "&Clear Selected"},
          {0, ""},
          {ID_TRACKS_SELECT_ALL, "Select &All"}}},
    };
    return m;
}

ToolBarTemplate CMainFrame::ToolBar() {
    ToolBarTemplate t;
    t.id = IDR_TOOLBAR;
    t.button = Size{16, 15};
    // Commands and tips are matched by position: the third command, ID_PREV_TRACK, has the third
    // tip.
    t.commands = {CNowPlayingPage::ID_PLAY,       CNowPlayingPage::ID_STOP,     CNowPlayingPage::ID_PREV_TRACK,
                  CNowPlayingPage::ID_NEXT_TRACK, CNowPlayingPage::ID_BACKWARD, CNowPlayingPage::ID_FORWARD};
    t.tips = {"Play", "Stop", "Previous Track", "Next Track", "Backward", "Forward"};
    return t;
}

CMainFrame::CMainFrame() = default;

CMainFrame::~CMainFrame() {
    // The dialog and its document go before the window they live in.
    m_pDlg.reset();
    m_pBar.reset();
    if (exists())
        destroy();
}

bool CMainFrame::Create() {
    CreateParams p;
    p.className = "NDXMusicControl";
    p.title = DocStringField(0);
    p.style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    p.rect = Rect{0, 0, kWidth, kHeight};
    p.background = 0x00D00000;
    if (!create(p))
        return false;
    // The images are a member because the bar is given a pointer to them. With an empty list it
    // gets null instead.
    HandheldToolImages(m_toolImages);
    m_pBar = std::make_unique<CommandBar>();
    m_pBar->create(*this, Menu(), ToolBar(), m_toolImages.count() ? &m_toolImages : nullptr);
    m_pDlg = std::make_unique<CMusCtrlDlg>(this);
    if (!m_pDlg->createModeless(handle(), true))
        return false;
    Layout();
    m_pDlg->show(SW_SHOW);
    return true;
}

// Posted rather than destroyed directly, so a dialog handler that calls this can return before its
// window goes.
void CMainFrame::Close() {
    if (exists())
        post(WM_CLOSE);
}

bool CMainFrame::OnCmdMsg(int id) {
    if (m_pDlg && m_pDlg->OnCmdMsg(id))
        return true;
    if (m_pDlg && m_pDlg->GetNowPlayingPage() && m_pDlg->GetNowPlayingPage()->OnCmdMsg(id))
        return true;
    return false;
}

void CMainFrame::Layout() {
    const Rect client = clientRect();
    int top = 0;
    // Either child may still be missing when a size message arrives during creation, so both are
    // checked. With a bar 26 pixels high, the dialog starts 26 pixels below the client top.
    if (m_pBar) {
        m_pBar->fitToFrame();
        top = m_pBar->height();
    }
    if (m_pDlg && m_pDlg->exists())
        m_pDlg->move(Rect{client.left, client.top + top, client.right, client.bottom});
}

LResult CMainFrame::windowProc(MessageId msg, WParam wParam, LParam lParam) {
    switch (msg) {
    case WM_COMMAND:
        if (OnCmdMsg(loWord(wParam)))
            return 0;
        break;
    case WM_SIZE:
        Layout();
        return 0;
    case WM_CLOSE:
        destroy();
        return 0;
    // Code 0 becomes the program's exit code through runMessageLoop.
    case WM_DESTROY:
        postQuitMessage(0);
        break;
    default: break;
    }
    return Window::windowProc(msg, wParam, lParam);
}

} // namespace musctrl
