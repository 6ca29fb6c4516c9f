/*
 * Shows a caption over a player window. ShowTitle stores the text, scheme and owner, has Render
 * build one picture from them, and starts the hide and fade timers; the paint handler then either
 * hands that picture to the active player's presenter or draws it in the panel's own window.
 * Render first asks the design manager, which reads its values through a CTitleDataProvider lent
 * for that one call, and draws plain lines itself if no picture comes back. ShowTitle must run
 * before painting or resizing has any effect, because it sets the owner and clears m_bHidden.
 */
#include "TitleBar.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "PlayerSurface.h"
#include "PlayerWindows.h"
#include "plat/gfx/canvas.h"
#include "records/guidetime.h"

namespace ketdvd {

namespace {

constexpr uintptr_t kFadeTimer = 10, kHideTimer = 11;

// The size test comes first because std::equal with three iterators would read past the end of a
// shorter b. The casts keep bytes above 127 from reaching tolower as negative values, which is
// undefined.
bool EqualNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower((unsigned char)x) == std::tolower((unsigned char)y); });
}

// Empty lines are dropped, so "a\n\nb" gives two lines and Render's index 1 is the second line
// that has text. After the last line a becomes size + 1, which ends the loop.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t a = 0;
    while (a <= text.size()) {
        size_t e = text.find('\n', a);
        if (e == std::string::npos) e = text.size();
        if (e > a) lines.push_back(text.substr(a, e - a));
        a = e + 1;
    }
    return lines;
}

// Used for measuring only: "Film[$t1:30" is measured as "Film1:30". The search resumes at the
// erased place, since the next marker may have moved there.
std::string WithoutMarkers(std::string s) {
    for (const char* m : {"[0", "0]", "[$t"})
        for (size_t p = s.find(m); p != std::string::npos; p = s.find(m, p)) s.erase(p, std::strlen(m));
    return s;
}

// Compares the dates after conversion to local time, so two times on either side of local midnight
// count as different days.
bool SameLocalDate(GuideTime a, GuideTime b) {
    const plat::LocalTime x = GuideToLocal(a), y = GuideToLocal(b);
    return x.year == y.year && x.month == y.month && x.day == y.day;
}

// The base size all panel measures scale from: a client height of 480 gives 16, and 660 or more
// gives 22. The font zoom comes after that cap, so a zoom of 50 turns 22 into 33. Without an owner
// the result is 0.
int32_t ScaleUnit(const CPlayerWindow* owner) {
    const int h = owner ? owner->clientRect().height() : 0;
    int32_t f = std::min(h / 30, 22);
    if (App().m_nFontZoom != 0) f += f * App().m_nFontZoom / 100;
    return f;
}

} // namespace

// ---- the data source

std::string CTitleDataProvider::GetDataValue(const std::string& name) {
    CKetDVDPlayerApp& app = App();
    CFilePlayer* file = SurfaceFilePlayer();
    // With no file player there is only a DVD's title to give; other names yield an empty string.
    if (!file) return SurfaceDVDPlayer() && name == "title" ? app.m_sTitle : std::string();
    std::string title = app.m_sTitle;
    std::string subtitle = file->m_sItemSubtitle;
    if (subtitle.empty()) {
        if (file->m_bFlash || file->m_bNetStream) {
            subtitle = app.GetDetail("Overview");
            if (subtitle.size() > 160) subtitle = subtitle.substr(0, 160) + "...";
        } else {
            std::string path;
            if (file->m_nCurrent >= 0 && size_t(file->m_nCurrent) < file->m_aFiles.size())
                path = file->m_aFiles[size_t(file->m_nCurrent)].file;
            // The slash is tried only when the path has no backslash. "/v/a.b.mkv" becomes "a.b",
            // as only the last extension goes.
            size_t cut = path.rfind('\\');
            if (cut == std::string::npos) cut = path.rfind('/');
            subtitle = cut == std::string::npos ? path : path.substr(cut + 1);
            if (const size_t dot = subtitle.rfind('.'); dot != std::string::npos) subtitle.erase(dot);
        }
    }
    // A subtitle that only repeats the title is dropped. This must precede the swap below, so that
    // a bare "Movie" is not promoted to the title.
    if (EqualNoCase(subtitle, title) || EqualNoCase(subtitle, "Movie")) subtitle.clear();
    // A lone subtitle moves up: an untitled clip.avi shows "clip" as its title and no subtitle.
    if (title.empty()) std::swap(title, subtitle), subtitle.clear();
    if (name == "title") return title;
    if (name == "subtitle") return subtitle;
    if (!file->m_bHasDetails) return {};
    const CProgramDetails& d = file->m_details;
    if (name == "channumber") return std::to_string(d.chanNumber);
    if (name == "chansubnumber") return d.chanSubNumber > 1 ? std::to_string(d.chanSubNumber) : std::string();
    if (name == "chandesc") return d.chanDesc;
    if (name == "progname") return d.progName;
    if (name == "progdesc") return d.progDesc;
    if (name == "tvstatus") return "1";
    // A template: the first token found is replaced at every occurrence.
    const GuideTime now = GuideNow();
    // The order of this list decides which token counts as first, not the position in the name.
    for (const char* token : {"starttime", "startdate", "endtime", "enddate", "duration"}) {
        if (name.find(token) == std::string::npos) continue;
        const std::string t = token;
        // A missing time leaves the value empty, so the token vanishes from the text. The end date
        // is also left out when it is today or the start's own day. The duration is in minutes
        // without whole days: a difference of 5400 gives 90.
        std::string value;
        if (t == "starttime") value = d.start ? FormatShortTime(d.start) : "";
        else if (t == "endtime") value = d.end ? FormatShortTime(d.end) : "";
        else if (t == "startdate") value = !d.start ? "" : SameLocalDate(d.start, now) ? "Today" : FormatShortDate(d.start);
        else if (t == "enddate")
            value = !d.end || SameLocalDate(d.end, now) || (d.start && SameLocalDate(d.end, d.start)) ? ""
                                                                                                    : FormatShortDate(d.end);
        else if (d.start && d.end) value = std::to_string((d.end - d.start) % 86400 / 60);
        std::string out = name;
        // The search goes on behind the inserted value, so a value that contained the token could
        // not loop for ever.
        for (size_t p = out.find(t); p != std::string::npos; p = out.find(t, p + value.size())) out.replace(p, t.size(), value);
        return out;
    }
    return {};
}

// ---- the panel

CTitleBar::CTitleBar() {
    using namespace plat;
    m_fontText = ArialSpec(-22, FW_BOLD);
    onMessage(WM_PAINT, [this](WParam, LParam) {
        Canvas* dc = paintCanvas();
        CPlayerWindow* player = SurfacePlayer();
        if (OsdMode() && player) {
            Region empty;
            // With an empty region the window covers no pixels, leaving the presenter's copy as
            // the visible one.
            setRegion(&empty);
            ShowOsdImage(player, "Title", *this, m_bmpImage, VideoTransparency(player));
        } else if (!m_bHidden && dc && !m_bmpImage.isNull()) {
            const Rect c = clientRect();
            const Rect dst = Rect::fromSize((c.width() - m_bmpImage.width()) / 2, (c.height() - m_bmpImage.height()) / 2,
                                            m_bmpImage.width(), m_bmpImage.height());
            // The test against 255 also keeps the alpha within uint8_t; the last fade step reaches
            // 256 and takes the plain copy instead.
            if (m_bFadeIn && m_nAlpha < 255) dc->alphaBlend(dst, m_bmpImage, m_bmpImage.rect(), uint8_t(m_nAlpha));
            else dc->blit(dst.left, dst.top, dst.width(), dst.height(), m_bmpImage, 0, 0);
        }
        return LResult(0);
    });
    // Reports the background as erased, so it is not cleared before each paint, which would
    // flicker.
    onMessage(WM_ERASEBKGND, [](WParam, LParam) { return LResult(1); });
    onMessage(WM_TIMER, [this](WParam w, LParam) {
        if (w == kFadeTimer) {
            // Paints what is still pending at the old alpha before the next step. From 64 in steps
            // of 16 the fade ends on the twelfth tick, at 256.
            update();
            m_nAlpha += 16;
            invalidate();
            update();
            if (m_nAlpha >= 255) {
                killTimer(kFadeTimer);
                m_bFadeIn = false;
            }
        } else if (w == kHideTimer) {
            // Makes the timer fire once. The close is posted, not sent, so this handler returns
            // before it is processed.
            killTimer(kHideTimer);
            m_bHideTimerOn = false;
            show(SW_HIDE);
            post(WM_CLOSE);
        }
        return LResult(0);
    });
    onMessage(WM_SIZE, [this](WParam, LParam) {
        // Sizes that arrive before ShowTitle has set an owner are ignored. Render comes before the
        // repaint so that the new picture is the one painted.
        if (m_pOwner) {
            Render();
            invalidate();
            update();
        }
        return LResult(0);
    });
    onMessage(WM_KEYDOWN, [this](WParam w, LParam) {
        // These four keys go to the window that opened the panel; other keys go to the active
        // player.
        if (w == VK_BACK || w == VK_ESCAPE || w == VK_UP || w == VK_DOWN) {
            if (m_pOwner) m_pOwner->post(WM_KEYDOWN, w, 0);
        } else if (CPlayerWindow* p = SurfacePlayer()) {
            p->send(WM_KEYDOWN, w, 0);
        }
        return LResult(0);
    });
    onMessage(WM_MOUSEWHEEL, [this](WParam w, LParam) {
        // Wheel steps become Up and Down keys and take the key handler above, so they reach the
        // owner too.
        send(WM_KEYDOWN, hiWordSigned(uint64_t(w)) > 0 ? VK_UP : VK_DOWN, 0);
        return LResult(1);
    });
    onMessage(WM_APPCOMMAND, [this](WParam w, LParam l) {
        if (appCommandCode(l) == APPCOMMAND_BROWSER_BACKWARD) post(WM_KEYDOWN, VK_BACK, 0);
        else if (CPlayerWindow* p = SurfacePlayer()) p->send(WM_APPCOMMAND, w, l);
        return LResult(1);
    });
    onMessage(WM_DESTROY, [this](WParam, LParam) {
        killTimer(kFadeTimer);
        killTimer(kHideTimer);
        show(SW_HIDE);
        CPlayerWindow* player = SurfacePlayer();
        auto* file = dynamic_cast<CFilePlayer*>(player);
        auto* dvd = dynamic_cast<CDVDPlayer*>(player);
        // Decides which surface must be cleaned: the presenter, under the same name the paint
        // handler used, or else the owner's window, which repaints the area the panel covered.
        const bool osd = file ? (file->m_nRendererMode == 3 || (file->m_nRendererMode == 2 && file->m_nVideoTrans != 0))
                              : DvdExclusiveOsdMode(dvd);
        if (player && osd) {
            RemoveOsdImage(player, "Title");
        } else if (m_pOwner && m_pOwner->exists()) {
            m_pOwner->invalidate();
            m_pOwner->update();
        }
        return LResult(0);
    });
}

CTitleBar::~CTitleBar() {
    // The window goes while the members its handlers use still exist; then the handlers, which
    // capture this, are dropped.
    if (exists()) destroy();
    clearMessageMap();
}

bool CTitleBar::Create(CPlayerWindow* player) {
    const plat::Rect p = player->windowRect();
    plat::CreateParams cp;
    cp.className = "KetTitleBar";
    cp.classStyle = plat::CS_DBLCLKS;
    cp.style = plat::WS_POPUP;
    cp.parent = player->handle();
    // A strip 26 high, inset 20 from the player's top and sides; player must not be null.
    cp.rect = plat::Rect{p.left + 20, p.top + 20, p.right - 20, p.top + 46};
    return create(cp);
}

bool CTitleBar::OsdMode() const {
    CPlayerWindow* player = SurfacePlayer();
    if (auto* file = dynamic_cast<CFilePlayer*>(player)) return FileVideoOsdMode(file);
    return DvdExclusiveOsdMode(dynamic_cast<CDVDPlayer*>(player));
}

void CTitleBar::ShowTitle(CPlayerWindow* owner, const std::string& text, int32_t displayMs, int32_t scheme, int32_t) {
    m_sText = text;
    m_nScheme = scheme;
    m_pOwner = owner;
    Render();
    // A second call replaces the running countdown, so the new text gets its full time. A
    // displayMs of 0 keeps the panel up with no timer.
    if (m_bHideTimerOn) {
        killTimer(kHideTimer);
        m_bHideTimerOn = false;
    }
    if (displayMs != 0) {
        setTimer(kHideTimer, displayMs);
        m_bHideTimerOn = true;
    }
    // m_bFadeIn turns false once a fade has finished or was not wanted, so later titles appear at
    // full strength at once.
    if (m_bFadeIn && App().m_bUseFade) {
        m_nAlpha = 64;
        setTimer(kFadeTimer, 40);
        m_bHidden = false;
    } else {
        m_bFadeIn = false;
        m_bHidden = false;
        m_nAlpha = 255;
    }
}

void CTitleBar::Render() {
    using namespace plat;
    CKetDVDPlayerApp& app = App();
    const int32_t F = ScaleUnit(m_pOwner);
    m_fontText = ArialSpec(-F, FW_NORMAL);
    const FontSpec bold = ArialSpec(-F - 2, FW_BOLD);
    const Rect oc = m_pOwner ? m_pOwner->clientRect() : clientRect();
    const int32_t measureWidth = std::max(1, oc.width() - 2 * (F * 16 / 22));
    const uint32_t wrap = DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX;
    m_nWidth = m_nHeight = m_nLineCount = 0;
    const std::vector<std::string> lines = SplitLines(m_sText);
    // The second line is measured in the larger bold font, the others in the plain one.
    for (size_t i = 0; i < lines.size(); ++i) {
        const Rect r = measureTextCached(Font::cached(i == 1 ? bold : m_fontText), WithoutMarkers(lines[i]), wrap,
                                         measureWidth);
        m_nHeight += r.height() + 2;
        m_nWidth = std::max(m_nWidth, int32_t(r.width()));
        ++m_nLineCount;
    }
    m_nHeight += F * 48 / 22;
    // The panel spans the owner's whole width, whatever its lines measured.
    m_nWidth = oc.width();
    m_bmpImage = plat::Image();
    if (app.m_pUIMgr) {
        const bool tv = SurfaceFilePlayer() && SurfaceFilePlayer()->m_bHasDetails;
        const std::string module = tv ? "_tvview_" : "moviePanels", panel = tv ? "programdtls" : "titlePanel";
        CTitleDataProvider provider;
        // The provider lives on the stack, so the source must be reset before this block ends. The
        // scale rectangle is likewise cleared right after drawing.
        app.m_pDataProvider->SetSource(&provider);
        app.m_pUIMgr->SetUIScaleRect(oc.left, oc.top, oc.width(), oc.height());
        app.m_pUIMgr->CalcUIRects(module, panel, oc.left, oc.top, oc.width(), oc.height());
        DispatchRef pict;
        app.m_pUIMgr->DrawUI(module, panel, -1, app.m_pDataProvider, &pict);
        app.m_pUIMgr->ClearUIScaleRect();
        app.m_pDataProvider->SetSource(nullptr);
        // Take moves the picture out, and its size replaces the measured one. Without an image,
        // control falls through to the plain drawing below.
        if (auto* p = dynamic_cast<CNDXPicture*>(pict.get()); p && p->HasImage()) {
            m_bmpImage = p->Take();
            m_nWidth = m_bmpImage.width();
            m_nHeight = m_bmpImage.height();
            return;
        }
    }
    const CDispParams& disp = app.m_disp;
    m_bmpImage = plat::Image(std::max(1, m_nWidth), std::max(1, m_nHeight));
    const Color fill = m_nScheme == 0 ? rgb(128, 164, 128) : m_nScheme == 1 ? rgb(0, 64, 128) : disp.infoColor;
    const Color text = m_nScheme == -1 ? disp.infoTextColor : disp.fontColor;
    Canvas dc(m_bmpImage);
    dc.fillRect(m_bmpImage.rect(), fill);
    dc.setTextColor(text);
    dc.setBackTransparent(true);
    dc.setFont(Font::cached(m_fontText));
    const int32_t M = F * 32 / 22;
    int32_t y = M;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const int32_t h = measureTextCached(Font::cached(m_fontText), line, wrap, measureWidth).height();
        Rect r{M, y, m_nWidth - M, y + h + 24};
        // Only the first line is split: the text behind the marker is drawn right-aligned and
        // dimmed on the same row. If the left part is all spaces, npos + 1 is 0 and the erase
        // empties it.
        const size_t split = i == 0 ? line.find("[$t") : std::string::npos;
        if (split != std::string::npos) {
            std::string left = line.substr(0, split);
            left.erase(left.find_last_not_of(' ') + 1);
            dc.drawText(left, r, DT_WORDBREAK | DT_NOPREFIX);
            dc.setTextColor(DimColor(text, 3, 4));
            Rect rr = r;
            dc.drawText(line.substr(split + 3), rr, DT_WORDBREAK | DT_NOPREFIX | DT_RIGHT);
            dc.setTextColor(text);
        } else {
            dc.drawText(line, r, DT_WORDBREAK | DT_NOPREFIX);
        }
        y += h;
        // A rule separates the title from further lines, so a single line gets none; the 2 added
        // to y makes room for it.
        if (i == 0 && lines.size() > 1) {
            dc.setPen(Pen::solid(DimColor(text, 2, 3)));
            dc.moveTo({M, y + 1});
            dc.lineTo({m_nWidth - M, y + 1});
            y += 2;
        }
    }
}

} // namespace ketdvd
