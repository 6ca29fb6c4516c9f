// The slots' TV controls: created in this process, lent to clients, taken back.
#include "ZTVRecDlg.h"

#include "plat/base/guid.h"
#include "OsdBitmap.h"
#include "plat/com/binding.h"
#include "plat/media/dispatch.h"
#include "plat/media/renderers.h"
#include "plat/ui/shared_memory.h"

namespace {
constexpr plat::VariantBool kTrue(true);
constexpr plat::VariantBool kFalse(false);
} // namespace

// Loads the control library on the first call and keeps it in m_controlLib, so later controls come
// from the same loaded library. A failed load or a refused creation gives an empty reference,
// which the caller must test for.
plat::DispatchRef CZTVRecDlg::CreateControl() {
    if (!m_controlLib && plat::loadComLibrary(m_sControlLibrary, &m_controlLib) != plat::S_OK) {
        m_log.Trace("CreateControl : cannot load %s", m_sControlLibrary.c_str());
        return {};
    }
    const plat::Guid clsid = plat::Guid::parse(kZTVCtrlClassId).value_or(plat::Guid{});
    plat::DispatchRef ctrl;
    if (m_controlLib->createInstance(&clsid, &ctrl) != plat::S_OK)
        return {};
    return ctrl;
}

// The window that hosts a slot's video when its client's window is gone: the service's own.
int32_t CZTVRecDlg::HostWindow(int n) const {
    // n is used unchecked here, so callers must have passed ValidSlot first. The stored handle may
    // belong to a client that has since closed its window, hence the test at each use.
    const int32_t h = m_slots[static_cast<size_t>(n)]->m_hParent;
    if (h && plat::isWindow(static_cast<plat::WindowHandle>(h)))
        return h;
    return static_cast<int32_t>(handle());
}

// The return value is 0 on every path. The outcome is in *ppDisp, which is written only when a
// control is lent.
int16_t CZTVRecDlg::GetTV(int n, plat::DispatchRef* ppDisp) {
    if (!ValidSlot(n) || !ppDisp)
        return 0;
    try {
        CTunerSlot& s = Slot(n);
        m_log.Trace("GetTV : Index : %d", s.m_nHolds);
        if (s.m_pTV && s.m_pTV->pDisp) {
            // A control that does not answer is taken as sound: clients may hold it.
            plat::VariantBool legal = kTrue;
            plat::invokeByName<plat::Variant>(s.m_pTV->pDisp.get(), "CheckIfLegal", plat::InvokeKind::Method,
                                              nullptr, kFalse, &legal);
            if (legal.value == kTrue.value) {
                *ppDisp = s.m_pTV->pDisp;
                ++s.m_nHolds;
                // While this is set, Start, Proceed and OnWaitFunc do not free the control when
                // the slot has nothing near to record.
                s.m_bHandedOut = true;
                // The client may change the control, so the next recording may no longer use it as
                // it is.
                s.m_bControlReady = false;
                return 0;
            }
            // Freeing the control here would cut off the running recording, so it is lent again in
            // place.
            if (s.m_nState == tsRecSchedule) {
                // Its host window died while it records: give the video a living parent.
                plat::invokeByName<plat::Variant>(s.m_pTV->pDisp.get(), "SetWindowParent",
                                                  plat::InvokeKind::Method, nullptr, HostWindow(n));
                *ppDisp = s.m_pTV->pDisp;
                ++s.m_nHolds;
                s.m_bHandedOut = true;
                s.m_bControlReady = false;
                return 0;
            }
            // The answer is not looked at: the control is freed next in any case.
            plat::invokeByName<plat::Variant>(s.m_pTV->pDisp.get(), "CheckIfLegal", plat::InvokeKind::Method,
                                              nullptr, kTrue, &legal);
            // FreeTV gives back one hold and the code below takes one again: 2 holds become 1,
            // then 2.
            FreeTV(n);
        }
        m_log.TraceFn("CZTVRecDlg::GetTV", "Alloc New");
        ++s.m_nHolds;
        plat::DispatchRef ctrl = CreateControl();
        if (!ctrl)
            return 0;
        s.m_pTV = std::make_unique<CControlRef>();
        s.m_pTV->pDisp = ctrl;
        *ppDisp = ctrl;
        s.m_bHandedOut = true;
                s.m_bControlReady = false;
    } catch (...) {
    }
    return 0;
}

// Drops the control whatever the hold count or state, even during a recording; CheckFreeTV is the
// one that spares it. The preparation goes with the control, so m_sPreparedId is cleared too and
// EarlyMs no longer begins that start early.
int16_t CZTVRecDlg::FreeTV(int n) {
    if (!ValidSlot(n))
        return 0;
    try {
        CTunerSlot& s = Slot(n);
        if (s.m_pTV) {
            m_log.TraceFn("CZTVRecDlg::FreeTV", "Free");
            s.m_pTV.reset();
            s.m_bControlReady = false;
            s.m_sPreparedId.clear();
            // Proceed calls this with the state already at tsWaiting when the booking is an hour
            // or more away. That wait must outlive the control.
            if (s.m_nState != tsWaiting)
                s.m_nState = tsIdle;
        }
        s.m_bHandedOut = false;
        // The scheduler also frees controls for which no client took a hold, so the count stops at
        // zero.
        if (s.m_nHolds > 0)
            --s.m_nHolds;
    } catch (...) {
    }
    return 0;
}

int16_t CZTVRecDlg::CheckFreeTV(int n) {
    if (!ValidSlot(n))
        return 0;
    try {
        CTunerSlot& s = Slot(n);
        // A scheduled recording keeps its control. Clearing m_bHandedOut below lets OnWaitFunc
        // free it once the recording ends and no booking follows.
        if (s.m_pTV && s.m_nState != tsRecSchedule) {
            m_log.TraceFn("CZTVRecDlg::CheckFreeTV", "Free");
            s.m_pTV.reset();
            s.m_bControlReady = false;
            s.m_sPreparedId.clear();
            if (s.m_nState != tsWaiting)
                s.m_nState = tsIdle;
        }
        s.m_bHandedOut = false;
        if (s.m_nHolds > 0)
            --s.m_nHolds;
    } catch (...) {
    }
    return 0;
}

// Neither creates a control nor counts a hold, and m_bHandedOut stays as it was, so the scheduler
// may still free what is returned here. Without a control the result is null.
int16_t CZTVRecDlg::GetRunningTV(int n, plat::DispatchRef* ppDisp) {
    if (!ppDisp)
        return 0;
    *ppDisp = nullptr;
    if (ValidSlot(n) && Slot(n).m_pTV)
        *ppDisp = Slot(n).m_pTV->pDisp;
    return 0;
}

// Only stores the handle; HostWindow checks it when GetTV needs a parent for the video.
int16_t CZTVRecDlg::SetTVParent(int n, int32_t hPar) {
    if (ValidSlot(n))
        Slot(n).m_hParent = hPar;
    return 0;
}

int16_t CZTVRecDlg::GoForward(int n, int32_t lGap) {
    if (ValidSlot(n) && Slot(n).m_pTV && Slot(n).m_pTV->pDisp)
        plat::invokeByName<plat::Variant>(Slot(n).m_pTV->pDisp.get(), "Forward", plat::InvokeKind::Method,
                                          nullptr, lGap);
    return 0;
}

int16_t CZTVRecDlg::GoBackward(int n, int32_t lGap) {
    if (ValidSlot(n) && Slot(n).m_pTV && Slot(n).m_pTV->pDisp)
        plat::invokeByName<plat::Variant>(Slot(n).m_pTV->pDisp.get(), "Backward", plat::InvokeKind::Method,
                                          nullptr, lGap);
    return 0;
}

// No bitmap handle crosses a process: the bitmap is the shell's OSD block, and the second
// argument (the handle of the interface) is not used.
int16_t CZTVRecDlg::DrawOnScreen(int n, int32_t, int32_t x, int32_t y, int32_t w, int32_t h, int32_t nAlpha) {
    if (!ValidSlot(n) || !Slot(n).m_pTV || !Slot(n).m_pTV->pDisp)
        return 0;
    try {
        plat::DispatchRef renderer;
        plat::invokeByName(Slot(n).m_pTV->pDisp.get(), "VideoRenderer", plat::InvokeKind::PropertyGet, &renderer);
        // A renderer without the mixer interface gives null, and nothing is drawn.
        const plat::Ref<plat::BitmapMixer> mixer = plat::dispatchFace<plat::BitmapMixer>(renderer.get());
        if (!mixer)
            return 0;
        plat::MixerBitmap bmp;
        // Both sizes must be zero to remove the bitmap; 0 by 40 goes on to the OSD block.
        if (w == 0 && h == 0) {
            bmp.width = bmp.height = 0;  // empty: the bitmap is removed
            mixer->setMixerBitmap(bmp);
            return 0;
        }
        plat::SharedMemory block;
        // If the block is absent or ReadOsdBlock refuses it, the mixer is not called and keeps its
        // earlier bitmap.
        if (!block.open(kOsdBlockName, false) ||
            !ReadOsdBlock(static_cast<const uint8_t*>(block.data()), block.size(), w, h, &bmp.pixels))
            return 0;
        const plat::Size screen = plat::screenSize();
        const COsdPlacement p = PlaceOsd(x, y, w, h, nAlpha, screen.cx, screen.cy);
        bmp.width = w;
        bmp.height = h;
        bmp.left = p.left;
        bmp.top = p.top;
        bmp.right = p.right;
        bmp.bottom = p.bottom;
        bmp.alpha = p.alpha;
        bmp.useColourKey = true;
        // Pixels of colour 0 are keyed out, so the video shows through them.
        bmp.colourKey = 0;
        mixer->setMixerBitmap(bmp);
    } catch (...) {
    }
    return 0;
}

// The caches go, and the list is read again from the file the scan or the settings program
// has just written: bookings made from now on carry the new channels' details.
int16_t CZTVRecDlg::ChannelsChanged() {
    m_ChannelCache1.clear();
    m_ChannelCache2.clear();
    try {
        LoadChannels();
    } catch (...) {
        // A failed read leaves an empty list, not a half-read one.
        m_Channels.clear();
    }
    return 0;
}
