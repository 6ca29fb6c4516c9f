#pragma once
// The now-playing window: the playing music track or radio station with its progress and
// transport buttons; it owns the shell's connection to the music player.
#include <memory>
#include <string>

#include "media/musicdata.h"
#include "plat/gfx/geometry.h"
#include "plat/ui/window.h"
#include "providers/dispatch.h"

class CMusicView {
public:
    bool HasWindow() const { return m_hWnd != plat::kNoWindow; }
    // The music player's picture full screen, or back into rc (screen coordinates).
    void ToggleFullScreen(const plat::Rect& rc) {
        m_bFullScreen = !m_bFullScreen;
        if (!m_bFullScreen) m_rcPicture = rc;
    }
    std::string m_sCurFile;     // the file playing now
    std::string m_sCurStation;  // the radio station playing now
    CMusicFileRec m_rFile;      // the file playing now, with its tags
    plat::WindowHandle m_hWnd = plat::kNoWindow;
    bool m_bFullScreen = false;
    plat::Rect m_rcPicture;
    // The view's window: a pop-up owned by owner at rc (screen coordinates), hidden; double
    // clicks, no background brush.
    bool CreateWnd(plat::WindowHandle owner, const plat::Rect& rc);
    // rc in the stored video-area form: moved by the owner's client corner less its window
    // corner, the window goes there.
    void Reposition(const plat::Rect& rc, bool repaint);
    std::unique_ptr<plat::Window> m_pWnd;  // the window the frame made for the view
    CMusicDispatch m_Player;               // the music player (IMusicPlayer)
    bool m_bHiddenByUser = false;          // the user hid the view
    int m_nDevice = 0;                     // the output device it plays on
    bool m_bRadio = false;                 // radio mode: "_radio_current_"
    // Shows the record as the one playing and plays it on the device (tags as read).
    void PlayRecord(int device, const CMusicFileRec& rec);
};
