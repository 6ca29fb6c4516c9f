// The one place that plays what comes from outside the libraries (command line, open dialog,
// drops, the files view, plug-ins, event actions): music through the now-playing view,
// photos as a slide show, video files, DVD folders and disc images through the player.
#include <algorithm>
#include <exception>
#include <string>

#include "app/mainframe.h"
#include "design/colors.h"
#include "media/mediaproviders.h"
#include "media/moviedata.h"
#include "media/photoplay.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/com/variant.h"
#include "plat/ui/window.h"
#include "plat/xml/dom.h"
#include "plat/xml/dom_dispatch.h"
#include "providers/dispatch.h"
#include "skin/videoholder.h"
#include "framehelpers.h"

namespace {

// Judges a path by its extension and plays it as photos, music or video. PlayFileKind picks the
// kind; the longer PlayFiles then runs one of three branches, and the short PlayFiles only wraps a
// plain list for it. Photos fill the frame's photo provider before the slide show opens; music
// clears and reuses the music provider, opens the view on it and then adds the files. The video
// branch deletes the music provider, loads the movie's information and drives the player by
// numeric dispatch ids, with display parameters sent before the media and Start sent last.
constexpr const char* kPhotoExt = "jpg;bmp;gif;png";
constexpr const char* kMusicExt = "mp3;wma;wav;cda;ape";
constexpr const char* kVideoExt = "mpg;mpeg;avi;asx;wmv;tp;ts;mkv;mp4;ogm;qt;mov;asf;flv;rm;ram";
// Stands in for a video catalogue's blank list and is shorter than kVideoExt. An "mkv" misses it
// there but still ends as video through the fallback at the end of PlayFileKind.
constexpr const char* kMovieCatalogExt = "mpg;mpeg;avi;asx;wmv;tp;ts;";
// PlayFileKind consults these for video catalogues, not in its fallback, so an "iso" with no video
// catalogue and no catalogue list naming it is refused.
constexpr const char* kImageExt = "iso;cue;ccd;bwt;mds;cdi;nrg;pdi;b5t";

// Notifications of the player component to the frame.
constexpr plat::MessageId WM_NDX_PLAYER_NOTIFY = 0x8172;
// Sent to the player in place of the other message when IsWindowMode() holds, so the frame can
// tell the two cases apart by message number.
constexpr plat::MessageId WM_NDX_PLAYER_NOTIFY_WINDOWED = 0x8302;

// These numbers are the player's own interface, so they must agree with the component and cannot
// be renumbered here.
constexpr plat::DispId kDispPlayDrive = 1, kDispPlayDirectory = 2, kDispClose = 3, kDispSetDispParams = 6,
                       kDispPlayFile = 7, kDispAddFile = 8, kDispClearFiles = 9, kDispStart = 26;
// Belongs to the music player's interface. It has the same value as kDispClose, so sending it to
// m_player would mean Close.
constexpr plat::DispId kDispMusicAddToQueue = 3;

enum { kKindNone = 0, kKindVideo = 1, kKindMusic = 2, kKindPhotos = 3 };

// Whether a ";"-separated list holds ext as a whole piece, without regard to case.
bool ListHas(std::string_view list, std::string_view ext) {
    if (ext.empty()) return false;
    for (const std::string& piece : plat::split(list, ';', false))
        if (plat::iequals(plat::trim(piece), ext)) return true;
    return false;
}

// The first entry with the name wins, without regard to case. A missing parameter and an empty one
// look the same to the caller.
std::string Param(const std::vector<CParamValue>& params, std::string_view name) {
    for (const CParamValue& p : params)
        if (plat::iequals(p.m_sName, name)) return p.m_sValue;
    return {};
}

// The file's extension: after the last "." of its name (its folders left out).
std::string FolderOf(const std::string& path) {
    // Either slash counts, whichever comes last: "C:\Movies\a.avi" gives "C:\Movies". A bare file
    // name has no folder and gives an empty string.
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Takes the arguments by value because invoke gets a writable span over them, which must stay
// alive until it returns. An empty reference gives E_POINTER, so callers may pass a player that is
// not connected.
plat::HResult Call(const plat::DispatchRef& disp, plat::DispId id, std::vector<plat::Variant> args) {
    if (!disp) return plat::E_POINTER;
    plat::Variant result;
    return disp->invoke(id, plat::InvokeKind::Method, std::span<plat::Variant>(args.data(), args.size()), &result);
}

}  // namespace

// Three stages: the action's filter can refuse the file, then the first matching catalogue names
// the kind, then the built-in lists do. kKindNone tells PlayFiles to leave everything as it is.
int CMainFrame::PlayFileKind(const CInternalActionRec& action, const std::string& path) const {
    const std::string file = plat::trim(path);
    if (file.empty()) return kKindNone;
    const std::string ext = Extension(file);
    if (ext.empty()) return kKindNone;  // a bare folder or drive is not played here
    const std::string lower = plat::toLower(ext);
    // The action's filter.
    const std::string filter = plat::trim(action.m_sExtFilter);
    // An empty filter lets everything through, and "*" does the same. With "mp3;wma" an "avi" is
    // refused here, before a catalogue is asked.
    if (!filter.empty()) {
        bool pass = false;
        for (const std::string& piece : plat::split(filter, ';', false))
            if (plat::trim(piece) == "*" || plat::iequals(plat::trim(piece), ext)) pass = true;
        if (!pass) return kKindNone;
    }
    // The catalogues decide first, in order.
    for (const auto& module : m_catalogs) {
        if (!module) continue;
        const int type = module->m_nModule;
        // Catalogues of other kinds have no way to be played here and must not claim a file.
        if (type != CCatModule::modVideos && type != CCatModule::modMusic && type != CCatModule::modPhotos) continue;
        for (const CCatRec& cat : module->m_arCatalogs) {
            // A catalogue with a blank list uses the built-in list of its kind, so it still takes
            // part in the ordering.
            std::string list = cat.m_sExt;
            if (plat::trim(list).empty())
                list = type == CCatModule::modPhotos ? kPhotoExt : type == CCatModule::modMusic ? kMusicExt : kMovieCatalogExt;
            // A video catalogue takes "ifo" and disc images whatever its own list says; its list
            // need not name them.
            const bool match = (type == CCatModule::modVideos && (lower == "ifo" || ListHas(kImageExt, lower))) ||
                               ListHas(list, ext);
            // The first match ends the search, so catalogue order matters: if a music catalogue
            // listing "mp4" comes before the videos, an "mp4" is music although kVideoExt holds it
            // too.
            if (match)
                return type == CCatModule::modVideos ? kKindVideo : type == CCatModule::modMusic ? kKindMusic : kKindPhotos;
        }
    }
    // Reached when no catalogue claimed the extension. Neither "ifo" nor the disc images are in
    // these lists, so they end as kKindNone.
    if (ListHas(kPhotoExt, lower)) return kKindPhotos;
    if (ListHas(kMusicExt, lower)) return kKindMusic;
    if (ListHas(kVideoExt, lower)) return kKindVideo;
    return kKindNone;
}

// Names the first file as "playFile", so that one decides the kind for the whole list; the others
// follow it into the same branch unchecked.
bool CMainFrame::PlayFiles(const std::vector<std::string>& files) {
    if (files.empty()) return false;
    CInternalActionRec action;
    CParamValue play;
    play.m_sName = "playFile";
    play.m_sValue = files.front();
    return PlayFiles(action, {play}, files);
}

// Returns false before touching anything when there is no file or no known kind. Later failures
// (slide show, player connection, disc image) also return false, but by then earlier playback may
// already have been stopped.
bool CMainFrame::PlayFiles(const CInternalActionRec& action, const std::vector<CParamValue>& params,
                           const std::vector<std::string>& files) {
    // 1-5.
    const std::string file = plat::trim(Param(params, "playFile"));
    const std::string xmlInfo = Param(params, "xmlInfo");
    if (file.empty()) return false;
    const int kind = PlayFileKind(action, file);
    if (kind == kKindNone) return false;
    // Photos and music work from this list, which has at least one entry. The video branch looks
    // at files itself, since an empty one there means a single PlayFile instead of queueing.
    const std::vector<std::string> list = files.empty() ? std::vector<std::string>{file} : files;
    LogMessage(plat::strprintf("Play %s (%zu files, kind %d)", file.c_str(), list.size(), kind));

    // 6. Photos: a new photo provider with the files, shown full screen.
    if (kind == kKindPhotos) {
        // The provider object stays when there is one (a list window may show it); it
        // holds the played photos only from now on.
        auto* photos = dynamic_cast<CPhotoDataProvider*>(m_pPhotoProvider.get());
        // The cast fails both when there is no provider and when it is of another type; either way
        // a new one takes its place.
        if (!photos) {
            m_pPhotoProvider = std::make_unique<CPhotoDataProvider>(m_nPhotosCatIndex);
            photos = static_cast<CPhotoDataProvider*>(m_pPhotoProvider.get());
        }
        CPhotoDataProvider::FreeRecords(photos->m_arPhotos);
        for (const std::string& path : list) {
            auto rec = std::make_unique<CPhotoFileRec>();
            rec->m_sPath = path;
            rec->m_sTitle = CPhotoDataProvider::GetFileTitle(path);
            photos->m_arPhotos.push_back(std::move(rec));
        }
        // The old window is closed while its object still exists; the next assignment deletes that
        // object.
        if (m_pSlideShow && m_pSlideShow->exists()) m_pSlideShow->destroy();
        m_pSlideShow = std::make_unique<CPhotoPlay>();
        // The show plays this frame's photo provider, whichever it is when it asks.
        m_pSlideShow->m_pFrame = this;
        const plat::Size screen = plat::screenSize();
        const plat::Rect full{0, 0, screen.cx, screen.cy};
        if (!m_pSlideShow->Create(handle(), full)) {
            LogMessage("The slide show's window could not be made");
            return false;
        }
        m_pSlideShow->move(full, true);
        m_pSlideShow->show(plat::SW_SHOW);
        // Raises the window above the others; the zero position and size are ignored because of
        // the two flags.
        m_pSlideShow->setWindowPos(plat::HWND_TOP, 0, 0, 0, 0, plat::SWP_NOMOVE | plat::SWP_NOSIZE);
        m_pSlideShow->setForeground();
        m_pSlideShow->setFocus();
        try {
            m_pSlideShow->StartShow(0, false, false);
        } catch (const std::exception& e) {
            LogMessage(std::string("The slide show did not start: ") + e.what());
            // The full-screen window is already showing when StartShow throws, so it has to be
            // taken down or it would cover the screen with no show in it.
            m_pSlideShow->destroy();
            return false;
        }
        return true;
    }

    // 7. Music through the now-playing view.
    if (kind == kKindMusic) {
        PrepareTVForPlay(true);
        if (m_pVideoHolder && m_pVideoHolder->exists()) m_pVideoHolder->destroy();
        StopNowPlaying();
        // The files-mode provider is in place before the view opens, so the view's list
        // windows show it (and never a provider deleted under them).
        auto* provider = dynamic_cast<CMusicDataProvider*>(m_pMusicProvider.get());
        if (!provider) {
            auto p = std::make_unique<CMusicDataProvider>();
            p->m_nCatalog = m_nMusicCatIndex;
            // The callback holds this frame's pointer, so the provider must not outlive the frame.
            // The frame owns it through m_pMusicProvider.
            p->m_events = [this](int module, int event, const std::vector<CParamValue>& v) {
                return FireModuleEvent(module, event, v);
            };
            provider = p.get();
            m_pMusicProvider = std::move(p);
        }
        // A reused provider still holds its earlier artists, albums and files. The device records
        // stay, and their file lists are emptied.
        provider->m_aArtists.DeleteAll();
        provider->m_aAlbums.DeleteAll();
        provider->m_aFiles.clear();
        provider->m_nDetailIndex = 0;
        for (auto& d : provider->m_aDevices) d->RemoveAllFiles();
        provider->m_bFilesMode = true;
        provider->m_sComponents = plat::joinPath(m_sInstallFolder, "Components");
        InitMusicView("_music_only_");
        StartAudioMode(false, false);
        // Read after InitMusicView and StartAudioMode, so a view that now exists supplies the
        // device and the player; otherwise the provider's device and the frame's own music player
        // serve.
        const int device = m_pMusicView ? m_pMusicView->m_nDevice : provider->m_nDevice;
        CDeviceRec* current = provider->m_pDevice;
        const plat::DispatchRef player = m_pMusicView ? m_pMusicView->m_Player.GetDispatch() : m_musicPlayer;
        for (const std::string& path : list) {
            CMusicFileRec rec;
            rec.m_sFile = path;
            provider->ReadFileDetails(path, rec);
            // A copy with its details goes to the device's list for the view, while the player
            // gets the bare path, and that only when the view has a window.
            if (current) current->AddFile(rec);
            if (m_pMusicView && m_pMusicView->HasWindow())
                Call(player, kDispMusicAddToQueue, {plat::Variant(int32_t(device)), plat::Variant(path)});
        }
        // Null when the provider has no current device or its list is empty. Playing then falls
        // back to handing the "playFile" path straight to the player.
        CMusicFileRec* first = current ? current->GetFileAt(0) : nullptr;
        if (first && m_pMusicView) {
            m_pMusicView->PlayRecord(device, *first);
            current->m_sPlaying = first->m_sFile;
        } else {
            Call(player, kDispMusicPlayFile, {plat::Variant(int32_t(device)), plat::Variant(file)});
        }
        return true;
    }

    // 8. Video, DVD folders and disc images through the player.
    const bool windowMode = IsWindowMode();
    const plat::MessageId notify = windowMode ? WM_NDX_PLAYER_NOTIFY_WINDOWED : WM_NDX_PLAYER_NOTIFY;
    StopNowPlaying();
    PrepareTVForPlay(true);
    // The flag is up only while the holder is destroyed, which tells it to leave the player
    // connected for reuse. A player without a live holder is closed and dropped instead, so that
    // ConnectPlayer below sets up a new one.
    if (m_pVideoHolder && m_pVideoHolder->exists()) {
        m_pVideoHolder->m_bKeepPlayer = true;
        m_pVideoHolder->destroy();
        m_pVideoHolder->m_bKeepPlayer = false;
    } else if (m_player) {
        Call(m_player, kDispClose, {});
        m_player = nullptr;
    }
    if (!m_player && !ConnectPlayer()) {
        // No player to hand the video to: nothing was started.
        LogMessage("No player for " + file);
        return false;
    }
    // These views are left before the music provider is deleted below, so the change of view still
    // finds it in place.
    if (m_nViewId >= 13 && m_nViewId <= 19) InitMainView();
    // m_pCurProvider does not own its target and would dangle after the reset.
    if (m_pCurProvider == m_pMusicProvider.get()) m_pCurProvider = nullptr;
    m_pMusicProvider.reset();
    SendPlayerDisplayParams();
    // Without this, files added below would join what a kept player still has in its list.
    Call(m_player, kDispClearFiles, {});

    const std::string upper = plat::toUpper(file);
    // Looks for the name anywhere in the path, in either case. Another "ifo", such as
    // VTS_01_0.IFO, is not a folder in this sense and goes to the player as a file.
    const bool dvdFolder = upper.find("VIDEO_TS.IFO") != std::string::npos;
    const bool image = !dvdFolder && ListHas(kImageExt, plat::toLower(Extension(file)));
    // Where the movie's information file is looked for.
    std::string search = FolderOf(dvdFolder || image ? file : list.front());
    // For "D:\Film\VIDEO_TS\VIDEO_TS.IFO" search is "D:\Film\VIDEO_TS". Its last nine characters
    // are "\VIDEO_TS", so one more step up gives "D:\Film", and the information file is expected
    // beside the VIDEO_TS folder.
    if (dvdFolder) {
        const std::string u = plat::toUpper(search);
        if (u.size() >= 9 && (u.compare(u.size() - 9, 9, "/VIDEO_TS") == 0 || u.compare(u.size() - 9, 9, "\\VIDEO_TS") == 0))
            search = FolderOf(search);
    }
    std::string info = xmlInfo;
    // Information passed by the caller wins; the folder is searched only without it.
    if (info.empty() && !search.empty()) {
        for (const plat::DirEntry& e : plat::listFolder(plat::resolveCaseInsensitive(search), "*.dvdinf", false)) {
            if (e.isFolder) continue;
            if (const std::optional<std::string> text = plat::readFile(plat::joinPath(plat::resolveCaseInsensitive(search), e.name)))
                info = *text;
            // Only the first matching file is tried. When it cannot be read, info stays empty and
            // gets the blank document below.
            break;
        }
    }
    if (info.empty()) info = "<Info></Info>";
    m_pCurMovie = std::make_unique<CMovieData>();
    m_pCurMovie->SetInfoText(info);
    m_sCurMovieInfo = info;
    m_nCurMovieView = m_nViewId;
    // The information as a document object for the player (empty when it does not parse).
    plat::Ref<plat::xml::DomDocumentServer> doc = plat::makeObject<plat::xml::DomDocumentServer>();
    // Only the player's document is replaced by a blank one on a parse failure; m_pCurMovie and
    // m_sCurMovieInfo have already taken the text as it came.
    if (!doc->document()->loadXml(info)) {
        LogMessage("The movie's information does not parse");
        doc->document()->loadXml("<Info></Info>");
    }
    const plat::Variant docArg = plat::Variant::unknown(plat::DispatchRef(doc));
    const int32_t hWnd = static_cast<int32_t>(handle());
    const int32_t uMsg = static_cast<int32_t>(notify);

    // Called before media is handed over, because the player may take the focus and the earlier
    // owner must be known by then.
    auto remember = [&] { m_hPlayerFocus = plat::getFocus(); };
    if (dvdFolder) {
        const std::string folder = FolderOf(file);
        remember();
        // The folder goes twice: in quotes as the first argument and plain as the third.
        Call(m_player, kDispPlayDirectory,
             {plat::Variant("\"" + folder + "\""), docArg, plat::Variant(folder), plat::Variant(hWnd), plat::Variant(uMsg)});
    } else if (image) {
        // An image mounted earlier is released first, so MountImage starts with none in place and
        // reports the new drive through its second argument.
        UnmountImage();
        std::string drive;
        if (!MountImage(file, drive)) {
            // Nothing to play: the player is neither started nor marked active.
            LogMessage("The disc image could not be mounted: " + file);
            return false;
        }
        remember();
        Call(m_player, kDispPlayDrive,
             {plat::Variant(drive), docArg, plat::Variant(std::string()), plat::Variant(hWnd), plat::Variant(uMsg)});
        m_bImageMounted = true;
    } else if (!files.empty()) {
        for (const std::string& path : files) {
            remember();
            Call(m_player, kDispAddFile,
                 {plat::Variant(path), docArg, plat::Variant(std::string()), plat::Variant(hWnd), plat::Variant(uMsg)});
        }
        // One more AddFile with an empty path follows the last file, so two files make three
        // calls.
        Call(m_player, kDispAddFile,
             {plat::Variant(std::string()), docArg, plat::Variant(std::string()), plat::Variant(hWnd), plat::Variant(uMsg)});
    } else {
        remember();
        Call(m_player, kDispPlayFile,
             {plat::Variant(file), docArg, plat::Variant(std::string()), plat::Variant(hWnd), plat::Variant(uMsg)});
    }
    // Set once media has been handed over; the failed mount above returns before this point.
    m_bPlayerActive = true;
    m_bPlayerOpen = true;
    if (windowMode) ShowPlayerWindow();
    // Sent for folders, drives, queued files and single files alike, after the window is shown in
    // window mode.
    Call(m_player, kDispStart, {});
    SyncDetailsWithVideo();
    return true;
}

// Sends the look of the design's "popMenu" to the player in one call. It is all or nothing: a
// missing panel, line, text style or colour means no call at all.
void CMainFrame::SendPlayerDisplayParams() {
    if (!m_player) return;
    _CViewPanel* pop = FindPanelStyle("popMenu");
    if (!pop) return;
    // A "popMenu" without its two menu lines, a text style or the four colours sends none.
    if (pop->m_cellTypes.size() < 2 || !pop->m_cellTypes[0] || !pop->m_cellTypes[1] ||
        pop->m_cellTypes[0]->m_texts.empty()) {
        LogMessage("The design's popMenu lacks its menu lines: no display parameters for the player");
        return;
    }
    // The order of the names is the order of the last four arguments below, so the two must change
    // together.
    std::array<plat::Color, 4> named{};
    static constexpr const char* kNames[] = {"@infoBackColor", "@infoTextColors", "@regBorder", "@selBorder"};
    for (size_t i = 0; i < named.size(); ++i) {
        const CAttrVal* v = FindNamedValue(kNames[i]);
        if (!v) {
            LogMessage(std::string("The design lacks ") + kNames[i] + ": no display parameters for the player");
            return;
        }
        named[i] = ParseRGB(v->m_sValue);
    }
    const _CBasicPanelStyle& normal = *pop->m_cellTypes[0];
    const _CBasicPanelStyle& selected = *pop->m_cellTypes[1];
    const _CTextStyle& text = normal.m_texts.front();
    // One bit for each trait: 1 bold, 2 italic, 4 shadow. Bold text with a shadow gives 5.
    const int32_t style = (text.m_bBold ? 1 : 0) | (text.m_bItalic ? 2 : 0) | (text.m_bShadow ? 4 : 0);
    // The arguments go by position. Font, size, style and text colour come from the first menu
    // line; the second line gives only its start colour.
    Call(m_player, kDispSetDispParams,
         {plat::Variant(text.m_sFont), plat::Variant(int32_t(text.m_nSize)), plat::Variant(style),
          plat::Variant(int32_t(text.m_clrText)), plat::Variant(int32_t(normal.m_clrStart)),
          plat::Variant(int32_t(selected.m_clrStart)), plat::Variant(int32_t(named[0])), plat::Variant(int32_t(named[1])),
          plat::Variant(int32_t(named[2])), plat::Variant(int32_t(named[3]))});
}
