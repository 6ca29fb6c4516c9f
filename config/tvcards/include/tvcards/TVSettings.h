#pragma once
// The TV Cards page: the PC's capture devices and the client tuners the user added, which
// of them the suite uses, the one used for viewing, their names and their order for
// recordings; it opens a device's settings sheet on the TV control it borrows from the
// recording service, and runs the channel scanner for it.
#include <memory>
#include <string>
#include <vector>

#include "controls/ExtListCtrl.h"
#include "pages/ConfigPage.h"
#include "plat/com/object.h"
#include "plat/dialog/control.h"
#include "tv/CaptureDevices.h"
#include "tv/TunerSettings.h"

// The 16-pixel images of a device list: 1 a ticked box, 3 a red tick, 5 an empty box, 7 an
// empty grey box; the others are blank.
void BuildDeviceImages(plat::ImageList& list);

class CTVSettings;
class CWaitDlg;

// The device list: a grid whose rows are the page's devices in list order (a row's
// position is its device's index everywhere on the page).
class CCapDef2 : public CExtListCtrl {
public:
    enum { colDevice = 0, colType, colFriendly, colCurrent, colPriority };
    explicit CCapDef2(CTVSettings& page) : m_page(page) {}
    bool EndEdit(bool bSave) override;
    void BeginEdit(bool bLoad) override;
    // A click in the tick box of column 0 switches the selected row's device on or off.
    void OnClick(plat::Point pt);
    bool OnChildNotify(plat::NMHDR& hdr, plat::LResult* result) override;

private:
    CTVSettings& m_page;
};

class CTVSettings : public CConfigPage {
public:
    static constexpr int IDD = 1255;
    static constexpr int IDC_DEVICES = 1133;
    static constexpr int IDC_ADD_CLIENT = 1104;
    static constexpr int IDC_CONFIGURE = 1385;
    static constexpr int IDC_APPLY = 1012;
    // The TV control's notification message and its error notification.
    static constexpr plat::MessageId WM_NDX_TV_NOTIFY = 0x4B7;
    static constexpr int kTVNotifyError = 99;
    static constexpr const char* kRecorderProgId = "ZTVRec.Ctrl";
    static constexpr const char* kCannotCreate = "Cannot create the TV service.";
    static constexpr const char* kCannotContinue =
        "Cannot continue, please stop the ZTVRec.exe process and restart this application.";
    static constexpr const char* kRecordingQuestion =
        "This device currently recording.\r\nThis will stop the recording.\r\nDo You want to continue ?";
    // Row images: a ticked and an empty box, the current device's red tick and the others' grey box.
    enum { imgInUse = 1, imgCurrent = 3, imgNotInUse = 5, imgNotCurrent = 7 };

    static plat::DialogTemplate Template();
    explicit CTVSettings(plat::WindowHandle parent, bool traceTV = false);
    ~CTVSettings() override;

    bool OnInitDialog() override;
    void OnOK() override { OnApply(); }  // Enter applies
    // Each later visit of the page: the list is rebuilt from the devices found when the
    // page opened and the stored definitions, and the rows refilled.
    virtual void ReloadDefinitions();
    int m_nReloads = 0;

    void ConnectRecorder();
    plat::DispatchRef GetTV(int index);
    void FreeTV(int index);
    // Loads the selected device's settings and borrows its TV control; false when no
    // control could be had (the record stays loaded).
    bool OpenDevice();
    void CloseDevice();
    void OnConfigure();
    void OnTuneChannels();
    void OnApply();
    void OnAddClient();
    void OnTVNotify(plat::WParam wParam);
    // Gives every device in use a distinct recording priority from 0 in the order of the
    // present ones, and -1 to the others.
    static void RenumberPriorities(CCaptureDeviceList& devices);

    // What the settings sheet's pages read.
    CCaptureDeviceList& Devices() { return m_Devices; }
    int OpenIndex() const { return m_nOpenDevice; }
    const CCaptureDevice* OpenDeviceRecord() const { return m_Devices.GetAt(m_nOpenDevice); }
    CTunerSettings* Settings() const { return m_pSettings.get(); }
    plat::Dispatch* TV() const { return m_pTV.get(); }
    plat::Dispatch* Recorder() const { return m_pRecorder.get(); }
    CCapDef2* List() const { return m_pList; }
    int m_nViewCapIndex = 0;

    // Row texts and images of device i.
    std::string TypeText(const CCaptureDevice& d) const;
    std::string CurrentText(int i) const;
    std::string PriorityText(const CCaptureDevice& d) const;
    void FillRow(int row);
    void FillRows();

private:
    friend class CCapDef2;
    void RemoveRow(int row);
    void ShowWait(const char* text);
    void HideWait();
    void Release(bool freeTV);
    plat::HResult CallTV(plat::DispId id, auto&&... args);
    bool m_bTraceTV;
    CCaptureDeviceList m_Devices;
    std::vector<CCaptureDevice> m_arEnumerated;  // as found when the page opened
    plat::DispatchRef m_pTV;
    plat::DispatchRef m_pRecorder;
    plat::DispatchRef m_pSettingsDoc;
    int m_nOpenDevice = -1;
    std::unique_ptr<CTunerSettings> m_pSettings;
    plat::ImageList m_images{16, 16};
    CCapDef2* m_pList = nullptr;
    std::unique_ptr<CWaitDlg> m_pWait;
};
