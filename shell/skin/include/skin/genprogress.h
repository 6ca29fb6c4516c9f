#pragma once
// The progress popup of a long job (importing files, copying to a catalogue, copying a DVD,
// downloading updates): up to two text lines, an item counter with a bar, a percentage
// with a second bar and optional "Cancel" and "Back" buttons, in the look of the design's
// "popMenu". The job runs on the user-interface thread: it writes the counters, calls Step
// between its steps (which repaints and serves the popup's input) and reads m_bCancelled.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plat/gfx/image.h"
#include "plat/ui/window.h"

class CGenProgress : public plat::Window {
public:
    // The text is translated ("@" put first unless it has one); a null item name counts
    // "File"s. The notify-copy flag reports Escape and Backspace to the DVD copy job.
    explicit CGenProgress(const char* text = nullptr, bool bCancelButton = false, bool bBackButton = false,
                          bool bNotifyCopy = false, const char* itemName = nullptr);
    ~CGenProgress() override;

    // The callers' placing: centred on the owner, a third of its width (at most 360 pixels)
    // and a quarter of its height (at most 240).
    static plat::Rect DefaultRect(plat::WindowHandle owner);
    // Creates the popup at rc (screen coordinates), then takes the snapshot of the main
    // window under it and makes the button labels.
    bool CreateEx(plat::WindowHandle owner, const plat::Rect& rc);
    // Creates the popup at its default place with that text (when it has none yet), shows
    // it, brings it to the top and gives it the focus.
    bool Open(plat::WindowHandle owner, const std::string& text = {});
    // Destroys the window (the snapshot is released first).
    bool DestroyWindow();

    // Between two steps of the job: repaints at once and serves the input queued for the
    // popup (keys, clicks, the wheel), so its buttons work while the job runs. Messages for
    // other windows wait until the job is done, so nothing re-enters the job; a Step called
    // from inside another Step only repaints. Returns m_bCancelled.
    bool Step();
    // Repaints at once.
    void Repaint();
    // Whether a job's Step serves input now (nothing else may start a job then).
    static bool IsPumping();

    // The handling of the frame's DVD copy job: code 3 "cancel" for Escape, 4 "back" for
    // Backspace (the frame's WM_NDX_DVD_COPY handler with wParam 0 and that lParam).
    std::function<void(int code)> m_onCopyEvent;

    std::string m_sText;
    bool m_bCancelButton = false;
    bool m_bBackButton = false;
    bool m_bNotifyCopy = false;
    std::string m_sItemName = "File";
    std::vector<plat::Rect> m_aRects;     // the buttons, rebuilt at every paint
    std::vector<std::string> m_aLabels;   // "Cancel" first when shown, then "Back"
    int m_nSel = -1;
    bool m_bTracking = false;
    plat::Point m_ptLast{-1, -1};
    plat::Image m_dcBack;                 // the main window under the popup
    std::string m_sText2;
    int m_nTotal = 0;
    int m_nCurrent = 0;
    int m_nPartTotal = 0;
    int m_nPartDone = 0;
    bool m_bCancelled = false;

    // What the last paint drew (tests): the counter line, the percentage ("" when hidden)
    // and the filled widths of the two bars (-1 when the bar was not drawn).
    std::string m_sLastCounter, m_sLastPercent;
    int m_nLastBar1 = -1, m_nLastBar2 = -1;
    plat::Rect m_rcLastBar1, m_rcLastBar2;
    bool m_bLastBuiltIn = false;

private:
    void OnPaint();
    void OnKeyDown(unsigned key);
    void OnClick(plat::Point pt);
    void OnMouseMove(plat::Point pt);
    void Press(int index);
    plat::WindowHandle m_owner = plat::kNoWindow;
    bool m_bInStep = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
