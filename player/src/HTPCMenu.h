#pragma once
// The player component's on-screen popup menu: a shaped, top-most list of lines over the
// video, picked with the arrow keys, Enter and Back or the mouse. Each line is drawn by the
// shell's design manager when one is set, else by the menu from the display parameters;
// in OSD mode the whole picture goes to the active player's presenter as "Menu". Hosted by
// the quick-selection dialog (Dialogs.h).
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "plat/gfx/font.h"
#include "plat/gfx/image.h"
#include "plat/gfx/region.h"
#include "plat/ui/window.h"

namespace ketdvd {

// One menu line: the owner's command id, the translated text (may hold a value marker
// "[^...^]" on lines with flags, or a stepper "<...>"), and the kind: 0 normal, 1 sub-menu,
// 2 pick list.
struct CMenuSel {
    int32_t nId = 0;
    std::string sText;
    int32_t nFlags = 0;
};

class CHTPCMenu;
// Asked first for every key; true when it used the key (the menu then only repaints).
using CMenuLineKeyHook = bool (*)(uint32_t nKey, CHTPCMenu* pMenu, void* pData);

// The dialog-manager query and its answer: the menu wants every key.
constexpr plat::MessageId WM_GETDLGCODE = 0x0087;
constexpr plat::LResult DLGC_WANTALLKEYS = 0x0004;

// What one line shows: the text with the markers taken out, the value text, the kind for
// the design manager (0 normal, 1 sub-menu, 2 pick list, 3 stepper) and whether it is a
// stepper line drawn centred between two triangles.
struct CMenuLineText {
    std::string shown;
    std::string value;
    int32_t kind = 0;
    bool stepper = false;
};
CMenuLineText ParseMenuLine(const CMenuSel& line);

class CHTPCMenu : public plat::Window {
public:
    CHTPCMenu();
    ~CHTPCMenu() override;

    // Font, line size and the window rectangle (screen coordinates) into rc; popup: the
    // centred list, else the side panel.
    void CalcLayout(plat::Rect& rc, bool popup);
    // The top-most popup window at rc with the host as parent; makes the line images.
    bool Create(plat::WindowHandle host, const plat::Rect& rc);
    void SetSel(int32_t s);
    // The picture of the last paint (the off-screen image of the client size).
    const plat::Image& LastImage() const { return m_imgLast; }
    // Paints the whole menu now (what WM_PAINT does), into the canvas when given.
    void Paint(plat::Canvas* target);

    plat::FontSpec m_font;
    int32_t m_nSel = -1;
    int32_t m_nTop = 0;
    bool m_bScroll = false;
    plat::Image m_imgLine;
    plat::Image m_imgSelLine;
    int32_t m_nWidth = 320;
    int32_t m_nLineHeight = 60;
    plat::Image m_imgBackground;
    bool m_bTracking = false;
    plat::Point m_ptLast{-1, -1};
    plat::Rect m_rcWindow;
    plat::Rect m_rcUp, m_rcDown;
    bool m_bOsd = false;
    void* m_pKeyHookData = nullptr;
    CMenuLineKeyHook m_pfnKeyHook = nullptr;
    plat::Point m_ptOrigin;
    bool m_bPopup = true;
    std::vector<CMenuSel> m_aItems;
    plat::Window* m_pOwner = nullptr;

private:
    void OnKeyDown(uint32_t key);
    void InvalidateSlot(int32_t line);
    int32_t VisibleLines() const;
    void Close();
    plat::Image MakeLineImage(plat::Color color) const;
    // A line image's top rows stretched over a whole line slot, as every paint draws them;
    // made again when the image or the sizes change.
    struct CStretchedLine {
        int64_t serial = 0;
        int32_t width = 0, rows = 0, height = 0;
        plat::Image image;
    };
    const plat::Image& Stretched(CStretchedLine& cache, const plat::Image& line, int32_t rows);
    // The size of a line's text in the menu font (lines are measured again only when their
    // text or the font changes).
    plat::Size TextExtent(plat::Canvas& dc, const std::string& text);
    CStretchedLine m_stretched[2];
    std::unordered_map<std::string, plat::Size> m_extents;
    plat::FontSpec m_extentsFont;
    plat::Image m_imgLast;
    std::vector<int32_t> m_shapeKey;
    bool m_bShaped = false;
};

} // namespace ketdvd
