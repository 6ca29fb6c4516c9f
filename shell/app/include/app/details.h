#pragma once
// A details window: one details panel of the current view in a child window of the frame.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "plat/ui/window.h"

class CMainFrame;
class _CBasicPanelStyle;
class _CViewPanel;

class CDetails : public plat::Window {
public:
    explicit CDetails(CMainFrame* frame, int panel);
    // A hidden child of the frame.
    bool Create();
    // Creates the window (a child of parent with the class, style and background given),
    // adds the extended style that keeps it from being activated, remembers the parent and
    // runs Setup. False when the window cannot be created.
    bool CreateEx(uint32_t exStyle, const std::string& className, const std::string& text, uint32_t style,
                  const plat::Rect& rc, plat::Window* parent, int id, std::optional<uint32_t> background);
    // The window's set-up: its panel laid out, the provider's previews, the record type and
    // the panel's plug-in feed.
    void Setup();
    // The window's own timers: record i runs timer 1000 + i.
    struct CDetailsTimer {
        int m_nKind = 0;  // 3: the feed's rotation
        int m_nValue = 0;
        int m_nInterval = 0;
        bool m_bActive = false;
    };
    void AddTimer(int kind, int value, int interval);
    // Removes the last timer of that kind; false when there is none.
    bool RemoveTimer(int kind);
    std::vector<CDetailsTimer> m_arTimers;
    _CViewPanel* m_pView = nullptr;  // the view it belongs to (null: the current view)
    std::string m_sRecType;          // "PluginDataRec" for a plug-in's or a feed's records
    plat::Window* m_pParent = nullptr;
    // The panel drawn again with its current record.
    virtual void Refresh();
    // The view's details panel this window draws, or null.
    _CBasicPanelStyle* Panel() const;

    int m_nPanel;  // index in the current view's details panels
    // A self-hiding panel: the window that had the focus before this one took it (its
    // linked window); none while docked.
    plat::WindowHandle m_hPrevFocus = plat::kNoWindow;

protected:
    CMainFrame* m_pFrame;
};
