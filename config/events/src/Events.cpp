/*
 * Runs the page that binds actions to module events, editing the records of m_model directly in
 * memory. The tree selection determines the module and event, the event's action combo determines
 * the record, and ShowActionEditor fills the fields from that record. Each change handler finds
 * the same record again through CurActionIndex and writes its field back. This works because tree
 * items carry vector positions as item data and combo rows match action positions, so code that
 * adds or removes entries must update both sides. Nothing reaches the disk until OnApply.
 */
#include "events/Events.h"

#include <algorithm>

#include "menus/MenuTables.h"
#include "pages/AboutLogs.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/base/text.h"
#include "plat/dialog/common.h"
#include "plat/dialog/consts.h"

using namespace plat;

namespace {

constexpr const char* kEventsCaption = "Nuvadex Configuration";

// The editor's fields, every one hidden unless the selected action's kind shows it.
constexpr int kEditorFields[] = {
    CEvents::IDC_LABEL_PROGRAM, CEvents::IDC_PROGRAM,   CEvents::IDC_BROWSE_PROGRAM, CEvents::IDC_TARGET,
    CEvents::IDC_LABEL_STARTIN, CEvents::IDC_STARTIN,   CEvents::IDC_BROWSE_STARTIN, CEvents::IDC_LABEL_COMMAND,
    CEvents::IDC_COMMAND,       CEvents::IDC_REPLACE,   CEvents::IDC_LABEL_PARAMS,   CEvents::IDC_PARAMS,
    CEvents::IDC_PASTE,         CEvents::IDC_LABEL_EXT, CEvents::IDC_EXT,            CEvents::IDC_LABEL_SHOW,
    CEvents::IDC_SHOW,
};

struct DisplayType {
    const char* text;
    int value;
};
// The value, not the row, is what an action stores: "Minimized" is row 2 but is kept as 6. Rows
// can therefore be reordered without changing the meaning of saved actions.
constexpr DisplayType kDisplayTypes[] = {{"Normal", 1}, {"Maximized", 3}, {"Minimized", 6}, {"Hidden", 0}};

// The system functions the "Internal Command" list offers: group "System" without its
// first row ("Run Program").
std::vector<const CMenuFunction*> InternalCommands() {
    std::vector<const CMenuFunction*> out;
    const int first = FirstMenuFunctionOfKind(kKindSystem);
    // When the group is not found and first is -1, i starts at 0 and the condition i >= 1 ends the
    // loop at once, giving an empty list. Otherwise the order of the result is the row order of
    // the IDC_TARGET combo, which other methods index by row.
    for (int i = first + 1; i >= 1 && i < kMenuFunctionCount; ++i)
        if (kMenuFunctions[i].kind == kKindSystem) out.push_back(&kMenuFunctions[i]);
    return out;
}

const char* TypeText(int type) {
    switch (type) {
    case ptString: return "String";
    case ptInt: return "Integer";
    case ptStringArray: return "String Array";
    case ptIntArray: return "Integer Array";
    default: return "";
    }
}

// Returns a pointer into the record, so the caller can both read and write the flag, or null for
// kinds that have none. The cast is unchecked: kind must be the entry stored beside this very
// action.
bool* CancelDefaultOf(CEventActionType kind, CEventAction& a) {
    switch (kind) {
    case ActionGirder: return &static_cast<CGirderActionRec&>(a).m_bCancelDefault;
    case ActionProgram: return &static_cast<CEventActionRec&>(a).m_bCancelDefault;
    case ActionDll: return &static_cast<CCallActionRec&>(a).m_bCancelDefault;
    case ActionAssociatedPlayer: return &static_cast<CPlayerActionRec&>(a).m_bCancelDefault;
    default: return nullptr;
    }
}

// Both player kinds share one record class, so they share a case here, although CancelDefaultOf
// and ShowTypeOf accept just the associated player.
std::string* ExtFilterOf(CEventActionType kind, CEventAction& a) {
    switch (kind) {
    case ActionProgram: return &static_cast<CEventActionRec&>(a).m_sExtFilter;
    case ActionInternalPlayer:
    case ActionAssociatedPlayer: return &static_cast<CPlayerActionRec&>(a).m_sExtFilter;
    case ActionInternalCommand: return &static_cast<CCommandActionRec&>(a).m_sExtFilter;
    default: return nullptr;
    }
}

// Null tells the callers that the kind has no display type, and they then leave the combo and the
// record alone.
int* ShowTypeOf(CEventActionType kind, CEventAction& a) {
    if (kind == ActionProgram) return &static_cast<CEventActionRec&>(a).m_nShowType;
    if (kind == ActionAssociatedPlayer) return &static_cast<CPlayerActionRec&>(a).m_nShowType;
    return nullptr;
}

}  // namespace

// --- plug-in events ---------------------------------------------------------------------------

std::vector<std::string> PluginEventNames(const std::string& libraryPath) {
    using GetEventNameFn = int32_t (*)(int32_t index, char* name);
    std::vector<std::string> names;
    Library lib;
    if (libraryPath.empty() || !lib.load(libraryPath)) return names;
    auto fn = lib.function<GetEventNameFn>("GetEventName");
    if (!fn) return names;
    // With index 0 and no buffer the export is asked for the number of events; the calls in the
    // loop then fetch one name each.
    const int32_t count = fn(0, nullptr);
    // A zero or negative count gives no names, and the second condition stops at 10000 names
    // whatever count the library reports.
    for (int32_t i = 0; i < count && i < 10000; ++i) {
        char buffer[256] = {};
        fn(i, buffer);
        buffer[255] = '\0';
        // Each name is copied into its own string, so the result does not depend on the library or
        // the buffer after the return.
        names.emplace_back(buffer);
    }
    return names;
}

// --- the event name dialog --------------------------------------------------------------------

CEventName::CEventName()
    : Dialog([] {
          DialogTemplate t;
          t.id = IDD;
          t.caption = "Event Name";
          t.cx = 220;
          t.cy = 68;
          t.controls = {
              ltext(IDC_STATIC, "Name:", 7, 9, 30, 8),
              editText(IDC_NAME, 40, 7, 173, 13, ES_AUTOHSCROLL | WS_TABSTOP),
              ltext(IDC_STATIC, "Desc:", 7, 27, 30, 8),
              editText(IDC_DESC, 40, 25, 173, 13, ES_AUTOHSCROLL | WS_TABSTOP),
              defPushButton(IDOK, "OK", 109, 47, 50, 14, WS_TABSTOP),
              pushButton(IDCANCEL, "Cancel", 163, 47, 50, 14, WS_TABSTOP),
          };
          return t;
      }()) {}

void CEventName::DoDataExchange(DataExchange& dx) {
    DDX_Text(dx, IDC_NAME, m_sName);
    DDX_Text(dx, IDC_DESC, m_sDesc);
}

// --- the page ---------------------------------------------------------------------------------

DialogTemplate CEvents::Template() {
    // The IDC_TARGET combo lies at the same spot as the IDC_PROGRAM edit and its browse button
    // (185, 53). An action kind may show one or the other but not both, which the lists passed to
    // ShowFields take care of. The combos are created without CBS_SORT, so rows stay in the order
    // they were added; the code that uses a row as a vector position depends on that.
    DialogTemplate t = PageTemplate(IDD, 450, 306);
    const uint32_t tab = WS_TABSTOP;
    const uint32_t list = CBS_DROPDOWNLIST | WS_VSCROLL | tab;
    t.controls = {
        ctl("SysTreeView32", IDC_TREE, "", 7, 7, 170, 184,
            TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS | WS_BORDER | tab | WS_CHILD |
                WS_VISIBLE),
        pushButton(IDC_ADD_EVENT, "Add", 7, 195, 50, 14, tab),
        pushButton(IDC_REMOVE_EVENT, "Remove", 62, 195, 50, 14, tab),
        ltext(IDC_STATIC, "All Actions:", 185, 9, 52, 8),
        comboBox(IDC_ALL_ACTIONS, 240, 7, 140, 120, list),
        pushButton(IDC_ADD_ACTION, "Add", 385, 7, 58, 14, tab),
        ltext(IDC_STATIC, "Event Actions:", 185, 27, 52, 8),
        comboBox(IDC_EVENT_ACTIONS, 240, 25, 140, 120, list),
        pushButton(IDC_REMOVE_ACTION, "Remove", 385, 25, 58, 14, tab),
        ltext(IDC_LABEL_PROGRAM, "Program/DLL to Run:", 185, 44, 258, 8),
        editText(IDC_PROGRAM, 185, 53, 234, 13, ES_AUTOHSCROLL | tab),
        pushButton(IDC_BROWSE_PROGRAM, "...", 423, 53, 20, 13, tab),
        comboBox(IDC_TARGET, 185, 53, 258, 150, list),
        ltext(IDC_LABEL_STARTIN, "Start in Directory:", 185, 70, 258, 8),
        editText(IDC_STARTIN, 185, 79, 234, 13, ES_AUTOHSCROLL | tab),
        pushButton(IDC_BROWSE_STARTIN, "...", 423, 79, 20, 13, tab),
        ltext(IDC_LABEL_COMMAND, "Device Command:", 185, 96, 258, 8),
        comboBox(IDC_COMMAND, 185, 105, 258, 120, list),
        checkBox(IDC_REPLACE, "Replace default behavior", 185, 122, 150, 10, tab),
        ltext(IDC_LABEL_PARAMS, "Parameters:", 185, 136, 180, 8),
        pushButton(IDC_PASTE, "Paste Parameter", 373, 133, 70, 12, tab),
        editText(IDC_PARAMS, 185, 147, 258, 30, ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_VSCROLL | tab),
        ltext(IDC_LABEL_EXT, "Extensions Filter (; seperated):", 185, 181, 150, 8),
        editText(IDC_EXT, 185, 190, 150, 13, ES_AUTOHSCROLL | tab),
        ltext(IDC_LABEL_SHOW, "Display Type:", 343, 181, 100, 8),
        comboBox(IDC_SHOW, 343, 190, 100, 80, list),
        ltext(IDC_STATIC, "Module Parameters:", 7, 214, 100, 8),
        ctl("SysListView32", IDC_PARAM_LIST, "", 7, 224, 436, 58,
            LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_BORDER | tab | WS_CHILD | WS_VISIBLE),
        pushButton(IDC_APPLY, "Apply", 393, 287, 50, 14, tab),
    };
    return t;
}

CEvents::CEvents(WindowHandle parent) : CConfigPage(IDD, "Events", parent) {
    tmpl_ = Template();
    onCommand(IDC_ADD_EVENT, [this] { OnAddEvent(); });
    onCommand(IDC_REMOVE_EVENT, [this] { OnRemoveEvent(); });
    onCommand(IDC_ADD_ACTION, [this] { OnAddAction(); });
    onCommand(IDC_REMOVE_ACTION, [this] { OnRemoveAction(); });
    onCommand(IDC_REPLACE, [this] { OnReplaceDefault(); });
    onCommand(IDC_PASTE, [this] { OnPasteParameter(); });
    onCommand(IDC_BROWSE_PROGRAM, [this] { OnBrowseProgram(); });
    onCommand(IDC_BROWSE_STARTIN, [this] { OnBrowseStartIn(); });
    onCommand(IDC_APPLY, [this] { OnApply(); });
    onMessage(WM_COMMAND, [this](WParam w, LParam l) -> LResult {
        if (!control(loWord(w))) return defaultProc(WM_COMMAND, w, l);  // a control that is going
        const int id = loWord(w);
        const int code = hiWord(w);
        // IDC_ALL_ACTIONS has no case here because choosing a kind changes nothing by itself;
        // OnAddAction reads the choice when its button is pressed.
        if (code == CBN_SELCHANGE) {
            switch (id) {
            case IDC_EVENT_ACTIONS: ShowActionEditor(); return 0;
            case IDC_TARGET: OnSelchangeTarget(); return 0;
            case IDC_COMMAND: OnSelchangeDeviceCommand(); return 0;
            case IDC_SHOW: OnSelchangeDisplayType(); return 0;
            default: break;
            }
        }
        if (code == EN_CHANGE) {
            switch (id) {
            case IDC_PROGRAM: OnChangeProgram(); return 0;
            case IDC_PARAMS: OnChangeParameters(); return 0;
            case IDC_STARTIN: OnChangeStartIn(); return 0;
            case IDC_EXT: OnChangeExtFilter(); return 0;
            default: break;
            }
        }
        return defaultProc(WM_COMMAND, w, l);
    });
    onMessage(WM_NOTIFY, [this](WParam w, LParam l) -> LResult {
        auto* hdr = reinterpret_cast<NMHDR*>(l);
        if (hdr && hdr->idFrom == IDC_TREE && hdr->code == TVN_SELCHANGED) {
            OnSelchangedTree();
            return 0;
        }
        return defaultProc(WM_NOTIFY, w, l);
    });
}

// Edits that were not applied go with the modules, since the destructor does not save.
CEvents::~CEvents() { m_model.m_modules.clear(); }

bool CEvents::OnInitDialog() {
    CConfigPage::OnInitDialog();
    // A folder set before the dialog opens is kept; the default is looked up just for an empty
    // one.
    if (m_sInstallFolder.empty()) m_sInstallFolder = ReadInstallFolder();
    if (m_sDataFolder.empty()) m_sDataFolder = dataFolder();
    // 1. Plug-ins, event buttons, control devices.
    m_pPlugins = std::make_unique<CPluginRecs>();
    m_pPlugins->LoadPlugins(joinPath(m_sDataFolder, "Plugins.xml"));
    control(IDC_ADD_EVENT)->enable(false);
    control(IDC_REMOVE_EVENT)->enable(false);
    LoadControls(m_arInterfaces, m_arDevices, m_sDataFolder);
    // 2. The modules.
    m_model.m_sInstallFolder = m_sInstallFolder;
    m_model.m_sDataFolder = m_sDataFolder;
    // The model has its own copies of the folders and reads them while loading, so they have to be
    // assigned first.
    m_model.Load();
    // 3. The tree.
    auto* tree = controlAs<TreeView>(IDC_TREE);
    tree->deleteAllItems();
    const TreeItem root = tree->insertItem("Modules", TVI_ROOT, TVI_LAST, -1, -1, 0);
    for (size_t m = 0; m < m_model.m_modules.size(); ++m) {
        const CModuleEventRec& mod = *m_model.m_modules[m];
        if (!m_bTVFeatures && mod.m_nID == kTVModuleId) continue;
        // The item data is the position in m_modules, not the row in the tree. If the TV module at
        // position 2 is left out, the next module is the third child but still carries 3, so
        // GetCurModule finds the right one.
        const TreeItem item = tree->insertItem(mod.m_sName, root, TVI_LAST, -1, -1, int64_t(m));
        for (size_t e = 0; e < mod.m_arEvents.size(); ++e)
            tree->insertItem(mod.m_arEvents[e]->m_sDesc, item, TVI_LAST, -1, -1, int64_t(e));
    }
    // 4. The parameter list.
    auto* params = controlAs<ListView>(IDC_PARAM_LIST);
    params->insertColumn(0, "Name", LVCFMT_LEFT, 100);
    params->insertColumn(1, "Description", LVCFMT_LEFT, 150);
    params->insertColumn(2, "Type", LVCFMT_LEFT, 150);
    params->setExtendedStyle(params->getExtendedStyle() | LVS_EX_FULLROWSELECT);
    // 5. The action kinds.
    auto* all = controlAs<ComboBox>(IDC_ALL_ACTIONS);
    // Each row carries its kind as item data, so OnAddAction does not depend on the order of this
    // list.
    for (CEventActionType k : {ActionGirder, ActionProgram, ActionDll, ActionInternalPlayer, ActionAssociatedPlayer, ActionInternalCommand, ActionPluginEvent})
        all->setItemData(all->addString(EventActionLabel(k)), k);
    // A device action needs a device to name, so the kind is offered only when at least one was
    // loaded. Existing actions of this kind still show up in the event's own list.
    if (!m_arDevices.empty()) all->setItemData(all->addString(EventActionLabel(ActionControlDevice)), ActionControlDevice);
    all->setCurSel(0);
    // 6. The internal commands, 7. the display types.
    FillCommands();
    auto* show = controlAs<ComboBox>(IDC_SHOW);
    for (const DisplayType& d : kDisplayTypes) show->setItemData(show->addString(d.text), d.value);

    tree->expand(root, TVE_EXPAND);
    tree->selectItem(root);
    // Brings buttons, parameter list and editor into the state that fits the root: no event, so
    // both event buttons are off and the editor fields are hidden.
    OnSelchangedTree();
    return true;
}

// Row i is entry i of InternalCommands, which is how OnSelchangeTarget turns a row back into a
// function. The list has to be refilled whenever a command action is shown, because device and
// plug-in actions put their own names into the same combo.
void CEvents::FillCommands() {
    auto* target = controlAs<ComboBox>(IDC_TARGET);
    target->resetContent();
    for (const CMenuFunction* f : InternalCommands()) target->addString(f->caption);
    target->setCurSel(0);
}

// The tree has three levels: root, modules, events. An item whose parent is the root is a module
// itself; for a deeper item the parent is the module. The root and an empty selection give null,
// so callers must test the result.
CModuleEventRec* CEvents::GetCurModule() const {
    auto* tree = controlAs<TreeView>(IDC_TREE);
    const TreeItem item = tree->getSelectedItem();
    if (!item) return nullptr;
    const TreeItem parent = tree->getParentItem(item);
    if (!parent) return nullptr;  // the root
    const TreeItem moduleItem = parent == tree->getRootItem() ? item : parent;
    const int64_t m = tree->getItemData(moduleItem);
    return m >= 0 && m < int64_t(m_model.m_modules.size()) ? m_model.m_modules[size_t(m)].get() : nullptr;
}

// Gives null for the root and for module items, so a non-null result means that an event item is
// selected. The item data is a position within its own module, hence the need for GetCurModule as
// well.
CModuleEvent* CEvents::GetCurEvent() const {
    auto* tree = controlAs<TreeView>(IDC_TREE);
    const TreeItem item = tree->getSelectedItem();
    if (!item) return nullptr;
    const TreeItem parent = tree->getParentItem(item);
    if (!parent || parent == tree->getRootItem()) return nullptr;
    CModuleEventRec* mod = GetCurModule();
    const int64_t e = tree->getItemData(item);
    return mod && e >= 0 && e < int64_t(mod->m_arEvents.size()) ? mod->m_arEvents[size_t(e)].get() : nullptr;
}

// A combo row is used directly as the position in m_arActions. The range check also covers the
// moment when a row was added to the combo but its record is not yet in the vector. Handlers rely
// on a result of 0 or more to mean that GetCurEvent is not null.
int CEvents::CurActionIndex() const {
    CModuleEvent* ev = GetCurEvent();
    const int sel = controlAs<ComboBox>(IDC_EVENT_ACTIONS)->getCurSel();
    return ev && sel >= 0 && sel < int(ev->m_arActions.size()) ? sel : -1;
}

// Rebuilds everything that depends on the tree selection. The action combo is emptied first, so
// that on every path ShowActionEditor sees either the rows of the new event or none.
void CEvents::OnSelchangedTree() {
    auto* actions = controlAs<ComboBox>(IDC_EVENT_ACTIONS);
    actions->resetContent();
    auto* tree = controlAs<TreeView>(IDC_TREE);
    const TreeItem item = tree->getSelectedItem();
    CModuleEventRec* mod = GetCurModule();
    if (!item || !mod) {
        control(IDC_ADD_EVENT)->enable(false);
        control(IDC_REMOVE_EVENT)->enable(false);
        ShowActionEditor();
        return;
    }
    const bool moduleItem = tree->getParentItem(item) == tree->getRootItem();
    const bool custom = mod->m_nID == kCustomEventsModuleId;
    // An event can be added while the custom-events module itself is selected and removed while
    // one of its events is. Other modules get neither button.
    control(IDC_ADD_EVENT)->enable(custom && moduleItem);
    control(IDC_REMOVE_EVENT)->enable(custom && !moduleItem);
    auto* params = controlAs<ListView>(IDC_PARAM_LIST);
    params->deleteAllItems();
    for (size_t i = 0; i < mod->m_arParams.size(); ++i) {
        const CModuleParam& p = *mod->m_arParams[i];
        params->insertItem(int(i), p.m_sName);
        params->setItemText(int(i), 1, p.m_sDesc);
        params->setItemText(int(i), 2, TypeText(p.m_nType));
    }
    // Preselects the first parameter so that "Paste Parameter" has a row to work with right away.
    if (!mod->m_arParams.empty()) params->setItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    if (CModuleEvent* ev = GetCurEvent()) {
        // Adds one row for each action in vector order, which is what makes CurActionIndex valid.
        for (CEventActionType kind : ev->m_arActionTypes) actions->setItemData(actions->addString(EventActionLabel(kind)), kind);
        if (actions->getCount() > 0) actions->setCurSel(0);
    }
    ShowActionEditor();
}

// Hides the whole set before showing the wanted part, so nothing of the previous kind remains. A
// new editor field must also be entered in kEditorFields, or it would stay visible after switching
// to another kind.
void CEvents::ShowFields(std::initializer_list<int> ids) {
    for (int id : kEditorFields) control(id)->show(SW_HIDE);
    for (int id : ids) control(id)->show(SW_SHOW);
}

void CEvents::SetLabel(int id, const char* text) { setDlgItemText(id, text); }

int CEvents::ProgramFieldWidth() const { return control(IDC_PROGRAM)->rectInParent().width(); }

// Moves the right edge only; position and height stay. The width is in pixels, unlike the dialog
// units of the template.
void CEvents::SetFieldWidth(int id, int widthPixels) {
    Control* c = control(id);
    Rect r = c->rectInParent();
    r.right = r.left + widthPixels;
    c->move(r, true);
}

// The comparison is exact, including case. The result points into m_arDevices and is null when no
// loaded device has the name, which can happen for an action read from the file.
const CCM11ADevice* CEvents::DeviceNamed(const std::string& name) const {
    for (const CCM11ADevice& d : m_arDevices)
        if (d.m_sName == name) return &d;
    return nullptr;
}

// Shows the fields that fit the selected action and fills them from its record. It has to be
// called after each change of the selected event or action, once combo and vectors agree again.
// Several controls are shared between kinds and get a new label each time, so the change handlers
// must map a control to a member in the same way as the branches here.
void CEvents::ShowActionEditor() {
    const bool haveEvent = GetCurEvent() != nullptr;
    control(IDC_ADD_ACTION)->show(haveEvent ? SW_SHOW : SW_HIDE);
    control(IDC_REMOVE_ACTION)->show(haveEvent ? SW_SHOW : SW_HIDE);
    const int index = CurActionIndex();
    if (index < 0) {
        ShowFields({});
        return;
    }
    CModuleEvent& ev = *GetCurEvent();
    const CEventActionType kind = ev.m_arActionTypes[size_t(index)];
    CEventAction& action = *ev.m_arActions[size_t(index)];
    // Undoes the narrowing that ApplyDeviceRules does for the dim value. IDC_PROGRAM keeps its
    // width and has the same one in the template, so it serves as the measure.
    SetFieldWidth(IDC_STARTIN, ProgramFieldWidth());
    // Setting a text raises EN_CHANGE, and the handlers would take that for typing and write to
    // the record while the editor is only partly filled. The flag must be cleared again on the way
    // out, or later typing would be ignored.
    m_bFilling = true;
    switch (kind) {
    case ActionGirder: {
        auto& r = static_cast<CGirderActionRec&>(action);
        ShowFields({IDC_LABEL_PARAMS, IDC_PARAMS, IDC_PASTE, IDC_REPLACE});
        SetLabel(IDC_LABEL_PARAMS, "Parameters (; seperated):");
        setDlgItemText(IDC_PARAMS, r.m_sParams);
        break;
    }
    case ActionProgram: {
        auto& r = static_cast<CEventActionRec&>(action);
        ShowFields({IDC_LABEL_PROGRAM, IDC_PROGRAM, IDC_BROWSE_PROGRAM, IDC_LABEL_STARTIN, IDC_STARTIN,
                    IDC_BROWSE_STARTIN, IDC_LABEL_PARAMS, IDC_PARAMS, IDC_PASTE, IDC_LABEL_EXT, IDC_EXT,
                    IDC_LABEL_SHOW, IDC_SHOW, IDC_REPLACE});
        SetLabel(IDC_LABEL_PROGRAM, "Program/DLL to Run:");
        SetLabel(IDC_LABEL_STARTIN, "Start in Directory:");
        SetLabel(IDC_LABEL_PARAMS, "Parameters:");
        setDlgItemText(IDC_PROGRAM, r.m_sCommand);
        setDlgItemText(IDC_STARTIN, r.m_sDir);
        setDlgItemText(IDC_PARAMS, r.m_sParams);
        setDlgItemText(IDC_EXT, r.m_sExtFilter);
        break;
    }
    case ActionDll: {
        auto& r = static_cast<CCallActionRec&>(action);
        // A DLL call uses the start-directory edit for the function name, so the folder button
        // beside it stays hidden. OnChangeStartIn makes the same distinction when it writes back.
        ShowFields({IDC_LABEL_PROGRAM, IDC_PROGRAM, IDC_BROWSE_PROGRAM, IDC_LABEL_STARTIN, IDC_STARTIN,
                    IDC_LABEL_PARAMS, IDC_PARAMS, IDC_PASTE, IDC_REPLACE});
        SetLabel(IDC_LABEL_PROGRAM, "Program/DLL to Run:");
        SetLabel(IDC_LABEL_STARTIN, "Function: (Use LoadDLL and UnLoadDLL for Load/Unload of the DLL)");
        SetLabel(IDC_LABEL_PARAMS, "Parameters (; seperated):");
        setDlgItemText(IDC_PROGRAM, r.m_sCommand);
        setDlgItemText(IDC_STARTIN, r.m_sFunction);
        setDlgItemText(IDC_PARAMS, r.m_sParams);
        break;
    }
    case ActionInternalPlayer: {
        ShowFields({IDC_LABEL_EXT, IDC_EXT});
        setDlgItemText(IDC_EXT, static_cast<CPlayerActionRec&>(action).m_sExtFilter);
        break;
    }
    case ActionAssociatedPlayer: {
        ShowFields({IDC_LABEL_EXT, IDC_EXT, IDC_LABEL_SHOW, IDC_SHOW, IDC_REPLACE});
        setDlgItemText(IDC_EXT, static_cast<CPlayerActionRec&>(action).m_sExtFilter);
        break;
    }
    case ActionInternalCommand: {
        auto& r = static_cast<CCommandActionRec&>(action);
        ShowFields({IDC_LABEL_PROGRAM, IDC_TARGET, IDC_LABEL_EXT, IDC_EXT});
        SetLabel(IDC_LABEL_PROGRAM, "Internal Command to Run:");
        FillCommands();
        auto* target = controlAs<ComboBox>(IDC_TARGET);
        const auto commands = InternalCommands();
        for (size_t i = 0; i < commands.size(); ++i)
            if (r.m_sFunction == commands[i]->word) target->setCurSel(int(i));
        // InternalCommands leaves out the first function of the group, so a record that holds it
        // has no row of its own. Clearing the selection keeps the combo from showing row 0 for it.
        const int first = FirstMenuFunctionOfKind(kKindSystem);
        if (first >= 0 && r.m_sFunction == kMenuFunctions[first].word) target->setCurSel(-1);
        setDlgItemText(IDC_EXT, r.m_sExtFilter);
        break;
    }
    case ActionControlDevice: {
        auto& r = static_cast<CDeviceActionRec&>(action);
        ShowFields({IDC_LABEL_PROGRAM, IDC_TARGET, IDC_LABEL_COMMAND, IDC_COMMAND});
        SetLabel(IDC_LABEL_PROGRAM, "Device Name:");
        SetLabel(IDC_LABEL_COMMAND, "Device Command:");
        auto* target = controlAs<ComboBox>(IDC_TARGET);
        target->resetContent();
        for (const CCM11ADevice& d : m_arDevices) target->addString(d.m_sName);
        const int found = target->findStringExact(-1, r.m_sName);
        // The combo's search ignores case, so the text found is compared once more with the stored
        // name. Without an exact match the first device is selected.
        target->setCurSel(found >= 0 && target->getLBText(found) == r.m_sName ? found : 0);
        ApplyDeviceRules(r, false);
        // Has to follow ApplyDeviceRules, which refills the command list and selects row 0.
        controlAs<ComboBox>(IDC_COMMAND)->setCurSel(r.m_nCommand);
        break;
    }
    case ActionPluginEvent: {
        auto& r = static_cast<CCallActionRec&>(action);
        ShowFields({IDC_LABEL_PROGRAM, IDC_TARGET, IDC_LABEL_COMMAND, IDC_COMMAND, IDC_LABEL_PARAMS, IDC_PARAMS,
                    IDC_PASTE});
        SetLabel(IDC_LABEL_PROGRAM, "Plugin:");
        SetLabel(IDC_LABEL_COMMAND, "Event:");
        SetLabel(IDC_LABEL_PARAMS, "Parameters:");
        auto* target = controlAs<ComboBox>(IDC_TARGET);
        target->resetContent();
        for (const auto& p : *m_pPlugins) target->addString(p->m_sName);
        target->setCurSel(0);
        for (size_t i = 0; i < m_pPlugins->size(); ++i)
            if ((*m_pPlugins)[i]->m_sId == r.m_sCommand) {
                target->setCurSel(int(i));
                break;
            }
        setDlgItemText(IDC_PARAMS, r.m_sParams);
        ApplyPluginRules(r);
        break;
    }
    }
    if (int* show = ShowTypeOf(kind, action)) {
        auto* box = controlAs<ComboBox>(IDC_SHOW);
        // Row 0 is the fallback for a value that is not in the table. A stored 6 matches the item
        // data of row 2 and selects "Minimized".
        box->setCurSel(0);
        for (int i = 0; i < box->getCount(); ++i)
            if (box->getItemData(i) == *show) box->setCurSel(i);
    }
    if (bool* cancel = CancelDefaultOf(kind, action)) checkDlgButton(IDC_REPLACE, *cancel ? BST_CHECKED : BST_UNCHECKED);
    m_bFilling = false;
}

// Adapts record and fields to the device selected in IDC_TARGET, both when an action is shown and
// when the user picks another device. The device name is written to the record. Interface 0 gets
// three commands and a percentage field, interface 1 a single command and a text field; both
// fields edit the same member, m_sParam1. With no valid row selected nothing changes.
void CEvents::ApplyDeviceRules(CDeviceActionRec& rec, bool fromUser) {
    (void)fromUser;
    auto* target = controlAs<ComboBox>(IDC_TARGET);
    const int sel = target->getCurSel();
    if (sel < 0 || sel >= int(m_arDevices.size())) return;
    const CCM11ADevice& d = m_arDevices[size_t(sel)];
    rec.m_sName = d.m_sName;
    auto* commands = controlAs<ComboBox>(IDC_COMMAND);
    commands->resetContent();
    // The old value is restored instead of plain false, because ShowActionEditor calls this in the
    // middle of its own filling and still needs the flag afterwards.
    const bool wasFilling = m_bFilling;
    m_bFilling = true;
    if (d.m_nInterface == 0) {
        for (const char* c : {"On", "Off", "Dim"}) commands->addString(c);
        SetLabel(IDC_LABEL_STARTIN, "Dim to: (%)");
        // A percentage needs little room. The width stays until ShowActionEditor sets it back for
        // the next action shown.
        SetFieldWidth(IDC_STARTIN, 200);
        for (int id : {IDC_LABEL_STARTIN, IDC_STARTIN}) control(id)->show(SW_SHOW);
        for (int id : {IDC_LABEL_PARAMS, IDC_PARAMS, IDC_PASTE}) control(id)->show(SW_HIDE);
        setDlgItemText(IDC_STARTIN, rec.m_sParam1);
    } else if (d.m_nInterface == 1) {
        commands->addString("Send String");
        SetLabel(IDC_LABEL_PARAMS, "String to Send:");
        for (int id : {IDC_LABEL_PARAMS, IDC_PARAMS, IDC_PASTE}) control(id)->show(SW_SHOW);
        for (int id : {IDC_LABEL_STARTIN, IDC_STARTIN}) control(id)->show(SW_HIDE);
        setDlgItemText(IDC_PARAMS, rec.m_sParam1);
    }
    commands->setCurSel(0);
    m_bFilling = wasFilling;
}

// Stores the id of the selected plug-in, asks its library for the event names and selects the one
// the record remembers. This loads the library each time such an action is shown or another
// plug-in is picked. Without plug-ins the function returns before touching the record.
void CEvents::ApplyPluginRules(CCallActionRec& rec) {
    auto* target = controlAs<ComboBox>(IDC_TARGET);
    const int sel = target->getCurSel();
    auto* events = controlAs<ComboBox>(IDC_COMMAND);
    if (sel < 0 || sel >= int(m_pPlugins->size())) return;
    const CPluginRec& plugin = *(*m_pPlugins)[size_t(sel)];
    rec.m_sCommand = plugin.m_sId;
    events->resetContent();
    int remembered = -1;
    const std::vector<std::string> names = PluginEventNames(plugin.m_sPath);
    for (size_t i = 0; i < names.size(); ++i) {
        events->addString(names[i]);
        // The first match wins and case is ignored. With the names "Start" and "Stop" a stored
        // "stop" selects row 1, and the record then takes the library's spelling "Stop". A name
        // that matches nothing leaves -1, which becomes row 0 below, so the record takes "Start".
        if (remembered < 0 && iequals(names[i], rec.m_sFunction)) remembered = int(i);
    }
    remembered = std::max(remembered, 0);
    // A library that gives no names leaves the list empty, and m_sFunction then keeps its stored
    // value instead of being cleared.
    if (events->getCount() > 0) {
        events->setCurSel(remembered);
        rec.m_sFunction = events->getLBText(remembered);
    }
}

// The one combo serves three kinds of action, so the kind decides what the new row means: an
// internal function, a plug-in or a device. The last two also have to rebuild the IDC_COMMAND
// list, which depends on the choice made here.
void CEvents::OnSelchangeTarget() {
    const int index = CurActionIndex();
    if (index < 0) return;
    CModuleEvent& ev = *GetCurEvent();
    CEventAction& action = *ev.m_arActions[size_t(index)];
    switch (ev.m_arActionTypes[size_t(index)]) {
    case ActionInternalCommand: {
        const int sel = controlAs<ComboBox>(IDC_TARGET)->getCurSel();
        const auto commands = InternalCommands();
        // The function's word is stored, not the caption seen in the list; ShowActionEditor looks
        // for the word when it selects the row again.
        if (sel >= 0 && sel < int(commands.size())) static_cast<CCommandActionRec&>(action).m_sFunction = commands[size_t(sel)]->word;
        break;
    }
    case ActionPluginEvent: ApplyPluginRules(static_cast<CCallActionRec&>(action)); break;
    case ActionControlDevice: ApplyDeviceRules(static_cast<CDeviceActionRec&>(action), true); break;
    default: break;
    }
}

// A device action stores the row number itself, so "Off" is kept as 1 and the order in which
// ApplyDeviceRules adds the commands is part of the saved meaning. A plug-in action stores the
// event's text instead.
void CEvents::OnSelchangeDeviceCommand() {
    const int index = CurActionIndex();
    if (index < 0) return;
    CModuleEvent& ev = *GetCurEvent();
    auto* box = controlAs<ComboBox>(IDC_COMMAND);
    const int sel = box->getCurSel();
    if (sel < 0) return;
    if (ev.m_arActionTypes[size_t(index)] == ActionControlDevice)
        static_cast<CDeviceActionRec&>(*ev.m_arActions[size_t(index)]).m_nCommand = sel;
    else if (ev.m_arActionTypes[size_t(index)] == ActionPluginEvent)
        static_cast<CCallActionRec&>(*ev.m_arActions[size_t(index)]).m_sFunction = box->getLBText(sel);
}

void CEvents::OnSelchangeDisplayType() {
    const int index = CurActionIndex();
    if (index < 0) return;
    CModuleEvent& ev = *GetCurEvent();
    auto* box = controlAs<ComboBox>(IDC_SHOW);
    // Takes the value from the item data, the counterpart of the search in ShowActionEditor. Kinds
    // without a display type give null and are passed over.
    if (int* show = ShowTypeOf(ev.m_arActionTypes[size_t(index)], *ev.m_arActions[size_t(index)]); show && box->getCurSel() >= 0)
        *show = int(box->getItemData(box->getCurSel()));
}

void CEvents::OnReplaceDefault() {
    const int index = CurActionIndex();
    if (index < 0) return;
    CModuleEvent& ev = *GetCurEvent();
    // The checkbox state is copied as it is now, so the handler does not need to know the earlier
    // value of the flag.
    if (bool* cancel = CancelDefaultOf(ev.m_arActionTypes[size_t(index)], *ev.m_arActions[size_t(index)]))
        *cancel = isDlgButtonChecked(IDC_REPLACE) == BST_CHECKED;
}

void CEvents::OnChangeProgram() {
    const int index = CurActionIndex();
    // Text set by the editor itself is not an edit by the user, hence the m_bFilling test. The
    // index test covers the case of no selected action, and after it GetCurEvent can be
    // dereferenced.
    if (m_bFilling || index < 0) return;
    CModuleEvent& ev = *GetCurEvent();
    CEventAction& a = *ev.m_arActions[size_t(index)];
    const std::string text = getDlgItemText(IDC_PROGRAM);
    switch (ev.m_arActionTypes[size_t(index)]) {
    case ActionProgram: static_cast<CEventActionRec&>(a).m_sCommand = text; break;
    case ActionDll: static_cast<CCallActionRec&>(a).m_sCommand = text; break;
    default: break;
    }
}

// Writes the parameter text to the member that ShowActionEditor filled the field from; a new kind
// that uses the field needs a case in both places. Kinds that do not show it fall through to
// default and stay unchanged.
void CEvents::OnChangeParameters() {
    const int index = CurActionIndex();
    if (m_bFilling || index < 0) return;
    CModuleEvent& ev = *GetCurEvent();
    CEventAction& a = *ev.m_arActions[size_t(index)];
    const std::string text = getDlgItemText(IDC_PARAMS);
    switch (ev.m_arActionTypes[size_t(index)]) {
    case ActionGirder: static_cast<CGirderActionRec&>(a).m_sParams = text; break;
    case ActionProgram: static_cast<CEventActionRec&>(a).m_sParams = text; break;
    case ActionDll:
    case ActionPluginEvent: static_cast<CCallActionRec&>(a).m_sParams = text; break;
    case ActionControlDevice: {
        auto& r = static_cast<CDeviceActionRec&>(a);
        // For interface 0 the same m_sParam1 is edited in IDC_STARTIN, so the interface is checked
        // to keep this field from overwriting the dim value. A device that is not in the list
        // leaves the record unchanged.
        if (const CCM11ADevice* d = DeviceNamed(r.m_sName); d && d->m_nInterface == 1) r.m_sParam1 = text;
        break;
    }
    default: break;
    }
}

// The field means a directory for programs, a function name for DLL calls and a dim percentage for
// devices of interface 0. The kind of the current action decides which member receives the text.
void CEvents::OnChangeStartIn() {
    const int index = CurActionIndex();
    if (m_bFilling || index < 0) return;
    CModuleEvent& ev = *GetCurEvent();
    CEventAction& a = *ev.m_arActions[size_t(index)];
    const std::string text = getDlgItemText(IDC_STARTIN);
    switch (ev.m_arActionTypes[size_t(index)]) {
    case ActionProgram: static_cast<CEventActionRec&>(a).m_sDir = text; break;
    case ActionDll: static_cast<CCallActionRec&>(a).m_sFunction = text; break;
    case ActionControlDevice: {
        auto& r = static_cast<CDeviceActionRec&>(a);
        // Mirrors the check in OnChangeParameters: exactly one of the two fields may write
        // m_sParam1 for a given interface.
        if (const CCM11ADevice* d = DeviceNamed(r.m_sName); d && d->m_nInterface == 0) r.m_sParam1 = text;
        break;
    }
    default: break;
    }
}

void CEvents::OnChangeExtFilter() {
    const int index = CurActionIndex();
    if (m_bFilling || index < 0) return;
    CModuleEvent& ev = *GetCurEvent();
    // ExtFilterOf returns null for kinds without a filter, so the text is fetched and stored just
    // for those that have one.
    if (std::string* ext = ExtFilterOf(ev.m_arActionTypes[size_t(index)], *ev.m_arActions[size_t(index)]))
        *ext = getDlgItemText(IDC_EXT);
}

// Appends the new action in three places: a combo row, its kind and its record. All three go to
// the end, so the new row number equals the new vector position. The editor may be refreshed only
// after both vectors have grown, because until then CurActionIndex reports -1 for the new row.
void CEvents::OnAddAction() {
    CModuleEvent* ev = GetCurEvent();
    auto* all = controlAs<ComboBox>(IDC_ALL_ACTIONS);
    const int sel = all->getCurSel();
    if (!ev || sel < 0) return;
    const auto kind = static_cast<CEventActionType>(all->getItemData(sel));
    auto* actions = controlAs<ComboBox>(IDC_EVENT_ACTIONS);
    const int row = actions->addString(all->getLBText(sel));
    actions->setItemData(row, kind);
    actions->setCurSel(row);
    std::unique_ptr<CEventAction> rec = NewEventAction(kind);
    // Starts with the first device, so the editor finds a matching name at once and the record is
    // complete even if the user picks no other device.
    if (kind == ActionControlDevice && !m_arDevices.empty()) static_cast<CDeviceActionRec&>(*rec).m_sName = m_arDevices[0].m_sName;
    ev->m_arActionTypes.push_back(kind);
    ev->m_arActions.push_back(std::move(rec));
    ShowActionEditor();
}

void CEvents::OnRemoveAction() {
    const int index = CurActionIndex();
    if (index < 0) return;
    CModuleEvent& ev = *GetCurEvent();
    auto* actions = controlAs<ComboBox>(IDC_EVENT_ACTIONS);
    actions->deleteString(index);
    // Row, kind and record must be removed at the same position. If one were left out, the later
    // kinds would describe the wrong records and the casts by kind would no longer fit.
    ev.m_arActionTypes.erase(ev.m_arActionTypes.begin() + index);
    ev.m_arActions.erase(ev.m_arActions.begin() + index);
    // Selects the action that moved into the gap, or the new last one. Removing position 2 of
    // three leaves two rows and selects min(2, 1) = 1; removing the sole action gives min(0, -1) =
    // -1, so nothing is selected and the fields are hidden.
    actions->setCurSel(std::min(index, actions->getCount() - 1));
    ShowActionEditor();
}

// Adds the event to the model first and then to the tree, because the new tree item needs the
// event's final position. Cancelling the dialog changes nothing.
void CEvents::OnAddEvent() {
    CEventName dlg;
    if (dlg.DoModal(handle()) != IDOK) return;
    CModuleEventRec* custom = m_model.CustomModule();
    if (!custom) return;
    CModuleEvent* ev = m_model.AddCustomEvent(dlg.m_sName, dlg.m_sDesc);
    // The module is known to exist at this point, so null can only mean that no id is free.
    if (!ev) {
        messageBox(handle(), "Every custom event id (801 to 899) is in use: remove an event first.", kEventsCaption, MB_OK);
        return;
    }
    auto* tree = controlAs<TreeView>(IDC_TREE);
    // Tree items are recognised by their position in m_modules, so the pointer is turned back into
    // an index.
    const int64_t moduleIndex =
        std::find_if(m_model.m_modules.begin(), m_model.m_modules.end(), [&](const auto& m) { return m.get() == custom; }) -
        m_model.m_modules.begin();
    for (TreeItem item = tree->getChildItem(tree->getRootItem()); item; item = tree->getNextSiblingItem(item)) {
        // Compares item data instead of counting children, since a module left out of the tree
        // would shift the count.
        if (tree->getItemData(item) != moduleIndex) continue;
        const TreeItem added =
            tree->insertItem(ev->m_sName, item, TVI_LAST, -1, -1, int64_t(custom->m_arEvents.size() - 1));
        tree->expand(item, TVE_EXPAND);
        tree->selectItem(added);
        break;
    }
    // A new event has no actions yet. With the combo empty, ShowActionEditor hides the fields but
    // still shows the buttons for adding and removing actions.
    controlAs<ComboBox>(IDC_EVENT_ACTIONS)->resetContent();
    ShowActionEditor();
}

void CEvents::OnRemoveEvent() {
    CModuleEventRec* mod = GetCurModule();
    CModuleEvent* ev = GetCurEvent();
    // Checks again what the button state already implies, since events of other modules come from
    // the definitions and must not be erased here.
    if (!mod || !ev || mod->m_nID != kCustomEventsModuleId) return;
    auto* tree = controlAs<TreeView>(IDC_TREE);
    const TreeItem item = tree->getSelectedItem();
    const int64_t index = tree->getItemData(item);
    // The events behind the removed one move up by one, so their stored positions must follow.
    // Removing position 1 of four turns the item data 2 and 3 into 1 and 2. This needs the item as
    // its starting point and so comes before deleteItem.
    for (TreeItem next = tree->getNextSiblingItem(item); next; next = tree->getNextSiblingItem(next))
        tree->setItemData(next, tree->getItemData(next) - 1);
    // Erased before the tree item goes: deleting the selected item can move the selection, and a
    // handler run by that must already find vector and item data in agreement. From here on ev is
    // no longer valid.
    mod->m_arEvents.erase(mod->m_arEvents.begin() + index);
    tree->deleteItem(item);
    OnSelchangedTree();
}

void CEvents::OnPasteParameter() {
    auto* params = controlAs<ListView>(IDC_PARAM_LIST);
    const int row = params->getNextItem(-1, LVNI_SELECTED);
    if (row < 0) return;
    auto* edit = controlAs<Edit>(IDC_PARAMS);
    // Wraps the name of the selected parameter, so "selFile1" is inserted as "[%selFile1%]" at the
    // caret or in place of the selected text. The rest of the field is kept.
    edit->replaceSel("[%" + params->getItemText(row, 0) + "%]");
    edit->setFocus();
}

void CEvents::OnBrowseProgram() {
    FileDialog fd(true, ".exe;.dll", getDlgItemText(IDC_PROGRAM), OFN_HIDEREADONLY | OFN_NOCHANGEDIR,
                  "Programs *.exe|*.exe|*.dll|*.dll|*.cmd|*.cmd|*.bat|*.bat|", handle());
    fd.request().title = "Program";
    if (fd.DoModal() != IDOK) return;
    const std::string path = fd.pathName();
    // m_bFilling is false here, so the change notification of the edit reaches OnChangeProgram and
    // the chosen path is stored like typed text.
    setDlgItemText(IDC_PROGRAM, path);
    if (trim(getDlgItemText(IDC_STARTIN), " ").empty()) {
        const size_t cut = path.find_last_of("/\\");
        if (cut != std::string::npos) setDlgItemText(IDC_STARTIN, path.substr(0, cut));
    }
}

void CEvents::OnBrowseStartIn() {
    // An empty result leaves the field as it was. Otherwise the new text is stored through
    // OnChangeStartIn, the same way as typing.
    if (auto folder = browseForFolder(handle(), "Start In...", getDlgItemText(IDC_STARTIN)))
        setDlgItemText(IDC_STARTIN, *folder);
}
