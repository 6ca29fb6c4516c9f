/*
 * Runs the configuration page that edits the shell's menu: a tree of menu lines on the left and
 * the functions of the selected line on the right. The edited menu lives in m_root, filled from
 * Commands.xml or, failing that, from the main view of the current design. Tree items carry a line
 * id as their data, and handlers turn that id back into a line before they change anything. List
 * rows run parallel to the commands of a system line, so both must be changed together. Edits stay
 * in memory until Apply writes the whole menu out.
 */
#include "menus/Menus.h"

#include <algorithm>
#include <variant>

#include "controls/ButtonST.h"
#include "design/commandsfile.h"
#include "menus/MenuDialogs.h"
#include "menus/MenuTables.h"
#include "pages/AboutLogs.h"
#include "plat/base/guid.h"
#include "plat/base/paths.h"
#include "plat/dialog/common.h"
#include "plat/dialog/consts.h"
#include "plat/gfx/canvas.h"
#include "plat/registry/profile.h"
#include "plat/registry/registry.h"
#include "plat/xml/dom.h"

using namespace plat;

namespace {

constexpr const char* kMenusCaption = "Nuvadex Configuration";

// Gives the nested menu of a line, or null. The group is tested as well as the variant, so only
// submenu and module lines can have children in the tree. The line keeps ownership of the result.
_CMenuStyle* TargetMenu(_CMenuLine& line) {
    if (line.m_nGroup != kKindSubMenu && line.m_nGroup != kKindModule) return nullptr;
    auto* m = std::get_if<std::unique_ptr<_CMenuStyle>>(&line.m_pTarget);
    return m ? m->get() : nullptr;
}

// Goes by what the variant holds and not by the group, so it gives null for a line whose target is
// empty or a menu. The line keeps ownership.
_CProgParams* TargetProgram(_CMenuLine& line) {
    auto* p = std::get_if<std::unique_ptr<_CProgParams>>(&line.m_pTarget);
    return p ? p->get() : nullptr;
}

}  // namespace

DialogTemplate CMenus::Template() {
    DialogTemplate t = PageTemplate(IDD, 450, 284);
    const uint32_t push = WS_TABSTOP;
    // The SHOWSELALWAYS styles keep the selection visible while a button has the focus, which
    // matters because the buttons act on that selection. The four arrow buttons have no caption,
    // since OnInitDialog gives them a paint routine.
    t.controls = {
        ctl("SysTreeView32", IDC_TREE, "", 7, 7, 196, 232,
            TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS | WS_BORDER | WS_TABSTOP |
                WS_CHILD | WS_VISIBLE),
        pushButton(IDC_LINE_UP, "", 207, 100, 16, 16, push | BS_OWNERDRAW),
        pushButton(IDC_LINE_DOWN, "", 207, 120, 16, 16, push | BS_OWNERDRAW),
        pushButton(IDC_ADD_LINE, "Add  \xC2\xBB", 7, 244, 60, 14, push),
        pushButton(IDC_UPDATE_LINE, "Update...", 75, 244, 60, 14, push),
        pushButton(IDC_REMOVE_LINE, "Remove", 143, 244, 60, 14, push),
        groupBox(IDC_STATIC, "Menu Functions:", 230, 3, 213, 256),
        ctl("SysListView32", IDC_LIST, "", 237, 15, 178, 220,
            LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER | WS_BORDER | WS_TABSTOP |
                WS_CHILD | WS_VISIBLE),
        pushButton(IDC_CMD_UP, "", 420, 100, 16, 16, push | BS_OWNERDRAW),
        pushButton(IDC_CMD_DOWN, "", 420, 120, 16, 16, push | BS_OWNERDRAW),
        pushButton(IDC_ADD_CMD, "Add  \xC2\xBB", 237, 240, 56, 14, push),
        pushButton(IDC_UPDATE_CMD, "Update...", 298, 240, 56, 14, push),
        pushButton(IDC_REMOVE_CMD, "Remove", 359, 240, 56, 14, push),
        pushButton(IDC_RESYNC, "Resync With Design", 230, 264, 90, 14, push),
        pushButton(IDC_APPLY, "Apply", 393, 264, 50, 14, push),
    };
    return t;
}

CMenus::CMenus(WindowHandle parent) : CConfigPage(IDD, "Menus", parent) {
    tmpl_ = Template();
    onCommand(IDC_ADD_LINE, [this] { OnAddLine(); });
    // Update under the tree shares the handler of the list's Update button, so it edits the
    // function row selected in the list. The test keeps it from acting on the Root item, which has
    // no line.
    onCommand(IDC_UPDATE_LINE, [this] {
        if (SelectedLine()) OnUpdateCommand();
    });
    onCommand(IDC_REMOVE_LINE, [this] { OnRemoveLine(); });
    onCommand(IDC_LINE_UP, [this] { OnMoveLine(-1); });
    onCommand(IDC_LINE_DOWN, [this] { OnMoveLine(1); });
    onCommand(IDC_ADD_CMD, [this] { OnAddCommand(); });
    onCommand(IDC_UPDATE_CMD, [this] { OnUpdateCommand(); });
    onCommand(IDC_REMOVE_CMD, [this] { OnRemoveCommand(); });
    onCommand(IDC_CMD_UP, [this] { OnMoveCommand(-1); });
    onCommand(IDC_CMD_DOWN, [this] { OnMoveCommand(1); });
    onCommand(IDC_RESYNC, [this] { OnResync(); });
    onCommand(IDC_APPLY, [this] { OnApply(); });
    // Notifications from the tree and the list are handled here and answered with 0; those of
    // other controls go on to the default handling.
    onMessage(WM_NOTIFY, [this](WParam w, LParam l) -> LResult {
        auto* hdr = reinterpret_cast<NMHDR*>(l);
        if (!hdr) return defaultProc(WM_NOTIFY, w, l);
        if (hdr->idFrom == IDC_TREE) {
            if (hdr->code == TVN_SELCHANGED) OnTreeSelChanged();
            if (hdr->code == NM_DBLCLK && SelectedLine()) OnUpdateCommand();
            return 0;
        }
        if (hdr->idFrom == IDC_LIST) {
            // Clicks, keys and item changes can each alter which row is selected, and the arrow
            // and Add buttons depend on that row.
            if (hdr->code == NM_CLICK || hdr->code == LVN_KEYDOWN || hdr->code == LVN_ITEMCHANGED)
                UpdateListButtons();
            if (hdr->code == NM_DBLCLK) {
                // A double click on the empty part of the list selects no row, so nothing is
                // opened then.
                auto* list = controlAs<ListView>(IDC_LIST);
                if (list && list->getNextItem(-1, LVNI_SELECTED) >= 0) OnUpdateCommand();
            }
            return 0;
        }
        return defaultProc(WM_NOTIFY, w, l);
    });
}

// The raw view pointer is cleared before the design it was obtained from is released.
CMenus::~CMenus() {
    m_root.m_lines.clear();
    m_pMainView = nullptr;
    m_pDesign.reset();
}

bool CMenus::OnInitDialog() {
    CConfigPage::OnInitDialog();
    // 1. Counter, pictures, list columns.
    m_pMainView = nullptr;
    // State from an earlier showing of the page is dropped first, so that the lines read below do
    // not pile up on old ones.
    m_root.m_lines.clear();
    m_pDesign.reset();
    m_pDesign = std::make_unique<CMenusDesign>();
    // Ids are restarted before the design and the user's menu are loaded. They must stay distinct
    // within m_root, because FindLine stops at the first match, and must not be 0, which marks the
    // Root item.
    m_pDesign->ResetLineIds();
    for (int id : {IDC_LINE_UP, IDC_LINE_DOWN, IDC_CMD_UP, IDC_CMD_DOWN})
        if (auto* b = controlAs<Button>(id)) {
            const bool up = id == IDC_LINE_UP || id == IDC_CMD_UP;
            // The button and its direction are captured by value because the routine runs long
            // after this loop. The enabled state is read at each painting, so the arrow follows
            // later changes.
            b->setOwnerDraw([b, up](Canvas& dc, const Rect& r, bool pressed) {
                PaintArrowButton(dc, r, pressed, up, b->isEnabled());
            });
        }
    if (auto* list = controlAs<ListView>(IDC_LIST)) {
        list->insertColumn(0, "Function", LVCFMT_LEFT, 150);
        list->insertColumn(1, "Parameter", LVCFMT_LEFT, 300);
        list->setExtendedStyle(list->getExtendedStyle() | LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    }

    // 2. The design the shell uses now.
    if (m_sInstallFolder.empty()) m_sInstallFolder = ReadInstallFolder();
    if (m_sDataFolder.empty()) m_sDataFolder = dataFolder();
    const Profile& profile = appProfile();
    m_pDesign->Load(m_sInstallFolder, m_sDataFolder, profile.getString("Settings", "Design", ""),
                    profile.getString("Settings", "DesignColor", ""));
    // May be null, so the steps that copy from the main view test it first.
    _CViewPanel* main = m_pDesign->MainView();

    // 3. Commands.xml.
    xml::Document doc;
    // Only a readable file fills m_root. With a missing or unreadable file, or one without a menu
    // element, the root stays empty and step 5 can fill it from the design. The flag makes OnApply
    // put an unreadable file aside before it writes.
    m_bCommandsUnreadable = false;
    switch (LoadCommandsFile(m_sDataFolder, doc)) {
    case CommandsLoad::Loaded:
        if (const xml::Node menu = doc.documentElement().firstChildElement("menu"))
            m_root.ReadStyle(menu, m_pDesign->m_sDesignFolder, nullptr, 0);
        break;
    case CommandsLoad::Unreadable: m_bCommandsUnreadable = true; break;
    case CommandsLoad::Missing: break;
    }

    // 4. The registered plug-ins.
    m_pPlugins = std::make_unique<CPluginRecs>();
    m_pPlugins->LoadPlugins(joinPath(m_sDataFolder, "Plugins.xml"));

    // 5. An empty root takes the main view's menu.
    if (m_root.m_lines.empty() && main) {
        // This copy is for the settings of the menu itself. Its lines are cleared again and
        // rebuilt one by one, so that each gets an id of its own.
        m_root.CopyMenuFrom(main->m_menu);
        m_root.m_lines.clear();
        for (const auto& vl : main->m_menu.m_lines) {
            auto line = std::make_unique<_CMenuLine>();
            CopyMenuLine(*line, *vl);
            // Set after CopyMenuLine, so that whatever id the copy brought along is replaced.
            line->m_nLineId = m_pDesign->NextMenuLineId();
            m_root.m_lines.push_back(std::move(line));
        }
    }
    // 6. Lines of a function the main view has take its design id.
    if (main)
        for (auto& line : m_root.m_lines)
            for (const auto& vl : main->m_menu.m_lines)
                if (vl->m_sFunction == line->m_sFunction) {
                    line->m_sId = vl->m_sId;
                    break;
                }

    // 7. The tree, 8. the main view.
    if (auto* tree = controlAs<TreeView>(IDC_TREE)) {
        tree->deleteAllItems();
        // Data 0 marks the Root item; SelectedLine and the button handlers use it to tell Root
        // from a menu line.
        const TreeItem root = tree->insertItem("Root", TVI_ROOT, TVI_LAST, -1, -1, 0);
        AddMenuItems(m_root, root);
        tree->expand(root, TVE_EXPAND);
        tree->selectItem(root);
    }
    m_pMainView = main;
    // Called directly, so that the list and buttons are set up without relying on a notification
    // from selectItem.
    OnTreeSelChanged();
    return true;
}

// Adds a line and, through AddMenuItems, everything nested below it. Returns 0 when the TV line is
// hidden because m_bTVFeatures is off; the line is still in its menu, so tree positions and
// indexes in m_lines can differ.
TreeItem CMenus::AddLineItem(_CMenuLine& line, TreeItem parent, TreeItem after) {
    auto* tree = controlAs<TreeView>(IDC_TREE);
    if (!tree || (!m_bTVFeatures && line.m_sFunction == "_maintvview_")) return 0;
    // The id is stored rather than a pointer, so an item whose line has been removed leads to a
    // failed lookup and not to a dangling pointer.
    const TreeItem item = tree->insertItem(line.m_sText, parent, after, -1, -1, line.m_nLineId);
    if (_CMenuStyle* sub = TargetMenu(line)) AddMenuItems(*sub, item);
    return item;
}

void CMenus::AddMenuItems(_CMenuStyle& menu, TreeItem parent) {
    for (auto& line : menu.m_lines) AddLineItem(*line, parent, TVI_LAST);
}

// Searches m_root and its nested menus with an explicit stack instead of recursion. The out
// parameters are written only on a hit. The line pointer survives growth or swaps in m_lines,
// since the lines are held by unique_ptr, but the index is stale after any insertion, removal or
// move.
_CMenuLine* CMenus::FindLine(int lineId, _CMenuStyle** menuOut, size_t* indexOut) {
    std::vector<_CMenuStyle*> todo{&m_root};
    while (!todo.empty()) {
        _CMenuStyle* menu = todo.back();
        todo.pop_back();
        for (size_t i = 0; i < menu->m_lines.size(); ++i) {
            _CMenuLine& line = *menu->m_lines[i];
            if (line.m_nLineId == lineId) {
                if (menuOut) *menuOut = menu;
                if (indexOut) *indexOut = i;
                return &line;
            }
            if (_CMenuStyle* sub = TargetMenu(line)) todo.push_back(sub);
        }
    }
    return nullptr;
}

// Null means no selection, the Root item, or an id that is no longer found. Callers that must tell
// Root from the others look at the item data themselves.
_CMenuLine* CMenus::SelectedLine() {
    auto* tree = controlAs<TreeView>(IDC_TREE);
    const TreeItem item = tree ? tree->getSelectedItem() : 0;
    if (!item) return nullptr;
    const int64_t id = tree->getItemData(item);
    return id == 0 ? nullptr : FindLine(static_cast<int>(id));
}

// Looks at direct children only. A result of 0 is normal for a line that is not shown, and
// OnMoveLine relies on that.
TreeItem CMenus::ChildItem(TreeItem parent, int lineId) const {
    auto* tree = controlAs<TreeView>(IDC_TREE);
    if (!tree) return 0;
    for (TreeItem c = tree->getChildItem(parent); c; c = tree->getNextSiblingItem(c))
        if (tree->getItemData(c) == lineId) return c;
    return 0;
}

// Walks the children from the first and remembers the one before. The first child and an item
// without a parent both give 0.
TreeItem CMenus::PrevSibling(TreeItem item) const {
    auto* tree = controlAs<TreeView>(IDC_TREE);
    const TreeItem parent = tree ? tree->getParentItem(item) : 0;
    if (!parent) return 0;
    TreeItem prev = 0;
    for (TreeItem c = tree->getChildItem(parent); c; c = tree->getNextSiblingItem(c)) {
        if (c == item) return prev;
        prev = c;
    }
    return 0;
}

// Prefers the description and uses the name when that is empty. An id that is not registered gives
// an empty label.
std::string CMenus::PluginLabel(const std::string& id) const {
    const CPluginRec* rec = m_pPlugins ? m_pPlugins->FindById(id) : nullptr;
    if (!rec) return {};
    return rec->m_sDesc.empty() ? rec->m_sName : rec->m_sDesc;
}

// With command at 0 or above, the row shows that command of a system line; the line must then hold
// a program with that index. With -1 it shows the line's own function, which must be in the
// function table, because its position is used as an index unchecked. FillList tests for this
// before calling.
void CMenus::SetRowTexts(int row, const _CMenuLine& line, int command) {
    auto* list = controlAs<ListView>(IDC_LIST);
    if (!list) return;
    std::string function, parameter;
    int64_t data = -1;
    if (command >= 0) {
        const _CProgParams* prog = TargetProgram(const_cast<_CMenuLine&>(line));
        const _CCmdParams& cmd = prog->m_commands[static_cast<size_t>(command)];
        const int pos = FindMenuFunction(cmd.m_sFunction);
        // The plug-in id is tested before the table position, so a plug-in function that happens
        // to share a word with the table is still shown as the plug-in's.
        if (!cmd.m_sPluginId.empty()) {
            // A plug-in's function: no word of the function table, shown with its plug-in.
            const CPluginRec* rec = m_pPlugins ? m_pPlugins->FindById(cmd.m_sPluginId) : nullptr;
            // A plug-in named Weather with function refresh shows as "Weather: refresh". If the
            // plug-in is not registered, its id takes the place of the name.
            function = (rec ? rec->m_sName : cmd.m_sPluginId) + ": " + cmd.m_sFunction;
            parameter = cmd.m_sParams;
            data = kFirstSystemFunction;
        } else if (pos >= 0) {
            function = kMenuFunctions[pos].caption;
            if (cmd.m_sFunction == "_sys_run_prog_") parameter = cmd.m_sCommand;
            data = pos;
        } else {
            function = cmd.m_sFunction;
            // A word outside the table is shown as it is. The row data gets the same position as
            // plug-in rows, since it has none of its own.
            data = kFirstSystemFunction;
        }
    } else {
        const int pos = FindMenuFunction(line.m_sFunction);
        function = kMenuFunctions[pos].caption;
        if (line.m_nGroup == kKindPlugin) parameter = PluginLabel(line.m_sModuleId);
        data = pos;
    }
    // A row at or past the end is inserted, an existing one is overwritten. This lets the same
    // method serve filling, adding and updating.
    if (row >= list->getItemCount()) row = list->insertItem(row, function);
    list->setItemText(row, 0, function);
    list->setItemText(row, 1, parameter);
    list->setItemData(row, data);
}

// Rebuilds the list from the selected line. For a system line, row i is command i, and the update,
// remove and move handlers use the row number directly as a command index. Other lines get one
// row, or none if their function is not in the table.
void CMenus::FillList() {
    auto* list = controlAs<ListView>(IDC_LIST);
    if (!list) return;
    list->deleteAllItems();
    _CMenuLine* line = SelectedLine();
    if (!line) return;
    if (line->m_nGroup == kKindSystem) {
        if (_CProgParams* prog = TargetProgram(*line))
            for (size_t i = 0; i < prog->m_commands.size(); ++i)
                SetRowTexts(static_cast<int>(i), *line, static_cast<int>(i));
    } else if (FindMenuFunction(line->m_sFunction) >= 0) {
        SetRowTexts(0, *line, -1);
    }
    // Selecting the first row gives the Update handler something to act on right after a line is
    // chosen.
    if (list->getItemCount() > 0) list->setItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

void CMenus::OnTreeSelChanged() {
    auto* tree = controlAs<TreeView>(IDC_TREE);
    const TreeItem item = tree ? tree->getSelectedItem() : 0;
    // True only if the tree exists, which is why the calls on tree below need no further test.
    const bool isLine = item && tree->getItemData(item) != 0;
    _CMenuLine* line = SelectedLine();
    auto enable = [this](int id, bool on) {
        if (Control* c = control(id)) c->enable(on);
    };
    enable(IDC_LINE_UP, isLine && PrevSibling(item) != 0);
    enable(IDC_LINE_DOWN, isLine && tree->getNextSiblingItem(item) != 0);
    // A line can be added under Root or under a line that has a nested menu.
    enable(IDC_ADD_LINE, item && (!isLine || (line && TargetMenu(*line))));
    // A line with shown children cannot be removed, so a submenu has to be emptied first.
    // OnRemoveLine makes the same test.
    enable(IDC_REMOVE_LINE, isLine && tree->getChildItem(item) == 0);
    // The list is filled before its buttons are set, because they depend on its row count and
    // selection.
    FillList();
    UpdateListButtons();
}

void CMenus::UpdateListButtons() {
    auto* list = controlAs<ListView>(IDC_LIST);
    if (!list) return;
    const int rows = list->getItemCount();
    const int sel = list->getNextItem(-1, LVNI_SELECTED);
    _CMenuLine* line = SelectedLine();
    auto enable = [this](int id, bool on) {
        if (Control* c = control(id)) c->enable(on);
    };
    enable(IDC_ADD_CMD, sel >= 0 && line && line->m_nGroup == kKindSystem);
    enable(IDC_UPDATE_CMD, rows > 0);
    // The last remaining row cannot be removed; OnRemoveCommand refuses it too.
    enable(IDC_REMOVE_CMD, rows > 1);
    // With three rows, row 0 can only go down and row 2 only up, because 2 is not below rows - 1.
    enable(IDC_CMD_UP, sel > 0);
    enable(IDC_CMD_DOWN, sel >= 0 && sel < rows - 1);
}

// Shows a dialog modally and tells whether it was closed with OK. The caller sets m_pLine first
// and reads the outcome from that line afterwards.
bool CMenus::Run(CMenuLineDlg& dlg) { return dlg.DoModal(handle()) == IDOK; }

// The menu opens at the middle of the button's right edge: a button with right 100, top 40 and
// bottom 60 gives (100, 50).
Point CMenus::PopupPoint(int buttonId, bool bottom) const {
    (void)bottom;
    const Control* c = control(buttonId);
    if (!c) return {};
    const Rect r = c->windowRect();
    return {r.right, (r.top + r.bottom) / 2};
}

// Builds a new line according to a popup choice, lets a dialog fill it where the kind needs one,
// and only then hands it to the menu. Cancelling therefore leaves both m_root and the tree
// untouched.
void CMenus::OnAddLine() {
    auto* tree = controlAs<TreeView>(IDC_TREE);
    const TreeItem parentItem = tree ? tree->getSelectedItem() : 0;
    if (!parentItem) return;
    // The new line goes into the root menu or, if a line is selected, into that line's nested
    // menu. A line without one ends the action.
    _CMenuStyle* container = &m_root;
    if (tree->getItemData(parentItem) != 0) {
        _CMenuLine* owner = SelectedLine();
        container = owner ? TargetMenu(*owner) : nullptr;
        if (!container) return;
    }
    PopupMenu menu;
    menu.appendMenu(MF_STRING, kAddMenuItem, "Menu Item");
    menu.appendMenu(MF_STRING, kAddProgram, "Run Program");
    menu.appendMenu(MF_STRING, kAddPlugin, "Run Plugin");
    menu.appendMenu(MF_STRING, kAddPluginFunction, "Run Plugin Function");
    menu.appendMenu(MF_STRING, kAddSystem, "Run System Function");
    menu.appendMenu(MF_STRING, kAddModule, "Run Custom Module");
    menu.appendMenu(MF_SEPARATOR);
    // The rows before kFirstSystemFunction are offered directly, with the table position coded
    // into the command id.
    for (int i = 0; i < kFirstSystemFunction; ++i)
        menu.appendMenu(MF_STRING, kAddBuiltIn + i, kMenuFunctions[i].caption);
    const Point at = PopupPoint(IDC_ADD_LINE, true);
    // TPM_RETURNCMD makes the call return the chosen id instead of sending a command message; 0
    // means the menu was dismissed.
    const int choice = menu.trackPopupMenu(TPM_LEFTALIGN | TPM_RETURNCMD | TPM_NONOTIFY, at.x, at.y, handle());
    if (choice == 0) return;

    auto line = std::make_unique<_CMenuLine>();
    line->m_sText = "New Title";
    line->m_nAlign = 1;
    line->m_nVAlign = 0;
    // New lines take the style of the first root line, so that they match the menu they join.
    line->m_sStyle = m_root.m_lines.empty() ? "imageMenuStyleMain" : m_root.m_lines.front()->m_sStyle;
    bool ok = true;
    switch (choice) {
    case kAddMenuItem: {
        line->m_nGroup = kKindSubMenu;
        line->m_sFunction = "_menu_start_";
        line->m_pTarget = std::make_unique<_CMenuStyle>();
        CMenuParams dlg;
        dlg.m_pLine = line.get();
        ok = Run(dlg);
        break;
    }
    case kAddProgram: {
        line->m_nGroup = kKindSystem;
        auto prog = std::make_unique<_CProgParams>();
        // The command is created before the dialog opens, so index 0 refers to an existing entry.
        prog->m_commands.emplace_back();
        prog->m_commands.back().m_sFunction = "_sys_run_prog_";
        line->m_pTarget = std::move(prog);
        CProgParams dlg;
        dlg.m_pLine = line.get();
        dlg.m_nIndex = 0;
        dlg.m_nFlag = 1;
        ok = Run(dlg);
        break;
    }
    case kAddPlugin: {
        line->m_nGroup = kKindPlugin;
        line->m_sFunction = "_plg_start_";
        line->m_sOnSet = "dtl1.image1.imagename=@plugincap";
        CPluginParams dlg(m_pPlugins.get());
        dlg.m_pLine = line.get();
        dlg.m_nFlag = 0;
        ok = Run(dlg);
        break;
    }
    case kAddPluginFunction: {
        line->m_nGroup = kKindSystem;
        // The program starts with no commands and index -1 names none, the same index OnAddCommand
        // passes for a new command.
        line->m_pTarget = std::make_unique<_CProgParams>();
        CPluginParams dlg(m_pPlugins.get());
        dlg.m_pLine = line.get();
        dlg.m_nFlag = 1;
        dlg.m_nIndex = -1;
        ok = Run(dlg);
        break;
    }
    case kAddSystem: {
        line->m_nGroup = kKindSystem;
        line->m_pTarget = std::make_unique<_CProgParams>();
        CSysParams dlg;
        dlg.m_pLine = line.get();
        dlg.m_nIndex = -1;
        dlg.m_nFlag = 1;
        ok = Run(dlg);
        break;
    }
    case kAddModule: {
        line->m_nGroup = kKindModule;
        line->m_sFunction = "_mdl_start_";
        line->m_pTarget = std::make_unique<_CMenuStyle>();
        CMenuParams dlg;
        dlg.m_pLine = line.get();
        ok = Run(dlg);
        // The module gets its id only after OK, when the line is certain to be kept.
        if (ok) line->m_sModuleId = Guid::create().toString();
        break;
    }
    default: {
        // Reverses the coding used in the popup: kAddBuiltIn + 3 gives row 3, whose image setting
        // becomes "dtl1.image1.imagename=@photoscap". These lines need no dialog.
        const int row = choice - kAddBuiltIn;
        if (row < 0 || row >= kFirstSystemFunction) return;
        const CMenuFunction& f = kMenuFunctions[row];
        line->m_nGroup = f.kind;
        line->m_sFunction = f.word;
        line->m_sOnSet = std::string("dtl1.image1.imagename=") + f.image;
        break;
    }
    }
    if (!ok) return;  // the line goes with its dialog
    line->m_sModule = MenuGroupName(line->m_nGroup);
    // The id must be set before AddLineItem, which stores it in the tree item.
    line->m_nLineId = m_pDesign ? m_pDesign->NextMenuLineId() : 0;
    // Taken before the move. It stays valid, because moving the unique_ptr hands over ownership
    // but leaves the line where it is.
    _CMenuLine& added = *line;
    container->m_lines.push_back(std::move(line));
    // A hidden TV line gives no item; it is still part of the menu, and the selection stays where
    // it was.
    if (const TreeItem item = AddLineItem(added, parentItem, TVI_LAST)) tree->selectItem(item);
}

void CMenus::OnRemoveLine() {
    auto* tree = controlAs<TreeView>(IDC_TREE);
    const TreeItem item = tree ? tree->getSelectedItem() : 0;
    if (!item || tree->getItemData(item) == 0 || tree->getChildItem(item)) return;
    _CMenuStyle* menu = nullptr;
    size_t index = 0;
    if (!FindLine(static_cast<int>(tree->getItemData(item)), &menu, &index)) return;
    // Erasing destroys the line with its target, so no pointer to it may be used from here on.
    menu->m_lines.erase(menu->m_lines.begin() + static_cast<std::ptrdiff_t>(index));
    // The parent has to be read while the item still exists.
    const TreeItem parent = tree->getParentItem(item);
    tree->deleteItem(item);
    if (parent) tree->selectItem(parent);
}

// Moves a line one place within its own menu; it does not change level. The menu is changed first,
// then the item is rebuilt in the tree at the matching place.
void CMenus::OnMoveLine(int step) {
    auto* tree = controlAs<TreeView>(IDC_TREE);
    const TreeItem item = tree ? tree->getSelectedItem() : 0;
    if (!item || tree->getItemData(item) == 0) return;
    _CMenuStyle* menu = nullptr;
    size_t index = 0;
    _CMenuLine* line = FindLine(static_cast<int>(tree->getItemData(item)), &menu, &index);
    if (!line) return;
    // Signed arithmetic is needed here: index 0 with step -1 must give -1 and be refused, where
    // size_t would wrap to a huge number.
    const long target = static_cast<long>(index) + step;
    if (target < 0 || target >= static_cast<long>(menu->m_lines.size())) return;
    // Only the owning pointers change places, so line still points to the moved line.
    std::swap(menu->m_lines[index], menu->m_lines[static_cast<size_t>(target)]);
    const TreeItem parent = tree->getParentItem(item);
    // This drops the whole subtree of the item; AddLineItem builds it again below.
    tree->deleteItem(item);
    // After the item of the nearest shown line before the new place, else first.
    TreeItem after = TVI_FIRST;
    // Hidden lines have no item and are skipped. With A, a hidden TV line, B and C, moving C up
    // gives target 2; index 1 has no item, index 0 is A, so C is placed after A.
    for (long i = target - 1; i >= 0; --i)
        if (const TreeItem prev = ChildItem(parent, menu->m_lines[static_cast<size_t>(i)]->m_nLineId)) {
            after = prev;
            break;
        }
    const TreeItem moved = AddLineItem(*line, parent, after);
    if (!moved) return;
    tree->expand(moved, TVE_EXPAND);
    tree->selectItem(moved);
}

// Adds a command to the selected system line. The dialog works on the live line, so a cancelled
// dialog or a dismissed popup must leave before the list is touched.
void CMenus::OnAddCommand() {
    _CMenuLine* line = SelectedLine();
    if (!line || line->m_nGroup != kKindSystem) return;
    PopupMenu menu;
    menu.appendMenu(MF_STRING, 100, "Run Program");
    menu.appendMenu(MF_STRING, 101, "Run System Function");
    menu.appendMenu(MF_STRING, 102, "Run Plugin Function");
    const Point at = PopupPoint(IDC_ADD_CMD, false);
    const int choice = menu.trackPopupMenu(TPM_LEFTALIGN | TPM_RETURNCMD | TPM_NONOTIFY, at.x, at.y, handle());
    bool ok = false;
    if (choice == 100) {
        CProgParams dlg;
        dlg.m_pLine = line;
        dlg.m_nIndex = -1;
        dlg.m_nFlag = 0;
        ok = Run(dlg);
    } else if (choice == 101) {
        CSysParams dlg;
        dlg.m_pLine = line;
        dlg.m_nIndex = -1;
        dlg.m_nFlag = 0;
        ok = Run(dlg);
    } else if (choice == 102) {
        CPluginParams dlg(m_pPlugins.get());
        dlg.m_pLine = line;
        dlg.m_nIndex = -1;
        dlg.m_nFlag = 1;
        ok = Run(dlg);
    }
    if (!ok) return;
    auto* list = controlAs<ListView>(IDC_LIST);
    _CProgParams* prog = TargetProgram(*line);
    if (!list || !prog || prog->m_commands.empty()) return;
    // The new command is taken to be the last one in the program, and its row gets the same
    // number.
    const int row = static_cast<int>(prog->m_commands.size()) - 1;
    SetRowTexts(row, *line, row);
    // The old selection is cleared so that only the new row ends up selected.
    for (int i = 0; i < list->getItemCount(); ++i) list->setItemState(i, 0, LVIS_SELECTED);
    list->setItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    UpdateListButtons();
}

// Opens the dialog that fits the selected row. System lines are edited by command index; for other
// lines the kind comes from the table position in the row data and decides between the menu,
// plug-in and plain title dialogs.
void CMenus::OnUpdateCommand() {
    _CMenuLine* line = SelectedLine();
    auto* list = controlAs<ListView>(IDC_LIST);
    if (!line || !list) return;
    const int row = list->getNextItem(-1, LVNI_SELECTED);
    if (row < 0) return;
    const int64_t pos = list->getItemData(row);
    // Row data outside the table counts as a system function, which avoids reading past its end.
    const int kind = pos >= 0 && pos < kMenuFunctionCount ? kMenuFunctions[pos].kind : kKindSystem;
    if (line->m_nGroup == kKindSystem || kind == kKindSystem) {
        _CProgParams* prog = TargetProgram(*line);
        if (!prog || row >= static_cast<int>(prog->m_commands.size())) return;
        // This reference is used only to choose the dialog. The dialog edits the same line, so the
        // command should be looked up again afterwards, as SetRowTexts does.
        const _CCmdParams& cmd = prog->m_commands[static_cast<size_t>(row)];
        bool ok = false;
        // Tested before the function word, for the same reason as in SetRowTexts: a plug-in's
        // function may carry any word.
        if (!cmd.m_sPluginId.empty()) {
            CPluginParams dlg(m_pPlugins.get());
            dlg.m_pLine = line;
            dlg.m_nIndex = row;
            dlg.m_nFlag = 1;
            ok = Run(dlg);
        } else if (cmd.m_sFunction == "_sys_run_prog_") {
            CProgParams dlg;
            dlg.m_pLine = line;
            dlg.m_nIndex = row;
            dlg.m_nFlag = 1;
            ok = Run(dlg);
        } else {
            CSysParams dlg;
            dlg.m_pLine = line;
            dlg.m_nIndex = row;
            dlg.m_nFlag = 1;
            ok = Run(dlg);
        }
        if (ok) SetRowTexts(row, *line, row);
    } else if (kind == kKindSubMenu || kind == kKindModule) {
        CMenuParams dlg;
        dlg.m_pLine = line;
        Run(dlg);
    } else if (kind == kKindPlugin) {
        CPluginParams dlg(m_pPlugins.get());
        dlg.m_pLine = line;
        dlg.m_nFlag = 0;
        // Choosing another plug-in changes the Parameter column, so the row is written again. The
        // menu and title dialogs skip this, as such rows show only the table caption.
        if (Run(dlg)) SetRowTexts(row, *line, -1);
    } else {
        CMenuTitle dlg;
        dlg.m_pLine = line;
        Run(dlg);
    }
    // The dialogs may have changed the title. After a cancel this normally writes the same text
    // back.
    if (auto* tree = controlAs<TreeView>(IDC_TREE))
        if (const TreeItem item = tree->getSelectedItem()) tree->setItemText(item, line->m_sText);
    UpdateListButtons();
}

void CMenus::OnRemoveCommand() {
    _CMenuLine* line = SelectedLine();
    auto* list = controlAs<ListView>(IDC_LIST);
    // At least two rows must exist, so a system line keeps one command.
    if (!line || !list || list->getItemCount() < 2) return;
    _CProgParams* prog = TargetProgram(*line);
    const int row = list->getNextItem(-1, LVNI_SELECTED);
    if (!prog || row < 0 || row >= static_cast<int>(prog->m_commands.size())) return;
    // Command and row are removed together to keep their numbers equal.
    prog->m_commands.erase(prog->m_commands.begin() + row);
    list->deleteItem(row);
    // Selects the row that moved up, or the new last one: removing row 2 of three leaves two rows
    // and gives min(2, 1) = 1.
    const int next = std::min(row, list->getItemCount() - 1);
    if (next >= 0) list->setItemState(next, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    UpdateListButtons();
}

void CMenus::OnMoveCommand(int step) {
    _CMenuLine* line = SelectedLine();
    auto* list = controlAs<ListView>(IDC_LIST);
    if (!line || !list) return;
    _CProgParams* prog = TargetProgram(*line);
    const int row = list->getNextItem(-1, LVNI_SELECTED);
    const int target = row + step;
    // The target is checked against both the list and the commands, since both are indexed with it
    // below.
    if (!prog || row < 0 || target < 0 || target >= list->getItemCount() ||
        target >= static_cast<int>(prog->m_commands.size()))
        return;
    // The commands are swapped here and the rows below in the same way, so row and command numbers
    // still agree without refilling the list.
    std::swap(prog->m_commands[static_cast<size_t>(row)], prog->m_commands[static_cast<size_t>(target)]);
    // Both rows with both their texts and their data change places.
    const std::string f1 = list->getItemText(row, 0), p1 = list->getItemText(row, 1);
    const int64_t d1 = list->getItemData(row);
    list->setItemText(row, 0, list->getItemText(target, 0));
    list->setItemText(row, 1, list->getItemText(target, 1));
    list->setItemData(row, list->getItemData(target));
    list->setItemText(target, 0, f1);
    list->setItemText(target, 1, p1);
    list->setItemData(target, d1);
    // The old row is released before the target is selected, so the selection travels with the
    // moved command and repeated clicks carry it further.
    list->setItemState(row, 0, LVIS_SELECTED | LVIS_FOCUSED);
    list->setItemState(target, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    UpdateListButtons();
}

// Brings the root menu in line with the main view's menu, matching lines by function word. Matched
// lines take the design's settings, missing ones are appended, and lines the design does not have
// are left alone. Nothing is saved until Apply.
void CMenus::OnResync() {
    _CViewPanel* main = m_pMainView;
    if (!main) return;
    m_root.m_nFillType = 2;
    const _CMenuStyle& design = main->m_menu;
    for (auto& line : m_root.m_lines)
        for (const auto& dl : design.m_lines)
            if (dl->m_sFunction == line->m_sFunction) {
                // The id, module id and target are the line's own and must survive the copy.
                // Without the old id the tree item would no longer find its line, and without the
                // target its nested menu or commands would be lost.
                const int lineId = line->m_nLineId;
                const std::string moduleId = line->m_sModuleId;
                auto target = std::move(line->m_pTarget);
                CopyMenuLine(*line, *dl);
                line->m_nLineId = lineId;
                line->m_sModuleId = moduleId;
                line->m_pTarget = std::move(target);
                break;
            }
    auto* tree = controlAs<TreeView>(IDC_TREE);
    const TreeItem rootItem = tree ? tree->getRootItem() : 0;
    // The second pass appends design lines whose function is not in the root menu. Each check
    // includes lines added in this pass, so a function that occurs twice in the design is added
    // once.
    for (const auto& dl : design.m_lines) {
        bool known = false;
        for (const auto& line : m_root.m_lines) known |= line->m_sFunction == dl->m_sFunction;
        if (known) continue;
        auto line = std::make_unique<_CMenuLine>();
        CopyMenuLine(*line, *dl);
        line->m_nLineId = m_pDesign ? m_pDesign->NextMenuLineId() : 0;
        line->m_sModuleId.clear();
        // An added line starts without a target, so it gets no child items in the tree.
        line->m_pTarget = std::monostate{};
        _CMenuLine& added = *line;
        m_root.m_lines.push_back(std::move(line));
        if (rootItem) AddLineItem(added, rootItem, TVI_LAST);
    }
}

// Writes the whole menu to Commands.xml and returns false, after a message, at each point where
// that cannot be done. The edits stay in m_root, so Apply can be tried again.
bool CMenus::OnApply() {
    // An absent or empty installation value stops the save before any file is touched.
    const auto inst = readRegString(Hive::CurrentUser, "Software\\Nuvadex", "Installation");
    if (!inst || inst->empty()) {
        messageBox(handle(), "Cannot find Nuvadex settings.", kMenusCaption, MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    if (m_bCommandsUnreadable) {
        // The user's file is never replaced unseen: it is kept beside the new one.
        xml::Document probe;
        // The file is read again because it may have been repaired or deleted since the page
        // opened; only one that is still unreadable is put aside.
        if (LoadCommandsFile(m_sDataFolder, probe) == CommandsLoad::Unreadable) {
            // An empty result means the file could not be kept. The flag then stays set, so the
            // next Apply tries this again before writing.
            const std::string kept = KeepBadCommandsFile(m_sDataFolder);
            if (kept.empty()) {
                messageBox(handle(), "Commands.xml cannot be read and cannot be kept aside; it is left as it is.",
                           kMenusCaption, MB_OK | MB_ICONEXCLAMATION);
                return false;
            }
            messageBox(handle(), "Commands.xml could not be read. It was kept as " + fileName(kept) + ".",
                       kMenusCaption, MB_OK | MB_ICONINFORMATION);
        }
        // Cleared once the old file is dealt with, so later saves do not repeat the check.
        m_bCommandsUnreadable = false;
    }
    // Set before writing, so the saved menu carries the same fill type that OnResync sets.
    m_root.m_nFillType = 2;
    if (!WriteCommandsFile(m_sDataFolder, m_root)) {
        messageBox(handle(), "Cannot save Commands.xml.", kMenusCaption, MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    return true;
}
