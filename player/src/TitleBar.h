#pragma once
// The title panel: the transient caption at the top of a player window with the title and
// subtitle of a movie or file, or the channel and programme of a recorded TV programme.
// Drawn by the design manager ("moviePanels"/"titlePanel", or "_tvview_"/"programdtls" for
// a recorded programme) with values from CTitleDataProvider, else by itself; in OSD mode
// its picture goes to the active player's presenter as "Title".
#include <cstdint>
#include <string>

#include "KetDVDPlayerApp.h"
#include "plat/gfx/font.h"
#include "plat/gfx/image.h"
#include "plat/ui/window.h"

namespace ketdvd {

class CTitleDataProvider : public CDataProvider {
public:
    std::string GetDataValue(const std::string& name) override;
};

class CTitleBar : public plat::Window {
public:
    CTitleBar();
    ~CTitleBar() override;

    // Creates the hidden panel window over the player (its callers' placement).
    bool Create(CPlayerWindow* player);
    void ShowTitle(CPlayerWindow* owner, const std::string& text, int32_t displayMs, int32_t scheme, int32_t unused);
    void Render();
    const plat::Image& Image() const { return m_bmpImage; }

    bool m_bHideTimerOn = false;
    std::string m_sText;
    plat::FontSpec m_fontText;
    int32_t m_nWidth = 0, m_nHeight = 0;
    plat::Image m_bmpImage;
    int32_t m_nLineCount = 0;
    bool m_bFadeIn = true;
    int32_t m_nAlpha = 0;
    bool m_bHidden = true;
    int32_t m_nScheme = -1;
    CPlayerWindow* m_pOwner = nullptr;

private:
    bool OsdMode() const;
};

} // namespace ketdvd
