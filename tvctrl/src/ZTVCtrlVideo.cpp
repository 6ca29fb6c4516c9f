// Automation methods of the picture: on-screen bitmaps, ffdshow presets, picture controls.
#include "ffdshow.h"
#include "plat/media/analog.h"
#include "plat/ui/window.h"
#include "TVCont.h"
#include "ZTVCtrl.h"

using plat::HResult;

plat::HResult CZTVCtrl::RenderBitmap(const std::string& sName, int32_t lLen, int32_t lX, int32_t lY, int32_t lW,
                                     int32_t lH, int32_t lTrans) {
    try {
        // The last argument is the only difference from RenderBitmapDirect, which passes the
        // caller's variant there.
        m_pTVCont->RenderBitmap(sName, lLen, lX, lY, lW, lH, lTrans, nullptr);
    } catch (...) {
    }
    return plat::S_OK;
}

plat::HResult CZTVCtrl::RenderBitmapDirect(const std::string& sName, int32_t lLen, int32_t lX, int32_t lY,
                                           int32_t lW, int32_t lH, int32_t lTrans, const plat::Variant& pvt) {
    try {
        // The variant is lent by address and still belongs to the caller.
        m_pTVCont->RenderBitmap(sName, lLen, lX, lY, lW, lH, lTrans, &pvt);
    } catch (...) {
    }
    return plat::S_OK;
}

// Nothing to draw: the video window repaints itself.
plat::HResult CZTVCtrl::RedrawWindowless(int32_t) { return plat::S_OK; }

plat::HResult CZTVCtrl::FFDShowPresets(std::string* pStr) {
    if (!pStr) return plat::E_POINTER;
    // The string is emptied first, so the result never mixes with old text. No decoder gives an
    // empty string with S_OK, and a failure midway leaves the names gathered so far.
    pStr->clear();
    try {
        CTVCont& tv = *m_pTVCont;
        plat::Ref<plat::Filter> f = tv.FindFFDShow();
        // The decoder is looked for where the source runs: in the separate source graph if there
        // is one, otherwise in the main graph.
        plat::FilterGraph* graph = tv.m_bSourceGraph ? tv.m_pSourceGraph.get() : tv.m_pGraph.get();
        bool added = false;
        // The decoder is added only if it was not found and belongs to no graph yet.
        if (!f && tv.m_pFFDShow && graph && !tv.m_pFFDShow->graph()) {
            // Only for the question: the decoder leaves the graph again at the end.
            if (plat::succeeded(graph->addFilter(tv.m_pFFDShow, ffdshow::kFilterName))) {
                f = tv.m_pFFDShow;
                added = true;
            }
        }
        if (auto* dec = f ? dynamic_cast<ffdshow::IffdshowDecVideo*>(f.get()) : nullptr) {
            // Presets are initialised only for a decoder added just now; one already in use is
            // left as it is.
            if (added) dec->initPresets();
            uint32_t count = 0;
            dec->getNumPresets(&count);
            for (uint32_t i = 0; i < count; ++i) {
                std::string name;
                if (plat::failed(dec->getPresetName(i, &name))) continue;
                // The separator goes in front of every name but the first, so presets whose names
                // cannot be read leave no empty entries: "a;b".
                if (!pStr->empty()) *pStr += ';';
                *pStr += name;
            }
        }
        if (added) graph->removeFilter(f);
    } catch (...) {
    }
    return plat::S_OK;
}

plat::HResult CZTVCtrl::SetFFDShowPreset(const std::string& sStr) {
    try {
        plat::Ref<plat::Filter> f = m_pTVCont->FindFFDShow();
        // Unlike FFDShowPresets, this does not add the decoder. If none is found the preset is not
        // applied, yet the caller still gets S_OK.
        if (auto* dec = f ? dynamic_cast<ffdshow::IffdshowDecVideo*>(f.get()) : nullptr) dec->setActivePreset(sStr, 0);
    } catch (...) {
    }
    return plat::S_OK;
}

plat::HResult CZTVCtrl::GetProcAmp(int32_t nType, int32_t* lpMin, int32_t* lpMax, int32_t* lpStep, int32_t* lpDef,
                                   int32_t* lpVal) {
    // All five outputs are required, since they are passed on without further checks.
    if (!lpMin || !lpMax || !lpStep || !lpDef || !lpVal) return plat::E_POINTER;
    CTVCont& tv = *m_pTVCont;
    // The picture controls belong either to the renderer or to the capture filter, and
    // m_bUseVideoProcAmp decides. SetProcAmp follows the same flag, so a value is read from where
    // it was set.
    if (tv.m_bUseVideoProcAmp) return tv.GetRendererProcAmp(nType, lpMin, lpMax, lpStep, lpDef, lpVal);
    auto* amp = dynamic_cast<plat::VideoProcAmp*>(tv.m_pCaptureFilter.get());
    // The cast gives null both when there is no capture filter and when it has no picture
    // controls. Types 0 to 3 are accepted on this path, and the check must come before the
    // conversion to ProcAmpProperty.
    if (!amp || nType < 0 || nType > 3) return plat::E_FAIL;
    auto p = plat::ProcAmpProperty(nType);
    if (plat::failed(amp->getRange(p, lpMin, lpMax, lpStep, lpDef))) return plat::E_FAIL;
    amp->get(p, lpVal);
    return plat::S_OK;
}

plat::HResult CZTVCtrl::SetProcAmp(int32_t nType, int32_t lVal) {
    CTVCont& tv = *m_pTVCont;
    if (tv.m_bUseVideoProcAmp) return tv.SetRendererProcAmp(nType, lVal);
    auto* amp = dynamic_cast<plat::VideoProcAmp*>(tv.m_pCaptureFilter.get());
    if (!amp || nType < 0 || nType > 3) return plat::E_FAIL;
    // Any failure of the driver becomes plain E_FAIL, so its own code does not reach the caller.
    // The value is not checked against the range from GetProcAmp here.
    return plat::failed(amp->set(plat::ProcAmpProperty(nType), lVal)) ? plat::E_FAIL : plat::S_OK;
}
