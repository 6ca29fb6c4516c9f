/*
 * Shows the progress of a long job in a popup that the job drives by calling Step between pieces
 * of work. Step repaints, serves the waiting input and returns whether the user has cancelled.
 * Clicks, the wheel, Enter and the browser-back command are turned into key presses, so cancel and
 * back take effect in OnKeyDown. OnPaint draws the texts, counter and bars from the members and
 * records the button rectangles that the mouse handlers test. The token m_alive tells Step when
 * the popup was destroyed while messages were being pumped.
 */
#include "skin/genprogress.h"

#include <algorithm>

#include "design/records.h"
#include "plat/base/text.h"
#include "plat/gfx/canvas.h"
#include "plat/registry/profile.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "skin/skinframe.h"
#include "popuplook.h"
#include "waitlook.h"
#include "skinhelpers.h"

using namespace skin_wait;

namespace {

// Shared by all progress popups, so that a Step called while another is pumping does not start a
// second loop.
bool g_bPumping = false;

}  // namespace

CGenProgress::CGenProgress(const char* text, bool bCancelButton, bool bBackButton, bool bNotifyCopy,
                           const char* itemName)
    : m_bCancelButton(bCancelButton), m_bBackButton(bBackButton), m_bNotifyCopy(bNotifyCopy) {
    if (text) m_sText = TranslateKey(text);
    if (itemName) m_sItemName = itemName;
    onMessage(plat::WM_PAINT, [this](plat::WParam, plat::LParam) -> plat::LResult {
        OnPaint();
        return 0;
    });
    onMessage(plat::WM_ERASEBKGND, [](plat::WParam, plat::LParam) -> plat::LResult { return 1; });
    onMessage(plat::WM_KEYDOWN, [this](plat::WParam key, plat::LParam) -> plat::LResult {
        OnKeyDown(static_cast<unsigned>(key));
        return 0;
    });
    onMessage(plat::WM_MOUSEWHEEL, [this](plat::WParam w, plat::LParam) -> plat::LResult {
        // A positive wheel step moves the selection up; zero or less moves it down.
        OnKeyDown(plat::hiWordSigned(w) <= 0 ? plat::VK_DOWN : plat::VK_UP);
        return 0;
    });
    onMessage(plat::WM_LBUTTONDOWN, [this](plat::WParam, plat::LParam l) -> plat::LResult {
        OnClick(PointOf(l));
        return 0;
    });
    onMessage(plat::WM_MOUSEMOVE, [this](plat::WParam, plat::LParam l) -> plat::LResult {
        OnMouseMove(PointOf(l));
        return 0;
    });
    onMessage(plat::WM_MOUSEHOVER, [this](plat::WParam, plat::LParam l) -> plat::LResult {
        const plat::Point pt = PointOf(l);
        for (size_t i = 0; i < m_aRects.size(); ++i) {
            if (!m_aRects[i].contains(pt)) continue;
            // Hovering selects the button and takes the focus, so that Enter then acts on it.
            m_nSel = static_cast<int>(i);
            setFocus();
            Repaint();
            break;
        }
        return 0;
    });
    onMessage(plat::WM_MOUSELEAVE, [this](plat::WParam, plat::LParam) -> plat::LResult {
        m_bTracking = false;
        // With -1 no button is highlighted; the next Right or Down key lands on button 0.
        m_nSel = -1;
        Repaint();
        return 0;
    });
    onMessage(plat::WM_APPCOMMAND, [this](plat::WParam w, plat::LParam l) -> plat::LResult {
        if (plat::appCommandCode(l) == plat::APPCOMMAND_BROWSER_BACKWARD) {
            // Queued as a key press, so the command takes the same path as the Backspace key.
            post(plat::WM_KEYDOWN, plat::VK_BACK, 0);
            return 1;
        }
        if (plat::Window* main = MainWindow()) return main->send(plat::WM_APPCOMMAND, w, l);
        return 1;
    });
    onMessage(plat::WM_DESTROY, [this](plat::WParam, plat::LParam) -> plat::LResult {
        m_dcBack = plat::Image();
        return 0;
    });
}

CGenProgress::~CGenProgress() {
    // The token expires before anything else, so that a Step still on the stack sees that the
    // object is gone and leaves its members alone.
    m_alive.reset();
    // The window goes while the popup is whole (its destroy handler uses the members).
    if (exists()) destroy();
    m_dcBack = plat::Image();
}

plat::Rect CGenProgress::DefaultRect(plat::WindowHandle owner) {
    plat::Rect over;
    if (plat::Window* w = plat::Window::fromHandle(owner); w && w->exists()) over = w->windowRect();
    else over = plat::Rect::fromSize(0, 0, plat::screenSize().cx, plat::screenSize().cy);
    // A third of the owner's width and a quarter of its height, capped at 360 x 240. An owner of
    // 1200 x 800 at the origin gives 360 x 200 at (420, 300).
    const int w = std::min(over.width() / 3, 360), h = std::min(over.height() / 4, 240);
    return plat::Rect::fromSize(over.left + (over.width() - w) / 2, over.top + (over.height() - h) / 2, w, h);
}

bool CGenProgress::CreateEx(plat::WindowHandle owner, const plat::Rect& rc) {
    m_owner = owner;
    plat::CreateParams cp;
    cp.className = "NuvadexProgress";
    cp.style = plat::WS_POPUP;
    cp.rect = rc;
    cp.parent = owner;
    if (!create(cp)) return false;
    // Taken before Open shows the popup, so the picture holds what lies beneath it.
    m_dcBack = SnapshotUnder(windowRect());
    m_aLabels.clear();
    if (m_bCancelButton) {
        m_nSel = 0;
        // Cancel must be label 0: OnKeyDown and Press take index 0 for Escape and other indexes
        // for Backspace.
        m_aLabels.push_back(Translate("@Cancel"));
    }
    if (m_bBackButton) m_aLabels.push_back(Translate("@Back"));
    return true;
}

bool CGenProgress::Open(plat::WindowHandle owner, const std::string& text) {
    // A text already set, for example by the constructor, wins over this one.
    if (!text.empty() && m_sText.empty()) m_sText = TranslateKey(text);
    if (!exists() && !CreateEx(owner, DefaultRect(owner))) return false;
    show(plat::SW_SHOW);
    setWindowPos(plat::HWND_TOP, 0, 0, 0, 0, plat::SWP_NOMOVE | plat::SWP_NOSIZE);
    setFocus();
    return true;
}

bool CGenProgress::DestroyWindow() {
    m_dcBack = plat::Image();
    return exists() ? destroy() : false;
}

bool CGenProgress::IsPumping() { return g_bPumping; }

void CGenProgress::Repaint() {
    if (!exists()) return;
    invalidate();
    update();
}

bool CGenProgress::Step() {
    // Comes before the guard, so a nested call still refreshes the numbers on screen although it
    // pumps nothing.
    Repaint();
    if (m_bInStep || g_bPumping || !exists()) return m_bCancelled;
    m_bInStep = g_bPumping = true;
    // Everything queued up to this mark is looked at once: the popup's own input, paints,
    // timers, tasks and sends are served; the rest waits for the end of the job.
    auto reached = std::make_shared<bool>(false);
    std::weak_ptr<bool> alive = m_alive;
    const plat::WindowHandle self = handle();
    // The flag is held by a shared pointer because the task may still be queued when the 2-second
    // limit ends the loop. If the mark cannot be posted, the loop has nothing to wait for and ends
    // at once.
    if (!plat::postTask(self, [reached] { *reached = true; })) *reached = true;
    plat::LoopOptions o;
    o.timeoutMs = 2000;
    o.filter = [self](const plat::Message& m) {
        if (m.sent || m.window == self || m.message == plat::WM_PAINT || m.message == plat::WM_TIMER ||
            m.message == plat::WM_PLAT_TASK)
            return plat::FilterAction::Dispatch;
        return plat::FilterAction::Defer;
    };
    plat::runUntil([reached, alive] { return *reached || alive.expired(); }, o);
    // Cleared before the check because it is global and outlives the popup. m_bInStep is a member
    // and may be written only once the popup is known to exist.
    g_bPumping = false;
    if (alive.expired()) return true;  // the popup went away meanwhile: the job stops
    m_bInStep = false;
    return m_bCancelled;
}

void CGenProgress::OnPaint() {
    skin_popup::PaintBuffered(*this, [this](plat::Canvas& dc, const plat::Rect& client) {
        // 1. The snapshot under the popup, then the panel of the look.
        if (!m_dcBack.isNull()) dc.blit(0, 0, client.width(), client.height(), m_dcBack, 0, 0);
        const CPopLook look = GetPopLook("progress popup");
        m_bLastBuiltIn = look.bBuiltIn;
        // A round "popMenu" shapes the window (and one below full opacity makes it see-through).
        skin_popup::ApplyPanelShape(*this, look.pPanel);
        const int alpha = look.pPanel->m_nAlpha;
        // The panel is painted at alpha 250 whatever its own value, which is put back afterwards.
        // ApplyPanelShape has to run before this, while the real value is still in place.
        look.pPanel->m_nAlpha = 250;
        look.pPanel->Paint(dc, client);
        look.pPanel->m_nAlpha = alpha;
        // 2. The normal look's first text style.
        _CTextStyle& text = *look.pText;
        const int L = std::max(text.GetLineHeight(), 1);
        text.CreateFont(dc);
        dc.setBackTransparent(true);
        // 3.-4. The text lines.
        plat::Rect row(5, 5, client.width() - 5, 5 + 2 * L);
        for (const std::string* line : {&m_sText, &m_sText2}) {
            if (line->empty()) continue;
            plat::Rect r(row.left + 5, row.top, row.right - 5, row.bottom);
            dc.drawText(*line, r, plat::DT_SINGLELINE | plat::DT_VCENTER | plat::DT_LEFT);
            // An empty text takes up no room, as it is skipped before this shift. With L = 20 two
            // texts start at 5 and 30, and the counter row at 55.
            row = row.offset(0, L + 5);
        }
        // 5. The counter line.
        m_sLastCounter = plat::strprintf("%s : %d / %d", m_sItemName.c_str(), m_nCurrent, m_nTotal);
        {
            plat::Rect r = row;
            dc.drawText(m_sLastCounter, r, plat::DT_SINGLELINE | plat::DT_VCENTER | plat::DT_CENTER);
        }
        row = row.offset(0, 2 * L);
        // 6. With a Cancel button the popup keeps the focus.
        if (m_bCancelButton && !hasFocus()) setFocus();
        // A bar filled to part / total; a zero total draws nothing, a part above the total a
        // full bar (and none below zero).
        auto bar = [&](const plat::Rect& r, int part, int total, int& filled, plat::Rect& where) {
            filled = -1;
            where = r;
            if (total == 0) return;
            look.pNormal->Paint(dc, r);
            // The 64-bit product of width and part cannot overflow: 300 pixels at 50 of 200 give
            // 75. A negative total draws an empty track.
            const long long p = std::clamp<long long>(part, 0, std::max(total, 0));
            filled = total > 0 ? static_cast<int>(r.width() * p / total) : 0;
            if (filled > 0) look.pSelected->Paint(dc, plat::Rect(r.left, r.top, r.left + filled, r.bottom));
        };
        // 7. The counter bar.
        row = plat::Rect(row.left + 4, row.top, row.right - 4, row.bottom);
        bar(row, m_nCurrent, m_nTotal, m_nLastBar1, m_rcLastBar1);
        // Without a total the bar takes no space, and the percentage moves up into its place.
        if (m_nTotal != 0) row = row.offset(0, 2 * L + 5);
        // 8. The percentage and its bar.
        m_sLastPercent.clear();
        m_nLastBar2 = -1;
        if (m_nPartTotal != 0) {
            const long long pct = static_cast<long long>(m_nPartDone) * 100 / m_nPartTotal;
            // Shows at least 1%, so 0 of 10 reads 1% while its bar stays empty.
            m_sLastPercent = plat::strprintf("%d%%", static_cast<int>(std::max<long long>(pct, 1)));
            text.CreateFont(dc);
            plat::Rect r = row;
            dc.drawText(m_sLastPercent, r, plat::DT_SINGLELINE | plat::DT_VCENTER | plat::DT_CENTER);
            row = row.offset(0, 2 * L);
            bar(row, m_nPartDone, m_nPartTotal, m_nLastBar2, m_rcLastBar2);
        }
        // 9. White, then yellow for the button labels.
        text.m_arrColors = {plat::rgb(255, 255, 255), plat::rgb(255, 255, 0)};
        text.CreateFont(dc);
        // 10. The buttons.
        m_aRects.clear();
        // The rectangles are rebuilt with each paint, so clicks and hovers find no button before
        // the first one.
        if (m_bCancelButton && !m_aLabels.empty()) {
            auto width = [&](const std::string& s) {
                plat::Rect m(0, 0, 1000, 1000);
                text.DrawText(dc, m, s, plat::DT_CALCRECT | plat::DT_SINGLELINE);
                return m;
            };
            const plat::Rect mc = width(m_aLabels[0]);
            const int h = mc.height(), wc = mc.width();
            const int top = client.bottom - h - 16, bottom = client.bottom - 8;
            if (m_aLabels.size() > 1) {
                const int wb = width(m_aLabels[1]).width();
                // The 36 is 16 of padding for each button plus the gap of 4. A client 360 wide
                // with labels of 50 and 40 gives x = 117: the buttons span 117 to 183 and 187 to
                // 243, with 117 left on the right.
                const int x = (client.width() - wc - wb - 36) / 2;
                m_aRects.emplace_back(x, top, x + wc + 16, bottom);
                m_aRects.emplace_back(x + wc + 16 + 4, top, x + wc + 16 + 4 + wb + 16, bottom);
            } else {
                const int x = (client.width() - wc - 16) / 2;
                m_aRects.emplace_back(x, top, x + wc + 16, bottom);
            }
            for (size_t i = 0; i < m_aRects.size(); ++i) {
                _CBasicPanelStyle* b = static_cast<int>(i) == m_nSel ? look.pSelected : look.pNormal;
                b->Paint(dc, m_aRects[i]);
                // A button style without a text style of its own uses the one coloured above.
                _CTextStyle& t = b->m_texts.empty() ? text : b->m_texts[0];
                plat::Rect r = m_aRects[i];
                t.DrawText(dc, r, m_aLabels[i], plat::DT_SINGLELINE | plat::DT_VCENTER | plat::DT_CENTER);
            }
        }
    });
}

void CGenProgress::OnKeyDown(unsigned key) {
    if (CSkinFrame* s = GetSkinFrame()) s->OnUserActivity();
    const int count = static_cast<int>(m_aLabels.size());
    switch (key) {
    case plat::VK_ESCAPE:
        // Step returns this flag, which is how the job learns that it should stop. It is set even
        // when the popup has no Cancel button.
        m_bCancelled = true;
        // The frame's copy handling may close this popup: it runs after this message.
        if (m_bCancelButton && m_bNotifyCopy && m_onCopyEvent)
            plat::postTask(handle(), [report = m_onCopyEvent] { report(3); });
        break;
    case plat::VK_BACK:
        // The callback is copied into the task, so the task does not read the popup's member when
        // it runs. Going back leaves m_bCancelled as it is.
        if (m_bBackButton && m_bNotifyCopy && m_onCopyEvent)
            plat::postTask(handle(), [report = m_onCopyEvent] { report(4); });
        break;
    case plat::VK_RETURN:
        if (count > 0) post(plat::WM_KEYDOWN, m_nSel != 0 ? plat::VK_BACK : plat::VK_ESCAPE, 0);
        break;
    case plat::VK_LEFT:
    case plat::VK_UP:
        // The selection stops at both ends and does not wrap around.
        if (count > 0 && m_nSel > 0) {
            --m_nSel;
            Repaint();
        }
        break;
    case plat::VK_RIGHT:
    case plat::VK_DOWN:
        if (count > 0 && m_nSel < count - 1) {
            ++m_nSel;
            Repaint();
        }
        break;
    default:
        break;
    }
}

// Shows the button as selected and then queues its key, so a click ends in the same code as the
// keyboard.
void CGenProgress::Press(int index) {
    m_nSel = index;
    Repaint();
    setFocus();
    post(plat::WM_KEYDOWN, index != 0 ? plat::VK_BACK : plat::VK_ESCAPE, 0);
}

void CGenProgress::OnClick(plat::Point pt) {
    if (CSkinFrame* s = GetSkinFrame()) s->OnUserActivity();
    for (size_t i = 0; i < m_aRects.size(); ++i)
        if (m_aRects[i].contains(pt)) {
            Press(static_cast<int>(i));
            return;
        }
}

void CGenProgress::OnMouseMove(plat::Point pt) {
    // (-1, -1) means that no position is known yet. The first move only records one, so a popup
    // that opens under a resting pointer selects nothing by itself.
    if (m_ptLast.x == -1 && m_ptLast.y == -1) {
        m_ptLast = pt;
        return;
    }
    // Following the pointer and showing it ("Win" forms in a window, else "Full").
    const bool win = IsWindowMode();
    const plat::Profile& p = plat::appProfile();
    const bool show = p.getInt("Settings", win ? "WinShowCursor" : "FullShowCursor", 1) == 1;
    const bool follow = p.getInt("Settings", win ? "WinFollowCursor" : "FullFollowCursor", 0) == 1;
    if (!show || !follow) return;
    // Small movements are ignored: from x = 100, 104 does nothing and 105 counts. m_ptLast stays
    // unchanged here, so a slow drift adds up until it passes the limit.
    if (std::abs(pt.x - m_ptLast.x) <= 4 && std::abs(pt.y - m_ptLast.y) <= 4) return;
    if (CSkinFrame* s = GetSkinFrame()) s->OnUserActivity();
    // A hover time of 1 ms makes WM_MOUSEHOVER follow almost at once, and that handler does the
    // selecting.
    trackMouse(plat::TME_HOVER | plat::TME_LEAVE, 1);
    m_bTracking = true;
    m_ptLast = pt;
}
