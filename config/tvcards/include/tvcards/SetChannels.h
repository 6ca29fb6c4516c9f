#pragma once
// Channels (dialog 1251): the tuner's line-ups (its tune profiles), each with its channel
// changing settings and its external channel changer for a set-top box.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "tv/TunerSettings.h"
#include "tvcards/SettingsSet.h"

class CSetChannels : public CTunerSettingsPage {
public:
    static constexpr int IDD = 1251;
    enum {
        IDC_LINEUPS = 1109, IDC_NEW = 1112, IDC_EDIT = 1113, IDC_DELETE = 1114, IDC_MUTE = 1231, IDC_USE_FREQS = 1218,
        IDC_DELAY = 1210, IDC_LOCK = 1208, IDC_LOCK_CHANNEL = 1117, IDC_CHANGER = 1110, IDC_SETTINGS = 1115,
        IDC_TUNE = 1020, IDC_MAP_FILE = 1124, IDC_MAP_BROWSE = 1428,
    };
    // The channel changers, as the item values of 1110.
    enum Changer { chNone = 0, chGirder = 1, chProgram = 2, chIRTuner = 3, chUSBUirt = 4, chDTC = 5, chBlaster = 6 };
    static constexpr const char* kInvalidName = "Invalid name";
    static constexpr const char* kSameName = "Cannot use same name";

    static plat::DialogTemplate Template();
    explicit CSetChannels(CTVSettings& owner);
    bool OnApply() override;

    void OnSelectLineup();  // 1109 changed: store the shown line-up, show the selected one
    void OnChangerChanged();
    void OnLockChanged();
    void OnSettings();
    void OnNew();
    void OnEdit();
    void OnDelete();
    void OnTuneChannels();

    // The page's copies of the line-ups and the one shown.
    const std::vector<std::unique_ptr<CTuneProfile>>& Profiles() const { return m_arProfiles; }
    CTuneProfile* Shown() const { return m_pShown; }
    // The changer chosen in 1110 (its item value), -1 when none is chosen.
    int SelectedChanger() const;
    // Appends a profile to the page's copies and the record and refreshes 1109.
    void AddProfile(const CTuneProfile& p);
    // Whether the IR blaster's library can be loaded.
    static bool BlasterAvailable();
    // Lets a test hand the Lineup dialog its answers before it runs.
    std::function<void(class CTuneDef&)> m_onLineupDialog;

protected:
    void Fill() override;

private:
    // Stores the controls into the shown line-up.
    void Store();
    // Shows the line-up selected in 1109; stores the previous one first when asked.
    void ShowLineup(bool storeFirst);
    void StoreChanger(CTuneProfile& p, int changer);
    void FillChangers();
    void EnableSettings();
    void FillNames();
    // Runs the Lineup dialog on p; true when it ended with OK.
    bool RunLineupDialog(CTuneProfile& p, bool isNew, bool canRename, std::unique_ptr<class CTuneDef>& dlg);
    void ApplyProfiles();
    bool NameTaken(const std::string& name, const CTuneProfile* except) const;

    std::vector<std::unique_ptr<CTuneProfile>> m_arProfiles;
    CTuneProfile* m_pShown = nullptr;
    std::array<std::string, 4> m_arCommands;
    bool m_bSendDigit = true;
    int m_nPort = -1;
    bool m_bBlaster = false;
};
