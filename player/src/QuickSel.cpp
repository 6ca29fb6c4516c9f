/*
 * Runs a menu window as a modal pick-one choice by hosting it in a dialog that stays hidden. Lines
 * and the initial selection have to be set before Run, because DoModal leads to OnInitDialog,
 * which lays out, creates and centres the menu and then hides the dialog. Input that still lands
 * on the dialog is handed on to the menu, and Run reads the result from the menu's m_nSel.
 */
#include "QuickSel.h"

#include <thread>

#include "KetDVDPlayerApp.h"
#include "PlayerSurface.h"

namespace ketdvd {

namespace {
constexpr uintptr_t kShowTimer = 200;
}

plat::DialogTemplate QuickSelTemplate() {
    plat::DialogTemplate t;
    t.id = 102;
    t.cx = 196;
    t.cy = 180;
    t.style = plat::WS_POPUP | plat::DS_SETFONT;
    t.fontFace = "MS Shell Dlg";
    t.fontPoints = 8;
    return t;
}

CQucikSel::CQucikSel(plat::Window* owner, int32_t widthHint)
    : plat::Dialog(QuickSelTemplate()), m_pOwner(owner), m_nWidthHint(widthHint) {
    using namespace plat;
    m_menu.m_nWidth = widthHint;
    // Fires once, 20 ms after OnInitDialog sets it: the menu is raised and focused again, and the
    // timer is killed so that it does not keep taking the focus.
    onMessage(WM_TIMER, [this](WParam w, LParam) {
        if (w != kShowTimer) return LResult(0);
        m_menu.invalidate();
        m_menu.update();
        m_menu.setWindowPos(HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        m_menu.setFocus();
        killTimer(kShowTimer);
        return LResult(0);
    });
    // A key that arrives here found the focus on the dialog, so the menu gets the focus back and
    // this key as well; otherwise the first press would be lost.
    onMessage(WM_KEYDOWN, [this](WParam w, LParam) {
        m_menu.setWindowPos(HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        m_menu.setFocus();
        m_menu.send(WM_KEYDOWN, w, 0);
        return LResult(0);
    });
    onMessage(WM_MOUSEMOVE, [this](WParam w, LParam l) {
        if (m_menu.exists()) m_menu.send(WM_MOUSEMOVE, w, l);
        return LResult(0);
    });
    // Without this answer the dialog's keyboard handling would take the arrow keys, Enter and Esc
    // for itself.
    onMessage(WM_GETDLGCODE, [](WParam, LParam) { return DLGC_WANTALLKEYS; });
}

CQucikSel::~CQucikSel() {
    if (m_menu.exists()) m_menu.destroy();
    if (exists()) destroy();
    clearMessageMap();
}

void CQucikSel::AddItem(int32_t id, const std::string& text, int32_t flags) {
    m_menu.m_aItems.push_back(CMenuSel{id, App().Translate(text), flags});
}

bool CQucikSel::OnInitDialog() {
    using namespace plat;
    Dialog::OnInitDialog();
    // Taken before the resize below, so the menu's layout starts from the dialog's size as
    // created.
    Rect D = windowRect();
    const Rect O = m_pOwner ? m_pOwner->windowRect() : Rect{};
    m_menu.m_nWidth = m_nWidthHint;
    const Rect shrunk = O.inflate(-20, -20);
    setWindowPos(HWND_TOP, shrunk.left, shrunk.top, shrunk.width(), shrunk.height(), SWP_NOZORDER);
    m_menu.m_pOwner = m_pOwner;
    m_menu.m_bOsd = MenuOsdMode();
    m_menu.CalcLayout(D, true);
    if (!m_menu.Create(handle(), D)) return true;
    const Rect mr = m_menu.windowRect();
    // An owner at left 100 and 800 wide puts a 320 wide menu at 100 + 240 = 340.
    m_menu.setWindowPos(HWND_TOP, O.left + (O.width() - mr.width()) / 2, O.top + (O.height() - mr.height()) / 2, 0, 0,
                        SWP_NOSIZE | SWP_NOZORDER);
    const Rect placed = m_menu.windowRect();
    // windowRect gives screen coordinates, while m_rcWindow is kept relative to the owner's client
    // area.
    if (m_pOwner) {
        const Point tl = m_pOwner->screenToClient(placed.topLeft());
        m_menu.m_rcWindow = Rect::fromSize(tl.x, tl.y, placed.width(), placed.height());
    }
    if (m_nInitSel != -1) m_menu.SetSel(m_nInitSel);
    // Centred on the owner, then out of sight: the dialog itself is never seen.
    const Rect self = windowRect();
    setWindowPos(HWND_TOP, O.left + (O.width() - self.width()) / 2, O.top + (O.height() - self.height()) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER);
    // Without SWP_NOMOVE and SWP_NOSIZE this also shrinks the dialog to nothing at 0,0.
    setWindowPos(HWND_TOP, 0, 0, 0, 0, SWP_NOZORDER);
    show(SW_HIDE);
    // The modal run shows a dialog once it is initialised: this one hides again first.
    postTask(handle(), [this] { show(SW_HIDE); });
    m_menu.show(SW_SHOW);
    m_menu.invalidate();
    m_menu.update();
    std::this_thread::yield();
    m_menu.invalidate();
    m_menu.update();
    m_menu.setWindowPos(HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    setTimer(kShowTimer, 20);
    return true;
}

int32_t CQucikSel::Run() {
    DoModal(m_pOwner ? m_pOwner->handle() : plat::kNoWindow);
    plat::purgeMessages(plat::WM_KEYDOWN, plat::WM_KEYUP);
    return m_menu.m_nSel;
}

void CQucikSel::OnOK() {
    show(plat::SW_HIDE);
    EndDialog(plat::IDOK);
}

bool CQucikSel::preTranslateMessage(plat::Message& msg) {
    using namespace plat;
    if (msg.message >= WM_MOUSEMOVE && msg.message <= WM_XBUTTONDBLCLK) {
        // The menu's own mouse messages take their normal course only; those of any other
        // window reach the menu instead, once.
        if (!m_menu.exists() || msg.window == m_menu.handle()) return false;
        m_menu.send(msg.message, msg.wParam, msg.lParam);
        return true;
    }
    // The menu wants every key: the dialog manager leaves them alone.
    if (m_menu.exists() && msg.window == m_menu.handle()) return false;
    return Dialog::preTranslateMessage(msg);
}

} // namespace ketdvd
