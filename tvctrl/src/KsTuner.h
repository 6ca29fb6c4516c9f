#pragma once
// Direct property access to an analogue tuner: capabilities, mode, standard, frequency
// and status, over the media layer's analogue tuner face.
#include <cstdint>

#include "plat/media/analog.h"

// Capabilities of one tuner mode.
struct CKsTunerModeCaps {
    int32_t nMode = 0;
    int32_t nStandards = 0;
    int32_t nMinFrequency = 0;   // Hz
    int32_t nMaxFrequency = 0;   // Hz
    int32_t nGranularity = 0;
    int32_t nInputs = 0;
    int32_t nSettlingTime = 0;
    int32_t nStrategy = 0;       // 4: the driver tunes
};

class CKsTuner {
public:
    static constexpr int32_t kModeTV = 1;
    static constexpr int32_t kTuneExact = 1;
    static constexpr int32_t kTuneFine = 2;
    static constexpr int32_t kStrategyDriverTunes = 4;

    void Attach(plat::Ref<plat::AnalogTvTuner> tuner) { m_pTuner = std::move(tuner); }
    void Release() { m_pTuner = nullptr; }
    bool IsAttached() const { return bool(m_pTuner); }

    int32_t GetCaps();
    int32_t GetMode();
    bool GetModeCaps(int32_t mode, CKsTunerModeCaps* caps);
    int32_t GetStatus();
    bool SetMode(int32_t mode);
    bool SetStandard(int32_t standard);
    bool SetFrequency(int32_t frequency, int32_t mode, int32_t standard);

private:
    plat::Ref<plat::AnalogTvTuner> m_pTuner;
    int32_t m_nMode = kModeTV;
};
