#pragma once
// The TV settings page over live TV: a top-most popup owned by the frame whose rows change,
// while the user watches, what the TV view's control and its tuner settings use — the capture
// device, the line-up (tune profile), timeshifting, the capture size, closed captions, the
// input, the aspect ratio — and open the property sheets of the capture graph's filters and
// pins. A row's value takes effect only when its "Apply" is pressed.
//
// Each opening builds the rows anew from the view's state. Only the rows the control can
// serve are made: timeshifting, capture sizes and captions are left out when the control
// has none of them. The page looks and moves as the other input popups (shelltv/mslist.h),
// with one "Close" button; over full-screen video that has no window of its own the page's
// picture goes into the video as "TVSettings".
#include <string>
#include <string_view>
#include <vector>

#include "shelltv/mslist.h"

class CMainFrame;
class CTVView;
class CTVSettings;

// A row of the page: a list row with an "Apply" button after its spin square (parts: 0 the
// value box, 1 the spin square, 2 "Apply").
class CZTVList : public CMSList {
public:
    static constexpr int kApplyWidth = 80;
    explicit CZTVList(int id);

    // Enter applies the row while "Apply" has the focus and does nothing otherwise; Up and
    // Down on the value box or "Apply" go to the page; other keys as a list row's.
    void OnKey(unsigned key) override;
    // A click on an arrow steps the value, on "Apply" applies the row; the focus and the
    // part stay.
    void OnClick(plat::Point pt) override;

    const int m_nId;
    CTVSettings* m_pPage = nullptr;
};

class CTVSettings : public CMSPopup {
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
    // The name of the page's picture in the video.
    static constexpr const char* kOsdName = "TVSettings";

    // frame: the frame the page belongs to (null: the application's main frame).
    explicit CTVSettings(CMainFrame* frame = nullptr);
    ~CTVSettings() override;

    // The popup centred on the frame for the view (null: the frame's live TV view), shown and
    // brought to the top with the rows the view's control offers, the first row focused. A
    // view without a control or without tuner settings opens no page (a line in the log):
    // false, as when the window cannot be made.
    bool CreateEx(CTVView* view = nullptr);

    // The rows anew from the view's state, in focus order (without windows); false when the
    // view lacks a control or settings.
    bool BuildRows();
    // Applies the shown value of one row.
    void Apply(CZTVList& row);
    // The row of that control id among those shown; null when it is not shown.
    CZTVList* Row(int id);

    CMainFrame* Frame() const;
    CTVView* View() const;

    // Enter closes only from the "Close" stop.
    void OnEnter() override;
    // The finished picture goes to the window and, rows included, into full-screen video
    // that has no window of its own.
    void Present(const plat::Image& picture) override;
    plat::LResult windowProc(plat::MessageId msg, plat::WParam wParam, plat::LParam lParam) override;

    // The rows shown, in focus order (the rows with windows are also the popup's controls).
    std::vector<CZTVList*> m_arShown;
    CTVView* m_pTVView = nullptr;  // the view the page drives; null: the frame's live TV view
    CZTVList m_device{kDeviceRow};
    CZTVList m_lineup{kLineupRow};
    CZTVList m_resolution{kResolutionRow};
    CZTVList m_captions{kCaptionsRow};
    CZTVList m_timeshift{kTimeshiftRow};
    CZTVList m_input{kInputRow};
    CZTVList m_aspect{kAspectRow};
    CZTVList m_sheet{kSheetRow};

    // The window that gets the focus back when this one closes while the frame has no live
    // TV view window (none: kNoWindow).
    plat::WindowHandle m_hFocusBack = plat::kNoWindow;

private:
    // The frame's live TV view shows the video full screen without a window of its own: the
    // page is seen only inside the video.
    bool InVideo() const;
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
    bool m_bClosing = false;  // the window is being destroyed
};
