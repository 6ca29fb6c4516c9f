/*
 * Shows artists, albums and tracks from the document and turns the user's taps into requests to
 * it. Requests go out through m_pDoc; when answers arrive, the Rebuild methods and RenewChecks
 * read the document again and refill the controls. Rows carry their index in the document's lists
 * as item data, which is how a row leads back to its artist, album or track. Two flags,
 * m_bRebuilding and m_bExpanding, tell changes made by the page from those made by the user. Check
 * boxes also use m_nTapItem, which joins a mark's change to the click that caused it so that one
 * tap sends one request.
 */
#include "selectmusicpage.h"

#include <QtCore/QEvent>
#include <QtGui/QContextMenuEvent>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QGesture>
#include <QtWidgets/QWidget>

#include <string>
#include <unordered_set>
#include <vector>

#include "musctrldoc.h"
#include "trackname.h"

using namespace plat;

namespace {

// Posted to the page after a check box changed by a tap: the tap is over.
constexpr MessageId WM_TAP_DONE = WM_APP + 1;

constexpr uint32_t kTreeStyle = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES |
                                TVS_LINESATROOT | TVS_SHOWSELALWAYS;
constexpr uint32_t kTrackStyle = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL |
                                 LVS_SHOWSELALWAYS | LVS_NOSORTHEADER;

// A template row of a control that is made hidden.
ControlTemplate Hidden(ControlTemplate row) {
    row.style &= ~WS_VISIBLE;
    return row;
}

// Tracks are matched with the selection by path alone. The set is built once per refresh, so each
// row costs one lookup instead of a walk through the whole selection.
std::unordered_set<std::string> SelectedPaths(const CMusCtrlDoc& doc) {
    std::unordered_set<std::string> paths;
    paths.reserve(doc.m_arSelected.size());
    for (const CRemoteTrack& t : doc.m_arSelected) paths.insert(t.m_sPath);
    return paths;
}

// The tap-and-hold gesture (and a right click, its counterpart with a mouse) on the track
// list: told to the page as the gesture's notification, as the list reflects it.
class HoldFilter : public QObject {
public:
    // The viewport is the filter's QObject parent, so Qt deletes the filter together with it.
    explicit HoldFilter(CSelectMusicPage& page, QWidget* viewport) : QObject(viewport), page_(page), viewport_(viewport) {}
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o != viewport_) return false;
        if (e->type() == QEvent::ContextMenu) {
            // The event's point is relative to the viewport. It is mapped to the widget around it
            // because OnTrackHold expects client pixels of the whole list.
            const QPoint p = viewport_->mapTo(viewport_->parentWidget(), static_cast<QContextMenuEvent*>(e)->pos());
            page_.OnTrackHold({p.x(), p.y()});
            return true;
        }
        if (e->type() == QEvent::Gesture) {
            auto* g = static_cast<QGestureEvent*>(e);
            // gesture() gives null when the event carries other gestures only. Waiting for the
            // finished state opens the menu once per hold, not at each update.
            if (auto* hold = static_cast<QTapAndHoldGesture*>(g->gesture(Qt::TapAndHoldGesture));
                hold && hold->state() == Qt::GestureFinished) {
                const QPoint p = viewport_->parentWidget()->mapFromGlobal(hold->position().toPoint());
                page_.OnTrackHold({p.x(), p.y()});
                g->accept(hold);
                return true;
            }
        }
        return false;
    }

private:
    CSelectMusicPage& page_;
    QWidget* viewport_;
};

}  // namespace

DialogTemplate CSelectMusicPage::Template() {
    DialogTemplate t;
    t.id = IDD;
    t.cx = 156;
    t.cy = 150;
    t.style = WS_CHILD | DS_SETFONT | DS_CONTROL;
    // These are starting positions only: Layout places the tree and the list anew once the page
    // exists.
    t.controls = {
        ctl("SysTreeView32", IDC_TREE, "", 0, 0, 156, 68, kTreeStyle),
        ctl("SysListView32", IDC_TRACKS, "", 0, 70, 156, 80, kTrackStyle),
        // Present as the page always had them, with no function: not shown.
        Hidden(pushButton(IDC_SELECT, "Select", 110, 134, 44, 14)),
        Hidden(ctl("LISTBOX", IDC_LIST, "", 0, 134, 100, 14, WS_BORDER | LBS_NOTIFY)),
    };
    return t;
}

CSelectMusicPage::CSelectMusicPage() : Dialog(Template()) {
    onMessage(WM_NOTIFY, &CSelectMusicPage::OnNotify);
    // The colours are handed back through the CtlColor that the first parameter points to. Other
    // list controls get 0 here, with nothing filled in.
    onMessage(WM_CTLCOLORLISTBOX, [this](WParam w, LParam l) -> LResult {
        Window* from = Window::fromHandle(static_cast<WindowHandle>(l));
        if (!w || !from || from->controlId() != IDC_TRACKS) return 0;
        auto* c = reinterpret_cast<CtlColor*>(w);
        c->setText = c->setBack = true;
        c->text = kListText;
        c->back = kListBack;
        return 1;
    });
    // When the click notification came first, OnTrackTap has set m_nTapItem back to -1 and nothing
    // is sent here a second time.
    onMessage(WM_TAP_DONE, [this](WParam, LParam) -> LResult {
        // A check box turned without a tap being reported (the keyboard's space bar): the
        // request follows all the same, so the selection always matches the marks.
        if (m_nTapItem >= 0) {
            const int item = m_nTapItem;
            m_nTapItem = -1;
            SendTrackRequest(item, m_bTapWasChecked);
        }
        return 0;
    });
    onMessage(WM_SIZE, [this](WParam, LParam) -> LResult {
        Layout();
        return 0;
    });
}

bool CSelectMusicPage::CreatePage(WindowHandle mainDialog) { return createModeless(mainDialog, true); }

bool CSelectMusicPage::OnInitDialog() {
    Dialog::OnInitDialog();
    ListView* list = Tracks();
    list->setExtendedStyle(LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    list->insertColumn(0, "Tracks", LVCFMT_LEFT, 400);
    if (QWidget* face = list->face()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(face)) {
            // A scroll area receives its mouse and gesture events on the viewport, so both the
            // gesture and the filter have to be set there, not on the outer widget.
            QWidget* vp = area->viewport();
            vp->grabGesture(Qt::TapAndHoldGesture);
            vp->installEventFilter(new HoldFilter(*this, vp));
        }
    }
    Layout();
    return true;
}

TreeView* CSelectMusicPage::Tree() const { return controlAs<TreeView>(IDC_TREE); }
ListView* CSelectMusicPage::Tracks() const { return controlAs<ListView>(IDC_TRACKS); }

void CSelectMusicPage::Layout() {
    TreeView* tree = Tree();
    ListView* list = Tracks();
    // A size message may come before the controls exist; OnInitDialog calls Layout itself once
    // they do.
    if (!tree || !list) return;
    // The tree above the track list, both across the page; the page scales with its area.
    const Rect r = clientRect();
    const int gap = 2;
    // With a client height of 202 the tree gets (202 - 2) * 45 / 100 = 90 pixels, and the list
    // runs from 92 down to 202.
    const int treeHeight = (r.height() - gap) * 45 / 100;
    tree->move({0, 0, r.width(), treeHeight});
    list->move({0, treeHeight + gap, r.width(), r.height()});
}

// --- answers ----------------------------------------------------------------------------------

void CSelectMusicPage::RebuildTree() {
    TreeView* tree = Tree();
    if (!tree || !m_pDoc) return;
    // Deleting and inserting can move the tree's selection. While the flag is set OnNotify ignores
    // the tree, so a refill sends no requests of its own.
    m_bRebuilding = true;
    tree->deleteAllItems();
    const auto& artists = m_pDoc->m_arArtists;
    // The second value of a row is the artist's index in m_arArtists. The handlers read it back as
    // the artist number to request.
    std::vector<TreeView::Row> rows;
    rows.reserve(artists.size());
    // Each artist shows its expand button before its albums come.
    for (size_t i = 0; i < artists.size(); ++i) rows.push_back({artists[i].m_sTitle, static_cast<int64_t>(i), 1});
    tree->insertItems(TVI_ROOT, rows);
    m_bRebuilding = false;
}

void CSelectMusicPage::RebuildArtist() {
    TreeView* tree = Tree();
    if (!tree || !m_pDoc) return;
    const int32_t artist = m_pDoc->m_nSelArtist;
    // The branch is found by its stored index, not by the tree's current selection, which may have
    // moved on since the request.
    TreeItem item = tree->getRootItem();
    while (item && tree->getItemData(item) != artist) item = tree->getNextSiblingItem(item);
    if (!item) return;
    m_bRebuilding = true;
    while (TreeItem child = tree->getChildItem(item)) tree->deleteItem(child);
    // The old albums are gone by now, so without a selected artist the branch stays empty.
    if (const CRemoteArtist* a = m_pDoc->SelectedArtist()) {
        std::vector<TreeView::Row> rows;
        rows.reserve(a->m_arAlbums.size());
        for (size_t i = 0; i < a->m_arAlbums.size(); ++i) rows.push_back({a->m_arAlbums[i].m_sTitle, static_cast<int64_t>(i)});
        tree->insertItems(item, rows);
    }
    m_bRebuilding = false;
}

void CSelectMusicPage::RebuildTracks() {
    ListView* list = Tracks();
    if (!list || !m_pDoc) return;
    // Without the flag, each setCheck below would look like a tap in OnNotify and send a request
    // for a track that is already selected.
    m_bRebuilding = true;
    list->deleteAllItems();
    const CRemoteAlbum* album = m_pDoc->SelectedAlbum();
    if (album && !album->m_arTracks.empty()) {
        std::vector<ListView::Row> rows;
        rows.reserve(album->m_arTracks.size());
        for (size_t i = 0; i < album->m_arTracks.size(); ++i)
            rows.push_back({{TrackName(album->m_arTracks[i].m_sPath)}, -1, static_cast<int64_t>(i)});
        list->insertItems(0, rows);
        const auto selected = SelectedPaths(*m_pDoc);
        for (size_t i = 0; i < album->m_arTracks.size(); ++i)
            if (selected.count(album->m_arTracks[i].m_sPath)) list->setCheck(static_cast<int>(i), true);
    }
    // A remembered item number belongs to the old rows; kept, it could send a request for a
    // different track.
    m_nTapItem = -1;
    m_bRebuilding = false;
}

// Corrects the marks in place, leaving the rows as they are, unlike RebuildTracks.
void CSelectMusicPage::RenewChecks() {
    ListView* list = Tracks();
    if (!list || !m_pDoc || list->getItemCount() == 0) return;
    const CRemoteAlbum* album = m_pDoc->SelectedAlbum();
    if (!album) return;
    const auto selected = SelectedPaths(*m_pDoc);
    m_bRebuilding = true;
    for (int i = 0; i < list->getItemCount(); ++i) {
        const int64_t pos = list->getItemData(i);
        // The rows may still be those of an earlier album while SelectedAlbum already gives
        // another with fewer tracks, so the stored index is checked first.
        if (pos < 0 || pos >= static_cast<int64_t>(album->m_arTracks.size())) continue;
        const bool in = selected.count(album->m_arTracks[static_cast<size_t>(pos)].m_sPath) != 0;
        if (list->getCheck(i) != in) list->setCheck(i, in);
    }
    m_bRebuilding = false;
}

bool CSelectMusicPage::HasTracks() const {
    const ListView* list = Tracks();
    return list && list->getItemCount() > 0;
}

bool CSelectMusicPage::IsTreeEmpty() const {
    const TreeView* tree = Tree();
    return !tree || tree->getRootItem() == 0;
}

// --- the user -----------------------------------------------------------------------------------

void CSelectMusicPage::OnTabShown() {
    // Once the tree has artists, coming back to the tab sends nothing.
    if (!m_pDoc || !m_pDoc->m_bConnected || !IsTreeEmpty()) return;
    m_pDoc->GetArtists();
    m_pDoc->GetSelected(m_pDoc->m_nCurDevice);
}

LResult CSelectMusicPage::OnNotify(WParam, LParam l) {
    auto* hdr = reinterpret_cast<NMHDR*>(l);
    if (!hdr) return 0;
    if (hdr->idFrom == IDC_TREE && !m_bRebuilding) {
        auto* tv = reinterpret_cast<NMTREEVIEW*>(hdr);
        if (hdr->code == TVN_ITEMEXPANDING && tv->action == TVE_EXPAND) OnExpanding(tv->itemNew.hItem);
        else if (hdr->code == TVN_SELCHANGED) OnSelChanged(tv->itemNew.hItem);
    } else if (hdr->idFrom == IDC_TRACKS) {
        if (hdr->code == NM_CLICK) {
            auto* a = reinterpret_cast<NMITEMACTIVATE*>(hdr);
            if (a->iSubItem == 0) OnTrackTap(a->iItem);
        } else if (hdr->code == LVN_ITEMCHANGED && !m_bRebuilding) {
            // A check box that a tap changed: the tap's request follows the mark it had.
            auto* n = reinterpret_cast<NMLISTVIEW*>(hdr);
            // The mark is kept in the state image bits: image 1 is unticked, 2 is ticked. Ticking
            // goes from 1 to 2, so the old state is not 2, m_bTapWasChecked becomes false and the
            // track is added. Changes of focus or highlight leave these bits alone and are
            // skipped.
            if ((n->uChanged & LVIF_STATE) && ((n->uOldState ^ n->uNewState) & LVIS_STATEIMAGEMASK)) {
                m_nTapItem = n->iItem;
                m_bTapWasChecked = (n->uOldState & LVIS_STATEIMAGEMASK) == indexToStateImageMask(2);
                // Posted, not sent, so that a click notification belonging to the same tap can be
                // handled first.
                post(WM_TAP_DONE);
            }
        } else if (hdr->code == kGestureContextMenu) {
            auto* a = reinterpret_cast<NMITEMACTIVATE*>(hdr);
            OnTrackHold(a->ptAction);
        }
        // Column-header clicks do nothing.
    }
    return 0;
}

void CSelectMusicPage::OnExpanding(TreeItem item) {
    TreeView* tree = Tree();
    // Only root items, the artists, have albums to fetch.
    if (!tree || !m_pDoc || !item || tree->getParentItem(item)) return;
    // Selecting the artist reports a selection change; the flag keeps OnSelChanged from expanding
    // the same item again.
    m_bExpanding = true;
    tree->selectItem(item);
    m_bExpanding = false;
    // Set before the request because RebuildArtist uses it to find the branch when the albums
    // arrive.
    m_pDoc->m_nSelArtist = static_cast<int32_t>(tree->getItemData(item));
    m_pDoc->GetAlbums(m_pDoc->m_nSelArtist);
}

void CSelectMusicPage::OnSelChanged(TreeItem item) {
    TreeView* tree = Tree();
    if (!tree || !m_pDoc || !item) return;
    // An item with a parent is an album: its own data is the album index and its parent's the
    // artist index.
    if (const TreeItem parent = tree->getParentItem(item)) {
        m_pDoc->m_nSelArtist = static_cast<int32_t>(tree->getItemData(parent));
        m_pDoc->m_nSelAlbum = static_cast<int32_t>(tree->getItemData(item));
        m_pDoc->GetAlbumFiles(m_pDoc->m_nSelArtist, m_pDoc->m_nSelAlbum);
    } else if (!m_bExpanding) {
        tree->expand(item, TVE_EXPAND);
    }
}

void CSelectMusicPage::OnTrackTap(int item) {
    ListView* list = Tracks();
    if (!list || !m_pDoc || item < 0 || item >= list->getItemCount()) return;
    bool wasChecked;
    if (m_nTapItem == item) {
        // The tap went to the check box, which the list has already turned.
        wasChecked = m_bTapWasChecked;
    } else {
        // A tap beside the check box: the mark turns with it, so that it shows what was asked.
        wasChecked = list->getCheck(item);
        // The flag hides this change from OnNotify, which would otherwise post WM_TAP_DONE and
        // cause a second, opposite or repeated request.
        m_bRebuilding = true;
        list->setCheck(item, !wasChecked);
        m_bRebuilding = false;
    }
    // Cleared so that a WM_TAP_DONE still in the queue finds nothing to do.
    m_nTapItem = -1;
    SendTrackRequest(item, wasChecked);
}

void CSelectMusicPage::SendTrackRequest(int item, bool wasChecked) {
    ListView* list = Tracks();
    if (!list || !m_pDoc || item < 0 || item >= list->getItemCount()) return;
    const CRemoteAlbum* album = m_pDoc->SelectedAlbum();
    const int64_t pos = list->getItemData(item);
    // A row that no longer fits the document's album sends nothing.
    if (!album || pos < 0 || pos >= static_cast<int64_t>(album->m_arTracks.size())) return;
    const std::string& path = album->m_arTracks[static_cast<size_t>(pos)].m_sPath;
    if (wasChecked) m_pDoc->RemoveFile(path);
    else m_pDoc->AddFile(m_pDoc->m_nSelArtist, m_pDoc->m_nSelAlbum, path);
}

void CSelectMusicPage::OnTrackHold(Point at) {
    ListView* list = Tracks();
    if (!list) return;
    // The main window owns the menu: its command goes the way of the command bar's.
    WindowHandle top = handle();
    while (WindowHandle up = getParent(top)) top = up;
    PopupMenu menu;
    menu.appendMenu(MF_STRING, ID_SELECT_ALL, "Select &All");
    // Popup menus are placed in screen pixels, while the point given is relative to the list.
    const Point screen = list->clientToScreen(at);
    menu.trackPopupMenu(TPM_LEFTALIGN, screen.x, screen.y, top);
}
