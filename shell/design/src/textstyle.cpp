// Text styles: reading, fonts and drawing (plain and with inline marks).
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "design/colors.h"
#include "design/frame.h"
#include "design/records.h"
#include "plat/base/text.h"
#include "plat/gfx/canvas.h"
#include "plat/ui/loop.h"
#include "plat/ui/window.h"
#include "plat/xml/dom.h"
#include "designhelpers.h"

namespace {

// A design colour: three numbers or a reference to a named one. False (out unchanged)
// when the text, once resolved, has no comma.
bool ReadColor(std::string_view text, plat::Color& out) {
    const std::string resolved = ResolveColorText(text, FindNamed);
    if (resolved.find(',') == std::string::npos) return false;
    out = NamedColorValue(resolved);
    return true;
}

// Every colour of a ";" list; an item naming a value that holds a list adds all of it.
void AppendColors(std::string_view list, std::vector<plat::Color>& out, int depth = 0) {
    for (const std::string& raw : plat::split(list, ';', false)) {
        const std::string item = plat::trim(raw);
        // The depth limit ends lists that name each other or themselves; past it the item is tried
        // as a single colour.
        if (!item.empty() && item[0] == '@' && depth < 8) {
            const CAttrVal* nv = FindNamed(item);
            if (nv && nv->m_sValue.find(';') != std::string::npos) {
                AppendColors(nv->m_sValue, out, depth + 1);
                continue;
            }
        }
        plat::Color c = 0;
        // Items that give no colour are skipped, so later colours move down one place, and with
        // them the digit that selects them in "#%1" to "#%9" marks.
        if (ReadColor(item, c)) out.push_back(c);
    }
}

bool IsTrue(const std::optional<std::string>& v) { return v && *v == "1"; }

// Counts the characters of UTF-8 text by skipping continuation bytes (10xxxxxx): the two bytes C3
// A9 count as one.
size_t CodePoints(std::string_view s) {
    return static_cast<size_t>(
        std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// Darkens towards black rather than blending with what lies behind: a channel of 200 at alpha 128
// becomes 200 * 128 / 255 = 100.
plat::Color Dim(plat::Color c, int alpha) {
    if (alpha == 255) return c;
    return plat::rgb(plat::redOf(c) * alpha / 255, plat::greenOf(c) * alpha / 255,
                     plat::blueOf(c) * alpha / 255);
}

// A design inset: its expression against the rectangle, or its number when it has none.
int Inset(_CColorRef& v, const plat::Rect& rc, bool horizontal) {
    if (v.m_sText.empty()) return v.m_nValue;
    CDesignFrame* f = GetDesignFrame();
    return v.Evaluate(f ? f->GetCurrentView() : nullptr, rc, horizontal, nullptr);
}

}  // namespace

// --- reading ----------------------------------------------------------------------------

void _CTextStyle::Read(const plat::xml::Node& el, const std::string& folder) {
    (void)folder;
    if (!el) return;
    CDesignFrame* frame = GetDesignFrame();
    auto translate = [frame](const std::string& t) {
        return frame ? frame->Translate(t) : t;
    };
    // The text is kept even when it gives no colour, but the mask bit is set only for a colour
    // that could be read.
    if (auto v = el.attribute("color")) {
        m_sColor = *v;
        if (ReadColor(*v, m_clrText)) m_nSetMask |= TS_COLOR;
    }
    if (auto v = el.attribute("backcolor"))
        if (ReadColor(*v, m_clrBack)) m_nSetMask |= TS_BACKCOLOR;
    // The two colours are read before the named style is merged in and the remaining attributes
    // after it, so those overwrite whatever Inherit brought. A style that names itself is skipped.
    if (auto v = el.attribute("style"))
        if (frame)
            if (_CTextStyle* named = frame->FindTextStyle(*v); named && named != this)
                Inherit(*named);
    if (auto v = el.attribute("name")) m_sName = *v;
    if (auto v = el.attribute("data"); v && !v->empty()) {
        m_nSetMask |= TS_DATA;
        m_sData = translate(*v);
    }
    // Unlike data, font and size, an empty text attribute counts as set, so a style can state that
    // it has no text.
    if (auto v = el.attribute("text")) {
        m_nSetMask |= TS_TEXT;
        m_sText = translate(*v);
    }
    if (auto v = el.attribute("font"); v && !v->empty()) {
        m_nSetMask |= TS_FONT;
        m_sFont = *v;
    }
    if (auto v = el.attribute("size"); v && !v->empty()) {
        m_nSetMask |= TS_SIZE;
        m_nSize = static_cast<int>(plat::leadingInt(*v));
    }
    // Each row ties an attribute to its mask bit and its field. The bit records that the attribute
    // was present, so bold="0" is a deliberate "off" and differs from no attribute at all. Any
    // value but "1" reads as off.
    const struct {
        const char* name;
        uint32_t bit;
        unsigned char _CTextStyle::*field;
    } flags[] = {
        {"bold", TS_BOLD, &_CTextStyle::m_bBold},
        {"italic", TS_ITALIC, &_CTextStyle::m_bItalic},
        {"shadow", TS_SHADOW, &_CTextStyle::m_bShadow},
        {"sizebywidth", TS_SIZEBYWIDTH, &_CTextStyle::m_bSizeByWidth},
        {"sizebyheight", TS_SIZEBYHEIGHT, &_CTextStyle::m_bSizeByHeight},
        {"multiline", TS_MULTILINE, &_CTextStyle::m_bMultiline},
        {"autoloop", TS_AUTOLOOP, &_CTextStyle::m_bAutoLoop},
    };
    for (const auto& f : flags)
        if (auto v = el.attribute(f.name)) {
            m_nSetMask |= f.bit;
            this->*f.field = IsTrue(v) ? 1 : 0;
        }
    // Must come before scrollspeed: it resets the speed to 1000, which would wipe out a speed read
    // earlier. An unknown direction leaves the scroll type as it was but still sets the bit.
    if (auto v = el.attribute("scrolltype")) {
        m_nScrollSpeed = 1000;
        m_nSetMask |= TS_SCROLL;
        if (*v == "left") m_nScrollType = 1;
        else if (*v == "right") m_nScrollType = 2;
        else if (*v == "up") m_nScrollType = 3;
        else if (*v == "down") m_nScrollType = 4;
        m_nScrollPos = 0;
    }
    if (auto v = el.attribute("scrollspeed")) m_nScrollSpeed = static_cast<int>(plat::leadingInt(*v));
    if (auto v = el.attribute("scrolldelays")) {
        // "500;2000" sets both delays. Without a semicolon, substr takes the whole text for the
        // first delay and the second keeps its value.
        const size_t semi = v->find(';');
        m_nScrollDelay1 = static_cast<int>(plat::leadingInt(std::string_view(*v).substr(0, semi)));
        if (semi != std::string::npos)
            m_nScrollDelay2 = static_cast<int>(plat::leadingInt(std::string_view(*v).substr(semi + 1)));
    }
    if (auto v = el.attribute("alpha")) {
        m_nSetMask |= TS_ALPHA;
        m_nAlpha = static_cast<int>(plat::leadingInt(*v));
    }
    // Stored as text, since an expression can only be worked out against the rectangle being
    // drawn; Inset does that in DrawText.
    if (auto v = el.attribute("xoff"); v && !v->empty()) {
        m_nSetMask |= TS_XOFF;
        m_xOff.SetText(*v);
    }
    if (auto v = el.attribute("yoff"); v && !v->empty()) {
        m_nSetMask |= TS_YOFF;
        m_yOff.SetText(*v);
    }
    // Any value other than center or right, misspelt ones included, means left; valign falls back
    // to top in the same way.
    if (auto v = el.attribute("align")) {
        m_nSetMask |= TS_ALIGN;
        m_nAlign = *v == "center" ? 1 : *v == "right" ? 2 : 0;
    }
    if (auto v = el.attribute("valign")) {
        m_nSetMask |= TS_VALIGN;
        m_nVAlign = *v == "middle" ? 1 : *v == "bottom" ? 2 : 0;
    }
    // Appends, so colours already in the list keep their numbers and the new ones follow them.
    if (auto v = el.attribute("colors")) AppendColors(*v, m_arrColors);
}

// --- fonts ------------------------------------------------------------------------------

int _CTextStyle::GetFontHeight(bool& bScaled) const {
    int size = m_nSize;
    // Screens with fewer than 800 lines shrink the size in proportion, and the added 400 rounds to
    // nearest: 17 on 600 lines gives (10200 + 400) / 800 = 13. Taller screens leave it alone.
    const int lines = plat::screenSize().cy;
    if (lines > 0 && lines < 800)
        size = static_cast<int>((static_cast<int64_t>(size) * lines + 400) / 800);
    bScaled = false;
    CDesignFrame* frame = GetDesignFrame();
    // This return also protects the division by lines below.
    if (!frame || lines <= 0) return size;
    const CFontState st = frame->GetFontState();
    if (st.bWindowMode && !st.bScalingSuspended) {
        // A scale rectangle of zero width counts as not set, and the window's own rectangle is
        // used instead.
        const plat::Rect& rc =
            st.rcUIScale.left == st.rcUIScale.right ? st.rcWindow : st.rcUIScale;
        // Size 24 in a window 540 high on a 1080-line screen becomes 12. Six is the floor, however
        // small the window.
        size = std::max(6, static_cast<int>(static_cast<int64_t>(size) * rc.height() / lines));
        bScaled = true;
    }
    return size;
}

// Builds the font description from the style, the screen and window scaling, and the frame's zoom.
// Whatever outside the style affects the result here or in GetFontHeight must also appear in
// FontScale, or GetLineHeight keeps a stale height.
plat::FontSpec _CTextStyle::GetFontSpec() const {
    bool scaled = false;
    plat::FontSpec spec;
    spec.height = -GetFontHeight(scaled);
    spec.face = m_sFont.empty() ? "Arial" : m_sFont;
    spec.weight = m_bBold ? plat::FW_BOLD : plat::FW_NORMAL;
    spec.italic = m_bItalic != 0;
    // Zoom is a percentage added to the negative height: -20 at zoom 50 becomes -30. A zoom of
    // -100 would give 0, which the check below turns into -1.
    if (CDesignFrame* frame = GetDesignFrame())
        if (const int zoom = frame->GetFontState().nFontZoom)
            spec.height += spec.height * zoom / 100;
    if (spec.height == 0) spec.height = -1;
    return spec;
}

// Selects the style's font and its dimmed text colour into the canvas and hands back the previous
// font, so the caller can restore it. The previous text colour is not returned.
plat::Font _CTextStyle::CreateFont(plat::Canvas& dc) {
    plat::Font prev = dc.font();
    dc.setFont(plat::Font::cached(GetFontSpec()));
    dc.setTextColor(Dim(m_clrText, m_nAlpha));
    return prev;
}

namespace {

// What sets a style's font height besides its own size (see GetFontHeight and GetFontSpec):
// the screen's lines, whether window-mode scaling applies and the height it scales to, and
// the font zoom.
std::array<int, 4> FontScale() {
    const int lines = plat::screenSize().cy;
    // The last three entries stay 0 when they do not apply, so resizing a window that does not
    // scale its fonts leaves the key unchanged. A 540-high scaled window on a 1080-line screen
    // without zoom gives {1080, 1, 540, 0}.
    std::array<int, 4> scale{lines, 0, 0, 0};
    CDesignFrame* frame = GetDesignFrame();
    if (!frame) return scale;
    const CFontState st = frame->GetFontState();
    // These conditions and the choice of rectangle repeat those in GetFontHeight and must change
    // together with them.
    if (lines > 0 && st.bWindowMode && !st.bScalingSuspended) {
        const plat::Rect& rc = st.rcUIScale.left == st.rcUIScale.right ? st.rcWindow : st.rcUIScale;
        scale[1] = 1;
        scale[2] = rc.height();
    }
    scale[3] = st.nFontZoom;
    return scale;
}

} // namespace

int _CTextStyle::GetLineHeight() {
    // Fonts need the application object; before it exists the nominal size stands in and
    // nothing is kept.
    if (m_nLineHeight <= 0 && !plat::uiAvailable()) return std::max(1, m_nSize);
    // Kept while the font's scale stays: a zoom or a new window size changes the font every
    // text of the style is drawn in, and what is laid out by this height with it.
    const std::array<int, 4> scale = FontScale();
    // A positive height with no recorded scale is kept as it is; one measured here is measured
    // again as soon as the scale differs. Changes to the style's own font or size are not part of
    // the comparison.
    if (m_nLineHeight <= 0 || (m_lineHeightScale && *m_lineHeightScale != scale)) {
        const plat::Font& font = plat::Font::cached(GetFontSpec());
        m_nLineHeight = plat::measureTextCached(font, "WWWWWWWWWWW", plat::DT_SINGLELINE, 0).height();
        m_lineHeightScale = scale;
    }
    return m_nLineHeight;
}

// --- drawing ----------------------------------------------------------------------------

void _CTextStyle::DrawText(plat::Canvas& dc, plat::Rect& rect, std::string_view text,
                           uint32_t format) {
    using namespace plat;
    const bool measuring = (format & DT_CALCRECT) != 0;
    CDesignFrame* frame = GetDesignFrame();
    const bool windowMode = frame && frame->GetFontState().bWindowMode;
    // Saved here rather than taken from CreateFont, which may run several times below and would
    // then return one of the trial fonts.
    Font prev = dc.font();
    if (m_bSizeByHeight && !windowMode) {
        m_nSize = rect.height();
        CreateFont(dc);
    } else if (m_bSizeByWidth && !windowMode && m_nSize >= 10) {
        const int configured = m_nSize;
        const size_t need = CodePoints(text);
        // Tries smaller sizes until the whole text fits the width, stopping at 10 whether it fits
        // or not. The loop counts down in the member itself because CreateFont gets its size from
        // there.
        for (; m_nSize >= 10; --m_nSize) {
            CreateFont(dc);
            if (m_nSize == 10 || static_cast<size_t>(dc.charsThatFit(text, rect.width())) >= need)
                break;
        }
        // The canvas keeps the font that was found; putting the member back lets the next, perhaps
        // shorter, text start from the full size again.
        m_nSize = configured;
    } else {
        CreateFont(dc);
    }
    const bool wasTransparent = dc.backTransparent();
    if (m_clrBack == kNoColor) {
        dc.setBackTransparent(true);
    } else {
        dc.setBackTransparent(false);
        dc.setBackColor(m_clrBack);
    }

    // Works on a copy: the caller's rectangle changes only when measuring.
    Rect rc = rect;
    // Both insets are worked out before rc is touched, so each expression sees the full rectangle.
    // They apply to both sides: an inset of 5 turns 0..100 into 5..95.
    const int yOff = Inset(m_yOff, rc, false);
    const int xOff = Inset(m_xOff, rc, true);
    rc.left += xOff;
    rc.right -= xOff;
    rc.top += yOff;
    rc.bottom -= yOff;

    uint32_t fmt = format | DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL;
    // A caller that asked for its own kind of ellipsis keeps it.
    if (!(format & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS))) fmt |= DT_WORD_ELLIPSIS;
    if (m_nAlign == 1) fmt |= DT_CENTER;
    else if (m_nAlign == 2) fmt |= DT_RIGHT;
    if (m_nVAlign == 1) fmt |= DT_VCENTER;
    else if (m_nVAlign == 2) {
        fmt |= DT_BOTTOM;
        rc.bottom -= 2;
    }
    // A line break in the text is enough to draw it as several lines, even when the style is not
    // marked multiline.
    const bool multi = m_bMultiline || text.find('\n') != std::string_view::npos;
    if (!multi) {
        fmt |= DT_SINGLELINE;
    } else if (m_nVAlign == 1 && !measuring) {
        // DT_VCENTER works for single lines, so a wrapped block is centred by hand: measure its
        // height, then narrow rc to it. A block 40 high in 0..100 gets 30..70. For one 140 high,
        // top is -20 and the min and max leave 0..100, so it starts at the top edge instead of
        // above it.
        const Rect inner{rc.left + 2, rc.top + 2, rc.right - 2, rc.bottom - 2};
        const Rect block = measureTextCached(dc.font(), text, (fmt | DT_CALCRECT) & ~DT_VCENTER,
                                             std::max(0, inner.width()));
        const int top = rc.top + (rc.height() - block.height()) / 2;
        rc.top = std::max(rc.top, top);
        rc.bottom = std::min(rc.bottom, top + block.height());
    }

    const bool markup = text.find("#%") != std::string_view::npos;
    // The shadow is the same text at a quarter of the brightness, two pixels right and down, drawn
    // first so that the real text covers it. Marked-up text gets none, as this plain call would
    // print the marks themselves.
    if (m_bShadow && !measuring && !markup) {
        const Color shade = rgb(redOf(m_clrText) / 4, greenOf(m_clrText) / 4, blueOf(m_clrText) / 4);
        dc.setTextColor(shade);
        Rect sh{rc.left + 2, rc.top + 2, rc.right + 2, rc.bottom + 2};
        dc.drawText(text, sh, fmt & ~DT_CALCRECT);
    }
    // Fonts reserve some space above the glyphs. Moving the edge by half of it brings top- and
    // bottom-aligned text closer to the rectangle's edge.
    const int leading = dc.textMetrics().internalLeading;
    if (m_nVAlign == 0) rc.top -= leading / 2;
    else if (m_nVAlign == 2) rc.bottom += leading / 2;
    // Needed after the shadow, which changed the colour. This sets the full text colour in place
    // of the dimmed one from CreateFont.
    dc.setTextColor(m_clrText);

    if (!measuring) {
        // Without a record, image marks of the "[^...^]" form draw nothing here.
        if (markup) DrawFormatted(dc, rc, text, fmt, nullptr, {});
        else dc.drawText(text, rc, fmt);
    } else if (text.empty()) {
        // Empty text measures as a zero-size rectangle at the inset corner.
        rect = {rc.left, rc.top, rc.left, rc.top};
    } else if (!multi) {
        // A single line reports its natural size, even if that is wider than the rectangle;
        // several lines are wrapped to the width first.
        const Size ext = dc.textExtent(text);
        rect = {rc.left, rc.top, rc.left + ext.cx, rc.top + ext.cy};
    } else {
        const Rect m = measureTextCached(dc.font(), text, fmt & ~DT_VCENTER, std::max(0, rc.width()));
        rect = {rc.left, rc.top, rc.left + m.width(), rc.top + m.height()};
    }
    dc.setBackTransparent(wasTransparent);
    dc.setFont(prev);
}

namespace {

// One piece of a marked-up line.
struct Piece {
    enum Kind { Text, Image } kind = Text;
    std::string text;      // the text, or the image's name
    int colorIndex = 0;    // 1-based colour to set before the text; 0 none
    int column = -1;       // fixed width, -1 natural
};

// Cuts one line into text and image pieces. Marks the line does not close, or colours the
// list does not hold, stay text.
std::vector<Piece> ParseLine(std::string_view line, size_t colorCount) {
    // With one colour in the list, "ab#%1cd" gives "ab" with colour 0 and "cd" with colour 1.
    std::vector<Piece> out;
    Piece cur;
    int pendingColor = 0;
    int pendingColumn = -1;
    auto flush = [&] {
        // Only a piece with text uses up the pending colour and width. Marks in a row therefore
        // combine: "#%1#!50#%2abc" gives "abc" colour 2, the later one, and still the width 50.
        if (!cur.text.empty()) {
            cur.colorIndex = pendingColor;
            cur.column = pendingColumn;
            pendingColumn = -1;
            pendingColor = 0;
            out.push_back(std::move(cur));
        }
        cur = Piece{};
    };
    // After a mark: "#!" or "\t#!" with digits fixes the next segment's width.
    auto readColumn = [&](size_t& i) {
        // Works on copies of the position, so a tab or "#!" without digits after it is not
        // consumed and shows up as text.
        size_t j = i;
        if (j < line.size() && line[j] == '\t') ++j;
        if (line.substr(j, 2) != "#!") return;
        j += 2;
        size_t k = j;
        while (k < line.size() && line[k] >= '0' && line[k] <= '9') ++k;
        if (k == j) return;
        pendingColumn = static_cast<int>(plat::leadingInt(line.substr(j, k - j)));
        i = k;
    };
    size_t i = 0;
    while (i < line.size()) {
        // A mark needs a third character, so "#%" at the end of the line is plain text.
        if (line.substr(i, 2) != "#%" || i + 2 >= line.size()) {
            cur.text += line[i++];
            continue;
        }
        const char c = line[i + 2];
        if (c == 'i') {
            if (i + 3 >= line.size() || line[i + 3] != '(') {
                // Just the "#" is taken; the following passes add the rest as ordinary characters.
                cur.text += line[i++];
                continue;
            }
            const size_t close = line.find(')', i + 4);
            if (close == std::string_view::npos) {
                // An unclosed image mark ends the marks of this line: the rest is text.
                cur.text.append(line.substr(i));
                break;
            }
            // Text collected so far must go out before the image to keep the order. A colour still
            // waiting for text passes over the image to the next text piece.
            flush();
            Piece img;
            img.kind = Piece::Image;
            img.text = std::string(line.substr(i + 4, close - i - 4));
            out.push_back(std::move(img));
            i = close + 1;
            readColumn(i);
            continue;
        }
        if (c >= '1' && c <= '9' && static_cast<size_t>(c - '0') > colorCount) {
            cur.text += line[i++];  // a colour the list does not hold: plain text
            continue;
        }
        flush();
        // Any other character after "#%", such as 0, is swallowed with the mark. DrawFormatted
        // sets a colour only for numbers above 0, so the piece keeps the colour in force.
        pendingColor = c >= '1' && c <= '9' ? c - '0' : -1;  // -1: index cleared
        i += 3;
        readColumn(i);
    }
    flush();
    return out;
}

}  // namespace

// Draws or measures marked-up text line by line: ParseLine cuts each line into pieces, which are
// placed left to right from a running x. The font must already be selected in the canvas. When
// measuring, nothing is drawn and only the right and bottom of rect change.
void _CTextStyle::DrawFormatted(plat::Canvas& dc, plat::Rect& rect, std::string_view text,
                                uint32_t format, _CDataRec* rec, std::string_view imageArg) {
    using namespace plat;
    const bool measuring = (format & DT_CALCRECT) != 0;
    // Alignment is worked out here for the whole line; left in, these flags would align each piece
    // within its own box. Vertical ones are simply dropped, so lines start at rect.top.
    const uint32_t segFormat = format & ~(DT_CALCRECT | DT_CENTER | DT_RIGHT | DT_VCENTER | DT_BOTTOM);
    const bool wasTransparent = dc.backTransparent();
    if (m_clrBack == kNoColor) {
        dc.setBackTransparent(true);
    } else {
        dc.setBackTransparent(false);
        dc.setBackColor(m_clrBack);
    }
    CDesignFrame* frame = GetDesignFrame();
    int y = rect.top;
    int maxX = rect.left, maxY = rect.top;
    size_t pos = 0;
    while (pos < text.size()) {
        // Skip the break before this line; more than two break characters add 9 pixels each.
        size_t brk = pos;
        while (brk < text.size() && (text[brk] == '\r' || text[brk] == '\n')) ++brk;
        // One or two break characters cost nothing extra, while "\r\n\r\n" adds (4 - 2) * 9 = 18
        // pixels. Breaks before the first line are skipped without a gap.
        if (pos > 0 && brk - pos > 2) y += static_cast<int>(brk - pos - 2) * 9;
        pos = brk;
        if (pos >= text.size()) break;
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = text.size();
        const std::vector<Piece> pieces = ParseLine(text.substr(pos, end - pos), m_arrColors.size());
        pos = end;

        // Returns the box to draw in and how far x moves on. A fixed column sets both, whatever
        // the text's width, which lets columns line up across lines.
        auto measure = [&](const Piece& p, int x) {
            Rect r = measureTextCached(dc.font(), p.text, segFormat | DT_NOCLIP,
                                       std::max(0, rect.right - x));
            r = {x, y, x + r.width(), y + r.height()};
            const int adv = p.column >= 0 ? p.column
                                          : std::min(dc.tabbedTextExtent(p.text).cx, r.width());
            if (p.column >= 0) r.right = x + p.column;
            return std::pair<Rect, int>(r, adv);
        };
        int x = rect.left;
        // Alignment needs the line's width before the first piece is placed, so the text is
        // measured once ahead. Text 80 wide in a 200-wide rectangle starts 60 in when centred, 120
        // in when right-aligned.
        if (format & (DT_CENTER | DT_RIGHT)) {
            int width = 0;
            for (const Piece& p : pieces)
                if (p.kind == Piece::Text) width += measure(p, rect.left + width).second;
            x += (format & DT_CENTER) ? (rect.width() - width) / 2 : rect.width() - width;
        }
        int lineHeight = 0;
        for (const Piece& p : pieces) {
            if (p.kind == Piece::Text) {
                // A colour stays in force for later pieces and lines until another mark replaces
                // it.
                if (p.colorIndex > 0) {
                    // In range because ParseLine was given this list's size and leaves higher
                    // digits as text.
                    Color c = m_arrColors[static_cast<size_t>(p.colorIndex - 1)];
                    // Scales the lightness alone, so hue and saturation survive; the list's own
                    // colour is not changed.
                    if (m_nAlpha != 255) {
                        double h = 0, s = 0, l = 0, r = 0, g = 0, b = 0;
                        RGBToHLS(redOf(c), greenOf(c), blueOf(c), h, s, l);
                        HLSToRGB(h, s, l * m_nAlpha / 255, r, g, b);
                        c = rgb(static_cast<int>(r), static_cast<int>(g), static_cast<int>(b));
                    }
                    if (!measuring) dc.setTextColor(c);
                }
                auto [r, adv] = measure(p, x);
                if (!measuring) dc.drawText(p.text, r, segFormat | DT_NOCLIP);
                lineHeight = std::max(lineHeight, r.height());
                x += adv;
            } else {
                // The two sources differ in ownership: the frame hands over an image, the record
                // shares one. One of these holders keeps img valid until it is drawn.
                std::unique_ptr<Image> owned;
                std::shared_ptr<const Image> shared;
                const Image* img = nullptr;
                if (p.text.find("[^") != std::string::npos) {
                    if (rec) {
                        // The name is turned back into a record reference: "[^Logo^]" becomes
                        // "[%Logo%]".
                        const std::string name =
                            replaceAll(replaceAll(p.text, "[^", "[%"), "^]", "%]");
                        bool kept = false;
                        shared = rec->GetImage(name, imageArg, 0, kept);
                        img = shared.get();
                    }
                } else if (frame) {
                    owned = frame->GetCachedImage(p.text);
                    img = owned.get();
                }
                // An image that cannot be had takes up no room, and the height check protects the
                // division below.
                if (!img || img->width() == 0 || img->height() == 0) continue;
                // Images are scaled to the height of the text before them on the line, or 18 if
                // there is none. A 40 by 20 image beside text 16 high is drawn 32 by 16.
                const int h = lineHeight > 0 ? lineHeight : 18;
                const int w = img->width() * h / img->height();
                if (!measuring) dc.drawImage(*img, Rect{x, y, x + w, y + h});
                x += w;
            }
            maxX = std::max(maxX, x);
        }
        y += lineHeight;
        maxY = std::max(maxY, y);
    }
    if (measuring) {
        rect.right = maxX;
        rect.bottom = maxY;
    }
    dc.setBackTransparent(wasTransparent);
}

