#pragma once
// The TV control's settings sheet: a tab control over five pages (General, Video, Audio,
// Channels, Recording). A page is made when its tab is first chosen, fills itself from the
// controller then, and writes back on the sheet's OK; pages never shown write nothing.
#include <cstdint>
#include <string>
#include <vector>

#include "plat/dialog/control.h"
#include "plat/dialog/dialog.h"

class CTVCont;

// Resource and control ids of the sheet.
constexpr int IDD_SETTINGS = 103;
constexpr int IDC_SETTINGS_TABS = 1089;
constexpr int IDD_SET_GENERAL = 2048;
constexpr int IDD_SET_VIDEO = 2049;
constexpr int IDD_SET_RECORDING = 2050;
constexpr int IDD_SET_CHANNELS = 2051;
constexpr int IDD_SET_AUDIO = 2052;

plat::DialogTemplate SettingsTemplate();
plat::DialogTemplate SetGeneralTemplate();
plat::DialogTemplate SetVideoTemplate();
plat::DialogTemplate SetAudioTemplate();
plat::DialogTemplate SetChannelsTemplate();
plat::DialogTemplate SetRecordingTemplate();

// What all pages share: the controller and command routing by notification code.
class CSetPage : public plat::Dialog {
public:
    explicit CSetPage(plat::DialogTemplate t) : plat::Dialog(std::move(t)) {}
    CTVCont* m_pTV = nullptr;
    plat::WindowHandle m_hOwner = plat::kNoWindow;  // the sheet: owner of nested dialogs
    // Writes the controls into the controller (the sheet calls it on OK).
    void OnOK() override = 0;
    void OnCancel() override {}

protected:
    // A command of a control with its notification code; true when handled.
    virtual bool OnCommand(int id, int code) {
        (void)id, (void)code;
        return false;
    }
    plat::LResult windowProc(plat::MessageId msg, plat::WParam wParam, plat::LParam lParam) override;
    bool Checked(int id) const;
    bool Enabled(int id) const;
    void Enable(int id, bool on);
    void Check(int id, bool on);
    plat::ComboBox* Combo(int id) const;
    // The item value of the selection; def when nothing is selected.
    int64_t SelectedData(int id, int64_t def) const;
};

class CSetGeneral final : public CSetPage {
public:
    CSetGeneral();
    bool OnInitDialog() override;
    void OnOK() override;
    void OnFilterSettings();

private:
    bool OnCommand(int id, int code) override;
    // The decoders' table rows shown, plus a name the table lacks at the end.
    std::vector<std::string> m_aVideoDecoders, m_aAudioDecoders;
};

class CSetVideo final : public CSetPage {
public:
    CSetVideo();
    bool OnInitDialog() override;
    void OnOK() override;
    void OnUseVMR();
    void OnCapturePin();
    void OnDScaler();
    std::vector<std::string> m_aModeIds;  // the renderer's mode ids after "None"

private:
    bool OnCommand(int id, int code) override;
};

class CSetAudio final : public CSetPage {
public:
    CSetAudio();
    bool OnInitDialog() override;
    void OnOK() override;
    int m_nSoundCardPos = -1;
};

class CSetChannels final : public CSetPage {
public:
    CSetChannels();
    bool OnInitDialog() override;
    void OnOK() override;
};

class CSetRecording final : public CSetPage {
public:
    CSetRecording();
    bool OnInitDialog() override;
    void OnOK() override;
    void OnTypeChange();
    void OnBrowseRecorded();
    void OnBrowseBackup();
    void OnVideoSettings();
    void OnAudioSettings();

private:
    bool OnCommand(int id, int code) override;
    void Browse(int editId, const char* title, bool dataFolderWhenEmpty);
};

class CCSettings final : public plat::Dialog {
public:
    CCSettings();
    ~CCSettings() override;
    CTVCont* m_pTV = nullptr;
    CSetGeneral m_General;
    CSetVideo m_Video;
    CSetAudio m_Audio;
    CSetChannels m_Channels;
    CSetRecording m_Recording;
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnTabChange();
    CSetPage* Page(int index);

protected:
    plat::LResult windowProc(plat::MessageId msg, plat::WParam wParam, plat::LParam lParam) override;
};
