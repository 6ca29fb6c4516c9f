// Automation methods of time: timeshift pause and skips, positions, rate, live recording.
#include "plat/base/text.h"
#include "plat/media/streambuffer.h"
#include "plat/ui/window.h"
#include "Presenter.h"
#include "TVCont.h"
#include "ZTVCtrl.h"

using plat::E_FAIL;
using plat::HResult;
using plat::S_OK;

namespace {
// The default Windows Media recording profile.
constexpr const char* kDefaultWMProfile = "{0F10D9D3-3B04-4FB0-A3D3-88D4AC854ACC}";
}

HResult CZTVCtrl::Stop() {
    try {
        m_pTVCont->StopRecording();
    } catch (...) {
    }
    return S_OK;
}

HResult CZTVCtrl::Pause() {
    try {
        // The same call pauses and resumes, so a caller that needs a certain state has to know the
        // present one.
        m_pTVCont->TogglePause();
    } catch (...) {
    }
    return S_OK;
}

HResult CZTVCtrl::LiveTV() {
    try {
        m_pTVCont->GoLive();
    } catch (...) {
    }
    return S_OK;
}

HResult CZTVCtrl::Forward(int32_t lStep) {
    try {
        m_pTVCont->Forward(lStep);
    } catch (...) {
    }
    return S_OK;
}

HResult CZTVCtrl::Backward(int32_t lStep) {
    try {
        m_pTVCont->Backward(lStep);
    } catch (...) {
    }
    return S_OK;
}

HResult CZTVCtrl::SetForwardSpeed(int32_t nSpeed) {
    try {
        // Only slower rates can be chosen: half, a quarter and an eighth. Any other code gives
        // 1.0, which is also the way back to normal speed.
        const double rate = nSpeed == crtDiv2 ? 0.5 : nSpeed == crtDiv4 ? 0.25 : nSpeed == crtDiv8 ? 0.125 : 1.0;
        CTVCont& tv = *m_pTVCont;
        if (tv.m_bPlayerMode) {
            tv.PlaybackSetRate(rate);
        } else if (tv.m_pStreamBufferSink && tv.m_pStreamSeeking) {
            // The source graph is tried only when the stream's seeking object does not implement
            // rates. Other failures are dropped, and without a file or a timeshift buffer the call
            // does nothing.
            if (tv.m_pStreamSeeking->setRate(rate) == plat::E_NOTIMPL && tv.m_pSourceGraph)
                tv.m_pSourceGraph->setRate(rate);
        }
    } catch (...) {
    }
    return S_OK;
}

HResult CZTVCtrl::GetTimeshiftPosition(int64_t* lpEarliest, int64_t* lpLatest, int64_t* lpCurrent, int64_t* lpStop) {
    try {
        CTVCont& tv = *m_pTVCont;
        // Positions exist only while the timeshift buffer has both its sink and its seeking
        // object.
        if (!tv.m_pStreamBufferSink || !tv.m_pStreamSeeking) return E_FAIL;
        plat::RefTime earliest = 0, latest = 0, current = 0;
        HResult hr = tv.m_pStreamSeeking->getAvailable(&earliest, &latest);
        if (plat::failed(hr)) return hr;
        // While paused the picture stays where it was, whatever the source read ahead.
        if (tv.m_bPaused && tv.m_record.nPausedAt >= 0)
            current = tv.m_record.nPausedAt;
        else
            hr = tv.m_pStreamSeeking->getCurrentPosition(&current);
        // On the paused path hr still holds the success of getAvailable, so this test only matters
        // when the current position was read from the stream.
        if (plat::failed(hr)) return hr;
        // The ring turns over between the two reads: the position is kept inside the range.
        if (current < earliest) current = earliest;
        // For a range of 100 to 500, a position of 80 is reported as 100 and one of 520 as 500.
        if (current > latest) current = latest;
        // The outputs are written only after every read has succeeded, so a failed call leaves all
        // of them alone. Each pointer may be null.
        if (lpEarliest) *lpEarliest = earliest;
        if (lpLatest) *lpLatest = latest;
        if (lpCurrent) *lpCurrent = current;
        // The end of the buffered range stands in for the stop position, so latest and stop are
        // equal here.
        if (lpStop) *lpStop = latest;
        return hr;
    } catch (...) {
        return E_FAIL;
    }
}

HResult CZTVCtrl::SetTimeshiftPosition(int64_t lPos) {
    try {
        CTVCont& tv = *m_pTVCont;
        if (!tv.m_pStreamBufferSink || !tv.m_pStreamSeeking) return E_FAIL;
        HResult hr = tv.SeekBuffer(lPos) ? S_OK : E_FAIL;
        // The presenter, where there is one, is redrawn whether or not the seek worked; the result
        // was taken before and is not affected.
        if (CAllocator* presenter = tv.CurrentPresenter()) presenter->Redraw(false);
        return hr;
    } catch (...) {
        return E_FAIL;
    }
}

HResult CZTVCtrl::RecordFile(const std::string& sName) {
    try {
        CTVCont& tv = *m_pTVCont;
        // A recording cannot start during file playback or while another recording runs.
        if (tv.m_bPlayerMode || tv.m_bRecording) return E_FAIL;
        if (tv.m_pVidWin && tv.m_pMediaControl) {
            // Sound stays on only when the video window exists and is visible and the control is
            // not in recorder mode. A recording started with the window hidden is therefore silent
            // for the listener. Without a video window object and media control the mute is left
            // as it is.
            const bool visible = tv.m_hVideoWnd != plat::kNoWindow && plat::isWindowVisible(tv.m_hVideoWnd);
            tv.SmartMute(!visible || tv.m_bRecorderMode);
        }
        // The second build stage has to be complete before StartRecording, so it is run here if
        // the caller has not done it.
        if (!tv.m_bStage2Done) tv.InitStage2(nullptr);
        return tv.StartRecording(sName.c_str()) ? S_OK : E_FAIL;
    } catch (...) {
        return E_FAIL;
    }
}

HResult CZTVCtrl::SupportedRecordingCodecTypes(int32_t* pVal) {
    try {
        if (pVal) *pVal = int32_t(m_pTVCont->m_nCapabilities);
    } catch (...) {
    }
    return S_OK;
}

HResult CZTVCtrl::RecordingCodecType(int32_t* pVal) {
    try {
        CTVCont& tv = *m_pTVCont;
        if (!pVal) return S_OK;
        // The order of the tests decides. Digital mode wins over everything, then any source
        // treated as MPEG-2, and the chosen m_nRecordingType counts only when neither applies.
        // With type 0 chosen and m_bMPEG2Card set, the answer is cctMPEG2.
        if (tv.m_bDigitalMode)
            *pVal = cctTP;
        else if (tv.m_bUseSBE || tv.m_bMPEG2Card || tv.m_bEncodedStream || tv.m_bDVCR)
            *pVal = cctMPEG2;
        else
            *pVal = tv.m_nRecordingType;
    } catch (...) {
    }
    return S_OK;
}

HResult CZTVCtrl::RunWMConfig(std::string* gWMProfile, int32_t* WMDeinterlace, int32_t* WMInverseTelecine,
                              int32_t* WMIndex) {
    try {
        CTVCont& tv = *m_pTVCont;
        // Without an ASF writer, or without a profile string to read and write back, nothing is
        // changed and S_OK is returned.
        if (!tv.m_pAsfWriterFilter || !gWMProfile) return S_OK;
        std::optional<plat::Guid> id = plat::Guid::parse(gWMProfile->empty() ? kDefaultWMProfile : *gWMProfile);
        // A profile text that is no valid GUID falls back to the default, just as an empty one
        // does, so id holds a value when it is dereferenced below.
        if (!id) id = plat::Guid::parse(kDefaultWMProfile);
        uint32_t deinterlace = WMDeinterlace ? uint32_t(*WMDeinterlace) : 0;
        uint32_t telecine = WMInverseTelecine ? uint32_t(*WMInverseTelecine) : 0;
        // A missing pointer means indexing on, whereas deinterlacing and inverse telecine start
        // from 0 when theirs are missing.
        bool index = WMIndex ? *WMIndex != 0 : true;
        // The choices go in by address and are read again afterwards, so whatever the call leaves
        // in them is what the caller gets back and the controller remembers.
        tv.ConfigureAsfWriter(&*id, &deinterlace, &telecine, &index);
        if (WMDeinterlace) *WMDeinterlace = int32_t(deinterlace);
        if (WMInverseTelecine) *WMInverseTelecine = int32_t(telecine);
        if (WMIndex) *WMIndex = index ? 1 : 0;
        *gWMProfile = id->toString();
        // The next recording writes with what was chosen.
        tv.m_sWMProfile = *gWMProfile;
        tv.m_nWMDeinterlace = int32_t(deinterlace);
        tv.m_nWMInverseTelecine = int32_t(telecine);
        tv.m_nWMIndex = int16_t(index ? 1 : 0);
    } catch (...) {
    }
    return S_OK;
}
