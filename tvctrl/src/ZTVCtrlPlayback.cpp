// Automation methods of file playback: playing a file (or one programme of it), its
// programmes and positions.
#include "PlaybackGraph.h"
#include "TVCont.h"
#include "ZTVCtrl.h"

namespace {

// PlayFile and PlayFileEx share this body and differ only in the programme they pass. Exceptions
// are left to them to turn into E_FAIL.
plat::HResult StartPlayback(CTVCont& tv, const std::string& name, int32_t hWnd, int32_t lMsg, int32_t program,
                            plat::Dispatch* pSettings) {
    CPlaybackGraph& player = tv.Playback();
    // The settings are handed over ahead of the state check, so a call that is then refused has
    // already replaced the player's document. With no object, or one that yields no document, the
    // player keeps the document it has.
    if (pSettings)
        if (plat::Ref<CTvSettingsDoc> doc = RemoteSettingsDoc(plat::DispatchRef(pSettings)))
            player.SetSettingsDocument(doc);
    // A file cannot be started over another one or during a recording; the caller has to end that
    // first.
    if (tv.m_bPlayerMode || tv.m_bRecording) return plat::E_FAIL;
    player.Attach(&tv);
    tv.PlayFile(name, plat::WindowHandle(hWnd), uint32_t(lMsg), program);
    return plat::S_OK;
}

} // namespace

plat::HResult CZTVCtrl::PlayFile(const std::string& sName, int32_t hWnd, int32_t lMsg, plat::Dispatch* pSettings) {
    try {
        // The plain call starts programme 1 of the file.
        return StartPlayback(*m_pTVCont, sName, hWnd, lMsg, 1, pSettings);
    } catch (...) {
        return plat::E_FAIL;
    }
}

plat::HResult CZTVCtrl::PlayFileEx(const std::string& sName, int32_t hWnd, int32_t lMsg, int32_t lProgram,
                                   plat::Dispatch* pSettings) {
    // Calls arrive on the control's thread only: nothing else can enter meanwhile.
    try {
        return StartPlayback(*m_pTVCont, sName, hWnd, lMsg, lProgram, pSettings);
    } catch (...) {
        return plat::E_FAIL;
    }
}

plat::HResult CZTVCtrl::FilePrograms(int32_t* pVal) {
    if (!pVal) return plat::E_POINTER;
    *pVal = 0;
    try {
        // Outside player mode, or after a failure, the answer is the 0 set above, still with S_OK.
        if (m_pTVCont->m_bPlayerMode) *pVal = m_pTVCont->Playback().GetProgramCount();
    } catch (...) {
    }
    return plat::S_OK;
}

plat::HResult CZTVCtrl::SetFileProgram(int32_t lProgram) {
    try {
        // Outside player mode the request is dropped and S_OK returned.
        if (m_pTVCont->m_bPlayerMode) m_pTVCont->Playback().SetProgram(lProgram);
    } catch (...) {
    }
    return plat::S_OK;
}

plat::HResult CZTVCtrl::FileProgram(int32_t* pVal) {
    if (!pVal) return plat::E_POINTER;
    *pVal = 0;
    try {
        if (m_pTVCont->m_bPlayerMode) *pVal = m_pTVCont->Playback().GetProgram();
    } catch (...) {
    }
    return plat::S_OK;
}

plat::HResult CZTVCtrl::GetFilePosition(int64_t* lpEarliest, int64_t* lpLatest, int64_t* lpCurrent,
                                        int64_t* lpStop) {
    // Unlike the programme calls, the two position calls report E_FAIL when no file is being
    // played.
    if (!m_pTVCont->m_bPlayerMode) return plat::E_FAIL;
    try {
        m_pTVCont->Playback().GetPositions(lpEarliest, lpLatest, lpCurrent, lpStop);
    } catch (...) {
    }
    return plat::S_OK;
}

plat::HResult CZTVCtrl::SetFilePosition(int64_t lPos) {
    if (!m_pTVCont->m_bPlayerMode) return plat::E_FAIL;
    try {
        // The player's own result goes back to the caller, so a refused seek can be seen.
        return m_pTVCont->Playback().SetPosition(lPos);
    } catch (...) {
        return plat::E_FAIL;
    }
}
