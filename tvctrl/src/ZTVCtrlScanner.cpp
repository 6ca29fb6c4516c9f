// The analogue tuner calls of the channel scanner: one call of the graph's TV tuner per
// request, chosen by the scanner's function code.
#include "TVCont.h"
#include "ZTVCtrl.h"

#include "tv/AutoTune.h"

namespace {

constexpr int32_t kModeTV = 1;
constexpr int32_t kModeDigital = 16;

} // namespace

plat::HResult CZTVCtrl::CallTunerFunc(int32_t nFunc, int32_t lParam1, int32_t lParam2, int32_t lParam3, int32_t* pVal1,
                                      int32_t* pVal2, int32_t* pVal3) {
    (void)lParam3;  // the audio sub-channel: the tuners here have one
    CTVCont& c = *m_pTVCont;
    plat::AnalogTvTuner* tuner = c.m_pTvTunerControl.get();
    // This is the only case that returns a failure. It comes before any output is written, so the
    // caller's values survive.
    if (!tuner) {
        c.Trace("m_pTvTunerControl Not Found");
        return plat::E_FAIL;
    }
    // Only the get functions answer: a put leaves the caller's outputs as they were.
    int32_t v1 = 0, v2 = 0, v3 = 0;
    // This is the number of leading outputs to write at the end. Each get sets it before calling
    // the tuner, so a get that fails still answers, with the starting values of v1 to v3 or the
    // fallback of its case.
    int answers = 0;
    // The tuner's input connections are the crossbar's tuner inputs.
    auto tunerInputs = [&c] {
        // The position in this list is the connection number callers use. If the crossbar's inputs
        // 0 and 3 are tuner inputs, connection 1 means crossbar input 3. Without a crossbar the
        // list is empty.
        std::vector<int32_t> inputs;
        plat::Crossbar* xbar = c.m_pCrossbarControl.get();
        int32_t outs = 0, ins = 0;
        if (!xbar || plat::failed(xbar->getPinCounts(&outs, &ins))) return inputs;
        for (int32_t i = 0; i < ins; ++i) {
            int32_t related = 0, type = 0;
            if (plat::succeeded(xbar->getPinInfo(true, i, &related, &type)) && type == plat::PhysConn_Video_Tuner)
                inputs.push_back(i);
        }
        return inputs;
    };
    try {
        switch (nFunc) {
        case fncGetConInput: {
            answers = 1;
            const std::vector<int32_t> inputs = tunerInputs();
            plat::Crossbar* xbar = c.m_pCrossbarControl.get();
            const int32_t out = CrossbarOutputOfType(xbar, plat::PhysConn_Video_VideoDecoder);
            // The routed crossbar input is translated back to its position in the list. When
            // nothing is routed, or the routed input is not a tuner input, v1 stays 0, which is
            // also the answer for the first connection.
            int32_t routed = -1;
            if (out >= 0 && plat::succeeded(xbar->isRoutedTo(out, &routed)))
                for (size_t k = 0; k < inputs.size(); ++k)
                    if (inputs[k] == routed) v1 = int32_t(k);
            break;
        }
        case fncPutConInput: {
            const std::vector<int32_t> inputs = tunerInputs();
            plat::Crossbar* xbar = c.m_pCrossbarControl.get();
            const int32_t out = CrossbarOutputOfType(xbar, plat::PhysConn_Video_VideoDecoder);
            // A connection number outside the list is ignored, and the caller still gets S_OK.
            if (out >= 0 && lParam1 >= 0 && size_t(lParam1) < inputs.size()) xbar->route(out, inputs[size_t(lParam1)]);
            break;
        }
        case fncGetInputType: {
            answers = 1;
            // Cable is the answer if the tuner does not fill in its input type.
            plat::TunerInput t = plat::TunerInput::Cable;
            tuner->getInputType(&t);
            v1 = int32_t(t);
            break;
        }
        case fncPutInputType:
            // The type comes in the second parameter, not the first: 1 is antenna and everything
            // else cable. The controller's m_nInputType is kept in step as 1 or 0.
            tuner->putInputType(lParam2 == 1 ? plat::TunerInput::Antenna : plat::TunerInput::Cable);
            c.m_nInputType = lParam2 == 1 ? 1 : 0;
            break;
        case fncGetNumInputCons:
            answers = 1;
            v1 = int32_t(tunerInputs().size());
            break;
        case fncGetModes:
            answers = 1;
            // A tuner that cannot tell its modes is reported as having plain TV only;
            // fncGetCurMode falls back in the same way.
            if (plat::failed(tuner->tunerModes(&v1))) v1 = kModeTV;
            break;
        case fncGetCurMode:
            answers = 1;
            if (plat::failed(tuner->getTunerMode(&v1))) v1 = kModeTV;
            break;
        case fncPutCurMode:
            // Digital TV is the control's own graph, not a mode of the analogue tuner.
            if (lParam1 != kModeDigital) tuner->putTunerMode(lParam1);
            break;
        case fncGetChannel:
            answers = 3;
            tuner->getChannel(&v1);
            // The two sub-channels are always reported as -1, so channel 5 answers 5, -1, -1.
            v2 = v3 = -1;
            break;
        case fncPutChannel:
            tuner->putChannel(lParam1);
            break;
        case fncPutCountry:
            tuner->putCountryCode(lParam1);
            // The code is remembered because fncStoreAutoTune files the frequency table under it.
            // A scanner therefore has to set the country before it stores.
            c.m_nCountryCode = lParam1;
            break;
        case fncPutSpace:
            tuner->putTuningSpace(lParam1);
            break;
        case fncGetSignal:
            answers = 1;
            tuner->signalPresent(&v1);
            break;
        case fncGetFreq:
            answers = 1;
            tuner->getVideoFrequency(&v1);
            break;
        case fncGetChanMinMax:
            answers = 2;
            tuner->channelMinMax(&v1, &v2);
            break;
        case fncStoreAutoTune: {
            // Only a table the tuner filled itself: an empty one would wipe the stored one.
            std::vector<uint32_t> table;
            if (plat::succeeded(tuner->getAutoTuneTable(&table))) {
                // One nonzero frequency is enough for the table to count as filled. It is then
                // written for the current country and for cable or antenna, as the tuner reports
                // its input at this moment.
                bool any = false;
                for (uint32_t f : table) any = any || f != 0;
                plat::TunerInput t = plat::TunerInput::Cable;
                tuner->getInputType(&t);
                if (any) WriteAutoTuneFrequencies(table, c.m_nCountryCode, t == plat::TunerInput::Cable, true);
            }
            // The stored frequencies are loaded again even when nothing was written just now.
            c.LoadAutoTune();
            break;
        }
        // An unknown code is no error: answers stays 0, the outputs are untouched and S_OK is
        // returned.
        default:
            break;
        }
    } catch (...) {
    }
    // Any output pointer may be null. These lines run after an exception as well, with whatever
    // values had been reached.
    if (pVal1 && answers >= 1) *pVal1 = v1;
    if (pVal2 && answers >= 2) *pVal2 = v2;
    if (pVal3 && answers >= 3) *pVal3 = v3;
    return plat::S_OK;
}
