#pragma once
// The slide show: photos one at a time over the whole screen, fitted or zoomed, faded in,
// advanced by a timer, keys, remote commands and the wheel, optionally walking down into
// albums and back up. The photo provider keeps one and reuses it for every show; the
// frame's played-files path makes its own.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/photodata.h"
#include "plat/gfx/color.h"
#include "plat/gfx/image.h"
#include "plat/ui/window.h"

class CPhotoDataProvider;
class CMainFrame;

class CPhotoPlay : public plat::Window {
public:
    using PhotoList = std::vector<std::unique_ptr<CPhotoFileRec>>;
    enum : uintptr_t { kTimerAdvance = 10, kTimerFade = 11 };
    // The fade: kFadeSteps blends of the new picture over what the window shows, with the
    // constant alpha kFadeFirstAlpha + kFadeAlphaStep x step, one every kFadeStepMs.
    static constexpr int kFadeSteps = 24;
    static constexpr int kFadeFirstAlpha = 64;
    static constexpr int kFadeAlphaStep = 8;
    static constexpr int kFadeStepMs = 50;
    // The advance timer's period when the interval gives none (the shortest timer).
    static constexpr int kShortestAdvanceMs = 10;
    static constexpr double kZoomStep = 1.2;
    static constexpr double kZoomMax = 8;
    static constexpr double kZoomMin = 0.05;
    // The view menu's lines.
    enum : int { kMenuZoomIn = 10, kMenuZoomOut = 11, kMenuResetZoom = 12, kMenuShowInfo = 13 };

    CPhotoPlay();
    ~CPhotoPlay() override;

    // A pop-up of parent over rc (screen): black background, arrow cursor, double clicks.
    bool Create(plat::WindowHandle parent, const plat::Rect& rc);
    // Starts a show on the window from the provider's rows; start outside them throws
    // std::invalid_argument.
    void StartShow(int start, bool autoAdvance, bool intoAlbums);
    void ShowNext();
    void ShowPrevious();
    // The zoom and information menu.
    void ShowViewMenu();
    // Deletes the play list's records and the current picture.
    void ClearList();

    // Message handlers.
    void OnPaint();
    void OnKeyDown(uint32_t key, plat::LParam lParam = 0);
    bool OnAppCommand(plat::LParam lParam) { return OnAppCommand(static_cast<plat::WParam>(handle()), lParam); }
    bool OnAppCommand(plat::WParam wParam, plat::LParam lParam);
    void OnTimer(uintptr_t id);
    void OnMouseWheel(int delta);

    // The provider whose rows the show plays and whose folder scans it uses (null: the
    // frame's photo provider).
    CPhotoDataProvider* m_pProvider = nullptr;
    // The frame whose photo provider that is (null: the provider's frame, else the
    // application's).
    CMainFrame* m_pFrame = nullptr;

    // --- members ---------------------------------------------------------------------------
    std::string m_sShowFolder;
    PhotoList m_arList;                        // the play list
    std::vector<CPhotoPlayTrackRec> m_arStack;  // the albums entered
    int32_t m_nCurrent = 0;
    unsigned char m_bAutoAdvance = 0;
    unsigned char m_bIntoAlbums = 0;
    int32_t m_nFade = 1;
    int32_t m_nInterval = 0;  // seconds
    plat::Color m_crBack = plat::rgb(0, 0, 0);
    int32_t m_nXOffset = 0, m_nYOffset = 0;
    int32_t m_nPicWidth = 0, m_nPicHeight = 0;
    double m_dZoom = 0;
    double m_dFitScale = 0;
    unsigned char m_bShowInfo = 0;
    std::shared_ptr<plat::Image> m_pPicture;  // the decoded photo; null until painted

    // --- the slide show's own --------------------------------------------------------------
    // "Photos" "BackColor": up to three decimal numbers (red, green, blue) separated by ",",
    // missing ones 0, each kept within 0-255.
    static plat::Color ParseBackColor(const std::string& text);
    // Where a w x h picture goes in a W x H window in fit mode (integer arithmetic); with
    // random position the place depends on the index.
    static plat::Rect FitRect(int W, int H, int w, int h, bool randomPos, int index);
    // The fade step shown now: 0 to kFadeSteps - 1 while a fade runs, -1 otherwise.
    int FadeStep() const { return m_nFadeStep; }
    // The advance timer's period for the interval.
    int AdvancePeriodMs() const;
    // What the window shows (the last picture put on it, mid-fade included).
    const plat::Image& ShownPicture() const { return m_imgShown; }

protected:
    // Fills list with folder's albums and photos: the provider's folder scan.
    virtual void ScanFolderInto(const std::string& folder, PhotoList& list);

private:
    CPhotoDataProvider* Provider() const;
    CMainFrame* Frame() const;
    // Makes the play list the show folder's entries (each folder of a catalogue's path list
    // in turn when the show folder is the provider's root).
    void RescanShowFolder();
    // Whether folder leads back into the show folder or an album already entered.
    bool AlreadyEntered(const std::string& folder) const;
    void ResetView();
    // Asks for a new drawing: now (at once) or at the next paint; fade over what shows, from
    // the class background when erase.
    void Repaint(bool now, bool erase);
    void Compose();
    void LoadPicture();
    void EndFade();
    void StartAdvanceTimer();
    void AdvanceStep();
    void Rotate(bool clockwise);
    void ApplyMenuChoice(int id);
    int UseFade() const;

    bool m_bCursorHidden = false;
    plat::Image m_imgOff;    // the off-screen bitmap of the last drawing
    plat::Image m_imgShown;  // the window's picture
    int m_nFadeStep = -1;
    bool m_bDrawPending = true;  // the next paint draws anew
    bool m_bDrawFade = false;    // ... and fades the drawing in
    bool m_bDrawErase = true;    // ... from the class background
    bool m_bAdvanceDue = false;  // the advance timer fired during a fade
};
