// The TV gallery: one details panel per capture device chosen for it, side by side, each
// with its live preview; and the set-up every information window runs when it is created
// (previews, record type, the plug-in feed of its panel).
#include <algorithm>

#include "app/details.h"
#include "app/mainframe.h"
#include "app/viewsetup.h"
#include "skin/htpcmenu.h"
#include "plat/base/text.h"
#include "plat/ui/messages.h"
#include "shelltv/guiderecs.h"
#include "tv/TunerSettings.h"
#include "tvctrl/ztvctrl_ids.h"
#include "tvviewhelpers.h"

// --- the gallery's layout steps ------------------------------------------------------------------

bool IsGalleryName(const std::string& name) { return name == "tvtemplate" || name.compare(0, 3, "tv_") == 0; }

// Removes every gallery panel from the view and returns a copy of the last one in list order, or
// null when the view has none. InitTVGalleryView builds one new panel per device from that copy.
std::unique_ptr<_CBasicPanelStyle> TakeGalleryTemplate(_CViewPanel& view) {
    std::unique_ptr<_CBasicPanelStyle> templ;
    // Running from the end keeps the indexes still to be visited valid after an erase. With panels
    // a, tv_1, tv_2, b the loop skips b, copies and erases tv_2, erases tv_1, and leaves a and b.
    for (int i = static_cast<int>(view.m_details.size()) - 1; i >= 0; --i) {
        _CBasicPanelStyle& p = view.m_details[static_cast<size_t>(i)];
        if (!IsGalleryName(p.m_sId)) continue;
        if (!templ) {
            templ = std::make_unique<_CBasicPanelStyle>();
            // The copy has to be made before the erase below, which destroys the panel that p
            // refers to.
            templ->CopyFrom(p);
        }
        view.m_details.erase(view.m_details.begin() + i);
    }
    return templ;
}

// Rebuilds the first row that holds a gallery cell as count equal cells and returns true; later
// rows stay untouched. False means that no row of the design has such a cell.
bool LayoutGalleryRow(_CViewPanel& view, int count) {
    for (auto& row : view.m_design.m_rows) {
        const bool gallery = std::any_of(row->m_cols.begin(), row->m_cols.end(), [](const _CColStyle& c) {
            return IsGalleryName(c.m_sId);
        });
        if (!gallery) continue;
        // Copied by value, because the clear on the next line destroys the cell. The row cannot be
        // empty here, since any_of found a gallery cell in it.
        const _CColStyle pattern = row->m_cols.front();
        row->m_cols.clear();
        // Three cells of 32 % fit; more narrow so that every preview stays on the screen.
        const int width = count > 3 ? 100 / count : 32;
        const int space = count > 3 ? width : 36;
        // Half of what the cells leave over goes to the left edge, so the row is centred. One cell
        // starts at 34 %, two at 18 and 50, three at 2, 34 and 66. Four cells are 25 % wide and
        // start at 0; six are 16 % wide and start at 2.
        int left = (100 - width * count) / 2;
        for (int k = 0; k < count; ++k, left += width) {
            _CColStyle cell = pattern;
            cell.m_sKind = "panel";
            // The id has to match the panel ids InitTVGalleryView gives out, tv_1 upwards, because
            // a cell finds its panel by name.
            cell.m_sId = plat::strprintf("tv_%d", k + 1);
            // The pattern's link points at a panel that is gone by now; the relinking after the
            // layout sets the new one.
            cell.m_pElement = nullptr;
            cell.m_space.SetText(plat::strprintf("%d%%", space));
            cell.m_width.SetText(plat::strprintf("%d%%", width));
            cell.m_height.SetText(plat::strprintf("%d%%", 36));
            // Just the first cell can have a left of 0, when the widths fill the row exactly. It
            // then gets an empty value instead of the one copied from the pattern.
            if (left != 0) cell.m_left.SetText(plat::strprintf("%d%%", left));
            else cell.m_left = _CColorRef{};
            row->m_cols.push_back(std::move(cell));
        }
        return true;
    }
    return false;
}

// --- the gallery's previews ------------------------------------------------------------------------

namespace {

void Mute(CTVView& view, bool mute) {
    if (view.m_pTVCtrl) Ctl(view.m_pTVCtrl, ztvctrl_id::kMute, plat::VariantBool(mute));
}

// The view's window at rc (screen) without activation or a change of order.
void Place(CTVView& view, const plat::Rect& rc) {
    if (plat::Window* w = view.GetWindow())
        w->setWindowPos(plat::kNoWindow, rc.left, rc.top, rc.width(), rc.height(),
                        plat::SWP_NOACTIVATE | plat::SWP_NOZORDER);
}

}  // namespace

// The previews go first. The records in m_arProgRecs are freed with the members after this body,
// so each information window still pointing at one is cleared here while the pointers can be
// compared.
CTVGallery::~CTVGallery() {
    ReleaseViews();
    // No information window keeps a programme record of the gallery's.
    if (m_pFrame)
        for (auto& [wnd, rec] : m_arProgRecs)
            for (auto& d : m_pFrame->m_arDetails)
                if (d.get() == wnd && d->m_pRecord == rec.get()) d->m_pRecord = nullptr;
}

// Gives no value for a missing or empty attribute. That must stay distinct from 0, which is a
// valid device index.
std::optional<int> CTVGallery::CapIndex(const _CCustomStyle& element) {
    const std::string value = GetAttrValue(element, "capindex");
    if (value.empty()) return std::nullopt;
    return std::atoi(value.c_str());
}

int CTVGallery::FindPreview(int capIndex) const {
    for (size_t i = 0; i < m_arPreviews.size(); ++i)
        if (m_arPreviews[i]->m_nCapIndex == capIndex) return static_cast<int>(i);
    return -1;
}

// Maps a style element to its preview through the device index, not through the element's address.
// Null covers a null element, one without capindex and a device that has no preview; the element
// handlers below rely on that.
CTVView* CTVGallery::PreviewOf(_CCustomStyle* element) const {
    const std::optional<int> cap = element ? CapIndex(*element) : std::nullopt;
    const int at = cap ? FindPreview(*cap) : -1;
    return at >= 0 ? m_arPreviews[static_cast<size_t>(at)] : nullptr;
}

// Ends a preview the gallery owns. The frame's main view can also be in the preview list, but the
// frame's smart pointer owns it, so it is left alone here; deleting it would free it twice.
void CTVGallery::Drop(CTVView* view) {
    if (!view || (m_pFrame && m_pFrame->m_pTVView.get() == view)) return;
    if (view->HasWindow()) view->DestroyWnd();
    delete view;
}

bool CTVGallery::ReleaseViews() {
    while (!m_arPreviews.empty()) {
        CTVView* view = m_arPreviews.back();
        // The entry leaves the list before the view is destroyed, so the list never holds a
        // dangling pointer while windows are being torn down.
        m_arPreviews.pop_back();
        Drop(view);
    }
    m_nSelPreview = 0;
    // The main view survives the gallery, but its focus target may be an information window of
    // this page, as set in ShowPreview.
    if (m_pFrame && m_pFrame->m_pTVView) m_pFrame->m_pTVView->m_pFocusTarget = nullptr;
    return true;
}

// Shows live TV for the element's device over the parent window, either by borrowing the frame's
// main view or by making a new one. Ownership differs between the two cases, and Drop tells them
// apart later.
void CTVGallery::ShowPreview(_CCustomStyle* element, plat::Window* parent) {
    if (!element || !parent) return;
    // 1.
    const std::optional<int> cap = CapIndex(*element);
    // A device has at most one preview. A second element naming the same device gets none of its
    // own, and a repeated call changes nothing.
    if (!cap || FindPreview(*cap) >= 0) return;
    // 2. A popup over the panel, in screen coordinates.
    const plat::Rect origin = parent->windowRect();
    // The element's rectangle is relative to the panel, the popup needs screen coordinates. An
    // item at 10, 20 in a window at 100, 50 is placed at 110, 70.
    const plat::Rect rc = element->m_rcItem.offset(origin.left, origin.top);
    CTVView* main = m_pFrame ? m_pFrame->m_pTVView.get() : nullptr;
    CTVView* view = nullptr;
    // All four conditions are needed: a main view without a window or TV control, or on another
    // device, cannot serve as this preview.
    if (main && main->HasWindow() && main->m_pTVCtrl && main->m_nCapIndex == *cap) {
        // 3. The main view already shows the device: it moves into the panel.
        view = main;
        Place(*view, rc);
        Ctl(view->m_pTVCtrl, ztvctrl_id::kShowVideo, plat::VariantBool(true));
        if (plat::Window* w = view->GetWindow()) w->show(plat::SW_SHOWNA);
    } else {
        // 4. A view of its own with live TV on the device, muted before it starts.
        auto made = std::make_unique<CTVView>();
        made->m_pFrame = m_pFrame;
        if (m_pFrame) {
            made->m_recorder = m_pFrame->m_recorder;
            CMainFrame* f = m_pFrame;
            // The handler captures the frame and not the gallery, because the view can become the
            // frame's main view and outlive the gallery.
            made->m_onEvent = [f](int id, const CChanProgData& data) { return f->FireTVEvent(id, data); };
        }
        // The view owns these settings and m_pSettings merely points at them, so they live exactly
        // as long as the view.
        made->m_pOwnSettings = std::make_unique<CTunerSettings>();
        made->m_pSettings = made->m_pOwnSettings.get();
        // If the window cannot be created, the view is still registered under its device below.
        // Later calls then find it, and ShowPreview does not try again for that device.
        if (made->CreateWnd(parent->handle(), rc)) {
            made->OpenTV(*cap, -1, nullptr);
            if (made->m_pTVCtrl) {
                Mute(*made, true);
                made->StartTV(true);
            }
        }
        made->m_nCapIndex = *cap;
        // From here a raw pointer in m_arPreviews holds the view. Drop deletes it, unless
        // FocusPreview has handed it to the frame by then.
        view = made.release();
    }
    // 5.
    m_arPreviews.push_back(view);
    // These last steps apply to a borrowed main view too: it is also muted until FocusPreview
    // finds it focused.
    view->m_pFocusTarget = parent;
    Mute(*view, true);
    if (plat::Window* w = view->GetWindow()) w->show(plat::SW_SHOWNA);
    Place(*view, rc);
}

// Takes the view off the list before Drop may delete it. The find always succeeds, because
// PreviewOf returned the view from this same list. A main view just leaves the list and keeps
// running.
void CTVGallery::HidePreview(_CCustomStyle* element, int) {
    CTVView* view = PreviewOf(element);
    if (!view) return;
    m_arPreviews.erase(std::find(m_arPreviews.begin(), m_arPreviews.end(), view));
    Drop(view);
}

// Called when focus changes on a preview's element. It mutes or unmutes the preview and, when it
// is focused, makes it the frame's main TV view.
void CTVGallery::FocusPreview(_CCustomStyle* element, int force) {
    // 1.
    if (m_bLayingOut) return;
    // 2.
    const std::optional<int> cap = element ? CapIndex(*element) : std::nullopt;
    const int at = cap ? FindPreview(*cap) : -1;
    if (at < 0) return;
    CTVView* view = m_arPreviews[static_cast<size_t>(at)];
    // 3.-4. Only the focused preview is heard.
    const bool focused = force != 0 || (view->HasWindow() && plat::getFocus() == view->m_hWnd);
    Mute(*view, !focused);
    if (!focused) return;
    // 5.1.
    m_nSelPreview = at;
    // 5.2. The preview becomes the main view; the old one stays as a preview when it is one.
    if (m_pFrame && m_pFrame->m_pTVView && m_pFrame->m_pTVView.get() != view) {
        CTVView& main = *m_pFrame->m_pTVView;
        // The exchange happens just when a working main view shows another device. In the other
        // cases the frame keeps the main view it has.
        if (main.HasWindow() && main.m_pTVCtrl && main.m_nCapIndex != *cap) {
            // The old view is moved out first, so that the reset below finds an empty pointer and
            // does not delete it.
            std::unique_ptr<CTVView> old = std::move(m_pFrame->m_pTVView);
            // The view now stands both in the frame's pointer and in the preview list. The frame
            // owns it, and Drop passes over it.
            m_pFrame->m_pTVView.reset(view);
            m_pFrame->m_pTVOsdSink = view;
            m_pFrame->m_nViewCapIndex = *cap;
            // The frame owns the main view's window: it outlives the page's windows.
            if (plat::Window* w = view->GetWindow(); w && m_pFrame->exists()) w->setParent(m_pFrame->handle());
            // With previews A and B and A as main view, focusing B makes B the main view. A is in
            // the list, so it is released and stays alive as a plain preview that Drop will
            // delete. An old view outside the list loses its window here and is deleted when the
            // pointer goes out of scope.
            if (std::find(m_arPreviews.begin(), m_arPreviews.end(), old.get()) != m_arPreviews.end()) {
                old.release();  // the gallery's now
            } else if (old->HasWindow()) {
                old->DestroyWnd();
            }
        }
    }
    // 5.3.
    view->ShowProgramInfo(0);
}

// Switches the element's preview to full screen. False tells the caller that the element has no
// preview.
bool CTVGallery::StartPreview(_CCustomStyle* element) {
    CTVView* view = PreviewOf(element);
    if (!view) return false;
    view->SetFullScreen(true, true);
    return true;
}

// Passes a key on to the preview's window. True means that the element has a preview, even if that
// has no window to receive the key.
bool CTVGallery::PreviewKey(_CCustomStyle* element, uint32_t key) {
    CTVView* view = PreviewOf(element);
    if (!view) return false;
    if (plat::Window* w = view->GetWindow()) w->send(plat::WM_KEYDOWN, key, 0);
    return true;
}

bool CTVGallery::PreviewAppCommand(_CCustomStyle* element, plat::WParam wParam, plat::LParam lParam) {
    CTVView* view = PreviewOf(element);
    if (!view) return false;
    if (plat::Window* w = view->GetWindow()) w->send(plat::WM_APPCOMMAND, wParam, lParam);
    return true;
}

// Moves a preview along with its panel. The incoming rectangle is the panel's on the screen, and
// its left and top are added to the element's own position. A non-null view implies a non-null
// element, so the element needs no check.
void CTVGallery::GetPreviewRect(_CCustomStyle* element, int, plat::Rect* rect, int, int, int) {
    CTVView* view = PreviewOf(element);
    // A preview shown full screen stays there.
    if (!view || !rect || view->m_bFullScreen) return;
    Place(*view, element->m_rcItem.offset(rect->left, rect->top));
}

// Gives the information window a record of the programme its preview is showing. The window gets a
// plain pointer; the gallery owns the record in m_arProgRecs, with one entry per window. Without a
// current programme the window keeps the record it had.
void CTVGallery::GetPreviewProgram(_CCustomStyle* element, CDetails* wnd, _CDataRec*) {
    CTVView* view = PreviewOf(element);
    if (!view || !wnd) return;
    std::unique_ptr<CChanProgData> prog = view->GetCurrentProgram();
    if (!prog) return;
    auto rec = std::make_unique<CChanProgRec>(*prog, m_pFrame);
    // The window is switched to the new record before the old one is freed by the assignment in
    // the loop, so it never points at a freed record.
    wnd->m_pRecord = rec.get();
    // The window's earlier record of the gallery goes once it shows the new one.
    for (auto& [w, kept] : m_arProgRecs)
        if (w == wnd) {
            kept = std::move(rec);
            return;
        }
    // Moving the smart pointer leaves the record at its address, so the pointer set above stays
    // valid, also when the vector grows.
    m_arProgRecs.emplace_back(wnd, std::move(rec));
}

plat::Window* CTVGallery::GetPreviewWnd() {
    // The check also covers an empty list, where the selection is 0 but there is no preview.
    if (m_nSelPreview < 0 || m_nSelPreview >= static_cast<int>(m_arPreviews.size())) return nullptr;
    return m_arPreviews[static_cast<size_t>(m_nSelPreview)]->GetWindow();
}

// --- the gallery view -------------------------------------------------------------------------------

void CMainFrame::InitTVGalleryView() {
    // Everything runs inside the try, so that an exception at any step ends in AbandonViewSetup.
    // The layout flag set further down is cleared by unwinding before that handler runs.
    try {
        // 1.
        m_pTVGallery = std::make_unique<CTVGallery>(this);
        m_nViewId = 21;
        // 2.
        const CViewHistRec* back = BackRecord();
        // Going back returns to a record already in the history, so a new one is added just for a
        // fresh visit.
        if (!m_bGoingBack) m_arViewHistory.push_back(NewHistRec(21));
        NewListWindow(m_pTVGallery.get(), 21, back);
        if (m_pMenuWnd && m_pMenuWnd->exists()) m_pMenuWnd->show(plat::SW_HIDE);
        // 3.
        _CViewPanel* view = FindView("_tvgallery_");
        if (!view) return;
        m_pCurrentView = view;
        // 4, 5. The details panels move: what points at one is pointed at it again by its
        // name afterwards (a cell naming a panel that went points at nothing).
        std::vector<std::pair<_CFreeStyle*, std::string>> freeLinks;
        // Elements point straight into the m_details vector, and erasing or adding panels moves
        // its entries. The names are noted now, while the pointers are still good.
        for (auto& e : view->m_design.m_elements)
            for (auto& d : view->m_details)
                if (e && e->m_pElement == &d) freeLinks.emplace_back(e.get(), d.m_sId);
        // Has to run on every way out once the template has been taken, including the early
        // returns, or the layout would keep pointers to erased or moved panels.
        auto relink = [view, &freeLinks] {
            for (auto& row : view->m_design.m_rows)
                for (_CColStyle& c : row->m_cols)
                    if (c.m_sKind == "panel") c.m_pElement = nullptr;
            view->RelinkLayout();
            for (auto& [e, id] : freeLinks) {
                e->m_pElement = nullptr;
                for (auto& d : view->m_details)
                    if (d.m_sId == id) e->m_pElement = &d;
            }
        };
        std::unique_ptr<_CBasicPanelStyle> templ = TakeGalleryTemplate(*view);
        // The devices shown: indexes that name no capture device are left out.
        std::vector<int> devices;
        for (int index : m_arTVGalleryDevices) {
            // With three capture devices the list 0, 5, 2 becomes 0, 2. The check also guards the
            // indexing of m_arCapRecs in the panel loop.
            if (index < 0 || index >= static_cast<int>(m_arCapRecs.size())) {
                LogMessage(plat::strprintf("TV gallery: no capture device %d", index));
                continue;
            }
            devices.push_back(index);
        }
        if (!templ) {
            relink();
            return;
        }
        templ->m_sId = "tv_1";
        // The panel loop writes the first text and the first image of each copy, so a template
        // lacking either cannot be used.
        if (devices.empty() || templ->m_texts.empty() || templ->m_images.empty()) {
            relink();
            return;
        }
        // 6.
        for (size_t i = 0; i < devices.size(); ++i) {
            _CBasicPanelStyle panel;
            panel.CopyFrom(*templ);
            panel.m_sId = plat::strprintf("tv_%zu", i + 1);
            const CCaptureDevice& dev = m_arCapRecs[static_cast<size_t>(devices[i])];
            // The text shows the device index, not the panel's place: for devices 0 and 2 the
            // panel tv_2 shows 2.
            panel.m_texts[0].m_sText = plat::strprintf("%d", devices[i]);
            // Each panel's live picture is its own device's (the template names one device).
            for (_CCustomStyle& c : panel.m_customs)
                for (CAttrVal& a : c.m_arrAttrs)
                    if (plat::iequals(a.m_sName, "capindex")) a.m_sValue = plat::strprintf("%d", devices[i]);
            panel.m_images[0].m_sImageName = dev.m_sDeviceName;
            // The picture copied from the template belongs to its old image name, so it is dropped
            // along with that name.
            panel.m_images[0].m_pImage.reset();
            view->m_details.push_back(std::move(panel));
        }
        // 7.
        LayoutGalleryRow(*view, static_cast<int>(devices.size()));
        // Runs after the last panel is added and the cells are rebuilt, since each push_back may
        // move the panels to new addresses.
        relink();
        // 8.
        BeginNewView(view, true);
        // The information windows show their previews; focus changes wait until the last
        // of them is drawn.
        struct LayingOut {
            CTVGallery& g;
            explicit LayingOut(CTVGallery& gallery) : g(gallery) { g.m_bLayingOut = true; }
            ~LayingOut() { g.m_bLayingOut = false; }
        };
        // Held in an optional so that the flag can be cleared before the function ends, while an
        // exception in between still clears it.
        std::optional<LayingOut> layingOut;
        layingOut.emplace(*static_cast<CTVGallery*>(m_pTVGallery.get()));
        CreateInfoWindows(view);
        ShowListWindow(view);
        BuildMainMenu(view, nullptr, true, true, back ? back->m_nMenuSel : 0, back ? back->m_nMenuTop : 0);
        CreateViewMenus(view);
        if (m_pViewList && m_pViewList->exists()) {
            if (_CBasicPanelStyle* lp = ItemAt(view->m_mainPanels, view->m_nMainPanel)) {
                m_pViewList->move(lp->m_rcItem, false);
                lp->m_pWnd = m_pViewList.get();
            }
        }
        PlaceTitleWindows(view);
        PlaceVideoArea(-1);
        RepaintNewView(true);
        // The page has no TV area: the main TV view, when it is one of the previews, goes back
        // over its panel.
        for (auto& d : m_arDetails) {
            // Slots without a window or without a panel style have nothing to place.
            _CBasicPanelStyle* panel = d && d->exists() ? d->Panel() : nullptr;
            if (!panel) continue;
            plat::Rect at = d->windowRect();
            for (auto& c : panel->m_customs) m_pTVGallery->GetPreviewRect(&c, 0, &at, 0, 0, 0);
        }
        // Must come before the list window takes the focus below; while the flag is set,
        // FocusPreview returns at once and would miss the change.
        layingOut.reset();
        // 9.
        m_pTVGallery->InitData();
        if (m_pViewList && m_pViewList->exists()) {
            m_pViewList->setFocus();
            // Raises the list window in the stacking order only; position, size and activation
            // stay as they are.
            m_pViewList->setWindowPos(plat::HWND_TOP, 0, 0, 0, 0,
                                      plat::SWP_NOSIZE | plat::SWP_NOMOVE | plat::SWP_NOACTIVATE);
            m_pViewList->invalidate();
        }
        FinishViewSetup();
    } catch (const std::exception& e) {
        AbandonViewSetup("TV gallery", e);
    }
}

// --- an information window's set-up ------------------------------------------------------------------

bool CDetails::CreateEx(uint32_t exStyle, const std::string& className, const std::string& text, uint32_t style,
                        const plat::Rect& rc, plat::Window* parent, int id, std::optional<uint32_t> background) {
    plat::CreateParams p;
    p.className = className;
    p.title = text;
    p.style = style;
    p.exStyle = exStyle;
    // Windows sends double-click messages only to window classes that have this style.
    p.classStyle = plat::CS_DBLCLKS;
    p.rect = rc;
    p.parent = parent ? parent->handle() : plat::kNoWindow;
    p.controlId = id;
    p.background = background;
    if (!create(p)) return false;
    // Keeps a click on the information window from making it the active window.
    setExStyle(this->exStyle() | plat::WS_EX_NOACTIVATE);
    setCursorShape(plat::CursorShape::Arrow);
    m_pParent = parent;
    // Setup comes last because it needs the created window: previews are placed by its screen
    // position, and the feed subscription and timers use its handle.
    Setup();
    return true;
}

// Records a timer and starts it if the window exists; without a window it is just recorded.
void CDetails::AddTimer(int kind, int value, int interval) {
    CDetailsTimer t;
    t.m_nKind = kind;
    t.m_nValue = value;
    t.m_nInterval = interval;
    t.m_bActive = true;
    m_arTimers.push_back(t);
    // The timer id is 1000 plus the entry's index, so the first entry gets 1000 and the third
    // 1002.
    if (exists()) setTimer(1000 + m_arTimers.size() - 1, interval);
}

// Removes at most one timer of the kind, the one added last, and returns false when there is none.
bool CDetails::RemoveTimer(int kind) {
    for (int i = static_cast<int>(m_arTimers.size()) - 1; i >= 0; --i) {
        if (m_arTimers[static_cast<size_t>(i)].m_nKind != kind) continue;
        if (exists()) killTimer(1000 + static_cast<uintptr_t>(i));
        m_arTimers.erase(m_arTimers.begin() + i);
        return true;
    }
    return false;
}

// Ties the window to its panel: works out the rectangles, starts the previews, binds the feed and
// sets its timer. It does nothing without a frame, a view or a panel at m_nPanel. The window's own
// view takes precedence over the frame's current one.
void CDetails::Setup() {
    if (!m_pFrame) return;
    // 1.
    _CViewPanel* view = m_pView ? m_pView : m_pFrame->m_pCurrentView;
    if (!view) return;
    _CBasicPanelStyle* panel = ItemAt(view->m_details, m_nPanel);
    if (!panel) return;
    CFeedInfo* feed = panel->m_pFeedInfo.get();
    // A feed that is already bound has a panel style for its item, which is laid out in place of
    // the window's own. This comes before the previews, because ShowPreview reads the elements'
    // rectangles.
    if (feed && feed->m_pItemPanel) m_pFrame->CalcStyleRects(*feed->m_pItemPanel);
    else m_pFrame->CalcStyleRects(*panel);
    // 2. The provider's live previews inside this window.
    if (CDataProvider* provider = m_pFrame->m_pCurProvider)
        for (auto& custom : panel->m_customs) provider->ShowPreview(&custom, this);
    // 3.
    m_sRecType = m_pFrame->m_nViewId == 33 || feed ? "PluginDataRec" : "";
    // 4. The panel's feed: bound to the plug-in that shows its current item.
    if (!panel->m_sFeedId.empty() && feed) {
        const std::string data = feed->GetCurItemData();
        if (auto* handler = static_cast<CPluginHandler*>(feed->m_pPlugin)) {
            // The feed is already bound to a plug-in, so it just passes on the current item's
            // data; the binding below is for a feed without one.
            handler->UpdateFeedData(data, 1);
        } else if (feed->m_pFeedMap && !feed->m_pFeedMap->m_items.empty()) {
            if (CPluginHandler* h = m_pFrame->FindPluginHandler(feed->GetCurItemPlugin(), 0))
                if (std::unique_ptr<_CBasicPanelStyle> style = h->FeedViewStyle(data)) {
                    // Binding happens only when the plug-in returns a style for the item.
                    // Otherwise the feed stays without a plug-in and the timer step below removes
                    // its rotation timer.
                    feed->m_pItemPanel = std::move(style);
                    feed->m_pPlugin = h;
                    auto rec = std::make_unique<CPluginDataRec>(h);
                    rec->m_sFeedId = data;
                    feed->m_pItemRec = std::move(rec);
                    feed->m_bFirst = 1;
                    // The window subscribes before the first update is requested, so it is already
                    // registered when that update is handled.
                    h->AddFeedSub(handle(), data);
                    h->UpdateFeedData(data, 0);
                }
        }
    }
    // 5. The feed's rotation timer while it is bound and its item has an interval.
    const CFeedItem* item = feed && feed->m_pFeedMap ? ItemAt(feed->m_pFeedMap->m_items, feed->m_nCurItem) : nullptr;
    const int interval = item ? item->m_nTimer : 0;
    // An interval of 0 stands for both a missing item and an item that does not rotate.
    if (interval == 0 || !feed || !feed->m_pPlugin) {
        RemoveTimer(3);
    } else if (std::none_of(m_arTimers.begin(), m_arTimers.end(), [](const CDetailsTimer& t) { return t.m_nKind == 3; })) {
        // Added only when no timer of kind 3 exists, so running Setup again does not start a
        // second rotation; one already there is left as it is.
        AddTimer(3, 0, interval);
    }
}

