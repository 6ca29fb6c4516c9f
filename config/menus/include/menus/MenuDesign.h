#pragma once
// The Menus page's design context: the design the shell uses now, with its colour set,
// loaded by the design library's loader so that menus read here resolve named styles,
// values and pictures as the shell does. While it lives it is the process's design frame.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "design/designloader.h"
#include "store/sysvars.h"

class CMenusDesign : public CDesignLoader {
public:
    CMenusDesign();
    ~CMenusDesign() override;

    // Loads the design named by the profile's "Design" (and "DesignColor") from the install
    // folder's "Nuvadex.xml" catalogue; the main view is looked up afterwards. False when
    // no design file could be read.
    bool Load(const std::string& installFolder, const std::string& dataFolder,
              const std::string& design, const std::string& colorSet);
    // The view "_mainview_" (any case) of the loaded design, or null.
    _CViewPanel* MainView() const { return m_pMainView; }

    // The line counter: every line read or made while the page lives has its own number.
    int NextMenuLineId() override { return m_nNextLineId++; }
    void ResetLineIds() { m_nNextLineId = 1; }

    // --- what design code asks ----------------------------------------------------------
    std::string ExpandPageTitle(std::string_view text) override { return std::string(text); }
    // Group names of the function-group table, exact case.
    int GetMenuGroup(std::string_view word) override;
    std::string DefaultLineFunction(int group) override;
    void AddPanelTimer(int, int, CBackPanel*, int, int) override {}
    CSysVars& GetSysVars() override { return m_sysVars; }
    plat::Rect GetStoredClientRect() override { return {}; }
    _CViewPanel* GetCurrentView() override { return m_pMainView; }
    void RemoveFeedSub(plat::WindowHandle) override {}
    void LogDesignError(std::string_view line) override { m_designLog.emplace_back(line); }
    std::string GetDesignFolder(bool bDefault) override {
        return bDefault ? m_sDefDesignFolder : m_sDesignFolder;
    }
    // The picture file itself (resolved against the design folders), full size with alpha.
    std::unique_ptr<plat::Image> GetCachedImage(std::string_view name) override;

    std::vector<std::string> m_designLog;  // the design faults met, not shown

private:
    CSysVars m_sysVars;
    _CViewPanel* m_pMainView = nullptr;
    int m_nNextLineId = 1;
    CDesignFrame* m_pPrevFrame = nullptr;
};
