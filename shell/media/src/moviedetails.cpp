// The player's requests to the movie library: its playback events become movie events, and
// its information request opens the playing movie's details over the video.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "app/details.h"
#include "app/mainframe.h"
#include "app/osdcomposer.h"
#include "design/records.h"
#include "media/movieprovider.h"
#include "plat/base/text.h"
#include "plat/ui/window.h"
#include "plat/xml/dom.h"
#include "shelltv/epgprovider.h"
#include "shelltv/guiderecs.h"

namespace {

// The frame's play kind of a TV item (a recording played from the recorded-TV view).
constexpr int kPlayKindTV = 8;
// The player's state bit of a picture it draws itself, not inside a window of the desktop.
constexpr int kPlayerStateExclusive = 4;
// The name the details' picture goes to the player under (the panel's hand-off uses it).
constexpr const char* kDetailsImageName = "Global\\KetTVPVR_Image";
// The level the details window is listed with in the composer.
constexpr int kDetailsLevel = 1;

// A rectangle less a tenth of its width on the left and right and a sixth of its height at
// the top and bottom.
plat::Rect Shrunk(const plat::Rect& r) {
    const int dx = r.width() / 10, dy = r.height() / 6;
    return {r.left + dx, r.top + dy, r.right - dx, r.bottom - dy};
}

// The index of the last details panel of the view with that id; -1 when it has none.
int LastPanelNamed(const _CViewPanel& view, std::string_view id) {
    for (size_t i = view.m_details.size(); i-- > 0;)
        if (view.m_details[i].m_sId == id) return static_cast<int>(i);
    return -1;
}

}  // namespace

void CMoviesDataProvider::DetailsFontScale(int sourceHeight, int& num, int& den) {
    if (sourceHeight <= 319) num = 13, den = 10;
    else if (sourceHeight <= 479) num = 125, den = 100;
    else if (sourceHeight <= 799) num = 110, den = 100;
    else num = 1, den = 1;
}

void CMoviesDataProvider::CloseInfoOverVideo() {
    CDetails::Close(m_pDetails);
    m_pDetailsRec.reset();
}

int CMoviesDataProvider::ShowInfoOverVideo(int kind, const int32_t* record) {
    CMainFrame* f = MoviesFrame();
    if (!f || !record) return 0;
    const int32_t srcW = record[0], srcH = record[1], dstW = record[4], dstH = record[5];
    const auto target = static_cast<plat::WindowHandle>(static_cast<uint32_t>(record[6]));
    plat::Window* video = plat::Window::fromHandle(target);
    // 1. The composer draws into the record's window; an open details window goes.
    if (!m_pDrawList) {
        auto list = std::make_unique<CTVBitmapDrawList>(f);
        CTVBitmapDrawList* raw = list.get();
        raw->m_nMode = 0;
        raw->m_sToPlayerName = kDetailsImageName;
        // The composed picture reaches the player through the details panel; clearing takes
        // the picture of that name off the video.
        raw->m_toPlayer = [this, raw](const plat::Image* picture, const plat::Rect& at) {
            if (!picture) {
                if (raw->m_pFrame) raw->m_pFrame->ClearOSDBitmap(kDetailsImageName, nullptr);
                return;
            }
            if (_CBasicPanelStyle* panel = m_pDetails ? m_pDetails->Panel() : nullptr)
                panel->RenderToPlayer(*picture, at.left, at.top, at.width(), at.height(), 100);
        };
        m_pDetailsRoad = std::make_unique<CDrawListRoad>(*raw, std::string(), kDetailsLevel);
        m_pDrawList = std::move(list);
    }
    auto& list = static_cast<CTVBitmapDrawList&>(*m_pDrawList);
    list.m_hTarget = target;
    CloseInfoOverVideo();
    // 2. The video window on the screen, and the details inside it.
    plat::Rect videoRect = video ? video->windowRect() : plat::Rect{};
    list.m_rcVideo = videoRect;
    plat::Rect rc = Shrunk(videoRect);
    // 4. The panel: the movie's, or the TV view's while the recorded-TV view is current.
    const bool tvView = m_isRecordedView ? m_isRecordedView() : f->m_nViewId == 8;
    const char* viewId = tvView ? "_tvview_" : "_movie_files_";
    const char* panelId = tvView ? "programexdtlsfull" : "moviedesc";
    // 5. Over the video the details take the picture's own measures.
    int num = 1, den = 1;
    if (kind == 1) {
        list.m_nNativeWidth = srcW;
        list.m_nNativeHeight = srcH;
        videoRect = {0, 0, dstW, dstH};
        list.m_rcVideo = videoRect;
        rc = Shrunk(videoRect);
        const plat::WindowHandle playerWnd = f->GetPlayerWindow();
        if (playerWnd != plat::kNoWindow && (f->PlayerState() & kPlayerStateExclusive) == 0)
            if (const plat::Window* player = plat::Window::fromHandle(playerWnd)) {
                const plat::Point at = player->windowRect().topLeft();
                rc = rc.offset(at.x, at.y);
            }
        DetailsFontScale(srcH, num, den);
    }
    // 6. The window over the details rectangle.
    _CViewPanel* view = f->FindView(viewId);
    const int panel = view ? LastPanelNamed(*view, panelId) : -1;
    if (panel < 0) {
        f->LogMessage(plat::strprintf("Movie details: the design has no panel \"%s\" in \"%s\"", panelId, viewId));
        return 1;
    }
    _CBasicPanelStyle& style = view->m_details[static_cast<size_t>(panel)];
    if (style.m_rcItem.isEmpty()) style.m_rcCell = style.m_rcItem = {0, 0, rc.width(), rc.height()};
    auto wnd = std::make_unique<CDetails>(f, panel, view);
    wnd->m_nScaleNum = num;
    wnd->m_nScaleDen = den;
    // 3. Over the video it draws through the composer; otherwise it is a window as any.
    if (kind == 1) wnd->m_pComposer = m_pDetailsRoad.get();
    const uint32_t ex = plat::WS_EX_TOPMOST | (kind == 1 ? plat::WS_EX_LAYERED : 0u);
    m_pDetails = std::move(wnd);
    // The class is an anonymous one (double clicks, arrow cursor): nobody looks the window up
    // by name, so it is not published to other processes as a named top-level window.
    if (!m_pDetails->CreateEx(ex, {}, {}, plat::WS_POPUP, rc, video, 0, std::nullopt)) {
        f->LogMessage("Movie details: the window could not be made");
        m_pDetails.reset();
        return 1;
    }
    // 7. Keyed on black over the video.
    if (kind == 1) m_pDetails->setLayeredAttributes(plat::rgb(0, 0, 0), 255, plat::LWA_COLORKEY);
    // 8.
    m_pDetails->move(rc, false);
    // 9. The record: the playing TV item (the frame selects it too), else the playing movie.
    if (f->m_nCurMovieView == kPlayKindTV) {
        const std::unique_ptr<CChanProgDataEx> item = MakeGuideSelection(f->m_playedRec.m_Channel, &f->m_playedRec.m_Prog);
        auto shown = std::make_unique<CChanProgExRec>(*item, f);
        shown->m_pDoc = item->m_pDoc;
        // The frame keeps a copy of its own: it replaces or refuses its selection as it likes.
        auto selected = std::make_unique<CChanProgExRec>(*item, f);
        selected->m_pDoc = item->m_pDoc;
        f->SetSelectedRecord(selected.release());
        m_pDetailsRec = std::move(shown);
    } else {
        auto movie = std::make_unique<CMovieData>();
        const std::string info = plat::trim(f->m_sCurMovieInfo);
        movie->SetInfoText(info.empty() ? std::string("<Info></Info>") : info);
        movie->m_pInfoDoc = std::make_unique<plat::xml::Document>();
        movie->m_pInfoDoc->loadXml(movie->InfoText());
        m_pDetailsRec = std::move(movie);
    }
    m_pDetails->SetRecord(m_pDetailsRec.get(), false);
    // 10. Over the video the picture goes to the player at once, not at the window's first
    // exposure on the screen (which shows nothing of it: it is keyed out).
    m_pDetails->ShowOnTop();
    if (kind == 1) m_pDetails->OnPaint(nullptr);
    return 1;
}

int CMoviesDataProvider::OnPlayerEvent(uint32_t wParam, uint32_t lParam) {
    CMovieData movie;
    const CMainFrame* f = MoviesFrame();
    const std::string info = f ? plat::trim(f->m_sCurMovieInfo) : std::string();
    movie.SetInfoText(info.empty() ? std::string("<Info></Info>") : info);
    movie.m_pInfoDoc = std::make_unique<plat::xml::Document>();
    movie.m_pInfoDoc->loadXml(movie.InfoText());
    FireEvent(static_cast<int>(wParam & 0xFFFF), &movie, static_cast<int>(wParam >> 16), lParam & 0xFFFF,
              lParam >> 16);
    return 1;
}
