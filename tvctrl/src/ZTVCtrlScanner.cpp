// The analogue tuner calls of the channel scanner: one call of the graph's TV tuner per
// request, chosen by the scanner's function code.
#include "TVCont.h"
#include "ZTVCtrl.h"

#include "tv/AutoTune.h"

namespace {

enum CCMTunerFunc : int32_t {
    fncGetConInput = 1,
    fncPutConInput = 2,
    fncGetInputType = 3,
    fncPutInputType = 4,
    fncGetNumInputCons = 5,
    fncGetModes = 6,
    fncGetCurMode = 7,
    fncPutCurMode = 8,
    fncGetChannel = 9,
    fncPutChannel = 10,
    fncPutCountry = 11,
    fncPutSpace = 12,
    fncGetSignal = 13,
    fncGetFreq = 14,
    fncGetChanMinMax = 15,
    fncStoreAutoTune = 16,
};

constexpr int32_t kModeTV = 1;
constexpr int32_t kModeDigital = 16;

} // namespace

plat::HResult CZTVCtrl::CallTunerFunc(int32_t nFunc, int32_t lParam1, int32_t lParam2, int32_t lParam3, int32_t* pVal1,
                                      int32_t* pVal2, int32_t* pVal3) {
    (void)lParam3;  // the audio sub-channel: the tuners here have one
    CTVCont& c = *m_pTVCont;
    plat::AnalogTvTuner* tuner = c.m_pTvTunerControl.get();
    if (!tuner) {
        c.Trace("m_pTvTunerControl Not Found");
        return plat::E_FAIL;
    }
    int32_t v1 = 0, v2 = 0, v3 = 0;
    try {
        switch (nFunc) {
        case fncGetConInput:
            v1 = 0;  // the tuners here have one input connection
            break;
        case fncPutConInput:
            break;
        case fncGetInputType: {
            plat::TunerInput t = plat::TunerInput::Cable;
            tuner->getInputType(&t);
            v1 = int32_t(t);
            break;
        }
        case fncPutInputType:
            tuner->putInputType(lParam2 == 1 ? plat::TunerInput::Antenna : plat::TunerInput::Cable);
            c.m_nInputType = lParam2 == 1 ? 1 : 0;
            break;
        case fncGetNumInputCons:
            v1 = 1;
            break;
        case fncGetModes:
            if (plat::failed(tuner->tunerModes(&v1))) v1 = kModeTV;
            break;
        case fncGetCurMode:
            if (plat::failed(tuner->getTunerMode(&v1))) v1 = kModeTV;
            break;
        case fncPutCurMode:
            // Digital TV is the control's own graph, not a mode of the analogue tuner.
            if (lParam1 != kModeDigital) tuner->putTunerMode(lParam1);
            break;
        case fncGetChannel:
            tuner->getChannel(&v1);
            v2 = v3 = -1;
            break;
        case fncPutChannel:
            tuner->putChannel(lParam1);
            break;
        case fncPutCountry:
            tuner->putCountryCode(lParam1);
            c.m_nCountryCode = lParam1;
            break;
        case fncPutSpace:
            tuner->putTuningSpace(lParam1);
            break;
        case fncGetSignal:
            tuner->signalPresent(&v1);
            break;
        case fncGetFreq:
            tuner->getVideoFrequency(&v1);
            break;
        case fncGetChanMinMax:
            tuner->channelMinMax(&v1, &v2);
            break;
        case fncStoreAutoTune: {
            // Only a table the tuner filled itself: an empty one would wipe the stored one.
            std::vector<uint32_t> table;
            if (plat::succeeded(tuner->getAutoTuneTable(&table))) {
                bool any = false;
                for (uint32_t f : table) any = any || f != 0;
                plat::TunerInput t = plat::TunerInput::Cable;
                tuner->getInputType(&t);
                if (any) WriteAutoTuneFrequencies(table, c.m_nCountryCode, t == plat::TunerInput::Cable, true);
            }
            c.LoadAutoTune();
            break;
        }
        default:
            break;
        }
    } catch (...) {
    }
    if (pVal1) *pVal1 = v1;
    if (pVal2) *pVal2 = v2;
    if (pVal3) *pVal3 = v3;
    return plat::S_OK;
}
