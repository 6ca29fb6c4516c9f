/*
 * Runs the music settings page: options come from the application profile into the controls, the
 * user picks and names audio outputs, and saving writes it back. CMusicSet keeps the outputs in
 * m_zones, and its list control CZoneDef edits those records directly, so row N of the list and
 * m_zones[N] have to stay the same device. OnInitDialog enumerates the devices, lays the stored
 * definitions over them and only then fills the list. SaveSettings reads the controls and hands
 * m_zones to SaveAudioDevDefs.
 */
#include "media/MusicSet.h"

#include <cctype>

#include "controls/ListEdit.h"
#include "media/DesignViews.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/dialog/consts.h"
#include "plat/dialog/control.h"
#include "plat/media/devices.h"
#include "plat/registry/profile.h"
#include "store/audiodevdefs.h"
#include "tvcards/TVSettings.h"

using namespace plat;

bool CZoneDef::EndEdit(bool bSave) {
    // The edit state is copied before the base call, which ends the edit and may reset these
    // members.
    const bool wasEditing = m_bEditing;
    const int row = m_nEditRow, col = m_nEditCol;
    if (!CExtListCtrl::EndEdit(bSave)) return false;
    // Only a saved edit of the name column goes back to the record. The row is checked against
    // m_zones because it is used as an index, and -1 would wrap to a huge value in the cast.
    if (wasEditing && bSave && col == CMusicSet::colName && row >= 0 &&
        static_cast<size_t>(row) < m_owner.m_zones.size())
        m_owner.m_zones[static_cast<size_t>(row)].m_sName = getItemText(row, col);
    return true;
}

// Refuses to open the editor on a device that is not in use, so a name can be typed only after the
// device is switched on. m_nEditRow must already be set, as windowProc does.
void CZoneDef::BeginEdit(bool bLoad) {
    const int row = m_nEditRow;
    if (row >= 0 && static_cast<size_t>(row) < m_owner.m_zones.size() && !m_owner.m_zones[static_cast<size_t>(row)].m_bUse)
        return;
    CExtListCtrl::BeginEdit(bLoad);
}

bool CZoneDef::OnChildNotify(NMHDR& hdr, LResult* result) {
    if (hdr.code == NM_CLICK) {
        OnClick(reinterpret_cast<NMITEMACTIVATE&>(hdr).ptAction);
        return false;
    }
    return CExtListCtrl::OnChildNotify(hdr, result);
}

// Handles the request to edit a cell, with the column in wParam and the row in lParam. A running
// edit is saved first; if that fails, the old cell stays in edit and the request is dropped.
LResult CZoneDef::windowProc(MessageId msg, WParam wParam, LParam lParam) {
    if (msg == kEditCell) {
        if (m_bEditing && !EndEdit(true)) return 0;
        m_nEditCol = static_cast<int>(wParam);
        m_nEditRow = static_cast<int>(lParam);
        BeginEdit(true);
        // BeginEdit may have refused the row, so focus moves only when an editor is really open.
        if (m_bEditing && GetEditBox()) GetEditBox()->setFocus();
        return 0;
    }
    return CExtListCtrl::windowProc(msg, wParam, lParam);
}

void CZoneDef::OnClick(Point pt) {
    int col = -1, row = -1;
    // Only the first 24 pixels, where the image of the device column sits, act as a switch. A
    // click further right leaves the state alone.
    if (!HitTest(pt, &col, &row) || col != CMusicSet::colDevice || pt.x >= 24) return;
    const int sel = GetSelectedItem();
    if (sel < 0 || static_cast<size_t>(sel) >= m_owner.m_zones.size()) return;
    // The record and the row image change together, which keeps the list in step with what
    // SaveAudioDevDefs will write.
    CZoneRec& z = m_owner.m_zones[static_cast<size_t>(sel)];
    z.m_bUse = !z.m_bUse;
    SetItemImage(sel, z.m_bUse ? CMusicSet::imgInUse : CMusicSet::imgNotInUse);
}

// Turns typed text into the stored drive value. A path starting with a slash is kept as it is;
// otherwise the first letter decides, so " d: " becomes "D:\" and "7" or blank text gives an empty
// string.
std::string CDDriveValue(const std::string& text) {
    const std::string t = trim(text);
    if (!t.empty() && t[0] == '/') return t;
    const std::string up = toUpper(t);
    if (up.empty() || up[0] < 'A' || up[0] > 'Z') return {};
    return std::string(1, up[0]) + ":\\";
}

DialogTemplate CMusicSet::Template() {
    DialogTemplate t;
    t.id = IDD;
    t.cx = 436;
    t.cy = 252;
    t.style = WS_CHILD | DS_SETFONT | DS_CONTROL;
    const uint32_t tab = WS_TABSTOP;
    t.controls = {
        ltext(-1, "CD Drive:", 7, 9, 70, 8),
        editText(IDC_CD_DRIVE, 80, 7, 100, 12, ES_AUTOHSCROLL | tab),
        ltext(-1, "CD Copy Encoding:", 7, 25, 70, 8),
        comboBox(IDC_ENCODING, 80, 23, 160, 100, CBS_DROPDOWNLIST | WS_VSCROLL | tab),
        checkBox(IDC_AUTO_META, "Auto. Download Info  for CD Drives", 7, 41, 200, 10, BS_AUTOCHECKBOX | tab),
        checkBox(IDC_AUTO_ART, "Auto. Download Cover for CD Drives", 7, 54, 200, 10, BS_AUTOCHECKBOX | tab),
        checkBox(IDC_AUTO_PLAY, "Start Playing when Queuing ", 7, 67, 200, 10, BS_AUTOCHECKBOX | tab),
        ltext(-1, "Player Type:", 7, 84, 70, 8),
        comboBox(IDC_PLAYER, 80, 82, 160, 100, CBS_DROPDOWNLIST | WS_VSCROLL | tab),
        ltext(-1, "Use Design View:", 7, 100, 70, 8),
        comboBox(IDC_VIEW, 80, 98, 160, 100, CBS_DROPDOWNLIST | WS_VSCROLL | tab),
        ltext(-1, "Audio Output Zones:", 7, 118, 100, 8),
        ctl("SysListView32", IDC_ZONES, "", 7, 128, 420, 96,
            LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_OWNERDRAWFIXED | WS_BORDER | tab | WS_CHILD | WS_VISIBLE),
    };
    return t;
}

CMusicSet::CMusicSet() : Dialog(Template()) {}

LResult CMusicSet::windowProc(MessageId msg, WParam wParam, LParam lParam) {
    if (msg == WM_COMMAND && loWord(wParam) == IDC_AUTO_META && hiWord(wParam) == BN_CLICKED) {
        // Cover download depends on info download, so its box is usable only while the other is
        // checked. OnInitDialog applies the same rule to the loaded values.
        if (Control* c = control(IDC_AUTO_ART)) c->enable(isDlgButtonChecked(IDC_AUTO_META) == BST_CHECKED);
        return 0;
    }
    return Dialog::windowProc(msg, wParam, lParam);
}

std::string CMusicSet::DataFolder() const { return m_sDataFolder.empty() ? plat::dataFolder() : m_sDataFolder; }

CZoneDef* CMusicSet::Zones() const { return controlAs<CZoneDef>(IDC_ZONES); }

bool CMusicSet::OnInitDialog() {
    Dialog::OnInitDialog();
    const Profile& p = appProfile();
    checkDlgButton(IDC_AUTO_META, p.getInt("Music", "AutoDiscMeta", 1) ? BST_CHECKED : BST_UNCHECKED);
    checkDlgButton(IDC_AUTO_ART, p.getInt("Music", "AutoCDArt", 0) ? BST_CHECKED : BST_UNCHECKED);
    checkDlgButton(IDC_AUTO_PLAY, p.getInt("Music", "AutoPlay", 0) ? BST_CHECKED : BST_UNCHECKED);
    control(IDC_AUTO_ART)->enable(isDlgButtonChecked(IDC_AUTO_META) == BST_CHECKED);
    auto* enc = controlAs<ComboBox>(IDC_ENCODING);
    for (const char* s : {"Raw Wave", "Windows Media Audio 128kbps 44.1KHz", "MP3 56/128kbps 44.1KHz"}) enc->addString(s);
    // The stored number is the position in the list above, so reordering those strings would
    // change the meaning of saved settings. The default 1 picks the Windows Media entry.
    enc->setCurSel(p.getInt("Music", "CDEncoding", 1));
    std::string drive = p.getString("Music", "CDDrive", "");
    // With no stored drive the first optical drive found is offered; without one the field stays
    // empty.
    if (drive.empty()) {
        const std::vector<std::string> drives = opticalDrives();
        if (!drives.empty()) drive = drives.front();
    }
    setDlgItemText(IDC_CD_DRIVE, drive);
    m_sInitView = p.getString("Music", "InitView", "");
    auto* player = controlAs<ComboBox>(IDC_PLAYER);
    for (const char* s : {"Internal", "Windows Media Player", "Winamp (5.0 or Better)", "Foobar2000 (0.8 or Better)"})
        player->addString(s);
    player->setCurSel(p.getInt("Music", "PlayerType", 0));

    auto* list = new CZoneDef(*this);
    if (list->Attach(IDC_ZONES, this)) {
        BuildDeviceImages(m_images);
        // The list gets the address of m_images, a member of this page, so the images have to be
        // built before this and outlive the list.
        list->SetSmallImageList(&m_images);
        list->DeleteAllColumns(true);
        // The column order must match the cell order of the rows built below: device first, then
        // friendly name.
        list->m_aColumns.push_back(std::make_unique<CColumnData>(colEdit, sortNone, "Use Device", 0, 200, true));
        list->m_aColumns.push_back(std::make_unique<CColumnData>(colEdit, sortNone, "> Friendly Name", 0, 150, true));
        list->m_nSelStyle = 1;
        list->m_nGridStyle = 3;
        list->m_bSortable = false;
        list->CreateEditors();
    } else {
        delete list;
        list = nullptr;
    }
    // The audio outputs; the first one is in use until the file says otherwise.
    m_zones.clear();
    for (const MediaDevice& d : enumerateDevices(DeviceCategory::AudioRenderer)) {
        if (d.friendlyName == "Primary Sound Driver") continue;
        CZoneRec z;
        z.m_sDevice = d.friendlyName;
        // True only for the first device that is kept, since m_zones is still empty then. A
        // skipped "Primary Sound Driver" entry does not use up that place.
        z.m_bUse = m_zones.empty();
        m_zones.push_back(std::move(z));
    }
    // Has to run before the rows are built, because they copy the name and the in-use image from
    // m_zones.
    LoadAudioDevDefs();
    if (list) {
        std::vector<ListView::Row> rows;
        for (const CZoneRec& z : m_zones) rows.push_back({{z.m_sDevice, z.m_sName}, z.m_bUse ? imgInUse : imgNotInUse, 0});
        list->insertItems(0, rows);
    }
    FillDesignViewList(controlAs<ComboBox>(IDC_VIEW), ListDesignViews("music.xml", m_sInstallFolder, handle()),
                       m_sInitView, m_viewModules);
    return true;
}

void CMusicSet::LoadAudioDevDefs() {
    if (RegisteredInstallFolder().empty()) return;
    std::vector<CAudioDevDef> defs;
    ReadAudioDevDefs(AudioDevDefsPath(DataFolder()), &defs);  // a damaged file keeps what came before the damage
    // Stored definitions are matched by device name, ignoring case. Each one goes to the first
    // match only, and a definition whose device is absent is ignored.
    for (const CAudioDevDef& d : defs)
        for (CZoneRec& z : m_zones)
            if (iequals(z.m_sDevice, d.m_sDevice)) {
                z.m_sName = d.m_sName;
                z.m_bUse = d.m_bUse;
                break;
            }
}

void CMusicSet::SaveAudioDevDefs() {
    // With no devices found, the stored file is left as it was instead of being replaced by an
    // empty list.
    if (RegisteredInstallFolder().empty() || m_zones.empty()) return;
    std::vector<CAudioDevDef> defs;
    for (const CZoneRec& z : m_zones) defs.push_back({z.m_sDevice, z.m_sName, z.m_bUse});
    WriteAudioDevDefs(AudioDevDefsPath(DataFolder()), defs);
}

void CMusicSet::SaveSettings() {
    Profile& p = appProfile();
    auto checked = [&](int id) { return isDlgButtonChecked(id) == BST_CHECKED ? 1 : 0; };
    p.writeInt("Music", "AutoPlay", checked(IDC_AUTO_PLAY));
    p.writeInt("Music", "AutoDiscMeta", checked(IDC_AUTO_META));
    p.writeInt("Music", "AutoCDArt", checked(IDC_AUTO_ART));
    p.writeInt("Music", "CDEncoding", controlAs<ComboBox>(IDC_ENCODING)->getCurSel());
    // Text that yields no drive is stored as an empty string, which makes OnInitDialog look for an
    // optical drive next time.
    p.writeString("Music", "CDDrive", CDDriveValue(getDlgItemText(IDC_CD_DRIVE)));
    p.writeInt("Music", "PlayerType", controlAs<ComboBox>(IDC_PLAYER)->getCurSel());
    p.writeString("Music", "InitView", SelectedDesignView(controlAs<ComboBox>(IDC_VIEW), m_viewModules));
    SaveAudioDevDefs();
}
