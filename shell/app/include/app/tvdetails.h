#pragma once
// The programme information window over live TV: the channel, the programme on it and its
// times, drawn with the design's "programdtls" panel of "_tvview_" (child panel 0 not on
// now, 1 on now elsewhere, 2 on now on the TV's channel), fading in, closing itself after
// its display time, browsing programmes and channels with the arrow keys and the wheel.
#include <cstdint>
#include <memory>
#include <string>

#include "design/datarec.h"
#include "plat/gfx/image.h"
#include "plat/ui/window.h"
#include "records/records.h"
#include "shelltv/guiderecs.h"

class CTVView;
class CMainFrame;
class _CBasicPanelStyle;

// A channel with its programme as the panels show it: the guide record's texts, and the
// window's own ("[%typed%]", "[%channel%]", "[%title%]" …) before them.
class CTVProgRec : public CChanProgRec {
public:
    CTVProgRec() = default;
    explicit CTVProgRec(const CChanProgData& o) { Assign(o); }
    std::string GetRecType() override { return "EPGDataRec"; }
    std::string m_sTyped;  // digits typed in the window, shown as "[%typed%]"

protected:
    void ExpandOwnText(std::string& text) override;
    uint64_t OwnStamp() const override;
};

class CTVDetails : public plat::Window {
public:
    enum : uintptr_t { kTypedTimer = 10, kCloseTimer = 11, kFadeTimer = 12 };
    static constexpr int kFadeStepMs = 40;

    explicit CTVDetails(CTVView* tv);
    ~CTVDetails() override;

    // A pop-up over parent at rc (screen): top-most when asked, layered with the colour key
    // black when asked. False when the window cannot be made.
    bool Create(plat::WindowHandle parent, const plat::Rect& rc, bool topMost, bool layered);
    // Takes the record over (the previous one is deleted): the programme state, the fade,
    // a repaint.
    void SetProgram(std::unique_ptr<CTVProgRec> record);
    // Closes the window; its picture first leaves the view's composer when it drew there.
    bool DestroyWindow();

    void OnPaint();
    void OnTimer(uintptr_t id);
    void OnSize();
    void OnKeyDown(uint32_t key);
    void OnMouseWheel(int delta);

    // The state the record has against "now" and the view: 0, 1 or 2.
    int ComputeState() const;
    // Draws through the view's composer (the view has OSD transparency or exclusive video).
    bool ThroughComposer() const;

    int m_nProgState = 0;     // the child panel drawn
    bool m_bFade = true;      // a fade-in is running or allowed
    bool m_bDetached = false; // not a child of the TV view
    int m_nAlpha = 0;         // the fade level, 0..255
    std::string m_sTypedNumber;
    std::unique_ptr<CTVProgRec> m_pRecord;
    std::unique_ptr<_CBasicPanelStyle> m_pStyle;
    CTVView* m_pTV = nullptr;

    // What the last paint did (the tests read it): its picture, the alpha it used (255
    // opaque) and whether it went to the composer.
    plat::Image m_lastPicture;
    int m_nLastAlpha = 0;
    bool m_bLastComposed = false;
    int m_nPaints = 0;
    bool m_bStateLogged = false;

private:
    CMainFrame* Frame() const;
    // The browsing keys: a new record for the channel dir steps away (Up -1, Down +1) or
    // the programme next to the shown one (Left -1, Right +1).
    void Browse(int dir, bool channel);
    void Show(std::unique_ptr<CTVProgRec> rec);
};

// Guide time with the shell's "now" (tests pin it); the bias of the local clock does not
// apply: guide times already read as the local clock.
bool AirsNow(const CProgData& prog);
