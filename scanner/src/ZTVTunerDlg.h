#pragma once
// The channel scanner's main dialog: borrows one tuner's TV control from the recording
// service, scans, lists and edits its channels and stores them for live TV.
#include <cstdint>
#include <memory>
#include <string>

#include "DVBScanTable.h"
#include "plat/com/object.h"
#include "plat/dialog.h"
#include "tv/CaptureDevices.h"
#include "tv/ChannelModel.h"
#include "tv/TunerSettings.h"

// Control ids of the dialogs.
enum : int {
    IDD_ABOUTBOX = 100,
    IDD_ZTVTUNER_DIALOG = 102,
    IDD_EDIT_CHANNEL = 103,
    IDD_WAIT = 104,
    IDC_CHANNEL_EDIT = 1000,
    IDC_ADD = 1001,
    IDC_EDIT = 1002,
    IDC_REMOVE = 1003,
    IDC_FINETUNE = 1004,
    IDC_FINE_DOWN = 1006,
    IDC_FINE_UP = 1007,
    IDC_FINE_ZERO = 1008,
    IDC_TVINPUT = 1009,
    IDC_COUNTRY = 1010,
    IDC_CARDINPUT = 1011,
    IDC_TUNINGMODE = 1012,
    IDC_TYPE = 1013,
    IDC_AUTOTUNE = 1014,
    IDC_RESET = 1015,
    IDC_FREQ_TEXT = 1016,
    IDC_PREVIEW = 1017,
    IDC_STATUS = 1018,
    IDC_CHANNELS = 1019,
    IDC_FIELD2 = 1020,
    IDC_FIELD3 = 1021,
    IDC_FIELD4 = 1022,
    IDC_FIELD5 = 1023,
    IDC_LABEL3 = 1024,
    IDC_LABEL4 = 1025,
    IDC_LABEL5 = 1026,
    IDC_NOTE3 = 1027,
    IDC_NOTE4 = 1028,
    IDC_NOTE5 = 1029,
    IDC_ABOUT_ICON = 1030,
    IDC_ABOUT_TEXT = 1031,
    IDR_MAINFRAME = 128,
    IDS_ABOUTBOX = 101,
    IDM_ABOUTBOX = 0x10,
};

// The program's icon (resource 128) at size x size pixels: a television set.
plat::Image ProgramIcon(int size);

// The About box: the icon, the name and version, "OK".
class CAboutDlg : public plat::Dialog {
public:
    CAboutDlg();
    bool OnInitDialog() override;
};

// The recording service's automation object (ProgID) and how long its calls may take:
// a scan call waits for the control's own signal and table waits, so it gets far more.
constexpr const char* kRecorderProgId = "ZTVRec.Ctrl";
constexpr int kScanCallTimeoutMs = 120000;
constexpr int kServiceGoneTimeoutMs = 10000;
constexpr plat::MessageId WM_NDX_TV_NOTIFY = 0x4B7;

// What the dialog keeps of the control's state record.
struct CTunerState {
    int32_t m_nDTVDecoder = 0;
    int32_t m_nTunerInputType = 0;
    int32_t m_iTunerMode = 1;
    int32_t m_iTunerInput = 0;
    int32_t m_nCountryCode = 1;
};

// The channel-settings dialog: five text fields read by the caller.
class CEditChannel : public plat::Dialog {
public:
    explicit CEditChannel(int32_t mode);
    bool OnInitDialog() override;
    void OnOK() override;
    std::string m_sField[5];  // 1000, 1020, 1021, 1022, 1023
    int32_t m_nMode;
    bool m_bReadOnlyChannel = false;
};

class CZTVTunerDlg : public plat::Dialog {
public:
    CZTVTunerDlg(int deviceIndex, std::string installFolder);
    ~CZTVTunerDlg() override;

    bool OnInitDialog() override;
    void OnOK() override {}       // Enter closes nothing
    void OnCancel() override;     // "Close" and the system close

    // Handlers.
    void OnAutoTune();
    void OnAdd();
    void OnEdit();
    void OnRemove();
    void OnReset();
    void OnListClick();
    void OnFineTune();
    void OnTuningModeChanged();
    void OnCardInputChanged();
    void OnTVInputChanged();

    int InsertRow(int32_t value, int32_t frequency, bool custom, const std::string& id);
    void RefreshList();
    void EnableFineTune(bool on);
    void ApplyTunerInputs();
    void ReadDVBScanTable();
    bool AttachRecorder();
    void LoadAnalogLists(int32_t country, int32_t cable);
    void SetCustomFrequency(int32_t channel, int32_t standard, int32_t frequency);
    void SaveAnalogLists(int32_t cardInput, int32_t country, int32_t cable);

    // Analogue channels found and hand-set; the tuner's digital records; its scan areas.
    CChansArray m_aFoundChannels;
    CChansArray m_aCustomFreqs;
    std::string m_sDeviceName;
    CDTVChannelsArray m_aDigitalChannels;
    CDVBCountries m_aDVBCountries;
    int32_t m_nDeviceType = 0;
    CCaptureDeviceList m_Devices;
    plat::DispatchRef m_pTV;
    plat::DispatchRef m_Recorder;
    std::unique_ptr<CTunerSettings> m_pSettings;
    std::unique_ptr<CTunerState> m_pState;  // taken once the control was initialised
    int32_t m_nKeyCountry = 0;
    int32_t m_nKeyCable = 0;
    int32_t m_nCardInput = 0;
    bool m_bScanning = false;
    bool m_bStopScan = false;
    plat::Image m_hIcon;  // the program's icon

    bool StartFailed() const { return m_bStartFailed; }
    bool Closed() const { return m_bClosed; }

private:
    void Scan();
    std::string DeviceProblem() const;
    static void Log(const std::string& text);
    bool UseFreqs() const;
    int32_t SelectedVideoStandard() const;
    int64_t SelData(int id, int64_t def = 0) const;
    int SelPos(int id) const;
    int SelectedRow() const;
    int32_t RowValue(int row) const;
    const CDgChan* RowRecord(int row) const;
    void SelectRow(int row, bool run = true);
    void TuneRow(int row);
    bool SaveDigital();
    void WriteTunerKeys();
    bool SaveSettingsDocument();
    void FailStart(const char* text);
    void Close();
    void ReleaseControl();
    bool Error(const char* text, uint32_t type = 0);
    int Ask(const char* text);

    // The control's calls (by dispatch id, in this process or across).
    plat::HResult TV(int id, auto&&... args);
    plat::HResult TunerFunc(int32_t func, int32_t p1 = 0, int32_t p2 = 0, int32_t p3 = 0, int32_t* v1 = nullptr,
                            int32_t* v2 = nullptr, int32_t* v3 = nullptr);

    int m_nDevice;
    bool m_bKeyPending = false;  // a key in the list waits for the list to move its selection
    std::string m_sInstall;
    plat::DispatchRef m_pSettingsDoc;
    std::unique_ptr<plat::Dialog> m_pWait;
    std::unique_ptr<plat::WaitCursor> m_pBusy;  // the busy cursor while starting
    bool m_bStartFailed = false;
    bool m_bClosed = false;
    bool m_bCloseAfterScan = false;
    bool m_bUseSBE = false, m_bVMRExclusive = false, m_bVMRRenderless = false, m_bUseVMR = true;
};
