/*
 * Draws and drives the shell's menus as windows. A style supplies the lines, each line becomes a
 * selectable item, and Open turns the items into rectangles that painting, keys and pointer
 * handling share. Layout must come before window creation, because the creation handler refuses a
 * menu without item rectangles. Keys, wheel steps and item clicks meet in one key handler, which
 * moves the selection, opens or closes side sub-menus, or runs the selected command. A key, hover
 * or item click that changes the selection also runs that line's style commands, which edit
 * elements of the current view. A menu owns its sub-menus, and they point back at it.
 */
#include "skin/htpcmenu.h"

#include <algorithm>
#include <cstdlib>
#include <exception>

#include "design/commands.h"
#include "design/frame.h"
#include "design/panellayout.h"
#include "design/records.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/gfx/canvas.h"
#include "plat/registry/profile.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "skin/skinframe.h"

using plat::Point;
using plat::Rect;

namespace {

// Messages the platform layer leaves to the windows themselves.
constexpr plat::MessageId kWM_GETDLGCODE = 0x0087;
constexpr plat::MessageId kWM_SETREDRAW = 0x000B;
// Answer to kWM_GETDLGCODE: arrows, Enter and Escape then reach the menu instead of being used up
// by dialog navigation.
constexpr plat::LResult kDLGC_WANTALLKEYS = 4;
// DT_SINGLELINE | DT_NOCLIP | DT_NOPREFIX | DT_WORD_ELLIPSIS
constexpr uint32_t kItemTextFormat = 0x40920;
// Room a row menu makes on its left for the left scroll mark.
constexpr int kRowMarkRoom = 42;

CSkinFrame* Skin() { return GetSkinFrame(); }

// A non-null window object may have no live window behind it, so callers pair the null test with
// exists() before using it.
plat::Window* FrameWindow() {
    CDesignFrame* f = GetDesignFrame();
    return f ? f->GetMainWindow() : nullptr;
}

_CViewPanel* CurrentView() {
    CDesignFrame* f = GetDesignFrame();
    return f ? f->GetCurrentView() : nullptr;
}

// Without a design frame the line is dropped, so logging is possible at any stage of start-up or
// shutdown.
void Log(const std::string& line) {
    if (CDesignFrame* f = GetDesignFrame()) f->LogDesignError(line);
}

// A design value against a reference rectangle; a value that cannot be evaluated counts
// as its number.
int Eval(_CColorRef& v, const Rect& ref, bool horizontal, _CBasicPanelStyle* panel) {
    // Layout calls this several times per item; letting one failing value escape would abandon the
    // rest of the menu.
    try {
        return v.Evaluate(CurrentView(), ref, horizontal, panel);
    } catch (const std::exception&) {
        return v.m_nValue;
    }
}

bool StartsWithNoCase(std::string_view s, std::string_view p) {
    return s.size() >= p.size() && plat::iequals(s.substr(0, p.size()), p);
}

// A window's rectangle in the frame's client coordinates.
Rect InFrame(const plat::Window& w) {
    plat::Window* frame = FrameWindow();
    const Rect r = w.windowRect();
    // Without a live frame there is no origin to convert to, so the position inside the parent is
    // used.
    if (!frame || !frame->exists()) return w.rectInParent();
    // Only the corner needs converting; width and height are the same in screen and client
    // coordinates.
    const Point o = frame->screenToClient(r.topLeft());
    return Rect::fromSize(o.x, o.y, r.width(), r.height());
}

// Style-command words seen once: each unknown one is logged once for design authors.
void LogOnce(const std::string& what) {
    // Shared by all menus for the life of the process, so a message repeated at every selection
    // change reaches the log once.
    static std::vector<std::string> seen;
    if (std::find(seen.begin(), seen.end(), what) != seen.end()) return;
    seen.push_back(what);
    Log("Menu style command: " + what);
}

// "r,g,b": red before the first comma, green after it, blue after the last; false
// without a comma.
bool ParseColor(std::string_view v, plat::Color& out) {
    // "10,20,30" gives first = 2 and last = 5; num gets "10", "20,30" and "30" and reads only the
    // leading number of each, giving 10, 20, 30. With a single comma, as in "10,20", green and
    // blue both read 20.
    const size_t first = v.find(',');
    if (first == std::string_view::npos) return false;
    const size_t last = v.rfind(',');
    // Keeps the low eight bits instead of limiting the value: 256 becomes 0 and 300 becomes 44.
    const auto num = [](std::string_view s) { return static_cast<uint8_t>(plat::leadingInt(s) & 0xFF); };
    out = plat::rgb(num(v.substr(0, first)), num(v.substr(first + 1)), num(v.substr(last + 1)));
    return true;
}

int LeadingNumber(std::string_view v) { return static_cast<int>(plat::leadingInt(v)); }

// The folder of the design file that defined the current view (up to its last separator).
std::string ViewFolder() {
    _CViewPanel* view = CurrentView();
    std::string b = view ? view->m_sSourceFile : std::string();
    const size_t cut = b.find_last_of("/\\");
    // A path without a separator comes back whole. With no view the result is empty, and Join then
    // leaves the name unchanged.
    return cut == std::string::npos ? b : b.substr(0, cut);
}

// An empty folder yields the name alone; a leading slash would turn a relative path into an
// absolute one.
std::string Join(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    return a + "/" + b;
}

// A cached picture of the frame as a borrowed design picture.
void SetBorrowedImage(CDesignImage& slot, const std::shared_ptr<const plat::Image>& pic,
                      std::vector<std::shared_ptr<plat::Image>>& keep) {
    // Emptied before the null test, so a picture that could not be loaded leaves the slot empty
    // rather than showing the old one.
    slot.reset();
    if (!pic) return;
    // The element borrows the picture; the panel keeps it alive for as long as it shows it.
    auto held = std::const_pointer_cast<plat::Image>(pic);
    // Stored before the slot takes the raw pointer, so the picture always has an owner while it is
    // borrowed. Pictures shown earlier stay in the list too.
    keep.push_back(held);
    slot.reset(held.get(), false);
}

}  // namespace

// --- style command properties ------------------------------------------------------------

bool ApplyStyleProperty(_CBasicPanelStyle& el, std::string_view property, std::string_view value,
                        CHTPCMenu* menu) {
    // "border.width" gives lead "border" and second "width"; without a dot lead is the whole
    // property and second is empty. The result tells whether the property was recognised, not
    // whether the value changed anything, and the caller logs the property on false.
    const size_t dot = property.find('.');
    std::string_view lead = property.substr(0, dot);
    const std::string_view second = dot == std::string_view::npos ? std::string_view() : property.substr(dot + 1);
    CSkinFrame* skin = Skin();
    if (plat::iequals(lead, "fillshape")) {
        if (second == "type") {
            // An unknown shape name leaves the shape as it was and still counts as handled.
            if (value == "rect") el.m_nRoundRect = 0;
            else if (value == "roundrect") el.m_nRoundRect = 1;
            return true;
        }
        if (second == "xoff" || second == "yoff") {
            _CColorRef& c = second == "xoff" ? el.m_xCorner : el.m_yCorner;
            // Handed over as text because corner offsets are _CColorRef values, the kind Eval
            // works out against a rectangle.
            c.SetText(value);
            return true;
        }
        return false;
    }
    if (plat::iequals(lead, "filltype")) {
        if (second == "type") {
            // The index in this table is the value stored in m_nFillType. Painting tests for 2 as
            // transparent, so the order must not change.
            static constexpr std::string_view kTypes[] = {"solid", "gradient", "transparent", "image"};
            for (int i = 0; i < 4; ++i)
                if (value == kTypes[i]) el.m_nFillType = i;
            return true;
        }
        // The comma operator drops ParseColor's result: a colour without a comma leaves the old
        // one in place and the property still counts as handled.
        if (second == "color" || second == "colorstart") return ParseColor(value, el.m_clrStart), true;
        if (second == "colorend") return ParseColor(value, el.m_clrEnd), true;
        if (second == "alpha") return el.m_nAlpha = LeadingNumber(value), true;
        // Only the exact word "ver" gives 0; every other value gives 1.
        if (second == "direction") return el.m_nDirection = value == "ver" ? 0 : 1, true;
        if (second == "imagename") {
            const std::string B = ViewFolder();
            std::string path;
            // A leading '@' names a picture in the images folder beside the view's design file,
            // with ".jpg" added when the name has no dot: in folder "skins/a", "@sky" becomes
            // "skins/a/images/sky.jpg".
            if (!value.empty() && value[0] == '@') {
                std::string name(value.substr(1));
                if (name.find('.') == std::string::npos) name += ".jpg";
                path = Join(B, "images/" + name);
                if (skin && !skin->IsKnownImage(value)) skin->AddKnownImage(value);
            } else {
                path = Join(B, std::string(value));
            }
            // Done even when no new picture follows, so an empty value clears the element's
            // picture.
            el.m_pImage.reset();
            if (!value.empty() && skin) SetBorrowedImage(el.m_pImage, skin->GetSharedImage(path, false), el.m_dataImages);
            return true;
        }
        return false;
    }
    if (plat::iequals(lead, "border")) {
        if (second == "width") return el.m_nBorderSize = LeadingNumber(value), true;
        if (second == "color") return ParseColor(value, el.m_clrBorder), true;
        return false;
    }
    // Only the first four characters are tested, so "text" and "text2" both come here; the second
    // word is cut from the whole property rather than taken from second.
    if (lead.size() >= 4 && plat::iequals(lead.substr(0, 4), "text")) {
        // "text" N (one digit) with its second word from the seventh character; "text"
        // alone from the sixth. A longer number reads its second word from inside itself.
        int n = 0;
        std::string_view word;
        // "text2.color" gives n = 2 and, from character 6, the word "color", which sets
        // m_texts[1]. "text.size" has no digit, so its word starts at character 5 and it sets
        // m_textStyle.
        if (property.size() > 4 && property[4] >= '0' && property[4] <= '9') {
            n = property[4] - '0';
            word = property.size() > 6 ? property.substr(6) : std::string_view();
        } else {
            word = property.size() > 5 ? property.substr(5) : std::string_view();
        }
        _CTextStyle* t = nullptr;
        // 0 is the element's own text, while 1 and up count through m_texts. A number past the end
        // leaves t null and the property is refused.
        if (n == 0) t = &el.m_textStyle;
        else if (static_cast<size_t>(n) <= el.m_texts.size()) t = &el.m_texts[static_cast<size_t>(n) - 1];
        if (!t) return false;
        // For align and valign any word outside the two tested ones, a misspelled one included,
        // gives 0.
        if (word == "text") t->m_sText = value;
        else if (word == "data") t->m_sData = value;
        else if (word == "size") t->m_nSize = LeadingNumber(value);
        else if (word == "font") t->m_sFont = value;
        else if (word == "align") t->m_nAlign = value == "center" ? 1 : value == "right" ? 2 : 0;
        else if (word == "valign") t->m_nVAlign = value == "middle" ? 1 : value == "bottom" ? 2 : 0;
        else if (word == "color") ParseColor(value, t->m_clrText);
        else if (word == "shadow") t->m_bShadow = LeadingNumber(value) != 0;
        else if (word == "bold") t->m_bBold = LeadingNumber(value) != 0;
        else if (word == "italic") t->m_bItalic = LeadingNumber(value) != 0;
        else return false;
        return true;
    }
    // At least one character must follow "image", so the bare word falls through to the refusal at
    // the end.
    if (lead.size() > 5 && plat::iequals(lead.substr(0, 5), "image")) {
        const int n = LeadingNumber(lead.substr(5));
        // The word is read from character 7, which suits a one-digit number: "image3.imagename"
        // gives n = 3 and "imagename", and sets m_images[2].
        const std::string_view word = property.size() > 7 ? property.substr(7) : std::string_view();
        if (word != "imagename" || n < 1 || static_cast<size_t>(n) > el.m_images.size()) return false;
        _CImageStyle& image = el.m_images[static_cast<size_t>(n) - 1];
        const std::string B = ViewFolder();
        std::string path, fallback;
        if (!value.empty() && value[0] == '@') {
            std::string m(value.substr(1));
            std::string capture(value);
            // "@plugincap" stands for the picture of the selected line's module, but only when a
            // menu is given and that line is in group 12. Otherwise the word is used as an
            // ordinary picture name.
            if (m == "plugincap" && menu)
                if (const _CMenuLine* line = menu->SelectedLine(); line && line->m_nGroup == 12) {
                    m = line->m_sModuleId;
                    capture = m;
                }
            path = skin ? plat::joinPath(plat::joinPath(skin->GetDataFolder(), "Screencaps"), m) : m;
            // Only a dot four characters from the end counts as an extension: "a.png" stays as it
            // is, "a.jpeg" gets ".jpg" appended.
            if (!(m.size() >= 4 && m[m.size() - 4] == '.')) path += ".jpg";
            if (skin && !skin->IsKnownImage(capture)) skin->AddKnownImage(capture);
            // The design's own picture of that name, used when the Screencaps folder has none.
            fallback = Join(B, "images/" + m + ".jpg");
        } else if (value.find('~') != std::string_view::npos) {
            // Each '~' becomes the design folder, or nothing when there is no design frame.
            CDesignFrame* f = GetDesignFrame();
            path = plat::replaceAll(std::string(value), "~", f ? f->GetDesignFolder(false) : std::string());
        } else {
            path = Join(B, std::string(value));
        }
        // Unified before the lookup, so a picture written with either kind of slash is asked for
        // under one path.
        path = plat::replaceAll(path, "\\", "/");
        image.m_pImage.reset();
        // Cleared together with the picture, so nothing derived from the old one remains in use.
        image.m_scaled.clear();
        if (!value.empty() && skin) {
            std::shared_ptr<const plat::Image> pic = skin->GetSharedImage(path, false);
            // A picture of zero width counts as not loaded. value[0] can be read here because the
            // enclosing test has ruled out an empty value.
            if ((!pic || pic->width() == 0) && value[0] == '@') pic = skin->GetSharedImage(fallback, false);
            SetBorrowedImage(image.m_pImage, pic, el.m_dataImages);
        }
        // A back panel drawn on the frame is drawn again at once; other elements repaint
        // through their window.
        plat::Window* frame = FrameWindow();
        if (el.m_pWnd && el.m_pWnd == frame) {
            if (auto* back = dynamic_cast<CBackPanel*>(&el); back && frame->exists()) {
                frame->invalidate();
                frame->update();
            }
        } else if (el.m_pWnd && el.m_pWnd->exists()) {
            el.m_pWnd->invalidate();
        }
        return true;
    }
    return false;
}

// --- creation ---------------------------------------------------------------------------------

CHTPCMenu::CHTPCMenu() {
    // The handlers are registered before any window exists, so they are in place for WM_CREATE,
    // whose handler can refuse the window.
    onMessage(plat::WM_PAINT, [this](plat::WParam, plat::LParam) -> plat::LResult {
        OnPaint();
        return 0;
    });
    onMessage(plat::WM_LBUTTONDOWN, [this](plat::WParam, plat::LParam l) -> plat::LResult {
        OnLButtonDown({plat::loWordSigned(l), plat::hiWordSigned(l)});
        return 0;
    });
    onMessage(plat::WM_CREATE, [this](plat::WParam, plat::LParam) -> plat::LResult { return OnCreate(); });
    // 1 reports the background as erased. OnPaint covers the client area from an off-screen
    // picture, so erasing first would only add flicker.
    onMessage(plat::WM_ERASEBKGND, [](plat::WParam, plat::LParam) -> plat::LResult { return 1; });
    onMessage(plat::WM_KEYDOWN, [this](plat::WParam key, plat::LParam) -> plat::LResult {
        OnKeyDown(static_cast<uint32_t>(key));
        return 0;
    });
    // The platform packs the repeat count in the low word of l and the key flags in the high word;
    // the skin frame wants them apart.
    onMessage(plat::WM_SYSKEYDOWN, [](plat::WParam w, plat::LParam l) -> plat::LResult {
        if (CSkinFrame* s = Skin())
            s->OnSysKeyDown(static_cast<uint32_t>(w), static_cast<uint32_t>(l & 0xFFFF),
                            static_cast<uint32_t>((l >> 16) & 0xFFFF));
        return 0;
    });
    onMessage(plat::WM_SETFOCUS, [this](plat::WParam w, plat::LParam) -> plat::LResult {
        OnSetFocus(static_cast<plat::WindowHandle>(w));
        return 0;
    });
    onMessage(plat::WM_KILLFOCUS, [this](plat::WParam w, plat::LParam) -> plat::LResult {
        OnKillFocus(static_cast<plat::WindowHandle>(w));
        return 0;
    });
    onMessage(kWM_GETDLGCODE, [](plat::WParam, plat::LParam) -> plat::LResult { return kDLGC_WANTALLKEYS; });
    onMessage(plat::WM_DESTROY, [this](plat::WParam w, plat::LParam l) -> plat::LResult {
        OnDestroy();
        return defaultProc(plat::WM_DESTROY, w, l);
    });
    onMessage(plat::WM_MOUSEWHEEL, [this](plat::WParam w, plat::LParam) -> plat::LResult {
        return OnMouseWheel(plat::hiWordSigned(w)) ? 1 : 0;
    });
    onMessage(plat::WM_MOUSEHOVER, [this](plat::WParam, plat::LParam l) -> plat::LResult {
        OnMouseHover({plat::loWordSigned(l), plat::hiWordSigned(l)});
        return 0;
    });
    onMessage(plat::WM_MOUSELEAVE, [this](plat::WParam, plat::LParam) -> plat::LResult {
        OnMouseLeave();
        return 0;
    });
    onMessage(plat::WM_MOUSEMOVE, [this](plat::WParam w, plat::LParam l) -> plat::LResult {
        OnMouseMove({plat::loWordSigned(l), plat::hiWordSigned(l)});
        return defaultProc(plat::WM_MOUSEMOVE, w, l);
    });
    // Media keys belong to the frame; 1 reports them as handled even when no frame is there to
    // take them.
    onMessage(plat::WM_APPCOMMAND, [](plat::WParam w, plat::LParam l) -> plat::LResult {
        if (plat::Window* f = FrameWindow(); f && f->exists()) f->send(plat::WM_APPCOMMAND, w, l);
        return 1;
    });
}

CHTPCMenu::~CHTPCMenu() {
    // Sub-menus hold pointers to this menu as owner and parent, so they go while it is still
    // whole.
    m_pRightMenuWnd.reset();
    m_pLeftMenuWnd.reset();
    // The style outlives its window: it must not keep pointing at a deleted one.
    if (m_pStyle && m_pStyle->m_pWnd == this) m_pStyle->m_pWnd = nullptr;
    // The message map must outlive this call, because destroying the window sends WM_DESTROY and
    // OnDestroy has to run.
    if (exists()) destroy();
    clearMessageMap();
}

// j is the line's index in the style and becomes the item's value. Items can be fewer than lines,
// since null lines and some sub-menu entries are left out, and LineOfItem needs this value to get
// back to the line.
void CHTPCMenu::AddLineItem(const _CMenuLine& line, int j) {
    m_aSel.emplace_back(this, LookupCommandId(line.m_sFunction), line.m_sText.c_str(), line.m_sFunction.c_str(), j);
}

// Reads the pointer options, adds an item for each non-null line unless items were added
// beforehand, lays them out and creates the window, in that order because OnCreate refuses a menu
// that is not laid out. False means there is no style or the window could not be made.
bool CHTPCMenu::Create(plat::WindowHandle parent, _CMenuStyle* style) {
    // The pointer options in the form of the mode the shell runs in.
    CSkinFrame* skin = Skin();
    const bool win = skin && skin->IsWindowMode();
    const plat::Profile& p = plat::appProfile();
    m_bShowCursor = p.getInt("Settings", win ? "WinShowCursor" : "FullShowCursor", 1) == 1;
    // The only option whose default depends on the mode: on in a window, off in full screen.
    m_bMenuFollowsCursor = p.getInt("Settings", win ? "WinMenuFollowCursor" : "FullMenuFollowCursor", win ? 1 : 0) == 1;
    m_bFollowCursor = p.getInt("Settings", win ? "WinFollowCursor" : "FullFollowCursor", 0) == 1;
    m_bOneClick = p.getInt("Settings", win ? "WinOneClick" : "FullOneClick", 0) == 1;
    // The other pointer options have no use without a cursor, so hiding it switches them off
    // whatever the profile says.
    if (!m_bShowCursor) m_bMenuFollowsCursor = m_bFollowCursor = m_bOneClick = false;
    m_pStyle = style;
    // An owner set before the call is kept. Its window width decides the font size in Open, and it
    // receives the keys this menu does not use.
    if (!m_pOwner) m_pOwner = plat::Window::fromHandle(parent);
    if (!style) {
        Log("Menu window: no menu style to show");
        return false;
    }
    if (m_aSel.empty())
        for (size_t j = 0; j < style->m_lines.size(); ++j)
            if (style->m_lines[j]) AddLineItem(*style->m_lines[j], static_cast<int>(j));
    Open(style->m_rcItem);
    return CreateWnd(parent, plat::WS_CLIPSIBLINGS);
}

// The given options are stored after creation, because the shorter Create overwrites all three
// from the profile.
bool CHTPCMenu::Create(plat::WindowHandle parent, _CMenuStyle* style, bool oneClick, bool followCursor,
                       bool menuFollowsCursor) {
    const bool made = Create(parent, style);
    m_bOneClick = oneClick;
    m_bFollowCursor = followCursor;
    m_bMenuFollowsCursor = menuFollowsCursor;
    return made;
}

// Takes the window's place from the style's m_rcItem, so that rectangle must be final and Open
// must have run. False leaves the style's window pointer untouched.
bool CHTPCMenu::CreateWnd(plat::WindowHandle parent, uint32_t extraStyle) {
    if (!m_pStyle) return false;
    plat::CreateParams p;
    p.className = "CHTPCMenu";
    p.classStyle = plat::CS_DBLCLKS;
    p.style = plat::WS_CHILD | extraStyle;
    p.rect = m_pStyle->m_rcItem;
    p.parent = parent;
    if (!create(p)) return false;
    setCursorShape(plat::CursorShape::Arrow);
    move(m_pStyle->m_rcItem, true);
    // A self-hiding menu starts hidden and appears when OnSetFocus pops it up; the others show at
    // once without being activated.
    show(m_pStyle->m_bAutoHide ? plat::SW_HIDE : plat::SW_SHOWNA);
    m_pStyle->m_pWnd = this;
    return true;
}

int CHTPCMenu::OnCreate() {
    // -1 from WM_CREATE makes the platform give the window up, so create() fails and CreateWnd
    // returns false. The test also guarantees that front() below has an item.
    if (!m_bLaidOut || m_aItemRects.empty()) {
        Log("Menu window: created before its items were laid out");
        return -1;
    }
    m_nSel = 0;
    m_pRightMenuWnd.reset();
    m_pLeftMenuWnd.reset();
    m_pPrevFocus = plat::kNoWindow;
    m_pParentMenu = nullptr;
    m_bFadeIn = 0;
    m_bOverflow = false;
    // Painting shifts items by this origin minus the first visible item's edge, so starting at the
    // first item's corner makes the shift zero until the menu scrolls.
    m_ptOrigin = m_aItemRects.front().topLeft();
    trackMouse(plat::TME_HOVER, 1);
    return 0;
}

// Lets go of the saved background and the sub-menus when the window goes, since the menu object
// itself can live on without a window.
void CHTPCMenu::OnDestroy() {
    m_dcBack = plat::Image();
    m_pRightMenuWnd.reset();
    m_pLeftMenuWnd.reset();
}

// --- model and layout -------------------------------------------------------------------------

_CMenuLine* CHTPCMenu::LineOfItem(int item) const {
    // Refuses -1, which means no selection, and indexes past the end, then follows the item's
    // value to the style's line. A null result means the item cannot be drawn or run.
    if (!m_pStyle || item < 0 || static_cast<size_t>(item) >= m_aSel.size()) return nullptr;
    auto* line = ItemAt(m_pStyle->m_lines, m_aSel[static_cast<size_t>(item)].m_nValue);
    return line ? line->get() : nullptr;
}

_CMenuLine* CHTPCMenu::SelectedLine() const { return LineOfItem(m_nSel); }

// LineOfItem with a log entry for a missing line. Each item is logged once, whichever step finds
// it first, because painting asks again on every repaint.
_CMenuLine* CHTPCMenu::CheckedLine(int item, const char* where) {
    _CMenuLine* line = LineOfItem(item);
    if (!line && std::find(m_loggedBadItems.begin(), m_loggedBadItems.end(), item) == m_loggedBadItems.end()) {
        m_loggedBadItems.push_back(item);
        const int value = item >= 0 && static_cast<size_t>(item) < m_aSel.size() ? m_aSel[static_cast<size_t>(item)].m_nValue : -1;
        Log(std::string("Menu window ") + where + ": item " + std::to_string(item) + " names line " +
            std::to_string(value) + ", which its menu style does not have; skipped");
    }
    return line;
}

bool CHTPCMenu::IsStyleVisible() const { return m_pStyle && m_pStyle->IsVisible(); }

// Lays the items out inside rect and resets selection and scrolling. It picks the font, narrows
// the area if the menu has a grid, measures a default item size, then places the items in order,
// since a position starting with '+' builds on the item before. m_bLaidOut tells OnCreate whether
// this succeeded. Without items nothing changes.
void CHTPCMenu::Open(const Rect& rect, const void*) {
    if (m_aSel.empty()) return;
    Rect R = rect;
    m_bFadeIn = 0;
    m_nFirst = m_nSel = 0;
    m_bOverflow = false;
    m_ptLast = {-1, -1};
    plat::Window* owner = m_pOwner ? m_pOwner : FrameWindow();
    const Rect W = owner && owner->exists() ? owner->windowRect() : Rect{};
    CSkinFrame* skin = Skin();
    plat::FontSpec spec;
    spec.face = skin ? skin->GetDisplayFontFace() : std::string("Arial");
    // A fortieth of the owner's width, held between 4 and 22: a width of 800 gives 20, and 1920
    // gives 48, cut to 22.
    spec.height = -std::clamp(W.width() / 40, 4, 22);
    m_font = plat::Font(spec);
    if (!m_pStyle) return;
    _CMenuStyle& S = *m_pStyle;

    // The items may live in the area the menu's own grid gives its first text.
    bool textArea = false;
    if (!S.m_design.m_rows.empty() && S.m_design.m_rows[0] && !S.m_design.m_rows[0]->m_cols.empty()) {
        // A temporary text is put in the grid's first cell, CalcStyleRects places it, and its
        // rectangle is read back as the area for the items. The list is cleared afterwards so the
        // temporary text is not drawn.
        S.m_rcItem = R;
        S.m_texts.emplace_back();
        S.m_design.m_rows[0]->m_cols[0].m_nText = 0;
        ::CalcStyleRects(S);
        const Rect t = S.m_texts[0].m_rcItem;
        // The cell lies relative to the menu, so the menu's position is added here; dx and dy
        // below take it off again.
        R = t.offset(R.left, R.top);
        S.m_texts.clear();
        textArea = true;
    }

    // Item size from ten capital W in the measuring look's font.
    _CBasicPanelStyle* L = nullptr;
    _CTextStyle* ts = nullptr;
    // The first line's look sets the default size for all items. Without a usable first line the
    // menu's own button text is measured instead.
    if (!S.m_lines.empty() && S.m_lines[0]) {
        L = &S.m_lines[0]->m_button;
        ts = L->m_texts.empty() ? nullptr : &L->m_texts[0];
    } else {
        L = &S.m_button;
        ts = &S.m_button.m_textStyle;
    }
    if (!ts) {
        Log("Menu window: the first line's look has no text style to measure with; nothing laid out");
        // Puts the menu back in the state OnCreate refuses, so no window appears without item
        // sizes.
        m_aItemRects.clear();
        m_bLaidOut = false;
        return;
    }
    {
        // One pixel is enough, as the canvas is used only to measure text.
        plat::Canvas probe(1, 1);
        ts->CreateFont(probe);
        const plat::Size ext = probe.textExtent("WWWWWWWWWW");
        const int x = Eval(ts->m_xOff, R, true, L);
        // Text width plus the text's offset on both sides. A column menu replaces this with the
        // full width less 2, and a row menu's items are limited to the same width.
        m_nItemWidth = ext.cx + 2 * x;
        if (S.m_bHorizontal == 0) m_nItemWidth = R.width() - 2;
        m_nItemWidth = std::min(m_nItemWidth, R.width() - 2);
        // Twice the text height: text 20 high gives items of 40. The scroll marks take their size
        // from this value too.
        m_nItemHeight = 2 * ext.cy;
    }

    // The selection is 0 at this point, so the first line's style commands run as if it had just
    // been selected, before any item is placed.
    if (LineOfItem(0)) RunSelectedOnSet();

    const int B = S.m_nBorderSize;
    m_ptOrigin = {B, B};
    const int dx = textArea ? R.left - rect.left : 0;
    const int dy = textArea ? R.top - rect.top : 0;
    const int x0 = m_ptOrigin.x + dx, y0 = m_ptOrigin.y + dy;
    const bool column = S.m_bHorizontal == 0;
    m_aItemRects.clear();
    m_bLaidOut = true;
    // sum collects the '+' offsets and n counts the slots taken so far; together they place items
    // that give a size but no position.
    int sum = 0, n = 0;
    for (size_t i = 0; i < m_aSel.size(); ++i) {
        _CMenuLine* line = CheckedLine(static_cast<int>(i), "layout");
        if (!line) break;  // the items before stay laid out
        _CBasicPanelStyle& N = line->m_button;
        Rect v{x0, y0, x0 + m_nItemWidth, y0 + m_nItemHeight};
        if (column) v.bottom -= N.m_nYGap;
        else v.right -= N.m_nXGap;
        const int w0 = v.width(), h0 = v.height();
        // v's edges move below, so an untouched copy is kept for working out width and height
        // against the default box.
        const Rect V = v;
        const Rect prev = i > 0 ? m_aItemRects[i - 1] : Rect{};
        // A size given on the line itself wins over the one in its button's design.
        _CColorRef& E = !line->m_width.m_sText.empty() ? line->m_width : N.m_design.m_width;
        _CColorRef& F = !line->m_height.m_sText.empty() ? line->m_height : N.m_design.m_height;
        // Left edge.
        if (!line->m_left.m_sText.empty()) {
            const int val = Eval(line->m_left, v, true, &S);
            v.left = val + dx;
            // A '+' value counts from the right edge of the item before: without a text area, an
            // offset of 10 after an item ending at 200 gives a left edge of 210 and adds 10 to
            // sum.
            if (line->m_left.m_sText[0] == '+' && i > 0) {
                v.left += prev.right;
                sum += val;
            }
            if (i == 0) m_ptOrigin.x = v.left;
        } else if (!E.m_sText.empty()) {
            // In a column only the summed offsets count. In a row each earlier slot adds its width
            // and twice the gap: width 100, gap 5 and n = 2 give 220 when sum is 0.
            const int K = column ? sum : (Eval(E, v, true, &S) + 2 * S.m_nXGap) * n + sum;
            // 2 lines the item up with the right side of the menu, 1 centres it, and anything else
            // starts at the left.
            switch (line->m_nAlign) {
            case 2: v.left = K + rect.width() + dx - Eval(E, v, true, &S); break;
            case 1: v.left = K + (rect.width() - Eval(E, v, true, nullptr)) / 2 + dx; break;
            default: v.left = K + dx; break;
            }
        }
        // Top edge; "+0" shares the row of the item before (on the first item: the
        // menu's top).
        bool shares = false;
        if (line->m_top.m_sText == "+0") {
            if (i > 0) {
                v.top = prev.top;
                shares = true;
            } else {
                v.top = y0;
                m_ptOrigin.y = v.top;
            }
        } else if (!line->m_top.m_sText.empty()) {
            v.top = Eval(line->m_top, v, false, &S) + dy;
            if (line->m_top.m_sText[0] == '+' && i > 0) v.top += prev.bottom;
            if (i == 0) m_ptOrigin.y = v.top;
        } else if (!F.m_sText.empty()) {
            // Only columns stack downwards: height 40 and gap 4 put the item with n = 2 at 96. In
            // a row M stays 0 and just the vertical alignment counts.
            const int M = column ? (Eval(F, v, false, &S) + 2 * N.m_nYGap) * n : 0;
            switch (line->m_nVAlign) {
            case 2: v.top = M + rect.height() + dy - Eval(F, v, false, &S); break;
            case 1: v.top = M + (rect.height() - Eval(F, v, false, &S)) / 2 + dy; break;
            default: v.top = M + dy; break;
            }
        }
        // Size comes last, measured from the edges found above; without a size of its own the item
        // keeps the default less its gap.
        v.right = v.left + (!E.m_sText.empty() ? Eval(E, V, true, &S) : w0);
        v.bottom = v.top + (!F.m_sText.empty() ? Eval(F, V, false, &S) : h0);
        // An item on the row of the one before takes no new slot, otherwise the next default
        // position would skip one.
        if (!shares) ++n;
        m_aItemRects.push_back(v);
        if (column ? v.bottom + m_nItemHeight > R.bottom : v.right + m_nItemHeight > R.right) m_bOverflow = true;
    }
    // Done after the loop, because overflow may show only at a later item and all items must move
    // by the same amount.
    if (!column && m_bOverflow)
        for (Rect& r : m_aItemRects) r = r.offset(kRowMarkRoom, 0);
    if (m_aItemRects.empty()) m_bLaidOut = false;
}

// Saves the part of the frame behind the menu's rectangle as the backdrop for a popped-up menu.
// The skin's background picture is preferred to a fresh rendering of the frame; with neither,
// m_dcBack stays null.
void CHTPCMenu::CaptureBackground() {
    m_dcBack = plat::Image();
    if (!m_pStyle) return;
    const Rect r = m_pStyle->m_rcItem;
    if (r.isEmpty()) return;
    CSkinFrame* skin = Skin();
    const plat::Image* back = skin ? skin->GetBackgroundImage() : nullptr;
    plat::Window* frame = FrameWindow();
    plat::Image shot;
    if (back && !back->isNull()) shot = *back;
    else if (frame && frame->exists()) shot = frame->renderToImage();
    if (shot.isNull()) return;
    m_dcBack = plat::Image(r.width(), r.height());
    plat::Canvas c(m_dcBack);
    c.blit(0, 0, r.width(), r.height(), shot, r.left, r.top);
}

// --- self-hiding menus ----------------------------------------------------------------------------

void CHTPCMenu::OnSetFocus(plat::WindowHandle oldFocus) {
    CSkinFrame* skin = Skin();
    if (!exists() || !m_pStyle) return;
    if (skin && skin->IsPlayerOverShell()) return;
    // A visible menu just becomes the active one and repaints with its selection shown. What
    // follows is for a hidden self-hiding menu.
    if (!m_pStyle->m_bAutoHide || isVisible()) {
        if (skin) skin->SetActiveMenu(this);
        invalidate();
        if (!hasFocus()) update();
        return;
    }
    if ((skin && skin->IsTVFullScreen()) || !IsStyleVisible()) return;
    m_pPrevFocus = oldFocus;
    // Taken while the menu is still hidden, so the menu does not end up in its own backdrop.
    CaptureBackground();
    plat::Window* frame = FrameWindow();
    const Rect at = m_pStyle->m_rcItem;
    const Point o = frame && frame->exists() ? frame->clientToScreen({0, 0}) : Point{0, 0};
    // A child window is clipped to its parent and placed in the parent's coordinates. As a topmost
    // popup the menu lies above the frame and needs screen coordinates, hence the added origin o.
    // OnKillFocus turns it back into a child.
    setStyle((style() & ~plat::WS_CHILD) | plat::WS_POPUP);
    setExStyle(exStyle() | plat::WS_EX_TOPMOST);
    setWindowPos(plat::HWND_TOPMOST, at.left + o.x, at.top + o.y, at.width(), at.height(), plat::SWP_NOACTIVATE);
    // Makes the next OnPaint fade the menu in. OnPaint clears the flag, so later paints copy the
    // picture directly.
    m_bFadeIn = 1;
    trackMouse(plat::TME_HOVER, 1);
    if (m_aSel.empty()) m_nSel = 0;
    else m_nSel = std::clamp(m_nSel, 0, static_cast<int>(m_aSel.size()) - 1);
    invalidate();
    show(plat::SW_SHOWNA);
    // Holds the frame's drawing while the menu appears over it. The matching call with 1 must
    // follow, or the frame stops repainting.
    if (frame && frame->exists()) frame->send(kWM_SETREDRAW, 0, 0);
    update();
    invalidate();
    update();
    if (frame && frame->exists()) frame->send(kWM_SETREDRAW, 1, 0);
}

void CHTPCMenu::OnKillFocus(plat::WindowHandle) {
    if (m_pStyle && m_pStyle->m_bAutoHide && isVisible()) {
        m_pPrevFocus = plat::kNoWindow;
        // Read before the window is hidden and given back to the frame, while its place on the
        // screen still converts to frame coordinates.
        const Rect r = InFrame(*this);
        show(plat::SW_HIDE);
        plat::Window* frame = FrameWindow();
        if (frame && frame->exists()) setParent(frame->handle());
        setStyle((style() & ~plat::WS_POPUP) | plat::WS_CHILD);
        setExStyle(exStyle() & ~plat::WS_EX_TOPMOST);
        move(r, false);
    }
    // PaintItems shows the selected look only while this menu or one of its sub-menus has the
    // focus, so a menu that stays visible must be redrawn here.
    invalidate();
    update();
}

void CHTPCMenu::OnMouseLeave() {
    m_bTracking = false;
    // Passing the focus on is what hides the menu, through OnKillFocus. The main menu is
    // preferred, then the frame; menus that do not hide themselves keep the focus.
    if (!m_pStyle || !m_pStyle->m_bAutoHide) return;
    CSkinFrame* skin = Skin();
    plat::Window* main = skin ? skin->GetMainMenuWindow() : nullptr;
    if (main && main != this && main->exists()) main->setFocus();
    else if (plat::Window* frame = FrameWindow(); frame && frame->exists()) frame->setFocus();
}

// --- painting ----------------------------------------------------------------------------------------

void CHTPCMenu::OnPaint() {
    CSkinFrame* skin = Skin();
    if (skin && skin->IsPlayerOverShell()) return;
    const Rect rc = clientRect();
    if (!m_pStyle || rc.isEmpty()) return;
    // Background, menu style, items and scroll marks are drawn here in that order and copied out
    // once, so no half-drawn menu is seen.
    plat::Image mem(rc.width(), rc.height());
    plat::Canvas mdc(mem);
    const Rect at = InFrame(*this);
    const plat::Image* back = skin ? skin->GetBackgroundImage() : nullptr;
    bool restart = false;
    // The second pass runs when PaintItems finds an overflow with the marks beside the items,
    // which must then be drawn narrower. m_bOverflow is set by that time, so a second restart
    // cannot be asked for.
    for (int pass = 0; pass < 2; ++pass) {
        // Background: the snapshot of a popped-up self-hiding menu, else the frame's picture
        // under a menu that lets it show through.
        if (m_pStyle->m_bAutoHide) {
            if (isVisible()) {
                if (!m_dcBack.isNull()) mdc.blit(0, 0, rc.width(), rc.height(), m_dcBack, 0, 0);
                else if (back && !back->isNull()) mdc.blit(0, 0, rc.width(), rc.height(), *back, at.left, at.top);
            }
        } else if ((m_pStyle->m_nFillType == 2 || m_pStyle->m_nAlpha != 255) && back && !back->isNull()) {
            mdc.blit(0, 0, rc.width(), rc.height(), *back, at.left, at.top);
        }
        if (!m_aSel.empty()) {
            Rect P = rc;
            // These are the places from the previous paint. The menu's fill ends below the last
            // item by the same margin as above the first: top 10 and last bottom 300 give 310, at
            // most the client bottom. While either is empty the whole client area is filled.
            const Rect& a = m_aSel.front().m_rcLine;
            const Rect& z = m_aSel.back().m_rcLine;
            if (!a.isEmpty() && !z.isEmpty()) P.bottom = std::min(a.top + z.bottom, rc.bottom);
            m_pStyle->Paint(mdc, P);
        }
        // Items scrolled off the start count as overflow even if the rest now fits.
        if (m_nFirst > 0) m_bOverflow = true;
        // Set again only where a mark is drawn. An empty rectangle cannot be clicked, and MoveDown
        // and MoveRight read m_rcDown to learn where the visible items end.
        m_rcUp = m_rcDown = Rect{};
        const bool wasTransparent = mdc.backTransparent();
        mdc.setBackTransparent(true);
        mdc.setFont(m_font);
        restart = false;
        const int stoppedAt = PaintItems(mdc, rc, restart);
        if (restart) {
            // Put back before the retry, because the next pass reads the setting again as the one
            // to restore.
            mdc.setBackTransparent(wasTransparent);
            continue;
        }
        // Scroll marks.
        const int H = m_nItemHeight, h = H / 2;
        // For a column menu 2 puts the marks at the right edge and 4 at the left; other values put
        // them under the items, unless m_nScrollPosAlign moves them to the top or middle. Row
        // menus ignore this setting.
        const bool right = m_pStyle->m_nScrollPos == 2, left = m_pStyle->m_nScrollPos == 4;
        const bool column = m_pStyle->m_bHorizontal == 0;
        const plat::Color c = GetDesignFrame() ? GetDesignFrame()->GetNamedColor("@scrollColor") : 0;
        mdc.setBrush(plat::Brush::solid(c));
        mdc.setPen(plat::Pen::solid(0));  // the device's own pen: one black pixel
        // Height of the first visible item, used to centre a row menu's marks on it: 60 against a
        // mark height of 40 puts the mark 10 below the origin.
        const int itemH = static_cast<size_t>(m_nFirst) < m_aItemRects.size() ? m_aItemRects[static_cast<size_t>(m_nFirst)].height() : H;
        if (m_nFirst > 0) {
            if (!column) {
                const int x0 = m_pStyle->m_nBorderSize + 2;
                // PaintItems uses this origin at the next paint, so the first visible item then
                // begins just after the left mark.
                m_ptOrigin.x = x0 + h;
                const int y0 = (itemH - H) / 2 + m_ptOrigin.y;
                mdc.polygon({{x0, y0 + h}, {x0 + h, y0}, {x0 + h, y0 + H}, {x0, y0 + h}});
                m_rcUp = {x0, y0, x0 + H, y0 + H};
            } else {
                // With H = 40 a side mark for up starts 70 above the bottom and the one for down
                // 40 above; each is 20 high, so they do not overlap.
                int y0 = (right || left) ? rc.bottom + 2 * (5 - H) : rc.bottom - H;
                if (m_pStyle->m_nScrollPosAlign == 3) y0 = m_ptOrigin.y;
                else if (m_pStyle->m_nScrollPosAlign == 5) y0 = rc.height() / 2 + m_ptOrigin.y - H + 5;
                // Without a side position the two marks stand next to each other around the
                // middle: item width 300 and H = 40 put this one at 110 and the down mark at 150.
                const int x0 = right ? rc.right - H : left ? rc.left : (m_nItemWidth - H) / 2 - h;
                mdc.polygon({{x0, y0 + h}, {x0 + h, y0}, {x0 + H, y0 + h}, {x0, y0 + h}});
                m_rcUp = {x0, y0, x0 + H, y0 + h};
            }
        }
        if (stoppedAt >= 0) {
            if (!column) {
                const int x0 = rc.right - m_pStyle->m_nBorderSize - h - 4;
                const int y0 = (itemH - H) / 2 + m_ptOrigin.y;
                mdc.polygon({{x0, y0}, {x0 + h, y0 + h}, {x0, y0 + H}, {x0, y0}});
                m_rcDown = {x0, y0, x0 + h, y0 + H};
            } else {
                int y0 = rc.bottom - H;
                if (m_pStyle->m_nScrollPosAlign == 3) y0 = m_ptOrigin.y + H - 10;
                else if (m_pStyle->m_nScrollPosAlign == 5) y0 = rc.height() / 2 + m_ptOrigin.y - 5;
                const int x0 = right ? rc.right - H : left ? rc.left : (m_nItemWidth - H) / 2 + h;
                mdc.polygon({{x0, y0}, {x0 + h, y0 + h}, {x0 + H, y0}, {x0, y0}});
                m_rcDown = {x0, y0, x0 + H, y0 + h};
            }
        }
        mdc.setBackTransparent(wasTransparent);
        break;
    }
    m_lastPicture = mem;
    plat::Image* comp = skin ? skin->GetCompositionImage() : nullptr;
    // With a composition picture the menu is drawn there at its place in the frame and not on its
    // own window, and no fade takes place.
    if (comp && !comp->isNull()) {
        plat::Canvas odc(*comp);
        odc.blit(at.left, at.top, rc.width(), rc.height(), mem, 0, 0);
    } else if (plat::Canvas* dc = paintCanvas()) {
        if (m_bFadeIn == 1 && skin) skin->FadeView(*this, mem, *dc);
        else dc->blit(0, 0, rc.width(), rc.height(), mem, 0, 0);
    }
    m_bFadeIn = 0;
}

// Paints the items from the scroll position on; the index of the first item that did
// not fit (-1 when all did). restart: the side marks need room, paint again.
int CHTPCMenu::PaintItems(plat::Canvas& mdc, const Rect& rc, bool& restart) {
    const int count = static_cast<int>(m_aSel.size());
    const bool column = m_pStyle->m_bHorizontal == 0;
    const bool right = m_pStyle->m_nScrollPos == 2, left = m_pStyle->m_nScrollPos == 4;
    const int H = m_nItemHeight;
    // Marks under the items need one item height kept free; side marks take width instead.
    const int reserve = right || left ? 0 : H;
    // Opening a sub-menu moves the focus there; counting it keeps the item it belongs to
    // highlighted.
    const bool focused = hasFocus() || (m_pRightMenuWnd && m_pRightMenuWnd->exists() && m_pRightMenuWnd->hasFocus()) ||
                         (m_pLeftMenuWnd && m_pLeftMenuWnd->exists() && m_pLeftMenuWnd->hasFocus());
    if (m_nFirst < 0 || static_cast<size_t>(m_nFirst) >= m_aItemRects.size()) return -1;
    // Every item moves by the same amount, so that this one lands on the origin: top 120 with
    // origin 10 shifts the items up by 110.
    const Rect firstRect = m_aItemRects[static_cast<size_t>(m_nFirst)];
    for (int i = m_nFirst; i < count; ++i) {
        if (static_cast<size_t>(i) >= m_aItemRects.size()) break;  // not laid out: skipped with its log line
        _CMenuLine* line = CheckedLine(i, "painting");
        if (!line) break;
        const bool selected = i == m_nSel && focused;
        _CBasicPanelStyle& Lk = selected ? line->m_selButton : line->m_button;
        Rect r = m_aItemRects[static_cast<size_t>(i)];
        if (column) r = r.offset(0, m_ptOrigin.y - firstRect.top);
        else r = r.offset(m_ptOrigin.x - firstRect.left, 0);
        const bool last = i == count - 1;
        if (column) {
            if (m_bOverflow && right) r.right -= H;
            if (m_bOverflow && left) r.left += H;
            // The last item may use the reserved room, since no down mark follows it. Once there
            // is overflow the up mark needs that room, so then the last item is held to the limit
            // as well.
            if (r.bottom + reserve > rc.bottom && (!last || m_bOverflow)) {
                if ((right || left) && !m_bOverflow) {
                    // Items above were already drawn at full width, so the pass is given up and
                    // repeated with room for the side marks.
                    m_bOverflow = true;
                    restart = true;
                    return -1;
                }
                m_bOverflow = true;
                return i;
            }
            // Reached by a last item that was allowed into the reserve but is too tall even for
            // that.
            if (r.bottom > rc.bottom) {
                m_bOverflow = true;
                return i;
            }
        } else {
            // A row menu's marks are only half an item height wide, hence H / 2.
            if (r.right + H / 2 > rc.right && (!last || m_bOverflow)) {
                m_bOverflow = true;
                return i;
            }
            if (r.right > rc.right) {
                m_bOverflow = true;
                return i;
            }
        }
        CMenuSel& sel = m_aSel[static_cast<size_t>(i)];
        const bool rows = !Lk.m_design.m_rows.empty();
        if (rows) {
            Lk.m_rcItem = r;
            ::CalcStyleRects(Lk, nullptr, &sel, sel.m_nValue);
        }
        const bool spot = m_pStyle->m_nSpot != 0;
        const bool transparent = Lk.m_nFillType == 2;
        int a = 255;
        const int s = m_nSel;
        // Items fade with their distance from the selection, in whole-number steps. With 6 items
        // and the selection at 2, item 4 gets 255 - 2 * (220 / 5) = 167 and item 0 gets 255 - 2 *
        // (220 / 4) = 145.
        if (spot) {
            if (i > s) a = 255 - (i - s) * (220 / (count - s + 1));
            else if (i < s) a = 255 - (s - i) * (220 / (s + 2));
            a = std::clamp(a, 0, 255);
        }
        plat::Image itemImg;
        std::unique_ptr<plat::Canvas> idc;
        const Rect local{0, 0, r.width(), r.height()};
        // Without fading, the look is painted straight onto the menu. A filled look is painted
        // into its own picture and blended as a block; a transparent one has no block to blend, so
        // its text colours are darkened further down.
        if (!spot || transparent) {
            Lk.Paint(mdc, r);
        } else if (!r.isEmpty()) {
            itemImg = plat::Image(r.width(), r.height(), true);
            idc = std::make_unique<plat::Canvas>(itemImg);
            // Painted opaque, because the fade is applied once by alphaBlend at the end. The
            // look's own alpha must be put back, as later paints use the same object.
            const int alpha = Lk.m_nAlpha;
            Lk.m_nAlpha = 255;
            Lk.Paint(*idc, local);
            Lk.m_nAlpha = alpha;
        }
        // The place after scrolling, which hover and click test against; m_aItemRects keeps the
        // unscrolled layout.
        sel.m_rcLine = r;
        if (!rows) {
            Rect tr = r;
            Lk.m_textStyle.DrawText(mdc, tr, sel.m_sText, kItemTextFormat);
        } else if (!spot) {
            Lk.DrawElements(mdc, r, &sel, sel.m_nValue, nullptr, false);
        } else if (transparent) {
            // Lightness is scaled by a / 255 for this one drawing, so a = 255 changes nothing. The
            // original colours go back by index afterwards; otherwise each repaint would darken
            // them further.
            std::vector<plat::Color> own;
            for (_CTextStyle& t : Lk.m_texts) {
                own.push_back(t.m_clrText);
                plat::Hls hls = plat::rgbToHls(t.m_clrText);
                hls.lightness = hls.lightness * a / 255;
                t.m_clrText = plat::hlsToRgb(hls);
            }
            Lk.DrawElements(mdc, r, &sel, sel.m_nValue, nullptr, false);
            for (size_t k = 0; k < own.size() && k < Lk.m_texts.size(); ++k) Lk.m_texts[k].m_clrText = own[k];
        } else if (idc) {
            const int alpha = Lk.m_nAlpha;
            Lk.m_nAlpha = 255;
            Lk.DrawElements(*idc, local, &sel, sel.m_nValue, nullptr, false);
            Lk.m_nAlpha = alpha;
        }
        if (spot && !transparent && idc) {
            // The canvas draws into itemImg, so it is closed before that picture is read.
            idc.reset();
            mdc.alphaBlend(r, itemImg, local, static_cast<uint8_t>(a));
        }
    }
    return -1;
}

// --- input --------------------------------------------------------------------------------------------

void CHTPCMenu::Repaint() {
    invalidate();
    update();
}

// Handles real keys, wheel steps and the Enter posted by a click. A move that reports false sends
// the key on to the frame, and keys without a meaning here go to the owner. Keys are posted, so
// the receiver sees them after this handler has returned. Code after the switch uses members, so a
// branch may reach it only while the menu still exists.
void CHTPCMenu::OnKeyDown(uint32_t key) {
    const bool shift = plat::isKeyDown(plat::VK_SHIFT);
    const int s0 = m_nSel;
    if (!m_pStyle) return;
    CSkinFrame* skin = Skin();
    if (skin) skin->OnUserActivity();
    plat::Window* frame = FrameWindow();
    auto toFrame = [&] {
        if (frame && frame->exists()) frame->post(plat::WM_KEYDOWN, key, 0);
    };
    auto toOwner = [&] {
        plat::Window* owner = m_pOwner ? m_pOwner : frame;
        if (owner && owner->exists()) owner->post(plat::WM_KEYDOWN, key, 0);
    };
    switch (key) {
    case plat::VK_RETURN:
        if (m_nSel != -1) {
            // Enter may run a command that destroys this menu: it says whether to go on.
            const plat::WindowHandle self = handle();
            _CMenuLine* line = SelectedLine();
            if (!line) break;
            // With a displayed pick list Enter steps to the next choice instead of running the
            // line's command, and wraps at the end: with 3 ids, k = 2 gives next = 0.
            if (line->m_pPickList && line->m_pPickList->m_bDisplay) {
                std::string current;
                const int k = FindPickChoice(*line, &current);
                if (!current.empty() && k >= 0) {
                    const auto& ids = line->m_pPickList->m_ids;
                    const size_t next = static_cast<size_t>(k) + 1 < ids.size() ? static_cast<size_t>(k) + 1 : 0;
                    const std::string function = line->m_pPickList->m_sFunction, option = ids[next].m_sId;
                    if (skin) skin->DispatchCommand(function, option);
                }
                if (!plat::isWindow(self)) return;
                break;
            }
            std::string word = m_aSel[static_cast<size_t>(m_nSel)].m_sId;
            // Removes "call(" and the last character: "call(abc)" has 9 characters, so substr(5,
            // 3) leaves "abc".
            if (word.rfind("call(", 0) == 0 && word.size() > 5) word = word.substr(5, word.size() - 6);
            // Providers are asked first; a word one of them takes does not reach ExecuteCommand.
            if (skin && skin->OfferProviderCommand(word)) {
                if (!plat::isWindow(self)) return;
                break;
            }
            // No member may be touched after this call, since the command can destroy the menu;
            // hence the direct return.
            if (skin) skin->ExecuteCommand(line);
            return;
        }
        break;
    case plat::VK_LEFT:
        // Left is tried as a move or a left sub-menu first, then as closing a right sub-menu, and
        // only then passed to the frame.
        if (!MoveLeft()) {
            if (CloseToParent(false)) return;
            toFrame();
        }
        break;
    case plat::VK_UP:
        // With Shift, Up and Down skip this menu's movement and go to the owner.
        if (shift) {
            toOwner();
            return;
        }
        if (!MoveUp()) toFrame();
        break;
    case plat::VK_RIGHT:
        if (!MoveRight()) {
            if (CloseToParent(true)) return;
            toFrame();
        }
        break;
    case plat::VK_DOWN:
        if (shift) {
            toOwner();
            return;
        }
        if (!MoveDown()) toFrame();
        break;
    case plat::VK_ESCAPE:
        // The argument tells which side of the parent this menu hangs on, so CloseToParent looks
        // in the right slot. A menu without a parent passes Escape to its owner.
        if (m_pParentMenu && CloseToParent(this == m_pParentMenu->m_pLeftMenuWnd.get())) return;
        toOwner();
        return;
    default:
        toOwner();
        return;
    }
    // Style commands run only on a real change: pressing Down on the last item does not run them
    // again.
    if (m_nSel != s0) RunSelectedOnSet();
    Repaint();
}

void CHTPCMenu::RunSelectedOnSet() {
    _CMenuLine* line = SelectedLine();
    if (!line) return;
    // A failing style command costs its own effect only: the input handling goes on.
    try {
        ApplyStyleCommand(line->m_sOnSet, m_nSel);
    } catch (const std::exception& e) {
        Log(std::string("Menu style command failed: ") + e.what());
    } catch (...) {
        Log("Menu style command failed");
    }
}

namespace {
// Items of the same row (column menu: same top) or column (row menu: same left).
bool SameBand(const Rect& a, const Rect& b, bool column) { return column ? a.top == b.top : a.left == b.left; }
}  // namespace

// False means the key was not used. A column menu goes to the last item of the row above. A row
// menu hides itself and posts the key to its parent menu, or returns false if it has none.
bool CHTPCMenu::MoveUp() {
    const int count = static_cast<int>(m_aItemRects.size());
    if (m_pStyle->m_bHorizontal == 0) {
        if (m_nSel == -1) {
            m_nSel = 0;
        } else if (m_nSel >= 0 && m_nSel < count) {
            const Rect own = m_aItemRects[static_cast<size_t>(m_nSel)];
            // Walks back over the items of the current row: with tops 0, 0, 40, 40 and item 3
            // selected it passes 3 and 2 and stops at 1.
            int i = m_nSel;
            while (i >= 0 && i < count && SameBand(m_aItemRects[static_cast<size_t>(i)], own, true)) --i;
            m_nSel = i;
        } else {
            // A selection past the laid-out items comes back to the last one.
            m_nSel = std::min(m_nSel, count) - 1;
        }
        if (m_nSel < 0) {
            m_nSel = 0;
            return false;
        }
        if (m_nSel < m_nFirst) m_nFirst = std::max(0, m_nFirst - 1);
    } else {
        if (!m_pParentMenu) return false;
        show(plat::SW_HIDE);
        if (m_pParentMenu->exists()) m_pParentMenu->post(plat::WM_KEYDOWN, plat::VK_UP, 0);
    }
    Repaint();
    return true;
}

// Counterpart of MoveUp: a column menu goes to the first item of the next row, so with tops 0, 0,
// 40 item 0 leads to item 2. At the end the selection stays on the last item and the result is
// false.
bool CHTPCMenu::MoveDown() {
    const int count = static_cast<int>(m_aItemRects.size());
    if (m_pStyle->m_bHorizontal == 0) {
        // Without a valid selection the key is used up: nothing moves and nothing goes to the
        // frame.
        if (m_nSel < 0 || m_nSel >= count) return true;
        const Rect own = m_aItemRects[static_cast<size_t>(m_nSel)];
        int i = m_nSel;
        while (i < count && SameBand(m_aItemRects[static_cast<size_t>(i)], own, true)) ++i;
        m_nSel = i;
        if (m_nSel >= count) {
            m_nSel = count - 1;
            return false;
        }
        // The last paint filled m_rcDown only if it drew a down mark; a top of 0 is read as no
        // mark.
        if (m_bOverflow && m_rcDown.top != 0) {
            const bool side = m_pStyle->m_nScrollPos == 2 || m_pStyle->m_nScrollPos == 4;
            const int limit = side ? clientRect().bottom : m_rcDown.top;
            // Scrolls until the stretch from the first visible item to the selected one fits: with
            // items 40 high, a selected bottom of 280 and a limit of 200, m_nFirst goes from 0 to
            // 2, as 280 - 80 = 200.
            while (m_nFirst < m_nSel && m_aItemRects[static_cast<size_t>(m_nSel)].bottom -
                                                m_aItemRects[static_cast<size_t>(m_nFirst)].top >
                                            limit)
                ++m_nFirst;
            m_nFirst = std::min(m_nFirst, count - 1);
        }
    } else {
        if (!m_pParentMenu) return false;
        show(plat::SW_HIDE);
        if (m_pParentMenu->exists()) m_pParentMenu->post(plat::WM_KEYDOWN, plat::VK_DOWN, 0);
    }
    Repaint();
    return true;
}

// In a column menu a neighbour in the same row is selected first; at the row's left end the line's
// left sub-menu opens, and false is returned if there is none. A row menu steps to the previous
// column and returns true in every case; going past its first item hides a sub-menu and focuses
// the parent.
bool CHTPCMenu::MoveLeft() {
    const int count = static_cast<int>(m_aItemRects.size());
    if (m_pStyle->m_bHorizontal == 0) {
        if (m_nSel > 0 && m_nSel < count &&
            SameBand(m_aItemRects[static_cast<size_t>(m_nSel - 1)], m_aItemRects[static_cast<size_t>(m_nSel)], true)) {
            --m_nSel;
        } else {
            _CMenuLine* line = SelectedLine();
            if (!line || !line->m_pLeftMenu) return false;
            return OpenLeftMenu(line->m_pLeftMenu.get());
        }
    } else {
        if (m_nSel == -1) {
            m_nSel = 0;
        } else if (m_nSel >= 0 && m_nSel < count) {
            const Rect own = m_aItemRects[static_cast<size_t>(m_nSel)];
            int i = m_nSel;
            while (i >= 0 && SameBand(m_aItemRects[static_cast<size_t>(i)], own, false)) --i;
            m_nSel = i;
        }
        if (m_nSel < 0) {
            if (m_pParentMenu) {
                show(plat::SW_HIDE);
                if (m_pParentMenu->exists()) m_pParentMenu->setFocus();
            }
            // This path does not scroll, so it jumps to the last item only when there is no
            // overflow.
            m_nSel = m_bOverflow ? 0 : count - 1;
        } else if (m_nSel < m_nFirst) {
            m_nFirst = std::max(0, m_nFirst - 1);
        }
    }
    Repaint();
    return true;
}

// Mirror of MoveLeft, with the line's right sub-menu in place of the left one.
bool CHTPCMenu::MoveRight() {
    const int count = static_cast<int>(m_aItemRects.size());
    if (m_pStyle->m_bHorizontal == 0) {
        if (m_nSel >= 0 && m_nSel + 1 < count &&
            SameBand(m_aItemRects[static_cast<size_t>(m_nSel + 1)], m_aItemRects[static_cast<size_t>(m_nSel)], true)) {
            ++m_nSel;
        } else {
            _CMenuLine* line = SelectedLine();
            if (!line || !line->m_pSubMenu) return false;
            return OpenRightMenu(line->m_pSubMenu.get());
        }
    } else {
        ++m_nSel;
        if (m_nSel >= count) {
            if (m_pParentMenu) {
                show(plat::SW_HIDE);
                if (m_pParentMenu->exists()) m_pParentMenu->setFocus();
            }
            m_nSel = m_bOverflow ? count - 1 : 0;
        } else if (m_bOverflow && m_rcDown.left != 0) {
            // The same scrolling as in MoveDown, measured along the row up to the left edge of the
            // right mark.
            while (m_nFirst < m_nSel && m_aItemRects[static_cast<size_t>(m_nSel)].right -
                                                m_aItemRects[static_cast<size_t>(m_nFirst)].left >
                                            m_rcDown.left)
                ++m_nFirst;
            m_nFirst = std::min(m_nFirst, count - 1);
        }
    }
    Repaint();
    return true;
}

bool CHTPCMenu::CloseToParent(bool leftMenu) {
    // A sub-menu goes back the way it came: Left closes a right sub-menu, Right a left one.
    if (!m_pParentMenu) return false;
    // The menu closes only if it sits in the parent's slot for that side, so Left does not close a
    // left sub-menu.
    CHTPCMenu* slot = leftMenu ? m_pParentMenu->m_pLeftMenuWnd.get() : m_pParentMenu->m_pRightMenuWnd.get();
    if (slot != this) return false;
    // Hidden, not destroyed: this runs inside the menu's own key handling, and the parent keeps
    // the object until it opens another sub-menu on that side.
    show(plat::SW_HIDE);
    if (m_pParentMenu->exists()) {
        m_pParentMenu->setFocus();
        m_pParentMenu->Repaint();
    }
    return true;
}

bool CHTPCMenu::OpenRightMenu(_CMenuStyle* style) { return OpenSubMenu(style, true); }
bool CHTPCMenu::OpenLeftMenu(_CMenuStyle* style) { return OpenSubMenu(style, false); }

// Builds a menu for S beside the selected item and gives it the focus. Open lays it out in a
// generous rectangle first; S's rectangle is then cut to the items found, and the window is made
// from that. The former sub-menu on this side is destroyed at the start, so a false result leaves
// the slot empty.
bool CHTPCMenu::OpenSubMenu(_CMenuStyle* S, bool right) {
    std::unique_ptr<CHTPCMenu>& slot = right ? m_pRightMenuWnd : m_pLeftMenuWnd;
    slot.reset();
    const int count = static_cast<int>(m_aItemRects.size());
    if (!S || !exists() || m_nSel < 0 || m_nSel >= count || !SelectedLine()) {
        Log("Menu window: no sub-menu opened without a selected item");
        return false;
    }
    auto W = std::make_unique<CHTPCMenu>();
    // Needed before Open, which takes the font size from the owner's width.
    W->m_pOwner = this;
    // Passed on by hand, because this path skips Create, which would read the options from the
    // profile.
    W->m_bShowCursor = m_bShowCursor;
    W->m_bMenuFollowsCursor = m_bMenuFollowsCursor;
    W->m_bOneClick = m_bOneClick;
    W->m_bFollowCursor = m_bFollowCursor;
    CSkinFrame* skin = Skin();
    for (size_t j = 0; j < S->m_lines.size(); ++j) {
        const _CMenuLine* l = S->m_lines[j].get();
        if (!l) continue;
        // These two entries appear only if the skin reports lights devices or a TV gallery. j
        // still counts the skipped lines, so item values keep matching the style.
        if (l->m_sFunction == "_controls_" && !(skin && skin->HasLightsDevices())) continue;
        if (l->m_sFunction == "_tvgallery_" && !(skin && skin->HasTVGallery())) continue;
        W->AddLineItem(*l, static_cast<int>(j));
    }
    if (W->m_aSel.empty()) return false;
    W->m_pStyle = S;
    plat::Window* frame = FrameWindow();
    const Rect K = frame && frame->exists() ? frame->clientRect() : Rect{};
    const Rect Wr = InFrame(*this);
    const Rect I = m_aItemRects[static_cast<size_t>(m_nSel)];
    // Turns layout positions into frame positions, scrolling included: window top 100, first item
    // top 10 and first visible top 90 give d = 20, so an item laid out at 130 is seen at 150.
    const int d = Wr.top + m_aItemRects[0].top - m_aItemRects[static_cast<size_t>(m_nFirst)].top;
    const int T = I.top + d, B = I.bottom + d;
    if (right) {
        const int L = Wr.right + 1;
        // Up to 800 wide for measuring, but ending 30 before the frame's right edge.
        const int R0 = std::min(Wr.right + 801, K.right - 30);
        S->m_rcCell = {L, T, R0, B};
        S->m_rcItem = {L, T, R0 - 20, B};
        W->Open(S->m_rcItem);
        if (W->m_aItemRects.empty()) {
            Log("Menu window: the sub-menu lays out no item; not opened");
            return false;
        }
        const Rect F = W->m_aItemRects.front(), Z = W->m_aItemRects.back();
        // Ends after the last item, with the first item's left margin repeated on the right: L =
        // 301, Z.right = 240 and F.left = 10 give 551 if the frame is wide enough.
        const int X = std::min(K.right - 30, L + Z.right + F.left);
        S->m_rcCell = {L, T, X, B};
        S->m_rcItem = {L, T, X + 20, B};
    } else {
        // A left sub-menu keeps its right edge next to this menu and has its left edge adjusted
        // instead.
        const int R1 = Wr.left - 1;
        const int L0 = std::max(Wr.left - 801, K.left + 30);
        S->m_rcCell = {L0, T, R1, B};
        S->m_rcItem = {L0 + 20, T, R1, B};
        W->Open(S->m_rcItem);
        if (W->m_aItemRects.empty()) {
            Log("Menu window: the sub-menu lays out no item; not opened");
            return false;
        }
        const Rect F = W->m_aItemRects.front();
        // R1 = 299, F.right = 240 and F.left = 10 put the left edge at 49, but not nearer than 30
        // to the frame's left edge.
        const int X = std::max(K.left + 30, R1 - F.right - F.left);
        S->m_rcCell = {X, T, R1, B};
        S->m_rcItem = {X - 20, T, R1, B};
    }
    // Made a child of the frame rather than of this menu, whose window would clip it.
    if (!W->CreateWnd(frame && frame->exists() ? frame->handle() : parent())) return false;
    // Parent link, origin and fade flag can be set only now, because OnCreate has just reset all
    // three.
    W->m_pParentMenu = this;
    W->m_ptOrigin.x = 10;
    W->move(S->m_rcItem, true);
    W->m_bFadeIn = 1;
    W->show(plat::SW_SHOWNA);
    S->m_pWnd = W.get();
    CHTPCMenu* opened = W.get();
    slot = std::move(W);
    // Comes after the slot is filled: this menu repaints when it loses the focus and asks the slot
    // whether its sub-menu has it, to keep the item highlighted.
    opened->setFocus();
    return true;
}

void CHTPCMenu::AutoOpenSubMenu() {
    // Open also leads here, before the window exists, and no sub-menu can be placed beside a
    // missing window.
    if (!exists()) return;
    _CMenuLine* line = SelectedLine();
    if (!line) return;
    if (line->m_pLeftMenu && line->m_pLeftMenu->m_bAutoShow) OpenLeftMenu(line->m_pLeftMenu.get());
    // Opening the left menu may have changed nothing of this line; look it up again.
    line = SelectedLine();
    if (line && line->m_pSubMenu && line->m_pSubMenu->m_bAutoShow) OpenRightMenu(line->m_pSubMenu.get());
}

void CHTPCMenu::ApplyStyleCommand(const std::string& command, int index) {
    (void)index;
    // Stands before the test for an empty command, so sub-menus that show themselves also open for
    // lines without style commands.
    AutoOpenSubMenu();
    const std::string text = plat::trim(command);
    if (text.empty()) return;
    // A piece is either "run(word)" or "element.property=value". A piece that cannot be used is
    // logged once and skipped, and the ones after it still take effect.
    for (const std::string& piece : plat::split(text, ';')) {
        const std::string cmd = plat::trim(piece);
        if (cmd.empty()) continue;
        if (StartsWithNoCase(cmd, "run(")) {
            const size_t close = cmd.find(')');
            if (close == std::string::npos) {
                LogOnce("\"" + cmd + "\" has no closing parenthesis");
                continue;
            }
            // "run(abc)" has its closing parenthesis at 7, so substr(4, 3) is "abc".
            const std::string word = cmd.substr(4, close - 4);
            // 0 means the word is unknown. A known command is posted, so it runs after the current
            // input handling has finished.
            if (const int id = LookupCommandId(word)) {
                if (plat::Window* f = FrameWindow(); f && f->exists()) f->post(plat::WM_COMMAND, static_cast<plat::WParam>(id), 0);
            } else {
                LogOnce("run(" + word + ") names no built-in command");
            }
            continue;
        }
        // The first '=' splits the piece, so the value may contain more of them.
        const size_t eq = cmd.find('=');
        if (eq == std::string::npos) {
            LogOnce("\"" + cmd + "\" is no style command");
            continue;
        }
        const std::string name = plat::trim(cmd.substr(0, eq));
        const std::string value = plat::trim(cmd.substr(eq + 1));
        const size_t dot = name.find('.');
        if (dot == std::string::npos) {
            LogOnce("\"" + name + "\" names no element property");
            continue;
        }
        // Only the first dot separates: "logo.image1.imagename" gives element "logo" and property
        // "image1.imagename".
        const std::string element = name.substr(0, dot), property = name.substr(dot + 1);
        _CViewPanel* view = CurrentView();
        _CBasicPanelStyle* el = view ? view->FindPanel(element) : nullptr;
        if (!el) {
            LogOnce("element \"" + element + "\" is not in the current view");
            continue;
        }
        if (!ApplyStyleProperty(*el, property, value, this)) LogOnce("property \"" + property + "\" is not one a menu sets");
    }
}

// --- pointer ----------------------------------------------------------------------------------------

void CHTPCMenu::OnMouseMove(Point pt) {
    // Open sets -1, -1 for "no position yet". The first position is only recorded, so a menu
    // opening under a resting pointer does not count that as movement.
    if (m_ptLast.x == -1 && m_ptLast.y == -1) {
        m_ptLast = pt;
        return;
    }
    // Tracking matters only with a visible cursor, and then only if the selection follows it or
    // the menu hides when it leaves.
    if (!m_bShowCursor || !(m_bMenuFollowsCursor || (m_pStyle && m_pStyle->m_bAutoHide))) return;
    // Moves of up to 10 pixels each way are ignored. m_ptLast stays as it was, so slow movement
    // adds up until it passes the limit.
    if (std::abs(pt.x - m_ptLast.x) <= 10 && std::abs(pt.y - m_ptLast.y) <= 10) return;
    if (CSkinFrame* skin = Skin()) skin->OnUserActivity();
    uint32_t flags = plat::TME_LEAVE;
    if (m_bMenuFollowsCursor) flags |= plat::TME_HOVER;
    // A tracking request ends once its message is delivered, so it is renewed with every accepted
    // move.
    trackMouse(flags, 1);
    m_bTracking = true;
    m_ptLast = pt;
}

void CHTPCMenu::OnMouseHover(Point pt) {
    CSkinFrame* skin = Skin();
    if (skin && skin->IsTVFullScreen()) return;
    if (!m_bShowCursor) return;
    const int before = m_nSel;
    // Items before m_nFirst are scrolled away but still hold the place of an earlier paint, so the
    // search starts at the first visible one.
    for (size_t i = static_cast<size_t>(std::max(0, m_nFirst)); i < m_aSel.size(); ++i)
        if (m_aSel[i].m_rcLine.contains(pt)) {
            m_nSel = static_cast<int>(i);
            break;
        }
    // Also turns a selection of -1 into 0 when the pointer is over no item.
    if (!m_aSel.empty()) m_nSel = std::clamp(m_nSel, 0, static_cast<int>(m_aSel.size()) - 1);
    invalidate();
    setFocus();
    if (m_nSel != before) RunSelectedOnSet();
}

void CHTPCMenu::OnLButtonDown(Point pt) {
    CSkinFrame* skin = Skin();
    if (skin) skin->OnUserActivity();
    // With the cursor hidden, a click anywhere acts as Enter for the window that has the focus.
    if (!m_bShowCursor) {
        if (plat::Window* f = plat::Window::fromHandle(plat::getFocus())) f->post(plat::WM_KEYDOWN, plat::VK_RETURN, 0);
        return;
    }
    const bool column = !m_pStyle || m_pStyle->m_bHorizontal == 0;
    // A held button on a scroll mark keeps moving; each step waits on the event loop so
    // the window still paints and the button's release is seen.
    auto repeat = [&](auto move) {
        plat::LoopOptions wait;
        wait.timeoutMs = 150;
        // Moves at once, then again after each 150 ms while the button is down; runUntil returns
        // early on release. A move that returns false ends the repetition too.
        while ((this->*move)()) {
            if (!plat::isKeyDown(plat::VK_LBUTTON)) break;
            plat::runUntil([] { return !plat::isKeyDown(plat::VK_LBUTTON); }, wait);
            if (!plat::isKeyDown(plat::VK_LBUTTON)) break;
        }
    };
    // In a row menu m_rcUp is the left mark and m_rcDown the right one.
    if (m_rcUp.contains(pt)) {
        repeat(column ? &CHTPCMenu::MoveUp : &CHTPCMenu::MoveLeft);
        return;
    }
    if (m_rcDown.contains(pt)) {
        repeat(column ? &CHTPCMenu::MoveDown : &CHTPCMenu::MoveRight);
        return;
    }
    const int before = m_nSel;
    bool hit = false;
    for (size_t i = static_cast<size_t>(std::max(0, m_nFirst)); i < m_aSel.size(); ++i)
        if (m_aSel[i].m_rcLine.contains(pt)) {
            m_nSel = static_cast<int>(i);
            hit = true;
            break;
        }
    if (m_nSel < 0 || static_cast<size_t>(m_nSel) >= m_aSel.size()) return;
    setFocus();
    // Shows the new selection before its style commands run; the repaint below shows what they
    // changed.
    Repaint();
    if (m_nSel != before) {
        RunSelectedOnSet();
        Repaint();
    }
    // Posted, so Enter is handled after this click is finished. A click beside the items gives the
    // menu the focus and runs nothing.
    if (hit) post(plat::WM_KEYDOWN, plat::VK_RETURN, 0);
}

bool CHTPCMenu::OnMouseWheel(int delta) {
    // Sharing the key path means that Shift sends wheel steps to the owner as well. Each message
    // moves one step however large delta is, and 0 counts as down.
    OnKeyDown(delta <= 0 ? plat::VK_DOWN : plat::VK_UP);
    return true;
}
