#pragma once
// The setup wizard: the TV card (when the PC has one), the programme guide's source,
// provider and channels, and the music, DVD, videos and photos folders with the CD and DVD
// drives. Each page saves its choices in its Next step only.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "confguide/EPGConfig.h"
#include "plat/dialog/sheet.h"
#include "store/catalogs.h"
#include "tv/CaptureDevices.h"

class CWizard;
class CShellTreeCtrl1;

namespace plat {
class ListView;
}

// A wizard page with its header texts.
class CWizardPage : public plat::PropertyPage {
public:
    CWizardPage(plat::DialogTemplate tmpl, CWizard& wizard, const char* title, const char* subTitle);
    CWizard& Wizard() const { return m_wizard; }

protected:
    static plat::DialogTemplate PageTemplate(int id);
    CWizard& m_wizard;
};

class CTVPage : public CWizardPage {
public:
    static constexpr int IDD = 106;
    static constexpr int IDC_CARDS = 1131;
    static constexpr const char* kTuneQuestion = "Do you want to tune the channels now ?";
    explicit CTVPage(CWizard& wizard);
    bool OnInitDialog() override;
    int OnWizardNext() override;
};

// What DetectEncoders found for a device.
struct CEncoderCaps {
    bool bTimeshift = false;
    bool bMpeg = false;
};
CEncoderCaps DetectEncoders(const CCaptureDevice& device);
// A software video compressor of the kinds the recordings can use ("XVID", "DIVX",
// "MICROSOFT VIDEO 1" in the name), or "".
std::string FindVideoCompressor();

class CEPGPage : public CWizardPage {
public:
    static constexpr int IDD = 1276;
    static constexpr int IDC_BUILTIN = 1202;
    static constexpr int IDC_ZIP = 1315;
    static constexpr int IDC_XMLTV = 1200;
    static constexpr int IDC_APP = 1210;
    static constexpr int IDC_BROWSE = 1429;
    static constexpr int IDC_COUNTRY = 1034;
    static constexpr int IDC_DAYS = 1211;
    static constexpr int IDC_ACCOUNT_RADIO = 1201;
    static constexpr const char* kNoZip = "Please enter a valid zip/post code to continue.";
    static constexpr const char* kDownloadQuestion = "Do you want to download the Guide now ?";
    explicit CEPGPage(CWizard& wizard);
    bool OnInitDialog() override;
    int OnWizardNext() override;
    void OnXmltv();
    void OnBuiltIn();
    void OnBrowse();
    std::vector<std::string> m_arGrabbers;
};

class CEPGPage1 : public CWizardPage {
public:
    static constexpr int IDD = 1286;
    static constexpr int IDC_PROVIDERS = 1131;
    static constexpr const char* kNoProvider = "No Provider was selected.";
    explicit CEPGPage1(CWizard& wizard);
    bool OnInitDialog() override;
    int OnWizardNext() override;
};

class CEPGPage2 : public CWizardPage {
public:
    static constexpr int IDD = 1287;
    static constexpr int IDC_CHANNELS = 1131;
    static constexpr int IDC_SELECT_ALL = 1475;
    static constexpr int IDC_UNSELECT_ALL = 1476;
    explicit CEPGPage2(CWizard& wizard);
    bool OnInitDialog() override;
    int OnWizardNext() override;
    plat::ListView* List() const;

private:
    bool m_bSpreading = false;
};

// The media pages' common part.
class CMediaPage : public CWizardPage {
public:
    static constexpr int IDC_TREE = 1346;
    static constexpr int IDC_DRIVE = 1434;
    static constexpr int IDC_ON_DISK = 1230;
    CMediaPage(plat::DialogTemplate tmpl, CWizard& wizard, const char* title, const char* subTitle, std::string folder,
               bool drives);
    bool OnInitDialog() override;
    CShellTreeCtrl1* Tree() const;
    // Puts the chosen folder into module nModule as a catalogue (unless a catalogue of the
    // module already holds it); false when the selection is no folder (the page then saves
    // nothing more).
    bool AddCatalogFolder(int nModule, const char* name, const char* ext);

protected:
    std::string m_sFolder;  // the user folder the tree opens at
    bool m_bDrives;
    CCatModules m_modules;
};

class CMusicPage : public CMediaPage {
public:
    static constexpr int IDD = 1272;
    explicit CMusicPage(CWizard& wizard);
    int OnWizardNext() override;
    int OnWizardBack() override;
};

class CDVDPage : public CMediaPage {
public:
    static constexpr int IDD = 1273;
    explicit CDVDPage(CWizard& wizard);
    bool OnInitDialog() override;
    int OnWizardNext() override;
    void OnOnDisk();
};

class CVideosPage : public CMediaPage {
public:
    static constexpr int IDD = 1274;
    explicit CVideosPage(CWizard& wizard);
    int OnWizardNext() override;
};

class CPhotosPage : public CMediaPage {
public:
    static constexpr int IDD = 1275;
    explicit CPhotosPage(CWizard& wizard);
    int OnWizardNext() override;
};

// Selects the tree item of a folder, opening the folders on the way.
void SelectTreeFolder(CShellTreeCtrl1& tree, const std::string& path);
// The player component's renderer defaults in its profile (KetDVDPlayer, KetFilePlayer).
void SetPlayerRendererDefaults(const std::string& profileName);

// The wizard's pages, destroyed after the sheet that refers to them.
struct CWizardPageSet {
    std::unique_ptr<CTVPage> m_pTVPage;
    std::unique_ptr<CEPGPage> m_pEPGPage;
    std::unique_ptr<CEPGPage1> m_pEPGPage1;
    std::unique_ptr<CEPGPage2> m_pEPGPage2;
    std::unique_ptr<CMusicPage> m_pMusicPage;
    std::unique_ptr<CDVDPage> m_pDVDPage;
    std::unique_ptr<CVideosPage> m_pVideosPage;
    std::unique_ptr<CPhotosPage> m_pPhotosPage;
};

class CWizard : public CWizardPageSet, public plat::PropertySheet {
public:
    static constexpr int IDC_SKIP = 104;
    static constexpr const char* kExtVideos = kCatalogVideoExt;

    CWizard(std::string caption, plat::WindowHandle parent, int firstPage = 0);
    ~CWizard() override;
    bool OnInitDialog() override;
    void OnSkip();
    int GuideSourceIndex() const { return m_bTV ? 1 : 0; }
    // The guide service's download of the guide-source and channel pages.
    void StartGuideDownload();

    bool m_bTV = false;
    CEPGConfig m_EPGConfig;
    CCaptureDeviceList m_Devices;
    // How long a started service is given before it is called (tests: 0).
    int m_nSettleMs = 1000;

private:
    int m_nFirstPage;
};
