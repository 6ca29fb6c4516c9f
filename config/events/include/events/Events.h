#pragma once
// The Events page: every module with its events in a tree, the parameters of the selected
// module, and the actions of the selected event in an editor whose fields follow the kind
// of action. Apply (or Enter) writes "Events.xml".
#include <memory>
#include <string>
#include <vector>

#include "events/EventModel.h"
#include "pages/ConfigPage.h"
#include "store/controls.h"
#include "store/plugins.h"

// The "Event Name" dialog of a new custom event. It checks nothing.
class CEventName : public plat::Dialog {
public:
    static constexpr int IDD = 1277;
    enum { IDC_NAME = 1332, IDC_DESC = 1333 };
    CEventName();
    void DoDataExchange(plat::DataExchange& dx) override;
    std::string m_sName;
    std::string m_sDesc;
};

// The names of the events a plug-in library raises, through its export GetEventName;
// empty when the library does not load or lacks the export.
std::vector<std::string> PluginEventNames(const std::string& libraryPath);

class CEvents : public CConfigPage {
public:
    static constexpr int IDD = 1264;
    enum {
        IDC_TREE = 1346, IDC_ADD_EVENT = 1142, IDC_REMOVE_EVENT = 1302, IDC_ALL_ACTIONS = 1220,
        IDC_EVENT_ACTIONS = 1221, IDC_ADD_ACTION = 1375, IDC_REMOVE_ACTION = 1370,
        IDC_LABEL_PROGRAM = 1340, IDC_PROGRAM = 1210, IDC_BROWSE_PROGRAM = 1103, IDC_TARGET = 1384,
        IDC_LABEL_STARTIN = 1342, IDC_STARTIN = 1212, IDC_BROWSE_STARTIN = 1427,
        IDC_LABEL_COMMAND = 1386, IDC_COMMAND = 1387, IDC_REPLACE = 1230, IDC_LABEL_PARAMS = 1341,
        IDC_PARAMS = 1211, IDC_PASTE = 1376, IDC_LABEL_EXT = 1363, IDC_EXT = 1213,
        IDC_LABEL_SHOW = 1362, IDC_SHOW = 1224, IDC_PARAM_LIST = 1132, IDC_APPLY = 1012,
    };
    static plat::DialogTemplate Template();

    explicit CEvents(plat::WindowHandle parent);
    ~CEvents() override;

    bool OnInitDialog() override;
    void OnOK() override { OnApply(); }

    void LoadModuleDefinitions() { m_model.LoadModuleDefinitions(); }
    void LoadEventActions() { m_model.LoadEventActions(); }
    void SyncMenuModules() { m_model.SyncMenuModules(); }
    bool SaveEvents() { return m_model.SaveEvents(); }

    // --- handlers -------------------------------------------------------------------------
    void OnSelchangedTree();
    void OnAddEvent();
    void OnRemoveEvent();
    void OnAddAction();
    void OnRemoveAction();
    void ShowActionEditor();
    void OnSelchangeTarget();
    void OnSelchangeDeviceCommand();
    void OnSelchangeDisplayType();
    void OnReplaceDefault();
    void OnChangeProgram();
    void OnChangeParameters();
    void OnChangeStartIn();
    void OnChangeExtFilter();
    void OnPasteParameter();
    void OnBrowseProgram();
    void OnBrowseStartIn();
    bool OnApply() { return SaveEvents(); }

    CModuleEventRec* GetCurModule() const;
    CModuleEvent* GetCurEvent() const;
    // The selected action's position in its event; -1 for none.
    int CurActionIndex() const;

    CEventModel m_model;
    std::vector<CCtrlHardware> m_arInterfaces;
    std::vector<CCM11ADevice> m_arDevices;
    std::unique_ptr<CPluginRecs> m_pPlugins;
    // The application's TV switch: while it is off the TV module has no tree item.
    bool m_bTVFeatures = true;
    std::string m_sInstallFolder, m_sDataFolder;

private:
    void ShowFields(std::initializer_list<int> ids);
    void SetLabel(int id, const char* text);
    void FillCommands();
    void ApplyDeviceRules(CDeviceActionRec& rec, bool fromUser);
    void ApplyPluginRules(CCallActionRec& rec);
    void SetFieldWidth(int id, int widthPixels);
    int ProgramFieldWidth() const;
    const CCM11ADevice* DeviceNamed(const std::string& name) const;
    bool m_bFilling = false;  // fields being filled: their change notifications write nothing
};
