#pragma once
// The Lineup dialog: one tune profile of a tuner with the line-up of the same name, built
// from the guide's channel list, the channels the scanner tuned, the digital companion's
// line-up or typed in; the guide list and the tuner's line-ups are written back when the
// opener commits the result.
#include <functional>
#include <memory>
#include <string>

#include "controls/ExtListCtrl.h"
#include "plat/dialog/dialog.h"
#include "plat/dialog/control.h"
#include "records/records.h"
#include "tv/Lineups.h"

class CTVSettings;
class CTunerSettings;
class CTuneDef;
struct CTuneProfile;
namespace plat {
class Dispatch;
}

// The line-up list: the entries of the line-up being edited, then an empty row for a new one.
class CChannelDef : public CExtListCtrl {
public:
    enum { colImage = 0, colId, colName, colNumber, colEntry, colInfoId, colProfile, colConnection, colInput, colVideoCap,
           colDigital, colSubChannel };
    explicit CChannelDef(CTuneDef& dlg) : m_dlg(dlg) {}
    bool EndEdit(bool bSave) override;
    void BeginEdit(bool bLoad) override;

private:
    CTuneDef& m_dlg;
};

// Where the dialog finds the tuner's other tune profiles: the Channels page's list of them.
struct CLineupOwnerProfiles {
    // The profile of that name (ignoring case), or null.
    std::function<CTuneProfile*(const std::string&)> find;
    // Appends a profile to the page's list and the tuner's record and refreshes the page.
    std::function<void(const CTuneProfile&)> add;
};

class CTuneDef : public plat::Dialog {
public:
    static constexpr int IDD = 149;
    enum {
        IDC_NAME = 1210, IDC_CONNECTION = 1128, IDC_INPUT_TYPE = 1132, IDC_CARD_INPUT = 1135, IDC_MODE = 1127,
        IDC_GUIDE = 1013, IDC_COPY_ID = 1009, IDC_COPY_CHANNEL = 1007, IDC_ADD_ALL = 1008, IDC_LINEUP = 1131,
        IDC_UP = 1017, IDC_DOWN = 1018, IDC_CLEAR = 1016, IDC_DELETE = 1302, IDC_ADD_TUNED = 1020, IDC_SORT = 1021,
        IDC_ADD_DIGITAL = 1022,
    };
    static constexpr const char* kClearQuestion = "Lineup data will be erased.\r\nDo you want to continue ?";
    static constexpr const char* kDigitalProfile = "DTV_ANL1";
    enum { imgEmpty = 4, imgEntry = 6 };

    static plat::DialogTemplate Template();
    CTuneDef(plat::WindowHandle parent, int deviceKind);
    ~CTuneDef() override;

    // Set by the opener before the dialog runs.
    bool m_bNew = false;
    bool m_bCanRename = true;
    CTunerSettings* m_pSettings = nullptr;
    CTVSettings* m_pOwner = nullptr;
    CTuneProfile* m_pProfile = nullptr;
    CLineupOwnerProfiles m_ownerProfiles;

    bool OnInitDialog() override;
    void OnOK() override;
    // Records the profile's line-up under its name and writes channels.xml and lineups.xml.
    void CommitLineup();
    int FindLineup(const std::string& name) const;
    // The channel map file chooser of a page's "..." button: the chosen .ini file's full
    // path goes into the page's edit 1124.
    static void ChooseChannelMapFile(plat::Dialog& page);

    // The commands.
    void OnCopyEpgId();
    void OnCopyEpgChannel();
    void OnAddAllEpg();
    void OnUp();
    void OnDown();
    void OnClearLineup();
    void OnDeleteLine();
    void OnSort();
    void OnAddTuned();
    void OnAddDigital();

    // The line-up being edited: the separate one of a new profile, else the current one.
    CChannelTransArray* Lineup();
    void FillLineupList();
    // Writes the cells of row from entry.
    void FillRow(int row, const CChannelData& c);

    const CChannelTransArray& Guide() const { return m_arGuide; }
    const CLineupArray& Lineups() const { return m_arLineups; }
    CChannelDef* LineupList() const { return m_pList; }
    CExtListCtrl* GuideList() const { return m_pGuideList; }
    int DeviceKind() const { return m_nDeviceKind; }

    // The device of the table that carries the digital channels of this analogue tuner:
    // the first digital device whose tuner name, cut at its first blank, equals the
    // capture filter name cut the same way. -1 when there is none.
    int FindCompanion() const;

private:
    friend class CChannelDef;
    std::string DeviceName() const;
    plat::Dispatch* TV() const;
    bool CallTunerFunc(int func, int& value) const;
    static bool HaveInstallation();
    // The entry row that is selected (-1 for none or the empty row).
    int SelectedEntry() const;
    void AppendRowFor(int index);

    int m_nDeviceKind;
    CChannelTransArray m_arGuide;
    CLineupArray m_arLineups;
    std::unique_ptr<CChannelTransArray> m_pNewLineup;
    int m_nCurLineup = -1;
    CChannelDef* m_pList = nullptr;
    CExtListCtrl* m_pGuideList = nullptr;
    plat::ImageList m_images{16, 16};
};

// The profile name as the dialog leaves it: . " ' : ; \ / ? * > < | as blanks, trimmed,
// blanks as "_".
std::string CleanProfileName(const std::string& name);
