#pragma once
// The transport bar at the bottom of the TV view while live TV (timeshifted) or a recording
// plays: where playback stands in the timeshift buffer or the file (clock times, a marker on
// the track), the playback state and the transport buttons. Shown for ten seconds after each
// transport action, refreshed every second, faded in; a click on the track seeks, a button
// (or Enter on the selected one) runs its command through the TV view.
#include <cstdint>
#include <string>
#include <vector>

#include "design/datarec.h"
#include "plat/com/object.h"
#include "plat/gfx/image.h"
#include "plat/ui/window.h"

class CTVTransport;

// The bar's display record: the page variables of its texts.
class CBarDataProvider : public _CDataRec {
public:
    std::string FormatText(std::string_view templ, int index) override;

    std::string m_sCurTime;    // the current position as a clock time, with seconds
    std::string m_sStartTime;  // the buffer's start, without seconds
    std::string m_sEndTime;    // now, without seconds
    int32_t m_nPlayStatus = 0; // state icon - 154
    int32_t m_nBarTotal = 0;   // seconds
    int32_t m_nBarCurrent = 0; // seconds from the start
};

// The state icons.
enum : int {
    kIconPlay = 154,
    kIconPaused = 156,
    kIconBack = 157,
    kIconForward = 158,
    kIconKept = 159,
};

// The pictures the program carries, by number: an icon at size x size pixels (its own size
// when size is not positive) and a bitmap at its own size; a null picture when the number is
// not there. The shell installs its loaders at start-up; while none is installed (the skin
// library on its own) the bar draws plain state icons and takes a bar picture 20 pixels high,
// and says so once in the log.
struct CProgramResources {
    plat::Image (*icon)(int number, int size) = nullptr;
    plat::Image (*bitmap)(int number) = nullptr;
};
// Empty members uninstall.
void SetProgramResources(const CProgramResources& res);
const CProgramResources& GetProgramResources();

// The bar's picture resource (only its height is used by the plain drawing).
inline constexpr int kBarBitmap = 153;

// A state icon, size by size pixels: the program's icon resource; a plain one of the bar's
// own while no loader is installed. Null when the number is not there.
plat::Image LoadStateIcon(int id, int size);

// The TV control's file or timeshift positions (100-ns units): earliest, latest, current and
// stop; all 0 when the control has none to give (its failure is the result).
plat::HResult ReadTVPositions(const plat::DispatchRef& tv, bool file, int64_t& earliest, int64_t& latest,
                              int64_t& current, int64_t& stop);

class CProgBar : public plat::Window {
public:
    explicit CProgBar(CTVTransport* tv);
    ~CProgBar() override;

    // The window size for the TV view's window; rebuilds the button table and the track.
    void CalcSize(plat::Size& size, plat::Window* tvWnd);
    // (Re)starts the bar: duration ms, the state icon (0 keeps the current one), keep open.
    void Show(int durationMs, int iconId, bool keepOpen);
    // The bar's picture as last built.
    const plat::Image& Picture() const { return m_bmpBack; }
    // The track's marker offset for the positions (pixels from the track's left).
    static int MarkerOffset(int trackWidth, int64_t earliest, int64_t latest, int64_t current);
    // The seek target of a click at x on the track.
    static int64_t SeekTarget(int x, const plat::Rect& track, int64_t earliest, int64_t latest);
    // The plain drawing's icon: its light pixels in colour (solid from half lightness up,
    // fading out towards black), dark ones (a shadow) clear.
    static plat::Image MonochromeIcon(const plat::Image& icon, plat::Color colour);

    bool m_bTimerOn = false;
    int m_nRemain = 0;
    int m_nDuration = 0;
    plat::Image m_hStateIcon;
    plat::Image m_imgBar;  // bitmap 153 (the plain drawing uses its height)
    plat::Rect m_rcStateIcon;  // where the plain drawing put the state icon last (empty: none)
    plat::Image m_bmpBack;
    bool m_bFading = true;
    int m_nAlpha = 255;
    int m_nSel = -1;
    std::vector<plat::Rect> m_arrBtnRects;
    std::vector<std::string> m_arrBtnCmds;
    plat::Rect m_rcTrack;
    plat::Rect m_rcPanel;  // the design's bar panel in the TV view's client area (empty: plain bar)
    int m_nIcon = kIconPlay;
    bool m_bKeepOpen = false;
    CBarDataProvider m_rec;
    int m_nMarkerX = 0;  // the marker offset of the last picture

private:
    void OnPaint();
    void OnTimer(uintptr_t id);
    void OnKeyDown(uint32_t key);
    void OnLButtonDown(plat::Point pt);
    void RestartCountdown(bool erase);
    void Rebuild();
    void DrawDesign();
    void DrawFallback();
    void RunCommand(const std::string& cmd);
    bool ReadPositions(bool file, int64_t& earliest, int64_t& latest, int64_t& current);
    void ReloadIcon(int id);
    int IconSize() const;
    plat::Rect TVClient() const;
    bool Composes() const;

    CTVTransport* m_pTV;
};
