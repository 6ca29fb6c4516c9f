// The guide grid's painting: the layout of the time bar, the channel column and the
// programme cells from the guide view's design, their states and marks, the selection, and
// where the picture goes (the frame's composition, the screen or the video's overlay).
#include <algorithm>
#include <vector>

#include "app/app.h"
#include "app/mainframe.h"
#include "app/osdcomposer.h"
#include "design/records.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/gfx/canvas.h"
#include "plat/gfx/font.h"
#include "plat/ui/messages.h"
#include "providers/uiscale.h"
#include "shelltv/epgview.h"
#include "shelltv/guiderecs.h"
#include "app/tvdetails.h"
#include "skin/skinframe.h"

namespace {

constexpr plat::Color kBlack = 0;

// Gives null for an index past the design's list as well as for an empty entry, so the elements a
// design may leave out need a null test before use.
_CBasicPanelStyle* Element(_CBasicPanelStyle& style, size_t i) {
    return i < style.m_cellTypes.size() ? style.m_cellTypes[i].get() : nullptr;
}

// rc inset by the element's inner margins.
plat::Rect Inner(const plat::Rect& rc, const _CBasicPanelStyle* el) {
    // A missing element means no margins. Otherwise each gap comes off both sides: {0, 0, 100, 40}
    // with gaps 3 and 2 becomes {3, 2, 97, 38}.
    if (!el) return rc;
    return {rc.left + el->m_nXGap, rc.top + el->m_nYGap, rc.right - el->m_nXGap, rc.bottom - el->m_nYGap};
}

// Null counts as square, so callers can pass an optional element untested; a true result also
// proves the pointer is set.
bool Rounded(const _CBasicPanelStyle* el) { return el && el->m_nRoundRect == 1; }

// The element's corner sizes against rc.
plat::Size Corners(_CBasicPanelStyle& el, _CViewPanel* view, _CBasicPanelStyle& style, const plat::Rect& rc) {
    return {el.m_xCorner.Evaluate(view, rc, true, &style), el.m_yCorner.Evaluate(view, rc, false, &style)};
}

// A text in rc with the element's first text style; without one, with the font selected now.
void DrawLabel(plat::Canvas& dc, _CBasicPanelStyle* el, plat::Rect rc, std::string_view text) {
    if (el && !el->m_texts.empty()) {
        el->m_texts[0].DrawText(dc, rc, text, 0);
        return;
    }
    dc.drawText(text, rc, plat::DT_CENTER | plat::DT_VCENTER | plat::DT_SINGLELINE | plat::DT_NOPREFIX);
}

// Takes each channel to 80 percent, multiplying before the integer division so the fraction isn't
// lost early: 255 becomes 204 and 128 becomes 102.
plat::Color Dimmed(plat::Color c) {
    return plat::rgb(plat::redOf(c) * 8 / 10, plat::greenOf(c) * 8 / 10, plat::blueOf(c) * 8 / 10);
}

// The booking pictures of the design: its own folder first, then the default design's.
plat::Image LoadDesignPicture(CMainFrame& f, const char* name) {
    for (const std::string* folder : {&f.m_sDesignFolder, &f.m_sDefDesignFolder}) {
        // An unset folder is skipped. When neither folder yields the picture the result is a null
        // image, which makes DrawGrid paint circles instead.
        if (folder->empty()) continue;
        plat::Image img = plat::Image::load(plat::joinPath(*folder, name));
        if (!img.isNull()) return img;
    }
    return {};
}

}  // namespace

// Hands the selected cell's programme to the frame as a copy, so the frame's record doesn't point
// into the guide's own lists. DrawGrid calls this on each pass that finds a selected cell.
void CEPGView::PublishSelection(const CChannelData& channel, const CProgData& prog, int index) {
    CMainFrame* f = Frame();
    if (!f) return;
    // The same programme again (every paint selects it anew) leaves the frame's windows be.
    if (f->m_pSelectedRecord && f->m_pSelectedRecord->m_Channel == channel &&
        f->m_pSelectedRecord->m_Prog.m_start == prog.m_start && f->m_pSelectedRecord->m_Prog == prog)
        return;
    auto rec = std::make_unique<CChanProgData>();
    rec->m_Channel = channel;
    rec->m_Prog.Assign(prog);
    // Set after Assign, so the position given by the caller wins over whatever Assign left there.
    rec->m_Prog.m_nIndex = index;
    // Must be stored before the next two steps, because both build their own records from the
    // frame's copy.
    f->m_pSelectedRecord = std::move(rec);
    f->SetSelectedRecord(new CChanProgRec(*f->m_pSelectedRecord, f));
    if (m_pOsdList && f->m_pTVView && f->m_pTVView->m_pDetails && f->m_pTVView->m_pDetails->exists())
        f->m_pTVView->m_pDetails->SetProgram(std::make_unique<CTVProgRec>(*f->m_pSelectedRecord));
}

// Draws the grid into the back buffer, then sends that buffer one of three ways: to the overlay,
// into the frame's composition image, or to the window's canvas. Only the last needs dc, so a null
// canvas is tested just before it and doesn't stop the other two.
void CEPGView::OnPaint() {
    plat::Canvas* dc = paintCanvas();
    CMainFrame* f = Frame();
    const plat::Rect client = clientRect();
    if (client.isEmpty()) return;
    // The buffer is kept between paints and made anew only when the client size differs, so
    // DrawGrid starts on the pixels of the last paint.
    if (m_backBuffer.width() != client.width() || m_backBuffer.height() != client.height()) CreateBackBuffer();
    const bool frameParent = ParentIsFrame();
    plat::Window* tvWnd = f && f->m_pTVView && f->m_pTVView->HasWindow() ? f->m_pTVView->GetWindow() : nullptr;
    const bool scaled = !frameParent && tvWnd;
    if (scaled) {
        const plat::Rect tv = tvWnd->clientRect();
        // Set for the drawing alone and cleared once both passes are done; the same flag guards
        // both calls, so they stay paired.
        SetGlobalScaleRect(tv.left, tv.top, tv.width(), tv.height());
    }
    // Over a small picture the host's font scale, for this paint only.
    _CBasicPanelStyle* fonts = m_pOsdList && (m_nScaleNum != 1 || m_nScaleDen != 1) ? CurStyle() : nullptr;
    std::vector<int> sizes;
    // Changes the shared style itself and keeps the old sizes in the vector. They go back after
    // the second pass too, otherwise the next paint would scale fonts already scaled.
    if (fonts) CTVBitmapDrawList::ScaleStyleFonts(*fonts, m_nScaleNum, m_nScaleDen, sizes);
    {
        // The inner scope ends this canvas before the buffer is read as a source below.
        plat::Canvas mem(m_backBuffer);
        // Cleared before the first pass so that only a repair made in this paint triggers the
        // second. There is at most one extra pass, so a selection that can't be settled doesn't
        // loop.
        m_bRepaintAgain = false;
        DrawGrid(mem);
        // A repaired selection is laid out again at once, so the picture shows it.
        if (m_bRepaintAgain) {
            m_bRepaintAgain = false;
            DrawGrid(mem);
        }
    }
    if (fonts) CTVBitmapDrawList::RestoreStyleFonts(*fonts, sizes);
    if (scaled) ClearGlobalScaleRect();
    if (m_pOsdList) {
        // Over the video the window itself shows nothing; the overlay carries the picture.
        plat::Region none;
        setRegion(&none);
        m_pOsdList->Render(kOsdKey, &m_backBuffer, this, 64);
        return;
    }
    // Black is the colour key: what is black shows the frame's picture under the grid.
    const plat::Rect at = rectInParent();
    const plat::Rect all = plat::Rect::fromSize(0, 0, client.width(), client.height());
    if (plat::Image* off = frameParent ? f->GetCompositionImage() : nullptr) {
        plat::Canvas odc(*off);
        // The composition image covers the whole frame, so the grid goes in at the window's place
        // in its parent rather than at the origin.
        odc.transparentBlit(plat::Rect::fromSize(at.left, at.top, client.width(), client.height()), m_backBuffer, all,
                            kBlack);
        return;
    }
    if (!dc) return;
    if (frameParent && !f->m_background.isNull()) {
        // The frame's background under this window is copied first, since the keyed blit leaves
        // black pixels untouched and they need something to show.
        dc->blit(0, 0, client.width(), client.height(), f->m_background, at.left, at.top);
        dc->transparentBlit(all, m_backBuffer, all, kBlack);
    } else {
        // Nothing under the window: its black shows as black.
        dc->blit(0, 0, client.width(), client.height(), m_backBuffer, 0, 0);
    }
}

void CEPGView::DrawGrid(plat::Canvas& dc) {
    CMainFrame* f = Frame();
    const plat::Rect client = clientRect();
    _CViewPanel* view = ViewPanel();
    _CBasicPanelStyle* style = CurStyle();
    // The first three elements are required and the return comes before any layout member changes,
    // so the row and cell data of the previous pass stay in place.
    if (!f || !view || !style || style->m_cellTypes.size() < 3) return;
    // Roles by position: the first element paints ordinary cells, the second the cells airing now,
    // the third the focused selection, the fourth the time bar and the fifth the channel column.
    _CBasicPanelStyle* el1 = Element(*style, 0);
    _CBasicPanelStyle* el2 = Element(*style, 1);
    _CBasicPanelStyle* el3 = Element(*style, 2);
    _CBasicPanelStyle* el4 = Element(*style, 3);
    _CBasicPanelStyle* el5 = Element(*style, 4);
    // The flag keeps this to one message per view, as the grid is drawn on every paint.
    if ((!el4 || !el5) && !m_bDesignLogged) {
        m_bDesignLogged = true;
        f->LogMessage("Guide grid: the design's guide style has no time bar or channel element");
    }
    const bool frameParent = ParentIsFrame();

    // Default font and text look.
    plat::FontSpec spec;
    spec.face = "Arial";
    spec.height = -16;
    spec.weight = 700;
    const plat::Font defaultFont(spec);
    dc.setFont(defaultFont);
    dc.setTextColor(plat::rgb(255, 255, 255));
    dc.setBackTransparent(true);

    // Background.
    if (frameParent) {
        // For fill type 2 or an alpha below 255 the frame's picture is laid down first, so the
        // style paints over it and not over pixels left from the last paint.
        if ((style->m_nFillType == 2 || style->m_nAlpha < 255) && !f->m_background.isNull()) {
            const plat::Rect at = rectInParent();
            dc.blit(0, 0, client.width(), client.height(), f->m_background, at.left, at.top);
        }
    } else {
        // Wipes the last paint with the colour OnPaint treats as see-through when it blits onto
        // the frame.
        dc.fillRect(client, kBlack);
    }
    style->Paint(dc, client);

    // Geometry.
    m_nChanWidth = el5 && !el5->m_design.m_width.m_sText.empty()
                       ? el5->m_design.m_width.Evaluate(view, client, true, style)
                       : client.width() / 4;
    m_nRowHeight = el5 && !el5->m_design.m_height.m_sText.empty()
                       ? el5->m_design.m_height.Evaluate(view, client, false, style)
                       : 42;
    m_nHeaderHeight = el4 && !el4->m_design.m_height.m_sText.empty()
                          ? el4->m_design.m_height.Evaluate(view, client, false, style)
                          : m_nRowHeight;
    m_nRowsHeight = client.height() - m_nHeaderHeight;
    m_nGridWidth = client.width();
    // Guards the divisions by the row height below.
    if (m_nRowHeight <= 0) return;
    // Whole rows only: a 720 pixel client with a 42 pixel header leaves 678, which holds 16 rows
    // of 42 and 6 spare pixels.
    int v = m_nRowsHeight / m_nRowHeight;

    // The window in view.
    m_tT0 = GuideHalfHourStart(m_tStart);
    m_tT1 = m_tT0 + static_cast<GuideTime>(m_nHours) * 3600;
    const GuideTime t0 = m_tT0, t1 = m_tT1;
    const plat::Color regBorder = f->GetNamedColor("@regBorder");
    const plat::Color selBorder = f->GetNamedColor("@selBorder");
    const CChannelTransArray* shown = ShownChannels();
    const int count = shown ? static_cast<int>(shown->size()) : 0;
    m_nLeftMargin = m_nTopMargin = 0;

    // Scroll strip.
    const int arrows = style->m_nScrollPos;
    // Captures by reference, so the second call, at the row arrows, judges by the final row count
    // and top row and not by the values tested here.
    const auto doesNotFit = [&] { return m_nTopRow > 0 || m_nTopRow + v < count; };
    if (arrows != 0 && frameParent && doesNotFit()) {
        if (arrows == 1 || arrows == 3) {
            // Positions 1 and 3 take the strip from the height, so the rows are counted again: 678
            // less 42 is 636, which holds 15 rows of 42. Positions 2 and 4 narrow the grid and
            // leave the row count alone.
            m_nRowsHeight -= 42;
            v = m_nRowsHeight / m_nRowHeight;
        } else if (arrows == 2 || arrows == 4) {
            m_nGridWidth -= 42;
        }
    }
    if (frameParent) {
        if (arrows == 3 && m_nRowsHeight != client.height()) m_nTopMargin = 30;
        // The strip sits on the left here, so everything moves right by the 42 pixels just taken
        // from the width. An unchanged width means no strip was taken.
        if (arrows == 4 && m_nGridWidth != client.width()) m_nLeftMargin = 42;
    }
    m_rcScrollLeft = m_rcScrollRight = {};
    // A client too short for the header and strip can make the count negative, and the cast to
    // size_t below would turn that into a huge row list.
    v = std::max(v, 0);
    m_arRows.assign(static_cast<size_t>(v), {});
    m_sDateText.clear();
    m_arSlotTexts.clear();
    // A selection below the rows in view (the rows area shrank, or a channel just past them
    // was asked for) scrolls into view and stays on its channel.
    if (v > 0 && m_nCurRow >= v) {
        // The sum of top row and current row stays the same, which keeps the channel: with 15 rows
        // and current row 16, the top row moves down by 2 and the current row becomes 14.
        m_nTopRow += m_nCurRow - (v - 1);
        m_nCurRow = v - 1;
    }

    const int W = m_nGridWidth - m_nChanWidth;
    // At least one hour, so xAt never divides by zero.
    const int H = std::max(m_nHours, 1);
    const int x0 = m_nLeftMargin + m_nChanWidth;
    // The x of a point m minutes into the window.
    const auto xAt = [&](int64_t minutes) {
        // Rounds up to a whole pixel. With W 900 and H 2, minute 30 lands exactly 225 pixels from
        // x0, and minute 15, at 112.5, goes to 113. Slots and cells share this formula, so their
        // edges agree.
        return x0 + static_cast<int>((minutes * W + 60 * H - 1) / (60 * H));
    };
    const GuideTime now = GuideNow();
    const bool focused = exists() && hasFocus();
    const bool twoDevices = f->m_arTunerOrder[1] != -1;

    // The time bar's parts, for the highlight and the labels drawn again over it.
    plat::Rect corner;
    std::vector<plat::Rect> slots;
    // slots and m_arSlotTexts run in parallel, one text for each slot. With a clip, the labels are
    // redrawn just inside that rectangle, which brings back those the highlight covered without
    // drawing the others twice.
    const auto drawSlotLabels = [&](const plat::Rect* clip) {
        if (el4 && !el4->m_texts.empty()) el4->m_texts[0].CreateFont(dc);
        for (size_t j = 0; j < slots.size(); ++j) {
            if (clip) {
                dc.save();
                dc.intersectClip(*clip);
            }
            DrawLabel(dc, el4, slots[j], m_arSlotTexts[j]);
            if (clip) dc.restore();
        }
    };
    const auto drawTimeBar = [&](int y) {
        corner = Inner({m_nLeftMargin + 1, y, m_nChanWidth + m_nLeftMargin - 1, y + m_nHeaderHeight}, el4);
        if (el4) el4->Paint(dc, corner);
        dc.setFont(defaultFont);
        m_sDateText = FormatShortDate(t0);
        DrawLabel(dc, el5, corner, m_sDateText);
        const int n = m_nHours * 2;
        m_arSlotTexts.clear();
        // Two slots an hour, each 1800 seconds after the one before: slot 3 is labelled with the
        // time 90 minutes into the window.
        for (int j = 0; j < n; ++j) m_arSlotTexts.push_back(FormatShortTime(t0 + static_cast<GuideTime>(j) * 1800));
        // The first slot starts a quarter of the header height in, and the last one ends about as
        // much short, which leaves room at both ends for the scroll arrows.
        int left = x0 + m_nHeaderHeight / 4;
        for (int j = 0; j < n; ++j) {
            int right = xAt(30 * (j + 1));
            if (j == n - 1) right = m_nLeftMargin + m_nGridWidth + 1 - m_nHeaderHeight / 4;
            const plat::Rect inner = Inner({left, y, right, y + m_nHeaderHeight}, el4);
            if (el4) el4->Paint(dc, inner);
            slots.push_back(inner);
            left = inner.right;
        }
        drawSlotLabels(nullptr);
        if (!slots.empty()) {
            const int q = slots.front().height() / 4;
            m_rcScrollLeft = {slots.front().left - q, slots.front().top, slots.front().left, slots.front().bottom};
            m_rcScrollRight = {slots.back().right - 2, slots.back().top, slots.back().right - 2 + q, slots.back().bottom};
        }
    };

    plat::Image recImage, serImage;
    bool imagesLoaded = false;

    for (int i = m_nTopRow; i < count && i < m_nTopRow + v; ++i) {
        const int r = i - m_nTopRow;
        const int y = r * m_nRowHeight + m_nTopMargin;
        // Drawn once, with the first row in view and before the check for guide data, so a first
        // channel without a guide still gets the bar. With no channels there is no bar, and
        // corner, slots and the arrow rectangles stay empty.
        if (i == m_nTopRow) drawTimeBar(y);
        int guideIndex = -1;
        const CChannelTrans* channel = RowGuideChannel(i, &guideIndex);
        // A channel without guide data leaves its row blank and its cell list empty. The row keeps
        // its place, so m_arRows still matches the rows on screen.
        if (!channel) continue;
        // shown can't be null here, because count is zero without it and the loop isn't entered.
        const CChannelData& lineup = (*shown)[static_cast<size_t>(i)]->m_Channel;
        const int top = y + m_nHeaderHeight, bottom = top + m_nRowHeight;

        // Channel cell.
        plat::Rect chan = Inner({m_nLeftMargin + 1, top + 1, m_nLeftMargin + m_nChanWidth - 1, bottom - 1}, el5);
        if (el5) {
            el5->Paint(dc, chan);
            const bool panel = !el5->m_design.m_rows.empty() || !el5->m_design.m_elements.empty();
            if (panel) {
                CChannelRec rec(lineup, f);
                // One element serves all the rows, so its layout is worked out again for each
                // channel. The item rectangle must be set before CalcStyleRects, and the drawing
                // uses the result.
                el5->m_rcItem = {0, 0, chan.width(), chan.height()};
                f->CalcStyleRects(*el5, nullptr, &rec);
                el5->DrawElements(dc, chan, &rec, 0, nullptr, false);
            } else {
                if (!el5->m_texts.empty()) el5->m_texts[0].CreateFont(dc);
                DrawLabel(dc, el5, chan, lineup.m_sDesc);
            }
        } else {
            dc.setFont(defaultFont);
            DrawLabel(dc, nullptr, chan, lineup.m_sDesc);
        }

        // Programme cells.
        CRowCells& cells = m_arRows[static_cast<size_t>(r)];
        cells.clear();
        const bool selectedRow = r == m_nCurRow;
        bool selectedOne = false;
        int runLeft = x0;
        const CProgDataArray& progs = channel->m_arProgs;
        for (size_t k = FirstProgInView(progs, t0); k < progs.size(); ++k) {
            const CProgData& p = *progs[k];
            const GuideTime vs = std::max(p.m_start, t0), ve = std::min(p.m_end, t1);
            if (vs >= ve) {
                // Nothing is left after clipping to the window. A programme that ended too early
                // is passed over, while one starting after the window ends the row, which relies
                // on the list running in start order.
                if (p.m_start <= t1) continue;
                break;
            }
            if (p.m_start > t1) break;
            // State.
            int flags = 0;
            bool series = false;
            int capIndex = -1;
            // The first match wins: a programme already over isn't looked up as a booking, a
            // series goes before a single booking, and the free state is asked for only when
            // neither is found.
            if (p.m_start < now && p.m_end < now) {
                flags = rcfPast;
            } else if (f->FindSeries(lineup.GuideKey(), p.m_start, p.m_end, true) >= 0) {
                flags = rcfBooked;
                series = true;
            } else if (const int s = f->FindSchedule(lineup.GuideKey(), p.m_start, p.m_end, true); s >= 0) {
                flags = rcfBooked;
                if (const CRecItem* item = f->ScheduleAt(s)) capIndex = item->m_nCapIndex;
            } else if (f->IsRecordingSlotFree(p.m_start, p.m_end, -1)) {
                flags = rcfFree;
            }
            // Position.
            const int right = xAt(std::max<int64_t>((ve - t0) / 60, 1));
            // A start inside the window sets its own x, so a gap in the guide stays a gap on
            // screen. One at or before the window's start continues from the previous cell, or
            // from x0 at the start of the row.
            const int left = p.m_start > t0 ? xAt((vs - t0) / 60) : runLeft;
            const plat::Rect outer{left, top, right, bottom};
            const plat::Rect inner = outer.inflate(-1, -1);
            // Both ends are inclusive, so at the very second of a change the ending and the
            // starting programme both count as airing; selectedOne then lets only the first be
            // selected.
            const bool airing = p.m_start <= now && now <= p.m_end;
            if (airing) flags |= rcfNow;
            _CBasicPanelStyle* cellEl = airing ? el2 : el1;
            const plat::Rect back = Inner(inner, cellEl);
            plat::Rect text = outer;
            // Selection.
            bool selected = false;
            if (selectedRow && !selectedOne) {
                // Either the airing cell, or the cell under the remembered x. The right edge is
                // excluded, so an x on the border of two cells belongs to the right one.
                selected = m_bFollowNow ? airing : (outer.left <= m_nSelX && m_nSelX < outer.right);
            }
            // Decides the look of the marks, the border and the title. It moves to the selection's
            // element only for a focused cell that is airing.
            _CBasicPanelStyle* textEl = cellEl;
            cellEl->Paint(dc, back);
            if (selected) {
                selectedOne = true;
                // The cell is added to the list further down, so the present size is the index it
                // will get.
                m_nCurCol = static_cast<int>(cells.size());
                m_nCurGuideProg = static_cast<int>(k);
                m_nCurGuideChannel = guideIndex;
                if (focused) {
                    dc.setPen(plat::Pen::none());
                    dc.setBrush(plat::Brush::solid(el3->m_clrStart));
                    if (Rounded(el3)) {
                        const plat::Size c = Corners(*el3, view, *style, back);
                        dc.roundRect(back, c.cx, c.cy);
                    } else {
                        dc.fillRect(back, el3->m_clrStart);
                    }
                    if (airing) textEl = el3;
                }
                PublishSelection(lineup, p, static_cast<int>(k));
                // Selecting the airing cell makes later paints follow whatever is on; selecting
                // another cell pins the selection to its x.
                m_bFollowNow = airing;
                // The time bar above the cell.
                if (!corner.isEmpty()) {
                    // Takes its width from the cell and its height from the time bar, marking the
                    // selected programme's span among the hours.
                    const plat::Rect hl{back.left, corner.top, back.right, corner.bottom};
                    dc.save();
                    if (Rounded(el4)) {
                        const plat::Size c = Corners(*el4, view, *style, hl);
                        dc.intersectClipRoundRect(hl, c.cx, c.cy);
                    }
                    const int alpha = el4 ? el4->m_nAlpha : 255;
                    if (alpha >= 255) dc.fillRect(hl, m_crHighlight);
                    else dc.fillRectArgb(hl, plat::toArgb(m_crHighlight, alpha));
                    dc.restore();
                    drawSlotLabels(&hl);
                }
            }
            // Continuation marks.
            if (p.m_start < t0 || p.m_end > t1) {
                dc.setPen(plat::Pen::none());
                dc.setBrush(plat::Brush::solid(Dimmed(textEl->m_clrStart)));
                const int h = back.height() / 2;
                if (p.m_start < t0) {
                    // The two corner triangles leave a point at half height on the side where the
                    // programme goes on beyond the window, and the title moves 6 pixels clear of
                    // that edge.
                    dc.polygon({{back.left, back.top}, {back.left + h, back.top}, {back.left, back.top + h}});
                    dc.polygon({{back.left, back.top + h - 1}, {back.left + h, back.bottom - 1}, {back.left, back.bottom - 1}});
                    text.left += 6;
                }
                if (p.m_end > t1) {
                    dc.polygon({{back.right, back.top}, {back.right - h, back.top}, {back.right, back.top + h}});
                    dc.polygon(
                        {{back.right, back.top + h - 1}, {back.right - h, back.bottom - 1}, {back.right, back.bottom - 1}});
                    text.right -= 6;
                }
            }
            // Booking mark.
            if (flags & rcfBooked) {
                const int cy = (top + bottom) / 2;
                const plat::Rect mark{outer.right - 6 - 12, cy - 6, outer.right - 6, cy + 6};
                // Loaded at the first booked cell and tried once per pass, even if the files are
                // missing.
                if (!imagesLoaded) {
                    recImage = LoadDesignPicture(*f, "images/guiderec.png");
                    serImage = LoadDesignPicture(*f, "images/guideserrec.png");
                    imagesLoaded = true;
                }
                const plat::Image& img = series ? serImage : recImage;
                if (!img.isNull()) {
                    // Two pixels larger on each side than the drawn mark, then moved 2 left so the
                    // right edge stays 6 pixels inside the cell: a cell ending at 500 has its
                    // picture from 478 to 494.
                    dc.drawImage(img, mark.inflate(2, 2).offset(-2, 0));
                } else {
                    dc.setPen(plat::Pen::solid(plat::rgb(10, 10, 10), 2));
                    dc.setBrush(plat::Brush::solid(plat::rgb(255, 0, 0)));
                    // The second circle of a series goes first, 8 pixels to the left, so the main
                    // one overlaps it.
                    if (series) dc.ellipse(mark.offset(-8, 0));
                    dc.ellipse(mark);
                    dc.setPen(plat::Pen::none());
                    dc.setBrush(plat::Brush::solid(plat::rgb(128, 128, 128)));
                    dc.ellipse(mark.inflate(-4, -4));
                    if (twoDevices) {
                        plat::FontSpec small;
                        small.height = 8;
                        dc.setFont(plat::Font(small));
                        const plat::Color was = dc.setTextColor(kBlack);
                        // Devices count from 1 on screen, so index 0 shows as 1. A series, or a
                        // booking whose index stayed at -1, shows 0.
                        dc.textOut(mark.left + 2, mark.top + 2, plat::strprintf("%d", series ? 0 : capIndex + 1));
                        dc.setTextColor(was);
                        dc.setFont(defaultFont);
                    }
                }
                text.right -= series ? 24 : 16;
            }
            // Free border.
            if (flags & rcfFree) {
                // Drawn after the fill and the marks, so the frame lies on top of them; a style
                // without a border size gets 2 pixels.
                const int size = textEl->m_nBorderSize > 0 ? textEl->m_nBorderSize : 2;
                dc.setPen(plat::Pen::solid(selected ? selBorder : regBorder, size));
                dc.setBrush(plat::Brush::none());
                if (Rounded(textEl)) {
                    const plat::Size c = Corners(*textEl, view, *style, back);
                    dc.roundRect(back, c.cx, c.cy);
                } else {
                    dc.rectangle(back);
                }
            }
            // Title; a size the text style shrank to fit stays with this cell.
            if (!textEl->m_texts.empty()) {
                _CTextStyle& ts = textEl->m_texts[0];
                const int size = ts.m_nSize;
                const unsigned char byWidth = ts.m_bSizeByWidth, byHeight = ts.m_bSizeByHeight;
                DrawLabel(dc, textEl, Inner(text, textEl), p.m_sProgName);
                // Cells of the same kind share this text style, so without putting the values back
                // one long title would shrink those after it.
                ts.m_nSize = size;
                ts.m_bSizeByWidth = byWidth;
                ts.m_bSizeByHeight = byHeight;
            } else {
                dc.setFont(defaultFont);
                DrawLabel(dc, nullptr, Inner(text, textEl), p.m_sProgName);
            }
            // Keeps the full rectangle without margins, so neighbouring cells meet with no dead
            // pixels between them, and its left edge can serve as the selection's x.
            cells.push_back({flags, guideIndex, static_cast<int>(k), i, outer});
            runLeft = outer.right;
            if (outer.right >= m_nLeftMargin + m_nGridWidth) break;
        }
        // Selection repair: the cell holding the start, else the last one.
        if (selectedRow && !selectedOne && !progs.empty() && !cells.empty()) {
            m_nCurGuideProg = static_cast<int>(progs.size()) - 1;
            m_nCurCol = static_cast<int>(cells.size()) - 1;
            for (size_t c = 0; c < cells.size(); ++c) {
                const CProgData& p = *progs[static_cast<size_t>(cells[c].m_nGuideProg)];
                if (p.m_start <= m_tStart && m_tStart < p.m_end) {
                    m_nCurCol = static_cast<int>(c);
                    m_nCurGuideProg = cells[c].m_nGuideProg;
                    break;
                }
            }
            m_nSelX = cells[static_cast<size_t>(m_nCurCol)].m_rc.left;
            m_nSelY = cells[static_cast<size_t>(m_nCurCol)].m_rc.top;
            m_bFollowNow = false;
            m_bRepaintAgain = true;
        }
    }

    // Time-bar arrows.
    const plat::Color scroll = f->GetNamedColor("@scrollColor");
    dc.setPen(plat::Pen::none());
    dc.setBrush(plat::Brush::solid(scroll));
    if (!m_rcScrollLeft.isEmpty()) {
        const plat::Rect& a = m_rcScrollLeft;
        dc.polygon({{a.left, (a.top + a.bottom) / 2}, {a.right, a.top}, {a.right, a.bottom}});
    }
    if (!m_rcScrollRight.isEmpty()) {
        const plat::Rect& a = m_rcScrollRight;
        dc.polygon({{a.right, (a.top + a.bottom) / 2}, {a.left, a.top}, {a.left, a.bottom}});
    }

    // Row arrows.
    m_rcScrollUp = m_rcScrollDown = {};
    if (frameParent && arrows != 0 && doesNotFit()) {
        int t = 40;
        const CFontState st = f->GetFontState();
        // In a window the arrows shrink with it, up to 40 pixels: 640 by 360 gives the least of
        // 40, 32 and 18, so 18.
        if (st.bWindowMode) t = std::min({40, st.rcWindow.width() / 20, st.rcWindow.height() / 20});
        plat::Rect base;
        // The y where the last row ends. Only positions 2 and 4 use it, and their top margin is
        // zero.
        const int bandTop = m_nRowHeight * v + m_nHeaderHeight;
        switch (arrows) {
        case 1: {
            // Centres a pair of arrows, each t wide, with base as the right one. At a width of
            // 1200 and t 40 the pair starts at 560 and base spans 600 to 640.
            const int xb = client.left + (client.width() - 2 * t) / 2;
            base = {xb + t, client.bottom - t, xb + 2 * t, client.bottom};
            break;
        }
        case 3: {
            const int xb = client.left + (client.width() - 2 * t) / 2;
            base = {xb + t, client.top, xb + 2 * t, client.top + t};
            break;
        }
        case 2: base = {client.right - t, client.top + bandTop - t + 10, client.right, client.top + bandTop}; break;
        default: base = {client.left, client.top + bandTop - t + 10, client.left + t, client.top + bandTop}; break;
        }
        const int half = base.width() / 2;
        if (m_nTopRow + v < count) {
            dc.polygon({{base.left, base.top}, {base.right, base.top}, {base.left + half, base.top + half}});
            // Set only together with a drawn arrow; both rectangles were emptied above, so an
            // empty one means there is nothing to scroll to on that side.
            m_rcScrollDown = {base.left, base.top, base.right, base.top + half};
        }
        if (m_nTopRow > 0) {
            // The up arrow stands to the left of the down arrow in a horizontal strip and above it
            // in a vertical one.
            const plat::Rect up = arrows == 1 || arrows == 3 ? base.offset(-base.width(), 0) : base.offset(0, -base.height());
            dc.polygon({{up.left + half, up.top}, {up.right, up.top + half}, {up.left, up.top + half}});
            m_rcScrollUp = {up.left, up.top, up.right, up.top + half};
        }
    }
}
