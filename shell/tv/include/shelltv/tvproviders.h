#pragma once
// The providers of the views that have no list of their own but show option lines and
// values: the live TV view's (devices, line-ups, timeshift, capture size) and the general
// settings view's (design, colours, updates, screen adjustment). Both reach the frame, its
// TV view and the tuner settings; neither keeps data of its own.
//
// And the least form of the recorded-TV provider, which that view creates until its own
// provider exists: no rows, its loads and command words counted. The scheduled-recordings
// provider is shelltv/shedlist.h, the guide's list provider shelltv/epgprovider.h.
#include <string>
#include <string_view>
#include <vector>

#include "design/header.h"
#include "providers/dataprovider.h"
#include "shelltv/epgprovider.h"
#include "shelltv/shedlist.h"

class CMainFrame;

class CTVDataProvider : public CDataProvider {
public:
    // frame: the frame served (null: the application's main window).
    explicit CTVDataProvider(CMainFrame* frame = nullptr) : m_pFrame(frame) {}
    bool OnCommand(std::string_view sCommand, int nParam) override;
    void ChangePickList(std::string_view sFunc, std::string_view sID) override;
    std::string GetPickListId(std::string_view sFunc) override;
    std::string FormatText(std::string_view sText, CFeedInfo* pContext) override;

private:
    CMainFrame* Frame() const;
    bool SelectDevice(CMainFrame& f);
    bool SelectLineup(CMainFrame& f);
    CMainFrame* m_pFrame;
};

class CSetsDataProvider : public CDataProvider {
public:
    explicit CSetsDataProvider(CMainFrame* frame = nullptr) : m_pFrame(frame) {}
    bool OnCommand(std::string_view sCommand, int nParam) override;
    void ChangePickList(std::string_view sFunc, std::string_view sID) override;
    std::string GetPickListId(std::string_view sFunc) override;
    std::string FormatText(std::string_view sText, CFeedInfo* pContext) override;

private:
    CMainFrame* Frame() const;
    void SelectColors(CMainFrame& f);
    void SelectDesign(CMainFrame& f);
    // The command menu read again and merged with the design's.
    void ReloadMenus(CMainFrame& f);
    CMainFrame* m_pFrame;
};

// Least list providers: loads and command words kept.
class CLeastListProvider : public CDataProvider {
public:
    void InitData() override { ++m_nLoads; }
    bool OnCommand(std::string_view sCommand, int nParam) override {
        m_arCommands.push_back(std::string(sCommand) + " " + std::to_string(nParam));
        return false;
    }
    int m_nLoads = 0;
    std::vector<std::string> m_arCommands;
};
class CRecListDataProvider : public CLeastListProvider {};
