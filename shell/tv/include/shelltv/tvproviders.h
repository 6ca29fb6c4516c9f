#pragma once
// The providers of the views that have no list of their own but show option lines and
// values: the live TV view's (devices, line-ups, timeshift, capture size) and the general
// settings view's (design, colours, updates, screen adjustment). Both reach the frame, its
// TV view and the tuner settings; neither keeps data of its own.
//
// The recorded-TV list's provider is shelltv/reclist.h, the scheduled-recordings provider
// shelltv/shedlist.h, the guide's list provider shelltv/epgprovider.h.
#include <string>
#include <string_view>
#include <vector>

#include "design/header.h"
#include "providers/dataprovider.h"
#include "shelltv/epgprovider.h"
#include "shelltv/reclist.h"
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
