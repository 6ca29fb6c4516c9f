#pragma once
// The two busy windows: CGenWait, the busy popup (a short message over the "popMenu" panel
// in a grey frame, one character highlighted and the highlight stepping along once a
// second), and CDVDWaitDlg, the DVD wait box (one message in a given font, centred on the
// screen, blinking between its colour and the inverse twice a second). Neither takes input;
// their owners create, show and destroy them. Their animation workers never paint: they
// hand each step to the window's thread.
#include <memory>
#include <string>
#include <vector>

#include "plat/gfx/color.h"
#include "plat/gfx/image.h"
#include "plat/ui/window.h"

class CMoviesDataProvider;
namespace skin_anim {
class CAnimThread;
}

class CGenWait : public plat::Window {
public:
    CGenWait();
    ~CGenWait() override;
    // Takes the translated text, lays the popup out centred on rc (the owner's screen
    // rectangle), snapshots the main window under it and starts the highlight. Creates the
    // window over the owner first when it does not exist yet.
    bool ShowWait(plat::WindowHandle owner, const std::string& text, const plat::Rect& rc);
    // Stops the highlight (the worker ended and joined), releases the snapshot, then
    // destroys the window. Destroying the window any other way does the same.
    bool DestroyWindow();
    const std::string& GetText() const { return m_sText; }
    // Whether the highlight's worker runs.
    bool IsAnimating() const;
    // Steps the worker has made, and the highlighted positions the window showed (tests).
    int WorkerSteps() const;
    const std::vector<int>& ShownSteps() const { return m_aShown; }
    // Whether the last stop saw the worker end within its limit.
    bool StoppedInTime() const { return m_bStoppedInTime; }
    // A step of the work the popup stands over (a music scan's step, handed on by the
    // frame): the highlight goes on by itself, the step is only counted.
    void OnScanStep() { ++m_nScanSteps; }
    int m_nScanSteps = 0;

    int m_nPos = 0;               // the highlighted character
    plat::Rect m_rcOwner;         // where the popup is centred (screen)
    plat::Image m_dcBack;         // the main window under the popup
    std::string m_sText;          // the translated message
    char m_szText[256] = {};      // the message for the worker, cut to 255 bytes
    int m_nFontHeight = 0;        // set by each paint
    plat::Rect m_rcText;          // set by each paint

private:
    void OnPaint();
    void StopAnimation();
    // One step on the window's thread: the highlight at m_nPos, shown at once, then on.
    void ShowStep();
    std::unique_ptr<skin_anim::CAnimThread> m_hThread;
    std::shared_ptr<CGenWait*> m_self;  // the worker's tasks reach the popup through it
    std::vector<int> m_aShown;
    bool m_bStoppedInTime = true;
};

class CDVDWaitDlg : public plat::Window {
public:
    explicit CDVDWaitDlg(CMoviesDataProvider* owner = nullptr);
    ~CDVDWaitDlg() override;
    // Creates the box (modeless, hidden) over the owner window.
    bool Create(plat::WindowHandle parent = plat::kNoWindow);
    // Keeps the font and colour, measures m_sText in it (weight 800) and centres the box on
    // the screen at the text's size plus 30 x 50; starts the blinking.
    void SetTextFont(const std::string& face, int height, plat::Color colour);
    // Stop the blinking, then end the box.
    void OnOK();
    void OnCancel();
    bool IsBlinking() const;
    int BlinkSteps() const;
    const std::vector<bool>& ShownStates() const { return m_aShown; }
    bool StoppedInTime() const { return m_bStoppedInTime; }
    // The font a caller gives the box: the first text style of the first cell type of the
    // design's "popMenu" (face, size, colour), else "Arial", 20 and white.
    static void DesignFont(std::string& face, int& height, plat::Color& colour);
    // The colour the text shows in now.
    plat::Color CurrentColour() const;

    std::string m_sFontFace = "Arial";
    int m_nFontHeight = 20;
    plat::Color m_clrText = 0xFFFFFF;
    std::string m_sText;
    bool m_bInverse = false;
    CMoviesDataProvider* m_pOwner = nullptr;  // the movies provider that opened it (not used by the box)

private:
    void OnPaint();
    void StartBlink();
    void StopBlink();
    std::unique_ptr<skin_anim::CAnimThread> m_hThread;
    std::shared_ptr<CDVDWaitDlg*> m_self;
    std::vector<bool> m_aShown;
    bool m_bStoppedInTime = true;
};
