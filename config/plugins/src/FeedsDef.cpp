/*
 * Runs a modal dialog that assigns plug-in feeds to the feed placeholders of the chosen design.
 * OnInitDialog loads the stored maps and the plug-ins with their feeds, drops assignments that no
 * longer resolve, and collects the placeholders into the tree. Picking a placeholder refills both
 * lists from m_maps and m_plugins; the handlers then edit m_maps in memory, and OnOK writes it to
 * Feeds.xml. List rows carry an integer key built from positions in m_plugins, so that list must
 * keep its order while the dialog is open. m_bFilling marks changes the code itself makes to the
 * controls, so that the notification handlers pass over them.
 */
#include "confplugins/FeedsDef.h"

#include <algorithm>

#include "controls/ButtonST.h"
#include "confplugins/Designs.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/dialog/common.h"
#include "plat/dialog/consts.h"
#include "plat/registry/profile.h"
#include "plat/xml/dom.h"

using namespace plat;

namespace {

constexpr const char* kFeedsDefCaption = "Nuvadex Configuration";
// A row key is plug-in index * 1000 + feed index, so feed 5 of plug-in 2 has the key 2005.
constexpr int kKeysPerPlugin = 1000;

// The folder of a file: the text before its last "\", or before its last "/".
std::string FolderOfFile(const std::string& path) {
    // A backslash anywhere wins over a slash, so "a\b/c" is cut at the backslash and gives "a". A
    // path with neither has an empty folder.
    size_t cut = path.find_last_of('\\');
    if (cut == std::string::npos) cut = path.find_last_of('/');
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

// A file a design or plug-in names below a folder, "\" between folders, found whatever
// its case.
std::string FileBelow(const std::string& folder, std::string_view name) {
    return resolveCaseInsensitive(joinPath(folder, replaceAll(name, "\\", "/")));
}

int DecimalPrefix(std::string_view text) { return static_cast<int>(leadingInt(text)); }

}  // namespace

// Returns the row key of a feed, or -1. A plug-in whose id matches but which lacks the feed does
// not end the search, so a later plug-in with the same id is still tried.
int CPluginFeedsRecs::FindFeed(std::string_view pluginId, std::string_view feedId) const {
    for (size_t p = 0; p < size(); ++p) {
        const CPluginFeeds& pf = *(*this)[p];
        if (pf.m_pRec->m_sId != pluginId) continue;
        // The cap keeps keys unique: feed 1000 of plug-in 0 would otherwise get the key of feed 0
        // of plug-in 1.
        for (size_t f = 0; f < pf.m_feeds.size() && f < kKeysPerPlugin; ++f)
            if (pf.m_feeds[f].m_sId == feedId) return static_cast<int>(p) * kKeysPerPlugin + static_cast<int>(f);
    }
    return -1;
}

DialogTemplate CFeedsDef::Template() {
    DialogTemplate t;
    t.id = IDD;
    t.caption = "Feeds Assignment";
    t.cx = 440;
    t.cy = 250;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
    // Shared by both lists. Single selection lets Selected return one row, the selection stays
    // visible while the focus is in an edit box, and headers that do not sort leave the rows in
    // the order of the map.
    const uint32_t list = LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER | WS_BORDER | WS_TABSTOP |
                          WS_CHILD | WS_VISIBLE;
    t.controls = {
        ltext(IDC_STATIC, "Design Feed Placeholders:", 7, 7, 120, 8),
        ctl("SysTreeView32", IDC_TREE, "", 7, 18, 120, 200,
            TVS_SHOWSELALWAYS | WS_BORDER | WS_TABSTOP | WS_CHILD | WS_VISIBLE),
        ltext(IDC_STATIC, "Available Feeds:", 135, 7, 120, 8),
        ctl("SysListView32", IDC_AVAILABLE, "", 135, 18, 240, 84, list),
        pushButton(IDC_ADD, "Add ", 135, 106, 50, 14, WS_TABSTOP),
        pushButton(IDC_REMOVE, "Remove", 190, 106, 50, 14, WS_TABSTOP),
        ltext(IDC_STATIC, "Selected Feeds:", 135, 124, 120, 8),
        ctl("SysListView32", IDC_SELECTED, "", 135, 135, 240, 64, list),
        pushButton(IDC_UP, "", 380, 150, 16, 16, WS_TABSTOP | BS_OWNERDRAW),
        pushButton(IDC_DOWN, "", 380, 170, 16, 16, WS_TABSTOP | BS_OWNERDRAW),
        ltext(IDC_STATIC, "Update rate:", 135, 206, 45, 8),
        editText(IDC_RATE, 182, 204, 50, 12, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP),
        ltext(IDC_STATIC, "ms", 235, 206, 12, 8),
        ltext(IDC_STATIC, "# of Updates:", 260, 206, 48, 8),
        editText(IDC_UPDATES, 310, 204, 40, 12, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP),
        defPushButton(IDOK, "OK", 328, 229, 50, 14, WS_TABSTOP),
        pushButton(IDCANCEL, "Cancel", 383, 229, 50, 14, WS_TABSTOP),
    };
    return t;
}

CFeedsDef::CFeedsDef(std::string installFolder, std::string dataFolder)
    : Dialog(Template()), m_sInstallFolder(std::move(installFolder)), m_sDataFolder(std::move(dataFolder)) {
    onCommand(IDC_ADD, [this] { OnAdd(); });
    onCommand(IDC_REMOVE, [this] { OnRemove(); });
    onCommand(IDC_UP, [this] { OnMoveUp(); });
    onCommand(IDC_DOWN, [this] { OnMoveDown(); });
    onCommand(IDC_RATE, [this] { OnUpdateRateChange(); });
    onCommand(IDC_UPDATES, [this] { OnUpdatesChange(); });
    onMessage(WM_NOTIFY, [this](WParam w, LParam l) -> LResult {
        auto* hdr = reinterpret_cast<NMHDR*>(l);
        // While the code fills the tree or the lists, their notices get default handling only.
        // Otherwise a row deleted or inserted halfway through a refill could start another refill
        // or overwrite the edit boxes.
        if (!hdr || m_bFilling) return defaultProc(WM_NOTIFY, w, l);
        if (hdr->idFrom == IDC_TREE && hdr->code == TVN_SELCHANGED) {
            FillFeedLists();
            return 0;
        }
        // One click can raise both codes, so the handler may run twice; it reads the selection
        // afresh each time, and a repeat changes nothing.
        if (hdr->idFrom == IDC_SELECTED && (hdr->code == NM_CLICK || hdr->code == LVN_ITEMCHANGED)) {
            OnSelectedClick();
            return 0;
        }
        if (hdr->idFrom == IDC_AVAILABLE && (hdr->code == NM_CLICK || hdr->code == LVN_ITEMCHANGED)) {
            UpdateButtons();
            return 0;
        }
        return defaultProc(WM_NOTIFY, w, l);
    });
}

// Reads the feeds from the plug-in's own design file, which m_sDesign names relative to the folder
// of the library. The list is cleared first, so a file that does not load leaves the plug-in
// without feeds.
void CFeedsDef::LoadPluginFeeds(const CPluginRec& rec, std::vector<CFeedView>& feeds) {
    feeds.clear();
    xml::Document doc;
    if (!doc.load(FileBelow(FolderOfFile(rec.m_sPath), rec.m_sDesign))) return;
    for (const xml::Node& v : doc.documentElement().childElements("feedview")) {
        auto id = v.attribute("id");
        if (!id) continue;
        // An empty description is kept here; AddRow shows the id in its place.
        feeds.push_back({*id, v.attributeOr("desc"), DecimalPrefix(v.attributeOr("updaterate"))});
    }
}

// Appends to files, so that OnInitDialog can gather the includes of two design files in one list.
// Names are resolved against the folder of the including file, and includes inside an included
// file are not followed.
void CFeedsDef::FindIncludes(const std::string& designFile, std::vector<std::string>& files) {
    xml::Document doc;
    if (!doc.load(designFile)) return;
    const std::string folder = FolderOfFile(designFile);
    for (const xml::Node& inc : doc.documentElement().childElements("include"))
        if (auto file = inc.attribute("file")) files.push_back(FileBelow(folder, *file));
}

// Only styles with a name and views with a module are searched, styles first, which also sets the
// order of the placeholders in the tree. A file that does not load adds none.
void CFeedsDef::ScanDesignFile(const std::string& file) {
    xml::Document doc;
    if (!doc.load(file)) return;
    const xml::Node root = doc.documentElement();
    for (const xml::Node& style : root.childElements("style"))
        if (style.hasAttribute("name")) AddPlaceholders(style);
    for (const xml::Node& view : root.childElements("view"))
        if (view.hasAttribute("module")) AddPlaceholders(view);
}

void CFeedsDef::AddPlaceholders(const xml::Node& owner) {
    for (const xml::Node& panel : owner.childElements("panel")) {
        // Only the first feed of a panel counts: if that one has no id, the panel is skipped even
        // when a later feed has one.
        const xml::Node feed = panel.firstChildElement("feed");
        if (!feed) continue;
        auto id = feed.attribute("id");
        if (!id) continue;
        // Each id is kept once, in the order first met. The tree identifies a placeholder by its
        // text alone, so a repeated id would give two items that edit the same map.
        if (std::find(m_placeholders.begin(), m_placeholders.end(), *id) == m_placeholders.end())
            m_placeholders.push_back(*id);
    }
}

// The order of the steps matters: stale assignments can be judged only when maps and plug-ins are
// both loaded, and the tree needs the placeholders of all the files.
bool CFeedsDef::OnInitDialog() {
    Dialog::OnInitDialog();
    // 1. The maps.
    m_maps.Load(joinPath(m_sDataFolder, "Feeds.xml"));
    // 2. Lists and move buttons.
    for (int id : {IDC_AVAILABLE, IDC_SELECTED})
        if (auto* list = controlAs<ListView>(id)) {
            list->insertColumn(0, "Plugin", LVCFMT_LEFT, 180);
            list->insertColumn(1, "Feed", LVCFMT_LEFT, 100);
            list->setExtendedStyle(list->getExtendedStyle() | LVS_EX_FULLROWSELECT);
        }
    // The closure copies b and up, since both end with the loop step. It asks for the enabled
    // state at each painting, so the arrow follows what UpdateButtons sets.
    for (int id : {IDC_UP, IDC_DOWN})
        if (auto* b = controlAs<Button>(id))
            b->setOwnerDraw([b, up = id == IDC_UP](Canvas& dc, const Rect& r, bool pressed) {
                PaintArrowButton(dc, r, pressed, up, b->isEnabled());
            });
    // 3. The registered plug-ins with their feeds.
    CPluginRecs recs;
    recs.LoadPlugins(joinPath(m_sDataFolder, "Plugins.xml"));
    // The records are moved out of recs, which ends with this method, into m_plugins, which lasts
    // as long as the dialog. The position a plug-in gets here becomes the upper part of its row
    // keys.
    for (auto& rec : recs) {
        auto pf = std::make_unique<CPluginFeeds>();
        pf->m_pRec = std::move(rec);
        LoadPluginFeeds(*pf->m_pRec, pf->m_feeds);
        m_plugins.push_back(std::move(pf));
    }
    // 4. Assignments that lead nowhere go, and maps left empty with them.
    for (size_t m = m_maps.size(); m-- > 0;) {
        auto& items = m_maps[m]->m_items;
        for (size_t r = items.size(); r-- > 0;)
            if (m_plugins.FindFeed(items[r].m_sPluginId, items[r].m_sPluginFeedId) < 0)
                items.erase(items.begin() + static_cast<std::ptrdiff_t>(r));
        if (items.empty()) m_maps.erase(m_maps.begin() + static_cast<std::ptrdiff_t>(m));
    }
    // 5. The design's files: what the chosen design includes.
    std::vector<std::string> files;
    {
        std::vector<std::string> names, paths;
        std::string defaultName;
        ListInstalledDesigns(m_sInstallFolder, names, paths, defaultName);
        // The default name reported with the installed designs is passed as the fallback for a
        // missing setting.
        const std::string design = appProfile().getString("Settings", "Design", defaultName);
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == design) {
                FindIncludes(paths[i], files);
                break;
            }
        // This is no alternative to the loop above: a design name with this ending can add
        // includes from both places. Files listed twice do no harm, because AddPlaceholders drops
        // repeated ids.
        if (iendsWith(design, ".XML"))
            FindIncludes(FileBelow(joinPath(m_sDataFolder, "Designs"), design), files);
    }
    // 6. Their placeholders, 7. one tree item each.
    for (const std::string& f : files) ScanDesignFile(f);
    if (auto* tree = controlAs<TreeView>(IDC_TREE)) {
        // A selection notice raised during insertion must not fill the lists while the tree is
        // incomplete.
        m_bFilling = true;
        for (const std::string& id : m_placeholders) tree->insertItem(id, TVI_ROOT, TVI_LAST);
        m_bFilling = false;
    }
    // 8. Nothing to assign to.
    if (m_placeholders.empty()) {
        // Ending with IDCANCEL bypasses OnOK, so Feeds.xml stays as it was even if step 4 dropped
        // entries.
        messageBox(handle(), "No feeds placeholders found in selected design.", kFeedsDefCaption, MB_OK | MB_ICONINFORMATION);
        show(SW_HIDE);
        EndDialog(IDCANCEL);
        return true;
    }
    UpdateButtons();
    return true;
}

// The text of a tree item is the placeholder id itself. Empty text stands for no tree or no
// selected item.
std::string CFeedsDef::CurrentPlaceholder() const {
    auto* tree = controlAs<TreeView>(IDC_TREE);
    const TreeItem item = tree ? tree->getSelectedItem() : 0;
    return item ? tree->getItemText(item) : std::string();
}

// Null means either that no placeholder is selected or that the selected one has no map yet; OnAdd
// tells the two apart by checking CurrentPlaceholder first. The map belongs to m_maps, and the
// pointer is invalid once the map is erased.
CFeedMap* CFeedsDef::CurrentMap() const {
    const std::string id = CurrentPlaceholder();
    if (id.empty()) return nullptr;
    const int m = m_maps.FindMap(id);
    return m < 0 ? nullptr : m_maps[static_cast<size_t>(m)].get();
}

// The reverse of FindFeed: key 2005 gives plug-in 2005 / 1000 = 2 and feed 2005 % 1000 = 5. On a
// key out of range it returns null and leaves plugin unset, so callers must test the feed before
// they use the plug-in.
const CFeedView* CFeedsDef::FeedOfKey(int key, const CPluginFeeds** plugin) const {
    if (key < 0) return nullptr;
    const size_t p = static_cast<size_t>(key / kKeysPerPlugin), f = static_cast<size_t>(key % kKeysPerPlugin);
    if (p >= m_plugins.size() || f >= m_plugins[p]->m_feeds.size()) return nullptr;
    if (plugin) *plugin = m_plugins[p].get();
    return &m_plugins[p]->m_feeds[f];
}

int CFeedsDef::Selected(int list) const {
    auto* l = controlAs<ListView>(list);
    return l ? l->getNextItem(-1, LVNI_SELECTED) : -1;
}

// Stores the key as item data, from which OnAdd, OnRemove and OnMove get back to the feed. A key
// without a feed adds no row.
void CFeedsDef::AddRow(int listId, int row, int key) {
    auto* list = controlAs<ListView>(listId);
    const CPluginFeeds* plugin = nullptr;
    const CFeedView* feed = FeedOfKey(key, &plugin);
    if (!list || !feed) return;
    list->insertItem(row, plugin->m_pRec->m_sDesc);
    list->setItemText(row, 1, feed->m_sDesc.empty() ? feed->m_sId : feed->m_sDesc);
    list->setItemData(row, key);
}

// Rows of the selected list follow the order of m_items. Since step 4 of OnInitDialog and OnAdd
// leave only records whose feed exists, row n shows m_items[n], and the move and edit handlers
// index the records by row.
void CFeedsDef::FillFeedLists() {
    auto* available = controlAs<ListView>(IDC_AVAILABLE);
    auto* selected = controlAs<ListView>(IDC_SELECTED);
    if (!available || !selected) return;
    m_bFilling = true;
    available->deleteAllItems();
    selected->deleteAllItems();
    // Keys in use for this placeholder, left out of the available list below. The same feed can
    // still be assigned to other placeholders.
    std::vector<int> chosen;
    if (CFeedMap* map = CurrentMap())
        for (const CFeedMapRec& r : map->m_items) {
            const int key = m_plugins.FindFeed(r.m_sPluginId, r.m_sPluginFeedId);
            if (key < 0) continue;
            AddRow(IDC_SELECTED, selected->getItemCount(), key);
            chosen.push_back(key);
        }
    for (size_t p = 0; p < m_plugins.size(); ++p)
        for (size_t f = 0; f < m_plugins[p]->m_feeds.size() && f < kKeysPerPlugin; ++f) {
            const int key = static_cast<int>(p) * kKeysPerPlugin + static_cast<int>(f);
            if (std::find(chosen.begin(), chosen.end(), key) == chosen.end())
                AddRow(IDC_AVAILABLE, available->getItemCount(), key);
        }
    m_bFilling = false;
    // The refill removed the selected rows and its notices were held back, so the buttons have to
    // be brought up to date here.
    UpdateButtons();
}

void CFeedsDef::UpdateButtons() {
    const int a = Selected(IDC_AVAILABLE), s = Selected(IDC_SELECTED);
    auto* selected = controlAs<ListView>(IDC_SELECTED);
    const int count = selected ? selected->getItemCount() : 0;
    auto enable = [this](int id, bool on) {
        if (Control* c = control(id)) c->enable(on);
    };
    enable(IDC_ADD, a >= 0);
    enable(IDC_REMOVE, s >= 0);
    enable(IDC_RATE, s >= 0);
    enable(IDC_UPDATES, s >= 0);
    // With three rows, row 0 can only move down, row 1 both ways and row 2 only up. With no
    // selection s is -1 and both are off.
    enable(IDC_UP, s > 0);
    enable(IDC_DOWN, s >= 0 && s < count - 1);
}

void CFeedsDef::OnAdd() {
    const std::string id = CurrentPlaceholder();
    const int row = Selected(IDC_AVAILABLE);
    if (id.empty() || row < 0) return;
    const CPluginFeeds* plugin = nullptr;
    const CFeedView* feed = FeedOfKey(static_cast<int>(controlAs<ListView>(IDC_AVAILABLE)->getItemData(row)), &plugin);
    if (!feed) return;
    CFeedMap* map = CurrentMap();
    // A map is made with the first assignment to a placeholder, and OnRemove erases it with the
    // last one, so no empty maps are kept.
    if (!map) {
        m_maps.push_back(std::make_unique<CFeedMap>());
        map = m_maps.back().get();
        map->m_sFeedId = id;
    }
    // The new record goes to the end and starts with the update rate read from the plug-in's
    // design file.
    map->m_items.push_back({plugin->m_pRec->m_sId, feed->m_sId, feed->m_nUpdateRate, 0});
    FillFeedLists();
}

void CFeedsDef::OnRemove() {
    const int row = Selected(IDC_SELECTED);
    CFeedMap* map = CurrentMap();
    if (row < 0 || !map) return;
    const CPluginFeeds* plugin = nullptr;
    const CFeedView* feed = FeedOfKey(static_cast<int>(controlAs<ListView>(IDC_SELECTED)->getItemData(row)), &plugin);
    if (!feed) return;
    const int r = map->FindRec(plugin->m_pRec->m_sId, feed->m_sId);
    if (r >= 0) map->m_items.erase(map->m_items.begin() + r);
    // The index is worked out before the erase, while map is still valid. After this line map may
    // dangle, so FillFeedLists fetches the current map itself.
    if (map->m_items.empty()) m_maps.erase(m_maps.begin() + m_maps.FindMap(map->m_sFeedId));
    FillFeedLists();
}

// Works for neighbours only, a delta of 1 or -1. The records are swapped while the row is taken
// out and put back: moving A of A, B, C by 2 would give C, B, A in the map but B, C, A in the
// list.
void CFeedsDef::OnMove(int delta) {
    auto* list = controlAs<ListView>(IDC_SELECTED);
    CFeedMap* map = CurrentMap();
    const int p = Selected(IDC_SELECTED);
    if (!list || !map || p < 0) return;
    const int q = p + delta;
    if (q < 0 || q >= list->getItemCount() || q >= static_cast<int>(map->m_items.size())) return;
    std::swap(map->m_items[static_cast<size_t>(p)], map->m_items[static_cast<size_t>(q)]);
    // Read before deleteItem, which takes the row's data with it.
    const int key = static_cast<int>(list->getItemData(p));
    // Deleting and selecting rows raises notices, held back here. The same record stays selected,
    // so the edit boxes are still right.
    m_bFilling = true;
    list->deleteItem(p);
    AddRow(IDC_SELECTED, q, key);
    list->setItemState(q, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    m_bFilling = false;
    UpdateButtons();
}

// With no row selected the edit boxes keep their last text, and UpdateButtons has disabled them.
void CFeedsDef::OnSelectedClick() {
    UpdateButtons();
    const int row = Selected(IDC_SELECTED);
    CFeedMap* map = CurrentMap();
    if (row < 0 || !map || row >= static_cast<int>(map->m_items.size())) return;
    const CFeedMapRec r = map->m_items[static_cast<size_t>(row)];
    // Setting the text can raise change notices for both boxes; without the flag they would be
    // parsed back into the record.
    m_bFilling = true;
    setDlgItemText(IDC_RATE, strprintf("%d", r.m_nTimer));
    setDlgItemText(IDC_UPDATES, strprintf("%d", r.m_nTimes));
    m_bFilling = false;
}

// Writes the typed value straight into the record of the selected row, so there is no separate
// step to accept it. Cancel discards it, as only OnOK saves the maps.
void CFeedsDef::OnUpdateRateChange() {
    const int row = Selected(IDC_SELECTED);
    CFeedMap* map = CurrentMap();
    if (m_bFilling || row < 0 || !map || row >= static_cast<int>(map->m_items.size())) return;
    map->m_items[static_cast<size_t>(row)].m_nTimer = DecimalPrefix(getDlgItemText(IDC_RATE));
}

void CFeedsDef::OnUpdatesChange() {
    const int row = Selected(IDC_SELECTED);
    CFeedMap* map = CurrentMap();
    if (m_bFilling || row < 0 || !map || row >= static_cast<int>(map->m_items.size())) return;
    map->m_items[static_cast<size_t>(row)].m_nTimes = DecimalPrefix(getDlgItemText(IDC_UPDATES));
}

void CFeedsDef::OnOK() {
    m_maps.Save(joinPath(m_sDataFolder, "Feeds.xml"));
    EndDialog(IDOK);
}
