#pragma once
// The transport bars along the bottom of the player windows: the file player's progress
// bar (CProgBar, design panel "progPanel") and the DVD player's status bar (CStatus,
// "progDVDPanel", Status.cpp). Both lay out and draw through the design manager with a
// panel data source, else draw a built-in picture; fade in, count their display time down
// and close themselves; step through the design's buttons with Left, Right and Enter; and
// seek or jump with a click or drag on the track. In OSD mode the picture goes to the
// player's presenter as "Status".
#include <cstdint>
#include <string>
#include <vector>

#include "KetDVDPlayerApp.h"
#include "plat/gfx/image.h"
#include "plat/media/dvd.h"
#include "plat/media/graph.h"
#include "plat/ui/window.h"

namespace ketdvd {

// What the two bars share.
class CBarBase : public plat::Window {
public:
    ~CBarBase() override;

    // The bar's size for the owner: the design panel's, else (owner width, F x factor / 22).
    plat::Size CalcBarSize(plat::Window* owner);
    void RestartDisplay();
    void CreateImage();
    virtual void Render(plat::Image& image) = 0;
    // Creates the bar's popup window at the bottom of the player (the player's own steps).
    bool CreateAtBottom(CPlayerWindow* player, const plat::Size& size, const char* className);
    const plat::Image& Image() const { return m_bmpImage; }

    int32_t m_nTimeLeft = 0;
    int32_t m_nShowTime = 0;
    bool m_bFadeIn = true;
    int32_t m_nAlpha = 255;
    plat::Image m_bmpImage;
    int32_t m_nSel = -1;
    std::vector<plat::Rect> m_aButtonRects;
    std::vector<std::string> m_aButtonFuncs;
    plat::Rect m_rcTrack;
    CPlayerWindow* m_pPlayer = nullptr;

protected:
    CBarBase(const char* panel, int heightFactor);
    // F and W40 of the built-in layout.
    int32_t ScaleUnit() const;
    virtual bool OsdMode() const = 0;
    virtual void RunCommand(const std::string& command) = 0;
    // Keys for the player that the bar passes on first (Backspace, Escape, Up, Down).
    virtual void PassNavigationKey(uint32_t key) = 0;
    // Whether a click or drag on the track can act, and the act.
    virtual bool CanSeek() const = 0;
    virtual void SeekAt(int x) = 0;
    virtual void OnCountdown() = 0;
    // A countdown tick's shared part: the fade-in is over; with a display time, a second
    // less, and when none is left the countdown stops and the bar hides and closes (true).
    bool CountdownRanOut();
    virtual void OnFadeStep() {}
    virtual void OnDestroyBar() = 0;
    virtual void PaintOsd(CPlayerWindow* player) = 0;
    virtual void OtherAppCommand(plat::WParam w, plat::LParam l) = 0;
    // Draws the design's panel with the data source; false when no picture came.
    bool DrawDesign(plat::Image& image, CDataProvider& provider);

    const char* m_sPanel;
    int m_nHeightFactor;
};

class CBarDataProvider : public CDataProvider {
public:
    std::string GetDataValue(const std::string& name) override;
    void RunCommand(const std::string& command);
    std::string m_sCurTime;
    std::string m_sTotalTime;
    int32_t m_nPlayStatus = 0;
    int32_t m_nBarTotal = 0;
    int32_t m_nBarCurrent = 0;
};

class CProgBar : public CBarBase {
public:
    CProgBar();
    ~CProgBar() override;

    void Show(int32_t nTime, int32_t nStateIcon);
    void Render(plat::Image& image) override;

    bool m_bTimerOn = false;
    plat::Image m_hStateIcon;  // none when no icon is loaded
    plat::MediaSeeking* m_pSeeking = nullptr;  // the file player's, not owned
    int32_t m_nSkipStep = 0;
    int32_t m_nStateIcon = 0;

protected:
    bool OsdMode() const override;
    void RunCommand(const std::string& command) override;
    void PassNavigationKey(uint32_t key) override;
    bool CanSeek() const override;
    void SeekAt(int x) override;
    void OnCountdown() override;
    void OnDestroyBar() override;
    void PaintOsd(CPlayerWindow* player) override;
    void OtherAppCommand(plat::WParam, plat::LParam) override {}
};

// The state icons (300 play, 301 stop, 302 pause, 303 rewind, 304 fast forward) at s x s:
// white shapes on transparent.
plat::Image StateIcon(int32_t id, int s);

} // namespace ketdvd

namespace ketdvd {

class CDVDBarDataProvider : public CDataProvider {
public:
    std::string GetDataValue(const std::string& name) override;
    void RunCommand(const std::string& command);
    std::string m_sCurTime;
    std::string m_sTotalTime;
    int32_t m_nPlayStatus = 0;
    int32_t m_nChapter = 1;
    int32_t m_nChapters = 1;
    int32_t m_nTitle = 1;
    int32_t m_nBarTotal = 1;
    int32_t m_nBarCurrent = 1;
    double m_dPlaySpeed = 1.0;
};

// The built-in picture's state word: "Stop", "Pause", "Play", "FF x 4", "BW x 8".
std::string DvdStateWord(plat::FilterState state, double rate);

// The DVD player's status bar.
class CStatus : public CBarBase {
public:
    CStatus();
    ~CStatus() override;

    void Show(int32_t nTime);
    void Render(plat::Image& image) override;
    // Where a click at x on the track jumps in a title of that length (frames 0).
    static plat::DvdTimecode JumpTime(int x, const plat::Rect& track, int64_t totalSeconds);
    // The provider's values from the DVD player now (its initial values without a disc).
    static CDVDBarDataProvider ReadDisc(CDVDPlayer* player);

    std::string m_sTitle;
    std::string m_sChapterName;
    // The last jump on the track: the time played at and the navigator's answer.
    plat::DvdTimecode m_tcJump;
    plat::HResult m_hrJump = plat::S_OK;

protected:
    bool OsdMode() const override;
    void RunCommand(const std::string& command) override;
    void PassNavigationKey(uint32_t key) override;
    bool CanSeek() const override;
    void SeekAt(int x) override;
    void OnCountdown() override;
    void OnFadeStep() override { setFocus(); }
    void OnDestroyBar() override;
    void PaintOsd(CPlayerWindow* player) override;
    void OtherAppCommand(plat::WParam w, plat::LParam l) override;
};

} // namespace ketdvd
