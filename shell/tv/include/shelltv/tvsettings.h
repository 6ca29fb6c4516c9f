#pragma once
// The TV settings page over live TV: a top-most popup owned by the frame whose rows change,
// while the user watches, what the TV view's control and its tuner settings use — the capture
// device, the line-up (tune profile), timeshifting, the capture size, closed captions, the
// input, the aspect ratio — and open the property sheets of the capture graph's filters and
// pins. A row's value takes effect only when its "Apply" is pressed.
//
// Each opening builds the rows anew from the view's state. Only the rows the control can
// serve are made: timeshifting, capture sizes and captions are left out when the control
// has none of them.
#include <string>
#include <string_view>
#include <vector>

#include "plat/ui/window.h"

class CMainFrame;
class CTVView;
class CTVSettings;

// One row of the page: a caption, the values it offers (each a text and the page's number
// for it), the value shown, and the part that has the focus (0 the value box, 1 the spin
// square, 2 "Apply").
class CZTVList : public plat::Window {
public:
    struct Item {
        std::string text;
        int data = 0;
    };
    explicit CZTVList(int id) : m_nId(id) {}

    // The caption and each added value are translated by the page's frame.
    void SetCaption(std::string_view text);
    // Appends a value (data 0); its index.
    int AddString(std::string_view text);
    void SetItemData(int row, int data);
    int GetItemData(int row) const;
    // The value's text; empty outside the list.
    std::string GetText(int row) const;
    int GetCount() const { return static_cast<int>(m_rows.size()); }
    // The list emptied, nothing shown, the value box focused.
    void Reset();

    const int m_nId;
    std::vector<Item> m_rows;
    int m_nCur = -1;   // the value shown; -1 until set
    int m_nPart = 0;
    std::string m_sCaption;
    CTVSettings* m_pPage = nullptr;
};

class CTVSettings : public plat::Window {
public:
    // The rows' control ids.
    enum : int {
        kDeviceRow = 1001,
        kLineupRow = 1002,
        kTimeshiftRow = 1003,
        kInputRow = 1004,
        kAspectRow = 1005,
        kResolutionRow = 1006,
        kSheetRow = 1007,
        kCaptionsRow = 1010,
    };
    // The property-sheet row's data of the capture graph's pins: this plus the pin type.
    static constexpr int kPinSheet = 100;

    // frame: the frame the page belongs to (null: the application's main frame).
    explicit CTVSettings(CMainFrame* frame = nullptr);

    // A top-most popup at rc (screen) owned by owner for the view (null: the frame's live TV
    // view), shown and brought to the top with the rows the view's control offers. A view
    // without a control or without tuner settings opens no page (a line in the log): false.
    bool Create(plat::WindowHandle owner, const plat::Rect& rc, CTVView* view = nullptr);

    // The rows anew from the view's state, in focus order (without windows); false when the
    // view lacks a control or settings.
    bool BuildRows();
    // Applies the shown value of one row.
    void Apply(CZTVList& row);
    // The row of that control id among those made; null when it was not made.
    CZTVList* Row(int id);

    CMainFrame* Frame() const;
    CTVView* View() const;

    // The rows made, in focus order.
    std::vector<CZTVList*> m_controls;
    CTVView* m_pTVView = nullptr;  // the view the page drives; null: the frame's live TV view
    CZTVList m_device{kDeviceRow};
    CZTVList m_lineup{kLineupRow};
    CZTVList m_resolution{kResolutionRow};
    CZTVList m_captions{kCaptionsRow};
    CZTVList m_timeshift{kTimeshiftRow};
    CZTVList m_input{kInputRow};
    CZTVList m_aspect{kAspectRow};
    CZTVList m_sheet{kSheetRow};
    int m_nCurIndex = 0;  // the focused row; the number of rows while "Close" has the focus

    // The window that gets the focus back when this one closes (none: kNoWindow).
    plat::WindowHandle m_hFocusBack = plat::kNoWindow;

private:
    void FillDevices(CTVView& tv);
    void FillLineups(CTVView& tv);
    void FillResolutions(CTVView& tv);
    void FillAspect(CTVView& tv);
    void FillSheets(CTVView& tv);
    void ApplyDevice(CTVView& tv);
    void ApplyLineup(CTVView& tv);
    void ApplyTimeshift(CTVView& tv);
    void ApplyResolution(CTVView& tv);
    void ApplySheet(CTVView& tv);

    CMainFrame* m_pFrame;
};
