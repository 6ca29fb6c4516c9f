#pragma once
// The shell's main frame. So far it holds the loaded design's state and the lookups that
// design code uses; it becomes the design frame of the process while it lives.
#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "design/colorref.h"
#include "design/frame.h"
#include "design/header.h"
#include "design/records.h"
#include "plat/ui/window.h"
#include "store/sysvars.h"

namespace plat {
class Profile;
}

// Removes the feed subscriptions of the plug-in host.
class CFeedSubHost {
public:
    virtual ~CFeedSubHost() = default;
    virtual void RemoveFeedSub(plat::WindowHandle key, int unused) = 0;
};

// One entry of the panel-timer list; entry i runs window timer 1000 + i.
struct CPanelTimer {
    int m_nKind = 0;
    int m_nInterval = 0;
    CBackPanel* m_pPanel = nullptr;
    int m_nValue1 = 0;
    int m_nValue2 = 0;
};

class CMainFrame : public plat::Window, public CDesignFrame {
public:
    enum { kBaseColors = 33, kFirstPanelTimer = 1000, kLastPanelTimer = 1199 };

    CMainFrame();
    ~CMainFrame() override;

    // --- lookups design code uses ---------------------------------------------------
    CAttrVal* FindNamedValue(std::string_view name) override;
    plat::Color GetNamedColor(std::string_view name) override;
    _CViewPanel* FindPanelStyle(std::string_view name) override;
    _CTextStyle* FindTextStyle(std::string_view name) override;
    std::string ExpandPageTitle(std::string_view text) override;
    int GetMenuGroup(std::string_view word) override;
    void AddPanelTimer(int kind, int ms, CBackPanel* panel, int value1, int value2) override;
    CSysVars& GetSysVars() override { return m_SysVars; }
    plat::Rect GetStoredClientRect() override { return m_rcClient; }
    _CViewPanel* GetCurrentView() override { return m_pCurrentView; }
    void RemoveFeedSub(plat::WindowHandle key) override;

    // --- design colours -------------------------------------------------------------
    // References and shading applied to a colour text, over the named values.
    std::string ResolveColorText(std::string_view text);
    // Defines a colour: "baseColor" takes base colour 0 when one is set; an existing
    // entry of the name gets the new value, else the colour is appended.
    void DefineColor(std::string_view name, std::string_view value);
    // Reads a colour table's "color" elements into the named values.
    bool LoadColorTable(const std::string& path);
    // The colour tables in the folder of a colour file; true when there is one.
    bool LoadColorTableList(const std::string& colorFilePath);
    // Base colour 0 ("BaseColor") and 1-32 ("BaseColor_0".."BaseColor_31") from the
    // profile section "Settings"; -1 where a value is missing or malformed.
    void ReadBaseColors(const plat::Profile& profile);
    // Drops the panel timers of the view that is left.
    void KillPanelTimers();

    // --- design state ---------------------------------------------------------------
    std::vector<std::unique_ptr<CAttrVal>> m_arNamedValues;
    std::vector<std::unique_ptr<_CViewPanel>> m_arPanelStyles;
    std::vector<std::unique_ptr<_CTextStyle>> m_arTextStyles;
    std::vector<std::unique_ptr<_CViewPanel>> m_arViews;
    std::vector<std::unique_ptr<CFeedMap>> m_feedMaps;
    CSysVars m_SysVars;
    std::array<plat::Color, kBaseColors> m_arBaseColors;
    std::vector<_CDesignHeader> m_arColorTables;
    std::string m_sDesignColor;  // the chosen colour table
    std::string m_sDesignFolder;
    plat::Rect m_rcClient;                    // client rectangle at the last layout
    _CViewPanel* m_pCurrentView = nullptr;    // one of m_arViews
    std::vector<CPanelTimer> m_panelTimers;
    CFeedSubHost* m_pFeedSubHost = nullptr;   // the plug-in host, when one runs

private:
    CDesignFrame* m_pPrevFrame = nullptr;
};
