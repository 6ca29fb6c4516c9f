/*
 * Edits one XML information file: five single texts plus lists of genres, directors and actors.
 * The caller sets m_sPath and runs the dialog; OnInitDialog reads the file into vectors and fills
 * the combos from them. Index i in a vector and in each combo of its group means the same entry,
 * and the Add, Update and Delete handlers keep them aligned, with m_nCurGenre, m_nCurDirector and
 * m_nCurActor holding the entry that Update replaces. OnOK loads the file afresh, replaces these
 * elements and saves, so unrelated content is kept.
 */
#include "catalogs/InfoEdit.h"

#include "plat/base/file.h"
#include "plat/base/text.h"
#include "plat/dialog/common.h"
#include "plat/dialog/consts.h"
#include "plat/xml/dom.h"

using namespace plat;

namespace {

// Starting document for OnOK when no file exists at the path. The empty root is enough, as OnOK
// appends the elements it needs.
constexpr const char* kNewFile = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<Info/>";
// OnOK pairs these names by position with its own array of members and loops over exactly five, so
// a new field needs a change in all three places.
constexpr const char* kTexts[] = {"Title", "Rating", "ProductionYear", "RunningTime", "Overview"};

// A missing element and an empty one both give an empty string. If the name occurs more than once,
// the first is used.
std::string ChildText(const xml::Node& parent, const char* name) {
    const xml::Node n = parent.firstChildElement(name);
    return n ? n.text() : std::string();
}

}  // namespace

DialogTemplate CInfoEdit::Template() {
    DialogTemplate t;
    t.id = IDD;
    t.caption = "Information";
    t.cx = 330;
    t.cy = 300;
    const uint32_t tab = WS_TABSTOP;
    // CBS_DROPDOWN gives each combo an edit part, where the user types a new entry or alters the
    // chosen one. The style leaves out CBS_SORT: sorted lists would no longer match the order of
    // the vectors.
    const uint32_t combo = CBS_DROPDOWN | WS_VSCROLL | tab;
    t.controls = {
        ltext(IDC_STATIC, "Title:", 7, 9, 60, 8),
        editText(IDC_TITLE, 70, 7, 253, 13, ES_AUTOHSCROLL | tab),
        ltext(IDC_STATIC, "Rating:", 7, 27, 60, 8),
        editText(IDC_RATING, 70, 25, 60, 13, ES_AUTOHSCROLL | tab),
        ltext(IDC_STATIC, "Production Year:", 140, 27, 60, 8),
        editText(IDC_YEAR, 200, 25, 40, 13, ES_AUTOHSCROLL | tab),
        ltext(IDC_STATIC, "Running Time:", 245, 27, 50, 8),
        editText(IDC_TIME, 293, 25, 30, 13, ES_AUTOHSCROLL | tab),
        ltext(IDC_STATIC, "Overview:", 7, 44, 60, 8),
        editText(IDC_OVERVIEW, 7, 54, 316, 50, ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_VSCROLL | tab),
        ltext(IDC_STATIC, "Genres:", 7, 112, 60, 8),
        comboBox(IDC_GENRE, 70, 110, 110, 100, combo),
        pushButton(IDC_GENRE_ADD, "Add", 185, 110, 44, 14, tab),
        pushButton(IDC_GENRE_UPDATE, "Update", 232, 110, 44, 14, tab),
        pushButton(IDC_GENRE_DELETE, "Delete", 279, 110, 44, 14, tab),
        groupBox(IDC_STATIC, "Directors", 7, 130, 316, 50),
        ltext(IDC_STATIC, "First Name:", 13, 143, 60, 8),
        comboBox(IDC_DIR_FIRST, 75, 141, 90, 100, combo),
        ltext(IDC_STATIC, "Last Name:", 170, 143, 50, 8),
        comboBox(IDC_DIR_LAST, 220, 141, 97, 100, combo),
        pushButton(IDC_DIR_ADD, "Add", 179, 160, 44, 14, tab),
        pushButton(IDC_DIR_UPDATE, "Update", 226, 160, 44, 14, tab),
        pushButton(IDC_DIR_DELETE, "Delete", 273, 160, 44, 14, tab),
        groupBox(IDC_STATIC, "Actors", 7, 186, 316, 84),
        ltext(IDC_STATIC, "First Name:", 13, 199, 60, 8),
        comboBox(IDC_ACT_FIRST, 75, 197, 90, 100, combo),
        ltext(IDC_STATIC, "Last Name:", 170, 199, 50, 8),
        comboBox(IDC_ACT_LAST, 220, 197, 97, 100, combo),
        ltext(IDC_STATIC, "Role:", 13, 217, 60, 8),
        comboBox(IDC_ACT_ROLE, 75, 215, 242, 100, combo),
        pushButton(IDC_ACT_ADD, "Add", 179, 250, 44, 14, tab),
        pushButton(IDC_ACT_UPDATE, "Update", 226, 250, 44, 14, tab),
        pushButton(IDC_ACT_DELETE, "Delete", 273, 250, 44, 14, tab),
        defPushButton(IDOK, "OK", 219, 279, 50, 14, tab),
        pushButton(IDCANCEL, "Cancel", 273, 279, 50, 14, tab),
    };
    return t;
}

CInfoEdit::CInfoEdit() : Dialog(Template()) {
    onCommand(IDC_GENRE_ADD, [this] { OnGenreAdd(); });
    onCommand(IDC_GENRE_UPDATE, [this] { OnGenreUpdate(); });
    onCommand(IDC_GENRE_DELETE, [this] { OnGenreDelete(); });
    onCommand(IDC_DIR_ADD, [this] { OnDirectorAdd(); });
    onCommand(IDC_DIR_UPDATE, [this] { OnDirectorUpdate(); });
    onCommand(IDC_DIR_DELETE, [this] { OnDirectorDelete(); });
    onCommand(IDC_ACT_ADD, [this] { OnActorAdd(); });
    onCommand(IDC_ACT_UPDATE, [this] { OnActorUpdate(); });
    onCommand(IDC_ACT_DELETE, [this] { OnActorDelete(); });
    onMessage(WM_COMMAND, [this](WParam w, LParam l) -> LResult {
        if (!control(loWord(w))) return defaultProc(WM_COMMAND, w, l);  // a control that is going
        // A selection change in any combo is handled here in one place, with the low word telling
        // OnSelChange which combo it was. Other notifications go on to the default handling, which
        // button clicks need.
        if (hiWord(w) == CBN_SELCHANGE) {
            OnSelChange(loWord(w));
            return 0;
        }
        return defaultProc(WM_COMMAND, w, l);
    });
}

bool CInfoEdit::OnInitDialog() {
    Dialog::OnInitDialog();
    // Emptied first so that running the same object again does not append the file's entries to
    // those of the last run.
    m_arGenres.clear();
    m_arDirectors.clear();
    m_arActors.clear();
    xml::Document doc;
    // A missing or unreadable file does not stop the dialog: it opens without loaded entries, and
    // OnOK decides whether anything may be written.
    if (fileExists(m_sPath) && doc.load(m_sPath) && doc.documentElement()) {
        const xml::Node root = doc.documentElement();
        m_sTitle = ChildText(root, "Title");
        m_sRating = ChildText(root, "Rating");
        m_sYear = ChildText(root, "ProductionYear");
        m_sTime = ChildText(root, "RunningTime");
        m_sOverview = ChildText(root, "Overview");
        for (const xml::Node& g : root.selectNodes("Genres/Genre")) m_arGenres.push_back(g.text());
        for (const xml::Node& d : root.selectNodes("Directors/Director"))
            m_arDirectors.push_back({ChildText(d, "FirstName"), ChildText(d, "LastName")});
        for (const xml::Node& a : root.selectNodes("Actors/Actor"))
            m_arActors.push_back({ChildText(a, "FirstName"), ChildText(a, "LastName"), ChildText(a, "Role")});
    }
    setDlgItemText(IDC_TITLE, m_sTitle);
    setDlgItemText(IDC_RATING, m_sRating);
    setDlgItemText(IDC_YEAR, m_sYear);
    setDlgItemText(IDC_TIME, m_sTime);
    setDlgItemText(IDC_OVERVIEW, m_sOverview);
    for (const std::string& g : m_arGenres) Combo(IDC_GENRE)->addString(g);
    // Each director adds one string to both combos, even an empty one. Skipping blanks would shift
    // one list against the other and pair names wrongly.
    for (const CDirectorRec& d : m_arDirectors) {
        Combo(IDC_DIR_FIRST)->addString(d.m_sFirstName);
        Combo(IDC_DIR_LAST)->addString(d.m_sLastName);
    }
    for (const CActorRec& a : m_arActors) {
        Combo(IDC_ACT_FIRST)->addString(a.m_sFirstName);
        Combo(IDC_ACT_LAST)->addString(a.m_sLastName);
        Combo(IDC_ACT_ROLE)->addString(a.m_sRole);
    }
    // -1 means no current entry. It makes the Update handlers return early, and SelectAll passes
    // it on to clear the combos' selection.
    m_nCurGenre = m_arGenres.empty() ? -1 : 0;
    m_nCurDirector = m_arDirectors.empty() ? -1 : 0;
    m_nCurActor = m_arActors.empty() ? -1 : 0;
    SelectAll({IDC_GENRE}, m_nCurGenre);
    SelectAll({IDC_DIR_FIRST, IDC_DIR_LAST}, m_nCurDirector);
    SelectAll({IDC_ACT_FIRST, IDC_ACT_LAST, IDC_ACT_ROLE}, m_nCurActor);
    return true;
}

// Keeps the combos of one group on the same entry. In Windows, setting a selection from code sends
// no CBN_SELCHANGE, so calling this from OnSelChange does not loop.
void CInfoEdit::SelectAll(std::initializer_list<int> ids, int index) {
    for (int id : ids) Combo(id)->setCurSel(index);
}

// Picking a value in one combo moves its partners: choosing the third last name also shows the
// third first name. The index is remembered separately because the user may then edit the text,
// and Update still has to know which entry was meant.
void CInfoEdit::OnSelChange(int comboId) {
    const int sel = Combo(comboId)->getCurSel();
    switch (comboId) {
    case IDC_GENRE: m_nCurGenre = sel; break;
    case IDC_DIR_FIRST:
    case IDC_DIR_LAST:
        m_nCurDirector = sel;
        SelectAll({IDC_DIR_FIRST, IDC_DIR_LAST}, sel);
        break;
    case IDC_ACT_FIRST:
    case IDC_ACT_LAST:
    case IDC_ACT_ROLE:
        m_nCurActor = sel;
        SelectAll({IDC_ACT_FIRST, IDC_ACT_LAST, IDC_ACT_ROLE}, sel);
        break;
    default: break;
    }
}

void CInfoEdit::OnGenreAdd() {
    const std::string text = Combo(IDC_GENRE)->text();
    for (size_t i = 0; i < m_arGenres.size(); ++i)
        if (iequals(m_arGenres[i], text)) {
            Combo(IDC_GENRE)->setCurSel(int(i));
            return;
        }
    m_arGenres.push_back(text);
    // addString returns the position of the new string. Since both the vector and the combo
    // append, that is also its index in the vector.
    m_nCurGenre = Combo(IDC_GENRE)->addString(text);
    Combo(IDC_GENRE)->setCurSel(m_nCurGenre);
}

void CInfoEdit::OnGenreUpdate() {
    if (m_nCurGenre < 0 || m_nCurGenre >= int(m_arGenres.size())) return;
    // The typed text is read before the old string is deleted, since removing a list entry can
    // disturb what the edit part shows.
    const std::string text = Combo(IDC_GENRE)->text();
    m_arGenres[size_t(m_nCurGenre)] = text;
    Combo(IDC_GENRE)->deleteString(m_nCurGenre);
    // A combo string cannot be changed in place, so it is deleted and inserted again at the same
    // index, which keeps the later entries aligned with the vector.
    Combo(IDC_GENRE)->insertString(m_nCurGenre, text);
    Combo(IDC_GENRE)->setCurSel(m_nCurGenre);
}

void CInfoEdit::OnGenreDelete() {
    // Delete goes by the combo's actual selection, not by m_nCurGenre, so nothing is removed when
    // the combo reports no selection.
    const int sel = Combo(IDC_GENRE)->getCurSel();
    if (sel < 0 || sel >= int(m_arGenres.size())) return;
    m_arGenres.erase(m_arGenres.begin() + sel);
    Combo(IDC_GENRE)->deleteString(sel);
    // The next entry takes over the index, or the new last one does: deleting index 2 of 3 gives
    // min(2, 1) = 1, and deleting the only genre gives -1.
    m_nCurGenre = std::min(sel, int(m_arGenres.size()) - 1);
    Combo(IDC_GENRE)->setCurSel(m_nCurGenre);
}

void CInfoEdit::OnDirectorAdd() {
    const std::string first = Combo(IDC_DIR_FIRST)->text(), last = Combo(IDC_DIR_LAST)->text();
    for (size_t i = 0; i < m_arDirectors.size(); ++i)
        if (iequals(m_arDirectors[i].m_sFirstName, first) && iequals(m_arDirectors[i].m_sLastName, last)) {
            SelectAll({IDC_DIR_FIRST, IDC_DIR_LAST}, int(i));
            return;
        }
    m_arDirectors.push_back({first, last});
    Combo(IDC_DIR_FIRST)->addString(first);
    // Both combos hold the same number of strings, so the index returned by the second one is
    // valid for the first as well.
    m_nCurDirector = Combo(IDC_DIR_LAST)->addString(last);
    SelectAll({IDC_DIR_FIRST, IDC_DIR_LAST}, m_nCurDirector);
}

void CInfoEdit::OnDirectorUpdate() {
    if (m_nCurDirector < 0 || m_nCurDirector >= int(m_arDirectors.size())) return;
    CDirectorRec& d = m_arDirectors[size_t(m_nCurDirector)];
    // Both texts are read before either list is touched; the loop below then works from copies of
    // the stored names.
    d = {Combo(IDC_DIR_FIRST)->text(), Combo(IDC_DIR_LAST)->text()};
    for (auto [id, text] : {std::pair{IDC_DIR_FIRST, d.m_sFirstName}, std::pair{IDC_DIR_LAST, d.m_sLastName}}) {
        Combo(id)->deleteString(m_nCurDirector);
        Combo(id)->insertString(m_nCurDirector, text);
    }
    SelectAll({IDC_DIR_FIRST, IDC_DIR_LAST}, m_nCurDirector);
}

void CInfoEdit::OnDirectorDelete() {
    const int sel = Combo(IDC_DIR_FIRST)->getCurSel();
    // Deletes only when both combos point at the same entry. If they differ, it is unclear which
    // director is meant, and nothing happens.
    if (sel < 0 || sel != Combo(IDC_DIR_LAST)->getCurSel() || sel >= int(m_arDirectors.size())) return;
    m_arDirectors.erase(m_arDirectors.begin() + sel);
    for (int id : {IDC_DIR_FIRST, IDC_DIR_LAST}) Combo(id)->deleteString(sel);
    m_nCurDirector = std::min(sel, int(m_arDirectors.size()) - 1);
    SelectAll({IDC_DIR_FIRST, IDC_DIR_LAST}, m_nCurDirector);
}

void CInfoEdit::OnActorAdd() {
    const std::string first = Combo(IDC_ACT_FIRST)->text(), last = Combo(IDC_ACT_LAST)->text(),
                      role = Combo(IDC_ACT_ROLE)->text();
    for (size_t i = 0; i < m_arActors.size(); ++i)
        if (iequals(m_arActors[i].m_sFirstName, first) && iequals(m_arActors[i].m_sLastName, last)) {
            SelectAll({IDC_ACT_FIRST, IDC_ACT_LAST, IDC_ACT_ROLE}, int(i));
            return;
        }
    m_arActors.push_back({first, last, role});
    Combo(IDC_ACT_FIRST)->addString(first);
    Combo(IDC_ACT_LAST)->addString(last);
    m_nCurActor = Combo(IDC_ACT_ROLE)->addString(role);
    SelectAll({IDC_ACT_FIRST, IDC_ACT_LAST, IDC_ACT_ROLE}, m_nCurActor);
}

void CInfoEdit::OnActorUpdate() {
    if (m_nCurActor < 0 || m_nCurActor >= int(m_arActors.size())) return;
    CActorRec& a = m_arActors[size_t(m_nCurActor)];
    // All three texts are taken into the record first, as in OnDirectorUpdate, before the list
    // strings are replaced.
    a = {Combo(IDC_ACT_FIRST)->text(), Combo(IDC_ACT_LAST)->text(), Combo(IDC_ACT_ROLE)->text()};
    for (auto [id, text] : {std::pair{IDC_ACT_FIRST, a.m_sFirstName}, std::pair{IDC_ACT_LAST, a.m_sLastName},
                            std::pair{IDC_ACT_ROLE, a.m_sRole}}) {
        Combo(id)->deleteString(m_nCurActor);
        Combo(id)->insertString(m_nCurActor, text);
    }
    SelectAll({IDC_ACT_FIRST, IDC_ACT_LAST, IDC_ACT_ROLE}, m_nCurActor);
}

void CInfoEdit::OnActorDelete() {
    const int sel = Combo(IDC_ACT_FIRST)->getCurSel();
    // All three combos must agree on the entry, since the same index is erased from the vector and
    // from every list.
    if (sel < 0 || sel != Combo(IDC_ACT_LAST)->getCurSel() || sel != Combo(IDC_ACT_ROLE)->getCurSel() ||
        sel >= int(m_arActors.size()))
        return;
    m_arActors.erase(m_arActors.begin() + sel);
    for (int id : {IDC_ACT_FIRST, IDC_ACT_LAST, IDC_ACT_ROLE}) Combo(id)->deleteString(sel);
    m_nCurActor = std::min(sel, int(m_arActors.size()) - 1);
    SelectAll({IDC_ACT_FIRST, IDC_ACT_LAST, IDC_ACT_ROLE}, m_nCurActor);
}

// Stores the edited texts and lists in the file. The file is loaded again here instead of being
// kept from OnInitDialog, so the elements this dialog does not know are carried over as they stand
// on disk at this moment.
void CInfoEdit::OnOK() {
    m_sTitle = getDlgItemText(IDC_TITLE);
    m_sRating = getDlgItemText(IDC_RATING);
    m_sYear = getDlgItemText(IDC_YEAR);
    m_sTime = getDlgItemText(IDC_TIME);
    m_sOverview = getDlgItemText(IDC_OVERVIEW);
    xml::Document doc;
    doc.setPreserveWhiteSpace(true);  // the rest of the file keeps its layout
    m_bUnreadable = false;
    // Three outcomes: a readable file is edited, a missing one starts from kNewFile, and one that
    // exists but has no readable root stops the save.
    if (!fileExists(m_sPath) || !doc.load(m_sPath) || !doc.documentElement()) {
        if (fileExists(m_sPath)) {
            // A file of another kind is never replaced by a new document.
            m_bUnreadable = true;
            messageBox(handle(), "The file " + m_sPath + " cannot be read as movie information; nothing was written.",
                       "Information", MB_OK | MB_ICONWARNING);
            // Returns without EndDialog, so the dialog stays open with the user's entries and
            // m_bUnreadable tells what happened.
            return;
        }
        doc.loadXml(kNewFile);
    }
    xml::Node root = doc.documentElement();
    const std::string* texts[] = {&m_sTitle, &m_sRating, &m_sYear, &m_sTime, &m_sOverview};
    for (size_t i = 0; i < 5; ++i) {
        xml::Node e = root.firstChildElement(kTexts[i]);
        // An element already present keeps its place in the file; a missing one is appended. Empty
        // texts are written too, so clearing a field clears it on disk.
        if (!e) e = root.appendElement(kTexts[i]);
        e.setText(*texts[i]);
    }
    for (const char* name : {"Genres", "Directors", "Actors"})
        if (xml::Node old = root.firstChildElement(name)) root.removeChild(old);
    xml::Node genres = root.appendElement("Genres");
    for (const std::string& g : m_arGenres) genres.appendElement("Genre").setText(g);
    xml::Node directors = root.appendElement("Directors");
    for (const CDirectorRec& d : m_arDirectors) {
        xml::Node e = directors.appendElement("Director");
        e.appendElement("FirstName").setText(d.m_sFirstName);
        e.appendElement("LastName").setText(d.m_sLastName);
    }
    xml::Node actors = root.appendElement("Actors");
    for (const CActorRec& a : m_arActors) {
        xml::Node e = actors.appendElement("Actor");
        e.appendElement("FirstName").setText(a.m_sFirstName);
        e.appendElement("LastName").setText(a.m_sLastName);
        e.appendElement("Role").setText(a.m_sRole);
    }
    doc.save(m_sPath);
    EndDialog(IDOK);
}
