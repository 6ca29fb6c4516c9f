/*
 * Wraps one attached analogue tuner; without one, each query returns zero or false and each setter
 * returns false. SetFrequency ties the rest together: it stores the mode, applies a non-zero
 * standard, checks the band that GetModeCaps reports, then tunes by frequency or, where the driver
 * does not implement that, by channel.
 */
#include "KsTuner.h"

namespace {

// The television band an analogue tuner covers (Hz).
constexpr int32_t kMinTvFrequency = 44000000;
constexpr int32_t kMaxTvFrequency = 958000000;

} // namespace

int32_t CKsTuner::GetCaps() {
    return m_pTuner ? kModeTV : 0;
}

int32_t CKsTuner::GetMode() {
    return m_pTuner ? m_nMode : 0;
}

bool CKsTuner::GetModeCaps(int32_t mode, CKsTunerModeCaps* caps) {
    if (!m_pTuner || !caps || mode != kModeTV) return false;
    *caps = {};
    caps->nMode = mode;
    int32_t format = 0;
    // nStandards keeps its 0 when the driver cannot report a format.
    if (plat::succeeded(m_pTuner->getTvFormat(&format))) caps->nStandards = format;
    caps->nMinFrequency = kMinTvFrequency;
    caps->nMaxFrequency = kMaxTvFrequency;
    caps->nGranularity = 62500;
    caps->nInputs = 1;
    caps->nStrategy = kStrategyDriverTunes;
    return true;
}

int32_t CKsTuner::GetStatus() {
    int32_t hz = 0;
    if (!m_pTuner || plat::failed(m_pTuner->getVideoFrequency(&hz))) return 0;
    return hz;
}

bool CKsTuner::SetMode(int32_t mode) {
    // The mode is tested as a bit of GetCaps, so mode 0 is refused too.
    if (!(GetCaps() & mode)) return false;
    m_nMode = mode;
    return true;
}

bool CKsTuner::SetStandard(int32_t standard) {
    return m_pTuner && plat::succeeded(m_pTuner->putTvFormat(standard));
}

bool CKsTuner::SetFrequency(int32_t frequency, int32_t mode, int32_t standard) {
    if (!m_pTuner) return false;
    SetMode(mode);
    if (standard != 0) SetStandard(standard);
    CKsTunerModeCaps caps;
    if (!GetModeCaps(mode, &caps)) return false;
    if (frequency < caps.nMinFrequency || frequency > caps.nMaxFrequency) return false;
    const plat::HResult hr = m_pTuner->putFrequency(frequency);
    // Only E_NOTIMPL leads on to the channel search; any other failure ends the call here.
    if (hr != plat::E_NOTIMPL) return plat::succeeded(hr);
    // A tuner that tunes only by channel: the frequency is reached through the channel of
    // the current table that carries it.
    int32_t country = 1;
    // Country 1 and cable input are the starting values for a driver that does not supply its own.
    m_pTuner->getCountryCode(&country);
    plat::TunerInput input = plat::TunerInput::Cable;
    m_pTuner->getInputType(&input);
    for (const auto& [channel, hz] : plat::analogChannelTable(country, input))
        if (int64_t(hz) == frequency) return plat::succeeded(m_pTuner->putChannel(channel));
    return false;
}
