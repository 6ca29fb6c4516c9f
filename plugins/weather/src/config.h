/*
 * Declares the two modal dialogs and the ids that tie their templates to the code;
 * RunSettingsDialog is the way in, and CConfig opens CLocation itself when needed.
 */
#pragma once
// The weather plug-in's "Settings" dialog and its "Select Location" chooser.
#include <vector>

#include "plat/dialog.h"
#include "weather.h"

namespace ndx::weather {

// Dialog ids and control ids are separate sets, so 201 and 202 may occur in both.
constexpr int IDD_SETTINGS = 201;
constexpr int IDD_LOCATION = 202;
constexpr int IDC_LOCATION_TEXT = 201;
constexpr int IDC_UNITS = 202;
constexpr int IDC_LOCATIONS = 203;

class CLocation : public plat::Dialog {
public:
    CLocation(CNDX3Weather& plugin, const std::vector<CLocRec>& matches);
    bool OnInitDialog() override;
    void OnOK() override;
    void DoDataExchange(plat::DataExchange& dx) override;

    plat::ListBox* m_list = nullptr;
    // Index into m_matches, or -1 when no row was chosen.
    int m_iChosen = -1;

private:
    CNDX3Weather& m_plugin;
    // Held by reference, so the caller's vector must outlive the dialog.
    const std::vector<CLocRec>& m_matches;
};

class CConfig : public plat::Dialog {
public:
    explicit CConfig(CNDX3Weather& plugin);
    bool OnInitDialog() override;
    void OnOK() override;
    void DoDataExchange(plat::DataExchange& dx) override;

    plat::ComboBox* m_units = nullptr;

private:
    CNDX3Weather& m_plugin;
};

int RunSettingsDialog(CNDX3Weather& plugin);

} // namespace ndx::weather
