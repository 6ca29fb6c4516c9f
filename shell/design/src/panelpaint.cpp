// Painting of design panels: fills, borders, shadows, elements, progress and media bars.
#include <algorithm>
#include <cstdlib>
#include <exception>
#include <vector>

#include "design/frame.h"
#include "design/panellayout.h"
#include "design/records.h"
#include "design/templates.h"
#include "plat/base/text.h"
#include "plat/gfx/canvas.h"
#include "plat/ui/window.h"
#include "records/guidetime.h"
#include "store/sysvars.h"
#include "designhelpers.h"

using plat::Canvas;
using plat::Color;
using plat::Image;
using plat::Rect;

namespace {

// Text data that starts with this is expanded by the frame through expandGen and not by the
// record's formatting.
constexpr std::string_view kGen = "[%Gen/";
// Goes after a text too wide for its cell, so that its end and its start stay apart when it
// scrolls round.
constexpr std::string_view kScrollSeparator = "   \u00B7\u00B7\u00B7   ";

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

std::string format(_CDataRec& rec, std::string_view templ, int index) {
    return FormatTemplate(rec, templ, index);
}

std::string expandGen(std::string_view s) {
    CDesignFrame* f = GetDesignFrame();
    return f ? f->ExpandPageTitle(s) : std::string(s);
}

// A corner given as text is evaluated against rc, with horizontal choosing the axis; one without
// text is the plain number. The panel passed on is null when self is not a panel style. An
// evaluation that throws falls back on m_nValue, so the fill is still painted.
int cornerValue(_CColorRef& v, const Rect& rc, _CButtonStyle* self, bool horizontal) {
    if (v.m_sText.empty()) return v.m_nValue;
    try {
        return v.Evaluate(nullptr, rc, horizontal, dynamic_cast<_CBasicPanelStyle*>(self));
    } catch (const std::exception&) {
        return v.m_nValue;
    }
}

// The UTF-8 text rotated left by n code points.
std::string rotate(const std::string& s, int n) {
    size_t pos = 0;
    // Bytes of the form 10xxxxxx continue a character, so each step skips one whole character and
    // none is cut in two. With n past the end, pos stops at s.size() and the text comes back
    // unturned.
    for (int i = 0; i < n && pos < s.size(); ++i) {
        ++pos;
        while (pos < s.size() && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80) ++pos;
    }
    return s.substr(pos) + s.substr(0, pos);
}

// Counts the bytes that start a character, in step with rotate: a middle dot takes two bytes but
// counts once.
size_t codePoints(std::string_view s) {
    size_t n = 0;
    for (char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

// The picture's rectangle in target: kept aspect ratio (landscape first fits the height,
// others the width) or the whole target, then placed by the alignments.
Rect fitPicture(const Image& pic, const Rect& target, bool keepScale, int align, int valign) {
    int w = target.width(), h = target.height();
    // A 200x100 picture in a 100x100 target first gets h = 100 and w = 200; that is too wide, so w
    // becomes 100 and h 50. With valign 1 it then starts 25 below the top.
    if (keepScale) {
        // The sides are 64-bit so that the products below cannot overflow. Callers drop pictures
        // with a zero side beforehand, since each side serves as a divisor here.
        const int64_t pw = pic.width(), ph = pic.height();
        if (ph < pw) {
            h = target.height();
            w = static_cast<int>(pw * h / ph);
            if (w > target.width()) {
                w = target.width();
                h = static_cast<int>(ph * w / pw);
            }
        } else {
            w = target.width();
            h = static_cast<int>(ph * w / pw);
            if (h > target.height()) {
                h = target.height();
                w = static_cast<int>(pw * h / ph);
            }
        }
    }
    int x = target.left, y = target.top;
    if (align == 1) x += (target.width() - w) / 2;
    else if (align == 2) x = target.right - w;
    if (valign == 1) y += (target.height() - h) / 2;
    else if (valign == 2) y = target.bottom - h;
    return {x, y, x + w, y + h};
}

// Draws pic into dst through the image's scaled copy and, when asked, its colour transform.
void drawPicture(Canvas& dc, _CImageStyle& img, const Image& pic, const Rect& dst, bool matrix) {
    if (dst.isEmpty()) return;
    // The scaled copy is kept in the image style, so a repaint at the same size can use it again.
    const Image& scaled = img.m_scaled.get(pic, dst.width(), dst.height(), true);
    plat::ColorTransform t;
    t.alpha = static_cast<float>(img.m_nAlpha) / 255.0f;
    // The colour values apply only when the caller asks for them and bit 0 of the flags is set:
    // the first three scale red, green and blue, the last three are added to them.
    if (matrix && (img.m_nFlags & 1)) {
        t.red = img.m_fMatrix[0];
        t.green = img.m_fMatrix[1];
        t.blue = img.m_fMatrix[2];
        t.addRed = img.m_fMatrix[3];
        t.addGreen = img.m_fMatrix[4];
        t.addBlue = img.m_fMatrix[5];
    }
    dc.drawImageTransformed(scaled, dst, t, false);
}

// The transparent picture a blended fill is drawn into before it is blended over the target.
// Kept per thread by size (a list paints many rows of one size, a view the same panels again
// on each repaint) and cleared for each use, so a repaint neither allocates nor touches fresh
// memory; the most recently used are kept, within a budget.
Image& blendPicture(int width, int height) {
    // 16 MiB at 4 bytes a pixel: two pictures of 1920x1080 take 16,588,800 bytes and fit, a third
    // pushes out the oldest.
    constexpr int64_t kBudget = 16 << 20;
    // The returned reference points into this list and holds only until the next call on the same
    // thread, which may reorder, erase or grow it.
    thread_local std::vector<Image> kept;  // most recently used last
    for (auto it = kept.begin(); it != kept.end(); ++it) {
        if (it->width() != width || it->height() != height) continue;
        std::rotate(it, it + 1, kept.end());
        kept.back().fill(0);
        return kept.back();
    }
    // The new picture is counted before room is made for it. One larger than the whole budget
    // empties the list and is still kept, as the caller needs it.
    const int64_t bytes = int64_t(width) * height * 4;
    int64_t used = bytes;
    for (const Image& k : kept) used += int64_t(k.width()) * k.height() * 4;
    while (!kept.empty() && used > kBudget) {
        used -= int64_t(kept.front().width()) * kept.front().height() * 4;
        kept.erase(kept.begin());
    }
    kept.emplace_back(width, height, true);
    return kept.back();
}

// Progress over a laid-out bar whose element rectangles are relative to origin: the first
// text's rectangle cut to part / total, else the first image's picture revealed that far.
void drawProgressPart(_CBasicPanelStyle& p, Canvas& dc, plat::Point origin, int part, int total) {
    // This also keeps a zero total away from the division in cut.
    if (total <= 0 || part < 0 || part > total) return;
    // With part 30, total 120 and width 200 this gives 50; the product is 64-bit so that large
    // counts do not overflow.
    auto cut = [&](int width) { return static_cast<int>(static_cast<int64_t>(part) * width / total); };
    if (!p.m_texts.empty()) {
        const _CTextStyle& t = p.m_texts[0];
        Rect r = t.m_rcItem.offset(origin.x, origin.y);
        r.right = r.left + cut(r.width());
        dc.fillRect(r, t.m_clrText);
    } else if (!p.m_images.empty()) {
        const _CImageStyle& i = p.m_images[0];
        const Rect r = i.m_rcItem.offset(origin.x, origin.y);
        CDesignFrame* f = GetDesignFrame();
        auto pic = f ? f->GetCachedImage(i.m_sImageName) : nullptr;
        if (!pic || pic->isNull() || r.isEmpty()) return;
        // The picture is scaled to the full bar first and cut afterwards, so progress uncovers it
        // instead of squeezing it.
        const Image full = pic->scaled(r.width(), r.height(), true);
        const int w = cut(r.width());
        dc.drawImage(full, {r.left, r.top, r.left + w, r.bottom}, {0, 0, w, r.height()}, 1.0, false);
    }
}

// Makes the grid's first cell show the first text, or else the first image.
bool showFirstInFirstCell(_CBasicPanelStyle& p) {
    // False means that there is no cell to lay anything out in. A grid with a cell gives true even
    // when the panel has neither text nor image; the bar then has a fill but no progress.
    auto& rows = p.m_design.m_rows;
    if (rows.empty() || rows[0]->m_cols.empty()) return false;
    _CColStyle& c = rows[0]->m_cols[0];
    if (!p.m_texts.empty()) c.m_nText = 0;
    else if (!p.m_images.empty()) c.m_nImage = 0;
    return true;
}

}  // namespace

void _CButtonStyle::DrawShadow(plat::Canvas& dc, const plat::Rect& rect) const {
    dc.dropShadow(rect.inflate(1, 1), m_nShadowSize, 75, 100);
}

// Paints fill, border and shadow in that order. A half-transparent panel is first drawn at full
// strength into a picture of its own and then blended over dc as a whole, so that border and fill
// do not show through each other. Fill types other than 0, 1, 3 and 4 draw no fill but still get
// their border.
void _CButtonStyle::PaintFill(Canvas& dc, const Rect& rect) {
    if (rect.isEmpty()) return;
    dc.save();
    // The shadow takes its room from the right and bottom: a 100x50 rect with shadow size 4 leaves
    // 96x46 for the fill.
    Rect fillRc{rect.left, rect.top, rect.right - m_nShadowSize, rect.bottom - m_nShadowSize};
    // Fill type 3 hands its alpha to drawImage below, so it needs no blending picture.
    const bool blend = m_nAlpha != 255 && m_nFillType != 3;
    const bool round = m_nRoundRect == 1;
    const int cx = cornerValue(m_xCorner, rect, this, true);
    const int cy = cornerValue(m_yCorner, rect, this, false);

    Image* memImage = nullptr;
    std::unique_ptr<Canvas> memDc;
    Canvas* c = &dc;
    Rect r = fillRc;
    if (blend) {
        memImage = &blendPicture(rect.width(), rect.height());
        memDc = std::make_unique<Canvas>(*memImage);
        c = memDc.get();
        // The blending picture starts at 0,0, so the fill rectangle is moved from the target's
        // coordinates into the picture's.
        r = fillRc.offset(-rect.left, -rect.top);
    }
    switch (m_nFillType) {
    case 0:
        c->setPen(plat::Pen::none());
        c->setBrush(plat::Brush::solid(m_clrStart));
        if (round) {
            c->setAntialias(true);
            c->roundRect({r.left, r.top, r.right + 1, r.bottom + 1}, cx, cy);
            c->setAntialias(false);
        } else {
            c->fillRect({r.left, r.top, r.right + 1, r.bottom + 1}, m_clrStart);
        }
        break;
    case 1: {
        // Two equal colours would give a flat fill, so the end becomes two thirds of the start:
        // 90,150,210 runs to 60,100,140.
        Color end = m_clrEnd;
        if (end == m_clrStart)
            end = plat::rgb(plat::redOf(m_clrStart) * 2 / 3, plat::greenOf(m_clrStart) * 2 / 3,
                            plat::blueOf(m_clrStart) * 2 / 3);
        // The round clip is meant for the gradient alone; restore lifts it before the border is
        // drawn.
        c->save();
        if (round) c->intersectClipRoundRect(r, cx, cy);
        c->gradientFill(r, m_clrStart, end, m_nDirection == 0);
        c->restore();
        break;
    }
    case 3:
        if (m_pImage) {
            const Image& pic = *m_pImage.get();
            if (!pic.isNull() && !r.isEmpty()) {
                const Image& s = m_scaledFill.get(pic, r.width(), r.height(), true);
                c->drawImage(s, r, {}, m_nAlpha / 255.0, false);
            }
        }
        break;
    case 4:
        c->save();
        if (round) c->intersectClipRoundRect(r, cx, cy);
        c->fillHatch(r, m_nHatchType, m_clrStart, m_clrEnd);
        c->restore();
        break;
    default:
        break;
    }

    if (m_nBorderSize != 0) {
        int w = m_nBorderSize;
        if (CDesignFrame* f = GetDesignFrame()) {
            const CFontState fs = f->GetFontState();
            // In window mode the border grows with the window, but is at least 2: size 4 in a
            // window 900 high gives 900 * 4 / 600 = 6.
            if (fs.bWindowMode) w = std::max(2, fs.rcWindow.height() * m_nBorderSize / 600);
        }
        Rect b = r;
        int penW = w;
        // The blend at the end is clipped to the fill's round shape and cuts off what lies
        // outside. The pen is therefore doubled and the outline moved outwards: w = 4 gives a pen
        // of 8 on an outline 2 further out.
        if (blend && round) {
            penW = 2 * w;
            b = b.inflate(w / 2, w / 2);
        }
        c->setPen(plat::Pen::solid(m_clrBorder, penW));
        c->setBrush(plat::Brush::none());
        c->setAntialias(round);
        // Two outlines, each a quarter of w further in: w = 8 draws at 2 and 4. Below 4 the
        // quarter is 0 and both fall on the same place.
        for (int k = 1; k <= 2; ++k) {
            const Rect o = b.inflate(-(w / 4) * k, -(w / 4) * k);
            if (round) c->roundRect(o, cx, cy);
            else c->rectangle(o);
        }
        c->setAntialias(false);
    }

    if (blend) {
        // The canvas on the blending picture is closed before the picture is read.
        memDc.reset();
        if (round) dc.intersectClipRoundRect(fillRc, cx, cy);
        dc.alphaBlend(rect, *memImage, {}, static_cast<uint8_t>(std::clamp(m_nAlpha, 0, 255)), true);
    }
    dc.restore();
    // The shadow comes after restore because it lies outside the fill and the round clip would cut
    // it away.
    if (m_nFillType != 2 && m_nShadowSize != 0) DrawShadow(dc, fillRc);
}

// The hide condition is tested first, then the show condition. A condition that is empty or of an
// unknown form changes nothing. Without a frame no video counts as showing and variables take
// their fallback.
bool _CBasicPanelStyle::IsVisible() const {
    CDesignFrame* f = GetDesignFrame();
    const bool video = f && f->IsVideoShowing();
    // "$appvar.name(n)": the variable's value when it exists and is above 0, else n.
    auto appVar = [&](const std::string& cond, int& value) {
        constexpr std::string_view prefix = "$appvar.";
        if (!startsWith(cond, prefix)) return false;
        std::string name = cond.substr(prefix.size());
        int fallback = 0;
        // "$appvar.osd(1)" gives the name osd and the fallback 1, as atoi stops at the bracket. A
        // name without brackets has the fallback 0.
        if (const size_t open = name.find('('); open != std::string::npos) {
            fallback = std::atoi(name.c_str() + open + 1);
            name.resize(open);
        }
        value = fallback;
        if (f) {
            if (CSysVar* v = f->GetSysVars().Find(name)) {
                const int n = std::atoi(v->m_sValue.c_str());
                if (n > 0) value = n;
            }
        }
        return true;
    };
    bool visible = true;
    int value = 0;
    if (m_sHideWhen == "previewtv") {
        if (video) visible = false;
    } else if (appVar(m_sHideWhen, value) && value == 1) {
        visible = false;
    }
    // "previewtv" can only hide the panel here, while a variable decides alone: with the value 1
    // it shows even a panel that the hide condition had just hidden.
    if (m_sShowWhen == "previewtv") {
        if (!video) visible = false;
    } else if (appVar(m_sShowWhen, value)) {
        visible = value == 1;
    }
    return visible;
}

// A colour text of the form "#id" names an option of this panel. The option's data is formatted
// for the record, and the text entry whose data gives the same value supplies the colour. The
// colours are written into the panel's own fields, so this must run before PaintFill reads them.
void _CBasicPanelStyle::Paint(Canvas& dc, const Rect& rect, _CDataRec* rec, int index) {
    if (rec) {
        auto map = [&](const std::string& text, Color& target) {
            if (text.empty() || text[0] != '#') return;
            const std::string id = text.substr(1);
            for (auto& o : m_options) {
                if (o.m_sId != id) continue;
                const std::string value = format(*rec, o.m_sData, index);
                for (auto& t : o.m_texts)
                    if (format(*rec, t.m_sData, index) == value) {
                        target = t.m_clrText;
                        return;
                    }
                // Only the first option with this id is looked at; if none of its texts match, the
                // colour stays as it was.
                return;
            }
        };
        map(m_sColorStart, m_clrStart);
        map(m_sColorEnd, m_clrEnd);
        map(m_sBorderColor, m_clrBorder);
    }
    PaintFill(dc, rect);
    CDesignFrame* f = GetDesignFrame();
    _CViewPanel* view = f ? f->GetCurrentView() : nullptr;
    for (auto& bp : m_backPanels) bp->Draw(dc, rect, view);
}

// The order matters: the first cell gets its content, the layout gives that content its rectangle,
// the fill goes down, and the progress is drawn on top. A panel without a cell paints nothing at
// all.
void _CBasicPanelStyle::PaintProgress(Canvas& dc, const Rect& rect, int part, int total) {
    if (!showFirstInFirstCell(*this)) return;
    CalcStyleRects(*this);
    Paint(dc, rect, nullptr, 0);
    drawProgressPart(*this, dc, rect.topLeft(), part, total);
}

// With result set the text is only measured, otherwise it is drawn. Both ways choose the string by
// its data: the frame expands kGen texts, a record formats the others, and fixed texts serve when
// there is no record.
void _CBasicPanelStyle::DrawTextElement(_CTextStyle& text, Canvas& dc, const Rect& offset,
                                        _CDataRec* rec, int index, Rect* result, bool scroll) {
    Rect rect = text.m_rcItem.offset(offset.left, offset.top);
    // Such a text still takes up its rectangle when measured, but is not drawn here.
    const bool hidden = (text.m_nSetMask & TS_SCROLLER) != 0;
    const bool gen = startsWith(text.m_sData, kGen);
    if (result) {
        text.CreateFont(dc);
        if (hidden) {
            *result = rect;
            return;
        }
        std::string s;
        if (gen) s = expandGen(text.m_sData);
        else if (rec) s = format(*rec, text.m_sData, index);
        else if (text.m_sData.find("[%") == std::string::npos) s = text.m_sData;
        else {
            *result = rect;
            return;
        }
        // DT_CALCRECT changes m to the size the text needs; the cell's rectangle goes in as the
        // starting point.
        Rect m = rect;
        text.DrawText(dc, m, s, plat::DT_CALCRECT);
        *result = m;
        return;
    }
    if (hidden) return;
    std::string s;
    if (gen) {
        s = expandGen(text.m_sData);
    } else {
        // An empty result falls back on the data itself, unless that holds a "[%" mark which would
        // then show as raw text, and last on m_sText.
        s = rec ? format(*rec, text.m_sData, index) : text.m_sText;
        if (s.empty() && text.m_sData.find("[%") == std::string::npos) s = text.m_sData;
        if (s.empty()) s = text.m_sText;
    }
    if (scroll && text.m_nScrollType != 0) {
        // The font must be in place before the text is measured against the cell.
        text.CreateFont(dc);
        if (dc.textExtent(s).cx > rect.width()) {
            std::string full = s + std::string(kScrollSeparator);
            // The separator has 9 characters, so a text of 20 makes 29: positions 0 to 27 are
            // drawn and 28 starts again at 0. The position is not advanced here.
            if (static_cast<size_t>(text.m_nScrollPos) + 1 >= codePoints(full) || text.m_nScrollPos < 0)
                text.m_nScrollPos = 0;
            if (text.m_nScrollPos == 0) {
                text.DrawText(dc, rect, full, 0);
            } else {
                Rect r = rect;
                const int leading = dc.textMetrics().internalLeading;
                if (text.m_nVAlign == 0) r.top -= leading / 2;
                else if (text.m_nVAlign == 2) r.bottom += leading / 2;
                dc.setTextColor(text.m_clrText);
                // The former background mode is put back, as the canvas goes on to draw other
                // elements.
                const bool wasTransparent = dc.backTransparent();
                dc.setBackTransparent(true);
                dc.drawText(rotate(full, text.m_nScrollPos), r,
                            plat::DT_SINGLELINE | plat::DT_NOPREFIX | plat::DT_VCENTER);
                dc.setBackTransparent(wasTransparent);
            }
            return;
        }
    }
    text.DrawText(dc, rect, s, 0);
}

// An option shows those of its texts whose data equals its own value; several equal ones are all
// drawn, in the same rectangle. Without a record the raw data strings are compared, and the images
// are left out.
void _CBasicPanelStyle::DrawOptionElement(_COptionStyle& option, Canvas& dc, const Rect& offset,
                                          _CDataRec* rec, int index, Rect* result, bool) {
    const Rect rect = option.m_rcItem.offset(offset.left, offset.top);
    const std::string value = rec ? format(*rec, option.m_sData, index) : option.m_sData;
    for (auto& t : option.m_texts) {
        const std::string tv = rec ? format(*rec, t.m_sData, index) : t.m_sData;
        if (tv != value) continue;
        Rect r = rect;
        if (result) {
            t.CreateFont(dc);
            t.DrawText(dc, r, t.m_sText, plat::DT_CALCRECT);
            *result = result->unite(r);
        } else {
            t.DrawText(dc, r, t.m_sText, 0);
        }
    }
    if (!rec) return;
    for (auto& img : option.m_images) {
        if (img.m_sImageName.empty() || format(*rec, img.m_sData, index) != value) continue;
        // Only an image whose data matches is loaded, so the pictures for other values cost
        // nothing.
        loadPicture(img);
        if (result) {
            *result = result->unite(offset);
            return;
        }
        const Image* pic = img.m_pImage.get();
        if (!pic || pic->width() == 0 || pic->height() == 0) continue;
        // An image has its own place within the panel, while the texts above share the option's
        // rectangle.
        const Rect target = img.m_rcItem.offset(offset.left, offset.top);
        drawPicture(dc, img, *pic, fitPicture(*pic, target, img.m_bKeepScale, img.m_nAlign, img.m_nVAlign),
                    false);
    }
}

void _CBasicPanelStyle::DrawImageElement(_CImageStyle& image, Canvas& dc, const Rect& offset,
                                         _CDataRec* rec, int index, Rect* result, bool) {
    if (result) {
        *result = offset;
        return;
    }
    std::shared_ptr<const Image> fromRec;
    bool kept = false;
    if (rec) {
        try {
            fromRec = rec->GetImage(image.m_sData, std::to_string(index), 0, kept);
        } catch (const std::exception&) {
            fromRec.reset();  // a record that fails gives no picture
        }
    }
    // The record's picture comes first; the element's own one stands in when the record is
    // missing, fails or has none.
    const Image* pic = fromRec ? fromRec.get() : image.m_pImage.get();
    if (!pic || pic->width() == 0 || pic->height() == 0) return;
    const Rect target = image.m_rcItem.offset(offset.left, offset.top);
    drawPicture(dc, image, *pic,
                fitPicture(*pic, target, image.m_bKeepScale, image.m_nAlign, image.m_nVAlign), true);
    // A picture the record does not keep is dropped with fromRec, and its scaled copy with
    // it; one the record keeps (a cached cover) keeps its scaled copy for the next paint.
    if (fromRec && !kept) image.m_scaled.forget(*fromRec);
}

// A button is drawn through one of its cell types: the second when it is selected and there are
// two, otherwise the first. The cell type is painted and laid out in the button's rectangle less
// its own gaps. A button without cell types draws nothing.
void _CBasicPanelStyle::DrawButton(_CBasicPanelStyle& button, Canvas& dc, const Rect&, bool selected,
                                   _CDataRec* rec, int index, Rect* result, bool) {
    if (button.m_cellTypes.empty()) return;
    _CBasicPanelStyle& ct =
        *button.m_cellTypes[selected && button.m_cellTypes.size() >= 2 ? 1 : 0];
    const Rect& b = button.m_rcItem;
    const Rect rect{b.left + ct.m_nXGap, b.top + ct.m_nYGap, b.right - ct.m_nXGap, b.bottom - ct.m_nYGap};
    if (!result) ct.Paint(dc, rect, rec, index);
    // The layout works from m_rcItem, so the cell type borrows the button's rectangle and gets its
    // own back after drawing.
    const Rect saved = ct.m_rcItem;
    ct.m_rcItem = rect;
    CalcStyleRects(ct, nullptr, rec, 0);
    Rect measured;
    ct.DrawElements(dc, rect, rec, index, result ? &measured : nullptr, false);
    ct.m_rcItem = saved;
    if (result) *result = measured;
}

// Visible elements are drawn in a fixed order, so later kinds cover earlier ones: texts, options,
// images, buttons, media bar. When measuring, each element reports into a fresh rectangle and
// result grows to hold them all.
void _CBasicPanelStyle::DrawElements(Canvas& dc, const Rect& offset, _CDataRec* rec, int index,
                                     Rect* result, bool scroll) {
    auto each = [&](auto&& draw) {
        if (!result) {
            draw(nullptr);
            return;
        }
        Rect one;
        draw(&one);
        *result = result->unite(one);
    };
    for (auto& t : m_texts)
        if (t.m_bVisible) each([&](Rect* r) { DrawTextElement(t, dc, offset, rec, index, r, scroll); });
    for (auto& o : m_options)
        if (o.m_bVisible) each([&](Rect* r) { DrawOptionElement(o, dc, offset, rec, index, r, scroll); });
    for (auto& i : m_images)
        if (i.m_bVisible) each([&](Rect* r) { DrawImageElement(i, dc, offset, rec, index, r, scroll); });
    for (size_t n = 0; n < m_buttons.size(); ++n) {
        auto& b = m_buttons[n];
        if (!b.m_bVisible) continue;
        const bool selected = static_cast<int>(n) == m_buttons.m_nCurrent;
        each([&](Rect* r) { DrawButton(b, dc, offset, selected, rec, index, r, scroll); });
    }
    if (m_pMediaBar && m_pMediaBar->m_bVisible)
        each([&](Rect* r) { m_pMediaBar->DrawElements(dc, offset, rec, index, r, scroll); });
}

bool _CMediaBarStyle::Prepare() {
    if (!showFirstInFirstCell(*this)) return false;
    CalcStyleRects(*this);
    return true;
}

// The rectangle passed in is not used: the bar paints at its own m_rcItem.
void _CMediaBarStyle::Paint(Canvas& dc, const Rect&, _CDataRec*, int) {
    if (!Prepare()) return;
    _CBasicPanelStyle::Paint(dc, m_rcItem, nullptr, 0);
}

void _CMediaBarStyle::DrawElements(Canvas& dc, const Rect& offset, _CDataRec* rec, int index,
                                   Rect* result, bool) {
    // When measuring, the bar adds no area of its own.
    if (result || !Prepare()) return;
    const Rect bar = m_rcItem.offset(offset.left, offset.top);
    _CBasicPanelStyle::Paint(dc, bar, nullptr, 0);
    if (!rec) return;
    // atoi turns an empty or non-numeric answer into 0, and with a total of 0 drawProgressPart
    // draws nothing.
    const int total = std::atoi(format(*rec, "[%bartotal%]", index).c_str());
    const int current = std::atoi(format(*rec, "[%barcurrent%]", index).c_str());
    drawProgressPart(*this, dc, bar.topLeft(), current, total);
}

void CBackPanel::Draw(Canvas& dc, const Rect& ref, _CViewPanel* view) {
    CDesignFrame* f = GetDesignFrame();
    // While the frame has the mouse (a drag over the screen), the back panels wait.
    if (plat::Window* main = f ? f->GetMainWindow() : nullptr;
        main && main->exists() && plat::getCapture() == main->handle())
        return;
    const int viewTop = f ? f->GetViewRect().top : 0;
    Rect rc = ref;
    rc.top += viewTop;
    // If one of the four values cannot be evaluated, the panel is skipped for this paint and
    // m_rcItem keeps its last value.
    try {
        const int l = m_left.Evaluate(view, rc, true, this);
        const int t = m_top.Evaluate(view, rc, false, this);
        const int w = m_width.Evaluate(view, rc, true, this);
        const int h = m_height.Evaluate(view, rc, false, this);
        m_rcItem = {l, t + viewTop, l + w, t + viewTop + h};
    } catch (const std::exception&) {
        return;
    }
    PaintFill(dc, m_rcItem);
    if (m_design.m_rows.empty()) return;
    CalcStyleRects(*this);
    // With a record of its own the panel draws like other panels. Without one, the loops below
    // show just its fixed texts and images.
    if (m_pDataRec) {
        DrawElements(dc, m_rcItem, m_pDataRec, m_nDataParam, nullptr, false);
        return;
    }
    for (auto& t : m_texts) {
        if (!t.m_bVisible) continue;
        Rect r = t.m_rcItem.offset(m_rcItem.left, m_rcItem.top);
        std::string s = startsWith(t.m_sData, kGen) ? expandGen(t.m_sData) : t.m_sText;
        // A clock or date goes out of date without any event, so such a panel asks the frame for a
        // timer.
        if (s.find("[%systime%]") != std::string::npos || s.find("[%sysdate%]") != std::string::npos) {
            const GuideTime now = GuideNow();
            s = plat::replaceAll(s, "[%systime%]", FormatShortTime(now));
            s = plat::replaceAll(s, "[%sysdate%]", FormatShortDate(now));
            if (f) f->AddPanelTimer(0, 60000, this, 0, 0);
        }
        t.DrawText(dc, r, s, 0);
    }
    for (auto& img : m_images) {
        if (!img.m_bVisible) continue;
        loadPicture(img);
        const Image* pic = img.m_pImage.get();
        if (!pic || pic->width() == 0 || pic->height() == 0) continue;
        const Rect target = img.m_rcItem.offset(m_rcItem.left, m_rcItem.top);
        // The picture is centred both ways here, whatever its own alignments say.
        const Rect dst = fitPicture(*pic, target, img.m_bKeepScale, 1, 1);
        plat::ColorTransform tr;
        tr.alpha = static_cast<float>(img.m_nAlpha) / 255.0f;
        dc.drawImageTransformed(img.m_scaled.get(*pic, dst.width(), dst.height(), true), dst, tr, false);
    }
}
