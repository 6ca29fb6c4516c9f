#pragma once
// The Menus page: the shell's command menu ("Commands.xml") as a tree, the functions of the
// selected line in a list, the dialogs that change them, and the design's main view menu to
// take looks from. Nothing is written except by Apply (or the page's OK).
#include <memory>
#include <string>

#include "design/records.h"
#include "menus/MenuDesign.h"
#include "pages/ConfigPage.h"
#include "store/plugins.h"

class CMenuLineDlg;

class CMenus : public CConfigPage {
public:
    static constexpr int IDD = 1258;
    enum {
        IDC_TREE = 1346, IDC_LIST = 1131, IDC_ADD_LINE = 1142, IDC_UPDATE_LINE = 1014,
        IDC_REMOVE_LINE = 1302, IDC_LINE_UP = 1017, IDC_LINE_DOWN = 1018, IDC_ADD_CMD = 1143,
        IDC_UPDATE_CMD = 1013, IDC_REMOVE_CMD = 1305, IDC_CMD_UP = 1019, IDC_CMD_DOWN = 1020,
        IDC_RESYNC = 1303, IDC_APPLY = 1012,
    };
    // Commands of the line pop-up menu; the built-in rows follow from kAddBuiltIn.
    enum {
        kAddMenuItem = 100, kAddProgram = 101, kAddPlugin = 102, kAddSystem = 103,
        kAddModule = 104, kAddPluginFunction = 105, kAddBuiltIn = 106,
    };
    static plat::DialogTemplate Template();

    explicit CMenus(plat::WindowHandle parent);
    ~CMenus() override;

    bool OnInitDialog() override;
    void OnOK() override { OnApply(); }

    // --- handlers -----------------------------------------------------------------------
    void OnTreeSelChanged();
    void UpdateListButtons();
    void OnAddLine();
    void OnRemoveLine();
    void OnMoveLine(int step);  // -1 up, +1 down
    void OnAddCommand();
    void OnUpdateCommand();
    void OnRemoveCommand();
    void OnMoveCommand(int step);
    void OnResync();
    // Writes Commands.xml; false when nothing was written.
    bool OnApply();

    // The line of a lineid (searched through sub-menus and module pages), its menu and
    // position; null when none.
    _CMenuLine* FindLine(int lineId, _CMenuStyle** menu = nullptr, size_t* index = nullptr);
    // The line of the selected tree item; null for "Root" and without a selection.
    _CMenuLine* SelectedLine();

    _CMenuStyle m_root;
    std::unique_ptr<CMenusDesign> m_pDesign;
    std::unique_ptr<CPluginRecs> m_pPlugins;
    _CViewPanel* m_pMainView = nullptr;
    // The application's TV switch: while it is off, "_maintvview_" lines get no tree item.
    bool m_bTVFeatures = true;
    std::string m_sInstallFolder, m_sDataFolder;
    // Commands.xml was there but could not be read: it is kept aside before Apply writes.
    bool m_bCommandsUnreadable = false;

private:
    plat::TreeItem AddLineItem(_CMenuLine& line, plat::TreeItem parent, plat::TreeItem after);
    void AddMenuItems(_CMenuStyle& menu, plat::TreeItem parent);
    void FillList();
    // The item of the line with that id among parent's children; 0 when none.
    plat::TreeItem ChildItem(plat::TreeItem parent, int lineId) const;
    plat::TreeItem PrevSibling(plat::TreeItem item) const;
    bool Run(CMenuLineDlg& dlg);
    plat::Point PopupPoint(int buttonId, bool bottom) const;
    void SetRowTexts(int row, const _CMenuLine& line, int command);
    std::string PluginLabel(const std::string& id) const;
};
