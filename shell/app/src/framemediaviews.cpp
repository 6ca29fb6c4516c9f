// The media views' set-ups: movies, music, photos, the file browser, internet radio and
// internet video. Each follows the common set-up sequence with the steps of its own: the
// start view of the profile, its provider's view mode, the second list of the music views,
// the selection records the information windows show, and the state the file browser and
// the internet video search leave in the view history to be rebuilt on going back.
#include <algorithm>
#include <exception>
#include <stdexcept>

#include "app/details.h"
#include "app/mainframe.h"
#include "app/titlewnd.h"
#include "app/viewsetup.h"
#include "media/mediaproviders.h"
#include "providers/filebrowser.h"
#include "providers/internetvideo.h"
#include "shelltv/epgview.h"
#include "skin/genprogress.h"
#include "skin/htpcmenu.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/com/variant.h"
#include "plat/dialog/common.h"
#include "plat/registry/profile.h"
#include "plat/ui/messages.h"
#include "framehelpers.h"

namespace {

constexpr const char* kNoView = "@Cannot find the view in current design !";

// The start view a media module names in the profile (section's "InitView"); an empty value
// stands for the module's own view.
std::string StartView(const char* section, const char* def, const char* whenEmpty) {
    // Two fallbacks meet here. def goes to the profile as the default for InitView, while
    // whenEmpty replaces a value that comes back empty. For the movies, an InitView stored as an
    // empty text gives "_movies_", not "_movies1_".
    std::string v = plat::appProfile().getString(section, "InitView", def);
    return v.empty() ? std::string(whenEmpty) : v;
}

// Sets the menu filter for one menu build.
struct MenuFilter {
    // The filter lives in the frame, so it holds for every menu build while this object exists.
    // The callers therefore put it in a block of its own around OpenViewWindows.
    MenuFilter(CMainFrame& f, std::function<bool(const _CMenuLine&)> skip) : frame(f) {
        frame.m_skipMenuLine = std::move(skip);
    }
    // Runs on an exception too, so an abandoned set-up leaves no filter behind. It sets the filter
    // to none and does not bring back an earlier one, so two MenuFilter objects must not be
    // nested.
    ~MenuFilter() { frame.m_skipMenuLine = nullptr; }
    CMainFrame& frame;
};

// A line whose pick list's state-dependent command word has no current form is left out.
std::function<bool(const _CMenuLine&)> SkipStatelessLines(CMainFrame& f) {
    // Lines without a pick list, or whose pick list has no command word, are kept. The frame is
    // captured by reference and asked during the menu build, so the answer follows the state at
    // that moment, and the returned function must not outlive the frame.
    return [&f](const _CMenuLine& line) {
        return line.m_pPickList && !line.m_pPickList->m_sFunction.empty() &&
               f.GetStateCommand(line.m_pPickList->m_sFunction).empty();
    };
}

// The positions of the history record onto a list window.
void TakePositions(CViewListWnd* list, const CViewHistRec& rec) {
    // Callers pass m_pViewList.get(), which is null when the view has no list, so a null list is
    // simply passed over.
    if (!list) return;
    list->SetPositions(rec.m_nListTop, rec.m_nListRow, rec.m_nListColumn);
}

}  // namespace

// --- shared steps ------------------------------------------------------------------------------

bool CMainFrame::FireModuleEvent(int module, int event, const std::vector<CParamValue>& values) {
    // Looks up the module's record first and then the event within it. If either is missing the
    // result is false at once, with nothing logged and no action run.
    const CModuleEventRec* rec = FindEvent(module, {});
    const CModuleEvent* e = rec ? rec->FindEvent(event) : nullptr;
    if (!e) return false;
    // The module's parameters in their order, with the values the event brought and the
    // module's type; a parameter without a value is left out.
    std::vector<CParamValue> params;
    for (const auto& p : rec->m_arParams) {
        CParamValue v{p->m_sName, {}, p->m_nType};
        // There is no break, so if the same name is given twice the last value wins. The type
        // comes from the module's own parameter and not from the given value, and given names the
        // module does not know are dropped.
        for (const CParamValue& given : values)
            if (given.m_sName == p->m_sName) v.m_sValue = given.m_sValue;
        if (!v.m_sValue.empty()) params.push_back(std::move(v));
    }
    // Both log entries are written before the actions run, so an event whose actions fail is still
    // on record.
    LogEvent(m_sDataFolder, *e, params);
    LogMessage(plat::strprintf("Module %d event %d", module, event));
    // Playing files and home-control devices never take over the default.
    constexpr unsigned kCancelKinds = kAllActionKinds & ~((1u << eatInternal) | (1u << eatDevice));
    // All kinds of action may run, but the second mask has the bits of eatInternal and eatDevice
    // cleared. Those two kinds run without counting towards the result that providers get back
    // through m_events.
    return RunEventActions(*e, params, kAllActionKinds, kCancelKinds);
}

// Does nothing without a player. The four values are passed as 32-bit integers in the order x, y,
// width, height, and no result is asked for. InitMusicView also calls this with four zeros when
// there is no image window to place the picture in.
void CMainFrame::MusicPlayerShowWindow(int x, int y, int w, int h) {
    if (!m_musicPlayer) return;
    plat::Variant args[4] = {plat::Variant(int32_t(x)), plat::Variant(int32_t(y)), plat::Variant(int32_t(w)),
                             plat::Variant(int32_t(h))};
    m_musicPlayer->invoke(19, plat::InvokeKind::Method, std::span<plat::Variant>(args, 4), nullptr);
}

// m_pListWnd2 is a bare pointer to the object m_pViewList2 owns, so both are cleared together. The
// window is destroyed before its object is freed. Calling this without a second list is harmless.
void CMainFrame::DeleteSecondListWindow() {
    if (m_pViewList2) {
        if (m_pViewList2->exists()) {
            m_pViewList2->show(plat::SW_HIDE);
            m_pViewList2->destroy();
        }
        m_pViewList2.reset();
    }
    m_pListWnd2 = nullptr;
}

namespace {

// The movies view's history values: the rows the list window shows at once and its
// current item.
void MoviesHistValues(CMainFrame& f, CViewHistRec& rec) {
    // Reads the frame's list window and provider as they are at the call. InitMoviesView calls
    // this before NewListWindow, so the values describe the list being left, although they are
    // stored in the record of the view being opened. Without a list the record keeps the values it
    // came with.
    CViewListWnd* l = f.m_pViewList.get();
    if (!l) return;
    rec.m_nValue = l->m_nCurIndex;
    int rowHeight = 0;
    if (f.m_pCurProvider)
        if (_CBasicPanelStyle* panel = f.m_pCurProvider->GetViewPanel(); panel && !panel->m_cellTypes.empty())
            rowHeight = panel->m_cellTypes.front()->m_rcItem.height();
    // Whole rows only: a client height of 600 with cells 90 high gives 6. The row height stays 0
    // without a provider, a panel or a cell type, and the test for it keeps the division from
    // running with 0.
    rec.m_nValue4 = rowHeight > 0 && l->exists() ? l->clientRect().height() / rowHeight : 0;
}

}  // namespace

// --- movies ------------------------------------------------------------------------------------

CMoviesDataProvider* CMainFrame::MoviesProvider() {
    // The cast gives null both for an empty pointer and for a provider of another type, and in
    // either case a new movies provider takes its place. Otherwise the existing one is kept, with
    // its list and current movie, across visits.
    auto* movies = dynamic_cast<CMoviesDataProvider*>(m_pMoviesProvider.get());
    if (!movies) {
        auto p = std::make_unique<CMoviesDataProvider>(m_nVideosCatIndex);
        movies = p.get();
        m_pMoviesProvider = std::move(p);
    }
    // The callbacks are set outside the creation branch, so a provider that exists but lacks them
    // gets them here too. One that is already set is left alone.
    if (!movies->m_events)
        movies->m_events = [this](int module, int event, const std::vector<CParamValue>& v) {
            return FireModuleEvent(module, event, v);
        };
    // Captures the frame and not the view number, so the provider gets the answer for the view
    // open at the time of the call.
    if (!movies->m_isRecordedView) movies->m_isRecordedView = [this] { return m_nViewId == 8; };
    return movies;
}

void CMainFrame::InitMoviesView(std::string_view idText) {
    try {
        // 1.
        const std::string start = StartView("DVD", "_movies1_", "_movies_");
        const std::string asked = idText.empty() ? start : std::string(idText);
        _CViewPanel* view = FindView(asked);
        if (!view) view = FindView("_movies_");
        // Checked before the view number, the history or the windows are touched, so a missing
        // layout leaves the present view as it was.
        if (!view) {
            PopMessage(kNoView, 0);
            return;
        }
        // 2.
        CMoviesDataProvider* movies = MoviesProvider();
        // 3.
        int viewId = 12;
        // The start view is tested first, without regard to case. If the profile names
        // "_movies1_", then "_MOVIES1_" and an empty text give view 10, "_movie_files_" gives 11
        // and "_movies_" gives 12. If the profile named "_movie_files_", that text would give 10.
        // The number follows the text asked for, even when the layout fell back to "_movies_".
        if (idText.empty() || plat::iequals(idText, start)) viewId = 10;
        else if (plat::iequals(idText, "_movie_files_")) viewId = 11;
        const CViewHistRec* back = BackRecord();
        const int menuSel = back ? back->m_nMenuSel : 0, menuTop = back ? back->m_nMenuTop : 0;
        m_nViewId = viewId;
        if (viewId == 10) StopImageLoading();
        // 4. From view 12 a movies view adds no record.
        if (!m_bGoingBack && (m_arViewHistory.empty() || m_arViewHistory.back().m_nViewId != 12)) {
            CViewHistRec rec = NewHistRec(viewId);
            // The record has to be filled before NewListWindow below, because MoviesHistValues
            // reads the current item from the list window still in place.
            MoviesHistValues(*this, rec);
            m_arViewHistory.push_back(rec);
        }
        // 5.
        NewListWindow(movies, viewId, back);
        if (m_pMenuWnd && m_pMenuWnd->exists()) m_pMenuWnd->show(plat::SW_HIDE);
        m_pCurrentView = view;
        LogMessage(plat::strprintf("View %d %s", viewId, view->m_sModule.c_str()));
        // The set-ups that call BeginNewView themselves pass false as the last argument of
        // OpenViewWindows. The photos and RunStationView do neither. Keep the two calls in step
        // when changing one.
        BeginNewView(view, true);
        // 6.
        if (viewId == 10) {
            movies->m_nListMode = CMoviesDataProvider::kMovies;
            movies->FireEvent(201, nullptr);
        } else if (viewId == 11) {
            // On going back, the current movie and the list positions are about to be restored, so
            // an empty movie list is loaded first.
            if (movies->m_arMovies.empty() && m_bGoingBack) movies->InitData();
            const size_t n = m_arViewHistory.size();
            // With a history of views 10, 11 and 12, n is 3: record 0 is view 10, and record 1
            // gives the movie. That record's m_nValue was taken from the list of view 10 when view
            // 11 was opened, so it is the index of the movie chosen there. The test n > 2 keeps n
            // - 3 from wrapping below zero.
            if (n > 2 && m_arViewHistory[n - 3].m_nViewId == 10)
                movies->m_nCurMovie = m_arViewHistory[n - 2].m_nValue;
            if (const CViewHistRec* last = BackRecord()) TakePositions(m_pViewList.get(), *last);
            movies->m_nListMode = CMoviesDataProvider::kFiles;
        } else {
            movies->m_nListMode = CMoviesDataProvider::kResults;
        }
        // 7.
        {
            // The block ends the filter right after the windows are opened, so later menu builds
            // are not affected by it.
            MenuFilter filter(*this, SkipStatelessLines(*this));
            OpenViewWindows(view, menuSel, menuTop, false);
        }
        PlaceListWindow(view);
        PlaceTitleWindows(view);
        // 8.
        if (viewId == 10) PlaceVideoArea(-1);
        if (m_pTVView) view->m_tvPanel.m_pWnd = plat::Window::fromHandle(m_pTVView->m_hWnd);
        // 9.
        if (m_pViewList && m_pViewList->exists()) m_pViewList->setFocus();
        if (viewId == 10) {
            // The start view loads its list only now, when its windows are open and placed. View
            // 11 loads in step 11 instead.
            movies->InitData();
            BringToTop(m_pViewList.get());
            Repaint(m_pViewList.get());
        }
        RepaintNewView(view->m_bShowsTV);
        // 10.
        if (viewId == 11 && !m_arDetails.empty() && m_arDetails[0]->exists() && m_arDetails[0]->isVisible()) {
            // A current movie outside the list makes no record; the view is still built.
            if (CMovieData* cur = movies->CurrentMovie()) {
                // A copy is made because SetSelectedRecord takes ownership of what it is given,
                // while the movie itself stays in the provider's list.
                auto rec = std::make_unique<CMovieData>();
                rec->SetTitle(std::string(cur->Title()));
                rec->SetInfoText(std::string(cur->InfoText()));
                rec->SetImage(std::string(cur->Image()));
                rec->Files() = cur->Files();
                CMovieData* r = rec.get();
                SetSelectedRecord(rec.release());
                // After the hand-over r is only compared, not followed, until the frame proves to
                // hold that very record. If it holds another one, the event goes out with null and
                // not with a pointer that may no longer be valid.
                movies->FireEvent(206, m_pSelRecord.get() == r ? r : nullptr);
            } else {
                LogMessage(plat::strprintf("Movie %d of %zu: no movie selected", movies->m_nCurMovie,
                                           movies->m_arMovies.size()));
            }
        }
        // 11.
        if (viewId == 11) {
            movies->InitData();
            // With no files the list window is removed altogether. m_pViewList may therefore be
            // null from here on, which is why the code below tests it again.
            if (movies->GetDataCount(-1) == 0) DeleteListWindow();
            // The focus in view 11 goes to the first that applies: the DVD progress window, the
            // list if the menu hides itself, or else the menu. An auto-hiding menu is hidden here
            // even if OpenViewWindows has shown it.
            if (m_pDVDProgress && m_pDVDProgress->exists()) {
                m_pDVDProgress->show(plat::SW_SHOW);
                m_pDVDProgress->setFocus();
            } else if (view->m_menu.m_bAutoHide) {
                if (m_pMenuWnd && m_pMenuWnd->exists()) m_pMenuWnd->show(plat::SW_HIDE);
                if (m_pViewList && m_pViewList->exists()) m_pViewList->setFocus();
            } else if (m_pMenuWnd && m_pMenuWnd->exists()) {
                m_pMenuWnd->setFocus();
                m_pMenuWnd->update();
            }
        } else if (m_pViewList && m_pViewList->exists()) {
            m_pViewList->setFocus();
        }
        // 12, 13.
        FinishViewSetup();
        // Asked again after FinishViewSetup: with no data there is nothing to select in a list, so
        // a visible menu takes the focus whatever was chosen above.
        if (movies->GetDataCount(-1) == 0 && m_pMenuWnd && m_pMenuWnd->exists() && m_pMenuWnd->isVisible()) {
            m_pMenuWnd->setFocus();
            m_pMenuWnd->update();
        }
    } catch (const std::exception& e) {
        AbandonViewSetup("movies view", e);
    }
}

// --- music -------------------------------------------------------------------------------------

void CMainFrame::InitMusicView(std::string_view idText) {
    try {
        // 1.
        const std::string start = StartView("Music", "_music1_", "_music_");
        const std::string asked = idText.empty() ? start : std::string(idText);
        _CViewPanel* view = FindView(asked);
        if (!view) view = FindView("_music_");
        if (!view) {
            PopMessage(kNoView, 0);
            return;
        }
        // 2.
        auto* music = dynamic_cast<CMusicDataProvider*>(m_pMusicProvider.get());
        // The provider is kept between visits, so the artist, album and list position chosen
        // earlier are still in it when a view below asks for them.
        if (!music) {
            auto p = std::make_unique<CMusicDataProvider>();
            p->m_nCatalog = m_nMusicCatIndex;
            music = p.get();
            m_pMusicProvider = std::move(p);
        }
        if (!music->m_events)
            music->m_events = [this](int module, int event, const std::vector<CParamValue>& v) {
                return FireModuleEvent(module, event, v);
            };
        // 3.
        static constexpr std::pair<std::string_view, std::pair<int, int>> kViews[] = {
            {"_music_albums_", {14, CMusicDataProvider::kAlbums}},
            {"_music_selfiles_", {16, CMusicDataProvider::kSelFiles}},
            {"_music_art_res_", {17, CMusicDataProvider::kArtRes}},
            {"_music_details_", {18, CMusicDataProvider::kDetails}},
            {"_music_only_", {19, CMusicDataProvider::kOnly}}};
        // View 15 with the file mode is the default for a text that is neither the start view nor
        // in the table. The start view is tested first: if the profile names "_music_albums_",
        // that text opens view 13 in the root mode and not view 14.
        int viewId = 15, mode = CMusicDataProvider::kFiles;
        if (idText.empty() || plat::iequals(idText, start)) {
            viewId = 13;
            mode = CMusicDataProvider::kRoot;
        } else {
            for (const auto& [text, v] : kViews)
                if (plat::iequals(idText, text)) {
                    viewId = v.first;
                    mode = v.second;
                    break;
                }
        }
        const CViewHistRec* back = BackRecord();
        const int menuSel = back ? back->m_nMenuSel : 0, menuTop = back ? back->m_nMenuTop : 0;
        m_nViewId = viewId;
        music->m_nListMode = mode;
        if (viewId == 13) StopImageLoading();
        // 4.
        if (!m_bGoingBack) m_arViewHistory.push_back(NewHistRec(viewId));
        // 5. The panels' rectangles are read whether or not a list shows in them.
        _CBasicPanelStyle& mainPanel = At(view->m_mainPanels, view->m_nMainPanel, "list panel");
        // These are references into the view, so a rectangle changed while the layout is prepared
        // is the one used when the second list is created and moved further down. The panel lists
        // must not be resized in between.
        _CBasicPanelStyle& dataPanel = At(view->m_dataPanels, view->m_nDataPanel, "data panel");
        DeleteListWindow();
        DeleteSecondListWindow();
        // Set directly because NewListWindow on the next line is skipped for a view without main
        // panels. In that case m_pViewList is null for the rest of the set-up.
        m_pCurProvider = music;
        if (!view->m_mainPanels.empty()) NewListWindow(music, viewId, back);
        if (m_pMenuWnd && m_pMenuWnd->exists()) m_pMenuWnd->show(plat::SW_HIDE);
        m_pCurrentView = view;
        LogMessage(plat::strprintf("View %d %s", viewId, view->m_sModule.c_str()));
        BeginNewView(view, true);
        // The second list once the layout said whether the first data panel is present.
        if (!view->m_dataPanels.empty() && view->m_dataPanels.front().m_bVisible) {
            // Both lists draw on the same provider. m_nList is what marks this one as the second,
            // and m_pListWnd2 only points to it without owning it.
            m_pViewList2 = std::make_unique<CViewListWnd>(music, this);
            m_pViewList2->m_nList = CMusicDataProvider::kSecondList;
            m_pViewList2->m_nViewId = viewId;
            m_pListWnd2 = m_pViewList2.get();
        }
        // 6.
        {
            MenuFilter filter(*this, SkipStatelessLines(*this));
            OpenViewWindows(view, menuSel, menuTop, false);
        }
        // 7.
        if (m_pViewList2) {
            // The window may exist already after OpenViewWindows, and then it is only enabled and
            // shown. Otherwise it is created over the data panel, which needs the frame's own
            // window as its parent.
            if (m_pViewList2->exists()) {
                m_pViewList2->enable(true);
                m_pViewList2->show(plat::SW_SHOW);
            } else if (exists() && m_pViewList2->Create(handle(), dataPanel.m_rcItem)) {
                m_pViewList2->show(plat::SW_SHOW);
                BringToTop(m_pViewList2.get());
            }
        }
        PlaceListWindow(view);
        if (m_pViewList2 && m_pViewList2->exists()) {
            m_pViewList2->move(dataPanel.m_rcItem, false);
            m_pViewList2->show(plat::SW_SHOW);
            // The panel is told which window fills it, as PlaceListWindow does for the first list.
            dataPanel.m_pWnd = m_pViewList2.get();
        }
        (void)mainPanel;
        PlaceTitleWindows(view);
        // 8.
        if (viewId == 13) PlaceVideoArea(-1);
        if (m_pTVView) view->m_tvPanel.m_pWnd = plat::Window::fromHandle(m_pTVView->m_hWnd);
        RepaintNewView(view->m_bShowsTV);
        // 9.
        const bool infoShown = !m_arDetails.empty() && m_arDetails[0]->exists() && m_arDetails[0]->isVisible();
        switch (viewId) {
        case 13:
            // The positions come from the provider's last visit and may no longer suit the list. A
            // failure here is swallowed, so it costs the old position and not the whole view.
            try {
                if (m_pViewList)
                    m_pViewList->SetPositions(music->m_nRowIndex, music->m_nDataRow, music->m_nDataCol);
            } catch (const std::exception&) {
            }
            break;
        case 14:
            if (infoShown) {
                // The artists are loaded first, since the search below runs over them. If no
                // artist has the remembered number, the selected record is left as it was. The
                // same holds for the albums in view 15.
                music->InitData();
                for (const CMusicArtistData* a : music->m_aArtists)
                    if (a && a->m_nId == music->m_nArtistId) {
                        auto rec = std::make_unique<CMusicArtistData>();
                        rec->m_sData = a->m_sData;
                        rec->m_sImage = a->m_sImage;
                        SetSelectedRecord(rec.release());
                        break;
                    }
            }
            break;
        case 15:
            if (infoShown) {
                music->InitData();
                for (const CMusicAlbumData* a : music->m_aAlbums)
                    if (a && a->m_nId == music->m_nAlbumId) {
                        auto rec = std::make_unique<CMusicAlbumData>();
                        rec->m_sData = a->m_sData;
                        rec->m_sImage = a->m_sImage;
                        // Unlike an artist's record, an album's also carries its files.
                        rec->m_aFiles = a->m_aFiles;
                        SetSelectedRecord(rec.release());
                        break;
                    }
            }
            break;
        case 16:
            if (infoShown) music->InitData();
            break;
        case 17: music->InitData(); break;
        case 18:
            if (infoShown) {
                std::unique_ptr<CMusicFileRec> rec;
                // The sources are tried in order: the file of the music view if it has a window
                // and a file name, then the item chosen on a device, then the file at
                // m_nDetailIndex in the provider's own list. The record is a copy in each case, so
                // it can be handed over.
                if (m_pMusicView && m_pMusicView->HasWindow() && !m_pMusicView->m_rFile.m_sFile.empty()) {
                    rec = std::make_unique<CMusicFileRec>(m_pMusicView->m_rFile);
                } else if (music->m_bDetailFromSelection) {
                    // No device, or no file at that index, leaves rec empty, and the selected
                    // record is then not changed.
                    CDeviceRec* device = music->m_pDevice;
                    if (CMusicFileRec* f = device ? device->GetFileAt(music->m_nDetailIndex) : nullptr)
                        rec = std::make_unique<CMusicFileRec>(*f);
                } else if (music->m_nDetailIndex >= 0 &&
                           static_cast<size_t>(music->m_nDetailIndex) < music->m_aFiles.size()) {
                    rec = std::make_unique<CMusicFileRec>(music->m_aFiles[static_cast<size_t>(music->m_nDetailIndex)]);
                } else {
                    // An index outside the list makes no record; the view is still built.
                    LogMessage(plat::strprintf("Music file %d of %zu: no file selected", music->m_nDetailIndex,
                                               music->m_aFiles.size()));
                }
                if (rec) SetSelectedRecord(rec.release());
            }
            break;
        default: break;
        }
        // 10.
        const bool listUsable = m_pViewList && m_pViewList->exists();
        // Views 15, 16 and 17 start in the menu. The others start in the list if it has rows, or
        // else in the menu. View 13 is left out because its data is loaded only after
        // FinishViewSetup, so its focus is decided there.
        if (viewId == 15 || viewId == 16 || viewId == 17) {
            if (m_pMenuWnd && m_pMenuWnd->exists()) {
                m_pMenuWnd->setFocus();
                m_pMenuWnd->update();
            }
        } else if (viewId != 13) {
            if (listUsable && music->GetDataCount(-1) > 0) m_pViewList->setFocus();
            else if (m_pMenuWnd && m_pMenuWnd->exists()) m_pMenuWnd->setFocus();
        }
        Repaint(m_pViewList.get());
        Repaint(m_pViewList2.get());
        // 11. The music player's picture over the image window, 8 pixels inside it.
        const bool twoLooks = view->m_videoImage.m_cellTypes.size() > 1;
        if (m_pImageWnd && m_pImageWnd->exists() && twoLooks) {
            const plat::Rect r = m_pImageWnd->rectInParent();
            // The inset applies on both sides, so width and height shrink by 16. An image window
            // at 100, 50 with a size of 320 by 240 puts the picture at 108, 58 with a size of 304
            // by 224.
            MusicPlayerShowWindow(r.left + 8, r.top + 8, r.width() - 16, r.height() - 16);
            m_pImageWnd->show(plat::SW_SHOWNA);
        } else {
            MusicPlayerShowWindow(0, 0, 0, 0);
        }
        // 12.
        FinishViewSetup();
        // 13.
        if (viewId == 13) {
            // The count that decides between list and menu is valid only after this load. Event
            // 301 follows once data and focus are settled.
            music->InitData();
            if (m_pViewList && m_pViewList->exists() && music->GetDataCount(-1) > 0) {
                m_pViewList->setFocus();
            } else if (m_pMenuWnd && m_pMenuWnd->exists()) {
                m_pMenuWnd->setFocus();
                m_pMenuWnd->update();
            }
            music->FireEvent(301, nullptr);
            BringToTop(m_pViewList.get());
            Repaint(m_pViewList.get());
        }
        // 14.
        if (viewId == 19 && m_pMusicView && m_pMusicView->HasWindow())
            if (plat::Window* np = plat::Window::fromHandle(m_pMusicView->m_hWnd)) np->setFocus();
        // 15.
        KillPanelTimers();
    } catch (const std::exception& e) {
        AbandonViewSetup("music view", e);
    }
}

// --- photos ------------------------------------------------------------------------------------

void CMainFrame::InitPhotosView() {
    try {
        // 1. Every visit reads the photo list afresh.
        m_pPhotoProvider.reset();
        auto p = std::make_unique<CPhotoDataProvider>(m_nPhotosCatIndex);
        CPhotoDataProvider* photos = p.get();
        m_pPhotoProvider = std::move(p);
        // 2.
        m_nViewId = 20;
        StopImageLoading();
        // 3.
        const CViewHistRec* back = BackRecord();
        const int menuSel = back ? back->m_nMenuSel : 0, menuTop = back ? back->m_nMenuTop : 0;
        if (!m_bGoingBack) m_arViewHistory.push_back(NewHistRec(20));
        // The list window is made for the provider created above, before the layout is known.
        // PlaceListWindow gives it its place later.
        NewListWindow(photos, 20, BackRecord());
        if (m_pMenuWnd && m_pMenuWnd->exists()) m_pMenuWnd->show(plat::SW_HIDE);
        // 4. Looked up only now, and without a message.
        _CViewPanel* view = FindView(StartView("Photos", "_photos_", "_photos_"));
        if (!view) view = FindView("_photos_");
        LogMessage("View 20 photos");
        // The view number, the history record and the list window already belong to the photos
        // here. Only m_pCurrentView and the windows opened below depend on the layout.
        if (!view) return;
        m_pCurrentView = view;
        // 5.
        if (exists()) show(plat::SW_SHOW);
        OpenViewWindows(view, menuSel, menuTop);
        PlaceListWindow(view);
        PlaceTitleWindows(view);
        // 6.
        for (auto& d : m_arDetails)
            if (_CBasicPanelStyle* panel = d && d->exists() ? d->Panel() : nullptr)
                d->show(panel->m_bVisible && !panel->m_bAutoHide ? plat::SW_SHOWNA : plat::SW_HIDE);
        // 7.
        PlaceVideoArea(-1);
        if (m_pTVView) view->m_tvPanel.m_pWnd = plat::Window::fromHandle(m_pTVView->m_hWnd);
        RepaintNewView(true);
        // 8.
        if (m_pViewList && m_pViewList->exists()) m_pViewList->setFocus();
        else if (!m_arDetails.empty() && m_arDetails[0]->exists()) m_arDetails[0]->setFocus();
        // 9.
        FinishViewSetup();
        photos->InitData();
        BringToTop(m_pViewList.get());
        Repaint(m_pViewList.get());
        // The photos are loaded just above, after the focus was first given out, so an empty list
        // is noticed only now and a visible menu takes over.
        if (photos->GetDataCount(-1) == 0 && m_pMenuWnd && m_pMenuWnd->exists() && m_pMenuWnd->isVisible()) {
            m_pMenuWnd->setFocus();
            m_pMenuWnd->update();
        }
        // 10.
        KillPanelTimers();
    } catch (const std::exception& e) {
        AbandonViewSetup("photos view", e);
    }
}

// --- file import -------------------------------------------------------------------------------

void CMainFrame::InitImportView(int importMode, int returnView) {
    try {
        // 1.
        m_pFilesProvider.reset();
        // A new provider is made on each visit, so nothing of an earlier browse remains in memory.
        // What has to survive comes back from the history record below.
        auto p = std::make_unique<CFilesDataProvider>(FilesHost());
        CFilesDataProvider* files = p.get();
        files->SetImportKind(importMode);
        files->m_nReturnView = returnView;
        m_pFilesProvider = std::move(p);
        // 2.
        m_nViewId = 23;
        StopImageLoading();
        // 3.
        const CViewHistRec* back = BackRecord();
        const int menuSel = back ? back->m_nMenuSel : 0, menuTop = back ? back->m_nMenuTop : 0;
        if (!m_bGoingBack) m_arViewHistory.push_back(NewHistRec(23));
        NewListWindow(files, 23, BackRecord());
        // 4. Back into the browser: its state from the record it left.
        const size_t n = m_arViewHistory.size();
        // On going back nothing was added above, so the last record is that of the view being left
        // and the one before it is the view returned to. With a history of views 23 and 20, n is 2
        // and record 0 holds the browser's state. A browser opened the ordinary way is never
        // restored.
        const bool restored = m_bGoingBack && n >= 2 && m_arViewHistory[n - 2].m_nViewId == 23;
        if (restored) {
            // The state comes from the browser's own record, while the list positions below come
            // from the last one. The field order here must match the code that stores the state.
            const CViewHistRec& saved = m_arViewHistory[n - 2];
            CFilesViewState state;
            state.nImportKind = saved.m_nValue1;
            state.nFilter = saved.m_nValue2;
            state.nSortCode = saved.m_nValue3;
            state.sPaths = saved.m_sText1;
            state.sPositions = saved.m_sText2;
            state.sCurFolder = saved.m_sText3;
            {
                // The wait cursor is limited to this block, so it is gone before the windows are
                // built.
                plat::WaitCursor wait;
                files->RestoreViewState(state);
            }
            // The positions are one text with '|' between the levels: "4|0|7" holds three. If only
            // two levels were rebuilt, the mismatch is logged and the set-up goes on.
            if (plat::split(state.sPositions, '|', true).size() > files->m_arTrack.size())
                LogMessage("The file view's saved positions name more levels than it saved; the rest are ignored");
            TakePositions(m_pViewList.get(), m_arViewHistory.back());
        }
        // 5.
        m_pCurProvider = files;
        if (m_pMenuWnd && m_pMenuWnd->exists()) m_pMenuWnd->show(plat::SW_HIDE);
        _CViewPanel* view = FindView("_import_files_");
        LogMessage(plat::strprintf("View 23 import %d", importMode));
        if (!view) return;
        m_pCurrentView = view;
        BeginNewView(view, true);
        // 6. Browsing only, the import line is left out.
        {
            // A browser reached by going back counts as browsing whatever importMode says, so the
            // import line is missing then too. This filter looks only at the line's function and
            // does not apply SkipStatelessLines.
            const bool browse = importMode == -1 || m_bGoingBack;
            MenuFilter filter(*this, [browse](const _CMenuLine& line) {
                return browse && line.m_sFunction == "_files_import_";
            });
            OpenViewWindows(view, menuSel, menuTop, false);
        }
        PlaceListWindow(view);
        PlaceTitleWindows(view);
        // 7.
        PlaceVideoArea(-1);
        if (m_pTVView) view->m_tvPanel.m_pWnd = plat::Window::fromHandle(m_pTVView->m_hWnd);
        RepaintNewView(true);
        // 8.
        if (m_pViewList && m_pViewList->exists()) {
            m_pViewList->setFocus();
            Repaint(m_pViewList.get());
        } else if (!m_arDetails.empty() && m_arDetails[0]->exists()) {
            m_arDetails[0]->setFocus();
        }
        // 9.
        FinishViewSetup();
        // A rebuilt browser is listed already: its listing is not opened again.
        if (restored) SetSelectedRecord(new CFileDataRec());
        else files->InitData();
        BringToTop(m_pViewList.get());
        Repaint(m_pViewList.get());
        // 10.
        KillPanelTimers();
    } catch (const std::exception& e) {
        AbandonViewSetup("file view", e);
    }
}

// --- internet radio and internet video ----------------------------------------------------------

void CMainFrame::InitRadioView(std::string_view idText) {
    try {
        // 1.
        const std::string asked = idText.empty() ? std::string("_internet_radio_") : std::string(idText);
        // Unlike the movies and music views there is no second layout to try: an unknown text ends
        // in the message, before anything is changed.
        _CViewPanel* view = FindView(asked);
        if (!view) {
            PopMessage(kNoView, 0);
            return;
        }
        // 2.
        auto* radio = dynamic_cast<CRadioProvider*>(m_pRadioProvider.get());
        if (!radio) {
            auto p = std::make_unique<CRadioProvider>(plat::joinPath(m_sInstallFolder, "Components"), m_sDataFolder);
            p->m_pFrame = this;
            radio = p.get();
            m_pRadioProvider = std::move(p);
        }
        const int viewId = idText.empty() ? 29 : 30;
        // RunStationView calls the function before it returns, once the windows are placed. The
        // saved-list flag has to be set before InitData, which loads the list.
        RunStationView(view, viewId, radio, [radio, viewId] {
            radio->m_bSavedList = viewId == CRadioProvider::kSavedView;
            radio->InitData();
        });
    } catch (const std::exception& e) {
        AbandonViewSetup("internet radio view", e);
    }
}

void CMainFrame::InitInterrovOdiviView(std::string_view idText) {
    try {
        const std::string asked = idText.empty() ? std::string("_internet_video_") : std::string(idText);
        _CViewPanel* view = FindView(asked);
        if (!view) {
            PopMessage(kNoView, 0);
            return;
        }
        auto* video = dynamic_cast<CZOrozoProvider*>(m_pVideoProvider.get());
        // The callbacks are set once, when the provider is made. They capture the frame and look
        // up m_pViewList at each call, because the provider is kept while the set-ups replace the
        // list window.
        if (!video) {
            auto p = std::make_unique<CZOrozoProvider>(m_sInstallFolder, m_sDataFolder);
            p->m_translate = [this](const std::string& text) { return Translate(text); };
            p->m_listWindow = [this] { return m_pViewList ? m_pViewList->handle() : plat::kNoWindow; };
            p->m_pFrame = this;
            // Together with m_restorePlace this saves and restores the list's top row and cursor.
            // Without a list the three values are left untouched, so the caller should set them
            // beforehand.
            p->m_listPlace = [this](int& top, int& row, int& col) {
                if (!m_pViewList) return;
                top = m_pViewList->m_nTopRow;
                row = m_pViewList->m_nCursorRow;
                col = m_pViewList->m_nCursorCol;
            };
            p->m_restorePlace = [this](int top, int row, int col) {
                if (!m_pViewList) return;
                m_pViewList->m_nTopRow = top;
                m_pViewList->m_nCursorRow = row;
                m_pViewList->m_nCursorCol = col;
                Repaint(m_pViewList.get());
                if (m_pMenuWnd && m_pMenuWnd->exists()) m_pMenuWnd->invalidate();
            };
            p->m_setCursor = [this](int row) {
                if (!m_pViewList) return;
                CViewListWnd& l = *m_pViewList;
                // At least one column is counted, even if a cell is wider than the window, so the
                // division and remainder below cannot run with 0. Without a window or a cell width
                // it is one column too.
                const int columns = l.exists() && l.m_nCellWidth > 0 ? std::max(1, l.clientRect().width() / l.m_nCellWidth) : 1;
                l.m_nCurIndex = row;
                // Turns a running index into a grid place. With a client width of 640 and cells
                // 200 wide there are 3 columns, so index 7 lands in row 2, column 1. The list is
                // scrolled back to its top row at the same time.
                l.m_nCursorRow = row / columns;
                l.m_nTopRow = 0;
                l.m_nCursorCol = row % columns;
                Repaint(m_pViewList.get());
            };
            p->m_cursor = [this] { return m_pViewList ? m_pViewList->m_nCurIndex : 0; };
            p->m_openWait = [this](const std::string& text) { OpenWait(text, true); };
            p->m_closeWait = [this] { CloseWait(); };
            p->m_message = [this](const std::string& text) { PopMessage(text, 0); };
            // The pointer leads into the history itself, so the provider can write its state
            // there. It must be fetched anew each time, because adding a record may move them all.
            p->m_stateRecord = [this]() -> CViewHistRec* {
                return m_arViewHistory.empty() ? nullptr : &m_arViewHistory.back();
            };
            video = p.get();
            m_pVideoProvider = std::move(p);
        }
        const int viewId = idText.empty() ? 31 : 32;
        RunStationView(view, viewId, video, [this, video, viewId] {
            video->m_bBrowse = viewId == 31;
            video->InitData();
            // 7. Back to the browse view after a search made in it: the search again.
            const size_t n = m_arViewHistory.size();
            // As in the file browser, the record before the last is the view returned to. The
            // search is repeated only if that is the browse view.
            if (!m_bGoingBack || n < 2 || m_arViewHistory[n - 2].m_nViewId != 31) return;
            // A copy and not a reference, so the values stay whole should the search change the
            // history.
            const CViewHistRec saved = m_arViewHistory[n - 2];
            // The text holds page and total with a colon between: "3:57" gives page 3 and total
            // 57. Without a colon no search was saved, and the plain browse list loaded above
            // stays.
            const size_t colon = saved.m_sText3.find(':');
            if (colon == std::string::npos) return;
            const int page = static_cast<int>(plat::leadingInt(saved.m_sText3.substr(0, colon)));
            const int total = static_cast<int>(plat::leadingInt(saved.m_sText3.substr(colon + 1)));
            // Browsing is switched off because the list is about to show search results, although
            // the view is still number 31.
            video->m_bBrowse = 0;
            video->m_nSearchKind = saved.m_nValue1;
            video->m_nSortType = saved.m_nValue2;
            video->m_sSearchText = saved.m_sText1;
            // No separate flag is saved: a category text that is not empty is what marks a
            // category search.
            video->m_bCategoryMode = !saved.m_sText2.empty();
            video->m_sCategory = saved.m_sText2;
            plat::WaitCursor wait;
            // A category search passes 5 in place of the saved sort type, while m_nSortType keeps
            // the saved one. The results must be in before the next line puts the list back at its
            // old position.
            video->Search(saved.m_nValue1, saved.m_sText1, video->m_bCategoryMode ? 5 : saved.m_nValue2, page, total);
            TakePositions(m_pViewList.get(), m_arViewHistory.back());
        });
    } catch (const std::exception& e) {
        AbandonViewSetup("internet video view", e);
    }
}

// The part the radio and video views share. It needs a view already found and a provider already
// made, and has no catch of its own: an exception, also one from load, goes to the calling set-up,
// which abandons the view.
void CMainFrame::RunStationView(_CViewPanel* view, int viewId, CDataProvider* provider,
                                const std::function<void()>& load) {
    // 3.
    const CViewHistRec* back = BackRecord();
    const int menuSel = back ? back->m_nMenuSel : 0, menuTop = back ? back->m_nMenuTop : 0;
    m_nViewId = viewId;
    StopImageLoading();
    if (!m_bGoingBack) m_arViewHistory.push_back(NewHistRec(viewId));
    NewListWindow(provider, viewId, back);
    if (m_pMenuWnd && m_pMenuWnd->exists()) m_pMenuWnd->show(plat::SW_HIDE);
    m_pCurrentView = view;
    LogMessage(plat::strprintf("View %d %s", viewId, view->m_sModule.c_str()));
    // 4.
    if (exists()) show(plat::SW_SHOW);
    OpenViewWindows(view, menuSel, menuTop);
    PlaceListWindow(view);
    PlaceTitleWindows(view);
    // 5.
    PlaceVideoArea(-1);
    if (m_pTVView) view->m_tvPanel.m_pWnd = plat::Window::fromHandle(m_pTVView->m_hWnd);
    // 6.
    if (m_pViewList && m_pViewList->exists()) m_pViewList->setFocus();
    // The new view is painted before the data is loaded, since load may take a while, as with a
    // repeated search.
    if (exists()) {
        invalidate();
        update();
    }
    // Without a load function the provider is loaded plainly. A function that is given has to call
    // InitData itself, as both callers' functions do.
    if (load) load();
    else provider->InitData();
    // 8.
    BringToTop(m_pViewList.get());
    Repaint(m_pViewList.get());
    RepaintNewView(true);
    // 9.
    if (m_pViewList && m_pViewList->exists() && provider->GetDataCount(-1) > 0) {
        m_pViewList->setFocus();
    } else if (m_pMenuWnd && m_pMenuWnd->exists()) {
        m_pMenuWnd->setFocus();
        m_pMenuWnd->update();
    } else if (!m_arDetails.empty() && m_arDetails[0]->exists()) {
        m_arDetails[0]->setFocus();
    }
    // 10.
    FinishViewSetup();
}

// --- pieces of the common sequence the media views share ------------------------------------------

void CMainFrame::PlaceListWindow(_CViewPanel* view) {
    // Returning before the panel is looked up lets a view without main panels, and so without a
    // list window, pass through here.
    if (!m_pViewList || !m_pViewList->exists()) return;
    _CBasicPanelStyle& lp = At(view->m_mainPanels, view->m_nMainPanel, "list panel");
    m_pViewList->move(lp.m_rcItem, false);
    m_pViewList->show(plat::SW_SHOW);
    // Links the panel to its window. The link is set after each placing because the list window is
    // a new one for each view.
    lp.m_pWnd = m_pViewList.get();
}
