/*
 * Lets the user pick catalogue sites from a category tree into an ordered list and set how many
 * messages to show. On opening, the tree is filled from the plug-in's catalogue, which must be
 * loaded by then, and the list from the host's values recsnum, site0, site1 and so on, and
 * feedsnum. The buttons change only the list control, which holds the working copy. OK writes it
 * back under the same names; without OK nothing is stored.
 */
#include "config.h"

#include "news.h"
#include "plat/base/text.h"

namespace ndx::news {

using namespace plat;

namespace {
// The control ids here must match those in the constructor's onCommand calls and in
// DoDataExchange. The list allows a single selection, which OnRemove and MoveSelected rely on, and
// keeps it visible while a button has the focus.
DialogTemplate feedSourcesTemplate() {
    DialogTemplate t;
    t.id = IDD_FEED_SOURCES;
    t.caption = "Feed Sources";
    t.cx = 303;
    t.cy = 231;
    t.style = 0x80C800C8;
    t.controls = {
        ctl("SysTreeView32", IDC_SITE_TREE, "", 11, 11, 277, 100,
            WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | TVS_HASLINES | TVS_HASBUTTONS | TVS_LINESATROOT |
                TVS_SHOWSELALWAYS),
        pushButton(IDC_ADD, "Add", 107, 115, 50, 14),
        pushButton(IDC_REMOVE, "Remove", 163, 115, 50, 14),
        ctl("SysListView32", IDC_CHOSEN_LIST, "", 11, 132, 264, 76,
            WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS),
        pushButton(IDC_UP, "Up", 278, 151, 22, 14),
        pushButton(IDC_DOWN, "Down", 278, 177, 21, 14),
        editText(IDC_FEEDS_NUM, 123, 213, 32, 12, ES_AUTOHSCROLL),
        defPushButton(IDOK, "OK", 168, 213, 50, 14),
        pushButton(IDCANCEL, "Cancel", 224, 213, 50, 14),
        ltext(IDC_STATIC, "Avaliable Sites:", 11, 2, 50, 8),
        ltext(IDC_STATIC, "Selected Sites:", 11, 123, 48, 8),
        ltext(IDC_STATIC, "# of messages from each source:", 12, 215, 108, 8),
    };
    return t;
}
} // namespace

// The plug-in is held by reference and must outlive the dialog. The services pointer may be null:
// stored values then read as empty and OK saves nothing.
CConfig::CConfig(CNDXNews& plugin, INDXServices* services)
    : Dialog(feedSourcesTemplate()), m_plugin(plugin), m_srv(services) {
    onCommand(IDC_ADD, &CConfig::OnAdd);
    onCommand(IDC_REMOVE, &CConfig::OnRemove);
    onCommand(IDC_UP, &CConfig::OnUp);
    onCommand(IDC_DOWN, &CConfig::OnDown);
}

std::string CConfig::Value(const std::string& name) const {
    std::string v;
    if (m_srv) m_srv->GetValue(name, &v);
    return v;
}

// Both pointers stay null until this has run, which is why the handlers test them before use.
void CConfig::DoDataExchange(DataExchange& dx) {
    DDX_Control(dx, IDC_SITE_TREE, m_tree);
    DDX_Control(dx, IDC_CHOSEN_LIST, m_list);
}

bool CConfig::OnInitDialog() {
    Dialog::OnInitDialog();
    if (!m_tree || !m_list) return true;
    m_list->insertColumn(0, "Name", LVCFMT_LEFT, 180);
    m_list->insertColumn(1, "Category", LVCFMT_LEFT, 100);
    m_list->setExtendedStyle(m_list->getExtendedStyle() | LVS_EX_FULLROWSELECT);

    // Categories become root items with their sites below them. The first root is remembered so
    // that it can be selected at the end.
    TreeItem first = 0;
    for (const std::string& cat : m_plugin.Categories()) {
        TreeItem item = m_tree->insertItem(cat, TVI_ROOT, TVI_LAST);
        if (!first) first = item;
        for (const CSite& s : m_plugin.Sites())
            if (s.sCategory == cat) m_tree->insertItem(s.sName, item, TVI_LAST);
        m_tree->expand(item, TVE_EXPAND);
    }
    if (first) m_tree->selectItem(first);

    const long long n = leadingInt(Value("recsnum"));
    for (long long k = 0; k < n; ++k) {
        // An entry is "name;category", split at the first semicolon: "Daily;World" gives the row
        // Daily, World. A name must therefore hold no semicolon. Entries without one are skipped,
        // so a row number can be lower than k; OK numbers them afresh.
        std::string v = Value(strprintf("site%lld", k));
        size_t semi = v.find(';');
        if (semi == std::string::npos) continue;
        int row = m_list->insertItem(m_list->getItemCount(), v.substr(0, semi));
        m_list->setItemText(row, 1, v.substr(semi + 1));
    }
    std::string feeds = Value("feedsnum");
    // A count of zero or below is shown as 1. A larger one is shown as stored, even above 100, and
    // is limited only on OK.
    setDlgItemText(IDC_FEEDS_NUM, leadingInt(feeds) <= 0 ? std::string("1") : feeds);
    return true;
}

void CConfig::OnAdd() {
    if (!m_tree || !m_list) return;
    TreeItem item = m_tree->getSelectedItem();
    if (!item) return;
    TreeItem parent = m_tree->getParentItem(item);
    // Only sites have a parent; with a category selected, Add does nothing.
    if (!parent) return;
    const std::string name = m_tree->getItemText(item);
    const std::string category = m_tree->getItemText(parent);
    // A site is the same only if name and category both match, so one name may be listed under two
    // categories.
    for (int r = 0; r < m_list->getItemCount(); ++r)
        if (m_list->getItemText(r, 0) == name && m_list->getItemText(r, 1) == category) return;
    int row = m_list->insertItem(m_list->getItemCount(), name);
    m_list->setItemText(row, 1, category);
}

void CConfig::OnRemove() {
    if (!m_list) return;
    int sel = m_list->getNextItem(-1, LVNI_SELECTED);
    if (sel >= 0) m_list->deleteItem(sel);
}

// Takes the row out and puts it back at its new index. With A, B, C and B selected, +1 leaves A, C
// and inserts at 2, giving A, C, B; -1 inserts at 0, giving B, A, C.
void CConfig::MoveSelected(int delta) {
    if (!m_list) return;
    int sel = m_list->getNextItem(-1, LVNI_SELECTED);
    int to = sel + delta;
    // The test of sel is needed by itself: with nothing selected sel is -1, and moving down would
    // give 0, an index that passes the range test.
    if (sel < 0 || to < 0 || to >= m_list->getItemCount()) return;
    std::string name = m_list->getItemText(sel, 0);
    std::string category = m_list->getItemText(sel, 1);
    m_list->deleteItem(sel);
    int row = m_list->insertItem(to, name);
    m_list->setItemText(row, 1, category);
    // Selects the new row, so pressing the button again moves the same site further.
    m_list->setItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

void CConfig::OnUp() { MoveSelected(-1); }
void CConfig::OnDown() { MoveSelected(+1); }

void CConfig::OnOK() {
    if (m_srv && m_list) {
        // The old entries are deleted by the old count, before recsnum is overwritten. Going from
        // 5 sites to 3 removes site0 to site4 and writes site0 to site2, so no stale entries
        // remain.
        const long long n = leadingInt(Value("recsnum"));
        for (long long k = 0; k < n; ++k) m_srv->DeleteValue(strprintf("site%lld", k));
        const int rows = m_list->getItemCount();
        for (int r = 0; r < rows; ++r)
            m_srv->SetValue(strprintf("site%d", r), m_list->getItemText(r, 0) + ";" + m_list->getItemText(r, 1));
        m_srv->SetValue("recsnum", strprintf("%d", rows));
        std::string feeds = getDlgItemText(IDC_FEEDS_NUM);
        const long long v = leadingInt(feeds);
        // Limits the count to 1 to 100; a value within the range is stored as typed.
        if (v < 1) feeds = "1";
        else if (v > 100) feeds = "100";
        m_srv->SetValue("feedsnum", feeds);
    }
    EndDialog(IDOK);
}

int RunFeedSourcesDialog(CNDXNews& plugin, INDXServices* services) {
    CConfig dlg(plugin, services);
    return dlg.DoModal();
}

} // namespace ndx::news
