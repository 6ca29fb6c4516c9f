/*
 * Lets the user edit one language's name and translations and saves them as an XML file in the
 * data folder's "Language" folder. OnInitDialog loads the text and translation pairs into m_lines
 * and shows one list row for each, so a row number is also an index into m_lines. A finished cell
 * edit goes from the list's EndEdit to TranslationEdited, which updates m_lines, and OnOK writes
 * the file from m_lines, not from the list. m_sName and m_sFileName must be set before the dialog
 * opens; an empty m_sFileName means a new language.
 */
#include "general/LangDef.h"

#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/dialog/common.h"
#include "plat/dialog/consts.h"
#include "plat/gfx/canvas.h"
#include "plat/xml/dom.h"
#include "plat/xml/writer.h"

using namespace plat;

namespace {

constexpr const char* kLangDefCaption = "Edit Language Strings";

// The rows' pictures: three 16-pixel images, the third (a text line on a page) shown in
// every row.
void MakeRowImages(ImageList& images) {
    // Images 0 and 1 are added undrawn, so that the drawn one gets index 2, the index OnInitDialog
    // puts in each row.
    for (int i = 0; i < 3; ++i) {
        Image img(16, 16, true);
        Canvas dc(img);
        if (i == 2) {
            dc.fillRect(Rect::fromSize(3, 1, 10, 14), rgb(255, 255, 255));
            dc.frameRect(Rect::fromSize(3, 1, 10, 14), rgb(64, 64, 128));
            // y takes 4, 7 and 10, which gives three lines of text inside the page.
            for (int y = 4; y <= 11; y += 3) dc.fillRect(Rect::fromSize(5, y, 6, 1), rgb(64, 64, 128));
        }
        images.add(img);
    }
}

// Blanks at either end do not count as a change: "Accept" against " Accept " gives "No".
const char* UpdatedText(const std::string& text, const std::string& trans) {
    return trim(trans) == trim(text) ? "No" : "Yes";
}

}  // namespace

// The edit state and cell are read before the base class ends the edit, so nothing it does to
// those fields can misdirect the report. The owner hears only of a saved edit in the translation
// column that the base class accepted.
bool CLangDefList::EndEdit(bool bSave) {
    const bool wasEditing = m_bEditing;
    const int row = m_nEditRow, col = m_nEditCol;
    if (!CExtListCtrl::EndEdit(bSave)) return false;
    if (wasEditing && bSave && col == CLangDef::colTrans) m_owner.TranslationEdited(row, getItemText(row, col));
    return true;
}

DialogTemplate CLangDef::Template() {
    DialogTemplate t;
    t.id = IDD;
    t.caption = kLangDefCaption;
    t.cx = 420;
    t.cy = 260;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
    // IDC_LIST is a plain list view here; OnInitDialog attaches a CLangDefList to it.
    t.controls = {
        ltext(IDC_STATIC, "Language name:", 7, 9, 70, 8),
        editText(IDC_NAME, 78, 7, 120, 12, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP),
        ltext(IDC_STATIC, "You can double-click on fields with > sign to edit", 210, 9, 200, 8),
        ctl("SysListView32", IDC_LIST, "", 7, 24, 406, 206,
            LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_OWNERDRAWFIXED | WS_BORDER | WS_TABSTOP | WS_CHILD |
                WS_VISIBLE),
        pushButton(IDC_RESET, "Reset Line", 7, 238, 55, 14, WS_TABSTOP),
        defPushButton(IDOK, "OK", 308, 238, 50, 14, WS_TABSTOP),
        pushButton(IDCANCEL, "Cancel", 363, 238, 50, 14, WS_TABSTOP),
    };
    return t;
}

// listedNames are the names OnOK checks a new name against.
CLangDef::CLangDef(std::string dataFolder, std::vector<std::string> listedNames)
    : Dialog(Template()), m_sDataFolder(std::move(dataFolder)), m_listed(std::move(listedNames)), m_images(16, 16) {
    onCommand(IDC_RESET, [this] { OnResetLine(); });
}

CLangDefList* CLangDef::List() const { return controlAs<CLangDefList>(IDC_LIST); }

bool CLangDef::OnInitDialog() {
    Dialog::OnInitDialog();
    // 1. The list with its pictures and columns.
    auto* list = new CLangDefList(*this);
    // When attaching fails, the list object is deleted here and the dialog opens without rows.
    if (!list->Attach(IDC_LIST, this)) {
        delete list;
        return true;
    }
    MakeRowImages(m_images);
    list->SetSmallImageList(&m_images);
    list->DeleteAllColumns(true);
    // The column order must match the four cells of each row built below: blank, text,
    // translation, updated.
    list->m_aColumns.push_back(std::make_unique<CColumnData>(colReadOnly, sortAscending, "", 0, 16, false));
    list->m_aColumns.push_back(std::make_unique<CColumnData>(colReadOnly, sortNone, "Text", 0, 230, true));
    list->m_aColumns.push_back(std::make_unique<CColumnData>(colEdit, sortNone, "> Translation", 0, 230, true));
    list->m_aColumns.push_back(std::make_unique<CColumnData>(colReadOnly, sortNone, "Updated", 0, 80, true));
    list->CreateEditors();
    // 2-4. The file's entries (a new language starts from the base language's).
    setDlgItemText(IDC_NAME, m_sName);
    const std::string folder = joinPath(m_sDataFolder, "Language");
    xml::Document doc;
    m_lines.clear();
    // If the file cannot be loaded, m_lines and the list stay empty.
    if (doc.load(joinPath(folder, m_sFileName.empty() ? std::string("English.xml") : m_sFileName)))
        for (const xml::Node& s : doc.documentElement().childElements("string")) {
            auto text = s.attribute("text");
            auto trans = s.attribute("trans");
            // An entry lacking either attribute is skipped before it gets a line, which keeps rows
            // and m_lines in step.
            if (!text || !trans) continue;
            m_lines.push_back({*text, *trans});
        }
    std::vector<ListView::Row> rows;
    for (const CLangLine& l : m_lines) rows.push_back({{"", l.text, l.trans, UpdatedText(l.text, l.trans)}, 2, 0});
    list->insertItems(0, rows);
    return true;
}

// Stores the entry without its outer blanks, so "  Annehmen " is kept as "Annehmen", then
// refreshes the Updated cell.
void CLangDef::TranslationEdited(int row, const std::string& entered) {
    if (row < 0 || row >= static_cast<int>(m_lines.size())) return;
    CLangLine& line = m_lines[static_cast<size_t>(row)];
    line.text = trim(line.text);
    line.trans = trim(entered);
    if (CLangDefList* list = List()) list->setItemText(row, colUpdated, line.text != line.trans ? "Yes" : "No");
}

// Does nothing without a selected row. The translation becomes the text itself, so "No" can be set
// without comparing.
void CLangDef::OnResetLine() {
    CLangDefList* list = List();
    const int row = list ? list->GetSelectedItem() : -1;
    if (row < 0 || row >= static_cast<int>(m_lines.size())) return;
    CLangLine& line = m_lines[static_cast<size_t>(row)];
    line.trans = line.text;
    list->setItemText(row, colTrans, line.text);
    list->setItemText(row, colUpdated, "No");
}

// Names are compared ignoring case, so "x.XML" blocks "X.xml". Numbering starts at 2: with "X.xml"
// and "X 2.xml" present, the result is "X 3.xml".
std::string CLangDef::NewFileName(const std::string& languageFolder, const std::string& name) {
    auto taken = [&](const std::string& file) {
        for (const DirEntry& e : listFolder(languageFolder, "*", false))
            if (iequals(e.name, file)) return true;
        return false;
    };
    std::string file = name + ".xml";
    for (int n = 2; taken(file); ++n) file = name + " " + std::to_string(n) + ".xml";
    return file;
}

// Writes the same elements and attributes that OnInitDialog reads. The result holds ISO-8859-1
// bytes, not UTF-8.
std::string CLangDef::LanguageFileText(const std::string& name, const std::vector<CLangLine>& lines) {
    xml::TextWriter w;
    w.declaration();
    w.startElement("strings").attribute("name", name);
    for (const CLangLine& l : lines) w.startElement("string").attribute("text", l.text).attribute("trans", l.trans).endElement();
    w.endElement();
    return w.latin1();
}

void CLangDef::OnOK() {
    // 1. A name, 2. not another language's.
    const std::string typed = trim(getDlgItemText(IDC_NAME));
    if (typed.empty()) {
        messageBox(handle(), "Invalid Name", kLangDefCaption, MB_OK | MB_ICONWARNING);
        gotoDlgCtrl(IDC_NAME);
        return;
    }
    // The name is compared as typed, before characters are replaced below. The language's own name
    // is exempt, so "A b" can be renamed "A B".
    for (const std::string& n : m_listed)
        if (iequals(trim(n), typed) && !iequals(trim(n), trim(m_sName))) {
            messageBox(handle(), "This name already used.", kLangDefCaption, MB_OK | MB_ICONWARNING);
            gotoDlgCtrl(IDC_NAME);
            return;
        }
    // 3. Safe for a file name.
    std::string name = typed;
    for (char& c : name)
        if (std::string_view("\":\\/?*><|").find(c) != std::string_view::npos) c = ' ';
    name = trim(name);
    if (name.empty()) {
        messageBox(handle(), "Invalid Name", kLangDefCaption, MB_OK | MB_ICONWARNING);
        gotoDlgCtrl(IDC_NAME);
        return;
    }
    // 4. A new language gets a file no other language has.
    const std::string folder = joinPath(m_sDataFolder, "Language");
    makeFolders(folder);
    // An existing language keeps its file when renamed; only the name inside changes.
    if (m_sFileName.empty()) m_sFileName = NewFileName(folder, name);
    // 5-6. The file, replaced whole.
    if (!writeFileAtomic(joinPath(folder, m_sFileName), LanguageFileText(name, m_lines))) {
        messageBox(handle(), "The language file could not be written.", kLangDefCaption, MB_OK | MB_ICONERROR);
        return;
    }
    // The new name is taken over only after the write succeeded, since the duplicate check above
    // relies on the old one.
    m_sName = name;
    EndDialog(IDOK);
}
