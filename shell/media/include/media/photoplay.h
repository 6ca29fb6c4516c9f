#pragma once
// The full-screen slide show of played photos: each picture fitted to the screen on black,
// one after the other on a timer; Left and Right step, Escape, Backspace and Enter end it.
#include <string>
#include <vector>

#include "plat/gfx/image.h"
#include "plat/ui/window.h"

class CPhotoPlay : public plat::Window {
public:
    enum : uintptr_t { kTimerNext = 1 };
    explicit CPhotoPlay(std::vector<std::string> photos);
    // A pop-up at rc (screen) owned by parent: double clicks, the arrow cursor, black.
    bool Create(plat::WindowHandle parent, const plat::Rect& rc);
    // Hides the pointer, reads "UseFade" (section "Settings", default 1) and shows the photo
    // at start; random and withMusic are kept for the show's later forms.
    void StartShow(int start, bool random, bool withMusic);
    // The next (or previous) photo; past the last one the show ends.
    void Step(int delta);
    // Ends the show: the pointer comes back and the window goes.
    void EndShow();
    const plat::Image& CurrentPicture() const { return m_picture; }

    std::vector<std::string> m_arPhotos;
    int m_nCurrent = 0;
    int m_nIntervalMs = 5000;
    bool m_bFade = true;
    bool m_bRandom = false, m_bWithMusic = false;

private:
    void LoadCurrent();
    plat::Image m_picture;
    bool m_bCursorHidden = false;
};
