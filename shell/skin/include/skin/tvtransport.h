#pragma once
// What the windows over live TV (the transport bar, the channel list and the channel
// caption) ask of the TV view: its window and on-screen display, its TV control, the
// transport actions and the channels of the current line-up. The TV view implements it;
// tests put a recording view in its place. Also the clock behind the skinned windows'
// timers, which tests replace.
#include <cstdint>
#include <string>

#include "plat/com/object.h"
#include "plat/ui/window.h"

class CTVOsdSink;
class CChannelData;
struct CChannelTransArray;
class CChanList;

class CTVTransport {
public:
    virtual ~CTVTransport() = default;

    // --- window and on-screen display -------------------------------------------------------
    // The TV view's window; null while it has none.
    virtual plat::Window* GetWindow() = 0;
    // The on-screen display the pictures of the windows go to; null without one.
    virtual CTVOsdSink* OsdSink() = 0;
    // The view composes its popups into the video (its OSD transparency is not 0 or its
    // video-OSD flag is set): the windows hand their pictures to the on-screen display.
    virtual bool ComposesOsd() = 0;
    // The view's layered-OSD option.
    virtual bool LayeredOsd() { return false; }

    // --- the TV control -------------------------------------------------------------------
    // The TV control the view holds (IZTVCtrl); null without one.
    virtual plat::DispatchRef TVControl() = 0;
    // The view plays a file (the frame's playback mode 1) rather than live TV.
    virtual bool PlaysFile() = 0;
    // The frame has its UI manager object (the design drawing of the bar).
    virtual bool HasUIManager() { return true; }

    // --- transport actions (each shows the bar again with its state icon) ------------------
    virtual void PlayPause() = 0;
    virtual void ReturnToLive() = 0;
    virtual void SkipBack() = 0;
    virtual void SkipForward() = 0;
    virtual void ChannelUp() = 0;
    virtual void ChannelDown() = 0;

    // --- channels ---------------------------------------------------------------------------
    // The current line-up; null without one.
    virtual const CChannelTransArray* Channels() = 0;
    // The channel shown; null without one.
    virtual const CChannelData* CurrentChannel() = 0;
    // Tunes the channel.
    virtual void SetChannel(int number, const CChannelData& channel) = 0;
    // The number goes to the view's current-channel setting.
    virtual void StoreCurrentChannel(int number) = 0;
    virtual void ShowProgramInfo(int ms) = 0;
    // The channel list closed; it deletes itself right after.
    virtual void ChannelListGone(CChanList* list) { (void)list; }
};

// The clock behind the timers of the skinned windows over live TV, of the live TV view's
// cursor and of the search keyboard: window timers unless a test installs its own.
class CSkinTimers {
public:
    virtual ~CSkinTimers() = default;
    virtual bool Set(plat::Window& w, uintptr_t id, int ms) = 0;
    virtual bool Kill(plat::Window& w, uintptr_t id) = 0;
};
// Null restores the window timers.
void SetSkinTimers(CSkinTimers* timers);
bool SkinSetTimer(plat::Window& w, uintptr_t id, int ms);
bool SkinKillTimer(plat::Window& w, uintptr_t id);
