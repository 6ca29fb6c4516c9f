#pragma once
// The channel list and the channel caption over live TV. The list shows the channels of the
// current line-up row by row in the design's menu-line look, the current channel
// highlighted; arrows, Page keys, Home, End, the wheel and the pointer move through it and
// Enter (a click, a double click) tunes the highlighted channel and closes it. The caption
// shows a short text in white for a second and closes itself.
#include <string>

#include "plat/gfx/image.h"
#include "plat/ui/window.h"

class CTVTransport;
class CChannelData;

class CChanList : public plat::Window {
public:
    explicit CChanList(CTVTransport* tv);
    ~CChanList() override;

    // The list's window size: 350 by 7 rows of 40 pixels, scaled with the UI scale over the
    // TV view's window; sets the row height.
    void CalcSize(plat::Size& size);
    // A top-most popup of parent at rc (screen), without scroll bars.
    bool CreateEx(const plat::Rect& rc, plat::WindowHandle parent);
    void OnInitialUpdate() {}
    // Selects and shows the TV view's current channel and shapes the window into its rows.
    void Setup();

    // A row's text: "7", "7-2 News", or the name alone (numbers from 10000 on, or a name
    // that is the number).
    static std::string RowText(const CChannelData& channel);

    int m_nCurSel = -1;       // the highlighted row, -1 none
    int m_nTopRow = 0;        // the first visible row
    bool m_bTracking = false;
    plat::Point m_ptLast{-1, -1};
    int m_nRowHeight = 40;

    // The rows that fit the window.
    int VisibleRows() const;
    int Count() const;

protected:
    void onFinalMessage() override;

private:
    void OnDraw();
    void OnKeyDown(uint32_t key);
    void Close();
    void Tune();
    void ShapeRegion();
    void InvalidateRow(int row);
    int RowAt(plat::Point pt) const;

    CTVTransport* m_pTV;
    bool m_bClosing = false;
};

class CTransBar : public plat::Window {
public:
    explicit CTransBar(CTVTransport* tv);
    ~CTransBar() override;
    // Creates the caption (not activated) as a popup of owner, black or dark grey by the TV
    // view's layered-OSD option.
    bool Create(plat::WindowHandle owner);
    // Creates the caption (not activated) as a popup of owner on black or dark grey, layered
    // with full alpha when asked.
    bool Create(plat::WindowHandle owner, bool black, bool layered);
    // Keeps the text and sizes the window to it.
    void SetText(const std::string& text);
    const std::string& Text() const { return m_sText; }
    // The caption's picture as it paints.
    plat::Image Render();

    std::string m_sText;

private:
    void OnPaint();
    void DropOsd();
    CTVTransport* m_pTV;
    uint32_t m_crBack = 0;  // the background the caption was created with
};
