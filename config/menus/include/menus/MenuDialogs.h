#pragma once
// The Menus page's dialogs for one menu line or one command of a system line. Each works
// on the line and command records directly: OK stores into them, Cancel leaves them as
// they were.
#include <string>
#include <vector>

#include "design/progparams.h"
#include "design/records.h"
#include "plat/dialog/dialog.h"

class CPluginRecs;

// The command list of a system line (made when the line has none).
_CProgParams& LineProgram(_CMenuLine& line);
// The menu a sub-menu or module line opens (made when the line has none).
_CMenuStyle& LineMenu(_CMenuLine& line);
// The function names a plug-in library offers through its "GetFuncName" export; none when
// it cannot be loaded or has no such export.
std::vector<std::string> ReadPluginFunctions(const std::string& libraryPath);
// The "module" values of the views of a design file, in document order; none when the file
// is missing or does not parse.
std::vector<std::string> ReadDesignViewIds(const std::string& designFile);

// What every dialog is given before it opens.
class CMenuLineDlg : public plat::Dialog {
public:
    explicit CMenuLineDlg(plat::DialogTemplate t) : Dialog(std::move(t)) {}
    _CMenuLine* m_pLine = nullptr;
    int m_nIndex = -1;  // the command edited; -1: a new one, appended on OK
    int m_nFlag = 1;    // title editable (system and program dialogs); mode (plug-in dialog)
};

// The caption of a built-in module line.
class CMenuTitle : public CMenuLineDlg {
public:
    static constexpr int IDD = 1283;
    CMenuTitle();
    bool OnInitDialog() override;
    void OnOK() override;
};

// A sub-menu or custom module page: titles, design file and its views.
class CMenuParams : public CMenuLineDlg {
public:
    static constexpr int IDD = 1260;
    CMenuParams();
    bool OnInitDialog() override;
    void OnOK() override;
    // Both view lists from the design file in its field.
    void FillViews();
    void OnBrowseDesign();
};

// A system function of a system line.
class CSysParams : public CMenuLineDlg {
public:
    static constexpr int IDD = 1262;
    CSysParams();
    bool OnInitDialog() override;
    void OnOK() override;
};

// A program that a system line runs.
class CProgParams : public CMenuLineDlg {
public:
    static constexpr int IDD = 1259;
    CProgParams();
    bool OnInitDialog() override;
    void OnOK() override;
    void OnBrowseProgram();
    void OnBrowseFolder();
    struct DisplayType {
        const char* text;
        int showType;
    };
    static const DisplayType kDisplayTypes[4];
};

// A plug-in line (mode 0) or a command calling a plug-in function (mode 1).
class CPluginParams : public CMenuLineDlg {
public:
    static constexpr int IDD = 1282;
    explicit CPluginParams(const CPluginRecs* plugins);
    bool OnInitDialog() override;
    void OnOK() override;
    // Fills the function list and the plug-in's details for the selected plug-in.
    void OnPluginChanged();

private:
    const CPluginRecs* m_pPlugins;
};
