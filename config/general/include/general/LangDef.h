#pragma once
// The language editor "Edit Language Strings": the entries of one language file (or, for
// a new language, of "English.xml") with their translations; OK writes the file.
//
// A language file: root `strings` with the display name in "name", one `string` element
// per entry with the key in "text" and its translation in "trans"; written in ISO-8859-1
// with a declaration, characters beyond it as references.
#include <string>
#include <vector>

#include "controls/ExtListCtrl.h"
#include "plat/dialog/dialog.h"

struct CLangLine {
    std::string text;
    std::string trans;
};

class CLangDef;

// The editor's list: its in-place edits of a translation update the line and "Updated".
class CLangDefList : public CExtListCtrl {
public:
    explicit CLangDefList(CLangDef& owner) : m_owner(owner) {}
    bool EndEdit(bool bSave) override;

private:
    CLangDef& m_owner;
};

class CLangDef : public plat::Dialog {
public:
    static constexpr int IDD = 1278;
    enum { IDC_NAME = 1210, IDC_LIST = 1131, IDC_RESET = 1016 };
    enum { colImage = 0, colText = 1, colTrans = 2, colUpdated = 3 };
    static plat::DialogTemplate Template();

    // dataFolder: where "Language" is; listedNames: the display names the General page
    // lists (for the duplicate check).
    CLangDef(std::string dataFolder, std::vector<std::string> listedNames);
    bool OnInitDialog() override;
    void OnOK() override;
    void OnResetLine();
    // A translation entered in row (trimmed, with the row's text trimmed too).
    void TranslationEdited(int row, const std::string& entered);

    std::string m_sName;      // in: current name (empty: new language); out: stored name
    std::string m_sFileName;  // in: file name (empty: new language); out: file name used
    std::vector<CLangLine> m_lines;

    // The file name for a new language: name + ".xml", with " 2", " 3" ... before ".xml"
    // while another file of that name exists (ignoring case).
    static std::string NewFileName(const std::string& languageFolder, const std::string& name);
    // The language file text for a name and lines.
    static std::string LanguageFileText(const std::string& name, const std::vector<CLangLine>& lines);

private:
    CLangDefList* List() const;
    std::string m_sDataFolder;
    std::vector<std::string> m_listed;
    plat::ImageList m_images;
};
