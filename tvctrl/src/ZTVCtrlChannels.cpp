// IZTVCtrl: channel changes, channel steps, inputs, the analogue scan and its table, and
// the second initialisation stage.
#include "TVChannelInfo.h"
#include "TVCont.h"
#include "ZTVCtrl.h"
#include "tv/AutoTune.h"

namespace {

// Automation's true is -1, which the cast turns into 0xFFFF, but a caller passing 1 counts as true
// as well. Comparing with -1 would miss that case.
bool LowWordSet(plat::VariantBool b) { return (uint16_t(b.value) & 0xFFFF) != 0; }

enum class Step { Up, Down, Last };

// Shared body of the up, down and last steps. It answers S_OK whatever happens; the caller learns
// of a replaced m_pVidWin through pUnk.
plat::HResult ChannelStep(CTVCont& c, Step step, int32_t lChannel, plat::VariantBool bDelay, plat::Dispatch* pData,
                          plat::DispatchRef* pUnk) {
    // Holding a reference keeps the old object alive during the step. Without it, a new object
    // could be created at the freed address and look unchanged in the comparison below.
    plat::Ref<plat::Object> before = c.m_pVidWin;
    if (pUnk) *pUnk = nullptr;
    auto run = [&](const CTVChannelInfo* info) {
        // The controller's step always gets 0 for its delay.
        if (step == Step::Up) c.GoUpChannel(lChannel, 0, info);
        else if (step == Step::Down) c.GoDownChannel(lChannel, 0, info);
        else c.GoLastChannel(lChannel, 0, info);
    };
    try {
        // A delayed step ignores the record even when one is given, and the controller then works
        // from lChannel alone.
        if (LowWordSet(bDelay) || !pData) {
            run(nullptr);
        } else {
            CTVChannelInfo info;
            // A record that does not load means no step at all. The record lives on this stack
            // frame, so the pointer is good only during the call.
            if (info.LoadXml(pData)) run(&info);
        }
    } catch (...) {
        // Only an upward step is tried again, this time without the record. A down or last step
        // that throws is given up, and pUnk stays null.
        if (step != Step::Up) return plat::S_OK;
        try {
            run(nullptr);
        } catch (...) {
        }
    }
    if (pUnk && c.m_pVidWin && c.m_pVidWin.get() != before.get())
        *pUnk = plat::DispatchRef(dynamic_cast<plat::Dispatch*>(c.m_pVidWin.get()));
    return plat::S_OK;
}

} // namespace

plat::HResult CZTVCtrl::SetChannel(int32_t nChannel, plat::Dispatch* pData) {
    try {
        CTVCont& c = *m_pTVCont;
        // Too early a request is dropped, not queued: the caller must send it again after stage 2.
        if (!c.m_bStage2Done) return plat::S_OK;
        CTVChannelInfo info;
        // Unlike the channel steps, a record that fails to load does not stop the change: the
        // tuner is then set from nChannel alone.
        const bool record = pData && info.LoadXml(pData);
        c.SetTunerFrequency(nChannel, record ? &info : nullptr);
    } catch (...) {
    }
    return plat::S_OK;
}

plat::HResult CZTVCtrl::Channel(int32_t* pVal) {
    try {
        CTVCont& c = *m_pTVCont;
        *pVal = c.m_pCurProfile ? c.m_pCurProfile->m_nDefaultChannel : 0;
    } catch (...) {
    }
    return plat::S_OK;
}

plat::HResult CZTVCtrl::ChannelID(std::string* pVal) {
    try {
        CTVCont& c = *m_pTVCont;
        *pVal = c.m_pCurProfile ? c.m_pCurProfile->m_sCurrentChannelId : std::string();
    } catch (...) {
    }
    return plat::S_OK;
}

plat::HResult CZTVCtrl::InputType(int32_t* pVal) {
    try {
        CTVCont& c = *m_pTVCont;
        // The first match wins, so if two kinds share a pin number the tuner is reported before
        // composite, and composite before S-Video. A default pin that matches none also reads as
        // the tuner.
        if (c.m_nDefaultPin == c.m_nTunerVideoPin) *pVal = citTuner;
        else if (c.m_nDefaultPin == c.m_nCompositeVideoPin) *pVal = citComposite;
        else if (c.m_nDefaultPin == c.m_nSuperVideoPin) *pVal = citSVideo;
        else *pVal = citTuner;
    } catch (...) {
    }
    return plat::S_OK;
}

plat::HResult CZTVCtrl::SetInputType(int32_t nInputType) {
    try {
        CTVCont& c = *m_pTVCont;
        // INT32_MIN marks a type that is none of the three, so that any other pin value, negative
        // ones included, passes through as the controller holds it.
        int32_t pin = nInputType == citTuner       ? c.m_nTunerVideoPin
                      : nInputType == citComposite ? c.m_nCompositeVideoPin
                      : nInputType == citSVideo    ? c.m_nSuperVideoPin
                                                   : INT32_MIN;
        if (pin == INT32_MIN) return plat::S_OK;
        c.m_nDefaultPin = pin;
        // The input chosen is the one the next start routes.
        c.SetSettingInt("TV", "DefaultPin", pin);
        if (!c.m_bStage2Done) return plat::S_OK;
        if (nInputType == citTuner) c.GoTuner(false);
        else if (nInputType == citComposite) c.GoCVideo(false);
        else c.GoSVideo(false);
    } catch (...) {
    }
    return plat::S_OK;
}

plat::HResult CZTVCtrl::SetTVFormat(int32_t nTVFormat) {
    try {
        m_pTVCont->m_nTunerVideoStandard = nTVFormat;
    } catch (...) {
    }
    return plat::S_OK;
}

plat::HResult CZTVCtrl::GoUpChannel(int32_t lChannel, plat::VariantBool bDelay, plat::Dispatch* pData,
                                    plat::DispatchRef* pUnk) {
    return ChannelStep(*m_pTVCont, Step::Up, lChannel, bDelay, pData, pUnk);
}

plat::HResult CZTVCtrl::GoDownChannel(int32_t lChannel, plat::VariantBool bDelay, plat::Dispatch* pData,
                                      plat::DispatchRef* pUnk) {
    return ChannelStep(*m_pTVCont, Step::Down, lChannel, bDelay, pData, pUnk);
}

plat::HResult CZTVCtrl::GoLastChannel(int32_t lChannel, plat::VariantBool bDelay, plat::Dispatch* pData,
                                      plat::DispatchRef* pUnk) {
    return ChannelStep(*m_pTVCont, Step::Last, lChannel, bDelay, pData, pUnk);
}

plat::HResult CZTVCtrl::AutoTuneChannels(int32_t lCountry, int32_t nType) {
    try {
        CTVCont& c = *m_pTVCont;
        plat::AnalogTvTuner* tuner = c.m_pTvTunerControl.get();
        if (!tuner) return plat::E_FAIL;
        c.m_nCountryCode = lCountry;
        // Country, tuning space and input type go in before the range is asked for, so that the
        // limits and the scan apply to them. The country code doubles as the tuning space number.
        tuner->putCountryCode(lCountry);
        tuner->putTuningSpace(lCountry);
        c.m_nInputType = nType;
        // The scan's type names the input: cable -1, antenna 0.
        const bool cable = nType != citAntenna;
        tuner->putInputType(cable ? plat::TunerInput::Cable : plat::TunerInput::Antenna);
        int32_t lo = 0, hi = 0;
        // A failed query or an empty range falls back to 1 to 800. Limits of 0 and 0 do so, for
        // example, while 2 and 69 are kept and give 68 channels to try, both ends included.
        if (plat::failed(tuner->channelMinMax(&lo, &hi)) || lo >= hi) {
            lo = 1;
            hi = 800;
        }
        for (int32_t ch = lo; ch <= hi; ++ch) {
            // The tuner searches around the channel's carrier while it is set and keeps
            // what it found.
            int32_t found = 0;
            if (plat::succeeded(tuner->autoTune(ch, &found))) {
                int32_t signal = 0;
                tuner->signalPresent(&signal);
            }
        }
        std::vector<uint32_t> table;
        if (plat::succeeded(tuner->getAutoTuneTable(&table)))
            WriteAutoTuneFrequencies(table, lCountry, cable, true);
        // Runs whether or not the tuner handed over a table to write.
        c.LoadAutoTune();
    } catch (...) {
    }
    return plat::S_OK;
}

plat::HResult CZTVCtrl::TunedChannelsCount(int32_t* pVal) {
    try {
        *pVal = int32_t(m_pTVCont->m_aAutoTune.size());
    } catch (...) {
        if (pVal) *pVal = 0;
    }
    return plat::S_OK;
}

plat::HResult CZTVCtrl::GetTunedChannel(int32_t lIndex, int32_t* lChannel, int32_t* lFrequency) {
    try {
        const auto& table = m_pTVCont->m_aAutoTune;
        if (lIndex < 0 || size_t(lIndex) >= table.size()) return plat::E_FAIL;
        if (lChannel) *lChannel = table[size_t(lIndex)].nChannel;
        if (lFrequency) *lFrequency = table[size_t(lIndex)].nFreq;
    } catch (...) {
    }
    return plat::S_OK;
}

plat::HResult CZTVCtrl::InitStage2(plat::VariantBool bRecorderMode, plat::Dispatch* pData) {
    CTVCont& c = *m_pTVCont;
    if (c.m_bStage2Done) return plat::S_OK;
    // Set before the controller's stage runs, so that the stage can already see the mode.
    c.m_bRecorderMode = LowWordSet(bRecorderMode);
    CTVChannelInfo info;
    bool record = false;
    try {
        record = pData && info.LoadXml(pData);
        c.InitStage2(record ? &info : nullptr);
    } catch (...) {
        // Reached when loading the record or the stage itself throws. The second try goes without
        // a record, so a bad one does not keep the control from starting, and a second failure is
        // swallowed.
        try {
            c.InitStage2(nullptr);
        } catch (...) {
        }
    }
    return plat::S_OK;
}
