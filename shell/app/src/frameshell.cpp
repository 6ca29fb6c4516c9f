// The frame as the shell's window: its creation sequence, the notification icon and a
// second shell's requests, and the close.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include <QIcon>
#include <QWidget>

#include "app/app.h"
#include "app/mainframe.h"
#include "app/remotectrl.h"
#include "skin/htpcmenu.h"
#include "skin/videoholder.h"
#include "plat/power/keepawake.h"
#include "app/module.h"
#include "providers/dispatch.h"
#include "crash/crash.h"
#include "plat/base/file.h"
#include "plat/base/log.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/com/runtime.h"
#include "plat/com/variant.h"
#include "plat/dialog/common.h"
#include "plat/registry/profile.h"
#include "plat/registry/registry.h"
#include "store/language.h"
#include "tv/TunerSettings.h"

namespace {

constexpr plat::MessageId kSysCommandRestore = 0xF120;   // SC_RESTORE
constexpr plat::MessageId kSysCommandMinimize = 0xF020;  // SC_MINIMIZE
constexpr const char* kErrLoadDesign = "Error Loading Design.\r\nProgram Will Close.";

CKetTVPVRApp& App() {
    static CKetTVPVRApp* fallback = nullptr;
    if (CKetTVPVRApp* a = GetApp())
        return *a;
    // Frames made outside the program (tests) read the start-up defaults.
    if (!fallback)
        fallback = new CKetTVPVRApp;
    return *fallback;
}

} // namespace

void CMainFrame::LogMessage(std::string_view text) {
    if (!App().m_bTraceProg)
        return;
    plat::LogSink log(plat::joinPath(m_sDataFolder, "Logs/NDX.log"));
    log.write(std::string(text) + "\r\n");
}

std::string CMainFrame::Translate(std::string_view text) {
    return m_pLanguage ? m_pLanguage->Translate(text) : std::string(text);
}

CFontState CMainFrame::GetFontState() {
    CFontState st = m_fontState;
    if (!exists())
        return st;
    const CKetTVPVRApp& app = App();
    st.nFontZoom = app.m_nFontZoom;
    st.bWindowMode = app.m_bWindowMode;
    st.rcWindow = windowRect();
    return st;
}

int CMainFrame::OnCreate() {
    CKetTVPVRApp& app = App();
    plat::Profile& profile = plat::appProfile();
    m_sDataFolder = plat::dataFolder();
    LogMessage("Creating");
    if (app.m_bWindowMode)
        setStyle((style() & ~plat::WS_OVERLAPPEDWINDOW) | plat::WS_POPUP | plat::WS_SYSMENU);
    m_nScrSvrMinutes = profile.getInt("Settings", "ScrSvrMinutes", 1);
    UseDesktopPower();

    // The data folder and its log folder.
    plat::makeFolders(plat::parentPath(m_sDataFolder));
    plat::makeFolders(m_sDataFolder);
    plat::makeFolders(plat::joinPath(m_sDataFolder, "Logs"));
    LogMessage("Data folder");

    // The install folder: the folder of Installation, written first when missing.
    {
        std::string installation;
        if (const auto key = plat::RegKey::open(plat::Hive::CurrentUser, "Software\\Nuvadex"))
            installation = key->getString("Installation").value_or("");
        if (installation.size() > 260)
            installation.resize(260);
        if (installation.empty()) {
            installation = plat::executablePath();
            if (auto key = plat::RegKey::create(plat::Hive::CurrentUser, "Software\\Nuvadex"))
                key->setString("Installation", installation);
        }
        m_sInstallFolder = plat::parentPath(installation);
    }
    LogMessage("Install folder");

    // The language file (copied on the first run of English.xml) and the guide source's
    // plug-in, which the data folder carries from the install folder.
    m_pLanguage = std::make_unique<CLanguage>();
    const std::string epg = plat::joinPath(m_sDataFolder, "Plugins/epg/NDXEPG.so");
    if (!plat::fileExists(epg)) {
        plat::makeFolders(plat::joinPath(m_sDataFolder, "Plugins/epg"));
        plat::copyFile(plat::joinPath(m_sInstallFolder, "Plugins/epg/NDXEPG.so"), epg);
    }
    m_pUIMgr = plat::makeObject<CNDXUIMgr>();
    m_pLanguage->Load(m_sDataFolder, m_sInstallFolder, profile);
    LogMessage("Language");

    // Girder's event library lies beside its program.
    if (const auto key = plat::RegKey::open(plat::Hive::LocalMachine, "Software\\Girder3")) {
        std::string exe = key->getString("Executable").value_or("");
        if (exe.size() > 260)
            exe.resize(260);
        if (!exe.empty())
            m_sGirderLib = plat::joinPath(plat::parentPath(exe), "gireventlib.so");
    }
    plat::showCursor(app.m_bShowCursor);

    plat::makeFolders(plat::joinPath(m_sDataFolder, "Guide/Data"));
    plat::makeFolders(plat::joinPath(m_sDataFolder, "Guide/Tuners"));
    m_sGuideStore = plat::joinPath(m_sDataFolder, "Guide/Data/EpgData.db");
    m_sCurLineup = profile.getString("Settings", "CurLineup", "Default");
    m_nViewCapIndex = profile.getInt("Settings", "ViewCapIndex", 0);
    ReadBaseColors(profile);
    // The built-in logo (PNG 202), which every design load puts on the main view.
    if (plat::Image logo = CKetTVPVRApp::LoadPngResource(202); !logo.isNull())
        m_pLogoImage = std::make_unique<plat::Image>(std::move(logo));
    m_arTVGalleryDevices.clear();
    for (const std::string& piece : plat::split(profile.getString("Settings", "UseInTVGallery", ""), ';', false))
        m_arTVGalleryDevices.push_back(std::atoi(piece.c_str()));
    m_bAutoStartTV = profile.getInt("Settings", "AutoStartTV", 0) == 1;
    m_bAutoSelectInGuide = profile.getInt("Settings", "AutoSelectInGuide", 0) == 1;
    m_bTVInBackground = profile.getInt("Settings", "TVInBackground", 0) == 1;
    m_arTunerOrder.fill(-1);
    LogMessage("Settings");

    CSysDisplayOptions display;
    display.bShowCursor = app.m_bShowCursor;
    display.bShowSysMenu = app.m_bShowSysMenu;
    display.bOneClickAct = app.m_bOneClick;
    display.bFollowCursor = app.m_bFollowCursor;
    display.bMenuFollowCursor = app.m_bMenuFollowCursor;
    display.bHideTaskbar = app.m_bHideTaskbar;
    m_SysVars.SetDefaults(display);
    m_SysVars.Load(m_sDataFolder);
    LogMessage("System variables");

    const int devices = LoadCaptureDevices();
    LoadCaptureDefs();
    m_events.Load(m_sDataFolder);
    LoadHomeControls();
    LoadPlugins();
    LoadFeeds();
    m_arCapRecs.clear();
    m_sCurDevice.clear();
    if (m_nViewCapIndex >= 0 && m_nViewCapIndex < devices)
        m_sCurDevice = m_capDevices.GetAt(m_nViewCapIndex)->m_sDeviceName;
    m_pTVView = std::make_unique<CTVView>();
    m_pTunerSettings = std::make_unique<CTunerSettings>();
    const bool tunerLoaded = m_pTunerSettings->Load(TunerSettingsFile(m_sCurDevice));
    if (tunerLoaded)
        m_pTVView->m_bClientMode = m_pTunerSettings->m_bStartInClientMode;
    RebuildTunerOrder(true);
    LogMessage(plat::strprintf("Capture devices %d", devices));

    m_catalogs.Load(m_sDataFolder);
    LogMessage("Catalogues");
    setTimer(660, 500);
    if (m_nScrSvrMinutes != 0) {
        m_nScrSvrCountdown = m_nScrSvrMinutes;
        setTimer(600, 60000);
    }

    // The design. The working folder stays as it is: paths of the main settings file are
    // resolved against the install folder.
    if (m_sSettingsFile.empty())
        m_sSettingsFile = plat::joinPath(m_sInstallFolder, "Nuvadex.xml");
    m_sMainSettingsPath = m_sSettingsFile;
    if (!LoadStartupDesign(profile)) {
        m_bDesignFailed = true;
        const std::string text = kErrLoadDesign;
        if (ndx::DesktopShowsDialogs() || plat::answerSource()) {
            plat::messageBox(handle(), text, kNuvadexTitle, plat::MB_OK);
        } else {
            std::fprintf(stderr, "Nuvadex: %s\n", plat::replaceAll(text, "\r\n", " ").c_str());
            plat::LogSink(plat::joinPath(m_sDataFolder, "Logs/NDX.log"))
                .write(plat::replaceAll(text, "\r\n", " ") + "\r\n");
        }
        // A shell without its design ends with a failure.
        m_nQuitCode = 1;
        post(plat::WM_CLOSE);
        return 0;
    }
    m_pCurrentView = FindView("_mainview_");
    LogMessage("Design " + m_sDesign);

    ConnectRecorder();
    LogMessage(m_recorder ? "Recorder attached" : "Recorder not attached");
    LoadSchedules();
    LoadSeries();
    FireSystemEvent(1);
    {
        plat::DispatchRef guide;
        if (ConnectGuide(guide)) {
            plat::Variant args[2] = {plat::Variant(int32_t(handle())), plat::Variant(int32_t(WM_NDX_GUIDE_UPDATED))};
            plat::Variant result;
            const plat::HResult hr = guide->invoke(7, plat::InvokeKind::Method, args, &result);
            LogMessage(plat::strprintf("CheckEPG %s", hr == plat::S_OK ? "answered" : "failed"));
        } else {
            LogMessage("Guide service not attached");
        }
    }

    // The start mode; the views of the other modes come with their view set-ups.
    switch (app.m_nStartMode) {
    case smNormal:
        if (app.m_bStartMinimized)
            send(plat::WM_COMMAND, ID_HIDE, 0);
        InitMainView(true);
        if (!app.m_bStartMinimized) {
            show(plat::SW_SHOW);
            setForeground();
        }
        update();
        break;
    case smTVWindow:
        // Without a capture device the frame stays hidden.
        if (devices > 0) StartInTVWindow();
        break;
    case smDVDDrive:
        break;  // the disc's player shows itself
    default:
        m_nViewId = 0;
        show(plat::SW_SHOW);
        update();
        break;
    }
    // The guide of the current line-up.
    {
        const CCaptureDevice* dev =
            m_nViewCapIndex >= 0 && m_nViewCapIndex < devices ? m_capDevices.GetAt(m_nViewCapIndex) : nullptr;
        // The tuned channels of the current tune profile's input.
        const CTuneProfile* tune = tunerLoaded ? m_pTunerSettings->GetCurProfile() : nullptr;
        LoadGuideData(m_sDataFolder, m_sCurDevice, m_sCurLineup, dev ? dev->m_nType : 0,
                      tune ? tune->m_nTunerConnectInput : -1);
        LogMessage(plat::strprintf("Guide channels %d", m_nGuideChannels));
    }
    ApplyTVStartView(app.m_nStartMode);
    // The music-remote port.
    m_pRemoteCtrl = std::make_unique<CGenRemoteCtrl>(*this);
    // The chosen IR plug-in; without one the shell reads the remote receivers itself.
    LoadIRPlugin();
    // Discs coming and going, and files dropped on the frame.
    StartDiscWatcher();
    plat::dragAcceptFiles(handle(), true);
    // The desktop's panels give way to the full-screen frame when the option says so.
    if (app.m_bHideTaskbar) SetTaskbarHidden(true);
    LogMessage("Created");
    return 0;
}

bool CMainFrame::ConnectComponent(const char* progId, plat::DispatchRef& link, bool& failLogged) {
    auto fail = [&](const std::string& why) {
        if (!failLogged) LogMessage(plat::strprintf("%s: %s", progId, why.c_str()));
        failLogged = true;
        return static_cast<bool>(link);
    };
    plat::Guid clsid;
    if (plat::clsidFromProgId(progId, &clsid) != plat::S_OK) return fail("not registered");
    plat::DispatchRef running;
    if (plat::getActiveObject(clsid, &running) == plat::S_OK && running) {
        link = running;
    } else if (link && plat::isRemoteObject(link.get())) {
        // A program that serves this class registers its running object: with none
        // registered, the program the link reached has ended.
        link = nullptr;
    }
    if (!link) {
        const plat::HResult hr = plat::createInstance(clsid, &link);
        if (plat::failed(hr) || !link) {
            link = nullptr;
            return fail("not created (" + plat::hresultName(hr) + ")");
        }
    }
    failLogged = false;
    return true;
}

bool CMainFrame::ConnectRecorder() {
    if (!ConnectComponent("ZTVRec.Ctrl", m_recorder, m_bRecorderFailLogged)) return false;
    if (App().m_bTraceRec) CRecDispatch(m_recorder).EnableTrace(true);
    return true;
}

bool CMainFrame::ConnectGuide() {
    if (!ConnectComponent("ZTVEpg.Ctrl", m_guide, m_bGuideFailLogged)) return false;
    if (App().m_bTraceEpg) CEpgDispatch(m_guide).EnableTrace(true);
    return true;
}

bool CMainFrame::ConnectGuide(plat::DispatchRef& guide) {
    const bool ok = ConnectGuide();
    guide = m_guide;
    return ok;
}

bool CMainFrame::ConnectPlayer() {
    if (!ConnectComponent("KetDVDPlayer.Ctrl", m_player, m_bPlayerFailLogged)) return false;
    CPlayerDispatch player(m_player);
    if (App().m_bTraceMovies) player.EnableTrace(true);
    if (m_pUIMgr) player.SetUIMgr(plat::DispatchRef(m_pUIMgr.get()));
    return true;
}

void CMainFrame::OnMinimizeCommand() { post(plat::WM_SYSCOMMAND, kSysCommandMinimize, 0); }

void CMainFrame::widgetChanged(QWidget* widget) {
    plat::Window::widgetChanged(widget);
    // The program's icon (128) on its window.
    if (widget)
        widget->setWindowIcon(QIcon(QStringLiteral(":/nuvadex/icon128.png")));
}

// --- the notification area and a second shell ------------------------------------------------

void CMainFrame::OnHideCommand() {
    OnUserActivity();
    if (m_pVideoHolder && m_pVideoHolder->exists()) {
        if (m_pVideoHolder->m_bFullPlayer) LeavePlayerFullSize();
        m_pVideoHolder->destroy();
    }
    if (m_pTVView && m_pTVView->HasWindow() && m_pTVView->m_bHasTVControl) {
        m_pTVView->ShowVideo(false);
        plat::showWindow(m_pTVView->m_hWnd, plat::SW_HIDE);
    }
    if (m_pMusicView && m_pMusicView->HasWindow()) plat::showWindow(m_pMusicView->m_hWnd, plat::SW_HIDE);
    for (auto& menu : m_viewMenus)
        if (menu && menu->exists()) {
            if (menu->parent() != handle()) menu->setParent(handle());
            menu->show(plat::SW_HIDE);
        }
    if (m_pMenuWnd && m_pMenuWnd->exists()) m_pMenuWnd->setFocus();
    else if (exists()) setFocus();
    const bool taskbarWasHidden = m_bTaskbarHidden;
    show(plat::SW_HIDE);
    SetTaskbarHidden(false);
    // The window now in front gets the focus the shell had.
    if (taskbarWasHidden)
        if (const plat::WindowHandle fg = plat::getForegroundWindow(); fg != plat::kNoWindow && fg != handle())
            if (plat::Window* w = plat::Window::fromHandle(fg)) w->setFocus();
    m_tray.setOwner(handle(), WM_NDX_TRAY_NOTIFY);
    if (!m_tray.add(kTrayIconId, kNuvadexTitle, ":/nuvadex/icon128.png"))
        LogMessage("Hidden; no notification area shows an icon");
}

void CMainFrame::OnShowWindow(bool show) {
    if (show)
        m_tray.remove(kTrayIconId);
    // The frame's visibility changes after this message.
    post(WM_NDX_KEEP_AWAKE);
}

plat::LResult CMainFrame::OnTrayNotify(plat::WParam, plat::LParam lParam) {
    switch (static_cast<plat::MessageId>(lParam)) {
    case plat::WM_RBUTTONDOWN: {
        plat::PopupMenu menu;
        menu.appendMenu(plat::MF_STRING, ID_TRAY_SHOW, Translate("Show"));
        menu.appendMenu(plat::MF_SEPARATOR);
        menu.appendMenu(plat::MF_STRING, ID_CLOSE, Translate("Close"));
        const plat::Point at = plat::cursorPos();
        setForeground();
        const int chosen = menu.trackPopupMenu(plat::TPM_RETURNCMD | plat::TPM_NONOTIFY, at.x, at.y, handle());
        // Keys pressed while the menu was open are dropped.
        plat::purgeMessages(plat::WM_KEYDOWN, plat::WM_KEYDOWN);
        if (chosen == ID_TRAY_SHOW)
            post(WM_NDX_TRAY_NOTIFY, 0, plat::WM_LBUTTONDBLCLK);
        else if (chosen == ID_CLOSE)
            post(plat::WM_COMMAND, ID_CLOSE, 0);
        break;
    }
    case plat::WM_LBUTTONDBLCLK:
        OnUserActivity();
        show(plat::SW_SHOW);
        if (App().m_bWindowMode)
            send(plat::WM_SYSCOMMAND, kSysCommandRestore, 0);
        setForeground();
        break;
    default:
        break;
    }
    return 1;
}

plat::LResult CMainFrame::OnShowInstance(plat::WParam wParam, plat::LParam lParam) {
    // Signed positions, so a frame left of or above the primary screen comes back there.
    const int x = static_cast<int16_t>(wParam & 0xFFFF);
    const int y = static_cast<int16_t>((wParam >> 16) & 0xFFFF);
    const int w = static_cast<int>(lParam & 0xFFFF);
    const int h = static_cast<int>((lParam >> 16) & 0xFFFF);
    move(plat::Rect::fromSize(x, y, w, h), false);
    InitMainView();
    show(plat::SW_SHOW);
    return 0;
}

// --- close ------------------------------------------------------------------------------------

void CMainFrame::ReleaseServiceLinks() {
    // The TV view's close sequence may keep the recorder link for itself.
    if (m_pTVView) {
        m_pTVView->m_bShutdown = true;
        m_pTVView->m_bKeepLink = false;
    }
    if (m_recorder && !(m_pTVView && m_pTVView->m_bKeepLink)) {
        // Every tuner the shell may hold is given back; a failing call ends the round.
        CRecDispatch rec(m_recorder);
        for (int32_t i = 0; i < 10; ++i) {
            if (!rec.CheckFreeTV(i)) {
                LogMessage(plat::strprintf("CheckFreeTV %d failed", i));
                break;
            }
            LogMessage(plat::strprintf("CheckFreeTV %d", i));
        }
    }
    m_recorder = nullptr;
    m_guide = nullptr;
    if (m_player) {
        m_player->invoke(3, plat::InvokeKind::Method, {}, nullptr);  // Close
        m_player = nullptr;
    }
    UnmountPlayedImage();
}

void CMainFrame::ClearDesignLists() {
    KillPanelTimers();
    m_arPanelStyles.clear();
    m_arTextStyles.clear();
    m_arNamedValues.clear();
    m_pCurrentView = nullptr;
    // The menu windows lay out and paint a view's menu styles, the button windows its button
    // styles: they go before the views.
    m_pMenuWnd.reset();
    CreateViewMenus(nullptr);
    m_arViews.clear();
}

void CMainFrame::DeleteDataWindows() {
    DeleteSecondListWindow();
    DeleteListWindow();
    DeleteInfoWindows();
}

void CMainFrame::OnClose() {
    // The windows go before the providers and records they draw from: the service calls
    // below wait in a loop that still paints.
    DeleteDataWindows();
    m_pTVGallery.reset();
    m_pCurProvider = nullptr;
    m_pMoviesProvider.reset();  // (saves its view state with its class)
    m_pMusicProvider.reset();
    m_pMusicView.reset();
    ReleaseServiceLinks();
    ClearDesignLists();
    if (isVisible() && App().m_bWindowMode)
        App().SaveLastWindowRect();
    m_pUIMgr = nullptr;
    SetTaskbarHidden(false);
    show(plat::SW_HIDE);
    m_bRealDestroy = true;
    destroy();
}

void CMainFrame::OnDestroy() {
    if (m_bDestroying)
        return;
    m_bDestroying = true;
    if (isVisible() && App().m_bWindowMode)
        App().SaveLastWindowRect();
    m_pRemoteCtrl.reset();
    m_pRawInput.reset();  // the reader stops before the window goes
    UnloadIRPlugin();
    m_pLanguage.reset();
    m_pLogoImage.reset();
    plat::Profile& profile = plat::appProfile();
    bool saved = profile.writeInt("Settings", "VideosCatIndex", m_nVideosCatIndex);
    saved = profile.writeInt("Settings", "MusicCatIndex", m_nMusicCatIndex) && saved;
    saved = profile.writeInt("Settings", "PhotosCatIndex", m_nPhotosCatIndex) && saved;
    saved = profile.writeInt("Settings", "GenCatIndex", m_nGenCatIndex) && saved;
    if (!saved)
        LogMessage("Catalogue indexes not saved");
    // A destroy that came without a close: as there, the windows go before what they draw from.
    DeleteDataWindows();
    m_pTVGallery.reset();
    OnUserActivity();
    m_pImageNotify->store(0);
    if (!m_pictureCache.StopLoading(std::chrono::seconds(5)))
        LogMessage("Image loader did not stop");
    m_pMusicView.reset();
    ReleaseServiceLinks();
    ClearDesignLists();
    m_tray.remove(kTrayIconId);
    m_pKeepAwake.reset();
    m_pUIMgr = nullptr;
    FireSystemEvent(2);
    // The libraries the event actions loaded.
    m_arModuleLibs.clear();
    CloseDeviceLibrary();
    m_pCurProvider = nullptr;
    m_pMoviesProvider.reset();
    m_pFilesProvider.reset();
    m_pCtrlProvider.reset();
    m_pTVProvider.reset();
    m_pSetsProvider.reset();
    m_pMusicProvider.reset();
    m_pPhotoProvider.reset();
    m_pRecListProvider.reset();
    m_pShedListProvider.reset();
    m_pGenProvider.reset();
    m_pRadioProvider.reset();
    m_pVideoProvider.reset();
    m_pWebProvider.reset();
    m_pTVView.reset();
    LogMessage("Destroyed");
}
