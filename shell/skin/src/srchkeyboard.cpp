/*
 * Puts up an on-screen keyboard with one or two edit fields, a chooser between a remote-style and
 * a full layout, and a strip of keys. A key run on the strip is posted to the active field as a
 * key or character message; the field edits its own text and reports changes through the keyboard
 * to the skin frame. Layouts and looks come from the loaded design, with built-in ones where it
 * lacks them. Accepting or closing posts WM_CLOSE. The keyboard can also run inside a modal dialog
 * or a blocking call that returns the text.
 */
#include "skin/srchkeyboard.h"

#include <algorithm>
#include <exception>

#include "design/designloader.h"
#include "design/frame.h"
#include "design/layout.h"
#include "design/records.h"
#include "plat/base/text.h"
#include "plat/dialog/consts.h"
#include "plat/dialog/facekeys.h"
#include "plat/gfx/canvas.h"
#include "plat/gfx/font.h"
#include "plat/gfx/region.h"
#include "plat/registry/profile.h"
#include "plat/ui/messages.h"
#include "popuplook.h"
#include "skin/popups.h"
#include "skin/skinframe.h"
#include "skin/tvtransport.h"

using plat::Rect;
using namespace skin_popup;

namespace {

constexpr int kEditId = 110, kEdit2Id = 121, kChooserId = 1001;
constexpr size_t kMaxChars = 255;

// One flag serves all reasons: after the first note, later ones are dropped until
// ResetSearchKeyboardNote clears it.
bool g_keypadLogged = false;

void LogOnce(const std::string& why) {
    if (g_keypadLogged) return;
    g_keypadLogged = true;
    if (CDesignFrame* f = GetDesignFrame()) f->LogDesignError("design: " + why + "; the search keyboard uses its own");
}

// --- the built-in keypads ---------------------------------------------------------------------

// A key's look: its label over a rounded fill.
std::unique_ptr<_CBasicPanelStyle> KeyLook(const std::string& label, plat::Color fill, plat::Color text) {
    auto look = std::make_unique<_CBasicPanelStyle>();
    look->m_nFillType = 0;
    look->m_clrStart = fill;
    look->m_nRoundRect = 1;
    look->m_xCorner.SetText("6");
    look->m_yCorner.SetText("6");
    look->m_nBorderSize = 1;
    look->m_clrBorder = kBorder;
    look->m_nXGap = look->m_nYGap = 3;
    _CTextStyle t;
    t.m_nSize = 18;
    t.m_clrText = text;
    t.m_sText = label;
    t.m_nAlign = 1;
    t.m_nVAlign = 1;
    look->m_texts.push_back(std::move(t));
    // One row with one cell; its m_nText of 0 refers to the label text pushed above.
    auto row = std::make_unique<_CRowStyle>();
    row->m_nSpaceType = 4;
    _CColStyle cell;
    cell.m_nSpaceType = 4;
    cell.m_nText = 0;
    row->m_cols.push_back(cell);
    look->m_design.m_rows.push_back(std::move(row));
    return look;
}

void AddKey(_CBasicPanelStyle& panel, const std::string& label, const std::string& function) {
    _CBasicPanelStyle b;
    b.m_sId = function;
    b.m_sText = label;
    b.m_sFunction = function;
    b.m_cellTypes.push_back(KeyLook(label, kBack, kText));
    b.m_cellTypes.push_back(KeyLook(label, kSelBack, plat::rgb(255, 255, 255)));
    panel.m_buttons.push_back(std::move(b));
}

// A keypad of rows of keys: {label, function}.
std::unique_ptr<_CViewPanel> MakeKeypad(const char* name,
                                        const std::vector<std::vector<std::pair<std::string, std::string>>>& rows) {
    auto v = std::make_unique<_CViewPanel>();
    v->m_sName = name;
    v->m_nFillType = 0;
    v->m_clrStart = kBack;
    _CBasicPanelStyle panel;
    panel.m_sId = std::string(name) + "keys";
    panel.m_nFillType = 0;
    panel.m_clrStart = kBack;
    // Counts on across the rows, because m_nButton is an index into panel.m_buttons, which AddKey
    // fills in the same order. In a pad with three keys a row, the third row starts at 6.
    int n = 0;
    for (const auto& r : rows) {
        auto row = std::make_unique<_CRowStyle>();
        row->m_nSpaceType = 4;
        for (const auto& [label, function] : r) {
            AddKey(panel, label, function);
            _CColStyle cell;
            cell.m_nSpaceType = 4;
            cell.m_nButton = n++;
            row->m_cols.push_back(cell);
        }
        panel.m_design.m_rows.push_back(std::move(row));
    }
    v->m_details.push_back(std::move(panel));
    return v;
}

// Both pads are built on first use and live until the program ends, so the returned pointer stays
// valid. A function such as _ok_ is a command for RunKey; on the remote pad the others list the
// characters MultiTap cycles through, so abc2 gives a, b, c, 2 and the 0 key gives a space, then
// 0.
_CViewPanel* BuiltInKeypad(bool full) {
    static std::unique_ptr<_CViewPanel> remote = MakeKeypad(
        "keypad", {{{"1", "1"}, {"2 abc", "abc2"}, {"3 def", "def3"}},
                   {{"4 ghi", "ghi4"}, {"5 jkl", "jkl5"}, {"6 mno", "mno6"}},
                   {{"7 pqrs", "pqrs7"}, {"8 tuv", "tuv8"}, {"9 wxyz", "wxyz9"}},
                   {{"<", "_back_"}, {"0", " 0"}, {"OK", "_ok_"}}});
    static std::unique_ptr<_CViewPanel> fullPad = [] {
        std::vector<std::vector<std::pair<std::string, std::string>>> rows;
        for (const char* line : {"1234567890", "abcdefghij", "klmnopqrst", "uvwxyz.-_@"}) {
            std::vector<std::pair<std::string, std::string>> r;
            // Each character becomes a key of its own, ten to a row, with the character as both
            // label and function.
            for (const char* c = line; *c; ++c) r.emplace_back(std::string(1, *c), std::string(1, *c));
            rows.push_back(std::move(r));
        }
        rows.push_back({{"Space", " "}, {"<", "_back_"}, {"Clear", "_clear_"}, {"OK", "_ok_"}, {"Close", "_close_"}});
        return MakeKeypad("keypadfull", rows);
    }();
    return full ? fullPad.get() : remote.get();
}

bool HasPanel(_CViewPanel* v) { return v && !v->m_details.empty(); }

// The caption's look: the first text style of popMenu's first child panel.
_CBasicPanelStyle* CaptionPanel(const PopupLook& look) {
    // Callers read m_texts.front() of the result, so the child panel is used only if it has a
    // text.
    if (look.panel && !look.panel->m_cellTypes.empty() && look.panel->m_cellTypes[0] &&
        !look.panel->m_cellTypes[0]->m_texts.empty())
        return look.panel->m_cellTypes[0].get();
    return look.normal;
}

// Posted, not sent: a posted key goes through the message loop and so reaches
// CSrchEdit::preTranslateMessage, where digits, Return and Escape are handled. A sent one would go
// straight to windowProc.
void PostKey(plat::Window& w, uint32_t key) { w.post(plat::WM_KEYDOWN, key, 0); }

// Encodes one code point in one to four bytes: 0xE9 becomes 0xC3 (0xC0 | 3) and 0xA9 (0x80 |
// 0x29).
std::string Utf8Of(char32_t c) {
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

// The characters of a UTF-8 text.
std::vector<std::string> Chars(const std::string& s) {
    std::vector<std::string> out;
    // The lead byte gives the length. A stray continuation byte counts as one character, and a
    // sequence cut off at the end yields the bytes that are left, since substr stops at the end.
    for (size_t i = 0; i < s.size();) {
        size_t n = 1;
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0xF0) n = 4;
        else if (c >= 0xE0) n = 3;
        else if (c >= 0xC0) n = 2;
        out.push_back(s.substr(i, n));
        i += n;
    }
    return out;
}

// A text through the language lookup; a key the lookup does not know shows without its "@".
std::string Translated(const std::string& key) {
    std::string t = SkinTranslate(key);
    if (!t.empty() && t[0] == '@') t.erase(0, 1);
    return t;
}

// A size value of the layout panel against the main frame's window rectangle.
int FrameSize(_CColorRef& value, bool horizontal, _CBasicPanelStyle* panel) {
    CDesignFrame* f = GetDesignFrame();
    plat::Window* main = f ? f->GetMainWindow() : nullptr;
    return EvaluateSize(value, main && main->exists() ? main->windowRect() : FrameClientRect(), horizontal, panel);
}

// Where the keyboard's parts go inside its client area: the popup panel's body (the client
// area less the panel's shadow at the right and bottom, where the panel paints itself) and
// within it the inner rectangle (less the panel's border and its layout's margins).
struct KeyboardArea {
    Rect body, inner;
    // A rectangle given from the body's top-left, kept inside the inner rectangle.
    Rect place(int left, int top, int right, int bottom) const {
        // With an inner left edge of 5, a left of 2 moves to 5. A part too large for the panel
        // shrinks, and one wholly outside ends up empty.
        return {std::clamp(body.left + left, inner.left, inner.right), std::clamp(body.top + top, inner.top, inner.bottom),
                std::clamp(body.left + right, inner.left, inner.right),
                std::clamp(body.top + bottom, inner.top, inner.bottom)};
    }
};

// For a 400 x 300 client with shadow 4, border 2 and margins of 3, the body is 396 x 296 and the
// inner rectangle runs from (5, 5) to (391, 291).
KeyboardArea AreaOf(_CBasicPanelStyle* panel, const Rect& client) {
    if (!panel) return {client, client};
    const int shadow = std::max(panel->m_nShadowSize, 0);
    const Rect body{client.left, client.top, std::max(client.left, client.right - shadow),
                    std::max(client.top, client.bottom - shadow)};
    auto margin = [&](_CColorRef& v, bool horizontal) { return std::max(EvaluateSize(v, client, horizontal, panel), 0); };
    const int border = std::max(panel->m_nBorderSize, 0);
    // Limited to half the body, so huge margins cannot turn the inner rectangle inside out; the
    // std::clamp calls in place need left <= right.
    const int dx = std::min(border + margin(panel->m_design.m_xOff, true), body.width() / 2);
    const int dy = std::min(border + margin(panel->m_design.m_yOff, false), body.height() / 2);
    return {body, body.inflate(-dx, -dy)};
}

// The caller's rectangle with its size replaced by the layout panel's values, moved back
// onto the main frame where it would run past its right or bottom edge.
Rect KeyboardRect(const Rect& rc, _CBasicPanelStyle& first) {
    Rect r = rc;
    if (!first.m_design.m_width.m_sText.empty()) r.right = r.left + FrameSize(first.m_design.m_width, true, &first);
    if (!first.m_design.m_height.m_sText.empty())
        r.bottom = r.top + FrameSize(first.m_design.m_height, false, &first);
    CDesignFrame* f = GetDesignFrame();
    plat::Window* main = f ? f->GetMainWindow() : nullptr;
    if (!main || !main->exists()) return r;
    const Rect screen = main->windowRect();
    // The inner min pulls the right edge in, then the outer max keeps the left edge on the frame,
    // so a keyboard wider than the frame sticks out on the right. A frame of 0..800 and a keyboard
    // at 700..1000 give dx = 500 - 700 = -200.
    const int dx = std::max(screen.left, std::min(r.left, screen.right - r.width())) - r.left;
    const int dy = std::max(screen.top, std::min(r.top, screen.bottom - r.height())) - r.top;
    return r.offset(dx, dy);
}

// Counts the bytes that are not UTF-8 continuation bytes. Selection positions are in characters,
// so they are compared with this and not with size().
size_t CharCount(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace

void ResetSearchKeyboardNote() { g_keypadLogged = false; }

// ==== CSrchEdit ==================================================================================

CSrchEdit::CSrchEdit() { plat::setFaceKeysAsMessages(*this, true); }
CSrchEdit::~CSrchEdit() {
    clearMessageMap();
    if (exists()) destroy();
}

bool CSrchEdit::preTranslateMessage(plat::Message& msg) {
    if (msg.window != handle() || msg.message != plat::WM_KEYDOWN || !m_pSearch) return plat::Edit::preTranslateMessage(msg);
    // Any key stops the countdown of a pending multi-tap character; MultiTap starts it again.
    SkinKillTimer(*this, kTapTimer);
    const uint32_t key = static_cast<uint32_t>(msg.wParam);
    if (CSkinFrame* skin = GetSkinFrame()) skin->OnUserActivity();
    switch (key) {
    case plat::VK_DOWN:
    case plat::VK_UP:
        m_pSearch->send(plat::WM_KEYDOWN, key, 0);
        return true;
    case plat::VK_LEFT:
    case plat::VK_RIGHT:
    case plat::VK_TAB:
        // The field's own address in lParam tells the keyboard that the key came from a field, so
        // Left and Right can move the focus at the ends of the text. These two return false and go
        // on to EditKey, which moves the caret; Tab stops here.
        m_pSearch->send(plat::WM_KEYDOWN, key, reinterpret_cast<plat::LParam>(this));
        return key == plat::VK_TAB;
    case plat::VK_RETURN:
        m_pSearch->Accept();
        return true;
    case plat::VK_ESCAPE:
        m_pSearch->CloseKeyboard();
        return true;
    default:
        break;
    }
    // On the remote pad a digit is a multi-tap key. On the full pad it falls through and is typed
    // as itself.
    if (key >= '0' && key <= '9' && !m_pSearch->m_bFullKeypad) {
        MultiTap(static_cast<char>(key));
        return true;
    }
    return false;
}

// Returns true when the caller should report the text, false for caret moves and refused keys.
bool CSrchEdit::EditKey(plat::MessageId msg, plat::WParam wParam) {
    // The field types and moves its caret itself: its keys come as messages.
    const std::string t = text();
    const int len = static_cast<int>(CharCount(t));
    const auto [start, end] = getSel();
    const bool readOnly = (style() & plat::ES_READONLY) != 0;
    if (msg == plat::WM_CHAR) {
        const char32_t ch = static_cast<char32_t>(wParam);
        // Control characters arrive as WM_CHAR too, Backspace for one; editing keys are handled as
        // key presses below instead.
        if (ch < 0x20 || ch == 0x7F || readOnly) return false;
        replaceSel(Utf8Of(ch));
        return true;
    }
    switch (wParam) {
    case plat::VK_BACK:
        if (readOnly) return false;
        // With nothing selected, the character before the caret is selected first, so one
        // replaceSel serves both cases. At the start of the text nothing is removed but true is
        // still returned; the _clear_ key in RunKey uses that to report the emptied text.
        if (start == end && start > 0) setSel(start - 1, start);
        replaceSel("");
        return true;
    case plat::VK_DELETE:
        if (readOnly) return false;
        if (start == end && start < len) setSel(start, start + 1);
        replaceSel("");
        return true;
    // A selection collapses here: Left goes to one before its start, Right to one after its end.
    case plat::VK_LEFT: setSel(std::max(start - 1, 0), std::max(start - 1, 0)); return false;
    case plat::VK_RIGHT: setSel(std::min(end + 1, len), std::min(end + 1, len)); return false;
    case plat::VK_HOME: setSel(0, 0); return false;
    case plat::VK_END: setSel(len, len); return false;
    default: return false;
    }
}

plat::LResult CSrchEdit::windowProc(plat::MessageId msg, plat::WParam wParam, plat::LParam lParam) {
    switch (msg) {
    case plat::WM_CHAR:
        if (EditKey(msg, wParam) && m_pSearch) m_pSearch->NotifySearch(*this);
        // The base edit does not see characters or key presses, because EditKey has already done
        // the editing.
        return 0;
    case plat::WM_KEYDOWN:
        // Backspace and Delete report the changed text as a typed character does.
        if (EditKey(msg, wParam) && m_pSearch) m_pSearch->NotifySearch(*this);
        return 0;
    case plat::WM_TIMER:
        if (wParam == kTapTimer) {
            TakePending();
            return 0;
        }
        break;
    case plat::WM_SETFOCUS: {
        // The base class takes the focus first; then this field becomes the one the keypad types
        // into, and both fields repaint because their background depends on m_pActiveEdit.
        const plat::LResult r = plat::Edit::windowProc(msg, wParam, lParam);
        if (m_pSearch) {
            m_pSearch->m_pActiveEdit = this;
            // The active field shows white, the other grey.
            m_pSearch->m_edit.invalidate();
            if (m_pSearch->m_edit2.exists()) m_pSearch->m_edit2.invalidate();
        }
        return r;
    }
    default:
        break;
    }
    return plat::Edit::windowProc(msg, wParam, lParam);
}

// Ends a pending multi-tap character: the caret sits in front of it, so it steps over it, and only
// now is the text reported. The timer calls this, and so does MultiTap when a different digit
// follows.
void CSrchEdit::TakePending() {
    SkinKillTimer(*this, kTapTimer);
    m_nTapKey = m_nTapCount = -1;
    const auto [start, end] = getSel();
    (void)end;
    const int len = static_cast<int>(CharCount(text()));
    setSel(std::min(start + 1, len), std::min(start + 1, len));
    if (m_pSearch) m_pSearch->NotifySearch(*this);
}

// Types letters with digit keys as on a phone. With the built-in pad, 2 pressed four times shows
// a, b, c, 2 in the same place, and a fifth press shows a again; a pause of two seconds or a
// different digit keeps the character shown.
void CSrchEdit::MultiTap(char digit) {
    // The first key of the remote layout's first panel whose label begins with the digit.
    _CViewPanel* pad = CGenSearch::LayoutPanel(false);
    if (!HasPanel(pad)) return;
    const auto& keys = pad->m_details.front().m_buttons;
    int index = -1;
    for (size_t i = 0; i < keys.size(); ++i)
        if (!keys[i].m_sText.empty() && keys[i].m_sText[0] == digit) {
            index = static_cast<int>(i);
            break;
        }
    if (index < 0) return;
    std::vector<std::string> letters = Chars(keys[static_cast<size_t>(index)].m_sFunction);
    // A key without a function types its digit.
    if (letters.empty()) letters.push_back(std::string(1, digit));
    // A different key while a character is pending takes that character first.
    if (m_nTapKey != -1 && index != m_nTapKey) TakePending();
    // Both the timer and the selection come after TakePending, which stops the one and moves the
    // other.
    SkinSetTimer(*this, kTapTimer, 2000);
    const auto [start, end] = getSel();
    (void)end;
    const int len = static_cast<int>(CharCount(text()));
    if (index == m_nTapKey) {
        m_nTapCount = (m_nTapCount + 1) % static_cast<int>(letters.size());
        // Selects the pending character after the caret, so that the next letter replaces it.
        if (start < len) setSel(start, start + 1);
        else setSel(len, len);
        replaceSel(letters[static_cast<size_t>(m_nTapCount)]);
    } else {
        m_nTapKey = index;
        m_nTapCount = 0;
        // The text holds 255 characters at most.
        if (static_cast<size_t>(len) >= kMaxChars) {
            // Nothing was inserted, so no character is pending and the timer must not take one.
            m_nTapKey = m_nTapCount = -1;
            SkinKillTimer(*this, kTapTimer);
            return;
        }
        setSel(std::min(start, len), std::min(start, len));
        replaceSel(letters[0]);
    }
    // The caret stays in front of the pending character.
    setSel(std::min(start, len), std::min(start, len));
}

// ==== CSrchListType ==============================================================================

CSrchListType::CSrchListType() {
    onMessage(plat::WM_PAINT, [this](plat::WParam, plat::LParam) -> plat::LResult {
        OnPaint();
        return 0;
    });
    onMessage(plat::WM_ERASEBKGND, [](plat::WParam, plat::LParam) -> plat::LResult { return 1; });
    onMessage(plat::WM_KEYDOWN, [this](plat::WParam k, plat::LParam) -> plat::LResult {
        OnKeyDown(static_cast<uint32_t>(k));
        return 0;
    });
    onMessage(plat::WM_LBUTTONDOWN, [this](plat::WParam, plat::LParam l) -> plat::LResult {
        const plat::Point p{plat::loWordSigned(l), plat::hiWordSigned(l)};
        // m_rcUp and m_rcDown are the arrows as last painted, and empty when there is no entry
        // that way, so a click there does nothing.
        if (m_rcUp.contains(p)) post(plat::WM_KEYDOWN, plat::VK_UP, 0);
        else if (m_rcDown.contains(p)) post(plat::WM_KEYDOWN, plat::VK_DOWN, 0);
        return 0;
    });
    onMessage(plat::WM_MOUSEWHEEL, [this](plat::WParam w, plat::LParam) -> plat::LResult {
        const int d = plat::hiWordSigned(static_cast<plat::LParam>(w));
        // The wheel is meant for the choice, and OnKeyDown steps that only with part 1 focused, so
        // the part is switched for the call and then put back.
        const int before = m_nFocusPart;
        m_nFocusPart = 1;
        OnKeyDown(d > 0 ? plat::VK_UP : plat::VK_DOWN);
        m_nFocusPart = before;
        invalidate();
        return 1;
    });
    onMessage(plat::WM_MOUSEMOVE, [this](plat::WParam, plat::LParam l) -> plat::LResult {
        if (CSkinFrame* skin = GetSkinFrame()) skin->OnUserActivity();
        const plat::Point p{plat::loWordSigned(l), plat::hiWordSigned(l)};
        // Moves of 10 pixels or less are ignored, so a resting pointer that trembles does not take
        // the focus from someone using keys.
        if (PointerFollows() && (std::abs(p.x - m_ptLast.x) > 10 || std::abs(p.y - m_ptLast.y) > 10)) {
            m_ptLast = p;
            m_bTracking = true;
            trackMouse(plat::TME_HOVER | plat::TME_LEAVE, 1);
        }
        return 0;
    });
    onMessage(plat::WM_MOUSEHOVER, [this](plat::WParam, plat::LParam l) -> plat::LResult {
        const plat::Point p{plat::loWordSigned(l), plat::hiWordSigned(l)};
        if (m_rcValue.contains(p)) m_nFocusPart = 0;
        else if (m_rcArrows.contains(p)) m_nFocusPart = 1;
        setFocus();
        invalidate();
        return 0;
    });
    onMessage(plat::WM_MOUSELEAVE, [this](plat::WParam, plat::LParam) -> plat::LResult {
        m_bTracking = false;
        invalidate();
        return 0;
    });
    auto repaint = [this](plat::WParam, plat::LParam) -> plat::LResult {
        invalidate();
        return 0;
    };
    onMessage(plat::WM_SETFOCUS, repaint);
    onMessage(plat::WM_KILLFOCUS, repaint);
}

CSrchListType::~CSrchListType() {
    clearMessageMap();
    if (exists()) destroy();
}

int CSrchListType::AddString(const std::string& text) {
    m_arrItems.push_back({Translated(text), 0});
    return static_cast<int>(m_arrItems.size()) - 1;
}

void CSrchListType::Select(int entry) {
    // Stepping past either end arrives here as -1 or the size and does nothing. Choosing the
    // current entry is ignored too, so m_onChange runs only on a real change.
    if (entry < 0 || entry >= static_cast<int>(m_arrItems.size()) || entry == m_nCurSel) return;
    m_nCurSel = entry;
    invalidate();
    if (m_onChange) m_onChange(entry);
}

// The chooser has two parts, 0 the value and 1 the arrows. On the arrows, Up and Down change the
// entry; on the value they go to the parent keyboard, which moves the focus between its stops.
// Keys not handled here go to the parent as well.
void CSrchListType::OnKeyDown(uint32_t key) {
    const bool shift = plat::isKeyDown(plat::VK_SHIFT);
    auto toKeyboard = [this](uint32_t k) {
        if (plat::Window* p = plat::Window::fromHandle(parent())) p->send(plat::WM_KEYDOWN, k, 0);
    };
    switch (key) {
    case plat::VK_LEFT:
    case plat::VK_RIGHT:
        m_nFocusPart = 1 - m_nFocusPart;
        invalidate();
        return;
    case plat::VK_TAB:
        // Tab first walks through the two parts and leaves for the parent only from the last one,
        // or from the first one with Shift.
        if (!shift && m_nFocusPart == 0) m_nFocusPart = 1;
        else if (shift && m_nFocusPart == 1) m_nFocusPart = 0;
        else if (plat::Window* p = plat::Window::fromHandle(parent())) p->post(plat::WM_KEYDOWN, key, 0);
        invalidate();
        return;
    case plat::VK_UP:
    case plat::VK_DOWN:
        if (m_nFocusPart == 1) {
            Select(m_nCurSel + (key == plat::VK_UP ? -1 : 1));
            return;
        }
        m_nFocusPart = 0;
        toKeyboard(key);
        return;
    default:
        toKeyboard(key);
        return;
    }
}

// Besides drawing, this sets the rectangles that the mouse handlers test, so those match the last
// paint.
void CSrchListType::OnPaint() {
    PaintBuffered(*this, [this](plat::Canvas& dc, const Rect& c) {
        auto* loader = dynamic_cast<CDesignLoader*>(GetDesignFrame());
        _CViewPanel* settings = loader ? loader->FindView("_settings_") : nullptr;
        // The view's current style: its current main panel, whose child panels are the boxes.
        _CBasicPanelStyle* style = settings ? ItemAt(settings->m_mainPanels, settings->m_nMainPanel) : nullptr;
        _CBasicPanelStyle* normal = nullptr;
        _CBasicPanelStyle* focused = nullptr;
        // Both looks need two texts, as text 0 draws the label and text 1 the value.
        const bool designed = style && style->m_cellTypes.size() >= 2 && style->m_cellTypes[0] && style->m_cellTypes[1] &&
                              style->m_cellTypes[0]->m_texts.size() >= 2 && style->m_cellTypes[1]->m_texts.size() >= 2;
        if (designed) {
            normal = style->m_cellTypes[0].get();
            focused = style->m_cellTypes[1].get();
        } else {
            LogOnce("the view \"_settings_\" lacks a current style with two child panels with two texts");
            const PopupLook b = BuiltInLook();
            style = b.panel;
            normal = b.normal;
            focused = b.selected;
        }
        if (style->m_nFillType == 2 || style->m_nAlpha != 255)
            dc.fillRect(c, designed ? settings->m_clrStart : style->m_clrStart);
        // A style that throws while painting costs only its own fill; the label, value and arrows
        // are still drawn.
        try {
            style->Paint(dc, c);
        } catch (const std::exception&) {
        }
        const bool hasFocus = this->hasFocus();
        auto textOf = [](_CBasicPanelStyle* look, size_t i) -> _CTextStyle& {
            return look->m_texts.size() > i ? look->m_texts[i] : look->m_texts.front();
        };
        int labelH = 0;
        if (!m_sLabel.empty()) {
            Rect lr{c.left, c.top, c.right, c.bottom};
            // DT_CALCRECT only measures, and the height found places the value row 5 pixels below
            // the label.
            textOf(normal, 0).DrawText(dc, lr, m_sLabel, plat::DT_SINGLELINE | plat::DT_CALCRECT);
            labelH = lr.height() + 5;
            Rect draw{c.left, c.top, c.right, c.top + lr.height()};
            textOf(normal, 0).DrawText(dc, draw, m_sLabel, plat::DT_SINGLELINE);
        }
        const Rect row{c.left, c.top + labelH, c.right, c.bottom};
        _CBasicPanelStyle* vlook = hasFocus && m_nFocusPart == 0 ? focused : normal;
        m_rcValue = {row.left + vlook->m_nXGap, row.top + vlook->m_nYGap, row.right - vlook->m_nXGap,
                     row.bottom - vlook->m_nYGap};
        const int side = m_rcValue.height();
        m_rcArrows = {c.right - normal->m_nXGap - side, m_rcValue.top, c.right - normal->m_nXGap, m_rcValue.bottom};
        const Rect valueBox{m_rcValue.left, m_rcValue.top, m_rcArrows.left - 2, m_rcValue.bottom};
        try {
            vlook->PaintFill(dc, valueBox);
        } catch (const std::exception&) {
        }
        if (m_nCurSel >= 0 && m_nCurSel < static_cast<int>(m_arrItems.size())) {
            Rect tr = valueBox.inflate(-vlook->m_nBorderSize - 4, -vlook->m_nBorderSize);
            textOf(vlook, 1).DrawText(dc, tr, m_arrItems[static_cast<size_t>(m_nCurSel)].m_sText,
                                      plat::DT_SINGLELINE | plat::DT_VCENTER | plat::DT_NOPREFIX);
        }
        _CBasicPanelStyle* alook = hasFocus && m_nFocusPart == 1 ? focused : normal;
        try {
            alook->PaintFill(dc, m_rcArrows);
        } catch (const std::exception&) {
        }
        // Cleared first, since each is set again only if there is an entry in that direction.
        m_rcUp = m_rcDown = {};
        const int inset = focused->m_nBorderSize + 2;
        const Rect A = m_rcArrows.inflate(-inset, -inset);
        const int w = A.width();
        dc.save();
        dc.setBrush(plat::Brush::solid(alook->m_clrStart == vlook->m_clrStart ? kText : alook->m_clrStart));
        if (m_nCurSel > 0) {
            Rect U = A.inflate(-2, -2);
            U.left -= 4;
            U.top -= 4;
            const int h = (U.right - U.left) / 2;
            dc.polygon({{U.left + h, U.top}, {U.left, U.top + h}, {U.right, U.top + h}});
            m_rcUp = {U.left, U.top, U.right, U.top + h};
        }
        if (m_nCurSel < static_cast<int>(m_arrItems.size()) - 1) {
            Rect D = A.offset(0, w / 2).inflate(-2, -2);
            D.left -= 4;
            D.top -= 4;
            const int h = (D.right - D.left) / 2;
            dc.polygon({{D.left, D.top}, {D.left + h, D.top + h}, {D.right, D.top}});
            m_rcDown = {D.left, D.top, D.right, D.top + h};
        }
        dc.restore();
    });
}

// ==== CGenSearch =================================================================================

CGenSearch::CGenSearch(const char* caption, const char* text, int mode) : m_nMode(mode) {
    if (caption) {
        const std::string c(caption);
        // A plain caption is looked up as a key too: Search becomes @Search, and if that is
        // unknown the @ is dropped again.
        m_sTitle = Translated(!c.empty() && c[0] == '@' ? c : "@" + c);
    }
    if (text) m_sText = text;
    m_pActiveEdit = &m_edit;
    m_edit.m_pSearch = m_edit.m_pParent = this;
    m_edit2.m_pSearch = m_edit2.m_pParent = this;
    m_listType.m_onChange = [this](int entry) { SwitchLayout(entry); };
    onMessage(plat::WM_PAINT, [this](plat::WParam, plat::LParam) -> plat::LResult {
        OnPaint();
        return 0;
    });
    onMessage(plat::WM_ERASEBKGND, [](plat::WParam, plat::LParam) -> plat::LResult { return 1; });
    onMessage(plat::WM_KEYDOWN, [this](plat::WParam k, plat::LParam l) -> plat::LResult {
        const uint32_t key = static_cast<uint32_t>(k);
        // Left and Right from a field: the focus moves at its ends.
        if ((key == plat::VK_LEFT || key == plat::VK_RIGHT) && l) {
            auto* field = reinterpret_cast<CSrchEdit*>(l);
            const auto [s, e] = field->getSel();
            if (key == plat::VK_LEFT && field == &m_edit2 && s == 0) m_edit.setFocus();
            if (key == plat::VK_RIGHT && field == &m_edit && m_edit2.exists() &&
                e >= static_cast<int>(CharCount(m_edit.text())))
                m_edit2.setFocus();
            return 0;
        }
        OnKeyDown(key);
        return 0;
    });
    onMessage(plat::WM_APPCOMMAND, [this](plat::WParam w, plat::LParam l) -> plat::LResult {
        // The command is in the high word, below the four device bits. Back works as Backspace in
        // the active field; other commands go to the main window.
        if (((l >> 16) & 0x0FFF) == plat::APPCOMMAND_BROWSER_BACKWARD) {
            if (m_pActiveEdit) PostKey(*m_pActiveEdit, plat::VK_BACK);
        } else if (CDesignFrame* f = GetDesignFrame()) {
            if (plat::Window* main = f->GetMainWindow()) main->send(plat::WM_APPCOMMAND, w, l);
        }
        return 1;
    });
    onMessage(plat::WM_CTLCOLOREDIT, [this](plat::WParam w, plat::LParam l) -> plat::LResult {
        auto* c = reinterpret_cast<plat::CtlColor*>(w);
        const plat::WindowHandle field = static_cast<plat::WindowHandle>(l);
        c->setBack = true;
        c->back = m_pActiveEdit && field == m_pActiveEdit->handle() ? plat::rgb(255, 255, 255) : plat::rgb(192, 192, 192);
        c->setText = true;
        c->text = 0;
        return 1;
    });
    onMessage(plat::WM_DESTROY, [this](plat::WParam, plat::LParam) -> plat::LResult {
        if (m_edit2.exists()) m_edit2.destroy();
        // A field placed in another window goes with the keyboard.
        if (m_bPlacedEdit && m_edit.exists()) m_edit.destroy();
        m_dcBack = {};
        return 0;
    });
}

CGenSearch::~CGenSearch() {
    clearMessageMap();
    // The key strip goes while its parent window still exists.
    m_keypad.reset();
    if (exists()) destroy();
}

// Returns a view with at least one panel, the design's or the built-in one, so callers use
// m_details.front() without a check. It is looked up anew on each call, not stored.
_CViewPanel* CGenSearch::LayoutPanel(bool full) {
    CDesignFrame* f = GetDesignFrame();
    const char* name = full ? "keypadfull" : "keypad";
    _CViewPanel* p = f ? f->FindPanelStyle(name) : nullptr;
    if (HasPanel(p)) return p;
    LogOnce(std::string("no \"") + name + "\" with a panel");
    return BuiltInKeypad(full);
}

bool CGenSearch::MakeKeypad(const Rect& rc) {
    // Kept for SwitchLayout, which builds the other layout in the same place.
    m_rcKeypad = rc;
    CSkinFrame* skin = GetSkinFrame();
    m_keypad = skin ? skin->CreateKeyStrip(LayoutPanel(m_bFullKeypad != 0), handle(), rc) : nullptr;
    if (!m_keypad) return false;
    m_keypad->show(plat::SW_SHOW);
    return true;
}

// Returns false only if the window itself cannot be made; without a key strip the fields can still
// be typed into.
bool CGenSearch::CreateEx(uint32_t exStyle, const Rect& rc, plat::WindowHandle parent,
                          std::optional<uint32_t> background) {
    m_bFullKeypad = plat::appProfile().getInt("Settings", "KeypadType", 1) ? 1 : 0;
    _CViewPanel* layout = LayoutPanel(m_bFullKeypad != 0);
    _CBasicPanelStyle& first = layout->m_details.front();
    plat::CreateParams cp;
    cp.className = "NuvadexSearch";
    cp.style = plat::WS_POPUP;
    cp.exStyle = exStyle;
    cp.classStyle = plat::CS_DBLCLKS;
    cp.rect = KeyboardRect(rc, first);
    cp.parent = parent;
    cp.background = background;
    if (!create(cp)) return false;
    // Taken before the keyboard is shown; OnPaint uses it as the backdrop behind the panel.
    m_dcBack = SnapshotFrame(windowRect());
    const PopupLook look = FindPopupLook(nullptr, false);
    _CBasicPanelStyle* cap = CaptionPanel(look);
    const _CTextStyle& ts = cap->m_texts.front();
    m_nTextSize = std::max(ts.m_nSize, 8);
    const int S = m_nTextSize;
    // The parts lie inside the popup panel's border, measured from its body.
    const KeyboardArea area = AreaOf(look.panel, clientRect());
    const int W = area.body.width(), H = area.body.height();
    // With a title and S = 18, the title bar is 5..41, the field 46..82, the chooser 82..128, and
    // the keypad runs from 128 to 18 above the bottom, all before place clamps them.
    const int T = m_sTitle.empty() ? 10 : 2 * S + 10;
    const uint32_t es = plat::WS_CHILD | plat::WS_BORDER | plat::ES_AUTOHSCROLL | plat::WS_VISIBLE;
    {
        plat::FontSpec fs;
        fs.face = ts.m_sFont.empty() ? "Arial" : ts.m_sFont;
        fs.height = -S;
        fs.weight = ts.m_bBold ? 700 : plat::FW_NORMAL;
        fs.italic = ts.m_bItalic != 0;
        m_fontEdit = plat::Font(fs);
    }
    // An edit field the caller placed before the keyboard is used as it is.
    m_bPlacedEdit = m_edit.exists();
    if (!m_bPlacedEdit) {
        // Mode 2 halves the row to make room for a second, password field; mode 1 makes the single
        // field a password one.
        m_edit.create(*this, kEditId, "", area.place(10, T, m_nMode == 2 ? W / 2 - 10 : W - 10, T + 2 * S),
                      es | (m_nMode == 1 ? plat::ES_PASSWORD : 0));
        m_edit.setControlFont(m_fontEdit);
        m_edit.setText(m_sText);
    }
    // Puts the caret behind the preset text once the message loop runs.
    PostKey(m_edit, plat::VK_END);
    if (m_nMode == 2) {
        m_edit2.create(*this, kEdit2Id, "", area.place(W / 2 + 10, T, W - 10, T + 2 * S), es | plat::ES_PASSWORD);
        m_edit2.setControlFont(m_fontEdit);
        PostKey(m_edit2, plat::VK_END);
    }
    m_edit.setFocus();
    // The chooser.
    plat::CreateParams lc;
    lc.className = "NuvadexSearchType";
    lc.style = plat::WS_CHILD | plat::WS_VISIBLE;
    lc.rect = area.place(10, T + 2 * S, W - 10, T + 4 * S + 10);
    lc.parent = handle();
    lc.controlId = kChooserId;
    lc.background = PanelBrush(&first);
    m_listType.create(lc);
    // The order matters: the entry's index is the layout number, 0 remote and 1 full, that
    // m_onChange hands to SwitchLayout.
    m_listType.AddString("@Remote keyboard");
    m_listType.AddString("@Full keyboard");
    // Set directly and not by Select, whose m_onChange would build a keypad before its rectangle
    // is known.
    m_listType.m_nCurSel = m_bFullKeypad;
    // The keypad.
    MakeKeypad(area.place(10, T + 4 * S + 10, W - 10, H - S));
    return true;
}

void CGenSearch::DestroyWindow() {
    if (m_edit.exists()) m_edit.destroy();
    if (m_edit2.exists()) m_edit2.destroy();
    m_dcBack = {};
    m_keypad.reset();
    if (exists()) destroy();
}

int CGenSearch::KeypadKey() const {
    CSkinFrame* skin = GetSkinFrame();
    return skin && m_keypad ? skin->GetKeyStripItem(m_keypad.get()) : -1;
}

void CGenSearch::OnPaint() {
    PaintBuffered(*this, [this](plat::Canvas& dc, const Rect& c) {
        if (!m_dcBack.isNull()) dc.blit(0, 0, c.width(), c.height(), m_dcBack, 0, 0);
        const PopupLook look = FindPopupLook(nullptr, false);
        _CBasicPanelStyle* panel = look.panel;
        if (panel) {
            if (panel->m_nRoundRect == 1) {
                const plat::Region rgn = plat::Region::roundRect(c, EvaluateSize(panel->m_xCorner, true, panel),
                                                                 EvaluateSize(panel->m_yCorner, false, panel));
                setRegion(&rgn);
            }
            // Slightly see-through, so the snapshot behind shows. The panel is not the keyboard's
            // own, so its alpha is put back, also after a Paint that throws.
            const int alpha = std::exchange(panel->m_nAlpha, 250);
            try {
                panel->Paint(dc, c);
            } catch (const std::exception&) {
            }
            panel->m_nAlpha = alpha;
        }
        if (!m_sTitle.empty()) {
            _CBasicPanelStyle* cap = CaptionPanel(look);
            const int S = m_nTextSize;
            const KeyboardArea area = AreaOf(panel, c);
            const Rect bar = area.place(5, 5, area.body.width() - 5, 2 * S + 5);
            try {
                cap->PaintFill(dc, bar);
            } catch (const std::exception&) {
            }
            Rect tr{bar.left + 5, bar.top, bar.right - 5, bar.bottom};
            cap->m_texts.front().DrawText(dc, tr, m_sTitle, plat::DT_SINGLELINE | plat::DT_VCENTER | plat::DT_NOPREFIX);
        }
    });
}

// The focus stops are 0 the field, 1 the second field, 2 the chooser, 3 the key strip, and -1 for
// anything else. The second field is checked for existence first, as only mode 2 makes it.
int CGenSearch::FocusStop() const {
    const plat::WindowHandle f = plat::getFocus();
    if (f == m_edit.handle()) return 0;
    if (m_edit2.exists() && f == m_edit2.handle()) return 1;
    if (f == m_listType.handle()) return 2;
    if (m_keypad && f == m_keypad->handle()) return 3;
    return -1;
}

void CGenSearch::Focus(int stop, bool backward) {
    CSkinFrame* skin = GetSkinFrame();
    switch (stop) {
    case 0: m_edit.setFocus(); break;
    case 1: m_edit2.setFocus(); break;
    case 2: m_listType.setFocus(); break;
    case 3:
        if (m_keypad) {
            m_keypad->setFocus();
            _CViewPanel* pad = LayoutPanel(m_bFullKeypad != 0);
            const int n = static_cast<int>(pad->m_details.front().m_buttons.size());
            // Entering backwards starts at the last key, so Shift+Tab walks in reverse.
            if (skin) skin->SetKeyStripItem(m_keypad.get(), backward ? std::max(n - 1, 0) : 0);
        }
        break;
    default: break;
    }
}

void CGenSearch::OnKeyDown(uint32_t key) {
    if (CSkinFrame* skin = GetSkinFrame()) skin->OnUserActivity();
    const int stop = FocusStop();
    const bool two = m_edit2.exists();
    switch (key) {
    case plat::VK_TAB: {
        const bool back = plat::isKeyDown(plat::VK_SHIFT);
        std::vector<int> order{0};
        if (two) order.push_back(1);
        order.push_back(2);
        order.push_back(3);
        auto at = std::find(order.begin(), order.end(), stop);
        // An unknown focus counts as the first stop. With stops 0, 2, 3, Tab from the strip gives
        // (2 + 1) % 3 = 0, the field; Shift+Tab from the field gives (0 + 2) % 3 = 2, the strip.
        const int i = at == order.end() ? 0 : static_cast<int>(at - order.begin());
        const int n = static_cast<int>(order.size());
        Focus(order[static_cast<size_t>((i + (back ? n - 1 : 1)) % n)], back);
        m_listType.invalidate();
        if (m_keypad) {
            m_keypad->invalidate();
            m_keypad->update();
        }
        return;
    }
    case plat::VK_UP:
        // Up leads from the chooser to the first field, and from anywhere else to the chooser.
        Focus(stop == 2 ? 0 : 2, false);
        m_listType.invalidate();
        if (m_keypad) m_keypad->invalidate();
        return;
    case plat::VK_DOWN:
        // Down leads from a field to the chooser, otherwise to the strip.
        Focus(stop == 0 || stop == 1 ? 2 : 3, false);
        m_listType.invalidate();
        if (m_keypad) m_keypad->invalidate();
        return;
    case plat::VK_BACK:
        if (stop == 3 && m_pActiveEdit) PostKey(*m_pActiveEdit, plat::VK_BACK);
        return;
    case plat::VK_RETURN:
        if (stop == 3) RunKey();
        return;
    case plat::VK_ESCAPE:
        CloseKeyboard();
        return;
    default: return;
    }
}

void CGenSearch::RunKey() {
    _CViewPanel* pad = LayoutPanel(m_bFullKeypad != 0);
    const auto& keys = pad->m_details.front().m_buttons;
    const int k = KeypadKey();
    // The strip's item is used as an index into the layout's buttons, so it is checked against the
    // current layout first.
    if (k < 0 || k >= static_cast<int>(keys.size()) || !m_pActiveEdit) return;
    const _CBasicPanelStyle& key = keys[static_cast<size_t>(k)];
    const std::string& fn = key.m_sFunction;
    CSrchEdit& field = *m_pActiveEdit;
    if (fn == "_back_") PostKey(field, plat::VK_BACK);
    else if (fn == "_left_") PostKey(field, plat::VK_LEFT);
    else if (fn == "_right_") PostKey(field, plat::VK_RIGHT);
    else if (fn == "_close_") CloseKeyboard();
    else if (fn == "_ok_") PostKey(field, plat::VK_RETURN);
    else if (fn == "_clear_") {
        // Setting the text does not pass through EditKey, so the Backspace that follows, with
        // nothing left to delete, makes the field report the empty text.
        field.setText("");
        PostKey(field, plat::VK_BACK);
    } else if (!m_bFullKeypad) {
        // Posts the label's first character as a key, 2 for "2 abc": a digit's character code is
        // also its virtual key, so the field's preTranslateMessage passes it to MultiTap.
        if (!key.m_sText.empty()) PostKey(field, static_cast<unsigned char>(key.m_sText[0]));
    } else if (!fn.empty()) {
        // Only the first character of a function is typed; 0xC3 0xA9, for instance, is decoded to
        // 0xE9, the reverse of Utf8Of.
        const std::string first = Chars(fn).front();
        char32_t ch = static_cast<unsigned char>(first[0]);
        if (first.size() > 1) {
            // Decode the UTF-8 character.
            const auto* u = reinterpret_cast<const unsigned char*>(first.data());
            if (first.size() == 2) ch = ((u[0] & 0x1F) << 6) | (u[1] & 0x3F);
            else if (first.size() == 3) ch = ((u[0] & 0x0F) << 12) | ((u[1] & 0x3F) << 6) | (u[2] & 0x3F);
            else ch = ((u[0] & 0x07) << 18) | ((u[1] & 0x3F) << 12) | ((u[2] & 0x3F) << 6) | (u[3] & 0x3F);
        }
        // Posted as a character, not a key press: the code of a full stop, 0x2E, would be
        // VK_DELETE as a virtual key.
        field.post(plat::WM_CHAR, ch, 1);
    }
}

void CGenSearch::SwitchLayout(int full) {
    m_bFullKeypad = full ? 1 : 0;
    const Rect rc = m_rcKeypad;
    if (m_keypad) {
        m_keypad->show(plat::SW_HIDE);
        m_keypad.reset();
    }
    MakeKeypad(rc);
    // Drops the tap state, so that the next digit begins a new character.
    for (CSrchEdit* f : {&m_edit, &m_edit2}) f->m_nTapKey = f->m_nTapCount = -1;
    // CreateEx reads this back, so the next keyboard opens with the same layout.
    plat::appProfile().writeInt("Settings", "KeypadType", m_bFullKeypad);
}

void CGenSearch::NotifySearch(CSrchEdit& field) {
    // Passes -1 for text still being typed; Accept passes 0 with the final text.
    if (CSkinFrame* skin = GetSkinFrame()) skin->OnSearch(field.text(), -1);
}

void CGenSearch::Accept() {
    // Posted, so the owner handles it only after the result below is stored.
    if (m_pNotifyWnd) plat::postMessage(m_pNotifyWnd, plat::WM_KEYDOWN, plat::VK_RETURN, 0);
    m_sResult = m_edit.text();
    // With two fields the result is both texts with a line feed between them.
    if (m_edit2.exists()) m_sResult += "\n" + m_edit2.text();
    m_bAccepted = true;
    if (!m_bNoNotify)
        if (CSkinFrame* skin = GetSkinFrame()) skin->OnSearch(m_sResult, 0);
    // Posted as well, because this runs inside the field's own key handling and the field must
    // outlive it.
    post(plat::WM_CLOSE);
}

// Leaves m_bAccepted false, which is how ShowSearchEdit tells a cancel from an accepted text.
void CGenSearch::CloseKeyboard() {
    // The focus goes back to the frame's current list window, else its main menu window.
    if (CSkinFrame* skin = GetSkinFrame()) {
        plat::Window* back = skin->GetListWindow();
        if (!back || !back->exists()) back = skin->GetMainMenuWindow();
        if (back && back->exists()) back->setFocus();
    }
    if (m_pNotifyWnd) plat::postMessage(m_pNotifyWnd, plat::WM_KEYDOWN, plat::VK_ESCAPE, 0);
    m_dcBack = {};
    if (m_edit2.exists()) m_edit2.destroy();
    post(plat::WM_CLOSE);
}

// ==== CPopSearch =================================================================================

CPopSearch::CPopSearch(plat::WindowHandle parent, const Rect* rc, const char* title, const char* text, int mode)
    : m_nMode(mode), m_parent(parent) {
    if (rc) m_rcPos = *rc;
    if (title) m_sTitle = title;
    if (text) m_sText = text;
    // Accept and CloseKeyboard post Return and Escape here. The OSD sink is told before the loop
    // ends, while the handle is still valid.
    onMessage(plat::WM_KEYDOWN, [this](plat::WParam w, plat::LParam) -> plat::LResult {
        CSkinFrame* skin = GetSkinFrame();
        CTVOsdSink* sink = skin ? skin->m_pTVOsdSink : nullptr;
        if (w == plat::VK_RETURN) {
            if (sink) sink->RemoveOsdWindow(handle());
            EndDialog(IDOK);
        } else if (w == plat::VK_ESCAPE || w == plat::VK_BACK) {
            if (sink) sink->RemoveOsdWindow(handle());
            EndDialog(IDCANCEL);
        }
        return 0;
    });
    onMessage(plat::WM_LBUTTONDOWN, [this](plat::WParam w, plat::LParam l) -> plat::LResult {
        if (m_pSearch && m_pSearch->exists()) m_pSearch->send(plat::WM_LBUTTONDOWN, w, l);
        return 0;
    });
    onMessage(plat::WM_SETFOCUS, [this](plat::WParam, plat::LParam) -> plat::LResult {
        // This window has no size of its own, so any focus it receives goes on to the keyboard's
        // first field, with the keyboard raised to the top.
        if (m_pSearch && m_pSearch->exists()) {
            m_pSearch->setWindowPos(plat::HWND_TOP, 0, 0, 0, 0, plat::SWP_NOMOVE | plat::SWP_NOSIZE);
            m_pSearch->m_edit.setFocus();
        }
        return 0;
    });
    onCommand(IDOK, [this] { OnOK(); });
}

CPopSearch::~CPopSearch() {
    clearMessageMap();
    // The keyboard goes before this window, which is its parent.
    m_pSearch.reset();
    if (exists()) destroy();
}

// Only leaves the loop; DoModal destroys the windows afterwards. The code is stored even when no
// loop is running.
void CPopSearch::EndDialog(int code) {
    m_nResult = code;
    if (m_pLoop) m_pLoop->exit(code);
}

void CPopSearch::OnOK() { EndDialog(IDOK); }

bool CPopSearch::OnInitDialog() {
    m_pSearch = std::make_unique<CGenSearch>(m_sTitle.empty() ? nullptr : m_sTitle.c_str(),
                                             m_sText.empty() ? nullptr : m_sText.c_str(), m_nMode);
    // Shrinks this window to nothing where it stands, since the keyboard is the part to be seen.
    setWindowPos(plat::kNoWindow, 0, 0, 0, 0, plat::SWP_NOMOVE | plat::SWP_NOZORDER);
    if (!m_pSearch->CreateEx(plat::WS_EX_TOPMOST, m_rcPos, handle(), 0)) return false;
    m_pSearch->m_pNotifyWnd = handle();
    m_pSearch->show(plat::SW_SHOW);
    m_pSearch->setWindowPos(plat::HWND_TOP, 0, 0, 0, 0, plat::SWP_NOMOVE | plat::SWP_NOSIZE);
    return true;
}

int CPopSearch::DoModal() {
    m_nResult = IDCANCEL;
    const std::optional<int> code =
        RunPopupDialog(*this, "NuvadexPopSearch", m_parent, plat::SW_SHOWNA, [this] { return OnInitDialog(); }, m_pLoop);
    // Without a code the answer is cancel. A code other than the two below leaves m_nResult as it
    // stands.
    if (!code) return IDCANCEL;
    if (*code == IDOK || *code == IDCANCEL) m_nResult = *code;
    if (m_pSearch && m_pSearch->exists()) m_pSearch->DestroyWindow();
    if (exists()) destroy();
    return m_nResult;
}

// ==== the blocking keyboard ======================================================================

bool ShowSearchEdit(const std::string& caption, const Rect& rc, plat::WindowHandle parent, std::string* text) {
    CGenSearch search(caption.empty() ? nullptr : caption.c_str(), nullptr, 0);
    // The accepted text goes to the caller instead of OnSearch; typing is still reported through
    // NotifySearch.
    search.m_bNoNotify = true;
    if (!search.CreateEx(0, rc, parent)) return false;
    search.show(plat::SW_SHOW);
    search.setWindowPos(plat::HWND_TOP, 0, 0, 0, 0, plat::SWP_NOMOVE | plat::SWP_NOSIZE);
    // Runs messages until the window is gone, which the posted WM_CLOSE brings about. On a cancel
    // the caller's text is left untouched.
    plat::runUntil([&search] { return !search.exists(); });
    if (!search.m_bAccepted) return false;
    if (text) *text = search.m_sResult;
    return true;
}
