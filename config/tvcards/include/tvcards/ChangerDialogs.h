#pragma once
// The settings dialogs of a line-up's external channel changer, opened by the Channels page's
// "Settings..." button: the four commands of the program and Girder changers, the IR tuner
// library or driver, the USB-UIRT digits and the serial port of the DTC2000 cable.
#include <array>
#include <string>

#include "plat/dialog/dialog.h"

struct CTuneProfile;
class CTunerSettings;

// The value at index of HKLM HARDWARE\DEVICEMAP\SERIALCOMM: its name (the port's device)
// and its text (the port's COM name). False when the key is missing, the index is past the
// last value or the value is not text.
bool ReadSerialCommValue(int index, std::string& data, std::string& name);

// The zero-based port number of a COM name: k - 1 for "COM<k>" (the TV control opens the
// k-th port of the list); 0 for a name without that form.
int SerialPortNumber(const std::string& comName);

// Channel change commands of "Run Program" (program command lines) or "Girder" (event names).
class CIRTRans : public plat::Dialog {
public:
    static constexpr int IDD = 164;
    enum {
        IDC_CHANGE = 1210, IDC_NEXT = 1211, IDC_PREV = 1212, IDC_LAST = 1213,
        IDC_BROWSE_CHANGE = 1427, IDC_BROWSE_NEXT = 1428, IDC_BROWSE_PREV = 1429, IDC_BROWSE_LAST = 1430,
        IDC_SEND_DIGIT = 1230,
        IDC_LABEL_CHANGE = 1309, IDC_LABEL_NEXT = 1340, IDC_LABEL_PREV = 1341, IDC_LABEL_LAST = 1342,
    };
    static plat::DialogTemplate Template();
    CIRTRans();
    bool OnInitDialog() override;
    void OnOK() override;
    void OnBrowse(int index);

    std::array<std::string, 4> m_arCommands;  // change, next, previous, last
    bool m_bSendDigit = false;
    bool m_bGirder = false;
};

// The "IRTuner Compatible" changer: an IR tuner library, or an IR driver with its remote file.
class CIRSettings : public plat::Dialog {
public:
    static constexpr int IDD = 150;
    enum {
        IDC_USE_TUNER = 1200, IDC_USE_DRIVER = 1201, IDC_TUNER_PATH = 1210, IDC_TUNER_BROWSE = 1103,
        IDC_DRIVER_PATH = 1211, IDC_DRIVER_BROWSE = 1430, IDC_REMOTE_PATH = 1213, IDC_REMOTE_BROWSE = 1431,
        IDC_PORT = 1220, IDC_PAD = 1216, IDC_REPEAT = 1214, IDC_DELAY = 1215, IDC_ENTER = 1230, IDC_SEND_DIGIT = 1231,
    };
    static plat::DialogTemplate Template();
    CIRSettings(CTunerSettings* settings, CTuneProfile& profile);
    bool OnInitDialog() override;
    void OnOK() override;
    // Enables the controls of the chosen form.
    void EnableForm();
    void OnBrowse(int button);

private:
    CTunerSettings* m_pSettings;
    CTuneProfile& m_profile;
};

// The "DTC2000 series serial control" changer's port.
class CDTPort : public plat::Dialog {
public:
    static constexpr int IDD = 165;
    enum { IDC_PORT = 1220 };
    static plat::DialogTemplate Template();
    CDTPort();
    bool OnInitDialog() override;
    void OnOK() override;

    int m_nPort = -1;  // zero-based; -1 none
};

// The USB-UIRT changer: how the digits of a channel number are sent.
class CUSBUirtSettings : public plat::Dialog {
public:
    static constexpr int IDD = 1270;
    enum { IDC_PAD = 1216, IDC_REPEAT = 1214, IDC_DELAY = 1215, IDC_ENTER = 1230, IDC_SEND_DIGIT = 1231 };
    static plat::DialogTemplate Template();
    explicit CUSBUirtSettings(CTuneProfile& profile);
    bool OnInitDialog() override;
    void OnOK() override;

private:
    CTuneProfile& m_profile;
};
