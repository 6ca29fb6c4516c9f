/*
 * Provides two small waiting boxes, each animated by a worker thread: one steps a black highlight
 * through its message, the other flips its text between a colour and its inverse. The worker does
 * not change the box itself; it posts a task to the box's window, and that task updates the
 * members and repaints. The task holds a weak pointer to m_self, so one that runs after the box
 * object is gone does nothing. The worker is stopped on WM_DESTROY, in the destructors and by the
 * closing calls; a repeated stop finds no thread and returns.
 */
#include "skin/genwait.h"

#include <algorithm>
#include <cstring>

#include "animthread.h"
#include "design/records.h"
#include "plat/base/text.h"
#include "plat/gfx/canvas.h"
#include "plat/gfx/font.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "popuplook.h"
#include "waitlook.h"

using namespace skin_wait;
using skin_anim::CAnimThread;

namespace {

constexpr int kStepMs = 1000;   // the busy popup's highlight
constexpr int kBlinkMs = 500;   // the DVD wait box
constexpr plat::Color kFrameGrey = 0x808080;

// The character boundaries of a UTF-8 text (a highlight never splits a character).
std::vector<std::string> Characters(const std::string& s) {
    std::vector<std::string> out;
    for (size_t i = 0; i < s.size();) {
        size_t n = 1;
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0xF0) n = 4;
        else if (c >= 0xE0) n = 3;
        else if (c >= 0xC0) n = 2;
        // A character broken off at the end of the text is taken as far as it goes. The bytes 61
        // C3 A9 give two entries, one of 1 byte and one of 2.
        n = std::min(n, s.size() - i);
        out.push_back(s.substr(i, n));
        i += n;
    }
    return out;
}

// Cuts a text to at most max bytes without splitting a character.
std::string CutUtf8(const std::string& s, size_t max) {
    if (s.size() <= max) return s;
    // s[n] is the first byte cut off; while it is a continuation byte, the cut lies inside a
    // character and moves back. For the bytes 61 C3 A9 and a max of 2, A9 moves the cut to 1, and
    // only 61 is kept.
    size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return s.substr(0, n);
}

plat::Font BoldFont(const std::string& face, int height) {
    plat::FontSpec spec;
    spec.face = face;
    spec.height = height;
    spec.weight = 800;
    return plat::Font(spec);
}

plat::Rect ScreenRect() {
    const plat::Size s = plat::screenSize();
    return plat::Rect::fromSize(0, 0, s.cx, s.cy);
}

// The busy popup's box: 250 x 64, in window mode a fifth of the main window's width and a
// twelfth of its height.
plat::Size WaitBox() {
    plat::Window* main = MainWindow();
    if (IsWindowMode() && main && main->exists()) {
        // Integer division: a main window of 1280 x 720 gives 256 x 60.
        const plat::Rect r = main->windowRect();
        return {r.width() / 5, r.height() / 12};
    }
    return {250, 64};
}

bool CreateBox(plat::Window& w, plat::WindowHandle owner, const char* cls) {
    plat::CreateParams cp;
    cp.className = cls;
    cp.style = plat::WS_POPUP;
    cp.exStyle = plat::WS_EX_TOPMOST;
    // The empty template of 186 x 64 dialog units; the owner sizes the box afterwards.
    cp.rect = plat::Rect::fromSize(0, 0, 186 * 3 / 2, 64 * 2);
    cp.parent = owner;
    return w.create(cp);
}

}  // namespace

// --- CGenWait -----------------------------------------------------------------------------

CGenWait::CGenWait() {
    onMessage(plat::WM_PAINT, [this](plat::WParam, plat::LParam) -> plat::LResult {
        OnPaint();
        return 0;
    });
    onMessage(plat::WM_ERASEBKGND, [](plat::WParam, plat::LParam) -> plat::LResult { return 1; });
    onMessage(plat::WM_DESTROY, [this](plat::WParam, plat::LParam) -> plat::LResult {
        StopAnimation();
        m_dcBack = plat::Image();
        return 0;
    });
}

CGenWait::~CGenWait() {
    // The window goes while the popup is whole (its destroy handler uses the members).
    if (exists()) destroy();
    StopAnimation();
    // From here on the weak pointers in tasks still queued no longer lock.
    m_self.reset();
}

bool CGenWait::IsAnimating() const { return m_hThread && m_hThread->IsRunning(); }

int CGenWait::WorkerSteps() const { return m_hThread ? m_hThread->Steps() : 0; }

bool CGenWait::ShowWait(plat::WindowHandle owner, const std::string& text, const plat::Rect& rc) {
    if (!exists() && !CreateBox(*this, owner, "NuvadexWait")) return false;
    // 1. The message: "Reading..." is looked up as "@Reading" and shown with its dots.
    if (!text.empty() && text[0] == '@') {
        m_sText = Translate(text);
    } else if (const size_t dots = text.find("..."); dots != std::string::npos) {
        // Whatever follows the first three dots is dropped.
        m_sText = Translate("@" + text.substr(0, dots)) + "...";
    } else {
        m_sText = Translate("@" + text);
    }
    // One byte is left for the closing zero. Painting uses the full m_sText, not this shortened
    // copy.
    const std::string cut = CutUtf8(m_sText, sizeof(m_szText) - 1);
    std::memset(m_szText, 0, sizeof(m_szText));
    std::memcpy(m_szText, cut.data(), cut.size());
    // 2. Size and place.
    m_rcOwner = rc;
    const plat::Size box = WaitBox();
    // Centred over rc: a 250 x 64 box over 800 x 600 at the origin lands at (275, 268). The move
    // has to come before the snapshot, which reads the window's new rectangle.
    move(plat::Rect::fromSize(rc.left + (rc.width() - box.cx) / 2, rc.top + (rc.height() - box.cy) / 2, box.cx, box.cy));
    // 3. The snapshot.
    m_dcBack = SnapshotUnder(windowRect());
    // 4. The highlight's worker (a second ShowWait keeps the one running).
    m_nPos = 0;
    if (!m_self) m_self = std::make_shared<CGenWait*>(this);
    if (!IsAnimating()) {
        // The thread gets copies of the weak pointer and the handle, not the object. ShowStep runs
        // from the posted task, after the lock has shown that the box still exists.
        std::weak_ptr<CGenWait*> weak = m_self;
        const plat::WindowHandle wnd = handle();
        m_hThread = std::make_unique<CAnimThread>("busy popup", [weak, wnd] {
            plat::postTask(wnd, [weak] {
                if (auto p = weak.lock()) (*p)->ShowStep();
            });
            return kStepMs;
        });
        // Without a worker the popup still paints, without the stepping highlight.
        if (!m_hThread->Begin()) {
            skin_anim::LogLine("busy popup: no animation thread; the message shows still");
            m_hThread.reset();
        }
    }
    return true;
}

void CGenWait::ShowStep() {
    if (!exists()) return;
    // The box is painted at the current position before m_nPos advances, so three characters give
    // 0, 1, 2, 0. Between steps m_nPos can equal the count, which OnPaint takes as no highlight.
    const int count = static_cast<int>(Characters(m_sText).size());
    if (m_nPos >= count) m_nPos = 0;
    m_aShown.push_back(m_nPos);
    invalidate();
    update();
    ++m_nPos;
}

void CGenWait::StopAnimation() {
    if (!m_hThread) return;
    // The result of End is kept before the thread object goes; with no worker the earlier value
    // stays.
    m_bStoppedInTime = m_hThread->End();
    m_hThread.reset();
}

bool CGenWait::DestroyWindow() {
    StopAnimation();
    m_dcBack = plat::Image();
    return exists() ? destroy() : false;
}

void CGenWait::OnPaint() {
    skin_popup::PaintBuffered(*this, [this](plat::Canvas& dc, const plat::Rect& client) {
        // 1. The snapshot, then "popMenu" (the built-in panel when the design lacks it).
        if (!m_dcBack.isNull()) dc.blit(0, 0, client.width(), client.height(), m_dcBack, 0, 0);
        if (_CBasicPanelStyle* pop = DesignPopPanel()) pop->Paint(dc, client);
        else GetPopLook("busy popup").pPanel->Paint(dc, client);
        // 2. The grey frame.
        const plat::Size box = WaitBox();
        // A box of 250 x 64 gives a frame of 230 x 39, since 128 / 5 is cut to 25. It is limited
        // to the client area because WaitBox follows the main window's present size, while the
        // popup was sized in ShowWait.
        const int fw = std::min(box.cx - 20, client.width());
        const int fh = std::min(box.cy - (2 * box.cy) / 5, client.height());
        const plat::Rect frame = plat::Rect::fromSize(client.left + (client.width() - fw) / 2,
                                                      client.top + (client.height() - fh) / 2, fw, fh);
        dc.frameRect(frame, kFrameGrey, 1);
        // 3. The font: 18 pixels, in window mode scaled to the main window's height.
        int height = 18;
        // A main window half as high as the screen gives 9 pixels, and 6 is the least. The screen
        // height is taken as at least 1 to avoid a division by zero.
        plat::Window* main = MainWindow();
        if (IsWindowMode() && main && main->exists())
            height = std::max(main->windowRect().height() * 18 / std::max(plat::screenSize().cy, 1), 6);
        m_nFontHeight = height;
        dc.setFont(BoldFont({}, height));
        dc.setBackTransparent(true);
        // 4. The message centred, the highlighted character in black at its place.
        const plat::Size extent = dc.textExtent(m_sText);
        // The left edge alone is centred. The text is drawn left-aligned from there, so the
        // highlighted character can be found by adding up widths.
        m_rcText = plat::Rect(client.left + (client.width() - extent.cx) / 2, client.top, client.right, client.bottom);
        dc.setTextColor(plat::rgb(255, 255, 255));
        plat::Rect r = m_rcText;
        dc.drawText(m_sText, r, plat::DT_SINGLELINE | plat::DT_VCENTER | plat::DT_LEFT);
        const std::vector<std::string> chars = Characters(m_sText);
        if (m_nPos >= 0 && m_nPos < static_cast<int>(chars.size())) {
            int x = m_rcText.left;
            // The widths of the characters before the highlight give its x; the black character is
            // then drawn over the white one.
            for (int i = 0; i < m_nPos; ++i) x += dc.textExtent(chars[static_cast<size_t>(i)]).cx;
            dc.setTextColor(plat::rgb(0, 0, 0));
            plat::Rect c(x, m_rcText.top, m_rcText.right, m_rcText.bottom);
            dc.drawText(chars[static_cast<size_t>(m_nPos)], c, plat::DT_SINGLELINE | plat::DT_VCENTER | plat::DT_LEFT);
        }
    });
}

// --- CDVDWaitDlg ----------------------------------------------------------------------------

CDVDWaitDlg::CDVDWaitDlg(CMoviesDataProvider* owner) : m_pOwner(owner) {
    onMessage(plat::WM_PAINT, [this](plat::WParam, plat::LParam) -> plat::LResult {
        OnPaint();
        return 0;
    });
    onMessage(plat::WM_ERASEBKGND, [](plat::WParam, plat::LParam) -> plat::LResult { return 1; });
    onMessage(plat::WM_DESTROY, [this](plat::WParam, plat::LParam) -> plat::LResult {
        StopBlink();
        return 0;
    });
}

CDVDWaitDlg::~CDVDWaitDlg() {
    if (exists()) destroy();
    StopBlink();
    m_self.reset();
}

bool CDVDWaitDlg::Create(plat::WindowHandle parent) {
    if (exists()) return true;
    if (!CreateBox(*this, parent, "NuvadexDVDWait")) return false;
    StartBlink();
    return true;
}

void CDVDWaitDlg::DesignFont(std::string& face, int& height, plat::Color& colour) {
    // The fallback values are set first, so the early return still leaves all three outputs
    // filled. The design's values come from the first text style of the popup panel's first cell.
    face = "Arial";
    height = 20;
    colour = 0xFFFFFF;
    _CBasicPanelStyle* pop = DesignPopPanel();
    if (!pop || pop->m_cellTypes.empty() || !pop->m_cellTypes[0] || pop->m_cellTypes[0]->m_texts.empty()) return;
    const _CTextStyle& t = pop->m_cellTypes[0]->m_texts[0];
    face = t.m_sFont;
    height = t.m_nSize;
    colour = t.m_clrText;
}

void CDVDWaitDlg::SetTextFont(const std::string& face, int height, plat::Color colour) {
    m_sFontFace = face;
    m_nFontHeight = height;
    m_clrText = colour;
    // A 1 x 1 canvas will do, as it is used for measuring alone. The size comes from m_sText, so
    // the text has to be set before this call for the box to fit it.
    plat::Canvas measure(1, 1);
    measure.setFont(BoldFont(face, height));
    const plat::Size text = measure.textExtent(m_sText);
    const plat::Rect screen = ScreenRect();
    // A text of 200 x 24 gives a box of 230 x 74, placed at (845, 503) on a 1920 x 1080 screen.
    const int w = text.cx + 30, h = text.cy + 50;
    if (exists())
        move(plat::Rect::fromSize(screen.left + (screen.width() - w) / 2, screen.top + (screen.height() - h) / 2, w, h));
    StartBlink();
}

bool CDVDWaitDlg::IsBlinking() const { return m_hThread && m_hThread->IsRunning(); }

int CDVDWaitDlg::BlinkSteps() const { return m_hThread ? m_hThread->Steps() : 0; }

plat::Color CDVDWaitDlg::CurrentColour() const {
    if (!m_bInverse) return m_clrText;
    // Each channel is mirrored: rgb(200, 100, 50) becomes rgb(55, 155, 205).
    return plat::rgb(255 - plat::redOf(m_clrText), 255 - plat::greenOf(m_clrText), 255 - plat::blueOf(m_clrText));
}

void CDVDWaitDlg::StartBlink() {
    // One worker at a time, and none without a window to post to; Create and SetTextFont can
    // therefore both call this.
    if (IsBlinking() || !exists()) return;
    if (!m_self) m_self = std::make_shared<CDVDWaitDlg*>(this);
    std::weak_ptr<CDVDWaitDlg*> weak = m_self;
    const plat::WindowHandle wnd = handle();
    // The first toggle comes one period after the box opens.
    bool first = true;
    // The lambda is mutable so that the worker's copy can remember that its first run has passed.
    auto step = [weak, wnd, first]() mutable {
        if (first) {
            first = false;
            return kBlinkMs;
        }
        plat::postTask(wnd, [weak] {
            auto p = weak.lock();
            // Two separate cases: the object may be gone, or it may remain with its window already
            // closed.
            if (!p || !(*p)->exists()) return;
            CDVDWaitDlg& box = **p;
            box.m_bInverse = !box.m_bInverse;
            box.m_aShown.push_back(box.m_bInverse);
            box.invalidate();
            box.update();
        });
        return kBlinkMs;
    };
    m_hThread = std::make_unique<CAnimThread>("DVD wait box", step);
    if (!m_hThread->Begin()) {
        skin_anim::LogLine("DVD wait box: no blink thread; the message shows still");
        m_hThread.reset();
    }
}

void CDVDWaitDlg::StopBlink() {
    if (!m_hThread) return;
    m_bStoppedInTime = m_hThread->End();
    m_hThread.reset();
}

void CDVDWaitDlg::OnOK() {
    // The WM_DESTROY handler calls StopBlink again and finds no thread left.
    StopBlink();
    if (exists()) destroy();
}

void CDVDWaitDlg::OnCancel() {
    StopBlink();
    if (exists()) destroy();
}

void CDVDWaitDlg::OnPaint() {
    plat::Canvas* out = paintCanvas();
    if (!out) return;
    const plat::Rect client = clientRect();
    // At least 1 x 1, so that an empty client area still gives a buffer to draw on.
    plat::Image buffer(std::max(client.width(), 1), std::max(client.height(), 1));
    plat::Canvas dc(buffer);
    // Opaque black lies under the panel and shows where the panel does not cover it.
    buffer.fill(0xFF000000);
    if (_CBasicPanelStyle* pop = DesignPopPanel()) pop->Paint(dc, client);
    else GetPopLook("DVD wait box").pPanel->Paint(dc, client);
    dc.setFont(BoldFont(m_sFontFace, m_nFontHeight));
    dc.setBackTransparent(true);
    // The colour follows m_bInverse at paint time, so a repaint for another reason keeps the
    // current phase of the blink.
    dc.setTextColor(CurrentColour());
    plat::Rect r = client;
    dc.drawText(m_sText, r, plat::DT_SINGLELINE | plat::DT_VCENTER | plat::DT_CENTER);
    out->blit(0, 0, client.width(), client.height(), buffer, 0, 0);
}
