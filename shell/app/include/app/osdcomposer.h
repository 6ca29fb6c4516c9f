#pragma once
// The composer of windows drawn over the video: their pictures united into one bitmap that
// the TV control (TV mode) or the player component blends over the picture.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "plat/gfx/image.h"
#include "plat/ui/window.h"
#include "app/details.h"
#include "skin/skinframe.h"

class CMainFrame;
class CTVView;
class _CBasicPanelStyle;

// One listed window and the level it was added with (never 0 while listed).
struct CBitmapDrawData {
    plat::Window* m_pWnd = nullptr;
    int m_nLevel = 0;
};

class CTVBitmapDrawList : public CBitmapDrawList {
public:
    explicit CTVBitmapDrawList(CMainFrame* frame) : m_pFrame(frame) {}
    // The window's picture (at its client origin) over the video: level 0 takes the window
    // off the list, another level lists it; the union of the listed windows is sent under
    // "Global\KetTVPVR_Image" + suffix (TV) or "Global\KetTVPVR_Image2" + suffix (player).
    void Render(std::string_view suffix, const plat::Image* bitmap, plat::Window* wnd, int level) override;
    // As Render, unscaled, with a bitmap that only grows (the zoom control's road).
    void RenderShared(const plat::Image* bitmap, plat::Window* wnd, int level);
    // A panel's text sizes (then its child panels') times the font scale, at least 13 where
    // the result is 12 or less; the old sizes go to saved, in the same order.
    void ScaleStyleFonts(_CBasicPanelStyle& style, std::vector<int>& saved) const;
    // The same with a scale of the caller's own.
    static void ScaleStyleFonts(_CBasicPanelStyle& style, int num, int den, std::vector<int>& saved);
    static void RestoreStyleFonts(_CBasicPanelStyle& style, const std::vector<int>& saved);

    std::vector<CBitmapDrawData> m_arList;
    plat::Rect m_rcComposed;            // the compose bitmap's place (target client coordinates)
    plat::Image m_bmpCompose;           // null while nothing is composed
    int m_nFontNum = 1, m_nFontDen = 1;
    int m_nNativeWidth = 0, m_nNativeHeight = 0;
    plat::Rect m_rcVideo;               // where the player shows the video (no TV view)
    CTVView* m_pOwner = nullptr;
    plat::WindowHandle m_hTarget = plat::kNoWindow;
    int m_nMode = 0;                    // 1 TV, else the player component
    // What was last handed over: its name and place (for the log and the tests).
    std::string m_sLastName;
    plat::Rect m_rcLastSent;
    int m_nLastOpacity = 0;
    bool m_bShownOnTV = true;  // the last picture went to the TV control
    // A provider's own way of handing the picture to the player (Render's player road):
    // called with the composed picture and its place in the video's pixels instead of the
    // frame's sender, with a null picture to clear it; the name it shows the picture under.
    std::function<void(const plat::Image* picture, const plat::Rect& at)> m_toPlayer;
    std::string m_sToPlayerName;

private:
    bool Update(plat::Window* wnd, int level);  // the list changed
    plat::Rect Union() const;
    void Blit(const plat::Image* picture, plat::Window* wnd);
    bool OwnerVisible() const;
    int OwnerTrans() const;
    void Clear(const std::string& tvName, const std::string& playerName);
    // Marks the window being taken off while its removal runs (see Render).
    class Leaving;
    plat::Window* m_pLeaving = nullptr;

public:
    CMainFrame* m_pFrame;  // the senders' owner
};

// A details window's road over the video through a composer it does not own: its fonts scaled
// by the window's own scale while it draws, its picture listed under the suffix at the level.
class CDrawListRoad : public COsdComposer {
public:
    CDrawListRoad(CTVBitmapDrawList& list, std::string suffix, int level)
        : m_list(list), m_sSuffix(std::move(suffix)), m_nLevel(level) {}
    void ScaleStyleFonts(_CBasicPanelStyle& panel, int num, int den) override;
    void RestoreStyleFonts(_CBasicPanelStyle& panel) override;
    void ShowPicture(CDetails& wnd, const plat::Image& picture) override;
    void RemoveWindow(CDetails& wnd) override;

private:
    CTVBitmapDrawList& m_list;
    std::string m_sSuffix;
    int m_nLevel;
    std::vector<int> m_saved;
};
