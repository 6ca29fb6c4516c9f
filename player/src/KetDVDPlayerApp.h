#pragma once
// The player component's one application object: what the automation object, the two player
// windows and the on-screen panels share (which window is open, the host's notify window and
// message, the play list and movie details, display parameters, on-screen bitmaps, the
// shell's design manager and the data provider), the shell's screen settings, translation,
// the trace log and the drawing helpers.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ndxui/messages.h"
#include "ndxui/uimgr.h"
#include "plat/com/binding.h"
#include "plat/gfx/geometry.h"
#include "plat/gfx/image.h"
#include "plat/registry/profile.h"
#include "plat/ui/window.h"
#include "PlayerWindows.h"

class CLanguage;

namespace ketdvd {

using ndx::ui::WM_NDX_PLAYER_NOTIFY;
using ndx::ui::WM_NDX_PLAYER_NOTIFY_WINDOWED;

// One named on-screen bitmap of the shell, owned by the list.
class CBitmapHolder {
public:
    std::string name;
    plat::Image bitmap;  // none when the block could not be read
    int32_t length = 0;
    plat::Rect rect;
    int32_t transparency = 0;
};

// The named bitmaps in order of first arrival; names are unique (compared byte for byte).
class CBitmapHolders {
public:
    CBitmapHolder* Find(const std::string& name) const;
    // The holder of that name, appended when new.
    CBitmapHolder& Get(const std::string& name);
    void Clear() { m_items.clear(); }
    size_t Count() const { return m_items.size(); }

private:
    std::vector<std::unique_ptr<CBitmapHolder>> m_items;
};

// A panel's value source while it is drawn.
class CDataProvider {
public:
    virtual ~CDataProvider() = default;
    virtual std::string GetDataValue(const std::string& name) = 0;
};

// The component's own provider interface (no methods).
class IDVDDataProvider {
public:
    virtual ~IDVDDataProvider() = default;
};

// The one data provider the design manager asks while a panel of the player is drawn: it
// forwards to the panel drawing at the moment (none: every value is empty).
class CDVDDataProvider final : public plat::AutoObject<CDVDDataProvider, INDXDataProvider>, public IDVDDataProvider {
public:
    plat::HResult GetDataValue(std::string sName, std::string* sValue) override;
    void SetSource(CDataProvider* source) { m_pSource = source; }
    CDataProvider* Source() const { return m_pSource; }

private:
    CDataProvider* m_pSource = nullptr;  // not counted; valid during one drawing call
};

// The display parameters of the on-screen menus and panels (colours are 0x00BBGGRR).
struct CDispParams {
    std::string font = "Arial";
    int32_t fontSize = 18;
    int32_t fontShadow = 0;  // 1 bold, 2 italic, 4 shadow
    uint32_t fontColor = 0xFFFFFF;
    uint32_t lineColor = 0x804000;
    uint32_t selLineColor = 0x408000;
    uint32_t infoColor = 0;
    uint32_t infoTextColor = 0;
    uint32_t borderColor = 0x181818;
    uint32_t selBorderColor = 0xF0F0F0;
    uint32_t titleColors[3] = {0x80A480, 0x804000, 0x408000};
};

// One row of a decoder catalogue.
struct CDecoderRow {
    const char* shortName;
    const char* filterName;
    bool found;
};
enum class DecoderTable { DvdVideo, DvdAudio, FileVideo, FileAudio };
// The catalogue's rows (ending with a row without a filter name).
CDecoderRow* DecoderRows(DecoderTable table);
// Checks every row against the installed filters and gives the catalogue's size.
int32_t CheckDecoders(DecoderTable table);
// Row index's filter name and found flag; an index outside the catalogue gives "" and false.
bool DecoderData(DecoderTable table, int32_t index, std::string* filterName);
// The first installed filter of the legacy category whose friendly name, ignoring case, is
// the beginning of name.
bool FindFilterInCategory(const std::string& name);

class CKetDVDPlayerApp {
public:
    CKetDVDPlayerApp();
    ~CKetDVDPlayerApp();

    // Start-up and end (library load and unload).
    bool InitInstance();
    int ExitInstance();

    void ShowDVDPlayer();
    void ShowFilePlayer();
    void CloseDVDPlayer();
    void CloseFilePlayer();
    void SetFullscreen();
    void SetWindowPos(int32_t x, int32_t y, int32_t w, int32_t h);
    void CheckMouseMove(int32_t x, int32_t y);
    void Start();
    void EnableTrace(bool on);
    // One trace line ("%s : %s" lines pass the function without its class part).
    void Trace(const std::string& line);
    void TraceFn(const std::string& function, const std::string& message);
    std::string Translate(const std::string& text);
    std::string GetDetail(const std::string& name) const;
    void GetUIScale(int32_t* numerator, int32_t* denominator);
    plat::Image DrawMenuLine(const std::string& text, const std::string& value, int32_t width, int32_t height,
                             int32_t kind, bool selected);
    bool HasOverlay() const { return true; }  // the media layer always has the overlay mixer
    void SetBitmap(const std::string& name, int32_t len, int32_t x, int32_t y, int32_t w, int32_t h, int32_t trans);
    void SetBitmapEx(plat::Dispatch* picture, const std::string& name, int32_t len, int32_t x, int32_t y, int32_t w,
                     int32_t h, int32_t trans);
    // The trace file (data folder + "/Logs/NDXPlayer.log").
    std::string TracePath() const;

    // The active player: the DVD player window when it has a window, else the file player's.
    CPlayerWindow* ActivePlayer() const;
    int32_t State() const;

    // ---- shared state
    std::string m_sSource;
    std::vector<std::string> m_playList;
    std::string m_sInstallFolder;
    std::string m_sDataFolder;
    CBitmapHolders m_bitmaps;
    plat::DispatchRef m_pDetails;
    plat::WindowHandle m_hNotify = plat::kNoWindow;
    uint32_t m_uNotifyMsg = 0;
    plat::Rect m_rcFullScreen;
    plat::Rect m_rcWindow;
    plat::Image m_indicators[2];      // resources 373 and 374
    plat::Image m_indicatorMasks[2];  // their red pixels
    plat::Image m_playerImages[2];    // resources 377 and 378 (none yet: drawn by the player windows' issues)
    bool m_bUseFade = true;
    std::string m_sTitle;
    std::string m_sDataPath;
    int32_t m_nScrSvrMinutes = 1;
    int32_t m_nFontZoom = 0;
    CDispParams m_disp;
    std::unique_ptr<CDVDPlayer> m_pDVDPlayer;
    std::unique_ptr<CFilePlayer> m_pFilePlayer;
    bool m_bFilePlayerActive = false;
    bool m_bWindowMode = false;
    bool m_bTrace = false;
    plat::Ref<INDXUIMgr> m_pUIMgr;
    plat::Ref<CDVDDataProvider> m_pDataProvider;
    plat::Profile m_profile{"Nuvadex", "Nuvadex"};

private:
    void DestroyPlayers();
    plat::Rect PlayerRect(bool enlarge, bool fullScreen);
    void HideCursor();
    plat::Rect ScaleRect() const;

    std::unique_ptr<CLanguage> m_pLanguage;
    plat::Profile m_shellProfile{"Nuvadex", "Nuvadex"};
    bool m_bStarted = false;
};

// The component's application object, started on first use after the library is loaded
// and ended when it is unloaded.
CKetDVDPlayerApp& App();

// Drawing helpers: the mask of an image's key-coloured pixels (white there, black elsewhere;
// those pixels of the image turn black), and transparent drawing through such a mask.
plat::Image MakeMask(plat::Image& image, uint32_t keyColor);
void DrawTransparent(plat::Image& target, const plat::Rect& dst, const plat::Image& image, const plat::Rect& src,
                     const plat::Image& mask);
// The indicator images drawn beside menu lines: 373 (15 x 25, sub-menu) and 374 (25 x 32,
// pick list), white on pure red (the transparent colour).
plat::Image IndicatorImage(int id);
// The rectangles (one a run of a row) of the pixels that differ from the key colour.
std::vector<plat::Rect> BitmapToRegion(const plat::Image& image, uint32_t keyColor);

} // namespace ketdvd
