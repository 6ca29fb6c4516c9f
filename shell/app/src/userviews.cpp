// Views a menu opens with a design of their own: the user view (a sub-menu shown as a page),
// the plug-in view and the general module's two views; and the release of the pictures
// records put into a view's panels.
#include <sys/stat.h>

#include "app/details.h"
#include "providers/genmodules.h"
#include "app/mainframe.h"
#include "app/viewsetup.h"
#include "design/designloader.h"
#include "shelltv/epgview.h"
#include "skin/htpcmenu.h"
#include "plat/base/text.h"
#include "plat/xml/dom.h"

namespace {

constexpr const char* kNoView = "@Cannot find the view in current design !";

// The folder comes back without its slash: "/skin/tv/a.xml" gives "/skin/tv" and a bare "a.xml"
// gives ".". A file at the root gives an empty text, which still makes a right path once the
// caller adds "/" and a name.
std::string FolderOfFile(const std::string& path) {
    const size_t cut = path.find_last_of('/');
    return cut == std::string::npos ? std::string(".") : path.substr(0, cut);
}

int64_t LastWriteTime(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_mtime) : 0;
}

void ReleasePanelImages(_CBasicPanelStyle& panel) {
    // The panel's own picture and its image elements' pictures that no design name gives;
    // each picture goes through its owner (a borrowed one is only let go).
    if (panel.m_pImage && panel.m_sImagePath.empty()) panel.m_pImage.reset();
    for (auto& image : panel.m_images)
        if (image.m_pImage && image.m_sImageName.empty()) {
            image.m_pImage.reset();
            image.m_scaled = {};
        }
    // Back panels are panels themselves and may hold more of them, so the walk goes down until a
    // panel has none. Empty slots are passed over.
    for (auto& back : panel.m_backPanels)
        if (back) ReleasePanelImages(*back);
}

}  // namespace

// --- design files of views ----------------------------------------------------------------------

int CMainFrame::AddDesignFileViews(const std::string& path, bool moduleOnly, const std::string& pluginId) {
    // A path that is empty or does not load is logged and gives 0; the set-up that asked goes on
    // with the views it has.
    plat::xml::Document doc;
    if (path.empty() || !doc.load(path)) {
        LogMessage("Design file not read: " + path);
        return 0;
    }
    // Read once for the whole file, so its views carry the same time; it is 0 when stat fails.
    const int64_t mtime = LastWriteTime(path);
    const std::string folder = FolderOfFile(path);
    int added = 0;
    for (const plat::xml::Node& el : doc.documentElement().childElements("view")) {
        const std::string module = el.attributeOr("module");
        // With moduleOnly an element needs a module name that FindView does not resolve yet, so
        // the user and module views can ask for their file at each opening without piling up
        // copies. Without the flag every element is added, which is why InitPluginView looks for
        // its view before it calls.
        if (moduleOnly && (module.empty() || FindView(module))) continue;
        auto v = std::make_unique<_CViewPanel>();
        v->m_sSourceFile = path;
        v->m_ftFile = mtime;
        v->ReadView(el, folder, 0);
        // Set after ReadView so that the plug-in's prefix stays. With the id "radio", an element
        // without a module becomes "radio", the name InitPluginView opens, and one with the module
        // "list" becomes "radio:list".
        if (!pluginId.empty()) v->m_sModule = module.empty() ? pluginId : pluginId + ":" + module;
        // The list holds the view by pointer, so m_pCurrentView and other plain pointers to views
        // stay valid while it grows.
        m_arViews.push_back(std::move(v));
        ++added;
    }
    return added;
}

void CMainFrame::ReleaseDataImages(_CBasicPanelStyle* panel, bool bView) {
    if (!panel) return;
    ReleasePanelImages(*panel);
    if (!bView) return;
    auto* view = dynamic_cast<_CViewPanel*>(panel);
    if (!view) return;
    ReleasePanelImages(view->m_title);
    for (auto& d : view->m_details) ReleasePanelImages(d);
    if (_CBasicPanelStyle* list = ItemAt(view->m_mainPanels, view->m_nMainPanel)) ReleasePanelImages(*list);
    ReleasePanelImages(view->m_videoImage);
    ReleasePanelImages(view->m_tvPanel);
    ReleasePanelImages(view->m_menu);
}

// The details panels hold plain pointers to the record the frame owns. They are cleared in every
// view, not just the current one, before the record goes, or a panel shown later would read freed
// memory.
void CMainFrame::ReleaseGenSelRec() {
    if (!m_pGenSelRec) return;
    for (auto& v : m_arViews)
        for (auto& d : v->m_details)
            if (d.m_pDataRec == m_pGenSelRec.get()) d.m_pDataRec = nullptr;
    m_pGenSelRec.reset();
}

// --- the user view --------------------------------------------------------------------------------

void CMainFrame::InitUserView(_CMenuStyle* menu) {
    if (!menu) return;
    try {
        // 1.
        int menuSel = 0, menuTop = 0;
        if (const CViewHistRec* back = BackRecord()) {
            menuSel = back->m_nMenuSel;
            menuTop = back->m_nMenuTop;
        }
        // 2.
        auto deleteViewProviders = [this] {
            // Taking the addresses in one braced list needs slots of one type; a provider held in
            // another type must be reset on a line of its own. The lambda runs again after the new
            // picture is painted, so a provider made in between is dropped too.
            for (auto* slot : {&m_pPhotoProvider, &m_pMoviesProvider, &m_pVideoProvider, &m_pFilesProvider,
                               &m_pCtrlProvider, &m_pTVProvider, &m_pSetsProvider, &m_pEPGProvider, &m_pTVGallery})
                slot->reset();
        };
        deleteViewProviders();
        if (m_pMenuWnd && m_pMenuWnd->exists()) m_pMenuWnd->show(plat::SW_HIDE);
        // 3.
        const std::string designFile = plat::trim(menu->m_sDesignFile);
        if (!designFile.empty()) AddDesignFileViews(DesignPath(m_sDesignFolder, designFile), true);
        // 4.
        if (!menu->m_sDesignView.empty()) {
            // If the named view is not found, m_pCurrentView stays as it was and the sub-menu
            // opens on the page already up.
            if (_CViewPanel* v = FindView(menu->m_sDesignView)) m_pCurrentView = v;
        } else {
            _CViewPanel* v = FindView("_userview_");
            if (!v) v = FindView("_mainview_");
            if (v) m_pCurrentView = v;
        }
        _CViewPanel* view = m_pCurrentView;
        if (!view) return;
        // 5.
        ReleaseDataImages(view, true);
        // 6.
        BeginNewView(view, true, &menu->m_sMenuTitle);
        // The list window refers to its provider, so it goes before the two list providers are
        // reset.
        DeleteListWindow();
        m_pRecListProvider.reset();
        m_pShedListProvider.reset();
        deleteViewProviders();
        m_pCurProvider = nullptr;
        m_nViewId = 22;
        // The list window is already gone, so NewHistRec leaves the list positions at their
        // defaults and takes just the old menu's selection. Going back adds nothing, since the
        // last record is the one whose positions were read in step 1.
        if (!m_bGoingBack) {
            CViewHistRec rec = NewHistRec(22);
            rec.m_pSubMenu = menu;
            m_arViewHistory.push_back(rec);
        }
        // 7. The sub-menu's lines with the looks of their line style.
        CreateInfoWindows(view);
        for (auto& line : menu->m_lines) {
            // The fallback is stored in the line itself, so the next opening finds it set even if
            // another view is then used.
            if (line->m_sStyle.empty()) line->m_sStyle = view->m_menu.m_sLineStyle;
            if (!line->m_sStyle.empty())
                if (_CViewPanel* style = FindPanelStyle(line->m_sStyle)) {
                    if (!style->m_cellTypes.empty()) line->m_button.CopyFrom(*style->m_cellTypes[0]);
                    if (style->m_cellTypes.size() > 1) line->m_selButton.CopyFrom(*style->m_cellTypes[1]);
                }
        }
        // No filter here: a sub-menu line can be offered even when it has no command or target.
        // The lines must have their looks by now, because the menu window is built from them.
        BuildMainMenu(view, menu, false, true, menuSel, menuTop);
        // 8.
        CreateViewMenus(view);
        PlaceTitleWindows(view);
        PlaceVideoArea(-1);
        RepaintNewView(true);
        FinishViewSetup();
        if (m_pMenuWnd && m_pMenuWnd->exists()) m_pMenuWnd->setFocus();
        else if (m_pTVView && m_pTVView->HasWindow())
            if (plat::Window* tv = plat::Window::fromHandle(m_pTVView->m_hWnd)) tv->setFocus();
        KillPanelTimers();
    } catch (const std::exception& e) {
        AbandonViewSetup("user view", e);
    }
}

// --- the plug-in view --------------------------------------------------------------------------------

void CMainFrame::InitPluginView(std::string_view pluginIdText) {
    // An own copy: the caller's text may lie in m_sCurPluginId, which is assigned below.
    const std::string pluginId(pluginIdText);
    try {
        // 1.
        CPluginHandler* handler = FindPluginHandler(pluginId, 0);
        // Loaded before m_sDesignFile is read, so a name set while loading counts. Without a
        // handler the view can still come from the current design.
        if (handler) handler->LoadPlugin();
        std::string designFile;
        // The design file is looked for beside the library: "/plug/tv/a.so" and "v.xml" give
        // "/plug/tv/v.xml".
        if (handler && !handler->m_sDesignFile.empty())
            designFile = FolderOfFile(handler->m_sLibPath) + "/" + handler->m_sDesignFile;
        // 2.
        if (!designFile.empty() && !FindView(pluginId)) AddDesignFileViews(designFile, false, pluginId);
        // 3.
        _CViewPanel* view = FindView(pluginId);
        // Up to here history, list window and current view are untouched, so the old page simply
        // stays up after the message.
        if (!view) {
            PopMessage(kNoView, 0);
            return;
        }
        // 4.
        m_sCurPluginId = pluginId;
        const CViewHistRec* back = BackRecord();
        // The record has to be made before NewListWindow destroys the list whose positions it
        // reads.
        if (!m_bGoingBack) m_arViewHistory.push_back(NewHistRec(33));
        StopImageLoading();
        NewListWindow(handler, 33, back);
        // Run before OpenViewWindows creates the list's real window, so the first paint finds
        // InitData done. InitListView does it the other way round and loads after the fade.
        if (handler) handler->InitData();
        m_nViewId = 33;
        if (m_pMenuWnd && m_pMenuWnd->exists()) m_pMenuWnd->show(plat::SW_HIDE);
        m_pCurrentView = view;
        OpenViewWindows(view, back ? back->m_nMenuSel : 0, back ? back->m_nMenuTop : 0);
        if (m_pViewList && m_pViewList->exists()) {
            _CBasicPanelStyle* lp = ItemAt(view->m_mainPanels, view->m_nMainPanel);
            if (lp) {
                m_pViewList->move(lp->m_rcItem, false);
                lp->m_pWnd = m_pViewList.get();
            }
            m_pViewList->show(plat::SW_SHOW);
        }
        PlaceTitleWindows(view);
        PlaceVideoArea(-1);
        RepaintNewView(true);
        FinishViewSetup();
        if (m_pViewList && m_pViewList->exists()) {
            m_pViewList->setFocus();
            m_pViewList->setWindowPos(plat::HWND_TOP, 0, 0, 0, 0,
                                      plat::SWP_NOSIZE | plat::SWP_NOMOVE | plat::SWP_NOACTIVATE);
        } else if (m_pMenuWnd && m_pMenuWnd->exists()) {
            m_pMenuWnd->setFocus();
        }
    } catch (const std::exception& e) {
        AbandonViewSetup("plug-in view", e);
    }
}

// --- the general module's views ------------------------------------------------------------------------

void CMainFrame::InitModuleView(bool bMain, std::string_view title) {
    (void)title;  // the page title is the view's own
    try {
        // A provider from an earlier module view is used again, with its current item and names;
        // InitMainView drops it.
        if (!m_pGenProvider) {
            auto gen = std::make_unique<CGenModuleProvider>(this);
            gen->m_nCatIndex = m_nGenCatIndex;
            m_pGenProvider = std::move(gen);
        }
        auto* gen = dynamic_cast<CGenDataProvider*>(m_pGenProvider.get());
        if (!gen) return;
        // 1.
        std::string viewText = bMain ? gen->m_sDesignView : gen->m_sSecDesignView;
        if (viewText.empty()) viewText = bMain ? "_mdl_main_" : "_mdl_files_";
        // The module's design file brings its views before they are looked for.
        if (bMain) {
            const std::string designFile = plat::trim(gen->m_sDesignFile);
            if (!designFile.empty()) AddDesignFileViews(DesignPath(m_sDesignFolder, designFile), true);
        }
        // 2.
        _CViewPanel* view = FindView(viewText);
        if (!view) {
            PopMessage(kNoView, 0);
            return;
        }
        if (bMain) StopImageLoading();
        const int viewId = bMain ? 27 : 28;
        // 3.
        const CViewHistRec* back = BackRecord();
        if (!m_bGoingBack) m_arViewHistory.push_back(NewHistRec(viewId));
        NewListWindow(gen, viewId, back);
        if (m_pMenuWnd && m_pMenuWnd->exists()) m_pMenuWnd->show(plat::SW_HIDE);
        m_nViewId = viewId;
        // 5.
        m_pCurrentView = view;
        OpenViewWindows(view, back ? back->m_nMenuSel : 0, back ? back->m_nMenuTop : 0);
        if (m_pViewList && m_pViewList->exists())
            if (_CBasicPanelStyle* lp = ItemAt(view->m_mainPanels, view->m_nMainPanel)) {
                m_pViewList->move(lp->m_rcItem, false);
                lp->m_pWnd = m_pViewList.get();
            }
        PlaceTitleWindows(view);
        PlaceVideoArea(-1);
        // Set before the event, the repaint and InitData, so they meet the mode of the page being
        // opened.
        gen->m_bFileMode = !bMain;
        if (bMain) gen->FireEvent(201, nullptr);
        RepaintNewView(true);
        // 6.
        auto focusMenu = [this] {
            if (m_pMenuWnd && m_pMenuWnd->exists()) m_pMenuWnd->setFocus();
            else if (exists()) setFocus();
        };
        if (bMain) {
            gen->InitData();
            if (m_pViewList && m_pViewList->exists()) {
                m_pViewList->setWindowPos(plat::HWND_TOP, 0, 0, 0, 0,
                                          plat::SWP_NOSIZE | plat::SWP_NOMOVE | plat::SWP_NOACTIVATE);
                m_pViewList->invalidate();
                m_pViewList->setFocus();
            } else {
                focusMenu();
            }
        } else {
            // The current item's record is the frame's selection: every details window shows it.
            auto* rec = new CGenDataRec();
            rec->m_nNumber = gen->m_nCurItem;
            SetSelectedRecord(rec);
            // The event gets the record only if the frame really holds it as its selection;
            // otherwise rec may no longer exist and null is sent. The comparison uses the address
            // alone.
            gen->FireEvent(206, m_pSelRecord.get() == rec ? rec : nullptr);
            gen->InitData();
            // Counted after InitData. With no entries the list window is removed, and the focus
            // goes to the menu or, without one, to the frame.
            if (gen->GetDataCount(-1) == 0) {
                DeleteListWindow();
                focusMenu();
            } else if (m_pViewList && m_pViewList->exists() && m_pViewList->isEnabled()) {
                m_pViewList->setFocus();
            } else {
                focusMenu();
            }
        }
        FinishViewSetup();
    } catch (const std::exception& e) {
        AbandonViewSetup("module view", e);
    }
}
