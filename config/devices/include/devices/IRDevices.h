#pragma once
// The IR Devices page: the IR plug-ins of the install folder, the commands a remote's
// buttons can be bound to with the code learned for each, learning through the plug-in
// and the device file of each plug-in ("<data>/Plugins/IR/<stem>.xml").
#include <memory>
#include <string>
#include <vector>

#include "pages/ConfigPage.h"
#include "plat/base/process.h"
#include "store/events.h"
#include "store/irdevice.h"

struct _CIRSignalRec;

// A command a code can be learned for.
struct CIRCommandName {
    int id;
    const char* name;
};
inline constexpr int kIRCommandCount = 78;
extern const CIRCommandName kIRCommands[kIRCommandCount];

// The Code cell of a code: for a key, "Alt "/"Ctrl "/"Shift " and the key's name; for a
// learned code its text.
std::string IRCodeText(const CIRCommand& code);

class CIRDevices : public CConfigPage {
public:
    static constexpr int IDD = 1269;
    static constexpr plat::MessageId WM_NDX_IR_LEARNED = 0x81F9;
    enum {
        IDC_DEVICE = 1389, IDC_DEVICE_LABEL = 1422, IDC_DELAY = 1210, IDC_NODOUBLE = 1230, IDC_CONFIG = 1385,
        IDC_LEARN = 1420, IDC_LEARNING = 1423, IDC_CLEAR = 1302, IDC_CLEAR_ALL = 1303, IDC_LIST = 1388,
        IDC_APPLY = 1012,
    };
    static plat::DialogTemplate Template();

    explicit CIRDevices(plat::WindowHandle parent);
    ~CIRDevices() override;

    bool OnInitDialog() override;
    void OnOK() override { OnApply(); }
    void OnDeviceChanged();
    void OnConfig();
    void OnLearn();
    void OnClear();
    void OnClearAll();
    void OnApply();
    void LoadCustomEvents();
    // Each later show of the page: the custom events again.
    virtual void Reload() {
        ++m_nReloads;
        LoadCustomEvents();
    }
    int m_nReloads = 0;
    void LoadDevice(int index);
    void SaveDevice(int index);

    std::vector<CIRDevice> m_arDevices;
    std::vector<CIRCommand> m_arCodes;
    std::vector<CCustEvent> m_arCustEvents;
    int m_nCurDevice = -1;
    std::string m_sInstallFolder;
    std::string m_sDataFolder;  // empty: the user's data folder
    bool m_bLearning = false;
    // Told once the learning loop runs (tests drive the remote from here).
    std::function<void()> m_fnLearningStarted;

private:
    void FillCommandList();
    void SetCodeCell(int id, const std::string& text);
    void FreeLibrary();
    void EnableForLearning(bool on);
    std::unique_ptr<plat::Library> m_pLibrary;
    struct Signal;
    std::unique_ptr<Signal> m_pSignal;
};
