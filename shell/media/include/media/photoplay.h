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

class CPhotoPlay : public plat::Window {
public:
    enum : uintptr_t { kTimerAdvance = 10, kTimerFade = 11 };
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
    void OnKeyDown(uint32_t key);
    bool OnAppCommand(plat::LParam lParam);
    void OnTimer(uintptr_t id);
    void OnMouseWheel(int delta);

    // The provider whose rows the show plays and whose folder scans it uses (null: the
    // frame's photo provider).
    CPhotoDataProvider* m_pProvider = nullptr;

    // --- members ---------------------------------------------------------------------------
    std::string m_sShowFolder;
    std::vector<std::unique_ptr<CPhotoFileRec>> m_arList;  // the play list
    std::vector<CPhotoPlayTrackRec> m_arStack;             // the albums entered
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

private:
    CPhotoDataProvider* Provider() const;
    bool m_bCursorHidden = false;
};
