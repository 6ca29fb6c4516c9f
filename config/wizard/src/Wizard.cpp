/*
 * Assembles the configuration wizard as a property sheet and stores what the user picks on the
 * media pages. The sheet's constructor searches for capture devices first, because the TV page is
 * added only when one is found, which shifts the index of every later page by one. Pages keep a
 * reference to the sheet and are owned by it. The media pages share a base that loads the
 * catalogue file, adds the selected folder and saves it again; each page then writes its own
 * player settings to the profile.
 */
#include "wizard/Wizard.h"

#include <QtCore/QStandardPaths>

#include "app/WaitDlg.h"
#include "controls/ShellTreeCtrl.h"
#include "controls/SysColors.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/dialog/common.h"
#include "plat/dialog/consts.h"
#include "plat/media/devices.h"
#include "plat/registry/profile.h"

using namespace plat;

namespace {
constexpr const char* kWizardCaption = "Nuvadex Configuration Wizard";
// The TV page's template carries the same 315 by 154 as its own literals, so changing the size
// only here would give pages of different sizes.
constexpr int kPageCx = 315, kPageCy = 154;

// Qt returns an empty string when the location cannot be determined; CMediaPage then opens its
// tree without a preselected folder.
std::string UserFolder(QStandardPaths::StandardLocation where) {
    return QStandardPaths::writableLocation(where).toStdString();
}
} // namespace

// --- pages ------------------------------------------------------------------------------------------

CWizardPage::CWizardPage(DialogTemplate tmpl, CWizard& wizard, const char* title, const char* subTitle)
    : PropertyPage(std::move(tmpl)), m_wizard(wizard) {
    setHeader(title, subTitle);
}

DialogTemplate CWizardPage::PageTemplate(int id) {
    DialogTemplate t;
    t.id = id;
    t.caption = kWizardCaption;
    t.cx = kPageCx;
    t.cy = kPageCy;
    return t;
}

// --- the sheet ----------------------------------------------------------------------------------------

CWizard::CWizard(std::string caption, WindowHandle parent, int firstPage)
    : PropertySheet(std::move(caption), true), m_nFirstPage(firstPage) {
    {
        // The wait window covers just the device search and is gone before any page is built.
        CWaitDlg wait(parent);
        wait.Show("Please Wait...");
        m_bTV = false;
        m_Devices.Enumerate();
        m_Devices.LoadCapDefs();
        if (wait.exists()) wait.destroy();
    }
    // Without devices m_pTVPage stays null and the guide-source page has index 0; with them the TV
    // page takes index 0 and the guide source moves to 1.
    if (m_Devices.GetCount() > 0) {
        m_bTV = true;
        m_pTVPage = std::make_unique<CTVPage>(*this);
        addPage(m_pTVPage.get());
    }
    m_pEPGPage = std::make_unique<CEPGPage>(*this);
    m_pEPGPage1 = std::make_unique<CEPGPage1>(*this);
    m_pEPGPage2 = std::make_unique<CEPGPage2>(*this);
    m_pMusicPage = std::make_unique<CMusicPage>(*this);
    m_pDVDPage = std::make_unique<CDVDPage>(*this);
    m_pVideosPage = std::make_unique<CVideosPage>(*this);
    m_pPhotosPage = std::make_unique<CPhotosPage>(*this);
    // This order is the order of the pages. The two pages after the guide source must directly
    // follow it, since OnSkip jumps over them by count. The sheet gets raw pointers; the members
    // keep ownership.
    for (PropertyPage* p : std::initializer_list<PropertyPage*>{m_pEPGPage.get(), m_pEPGPage1.get(), m_pEPGPage2.get(),
                                                                m_pMusicPage.get(), m_pDVDPage.get(), m_pVideosPage.get(),
                                                                m_pPhotosPage.get()})
        addPage(p);
    const Image art = LoadResourceImage(":/config/controls/168.png");
    setWizardHeader(art, art);
    setFinishAlwaysShown(true);
    // Registered by control id, before the Skip button itself is created in OnInitDialog.
    onCommand(IDC_SKIP, [this] { OnSkip(); });
}

// Members are destroyed before the PropertySheet base, so leaving this to the base would close
// windows whose page objects no longer exist.
CWizard::~CWizard() {
    // The pages' windows go before the pages.
    if (exists()) destroy();
}

bool CWizard::OnInitDialog() {
    PropertySheet::OnInitDialog();
    Control* back = control(ID_WIZBACK);
    if (back) {
        // Both new positions come from this one rectangle, read before Back moves. With Back at
        // left 200 and width 50, Skip spans 190 to 240 and Back moves to 132 to 182, leaving a gap
        // of 8.
        const Rect r = back->rectInParent();
        // The 10 by 10 size is only a placeholder until the move below.
        if (Control* skip = addControl(pushButton(IDC_SKIP, "Skip", 0, 0, 10, 10, WS_TABSTOP))) {
            skip->move(Rect::fromSize(r.left - 10, r.top, r.width(), r.height()));
            skip->show(SW_SHOW);
        }
        back->move(Rect::fromSize(r.left - r.width() - 18, r.top, r.width(), r.height()));
    }
    if (Control* cancel = control(IDCANCEL)) cancel->show(SW_HIDE);
    // Zero or less leaves the sheet on the page it opens with.
    if (m_nFirstPage > 0) SetActivePage(m_nFirstPage);
    return true;
}

// On the last page Skip acts as Finish. On the guide-source page it also passes over its two
// follow-up pages: from index 1 it goes to 4, the music page.
void CWizard::OnSkip() {
    const int a = getActiveIndex(), n = pageCount();
    if (a + 1 == n) pressButton(ID_WIZFINISH);
    else if (a == GuideSourceIndex()) SetActivePage(a + 3);
    else SetActivePage(a + 1);
}

// --- media pages --------------------------------------------------------------------------------------

void SelectTreeFolder(CShellTreeCtrl1& tree, const std::string& path) {
    // A path without a slash cannot be followed through the tree, so the selection is left as it
    // is.
    if (path.find('/') == std::string::npos) return;
    // Whether the item's path is the wanted path or one of the folders above it.
    auto leads = [&](const std::string& p) {
        if (p.empty() || p.size() > path.size() || !iequals(path.substr(0, p.size()), p)) return false;
        // The match must end at a folder boundary: "/home/us" does not lead to "/home/user",
        // because the next character is "e" and not a slash. The root "/" passes through its own
        // trailing slash.
        return p.size() == path.size() || p.back() == '/' || path[p.size()] == '/';
    };
    // Goes down one level per round. For "/home/user/Music" it selects "/", "/home", "/home/user"
    // and then the folder itself. If a level has no match, the deepest folder found so far stays
    // selected.
    TreeItem item = tree.getRootItem();
    while (item) {
        TreeItem found = 0;
        for (TreeItem i = item; i; i = tree.getNextSiblingItem(i))
            if (leads(tree.GetItemPath(i))) {
                found = i;
                break;
            }
        if (!found) return;
        tree.selectItem(found);
        // Expanded before its first child is asked for, so that a branch filled on expansion has
        // children to search.
        tree.expand(found, TVE_EXPAND);
        const std::string p = tree.GetItemPath(found);
        // Since leads rejects longer paths, this is true only when the whole path is reached,
        // ignoring case.
        if (p.size() >= path.size() && iequals(p.substr(0, path.size()), path)) return;
        item = tree.getChildItem(found);
    }
}

// Fills in renderer settings without overriding a choice. 100 stands for a missing entry. If both
// are missing, 1 and 0 are written; if only UseVMR is missing, or it holds something other than 1,
// nothing changes. When UseVMR is or becomes 1, a missing deinterlace name is added as well.
void SetPlayerRendererDefaults(const std::string& profileName) {
    Profile p = appProfile().withProfileName(profileName);
    const int useVMR = p.getInt("Player", "UseVMR", 100);
    const int force7 = p.getInt("Player", "ForceVMR7", 100);
    if (useVMR == 100) {
        if (force7 != 100) return;
        p.writeInt("Player", "UseVMR", 1);
        p.writeInt("Player", "ForceVMR7", 0);
    } else if (useVMR != 1) {
        return;
    }
    // "BB" plays the same part as 100 above: the value read back when no name is stored.
    if (p.getString("Player", "VMRDeinterlaceName", "BB") == "BB") p.writeString("Player", "VMRDeinterlaceName", "Pixel Adaptive");
}

CMediaPage::CMediaPage(DialogTemplate tmpl, CWizard& wizard, const char* title, const char* subTitle, std::string folder,
                       bool drives)
    : CWizardPage(std::move(tmpl), wizard, title, subTitle), m_sFolder(std::move(folder)), m_bDrives(drives) {}

// Finds the tree only after OnInitDialog has attached the class to the plain control; callers
// check for null.
CShellTreeCtrl1* CMediaPage::Tree() const { return controlAs<CShellTreeCtrl1>(IDC_TREE); }

bool CMediaPage::OnInitDialog() {
    PropertyPage::OnInitDialog();
    if (auto* tree = dynamic_cast<CShellTreeCtrl1*>(subclassDlgItem(IDC_TREE, std::make_unique<CShellTreeCtrl1>()))) {
        // The root is set first, because SelectTreeFolder starts its walk from the root item.
        tree->SetRoot(std::nullopt, false);
        if (!m_sFolder.empty()) SelectTreeFolder(*tree, m_sFolder);
    }
    if (m_bDrives)
        if (auto* drives = controlAs<ComboBox>(IDC_DRIVE)) {
            // With no optical drive the list stays empty and has no selection, and the Next
            // handlers then store no drive.
            for (const std::string& d : opticalDrives()) drives->addString(d);
            if (drives->getCount() > 0) drives->setCurSel(0);
        }
    return true;
}

// Returns false only when no folder is selected, and then saves nothing. A folder that is already
// known still returns true, so the wizard can move on.
bool CMediaPage::AddCatalogFolder(int nModule, const char* name, const char* ext) {
    std::string aside;
    // The file is read afresh on each call, since other pages add to it as well. A non-empty aside
    // names the copy kept of an unreadable file; the work continues after the warning.
    LoadCatalogs(m_modules, dataFolder(), &aside);
    if (!aside.empty())
        messageBox(handle(), "The catalogue file could not be read. It was kept as " + aside + ".", kWizardCaption,
                   MB_OK | MB_ICONWARNING);
    CShellTreeCtrl1* tree = Tree();
    const std::string path = tree ? tree->GetSelectedPath() : std::string();
    if (path.empty()) {
        m_modules.clear();
        return false;
    }
    // Used for comparison only; the record below keeps the path as it was picked.
    const std::string cmp = toUpper(trim(path));
    CCatModule* module = m_modules.Find(nModule);
    bool known = false;
    if (!module) {
        auto m = std::make_unique<CCatModule>();
        m->m_nModule = nModule;
        // The pointer remains valid after the move, because moving a unique_ptr does not move the
        // object it owns.
        module = m.get();
        m_modules.push_back(std::move(m));
    } else {
        for (const CCatRec& c : module->m_arCatalogs)
            known = known || toUpper(trim(c.m_sPath)).find(cmp) != std::string::npos;
    }
    if (!known) {
        CCatRec c;
        c.m_sName = name;
        c.m_sPath = path;
        c.m_sExt = ext;
        module->m_arCatalogs.push_back(c);
    }
    SaveCatalogs(m_modules, dataFolder());
    // Only music and videos have browse settings to reset here; photos leave them alone.
    if (nModule == CCatModule::modMusic) ResetBrowseSettings(appProfile(), 1);
    else if (nModule == CCatModule::modVideos) ResetBrowseSettings(appProfile(), 0);
    m_modules.clear();
    return true;
}

namespace {

// With a drive row the tree is 112 high and ends at 128, above the row at 133. Without one it is
// 131 high and ends at 147, still inside the page height of 154.
DialogTemplate MediaTemplate(int id, const char* label, bool drives, bool onDisk) {
    DialogTemplate t;
    t.id = id;
    t.caption = kWizardCaption;
    t.cx = kPageCx;
    t.cy = kPageCy;
    // With onDisk the label becomes a check box, which CDVDPage uses to enable the tree.
    if (onDisk) t.controls.push_back(checkBox(CMediaPage::IDC_ON_DISK, label, 7, 4, 250, 10, WS_TABSTOP));
    else t.controls.push_back(ltext(IDC_STATIC, label, 7, 5, 250, 8));
    t.controls.push_back(ctl("SysTreeView32", CMediaPage::IDC_TREE, "", 7, 16, 301, drives ? 112 : 131,
                             WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | TVS_HASLINES | TVS_HASBUTTONS |
                                 TVS_LINESATROOT | TVS_SHOWSELALWAYS));
    if (drives) {
        t.controls.push_back(ltext(1368, onDisk ? "DVD Drive:" : "CD Drive:", 7, 135, 45, 8));
        t.controls.push_back(comboBox(CMediaPage::IDC_DRIVE, 55, 133, 120, 80, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP));
    }
    return t;
}

} // namespace

CMusicPage::CMusicPage(CWizard& wizard)
    : CMediaPage(MediaTemplate(IDD, "Select Your Music Location:", true, false), wizard, "Music",
                 "Select CD Drive and Music files locations", UserFolder(QStandardPaths::MusicLocation), true) {}

int CMusicPage::OnWizardNext() {
    // Without a folder the rest is skipped too, so neither the CD drive nor the player defaults
    // are stored.
    if (!AddCatalogFolder(CCatModule::modMusic, "Music", "mp3;wma;wav;cda;ape")) return 0;
    Profile& p = appProfile();
    if (auto* drives = controlAs<ComboBox>(IDC_DRIVE); drives && drives->getCurSel() >= 0)
        p.writeString("Music", "CDDrive", drives->getLBText(drives->getCurSel()));
    // 100 again marks a missing entry, so an existing player type is kept.
    if (p.getInt("Music", "PlayerType", 100) == 100) p.writeInt("Music", "PlayerType", 1);
    if (p.getString("Music", "InitView").empty()) p.writeString("Music", "InitView", "_music1_");
    return 0;
}

int CMusicPage::OnWizardBack() {
    // Back always lands on the guide-source page, also after its provider and channel pages.
    return CEPGPage::IDD;
}

CDVDPage::CDVDPage(CWizard& wizard)
    : CMediaPage(MediaTemplate(IDD, "Select DVDs on Hard Drive location:", true, true), wizard, "DVD",
                 "Select Your DVD Drive and Hard Drive Location", UserFolder(QStandardPaths::MoviesLocation), true) {
    onCommand(IDC_ON_DISK, [this] { OnOnDisk(); });
}

bool CDVDPage::OnInitDialog() {
    CMediaPage::OnInitDialog();
    // Brings the tree in line with the check box at the start; the base call must come first
    // because it sets up the tree.
    OnOnDisk();
    return true;
}

void CDVDPage::OnOnDisk() {
    if (Control* t = control(IDC_TREE)) t->enable(isDlgButtonChecked(IDC_ON_DISK) == BST_CHECKED);
}

int CDVDPage::OnWizardNext() {
    // An unticked box skips the catalogue and goes on to store the drive. A ticked box without a
    // selected folder ends here. The folder goes into the videos module, which CVideosPage fills
    // too.
    if (isDlgButtonChecked(IDC_ON_DISK) == BST_CHECKED && !AddCatalogFolder(CCatModule::modVideos, "DVD", CWizard::kExtVideos))
        return 0;
    SetPlayerRendererDefaults("KetDVDPlayer");
    Profile& p = appProfile();
    if (auto* drives = controlAs<ComboBox>(IDC_DRIVE); drives && drives->getCurSel() >= 0)
        p.writeString("DVD", "Drive", drives->getLBText(drives->getCurSel()));
    // CVideosPage writes the same key under the same condition, so the page completed first sets
    // it.
    if (p.getString("DVD", "InitView").empty()) p.writeString("DVD", "InitView", "_movies1_");
    return 0;
}

CVideosPage::CVideosPage(CWizard& wizard)
    : CMediaPage(MediaTemplate(IDD, "Select Your Videos Location:", false, false), wizard, "Videos",
                 "Select Your Videos Root Directory", UserFolder(QStandardPaths::MoviesLocation), false) {}

int CVideosPage::OnWizardNext() {
    if (!AddCatalogFolder(CCatModule::modVideos, "Videos", CWizard::kExtVideos)) return 0;
    SetPlayerRendererDefaults("KetFilePlayer");
    Profile& p = appProfile();
    if (p.getString("DVD", "InitView").empty()) p.writeString("DVD", "InitView", "_movies1_");
    return 0;
}

CPhotosPage::CPhotosPage(CWizard& wizard)
    : CMediaPage(MediaTemplate(IDD, "Select Your Photos Location:", false, false), wizard, "Photos",
                 "Select Your Photos Root Directory", UserFolder(QStandardPaths::PicturesLocation), false) {}

// Returns -1 in both cases, so the page does not advance by itself. A folder that was added or
// already known ends the wizard through the Finish button; without a selection the button is not
// pressed.
int CPhotosPage::OnWizardNext() {
    if (AddCatalogFolder(CCatModule::modPhotos, "Photos", "jpg;bmp;gif;png")) m_wizard.pressButton(ID_WIZFINISH);
    return -1;
}
