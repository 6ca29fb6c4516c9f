#pragma once
// The Media Settings page: the DVD, Videos, Music and Photos tabs and one Apply for all
// four; and the Photos tab.
#include <memory>
#include <string>
#include <vector>

#include "media/MoviesSet.h"
#include "media/MusicSet.h"
#include "media/VideosSet.h"
#include "pages/ConfigPage.h"
#include "plat/gfx/color.h"

class CButtonST;

// "r,g,b" (empty pieces skipped, each modulo 256, missing ones 0) as a colour.
plat::Color ParseBackColor(const std::string& text);

class CPhotosSet : public plat::Dialog {
public:
    static constexpr int IDD = 160;
    enum { IDC_DELAY = 1324, IDC_RANDOM = 1230, IDC_COLOR = 1105, IDC_VIEW = 1433 };
    static plat::DialogTemplate Template();
    CPhotosSet();
    bool OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    void OnColor();
    void SaveSettings();

    plat::Color m_color = 0;
    std::vector<std::string> m_viewModules;
    std::string m_sInitView;
    std::string m_sInstallFolder;

private:
    void PaintSwatch();
    CButtonST* m_pSwatch = nullptr;
};

class CMovies : public CConfigPage {
public:
    static constexpr int IDD = 1256;
    enum { IDC_TABS = 1301, IDC_APPLY = 1012 };
    static plat::DialogTemplate Template();
    explicit CMovies(plat::WindowHandle parent);
    ~CMovies() override;
    bool OnInitDialog() override;
    void OnOK() override { Apply(); }
    // Saves the four tabs: DVD, Videos, Music, Photos.
    void Apply();
    // Shows the dialog of the selected tab.
    void OnTabChanged();

    CMoviesSet m_dvd;
    CVideosSet m_videos;
    CMusicSet m_music;
    CPhotosSet m_photos;

private:
    plat::LResult windowProc(plat::MessageId msg, plat::WParam wParam, plat::LParam lParam) override;
    plat::Dialog* Tab(int index);
};
