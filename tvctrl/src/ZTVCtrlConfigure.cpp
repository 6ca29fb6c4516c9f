// The control's settings sheet call, and the codec values the graph gives the encoders
// chosen there.
#include "EncoderDialogs.h"
#include "SettingsAccess.h"
#include "SettingsSheet.h"
#include "TVCont.h"
#include "ZTVCtrl.h"
#include "plat/media/encoders.h"

using plat::HResult;
using plat::S_OK;

HResult CZTVCtrl::Configure(int32_t hWnd, int32_t lVideoCapIndex, plat::Dispatch* pSettings) {
    try {
        CTVCont& c = *m_pTVCont;
        // The sheet builds and tears down its own graph: a built one must be stopped first.
        if (c.m_bInitialized) return S_OK;
        c.m_hHostWnd = hWnd;
        if (pSettings) {
            c.SetSettingsDocument(RemoteSettingsDoc(plat::DispatchRef(pSettings)));
            c.m_sCurrentTuneProfile = c.GetSettingString("TV", "CurrentTuneProfile", "Default");
        }
        c.m_nCaptureIndex = lVideoCapIndex;
        c.m_settingsSheet = {};
        try {
            c.InitCtrl(c.m_hHostWnd);
        } catch (...) {
        }
        bool built = false;
        try {
            built = c.InitCaptureGraph() && c.AddFiltersToGraph();
        } catch (...) {
            built = false;
        }
        int result = plat::IDCANCEL;
        if (built) {
            try {
                c.SearchTunerAndCrossbar();
                c.GetCrossbarPins();
                if (c.m_bUseVMR && c.m_pVideoFilter) c.ConfigVMR(c.m_pVideoFilter.get());
            } catch (...) {
            }
            {
                CCSettings sheet;
                sheet.m_pTV = &c;
                result = sheet.DoModal(c.m_hHostWnd);
            }
            // Changes made on the spot (crossbar routes, encoders) are kept after Cancel too.
            c.SaveSettings();
            if (c.m_settingsSheet.bGapPlayChosen) c.SetSettingInt("TV", "GapPlay", c.m_settingsSheet.nGapPlay);
            if (c.m_settingsSheet.bVideoDecoderChosen)
                c.SetSettingString("TV", "MPEG2VideoDecoder", c.m_sMPEG2VideoDecoder);
            if (c.m_settingsSheet.bAudioDecoderChosen)
                c.SetSettingString("TV", "MPEG2AudioDecoder", c.m_sMPEG2AudioDecoder);
        }
        try {
            c.CleanUp();
        } catch (...) {
        }
        // The new settings take effect in a graph built again from them.
        if (built && result == plat::IDOK) {
            try {
                c.InitCtrl(c.m_hHostWnd);
                c.InitAll();
            } catch (...) {
            }
        }
    } catch (...) {
    }
    return S_OK;
}

void CTVCont::SetupVideoCodec(const char* fn) {
    TraceStep(fn, 0, "Setup Video Codec");
    if (plat::VideoCompression* vc = FindVideoCompression(m_pVideoCodec.get())) {
        int32_t caps = 0;
        if (plat::succeeded(vc->getInfo(&caps, nullptr, nullptr, nullptr))) {
            if (caps & plat::CompressionCaps_CanKeyFrame) vc->putKeyFrameRate(m_nVideoCodecKeyFrame);
            if (caps & plat::CompressionCaps_CanBFrame) vc->putPFramesPerKeyFrame(m_nVideoCodecPFrame);
            // Stored in tenths, as the encoder dialog keeps it.
            if (caps & plat::CompressionCaps_CanQuality) vc->putQuality(m_nVideoCodecQuality / 10.0);
        }
    }
    // The audio codec's chosen output format, when one was chosen.
    auto* ac = m_pAudioCodec ? dynamic_cast<plat::AudioCompression*>(m_pAudioCodec.get()) : nullptr;
    if (ac && m_nAudioCodecFrequency > 0 && m_nAudioCodecChannels > 0) {
        plat::WaveFormat w;
        w.channels = static_cast<uint16_t>(m_nAudioCodecChannels);
        w.samplesPerSec = static_cast<uint32_t>(m_nAudioCodecFrequency);
        w.avgBytesPerSec = static_cast<uint32_t>(m_nAudioCodecBytesPerSec);
        w.bitsPerSample = static_cast<uint16_t>(m_nAudioCodecBytesPerSample * 8);
        ac->setFormat(w);
    }
}
