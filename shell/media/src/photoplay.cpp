/*
 * Runs a slide show in a popup window of its own. StartShow copies the provider's rows into
 * m_arList, ShowNext and ShowPrevious choose m_nCurrent from it, and Repaint only sets flags and
 * invalidates. OnPaint does the drawing: Compose builds the new picture in m_imgOff, and
 * m_imgShown, which is what reaches the window, takes it over at once or by a timed fade. Keys,
 * wheel, media commands and the menu end in the same few members, so ResetView has to come before
 * a change of photo, or the old picture and zoom would stay.
 */
#include "media/photoplay.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "app/mainframe.h"
#include "design/frame.h"
#include "media/photoprovider.h"
#include "plat/base/text.h"
#include "plat/gfx/canvas.h"
#include "plat/gfx/font.h"
#include "plat/registry/profile.h"
#include "plat/ui/messages.h"
#include "skin/popups.h"

namespace {

// Resolves links and dots so that two spellings of one folder compare equal. The weak form also
// takes a path whose end does not exist, and on an error the path is compared as it was given.
std::string Canonical(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::weakly_canonical(path, ec);
    return ec ? path : p.string();
}

}  // namespace

// The handlers hold this object's address, so the window must not outlive it; the destructor sees
// to that.
CPhotoPlay::CPhotoPlay() {
    onMessage(plat::WM_PAINT, [this](plat::WParam, plat::LParam) -> plat::LResult {
        OnPaint();
        return 0;
    });
    onMessage(plat::WM_TIMER, [this](plat::WParam id, plat::LParam) -> plat::LResult {
        OnTimer(id);
        return 0;
    });
    onMessage(plat::WM_KEYDOWN, [this](plat::WParam key, plat::LParam l) -> plat::LResult {
        OnKeyDown(static_cast<uint32_t>(key), l);
        return 0;
    });
    onMessage(plat::WM_APPCOMMAND, [this](plat::WParam w, plat::LParam l) -> plat::LResult {
        return OnAppCommand(w, l) ? 1 : 0;
    });
    onMessage(plat::WM_MOUSEWHEEL, [this](plat::WParam w, plat::LParam) -> plat::LResult {
        OnMouseWheel(plat::hiWordSigned(w));
        return 0;
    });
    onMessage(plat::WM_DESTROY, [this](plat::WParam, plat::LParam) -> plat::LResult {
        // However the window goes, the pointer comes back and the next show draws anew.
        if (m_bCursorHidden) plat::showCursor(true);
        // Cleared together with the return of the pointer, so a hide is matched by one show even
        // if the Escape key has already brought the pointer back.
        m_bCursorHidden = false;
        // -1 means that no fade is running; 0 and above count its steps.
        m_nFadeStep = -1;
        m_bAdvanceDue = false;
        m_imgShown = plat::Image();
        m_imgOff = plat::Image();
        m_bDrawPending = true;
        m_bDrawErase = true;
        return 0;
    });
}

// The window goes first, while the members its WM_DESTROY handler resets are still alive.
CPhotoPlay::~CPhotoPlay() {
    if (exists()) destroy();
    ClearList();
}

// Makes the window but does not show it; StartShow does. It has to come before StartShow if the
// show is to advance by itself, as StartAdvanceTimer does nothing without a window.
bool CPhotoPlay::Create(plat::WindowHandle parent, const plat::Rect& rc) {
    plat::CreateParams cp;
    cp.className = "NuvadexPhotoPlay";
    cp.style = plat::WS_POPUP;
    cp.classStyle = plat::CS_DBLCLKS;
    cp.rect = rc;
    cp.parent = parent;
    cp.background = plat::rgb(0, 0, 0);
    if (!create(cp)) return false;
    setCursorShape(plat::CursorShape::Arrow);
    return true;
}

// A provider set on the object wins; otherwise the frame's is used. The result is null when there
// is no frame or its provider is of another type, and callers check for that.
CPhotoDataProvider* CPhotoPlay::Provider() const {
    if (m_pProvider) return m_pProvider;
    CMainFrame* frame = Frame();
    return frame ? dynamic_cast<CPhotoDataProvider*>(frame->m_pPhotoProvider.get()) : nullptr;
}

// Looks in the order of the frame set here, the provider's frame and the design frame; it can be
// null.
CMainFrame* CPhotoPlay::Frame() const {
    if (m_pFrame) return m_pFrame;
    if (m_pProvider) return m_pProvider->PhotoFrame();
    return dynamic_cast<CMainFrame*>(GetDesignFrame());
}

// Read from the profile at each call, so a changed setting takes effect after the next move. Only
// the value 1 makes Repaint ask for a fade.
int CPhotoPlay::UseFade() const { return plat::appProfile().getInt("Settings", "UseFade", 1); }

// Takes up to three decimal numbers parted by commas and clamps each to 0..255. Missing parts and
// text that is no number give 0, so "300,20" becomes (255, 20, 0).
plat::Color CPhotoPlay::ParseBackColor(const std::string& text) {
    int rgb[3] = {0, 0, 0};
    const std::vector<std::string> parts = plat::split(text, ',', true);
    for (size_t i = 0; i < parts.size() && i < 3; ++i)
        rgb[i] = static_cast<int>(std::clamp(std::strtol(plat::trim(parts[i]).c_str(), nullptr, 10), 0L, 255L));
    return plat::rgb(static_cast<uint8_t>(rgb[0]), static_cast<uint8_t>(rgb[1]), static_cast<uint8_t>(rgb[2]));
}

// Fits a w by h picture into W by H with its proportions kept, enlarging small ones too. On 1920
// by 1080, a 4000 by 3000 photo gets the full height and a width of 4000 * 1080 / 3000 = 1440, at
// x 240. A 4000 by 1000 one would come to 4320 wide, so it is bound by the width instead: 1920 by
// 480, at y 300.
plat::Rect CPhotoPlay::FitRect(int W, int H, int w, int h, bool randomPos, int index) {
    if (w <= 0 || h <= 0) return {};
    // The products are taken in 64 bits, since a picture side times a window side can pass the
    // range of int.
    const int64_t WW = W, HH = H, pw = w, ph = h;
    int64_t width, height;
    if (ph < pw) {
        height = HH;
        width = pw * HH / ph;
        if (WW < width) {
            width = WW;
            height = WW * ph / pw;
        }
    } else {
        width = WW;
        height = WW * ph / pw;
        if (HH < height) {
            height = HH;
            width = HH * pw / ph;
        }
    }
    int64_t x = (WW - width) / 2, y = (HH - height) / 2;
    // The position follows from the index, so a photo lands in the same place at each repaint.
    // Indexes 0, 1, 2 and 3 give the top edge, the right edge, the top edge and the bottom left
    // corner; the axis not set here stays centred.
    if (randomPos) {
        if (index % 2 == 0) {
            y = 0;
        } else if (index % 3 != 0) {
            x = WW - width;
        } else {
            x = 0;
            y = HH - height;
        }
    }
    return plat::Rect::fromSize(static_cast<int>(x), static_cast<int>(y), static_cast<int>(width),
                                static_cast<int>(height));
}

// The interval is in seconds: 5 gives 5000 ms. Zero or less falls back to the shortest period, and
// 3000000 s, which would be 3000000000 ms, is capped at INT_MAX.
int CPhotoPlay::AdvancePeriodMs() const {
    const int64_t ms = static_cast<int64_t>(m_nInterval) * 1000;
    if (ms <= 0) return kShortestAdvanceMs;
    return static_cast<int>(std::min<int64_t>(ms, INT_MAX));
}

void CPhotoPlay::StartAdvanceTimer() {
    if (exists()) setTimer(kTimerAdvance, AdvancePeriodMs());
}

// --- starting and the play list --------------------------------------------------------------

void CPhotoPlay::StartShow(int start, bool autoAdvance, bool intoAlbums) {
    // The flag keeps a second StartShow from hiding the pointer twice, which one later show of it
    // might not undo.
    if (!m_bCursorHidden) {
        plat::showCursor(false);
        m_bCursorHidden = true;
    }
    // Whatever the window still did for an earlier show stops.
    if (exists()) {
        killTimer(kTimerAdvance);
        killTimer(kTimerFade);
    }
    m_nFadeStep = -1;
    m_bAdvanceDue = false;
    ResetView();
    m_bAutoAdvance = autoAdvance;
    m_bIntoAlbums = intoAlbums;
    m_nFade = UseFade();
    // Both the list and the stack of albums entered must be emptied, or the walk would climb back
    // into a folder of the earlier show.
    ClearList();
    m_arStack.clear();
    m_sShowFolder.clear();
    if (CPhotoDataProvider* p = Provider()) {
        m_sShowFolder = p->m_sFolder;
        // At the root of a catalogue of several folders the rows are all of them, and so is
        // the show when it starts over.
        if (p->m_arHistory.empty() && p->m_sRoot.find(';') != std::string::npos) m_sShowFolder = p->m_sRoot;
        for (const auto& rec : p->m_arPhotos) {
            if (!rec) continue;
            // The show owns copies, so its rows stay valid while the provider's list changes. Only
            // the three fields the show reads are filled in.
            auto copy = std::make_unique<CPhotoFileRec>();
            copy->m_bAlbum = rec->m_bAlbum;
            copy->m_sPath = rec->m_sPath;
            copy->m_sTitle = rec->m_sTitle;
            m_arList.push_back(std::move(copy));
        }
    }
    // An empty list ends here for any start, as no index lies inside it. The exception goes to the
    // caller, with the pointer shown and the list left empty.
    if (start < 0 || static_cast<size_t>(start) >= m_arList.size()) {
        // No show: the pointer is not left hidden.
        plat::showCursor(true);
        m_bCursorHidden = false;
        throw std::invalid_argument("slide show start " + std::to_string(start) + " outside " +
                                    std::to_string(m_arList.size()) + " entries");
    }
    m_nCurrent = start;
    if (m_arList[static_cast<size_t>(start)]->m_bAlbum) {
        // ShowNext looks from m_nCurrent + 1 on. With start 2 the index is set to 1, so the search
        // begins at row 2 and enters that album; without entering albums it begins at row 3.
        if (m_bIntoAlbums) m_nCurrent = start - 1;
        ShowNext();
    }
    const plat::Profile& profile = plat::appProfile();
    // The delay has to be read before the timer is started below, which takes its period from it.
    m_nInterval = profile.getInt("Photos", "ShowDelay", 0);
    m_crBack = ParseBackColor(profile.getString("Photos", "BackColor", "0,0,0"));
    if (m_bAutoAdvance) StartAdvanceTimer();
    if (exists()) {
        show(plat::SW_SHOW);
        Repaint(false, true);
    }
}

void CPhotoPlay::ClearList() {
    m_arList.clear();
    m_pPicture.reset();
}

// Without a provider the list is emptied, so a rescan never leaves the rows of another folder
// behind.
void CPhotoPlay::ScanFolderInto(const std::string& folder, PhotoList& list) {
    if (CPhotoDataProvider* p = Provider())
        p->ScanFolder(folder, list);
    else
        list.clear();
}

// Reads m_arList anew for m_sShowFolder. This replaces the records, so references and counts taken
// from the list before the call no longer hold.
void CPhotoPlay::RescanShowFolder() {
    CPhotoDataProvider* p = Provider();
    // A catalogue root may name several folders parted by ';'. Each is scanned into a list of its
    // own and appended, as a scan of the whole string would not name a folder.
    if (p && m_sShowFolder == p->m_sRoot && m_sShowFolder.find(';') != std::string::npos) {
        m_arList.clear();
        for (const std::string& piece : plat::split(m_sShowFolder, ';', false)) {
            PhotoList part;
            ScanFolderInto(piece, part);
            for (auto& rec : part) m_arList.push_back(std::move(rec));
        }
        return;
    }
    ScanFolderInto(m_sShowFolder, m_arList);
}

// Checks the current folder and those on the stack, which are the ones the walk is inside of. An
// album that links back to one of them would otherwise be entered without end.
bool CPhotoPlay::AlreadyEntered(const std::string& folder) const {
    const std::string c = Canonical(folder);
    if (Canonical(m_sShowFolder) == c) return true;
    return std::any_of(m_arStack.begin(), m_arStack.end(),
                       [&](const CPhotoPlayTrackRec& t) { return Canonical(t.m_sFolder) == c; });
}

// Dropping the picture makes LoadPicture decode again, and a zoom of 0 means fitted to the window.
// A rotation is lost here too, as it lives only in m_pPicture.
void CPhotoPlay::ResetView() {
    m_dZoom = 0;
    m_dFitScale = 0;
    m_nXOffset = m_nYOffset = 0;
    m_nPicWidth = m_nPicHeight = 0;
    m_pPicture.reset();
}

// --- moving on ---------------------------------------------------------------------------------

void CPhotoPlay::ShowNext() {
    ResetView();
    int b = std::max(m_nCurrent + 1, 0);
    int startOvers = 0;
    for (;;) {
        // Counted afresh in each round, because a rescan may have changed the list.
        const int n = static_cast<int>(m_arList.size());
        if (b < n) {
            const CPhotoFileRec& rec = *m_arList[static_cast<size_t>(b)];
            if (m_bIntoAlbums && rec.m_bAlbum) {
                // Copied, since the rescan below destroys the record it comes from.
                const std::string album = rec.m_sPath;
                if (AlreadyEntered(album)) {  // a link back into the walk
                    ++b;
                    continue;
                }
                const std::string old = m_sShowFolder;
                m_sShowFolder = album;
                RescanShowFolder();
                if (!m_arList.empty()) {
                    m_arStack.push_back({old, b});
                    b = 0;
                } else {
                    // An empty album has nothing to show: the folder before it is read back and
                    // the walk goes on behind the album's row.
                    m_sShowFolder = old;
                    RescanShowFolder();
                    ++b;
                }
                continue;
            }
            int i = b;
            while (i < n && m_arList[static_cast<size_t>(i)]->m_bAlbum) ++i;
            if (i < n) {
                m_nCurrent = i;
                return;
            }
            b = n;
        }
        // Without entering albums the show wraps within this list. If it holds albums only, the
        // index ends at n, outside the list, and LoadPicture then loads nothing.
        if (!m_bIntoAlbums) {
            int i = 0;
            while (i < n && m_arList[static_cast<size_t>(i)]->m_bAlbum) ++i;
            m_nCurrent = i;
            return;
        }
        if (m_arStack.empty()) {
            // The show starts over; a second time within one step means a whole pass found
            // no photo (they were deleted meanwhile): the step ends with nothing to show.
            if (++startOvers > 1) {
                m_nCurrent = n;
                return;
            }
            RescanShowFolder();
            b = 0;
            continue;
        }
        const CPhotoPlayTrackRec up = m_arStack.back();
        m_arStack.pop_back();
        m_sShowFolder = up.m_sFolder;
        RescanShowFolder();
        // Goes on behind the album just left; its own row would lead straight back in.
        b = up.m_nIndex + 1;
    }
}

// The mirror of ShowNext: an album is entered at its last row, and on leaving it the walk goes on
// at the row before it. When there is no photo the index ends at -1.
void CPhotoPlay::ShowPrevious() {
    ResetView();
    int b = m_nCurrent - 1;
    int startOvers = 0;
    for (;;) {
        const int n = static_cast<int>(m_arList.size());
        // A folder read again may have fewer rows than when its index was kept, so the index is
        // brought back inside the list.
        b = std::min(b, n - 1);
        if (b >= 0) {
            const CPhotoFileRec& rec = *m_arList[static_cast<size_t>(b)];
            if (m_bIntoAlbums && rec.m_bAlbum) {
                const std::string album = rec.m_sPath;
                if (AlreadyEntered(album)) {
                    --b;
                    continue;
                }
                const std::string old = m_sShowFolder;
                m_sShowFolder = album;
                RescanShowFolder();
                if (!m_arList.empty()) {
                    m_arStack.push_back({old, b});
                    b = static_cast<int>(m_arList.size()) - 1;
                } else {
                    m_sShowFolder = old;
                    RescanShowFolder();
                    --b;
                }
                continue;
            }
            int i = b;
            while (i >= 0 && m_arList[static_cast<size_t>(i)]->m_bAlbum) --i;
            if (i >= 0) {
                m_nCurrent = i;
                return;
            }
            b = -1;
        }
        if (!m_bIntoAlbums) {
            int i = n - 1;
            while (i >= 0 && m_arList[static_cast<size_t>(i)]->m_bAlbum) --i;
            m_nCurrent = i;
            return;
        }
        if (m_arStack.empty()) {
            if (++startOvers > 1) {
                m_nCurrent = -1;
                return;
            }
            RescanShowFolder();
            b = static_cast<int>(m_arList.size()) - 1;
            continue;
        }
        const CPhotoPlayTrackRec up = m_arStack.back();
        m_arStack.pop_back();
        m_sShowFolder = up.m_sFolder;
        RescanShowFolder();
        b = up.m_nIndex - 1;
    }
}

// --- painting ------------------------------------------------------------------------------------

void CPhotoPlay::LoadPicture() {
    // A picture already held is kept, so zooming, resizing and rotating do not decode again; only
    // after ResetView is the current row read.
    if (m_pPicture || m_nCurrent < 0 || static_cast<size_t>(m_nCurrent) >= m_arList.size()) return;
    const std::string path = m_arList[static_cast<size_t>(m_nCurrent)]->m_sPath;
    if (path.empty()) return;
    try {
        std::shared_ptr<plat::Image> picture;
        if (CMainFrame* frame = Frame()) {
            // A private copy through the frame's picture cache; the cache does not keep the
            // photo unless something else had it there (a show of large photos would
            // otherwise fill it).
            const bool held = frame->HoldsCachedImage(path);
            std::unique_ptr<plat::Image> copy = frame->GetCachedImage(path);
            if (!held) frame->ReleaseCachedImage(path);
            if (copy) picture = std::shared_ptr<plat::Image>(std::move(copy));
        } else {
            plat::Image img = plat::Image::load(path);
            if (!img.isNull()) picture = std::make_shared<plat::Image>(std::move(img));
        }
        if (picture && !picture->isNull() && picture->width() > 0 && picture->height() > 0) m_pPicture = picture;
    } catch (...) {
        // A photo that cannot be decoded leaves no picture. Compose then empties m_imgOff, the
        // window goes blank and the show can still move on.
        m_pPicture.reset();
    }
}

// Builds the whole next picture off screen and leaves m_imgShown alone, so that OnPaint can still
// blend from the old one. A null m_imgOff tells OnPaint that there is nothing to draw.
void CPhotoPlay::Compose() {
    LoadPicture();
    const bool randomPos = plat::appProfile().getInt("Photos", "RundomPos", 0) == 1;
    const plat::Rect client = clientRect();
    if (!m_pPicture || client.width() <= 0 || client.height() <= 0) {
        m_imgOff = plat::Image();
        return;
    }
    if (m_imgOff.width() != client.width() || m_imgOff.height() != client.height())
        m_imgOff = plat::Image(client.width(), client.height());
    plat::Canvas c(m_imgOff);
    c.fillRect(client, m_crBack);
    const int w = m_pPicture->width(), h = m_pPicture->height();
    if (m_dZoom == 0) {
        const plat::Rect r = FitRect(client.width(), client.height(), w, h, randomPos, m_nCurrent);
        // When fitted, the offsets hold the place of the picture in the window; when zoomed, the
        // picture is drawn at their negative, so a growing offset moves it left and up.
        m_nXOffset = r.left;
        m_nYOffset = r.top;
        // Kept as the starting scale for the menu's zoom: 4000 pixels shown 1440 wide give 0.36.
        m_dFitScale = static_cast<double>(r.width()) / w;
        c.drawImage(*m_pPicture, r, {}, 1.0, false);
    } else {
        const plat::Rect r = plat::Rect::fromSize(-m_nXOffset, -m_nYOffset, static_cast<int>(m_dZoom * w),
                                                  static_cast<int>(m_dZoom * h));
        c.drawImage(*m_pPicture, r, {}, 1.0, false);
    }
    m_nPicWidth = w;
    m_nPicHeight = h;
    if (m_bShowInfo && m_nCurrent >= 0 && static_cast<size_t>(m_nCurrent) < m_arList.size()) {
        // The photo's title at the bottom left, light on a dark outline.
        const std::string& title = m_arList[static_cast<size_t>(m_nCurrent)]->m_sTitle;
        plat::FontSpec look;
        // Type and margin grow with the window: at a height of 1080 they are 36 and 27, and in
        // small windows they stop at 12 and 8.
        look.height = -std::max(12, client.height() / 30);
        look.weight = plat::FW_BOLD;
        c.setFont(plat::Font::cached(look));
        c.setBackTransparent(true);
        const int margin = std::max(8, client.height() / 40);
        const uint32_t format = plat::DT_LEFT | plat::DT_BOTTOM | plat::DT_SINGLELINE | plat::DT_NOPREFIX |
                                plat::DT_END_ELLIPSIS;
        c.setTextColor(plat::rgb(0, 0, 0));
        // Four black passes, each two pixels off to one side, make the outline; the white text has
        // to be drawn after them to lie on top.
        for (const plat::Point d : {plat::Point{-2, 0}, plat::Point{2, 0}, plat::Point{0, -2}, plat::Point{0, 2}}) {
            plat::Rect r{margin + d.x, margin + d.y, client.width() - margin + d.x, client.height() - margin + d.y};
            c.drawText(title, r, format);
        }
        c.setTextColor(plat::rgb(255, 255, 255));
        plat::Rect r{margin, margin, client.width() - margin, client.height() - margin};
        c.drawText(title, r, format);
    }
}

// The requests add up until the next paint, so a later call without erase or fade does not cancel
// an earlier one. The fade is fixed from m_nFade at the moment of the call, which lets callers set
// it to 0 before and restore it right after.
void CPhotoPlay::Repaint(bool now, bool erase) {
    m_bDrawPending = true;
    m_bDrawFade = m_bDrawFade || m_nFade == 1;
    m_bDrawErase = m_bDrawErase || erase;
    if (!exists()) return;
    invalidate();
    if (now) update();
}

void CPhotoPlay::OnPaint() {
    plat::Canvas* dc = paintCanvas();
    if (!dc) return;
    const plat::Rect client = clientRect();
    // An ordinary repaint, with no request and the same size, skips the drawing and copies
    // m_imgShown again, even in the middle of a fade.
    const bool resized = m_imgShown.width() != client.width() || m_imgShown.height() != client.height();
    if (m_bDrawPending || resized) {
        // A mere change of size has no request to go by, so it follows the current fade setting.
        const bool fade = m_bDrawPending ? m_bDrawFade : m_nFade == 1;
        const bool erase = m_bDrawErase || resized;
        m_bDrawPending = m_bDrawFade = m_bDrawErase = false;
        Compose();
        // What the window shows before the new drawing: the class background when erased.
        if (erase) m_imgShown = plat::Image(client.width(), client.height());
        if (m_imgOff.isNull()) {
            // Nothing to draw (no photo, or one that could not be decoded).
            killTimer(kTimerFade);
            m_nFadeStep = -1;
            m_imgShown = plat::Image(client.width(), client.height());
        } else if (fade) {
            // Step 0 of the fade is drawn here; the timer does the rest in OnTimer.
            m_nFadeStep = 0;
            plat::Canvas(m_imgShown).alphaBlend(client, m_imgOff, client, kFadeFirstAlpha);
            setTimer(kTimerFade, kFadeStepMs);
        } else {
            killTimer(kTimerFade);
            m_nFadeStep = -1;
            m_imgShown = m_imgOff;
        }
    }
    if (!m_imgShown.isNull()) dc->blit(0, 0, m_imgShown.width(), m_imgShown.height(), m_imgShown, 0, 0);
}

// Jumps to the finished picture. Without a running fade it does nothing, so it can be called on
// any key.
void CPhotoPlay::EndFade() {
    if (m_nFadeStep < 0) return;
    if (exists()) killTimer(kTimerFade);
    m_nFadeStep = -1;
    if (!m_imgOff.isNull()) m_imgShown = m_imgOff;
    if (exists()) invalidate();
}

// --- timers, keys and commands -------------------------------------------------------------------

void CPhotoPlay::AdvanceStep() {
    ShowNext();
    if (CMainFrame* frame = Frame()) frame->OnUserActivity();
    Repaint(true, false);
}

void CPhotoPlay::OnTimer(uintptr_t id) {
    if (id == kTimerFade) {
        if (m_nFadeStep < 0) {
            killTimer(kTimerFade);
            return;
        }
        // Each step blends the new picture over the result of the last one, with an alpha that
        // rises by kFadeAlphaStep. The last step does not blend: EndFade puts in the exact
        // picture.
        if (++m_nFadeStep < kFadeSteps) {
            const plat::Rect r = m_imgOff.rect();
            plat::Canvas(m_imgShown).alphaBlend(r, m_imgOff, r,
                                                static_cast<uint8_t>(kFadeFirstAlpha + kFadeAlphaStep * m_nFadeStep));
            invalidate();
            return;
        }
        EndFade();
        // An advance that came while the picture faded in runs now, as it would have after
        // a fade that held the window.
        if (m_bAdvanceDue) {
            // Cleared before the step, which may start a fade of its own. Several advances falling
            // into one fade count as one, since this is only a flag.
            m_bAdvanceDue = false;
            AdvanceStep();
        }
        return;
    }
    if (id != kTimerAdvance) return;
    if (m_nFadeStep >= 0) {
        m_bAdvanceDue = true;
        return;
    }
    AdvanceStep();
}

// Turns the picture in memory by a quarter; the file is untouched. For a 3 by 2 picture the result
// is 2 by 3, and the top left pixel goes to row 0, column 1 clockwise, or to row 2, column 0 the
// other way.
void CPhotoPlay::Rotate(bool clockwise) {
    if (!m_pPicture || m_pPicture->isNull()) return;
    const plat::Image& src = *m_pPicture;
    const int w = src.width(), h = src.height();
    auto turned = std::make_shared<plat::Image>(h, w);
    std::vector<plat::Argb*> rows(static_cast<size_t>(w));
    // The target rows are fetched once, as each source row writes one pixel into every one of
    // them.
    for (int y = 0; y < w; ++y) rows[static_cast<size_t>(y)] = turned->premultipliedRow(y);
    for (int y = 0; y < h; ++y) {
        const plat::Argb* in = src.premultipliedRow(y);
        if (clockwise) {
            for (int x = 0; x < w; ++x) rows[static_cast<size_t>(x)][h - 1 - y] = in[x];
        } else {
            for (int x = 0; x < w; ++x) rows[static_cast<size_t>(w - 1 - x)][y] = in[x];
        }
    }
    m_pPicture = std::move(turned);
}

void CPhotoPlay::OnKeyDown(uint32_t key, plat::LParam lParam) {
    // A key during a fade shows the picture at once.
    EndFade();
    m_bAdvanceDue = false;
    // Any key stops the automatic advance, and so does the wheel, which comes through here. Only
    // Ctrl+Shift+P or the play command sets it going again.
    if (exists()) killTimer(kTimerAdvance);
    const bool ctrl = plat::isKeyDown(plat::VK_CONTROL);
    const bool shift = plat::isKeyDown(plat::VK_SHIFT);
    const bool zoomed = m_dZoom != 0;
    // A zoomed picture moves by ten of its own pixels per key: 20 window pixels at zoom 2.
    const int step = static_cast<int>(m_dZoom * 10);
    bool moved = false;  // repainted at once, fade read again
    switch (key) {
    case plat::VK_BACK:
    case plat::VK_ESCAPE:
        // Posted, not carried out here, so the window is still there for the rest of this method.
        post(plat::WM_CLOSE);
        if (m_bCursorHidden) plat::showCursor(true);
        m_bCursorHidden = false;
        if (CMainFrame* frame = Frame())
            if (frame->m_pListWnd && frame->m_pListWnd->exists()) frame->m_pListWnd->setFocus();
        break;
    case plat::VK_RETURN:
        ShowViewMenu();
        break;
    case plat::VK_PRIOR:
        ShowNext();
        moved = true;
        break;
    case plat::VK_UP:
        if (zoomed) {
            m_nYOffset = std::max(m_nYOffset - step, 0);
            // Moving about in a zoomed picture is drawn without a fade; the setting is read back
            // after the repaint below.
            m_nFade = 0;
        } else {
            ShowNext();
        }
        moved = true;
        break;
    case plat::VK_NEXT:
        ShowPrevious();
        moved = true;
        break;
    case plat::VK_DOWN:
        if (zoomed) {
            m_nYOffset = std::min(m_nYOffset + step, m_nPicHeight);
            m_nFade = 0;
        } else {
            ShowPrevious();
        }
        moved = true;
        break;
    case plat::VK_END:
    case plat::VK_HOME: {
        // A jump is a move like the others: the picture there is decoded anew.
        ResetView();
        // With an empty list this gives -1 or 0, both outside it, and the repaint then shows an
        // empty window.
        m_nCurrent = key == plat::VK_END ? static_cast<int>(m_arList.size()) - 1 : 0;
        const bool album = m_nCurrent >= 0 && static_cast<size_t>(m_nCurrent) < m_arList.size() &&
                           m_arList[static_cast<size_t>(m_nCurrent)]->m_bAlbum;
        if (album) key == plat::VK_END ? ShowPrevious() : ShowNext();
        Repaint(true, false);
        break;
    }
    case plat::VK_LEFT:
        if (zoomed) {
            m_nXOffset = std::max(m_nXOffset - step, -m_nPicWidth);
            m_nFade = 0;
        } else {
            Rotate(false);
        }
        moved = true;
        break;
    case plat::VK_RIGHT:
        if (zoomed) {
            m_nXOffset = std::min(m_nXOffset + step, m_nPicWidth);
            m_nFade = 0;
        } else {
            Rotate(true);
        }
        moved = true;
        break;
    case 'P':
        // The timer was stopped above, so Ctrl+P alone leaves the show paused, while with Shift it
        // starts again.
        if (ctrl && shift) StartAdvanceTimer();
        if (ctrl) return;
        break;
    case 'S':
        if (ctrl) return;
        break;
    case plat::VK_ADD:
    case plat::VK_OEM_PLUS:
        // The keys zoom from the picture's real size, not from the fitted one. The limit is
        // checked before the step, so the zoom can end less than one step beyond it.
        if (m_dZoom == 0)
            m_dZoom = kZoomStep;
        else if (m_dZoom < kZoomMax)
            m_dZoom *= kZoomStep;
        Repaint(false, true);
        break;
    case plat::VK_SUBTRACT:
    case plat::VK_OEM_MINUS:
        if (m_dZoom == 0)
            m_dZoom = 1 / kZoomStep;
        else if (m_dZoom > kZoomMin)
            m_dZoom /= kZoomStep;
        Repaint(false, true);
        break;
    default:
        break;
    }
    if (moved) {
        Repaint(true, false);
        // Safe after the repaint, because Repaint has already taken over the value used for this
        // move.
        m_nFade = UseFade();
    }
    if (exists()) defaultProc(plat::WM_KEYDOWN, key, lParam);
}

bool CPhotoPlay::OnAppCommand(plat::WParam wParam, plat::LParam lParam) {
    uint32_t key = 0;
    switch (plat::appCommandCode(lParam)) {
    case plat::APPCOMMAND_BROWSER_BACKWARD: key = plat::VK_BACK; break;
    case plat::APPCOMMAND_MEDIA_NEXTTRACK:
    case plat::APPCOMMAND_MEDIA_CHANNEL_DOWN: key = plat::VK_NEXT; break;
    case plat::APPCOMMAND_MEDIA_PREVIOUSTRACK:
    case plat::APPCOMMAND_MEDIA_CHANNEL_UP: key = plat::VK_PRIOR; break;
    case plat::APPCOMMAND_MEDIA_FAST_FORWARD: key = plat::VK_UP; break;
    case plat::APPCOMMAND_MEDIA_REWIND: key = plat::VK_DOWN; break;
    case plat::APPCOMMAND_MEDIA_STOP:
    case plat::APPCOMMAND_MEDIA_PAUSE:
        if (exists()) killTimer(kTimerAdvance);
        // An advance waiting for the end of a fade is dropped too, or the show would move once
        // more after the stop.
        m_bAdvanceDue = false;
        return true;
    case plat::APPCOMMAND_MEDIA_PLAY:
        StartAdvanceTimer();
        return true;
    default:
        if (CMainFrame* frame = Frame())
            if (frame->exists()) frame->send(plat::WM_APPCOMMAND, wParam, lParam);
        return true;
    }
    // Sent as a key press so that it takes the same path as the keyboard, including the end of a
    // fade and the stop of the timer.
    if (exists()) post(plat::WM_KEYDOWN, key, 0);
    return true;
}

// The wheel acts as the up and down keys: it changes the photo when fitted and moves the picture
// when zoomed.
void CPhotoPlay::OnMouseWheel(int delta) { OnKeyDown(delta <= 0 ? plat::VK_DOWN : plat::VK_UP); }

// --- the view menu -------------------------------------------------------------------------------

void CPhotoPlay::ShowViewMenu() {
    if (!m_pPicture || m_pPicture->width() == 0) return;
    // The choice is to be drawn without a fade; the setting is restored at the end of the method.
    m_nFade = 0;
    int choice = 0;
    {
        CPopMenu menu(handle(), nullptr, false, nullptr);
        menu.AddItem(kMenuZoomIn, "@Zoom In");
        menu.AddItem(kMenuZoomOut, "@Zoom Out");
        if (m_dZoom != 0) menu.AddItem(kMenuResetZoom, "@Reset Zoom");
        menu.AddItem(kMenuShowInfo, "@Show Info");
        if (menu.DoModal() == IDOK) choice = menu.GetSelectedId();
    }
    // Errors stop here so that the fade setting below is restored in any case.
    try {
        ApplyMenuChoice(choice);
    } catch (const std::exception& e) {
        if (CMainFrame* frame = Frame()) frame->LogMessage(std::string("slide show menu: ") + e.what());
    } catch (...) {
    }
    m_nFade = UseFade();
}

void CPhotoPlay::ApplyMenuChoice(int id) {
    switch (id) {
    case kMenuZoomIn:
    case kMenuZoomOut: {
        // The point of the picture at the window's corner stays there.
        const bool in = id == kMenuZoomIn;
        const double ax = m_dZoom == 0 ? -m_nXOffset * m_dFitScale : m_nXOffset * m_dZoom;
        const double ay = m_dZoom == 0 ? -m_nYOffset * m_dFitScale : m_nYOffset * m_dZoom;
        // A fitted picture has no zoom of its own, so the first step starts from its fit scale: at
        // 0.36, zooming in gives 0.36 * kZoomStep.
        const double base = m_dZoom == 0 ? m_dFitScale : m_dZoom;
        // Zooming out of the fitted picture starts from its fit scale too (never from 0).
        if (in ? m_dZoom < kZoomMax : base > kZoomMin) m_dZoom = in ? base * kZoomStep : base / kZoomStep;
        // The zoom is still 0 when a picture fitted at kZoomMin or less is zoomed out; dividing by
        // it must be avoided.
        if (m_dZoom != 0) {
            m_nXOffset = static_cast<int32_t>(ax / m_dZoom);
            m_nYOffset = static_cast<int32_t>(ay / m_dZoom);
        }
        Repaint(false, true);
        break;
    }
    case kMenuResetZoom:
        m_dZoom = 0;
        // Compose works out the centred offsets again when it fits the picture.
        m_nXOffset = m_nYOffset = 0;
        Repaint(false, true);
        break;
    case kMenuShowInfo:
        m_bShowInfo = !m_bShowInfo;
        Repaint(false, false);
        break;
    default:
        break;
    }
}
