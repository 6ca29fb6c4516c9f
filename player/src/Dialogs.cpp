/*
 * Fills and runs two list dialogs over records that belong to a player: the chapter names of a DVD
 * and the position marks of play-list files. OnInitDialog fills the list; the handlers then take
 * the selected row, find the record behind it and change record and row together. Chapters are
 * found by title and row number, marks by a key held both in the mark and in the row's item data,
 * so rows and marks need not share one order. Edits reach the player's records at once, and OK
 * then asks the player to save them.
 */
#include "Dialogs.h"

#include <algorithm>

#include "PlayerWindows.h"
#include "plat/base/text.h"
#include "plat/media/dvd.h"
#include "plat/ui/loop.h"

namespace ketdvd {

namespace {

using namespace plat;

// LVS_SINGLESEL lets Selected() speak of one row, and LVS_SHOWSELALWAYS keeps that row marked
// while the focus is in the name box or on a button.
constexpr uint32_t kListStyle = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS;

// Gives the position as its plain number, not as hours and minutes; the cast makes the argument
// fit %llu whatever type uint64_t is on the platform.
std::string PositionText(uint64_t p) { return strprintf("%llu", static_cast<unsigned long long>(p)); }

} // namespace

// The list spans 7 to 253 of a width of 260, which leaves the same margin of 7 on both sides; the
// Update and Cancel buttons end at 253 too, so a change of cx means moving all three.
DialogTemplate ChaptersTemplate() {
    DialogTemplate t;
    t.id = 371;
    t.caption = "Chapters";
    t.cx = 260;
    t.cy = 200;
    t.controls = {
        ltext(IDC_STATIC, "Title:", 7, 9, 30, 8),
        comboBox(IDC_TITLE_BOX, 40, 7, 60, 80, CBS_DROPDOWNLIST | WS_TABSTOP),
        ltext(IDC_STATIC, "Name:", 7, 27, 30, 8),
        editText(IDC_NAME, 40, 25, 150, 14, ES_AUTOHSCROLL | WS_TABSTOP),
        pushButton(IDC_UPDATE, "Update", 200, 25, 53, 14),
        ctl("SysListView32", IDC_CHAPTER_LIST, "", 7, 45, 246, 120, kListStyle),
        pushButton(IDC_GOTO, "Go to Position", 7, 175, 70, 14),
        defPushButton(IDOK, "OK", 146, 175, 50, 14),
        pushButton(IDCANCEL, "Cancel", 203, 175, 50, 14),
    };
    return t;
}

// The list ends at 7 + 209 = 216 and the column of buttons starts at 222. The list keeps the id it
// has in the chapters dialog, so both classes look it up the same way.
DialogTemplate MarksTemplate() {
    DialogTemplate t;
    t.id = 369;
    t.caption = "Marks";
    t.cx = 280;
    t.cy = 200;
    t.controls = {
        ltext(IDC_STATIC, "Name:", 7, 9, 30, 8),
        editText(IDC_NAME, 40, 7, 120, 14, ES_AUTOHSCROLL | WS_TABSTOP),
        pushButton(IDC_UPDATE, "Update", 166, 7, 50, 14),
        pushButton(IDC_ADD, "Add", 222, 7, 50, 14),
        ctl("SysListView32", IDC_CHAPTER_LIST, "", 7, 27, 209, 140, kListStyle),
        pushButton(IDC_DELETE, "Delete", 222, 27, 50, 14),
        pushButton(IDC_UP, "Up", 222, 45, 50, 14),
        pushButton(IDC_DOWN, "Down", 222, 63, 50, 14),
        pushButton(IDC_GOTO, "Go to Position", 7, 175, 70, 14),
        pushButton(IDC_UPDATE_POS, "Update Position", 82, 175, 70, 14),
        defPushButton(IDOK, "OK", 166, 175, 50, 14),
        pushButton(IDCANCEL, "Cancel", 222, 175, 50, 14),
    };
    return t;
}

// ---- chapters

CChapters::CChapters(CDVDPlayer* player) : Dialog(ChaptersTemplate()), m_pPlayer(player) {
    // The handlers capture this, so they are valid only as long as the dialog object itself.
    onCommand(IDC_TITLE_BOX, [this] { OnTitleChange(); });
    onCommand(IDC_UPDATE, [this] { OnUpdate(); });
    onCommand(IDC_GOTO, [this] { OnGoTo(); });
    onMessage(WM_NOTIFY, [this](WParam, LParam l) {
        const auto* h = reinterpret_cast<const NMHDR*>(l);
        // The list reports many events through WM_NOTIFY; only a click copies the row's name into
        // the edit box. A row chosen with the arrow keys leaves the box as it was.
        if (h && h->idFrom == IDC_CHAPTER_LIST && h->code == NM_CLICK) OnListClick();
        return LResult(0);
    });
}

bool CChapters::OnInitDialog() {
    Dialog::OnInitDialog();
    ListView* list = List();
    list->setExtendedStyle(LVS_EX_FULLROWSELECT);
    list->insertColumn(0, "Chapter #", LVCFMT_LEFT, 100);
    list->insertColumn(1, "Name", LVCFMT_LEFT, 150);
    uint32_t titles = 0;
    // Without a player or its DVD information the count stays 0, and the dialog opens with an
    // empty title box and an empty list.
    if (m_pPlayer && m_pPlayer->pDvdInfo) m_pPlayer->pDvdInfo->getNumberOfTitles(&titles);
    ComboBox* box = Titles();
    for (uint32_t i = 1; i <= titles; ++i) box->addString(strprintf("%d", int(i)));
    if (titles > 0) box->setCurSel(0);
    // Called directly, so the first title's chapters are listed without relying on a notification
    // from the box.
    OnTitleChange();
    return true;
}

// Searching from -1 starts at the first row; the result is negative when no row is selected, which
// the callers test for.
int CChapters::Selected() const { return List()->getNextItem(-1, LVNI_SELECTED); }

void CChapters::OnTitleChange() {
    ListView* list = List();
    // The title box also reports while the dialog is taken down, its list already gone.
    if (!list || !Titles()) return;
    // Titles count from 1 and box entries from 0, so entry 2 is title 3. A selection of -1 gives
    // title 0, for which no chapters are asked.
    m_nTitle = Titles()->getCurSel() + 1;
    list->deleteAllItems();
    uint32_t chapters = 0;
    if (m_nTitle > 0 && m_pPlayer && m_pPlayer->pDvdInfo)
        m_pPlayer->pDvdInfo->getNumberOfChapters(uint32_t(m_nTitle), &chapters);
    for (uint32_t i = 1; i <= chapters; ++i) {
        // Row and chapter differ by one throughout this class: chapter 5 sits in row 4, and the
        // other handlers look it up again as row + 1.
        const int row = list->insertItem(int(i) - 1, strprintf("%d", int(i)));
        // The player is not tested here because a chapter count above 0 can only have come from
        // it.
        const CDVDChapter* c = m_pPlayer->FindChapter(m_nTitle, int32_t(i));
        list->setItemText(row, 1, c ? c->name : std::string());
    }
    if (chapters > 0) list->setItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

void CChapters::OnListClick() {
    const int row = Selected();
    if (row < 0) return;
    // A selected row implies a player, as OnTitleChange adds rows only from its DVD information.
    const CDVDChapter* c = m_pPlayer->FindChapter(m_nTitle, row + 1);
    setDlgItemText(IDC_NAME, c ? c->name : std::string());
}

void CChapters::OnUpdate() {
    const int row = Selected();
    if (row < 0 || !m_pPlayer) return;
    const std::string name = getDlgItemText(IDC_NAME);
    // A chapter has a record only once it has been named or loaded, so the first naming appends
    // one under the shown title and row + 1; later ones change it in place.
    if (CDVDChapter* c = m_pPlayer->FindChapter(m_nTitle, row + 1)) c->name = name;
    else m_pPlayer->m_aChapters.push_back(CDVDChapter{name, m_nTitle, row + 1, 0});
    List()->setItemText(row, 1, name);
}

void CChapters::OnGoTo() {
    const int row = Selected();
    if (row < 0 || !m_pPlayer || !m_pPlayer->pDvdControl) return;
    // Flush discards what is still queued for display, and Block holds the call until the command
    // is through, so m_hrPlay has the outcome.
    m_hrPlay = m_pPlayer->pDvdControl->playChapter(uint32_t(row + 1), DVD_CMD_FLAG_Flush | DVD_CMD_FLAG_Block);
}

void CChapters::OnOK() {
    if (m_pPlayer) m_pPlayer->SaveChapterNames();
    EndDialog(IDOK);
}

// ---- marks

CMarks::CMarks(CFilePlayer* player) : Dialog(MarksTemplate()), m_pPlayer(player) {
    onCommand(IDC_UPDATE, [this] { OnUpdate(); });
    onCommand(IDC_ADD, [this] { OnAdd(); });
    onCommand(IDC_DELETE, [this] { OnDelete(); });
    onCommand(IDC_UPDATE_POS, [this] { OnUpdatePosition(); });
    onCommand(IDC_GOTO, [this] { OnGoTo(); });
    onCommand(IDC_UP, [this] { OnUp(); });
    onCommand(IDC_DOWN, [this] { OnDown(); });
    onMessage(WM_NOTIFY, [this](WParam, LParam l) {
        const auto* h = reinterpret_cast<const NMHDR*>(l);
        if (h && h->idFrom == IDC_CHAPTER_LIST && h->code == NM_CLICK) OnListClick();
        return LResult(0);
    });
}

bool CMarks::OnInitDialog() {
    Dialog::OnInitDialog();
    ListView* list = List();
    list->setExtendedStyle(LVS_EX_FULLROWSELECT);
    list->insertColumn(0, "Name", LVCFMT_LEFT, 100);
    list->insertColumn(1, "Position", LVCFMT_LEFT, 100);
    int32_t k = 0;
    if (!m_pPlayer) return true;
    for (size_t e = 0; e < m_pPlayer->m_aFiles.size(); ++e) {
        // Marks are loaded only for an entry that has none in memory, so unsaved changes from an
        // earlier use of the dialog are not overwritten.
        if (m_pPlayer->m_aFiles[e].marks.empty()) m_pPlayer->LoadMarks(int32_t(e));
        for (CFileMark& m : m_pPlayer->m_aFiles[e].marks) {
            // An unnamed mark gets a numbered label in the list only: with k = 2 the row reads
            // "Mark # 3" while the mark's own name stays empty.
            const int row = list->insertItem(list->getItemCount(), m.name.empty() ? strprintf("Mark # %d", k + 1) : m.name);
            list->setItemText(row, 1, PositionText(m.position));
            // Keys are dealt anew each time the dialog opens and run on across entries: two marks
            // in the first file and one in the second get 0, 1 and 2. Mark and row must hold the
            // same key, since MarkOfRow has no other link between them.
            m.key = k;
            list->setItemData(row, k);
            ++k;
        }
    }
    return true;
}

int CMarks::Selected() const { return List()->getNextItem(-1, LVNI_SELECTED); }

void CMarks::Select(int row) {
    ListView* list = List();
    // Every row is cleared first, so the focus does not stay behind on another one; a row out of
    // range, such as -1 for an emptied list, leaves nothing selected.
    for (int i = 0; i < list->getItemCount(); ++i) list->setItemState(i, 0, LVIS_SELECTED | LVIS_FOCUSED);
    if (row >= 0 && row < list->getItemCount()) list->setItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

bool CMarks::MarkOfRow(int row, size_t* entry, size_t* mark) const {
    // The range test also takes the -1 of an empty selection, so callers can pass Selected()
    // unchecked. On false the two outputs are left untouched; on true m_pPlayer is known to be
    // set.
    if (row < 0 || row >= List()->getItemCount() || !m_pPlayer) return false;
    const int64_t key = List()->getItemData(row);
    for (size_t e = 0; e < m_pPlayer->m_aFiles.size(); ++e)
        for (size_t m = 0; m < m_pPlayer->m_aFiles[e].marks.size(); ++m)
            if (m_pPlayer->m_aFiles[e].marks[m].key == key) {
                *entry = e;
                *mark = m;
                return true;
            }
    return false;
}

uint64_t CMarks::CurrentPosition() const {
    RefTime pos = 0;
    if (m_pPlayer && m_pPlayer->pMS) m_pPlayer->pMS->getCurrentPosition(&pos);
    // A negative time is raised to 0 before the cast, as -1 would otherwise turn into
    // 18446744073709551615.
    return uint64_t(std::max<RefTime>(0, pos));
}

void CMarks::OnListClick() {
    size_t e = 0, m = 0;
    if (MarkOfRow(Selected(), &e, &m)) setDlgItemText(IDC_NAME, m_pPlayer->m_aFiles[e].marks[m].name);
}

void CMarks::OnUpdate() {
    const int row = Selected();
    size_t e = 0, m = 0;
    if (!MarkOfRow(row, &e, &m)) return;
    const std::string name = getDlgItemText(IDC_NAME);
    m_pPlayer->m_aFiles[e].marks[m].name = name;
    List()->setItemText(row, 0, name);
}

void CMarks::OnAdd() {
    // A new mark belongs to the file now current, so there must be a valid current entry.
    if (!m_pPlayer || m_pPlayer->m_nCurrent < 0 || size_t(m_pPlayer->m_nCurrent) >= m_pPlayer->m_aFiles.size()) return;
    int32_t key = 0;
    for (const CPlayListRec& r : m_pPlayer->m_aFiles)
        for (const CFileMark& m : r.marks) key = std::max(key, m.key);
    // One above the highest key in any entry, so no existing mark shares it: keys 0, 1 and 2 give
    // 3, and a list without marks gives 1.
    ++key;
    const CFileMark mark{getDlgItemText(IDC_NAME), CurrentPosition(), key};
    m_pPlayer->m_aFiles[size_t(m_pPlayer->m_nCurrent)].marks.push_back(mark);
    ListView* list = List();
    // The row goes to the end of the whole list while the mark goes to the end of its own entry;
    // the key ties them together even if later entries have marks.
    const int row = list->insertItem(list->getItemCount(), mark.name);
    list->setItemText(row, 1, PositionText(mark.position));
    list->setItemData(row, key);
}

void CMarks::OnDelete() {
    const int row = Selected();
    size_t e = 0, m = 0;
    if (!MarkOfRow(row, &e, &m)) return;
    auto& marks = m_pPlayer->m_aFiles[e].marks;
    marks.erase(marks.begin() + std::ptrdiff_t(m));
    List()->deleteItem(row);
    // The row that moved up is selected, or the new last one: after deleting row 4 of five rows,
    // min(4, 3) picks 3. An emptied list gives -1 and no selection.
    Select(std::min(row, List()->getItemCount() - 1));
}

void CMarks::OnUpdatePosition() {
    const int row = Selected();
    size_t e = 0, m = 0;
    // The position read is that of the current file, so it may only be stored in a mark of that
    // same entry.
    if (!MarkOfRow(row, &e, &m) || int32_t(e) != m_pPlayer->m_nCurrent) return;
    CFileMark& mark = m_pPlayer->m_aFiles[e].marks[m];
    mark.position = CurrentPosition();
    List()->setItemText(row, 1, PositionText(mark.position));
}

void CMarks::OnGoTo() {
    size_t e = 0, m = 0;
    if (!MarkOfRow(Selected(), &e, &m)) return;
    const uint64_t position = m_pPlayer->m_aFiles[e].marks[m].position;
    if (int32_t(e) == m_pPlayer->m_nCurrent) {
        // Starting from Stopped means that without a media control running stays false, so the
        // pause and run calls below are not reached.
        FilterState st = FilterState::Stopped;
        if (m_pPlayer->pMC) m_pPlayer->pMC->getState(0, &st);
        const bool running = st == FilterState::Running;
        // A running graph is held during the seek and set going again after it; a paused or
        // stopped one keeps its state.
        if (running) m_pPlayer->pMC->pause();
        RefTime t = RefTime(position);
        // Only the start position is set; the stop position is left as it is.
        if (m_pPlayer->pMS) m_pPlayer->pMS->setPositions(&t, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
        if (running) m_pPlayer->pMC->run();
        return;
    }
    m_pPlayer->Stop(1);
    // A short pause for the stopped graph, serving messages meanwhile.
    LoopOptions o;
    o.timeoutMs = 200;
    // The condition is never true, so the loop ends by its 200 ms limit.
    runUntil([] { return false; }, o);
    // The entry is made current before PlayFile, which gets the mark's position along with the
    // file.
    m_pPlayer->m_nCurrent = int32_t(e);
    m_pPlayer->PlayFile(m_pPlayer->m_aFiles[e].file, int64_t(position));
}

void CMarks::MoveRow(int from, int to) {
    ListView* list = List();
    // Texts and key are copied out first, as deleting the row loses them.
    const std::string name = list->getItemText(from, 0), pos = list->getItemText(from, 1);
    const int64_t key = list->getItemData(from);
    list->deleteItem(from);
    // The index counts rows after the deletion. Moving row 2 down to 3 first lets old row 3 slip
    // to 2, and the insert at 3 then lands behind it.
    const int row = list->insertItem(to, name);
    list->setItemText(row, 1, pos);
    list->setItemData(row, key);
    Select(row);
}

void CMarks::OnUp() {
    const int row = Selected();
    if (row < 2) return;  // not from the first two rows
    size_t e = 0, m = 0, pe = 0, pm = 0;
    if (!MarkOfRow(row, &e, &m) || !MarkOfRow(row - 1, &pe, &pm)) return;
    // A copy is needed, as the erase destroys the original.
    const CFileMark mark = m_pPlayer->m_aFiles[e].marks[m];
    m_pPlayer->m_aFiles[e].marks.erase(m_pPlayer->m_aFiles[e].marks.begin() + std::ptrdiff_t(m));
    MarkOfRow(row - 1, &pe, &pm);  // its index may have moved
    auto& target = m_pPlayer->m_aFiles[pe].marks;
    // The mark goes before its upper neighbour and into that neighbour's entry, so the first mark
    // of one file can pass to the file above.
    target.insert(target.begin() + std::ptrdiff_t(pm), mark);
    MoveRow(row, row - 1);
}

void CMarks::OnDown() {
    const int row = Selected();
    if (row < 0 || row >= List()->getItemCount() - 1) return;
    size_t e = 0, m = 0, ne = 0, nm = 0;
    if (!MarkOfRow(row, &e, &m) || !MarkOfRow(row + 1, &ne, &nm)) return;
    const CFileMark mark = m_pPlayer->m_aFiles[e].marks[m];
    m_pPlayer->m_aFiles[e].marks.erase(m_pPlayer->m_aFiles[e].marks.begin() + std::ptrdiff_t(m));
    // If both marks share an entry, the erase has shifted the neighbour down by one: moving index
    // 1 below index 2 finds the neighbour at 1 now, and the insert goes to 2.
    MarkOfRow(row + 1, &ne, &nm);
    auto& target = m_pPlayer->m_aFiles[ne].marks;
    target.insert(target.begin() + std::ptrdiff_t(nm) + 1, mark);
    MoveRow(row, row + 1);
}

void CMarks::OnOK() {
    if (m_pPlayer)
        for (size_t e = 0; e < m_pPlayer->m_aFiles.size(); ++e) m_pPlayer->SaveMarks(int32_t(e));
    EndDialog(IDOK);
}

} // namespace ketdvd
