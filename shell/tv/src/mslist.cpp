/*
 * Draws and drives popup windows built from stacked rows with a line of buttons below, worked by
 * keys, wheel or pointer. Keys arrive through InstallInput at the focused window: a row uses left,
 * right and its own spin steps, and hands the rest to its popup, which moves the focus, presses a
 * button or closes. A popup is built in a fixed order: CreatePopup, AddRow for each row,
 * FinishLayout, then ShowOnTop. Painting a row also records the rectangles that later clicks and
 * hovers are tested against. Looks are fetched again with FindMSLook at each paint and never kept.
 */
#include "shelltv/mslist.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "design/designloader.h"
#include "design/frame.h"
#include "design/records.h"
#include "plat/gfx/canvas.h"
#include "plat/gfx/region.h"
#include "plat/registry/profile.h"
#include "plat/ui/messages.h"
#include "skin/popups.h"
#include "skin/skinframe.h"

namespace {

using plat::Point;
using plat::Rect;

// The halves are read as signed numbers, so a point left of or above the window stays negative: a
// low word of 0xFFFF gives x = -1, not 65535.
Point PointOf(plat::LParam l) {
    return {plat::loWordSigned(static_cast<uint64_t>(l)), plat::hiWordSigned(static_cast<uint64_t>(l))};
}

std::string Translated(std::string_view text) {
    CDesignFrame* f = GetDesignFrame();
    return f ? f->Translate(text) : std::string(text);
}

// Shared by the whole process: FindMSLook runs at every paint, and without this flag an incomplete
// design would be logged each time.
bool g_builtInLogged = false;

// Gives null unless the child has at least the asked number of text styles, so a caller that asked
// for two may use texts 0 and 1. The child stays owned by its parent style.
_CBasicPanelStyle* Child(_CBasicPanelStyle* style, size_t i, size_t texts) {
    if (!style || style->m_cellTypes.size() <= i || !style->m_cellTypes[i]) return nullptr;
    _CBasicPanelStyle* c = style->m_cellTypes[i].get();
    return c->m_texts.size() >= texts ? c : nullptr;
}

// A look with too few texts lends its first one, so two different indexes can give the same
// object. The look must have at least one text, since front() of an empty vector is undefined.
_CTextStyle& TextOf(_CBasicPanelStyle& look, size_t i) {
    return look.m_texts.size() > i ? look.m_texts[i] : look.m_texts.front();
}

// A size value of a look against the frame's client rectangle; its number when it has no
// text or cannot be evaluated.
int EvaluateSize(_CColorRef& value, bool horizontal, _CBasicPanelStyle* panel) {
    if (value.m_sText.empty()) return value.m_nValue;
    CDesignFrame* f = GetDesignFrame();
    Rect ref;
    if (f) {
        // The live window is measured when there is one; the stored rectangle stands in before the
        // main window exists or after it has gone.
        plat::Window* main = f->GetMainWindow();
        ref = main && main->exists() ? main->clientRect() : f->GetStoredClientRect();
    }
    // Without a frame, or with an empty client area, relative sizes are worked out against the
    // whole screen instead of against nothing.
    if (ref.isEmpty()) {
        const plat::Size s = plat::screenSize();
        ref = {0, 0, s.cx, s.cy};
    }
    try {
        return value.Evaluate(f ? f->GetCurrentView() : nullptr, ref, horizontal, panel);
    } catch (const std::exception&) {
        return value.m_nValue;
    }
}

// Paints through a picture of the client size, handed to the screen in one step.
template <class Draw>
void PaintBuffered(plat::Window& w, Draw&& draw) {
    plat::Canvas* out = w.paintCanvas();
    const Rect client = w.clientRect();
    if (!out || client.isEmpty()) return;
    plat::Image buffer(client.width(), client.height());
    {
        // The inner scope ends this canvas before the buffer is read, so the drawing is complete
        // when it is copied out.
        plat::Canvas dc(buffer);
        draw(dc);
    }
    out->blit(0, 0, client.width(), client.height(), buffer, 0, 0);
}

// A style that throws a std::exception leaves its area as far as it got, and the rest of the
// window is still painted. A null style draws nothing.
void SafePaint(_CBasicPanelStyle* style, plat::Canvas& dc, const Rect& rc) {
    if (!style) return;
    try {
        style->Paint(dc, rc);
    } catch (const std::exception&) {
    }
}

// Same guard as SafePaint, for the boxes and buttons whose text the caller draws itself
// afterwards.
void SafeFill(_CBasicPanelStyle* style, plat::Canvas& dc, const Rect& rc) {
    if (!style) return;
    try {
        style->PaintFill(dc, rc);
    } catch (const std::exception&) {
    }
}

// A panel that lets the picture under it show: a transparent fill or a partial opacity.
bool SeeThrough(const _CBasicPanelStyle* panel) { return panel->m_nFillType == 2 || panel->m_nAlpha < 255; }

// The main window's picture under a screen rectangle; empty without a main window.
plat::Image FrameUnder(const Rect& screenRect) {
    CDesignFrame* f = GetDesignFrame();
    plat::Window* main = f ? f->GetMainWindow() : nullptr;
    if (screenRect.isEmpty() || !main || !main->exists()) return {};
    CSkinFrame* skin = GetSkinFrame();
    const plat::Image* back = skin ? skin->GetBackgroundImage() : nullptr;
    // The skin's background picture is preferred; rendering the main window is the fallback when
    // there is none.
    const plat::Image shot = back && !back->isNull() ? *back : main->renderToImage();
    if (shot.isNull()) return {};
    // The picture is addressed in client coordinates. With the main client area starting at screen
    // (100, 50), a rectangle at (300, 200) is copied from (200, 150).
    const Point o = main->screenToClient(screenRect.topLeft());
    plat::Image out(screenRect.width(), screenRect.height());
    plat::Canvas c(out);
    // Gives a defined colour to the parts of the rectangle that lie beyond the main window's
    // picture.
    c.fillRect(out.rect(), 0);
    c.blit(0, 0, screenRect.width(), screenRect.height(), shot, o.x, o.y);
    return out;
}

// DT_CALCRECT makes DrawText measure without drawing, so the tiny scratch picture merely supplies
// a canvas. An empty sample is measured as "Wg", which keeps a line's height reserved for a row
// without a caption.
int TextHeight(_CTextStyle& text, std::string_view sample) {
    plat::Image scratch(8, 8);
    plat::Canvas dc(scratch);
    Rect r{0, 0, 2000, 2000};
    text.DrawText(dc, r, sample.empty() ? std::string_view("Wg") : sample, plat::DT_SINGLELINE | plat::DT_CALCRECT);
    return r.height();
}

// DT_NOPREFIX counts an ampersand as a character, as the button drawing does; the measured and the
// drawn width would otherwise differ.
int TextWidth(_CTextStyle& text, std::string_view s) {
    plat::Image scratch(8, 8);
    plat::Canvas dc(scratch);
    Rect r{0, 0, 4000, 2000};
    text.DrawText(dc, r, s, plat::DT_SINGLELINE | plat::DT_CALCRECT | plat::DT_NOPREFIX);
    return r.width();
}

// Text styles drawn smaller for one paint (by num / den when den is the larger), put back
// when the object goes.
class FittedTexts {
public:
    // Size 20 with num 60 and den 80 becomes 15, and the result is never below 6. When the text
    // already fits, or num is not positive, nothing is changed and nothing needs restoring.
    FittedTexts(std::vector<_CTextStyle*> texts, int num, int den) {
        if (den <= num || num <= 0) return;
        for (_CTextStyle* t : texts) {
            // TextOf can return one style for several indexes. Taken twice, it would be shrunk
            // twice, and its second saved size would be the reduced one, which the destructor
            // would then leave in place for good.
            if (!t || std::find_if(kept_.begin(), kept_.end(), [&](const Kept& k) { return k.text == t; }) != kept_.end())
                continue;
            kept_.push_back({t, t->m_nSize, t->m_nLineHeight});
            t->m_nSize = std::max(6, t->m_nSize * num / den);
            t->m_nLineHeight = 0;
        }
    }
    // The styles belong to the shared look, so they must outlive this object and get their full
    // sizes back before anything else draws with them.
    ~FittedTexts() {
        for (const Kept& k : kept_) {
            k.text->m_nSize = k.size;
            k.text->m_nLineHeight = k.lineHeight;
        }
    }
    FittedTexts(const FittedTexts&) = delete;
    FittedTexts& operator=(const FittedTexts&) = delete;

private:
    struct Kept {
        _CTextStyle* text;
        int size, lineHeight;
    };
    std::vector<Kept> kept_;
};

// What a popup window and its rows do with input: keys and clicks (each first tells the frame
// of the user's activity), wheel turns as Down (towards the user) or Up, pointer moves, rests
// and leaves.
struct InputHandlers {
    // Each of the five is called without a test, so all must be set: an empty std::function would
    // throw std::bad_function_call. CMSPopup therefore passes a hover that does nothing.
    std::function<void(unsigned key)> key;
    std::function<void(Point)> click, move, hover;
    std::function<void()> leave;
};

// The handlers are copied into the window's message map, so the argument may be a temporary. They
// hold the owner's this pointer, which is why both destructors clear the map before destroying the
// window.
void InstallInput(plat::Window& w, InputHandlers h) {
    auto active = [] {
        if (CSkinFrame* s = GetSkinFrame()) s->OnUserActivity();
    };
    // Reports the background as erased. The paint handlers cover the whole client area from a
    // buffer, and erasing first would make it flicker.
    w.onMessage(plat::WM_ERASEBKGND, [](plat::WParam, plat::LParam) -> plat::LResult { return 1; });
    w.onMessage(plat::WM_KEYDOWN, [active, key = h.key](plat::WParam k, plat::LParam) -> plat::LResult {
        active();
        key(static_cast<unsigned>(k));
        return 0;
    });
    w.onMessage(plat::WM_LBUTTONDOWN, [active, click = h.click](plat::WParam, plat::LParam l) -> plat::LResult {
        active();
        click(PointOf(l));
        return 0;
    });
    w.onMessage(plat::WM_MOUSEWHEEL, [key = h.key](plat::WParam wp, plat::LParam) -> plat::LResult {
        // The high word is the signed wheel distance: 120 counts as Up, -120 as Down. Going
        // through the key handler, a wheel turn spins a value or moves the focus just as the arrow
        // key would.
        key(plat::hiWordSigned(static_cast<uint64_t>(wp)) <= 0 ? plat::VK_DOWN : plat::VK_UP);
        return 0;
    });
    w.onMessage(plat::WM_MOUSEMOVE, [move = h.move](plat::WParam, plat::LParam l) -> plat::LResult {
        move(PointOf(l));
        return 0;
    });
    w.onMessage(plat::WM_MOUSEHOVER, [hover = h.hover](plat::WParam, plat::LParam l) -> plat::LResult {
        hover(PointOf(l));
        return 0;
    });
    w.onMessage(plat::WM_MOUSELEAVE, [leave = h.leave](plat::WParam, plat::LParam) -> plat::LResult {
        leave();
        return 0;
    });
}

}  // namespace

// Collects the design's styles for a popup, its rows and its buttons, filling gaps from the
// built-in look. The pointers are borrowed from the design or the built-in look, so callers fetch
// them for one use and do not store them.
CMSLook FindMSLook() {
    CMSLook look;
    auto* loader = dynamic_cast<CDesignLoader*>(GetDesignFrame());
    _CViewPanel* settings = loader ? loader->FindView("_settings_") : nullptr;
    _CBasicPanelStyle* style = settings ? ItemAt(settings->m_mainPanels, settings->m_nMainPanel) : nullptr;
    _CBasicPanelStyle* pop = loader ? loader->FindPanelStyle("popMenu") : nullptr;
    look.panel = style;
    // A row look needs two texts, the caption's and the value's; a button look needs one.
    look.normal = Child(style, 0, 2);
    look.focused = Child(style, 1, 2);
    look.button = Child(pop, 0, 1);
    look.buttonFocused = Child(pop, 1, 1);
    if (look.panel && look.normal && look.focused && look.button && look.buttonFocused) return look;
    const CBuiltInPopupLook b = BuiltInPopupLook();
    // Panel and row looks are replaced together, and the two button looks likewise, so the members
    // of a group come from one source. If just "popMenu" lacks a child, the buttons turn built-in
    // while the rows keep the design's look.
    if (!look.panel || !look.normal || !look.focused) {
        look.panel = b.panel;
        look.normal = b.normal;
        look.focused = b.selected;
    }
    if (!look.button || !look.buttonFocused) {
        look.button = b.normal;
        look.buttonFocused = b.selected;
    }
    look.builtIn = true;
    // Without a loader nothing is logged and the flag stays clear, so a later call that has a
    // loader can still report the problem.
    if (!g_builtInLogged && loader) {
        g_builtInLogged = true;
        loader->LogDesignError(
            "design: the view \"_settings_\" or the panel style \"popMenu\" lacks its two child panels; the input "
            "popups use the built-in look");
    }
    return look;
}

// Both settings must be 1. With neither present the defaults are 0 and 1, so the pointer does not
// move the selection.
bool MSPointerFollows() {
    const plat::Profile& p = plat::appProfile();
    return p.getInt("Settings", "WinFollowCursor", 0) == 1 && p.getInt("Settings", "WinMenuFollowCursor", 1) == 1;
}

// ==== CMSList =====================================================================================

CMSList::CMSList() {
    onMessage(plat::WM_PAINT, [this](plat::WParam, plat::LParam) -> plat::LResult {
        PaintBuffered(*this, [this](plat::Canvas& dc) { Draw(dc); });
        return 0;
    });
    InstallInput(*this, {[this](unsigned key) { OnKey(key); }, [this](Point pt) { OnClick(pt); },
                         [this](Point pt) { OnMouseMove(pt); }, [this](Point pt) { OnHover(pt); },
                         [this] {
                             // Clearing the flag makes the next pointer move over the row ask for
                             // hover and leave messages again.
                             m_bTracking = false;
                             invalidate();
                         }});
    // The highlight depends on which window has the focus, so gaining and losing it both need a
    // repaint.
    auto focus = [this](plat::WParam, plat::LParam) -> plat::LResult {
        invalidate();
        return 0;
    };
    onMessage(plat::WM_SETFOCUS, focus);
    onMessage(plat::WM_KILLFOCUS, focus);
}

// The map is cleared first so that messages sent while the window is destroyed do not reach
// handlers of an object that is going away.
CMSList::~CMSList() {
    clearMessageMap();
    if (exists()) destroy();
}

// Makes the row's window inside the popup, whose own window must exist already. Pointer, part and
// hit rectangles start afresh, but added strings, the current row and the hour and minute survive,
// so a row may be filled before or after this call.
bool CMSList::Create(CMSPopup& popup, int id, const Rect& rc, Kind kind) {
    m_pPopup = &popup;
    m_kind = kind;
    m_nPart = 0;
    m_bTracking = false;
    m_ptLast = {-1, -1};
    m_rcArrows = {};
    m_rcSquares = {};
    if (IsTimeRow()) m_nDays = 0;
    const CMSLook look = FindMSLook();
    plat::CreateParams cp;
    cp.className = "NuvadexMSList";
    cp.style = plat::WS_CHILD | plat::WS_VISIBLE;
    cp.classStyle = plat::CS_DBLCLKS;
    cp.rect = rc;
    cp.parent = popup.handle();
    cp.controlId = id;
    // A transparent panel (fill type 2) gets no background colour here; Draw lays the colour down
    // itself.
    if (look.panel->m_nFillType != 2) cp.background = look.panel->m_clrStart;
    if (!create(cp)) return false;
    setCursorShape(plat::CursorShape::Arrow);
    return true;
}

void CMSList::SetCaption(std::string_view text) { m_sCaption = Translated(text); }

int CMSList::AddString(std::string_view text) {
    m_arRows.push_back({Translated(text), 0});
    return static_cast<int>(m_arRows.size()) - 1;
}

// An unknown row gives 0, which a caller cannot tell from a stored 0.
int CMSList::GetItemData(int row) const {
    const CMSListData* d = ItemAt(m_arRows, row);
    return d ? d->m_nData : 0;
}

void CMSList::SetItemData(int row, int data) {
    if (CMSListData* d = ItemAt(m_arRows, row)) d->m_nData = data;
}

std::string CMSList::GetText(int row) const {
    const CMSListData* d = ItemAt(m_arRows, row);
    return d ? d->m_sText : std::string();
}

// The index is stored unchecked; Draw shows an empty value box when no such row exists.
void CMSList::SetCurSel(int row) {
    m_nCurRow = row;
    Redraw();
}

void CMSList::ResetContent() {
    m_arRows.clear();
    m_nCurRow = -1;
}

// Negative days become 0, while hour and minute are taken as given. The text is rebuilt but not
// repainted.
void CMSList::SetTime(int days, int hour, int minute) {
    m_nDays = std::max(0, days);
    m_nHour = hour;
    m_nMinute = minute;
    UpdateTimeText();
}

GuideTime CMSList::ChosenTime() const {
    // Today's local date plus the days, counted on the calendar (a daylight-saving change in
    // between does not move the date).
    const plat::LocalTime today = GuideToLocal(GuideNow());
    // The day may run past the end of the month, as 30 January plus 3 gives day 33; this relies on
    // GuideTimeFromFields to carry it into February. Just the date is read back, so the 12 is a
    // filler.
    const GuideFields date = GuideTimeFields(GuideTimeFromFields(today.year, today.month, today.day + m_nDays, 12, 0));
    plat::LocalTime lt;
    lt.year = date.year;
    lt.month = date.month;
    lt.day = date.day;
    lt.hour = m_nHour;
    lt.minute = m_nMinute;
    return LocalToGuide(lt);
}

// A time row holds a single string that is rebuilt from days, hour and minute, so those three
// fields are the state and the string is just its display.
void CMSList::UpdateTimeText() {
    const GuideTime t = ChosenTime();
    const std::string text = FormatShortTime(t) + "   " + FormatShortDate(t);
    if (m_arRows.empty()) m_arRows.push_back({text, 0});
    else m_arRows.front().m_sText = text;
    m_nCurRow = 0;
}

void CMSList::SetPart(int part) {
    m_nPart = part;
    Redraw();
}

void CMSList::ToPopup(unsigned key) {
    if (m_pPopup && m_pPopup->exists()) m_pPopup->OnKey(key);
}

// Paints at once instead of waiting for the next paint message, so the hit rectangles match the
// new state when this returns. Before Create it does nothing.
void CMSList::Redraw() {
    if (!exists()) return;
    invalidate();
    update();
}

// Moves one part by one step and tells whether anything changed. Down means a later time or a
// higher row index, and a time row is kept from stepping up past the present.
bool CMSList::Spin(int part, bool down) {
    if (!IsTimeRow()) {
        if (part != 1) return false;
        // With three rows, Down stops at index 2 and Up at 0. An empty list (index -1, count 0)
        // refuses both.
        if (down ? m_nCurRow >= GetCount() - 1 : m_nCurRow <= 0) return false;
        m_nCurRow += down ? 1 : -1;
        return true;
    }
    const plat::LocalTime now = GuideToLocal(GuideNow());
    switch (part) {
    case 3:  // day
        if (down) ++m_nDays;
        else if (m_nDays > 0) --m_nDays;
        else return false;
        break;
    case 1:  // hour
        if (down) {
            // Passing midnight carries into the date: 23 on day 0 becomes 0 on day 1.
            if (m_nHour == 23) {
                m_nHour = 0;
                ++m_nDays;
            } else {
                ++m_nHour;
            }
        } else {
            // With the clock at 20:15 and today chosen, hour 21 can go back to 20, but 20 is
            // refused. On a later day every hour may go back.
            if (!(m_nHour > now.hour || m_nDays > 0)) return false;
            // Hour 0 can get here only with a later day, since it is never greater than the
            // current hour; the day count therefore cannot drop below 0.
            if (m_nHour == 0) {
                // Hour 0 of a later day goes back to the previous day at the hour of now.
                --m_nDays;
                m_nHour = now.hour;
            } else {
                --m_nHour;
            }
        }
        break;
    case 2:  // minute, within the hour
        if (down) {
            // The minute wraps without touching the hour: 20:59 becomes 20:00.
            m_nMinute = m_nMinute == 59 ? 0 : m_nMinute + 1;
        } else {
            // With the clock at 20:15 and today chosen, 20:16 can go back to 20:15 and no further.
            // In a later hour the minute moves freely, with 0 wrapping to 59.
            if (!(m_nHour > now.hour || m_nDays > 0 || m_nMinute > now.minute)) return false;
            m_nMinute = m_nMinute == 0 ? 59 : m_nMinute - 1;
        }
        break;
    default: return false;
    }
    UpdateTimeText();
    return true;
}

void CMSList::OnKey(unsigned key) {
    const int parts = PartCount();
    switch (key) {
    case plat::VK_LEFT:
        // Left and right go round in a ring: with three parts, Left from part 0 gives 2 and Right
        // from 2 gives 0.
        m_nPart = m_nPart - 1 < 0 ? parts - 1 : m_nPart - 1;
        Redraw();
        return;
    case plat::VK_RIGHT:
        m_nPart = m_nPart + 1 >= parts ? 0 : m_nPart + 1;
        Redraw();
        return;
    case plat::VK_UP:
    case plat::VK_DOWN: {
        // Up and down on a part that does not spin leave the row. The part is reset first, so the
        // value box is the selected part when the focus returns.
        if (!IsSpinPart(m_nPart)) {
            m_nPart = 0;
            ToPopup(key);
            return;
        }
        const bool down = key == plat::VK_DOWN;
        Spin(m_nPart, down);
        // Called even when Spin refused the step, so a handler must not take it as proof of a
        // change. It runs before Redraw, so what it alters in this row shows in the same paint.
        if (m_pPopup) m_pPopup->OnRowSpin(*this, m_nPart, down);
        Redraw();
        return;
    }
    default: ToPopup(key); return;
    }
}

// Numbers the parts: 0 is the value box, 1 up to SquareCount() the squares, the next one "Apply",
// and -1 none. With three squares "Apply" is 4. The rectangles are those of the last Draw.
int CMSList::PartAt(Point pt) const {
    if (m_rcValue.contains(pt)) return 0;
    for (int i = 0; i < SquareCount(); ++i)
        if (m_rcSquares[static_cast<size_t>(i)].contains(pt)) return i + 1;
    if (m_nApplyWidth > 0 && m_rcApply.contains(pt)) return 1 + SquareCount();
    return -1;
}

void CMSList::OnClick(Point pt) {
    if (!m_bClicks || !m_pPopup) return;
    const int i = m_pPopup->IndexOf(this);
    // The popup's index is set directly because FocusIndex would also repaint the popup; without
    // it the popup would still count its former position as current.
    if (i >= 0) m_pPopup->m_nCurIndex = i;
    setFocus();
    const int part = PartAt(pt);
    m_nPart = IsSpinPart(part) ? part : 0;
    Redraw();
    for (size_t a = 0; a < m_rcArrows.size(); ++a) {
        if (m_rcArrows[a].isEmpty() || !m_rcArrows[a].contains(pt)) continue;
        // Even entries are down halves and odd ones up halves, so entry 3 is the up arrow of the
        // second square. The key is posted and handled later by OnKey, which spins the part
        // selected above.
        post(plat::WM_KEYDOWN, a % 2 == 0 ? plat::VK_DOWN : plat::VK_UP, 0);
        break;
    }
}

void CMSList::OnHover(Point pt) {
    // The popup itself may be losing the focus, and unlike the rows it installs no focus handlers,
    // so its button highlight would stay until some other repaint.
    if (plat::Window* focused = plat::Window::fromHandle(plat::getFocus())) focused->invalidate();
    const int part = PartAt(pt);
    // Hovering selects the value box, the first square or "Apply". Over the further squares of a
    // row the selected part stays as it was.
    if (part == 0 || part == 1 || (m_nApplyWidth > 0 && part == 1 + SquareCount())) m_nPart = part;
    if (m_pPopup) {
        const int i = m_pPopup->IndexOf(this);
        if (i >= 0) m_pPopup->m_nCurIndex = i;
    }
    setFocus();
    Redraw();
}

void CMSList::OnMouseMove(Point pt) {
    if (!MSPointerFollows()) return;
    // A hover request is used up once reported, so it is renewed after a real move: from (100,
    // 40), a move to (108, 45) is ignored and one to (111, 40) asks again. This keeps a resting
    // hand from taking the focus.
    if (!m_bTracking || std::abs(pt.x - m_ptLast.x) > 10 || std::abs(pt.y - m_ptLast.y) > 10) {
        trackMouse(plat::TME_HOVER | plat::TME_LEAVE, 1);
        m_bTracking = true;
        m_ptLast = pt;
    }
}

void CMSList::Draw(plat::Canvas& dc) {
    const Rect rc = clientRect();
    const CMSLook look = FindMSLook();
    _CBasicPanelStyle& normal = *look.normal;
    _CBasicPanelStyle& focused = *look.focused;
    // The paint buffer starts without a picture behind the row, so a see-through panel needs a
    // ground colour to blend with.
    if (SeeThrough(look.panel)) dc.fillRect(rc, look.panel->m_clrStart);
    SafePaint(look.panel, dc, rc);
    const bool hasFocus = this->hasFocus();

    // The caption and the value shrink together when the design's fonts are too large for
    // the row's height.
    _CTextStyle& captionText = TextOf(normal, 0);
    const int border = std::max(normal.m_nBorderSize, focused.m_nBorderSize);
    // A caption of 30, a gap of 4, a border of 2 and a value text of 28 need 30 + 10 + 8 + 4 + 28
    // = 80 pixels. In a row 60 high the fonts are then drawn at 60/80 of their size.
    const int needed = TextHeight(captionText, m_sCaption) + 10 + 2 * normal.m_nYGap + 2 * border +
                       std::max(TextHeight(TextOf(normal, 1), "Wg"), TextHeight(TextOf(focused, 1), "Wg"));
    // Must stay a named local: the reduced sizes have to last until the end of Draw, and the
    // caption height measured below has to be the reduced one.
    FittedTexts fit({&captionText, &TextOf(normal, 1), &TextOf(focused, 1)}, rc.height(), needed);

    // The caption in the upper half.
    Rect caption{rc.left, rc.top, rc.right, rc.top + rc.height() / 2};
    captionText.DrawText(dc, caption, m_sCaption, plat::DT_SINGLELINE | plat::DT_VCENTER | plat::DT_NOPREFIX);

    // The value box below it, leaving room for the squares (and the "Apply" button).
    const int top = rc.top + TextHeight(captionText, m_sCaption) + 10;
    const int boxHeight = std::max(0, rc.bottom - top);
    _CBasicPanelStyle& vlook = hasFocus && m_nPart == 0 ? focused : normal;
    // The width kept free on the right is one square plus m_nRightGap. With no gaps, a row 400
    // wide and a box 30 high, the value ends at 370 and the first square fills 370 to 400.
    m_rcValue = {rc.left + normal.m_nXGap, top + normal.m_nYGap, rc.right - boxHeight - m_nRightGap - normal.m_nXGap,
                 rc.bottom - normal.m_nYGap};
    SafeFill(&vlook, dc, m_rcValue);
    if (const CMSListData* d = ItemAt(m_arRows, m_nCurRow)) {
        Rect tr = m_rcValue.inflate(-vlook.m_nBorderSize, -vlook.m_nBorderSize);
        TextOf(vlook, 1).DrawText(dc, tr, d->m_sText,
                                  plat::DT_SINGLELINE | plat::DT_VCENTER | plat::DT_NOPREFIX | plat::DT_END_ELLIPSIS);
    }

    // The spin squares: up arrow in the upper half, down arrow in the lower.
    const int side = m_rcValue.height();
    // Cleared at each paint, so an arrow that is no longer drawn leaves an empty rectangle that
    // OnClick skips.
    m_rcArrows = {};
    m_rcSquares = {};
    const bool spinFocused = hasFocus && IsSpinPart(m_nPart);
    const plat::Color arrowColour = TextOf(spinFocused ? focused : normal, 1).m_clrText;
    int left = m_rcValue.right;
    for (int i = 0; i < SquareCount(); ++i) {
        const Rect sq{left, m_rcValue.top, left + side, m_rcValue.bottom};
        m_rcSquares[static_cast<size_t>(i)] = sq;
        SafeFill(hasFocus && m_nPart == i + 1 ? &focused : &normal, dc, sq);
        const Rect up{sq.left, sq.top, sq.right, sq.top + side / 2};
        const Rect down{sq.left, sq.top + side / 2, sq.right, sq.bottom};
        // A time row shows both arrows at all times, even where Spin would refuse; a list row
        // hides the arrow that would lead past its first or last string.
        const bool drawUp = IsTimeRow() || m_nCurRow > 0;
        const bool drawDown = IsTimeRow() || m_nCurRow < GetCount() - 1;
        dc.save();
        dc.setPen(plat::Pen::none());
        dc.setBrush(plat::Brush::solid(arrowColour));
        const int inset = std::max(2, side / 6);
        if (drawUp) {
            const Rect a = up.inflate(-inset, -inset / 2);
            dc.polygon({{(a.left + a.right) / 2, a.top}, {a.left, a.bottom}, {a.right, a.bottom}});
            // The whole half of the square is stored, not the triangle, so a click beside the
            // drawn arrow still counts.
            m_rcArrows[static_cast<size_t>(2 * i + 1)] = up;
        }
        if (drawDown) {
            const Rect a = down.inflate(-inset, -inset / 2);
            dc.polygon({{a.left, a.top}, {a.right, a.top}, {(a.left + a.right) / 2, a.bottom}});
            m_rcArrows[static_cast<size_t>(2 * i)] = down;
        }
        dc.restore();
        left = sq.right + 2;
    }
    m_rcSquare = m_rcSquares[0];

    // The "Apply" button filling the row's last pixels.
    m_rcApply = {};
    if (m_nApplyWidth > 0) {
        const int applyPart = 1 + SquareCount();
        // Placed from the row's right edge, regardless of where the squares end; m_nRightGap has
        // to be wide enough to keep them apart.
        m_rcApply = {rc.right - m_nApplyWidth, m_rcValue.top, rc.right - normal.m_nXGap, m_rcValue.bottom};
        _CBasicPanelStyle& alook = hasFocus && m_nPart == applyPart ? focused : normal;
        SafeFill(&alook, dc, m_rcApply);
        Rect tr = m_rcApply;
        TextOf(alook, 1).DrawText(dc, tr, m_sApplyText,
                                  plat::DT_SINGLELINE | plat::DT_CENTER | plat::DT_VCENTER | plat::DT_NOPREFIX);
    }
}

// ==== CMSPopup ====================================================================================

CMSPopup::CMSPopup() {
    onMessage(plat::WM_PAINT, [this](plat::WParam, plat::LParam) -> plat::LResult {
        plat::Canvas* out = paintCanvas();
        const Rect client = clientRect();
        if (!out || client.isEmpty()) return 0;
        plat::Image picture(client.width(), client.height());
        {
            plat::Canvas dc(picture);
            Draw(dc);
        }
        // The finished picture goes out through Present and not through PaintBuffered, so that one
        // method decides how it reaches the screen.
        Present(picture);
        return 0;
    });
    InstallInput(*this, {[this](unsigned key) { OnKey(key); },
                         [this](Point pt) {
                             const int b = ButtonAt(pt);
                             if (b >= 0) OnButton(b);
                         },
                         [this](Point pt) { OnMouseMove(pt); }, [](Point) {},
                         [this] {
                             m_bTracking = false;
                             invalidate();
                         }});
    onMessage(plat::WM_CLOSE, [this](plat::WParam, plat::LParam) -> plat::LResult {
        // Closing goes through the popup's own DestroyWindow, which also takes down the rows and
        // forgets the background picture.
        DestroyWindow();
        return 0;
    });
}

CMSPopup::~CMSPopup() {
    // The rows (members of the derived popup) are gone already, their windows with them.
    m_arControls.clear();
    // The row pointers are dropped without being followed. DestroyWindow would read through them,
    // so it must not be called from here.
    clearMessageMap();
    if (exists()) destroy();
}

// Destroys the windows but not the row objects, which belong to the caller, so the popup can be
// created again. Dropping m_back makes the next opening take a new picture of what lies under it.
bool CMSPopup::DestroyWindow() {
    for (CMSList* row : m_arControls)
        if (row && row->exists()) row->destroy();
    m_arControls.clear();
    m_back = plat::Image();
    return exists() ? destroy() : false;
}

int CMSPopup::IndexOf(const CMSList* row) const {
    const auto it = std::find(m_arControls.begin(), m_arControls.end(), row);
    return it == m_arControls.end() ? -1 : static_cast<int>(it - m_arControls.begin());
}

// An index outside the rows means the button line, where the popup itself holds the focus. With
// three rows both 3 and -1 end there, stored as 3. Entering a row resets the chosen button to the
// first.
void CMSPopup::FocusIndex(int index) {
    const int rows = static_cast<int>(m_arControls.size());
    if (index >= 0 && index < rows) {
        m_nCurIndex = index;
        m_nSelButton = 0;
        if (m_arControls[static_cast<size_t>(index)]->exists()) m_arControls[static_cast<size_t>(index)]->setFocus();
    } else {
        m_nCurIndex = rows;
        if (exists()) setFocus();
    }
    if (exists()) {
        invalidate();
        update();
    }
}

bool CMSPopup::CreatePopup(plat::Window& owner, const char* className) {
    m_arControls.clear();
    m_nCurIndex = 0;
    m_nSelButton = 0;
    m_bTracking = false;
    m_ptLast = {-1, -1};
    m_back = plat::Image();
    const Rect win = owner.windowRect(), client = owner.clientRect();
    // The height is provisional, equal to the width, until FinishLayout knows the rows and
    // buttons. The window is created hidden, so the later resize is not seen.
    const int left = win.left + (client.width() - kWidth) / 2, top = win.top + (client.height() - kWidth) / 2;
    plat::CreateParams cp;
    cp.className = className;
    cp.style = plat::WS_POPUP;
    cp.exStyle = plat::WS_EX_TOPMOST;
    cp.classStyle = plat::CS_DBLCLKS;
    cp.rect = {left, top, left + kWidth, top + kWidth};
    cp.parent = owner.handle();
    if (!create(cp)) return false;
    setCursorShape(plat::CursorShape::Arrow);
    return true;
}

int CMSPopup::RowsBottom() const {
    int bottom = kFirstRowTop;
    for (const CMSList* row : m_arControls)
        if (row && row->exists()) bottom = std::max(bottom, row->rectInParent().bottom);
    return bottom;
}

// Places the row right under the lowest one, with the same margin on both sides: in a client area
// 500 wide, a margin of 20 gives 20 to 480. A row whose window cannot be made is not listed, and
// the caller gets false.
bool CMSPopup::AddRow(CMSList& row, int id, std::string_view caption, int margin, CMSList::Kind kind) {
    const int top = RowsBottom();
    const Rect rc{margin, top, clientRect().width() - margin, top + CMSList::kHeight};
    if (!row.Create(*this, id, rc, kind)) return false;
    row.SetCaption(caption);
    m_arControls.push_back(&row);
    return true;
}

// Call it after the last AddRow, since the final height is taken from the rows' bottom edge.
void CMSPopup::FinishLayout(plat::Window& owner, std::vector<std::string> buttons) {
    m_arButtons = std::move(buttons);
    const CMSLook look = FindMSLook();
    _CTextStyle& text = TextOf(*look.button, 0);
    int widest = 0;
    for (const std::string& b : m_arButtons) widest = std::max(widest, TextWidth(text, Translated(b)));
    // All buttons share the width of the longest translated label plus 32 pixels of padding.
    m_nButtonWidth = widest + 32;
    const int textHeight = TextHeight(text, "Wg");
    // A height given by the design is used at three quarters, so 40 gives 30. Otherwise it is
    // twice the text height, which also replaces a result of 0 or less.
    m_nButtonHeight = !look.button->m_design.m_height.m_sText.empty()
                          ? EvaluateSize(look.button->m_design.m_height, false, look.button) * 3 / 4
                          : 2 * textHeight;
    if (m_nButtonHeight <= 0) m_nButtonHeight = 2 * textHeight;
    const int height = RowsBottom() + 5 + m_nButtonHeight + 30;
    const Rect win = owner.windowRect(), client = owner.clientRect();
    const int width = windowRect().width();
    move(Rect::fromSize(win.left + (client.width() - width) / 2, win.top + (client.height() - height) / 2, width,
                        height));
    // Has to follow the move, because the button positions are taken from the new client
    // rectangle.
    PlaceButtons();
}

void CMSPopup::PlaceButtons() {
    const Rect rc = clientRect();
    const int n = static_cast<int>(m_arButtons.size());
    m_arButtonRects.clear();
    // Centres the buttons as a group with 10 pixels between them: two of 100 in a width of 500
    // start at (500 - 200 - 10) / 2 = 145 and at 255.
    int left = (rc.width() - n * m_nButtonWidth - (n - 1) * 10) / 2;
    const int top = rc.bottom - 10 - m_nButtonHeight;
    for (int i = 0; i < n; ++i) {
        m_arButtonRects.push_back(Rect::fromSize(left, top, m_nButtonWidth, m_nButtonHeight));
        left += m_nButtonWidth + 10;
    }
}

void CMSPopup::ShowOnTop() {
    show(plat::SW_SHOW);
    setWindowPos(plat::HWND_TOP, 0, 0, 0, 0, plat::SWP_NOMOVE | plat::SWP_NOSIZE);
    setForeground();
}

// Receives the popup's own keys and those its rows pass on. Rows and button line form a ring for
// up and down; left and right act just on the button line.
void CMSPopup::OnKey(unsigned key) {
    const int rows = static_cast<int>(m_arControls.size());
    switch (key) {
    case plat::VK_BACK:
    case plat::VK_ESCAPE: OnCancel(); return;
    case plat::VK_RETURN: OnEnter(); return;
    case plat::VK_LEFT:
    case plat::VK_RIGHT: {
        if (!ButtonRowFocused() || m_arButtons.empty()) return;
        const int n = static_cast<int>(m_arButtons.size());
        // Adding n - 1 steps back without a negative remainder: with three buttons, Left from 0
        // gives (0 + 2) % 3 = 2.
        m_nSelButton = (m_nSelButton + (key == plat::VK_LEFT ? n - 1 : 1)) % n;
        if (exists()) setFocus();
        invalidate();
        update();
        return;
    }
    case plat::VK_UP:
    case plat::VK_DOWN: {
        const bool up = key == plat::VK_UP;
        if (ButtonRowFocused()) {
            // From the buttons, Up goes to the last row and Down to the first. Without rows both
            // indexes are out of range and FocusIndex stays on the buttons.
            FocusIndex(up ? rows - 1 : 0);
            return;
        }
        // The row that has the focus; when none has it (the popup itself has it), the row at
        // the current index takes it back.
        int focused = -1;
        for (int i = 0; i < rows; ++i)
            if (m_arControls[static_cast<size_t>(i)]->hasFocus()) focused = i;
        if (focused < 0) {
            FocusIndex(m_nCurIndex);
            return;
        }
        // Up from the first row and Down from the last both give the index equal to the row count,
        // which FocusIndex takes as the button line.
        FocusIndex(up ? (focused == 0 ? rows : focused - 1) : focused + 1);
        return;
    }
    default: return;
    }
}

// Enter pressed in a row counts as pressing the first button.
void CMSPopup::OnEnter() { OnButton(ButtonRowFocused() ? m_nSelButton : 0); }

void CMSPopup::OnButton(int) { OnCancel(); }

void CMSPopup::OnCancel() {
    // Posted, not called, because this often runs inside a key handler of the popup or one of its
    // rows, whose windows must not be destroyed under it.
    if (exists()) post(plat::WM_CLOSE);
}

void CMSPopup::OnRowSpin(CMSList&, int, bool) {}

int CMSPopup::ButtonAt(Point pt) const {
    for (size_t i = 0; i < m_arButtonRects.size(); ++i)
        if (m_arButtonRects[i].contains(pt)) return static_cast<int>(i);
    return -1;
}

void CMSPopup::OnMouseMove(Point pt) {
    if (!MSPointerFollows()) return;
    // The first move merely records where the pointer is, so a popup opening under a resting
    // pointer does not react to it.
    if (m_ptLast.x == -1 && m_ptLast.y == -1) {
        m_ptLast = pt;
        return;
    }
    if (std::abs(pt.x - m_ptLast.x) > 10 || std::abs(pt.y - m_ptLast.y) > 10) {
        trackMouse(plat::TME_HOVER | plat::TME_LEAVE, 1);
        m_bTracking = true;
        m_ptLast = pt;
    }
}

void CMSPopup::Draw(plat::Canvas& dc) {
    const Rect rc = clientRect();
    const CMSLook look = FindMSLook();
    _CBasicPanelStyle* panel = look.panel;
    if (SeeThrough(panel)) {
        // Taken once and kept until the popup is closed, so changes in the main window behind it
        // do not show through meanwhile.
        if (m_back.isNull()) m_back = FrameUnder(windowRect());
        if (!m_back.isNull()) dc.blit(0, 0, rc.width(), rc.height(), m_back, 0, 0);
    }
    if (panel->m_nRoundRect == 1 && exists()) {
        // A corner size that evaluates to 0 or less is replaced by 8 pixels, so the window's shape
        // is still rounded.
        const int cx = EvaluateSize(panel->m_xCorner, true, panel);
        const int cy = EvaluateSize(panel->m_yCorner, false, panel);
        const plat::Region rgn = plat::Region::roundRect(rc, cx > 0 ? cx : 8, cy > 0 ? cy : 8);
        setRegion(&rgn);
    }
    SafePaint(panel, dc, rc);
    // Makes sure there is a rectangle for each label before the loop indexes both lists by the
    // same number.
    if (m_arButtonRects.size() != m_arButtons.size()) PlaceButtons();
    for (size_t i = 0; i < m_arButtons.size(); ++i) {
        const bool selected = ButtonRowFocused() && static_cast<int>(i) == m_nSelButton;
        _CBasicPanelStyle& b = selected ? *look.buttonFocused : *look.button;
        const Rect r = m_arButtonRects[i];
        SafeFill(&b, dc, r);
        Rect tr = r.inflate(-b.m_nBorderSize, -b.m_nBorderSize);
        TextOf(b, 0).DrawText(dc, tr, Translated(m_arButtons[i]),
                              plat::DT_CENTER | plat::DT_VCENTER | plat::DT_SINGLELINE | plat::DT_NOPREFIX);
    }
}

void CMSPopup::Present(const plat::Image& picture) {
    if (plat::Canvas* out = paintCanvas()) out->blit(0, 0, picture.width(), picture.height(), picture, 0, 0);
}

plat::Image CMSPopup::Snapshot() { return exists() ? renderToImage() : plat::Image(); }
