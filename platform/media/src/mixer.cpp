#include "plat/media/mixer.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cctype>

namespace plat {

struct LineInMixer::Impl {
    snd_mixer_t* mixer = nullptr;
    snd_mixer_elem_t* master = nullptr;
    snd_mixer_elem_t* line = nullptr;
    ~Impl() {
        if (mixer) snd_mixer_close(mixer);
    }
};

namespace {

bool sameName(const char* a, const std::string& b) {
    std::string x = a ? a : "";
    return x.size() == b.size() &&
           std::equal(x.begin(), x.end(), b.begin(), [](char p, char q) { return std::tolower(p) == std::tolower(q); });
}

HResult getVolume(snd_mixer_elem_t* e, bool capture, int* percent) {
    if (!percent) return E_POINTER;
    if (!e) return E_FAIL;
    long lo = 0, hi = 0, v = 0;
    int rc = capture ? snd_mixer_selem_get_capture_volume_range(e, &lo, &hi)
                     : snd_mixer_selem_get_playback_volume_range(e, &lo, &hi);
    if (rc < 0 || hi <= lo) return E_FAIL;
    rc = capture ? snd_mixer_selem_get_capture_volume(e, SND_MIXER_SCHN_FRONT_LEFT, &v)
                 : snd_mixer_selem_get_playback_volume(e, SND_MIXER_SCHN_FRONT_LEFT, &v);
    if (rc < 0) return E_FAIL;
    *percent = int((v - lo) * 100 / (hi - lo));
    return S_OK;
}

HResult setVolume(snd_mixer_elem_t* e, bool capture, int percent) {
    if (!e) return E_FAIL;
    if (percent < 0 || percent > 100) return E_INVALIDARG;
    long lo = 0, hi = 0;
    int rc = capture ? snd_mixer_selem_get_capture_volume_range(e, &lo, &hi)
                     : snd_mixer_selem_get_playback_volume_range(e, &lo, &hi);
    if (rc < 0) return E_FAIL;
    long v = lo + (hi - lo) * percent / 100;
    rc = capture ? snd_mixer_selem_set_capture_volume_all(e, v) : snd_mixer_selem_set_playback_volume_all(e, v);
    return rc < 0 ? E_FAIL : S_OK;
}

} // namespace

LineInMixer::LineInMixer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
LineInMixer::~LineInMixer() = default;

std::unique_ptr<LineInMixer> LineInMixer::open(const std::string& lineName, HResult* hr) {
    auto set = [hr](HResult r) {
        if (hr) *hr = r;
    };
    auto impl = std::make_unique<Impl>();
    if (snd_mixer_open(&impl->mixer, 0) < 0) {
        impl->mixer = nullptr;
        set(E_FAIL);
        return nullptr;
    }
    if (snd_mixer_attach(impl->mixer, "hw:0") < 0 || snd_mixer_selem_register(impl->mixer, nullptr, nullptr) < 0 ||
        snd_mixer_load(impl->mixer) < 0) {
        set(E_FAIL);
        return nullptr;
    }
    for (snd_mixer_elem_t* e = snd_mixer_first_elem(impl->mixer); e; e = snd_mixer_elem_next(e)) {
        const char* name = snd_mixer_selem_get_name(e);
        if (!impl->master && sameName(name, "Master") && snd_mixer_selem_has_playback_volume(e)) impl->master = e;
        if (!impl->line && !lineName.empty() && sameName(name, lineName)) impl->line = e;
    }
    if (!lineName.empty() && !impl->line) {
        set(E_INVALIDARG);
        return nullptr;
    }
    set(S_OK);
    return std::unique_ptr<LineInMixer>(new LineInMixer(std::move(impl)));
}

HResult LineInMixer::masterVolume(int* percent) const { return getVolume(impl_->master, false, percent); }
HResult LineInMixer::setMasterVolume(int percent) { return setVolume(impl_->master, false, percent); }

HResult LineInMixer::lineVolume(int* percent) const {
    snd_mixer_elem_t* e = impl_->line;
    bool capture = e && !snd_mixer_selem_has_playback_volume(e) && snd_mixer_selem_has_capture_volume(e);
    return getVolume(e, capture, percent);
}

HResult LineInMixer::setLineVolume(int percent) {
    snd_mixer_elem_t* e = impl_->line;
    bool capture = e && !snd_mixer_selem_has_playback_volume(e) && snd_mixer_selem_has_capture_volume(e);
    return setVolume(e, capture, percent);
}

HResult LineInMixer::setLineMuted(bool muted) {
    if (!impl_->line || !snd_mixer_selem_has_playback_switch(impl_->line)) return E_FAIL;
    return snd_mixer_selem_set_playback_switch_all(impl_->line, muted ? 0 : 1) < 0 ? E_FAIL : S_OK;
}

HResult LineInMixer::lineMuted(bool* muted) const {
    if (!muted) return E_POINTER;
    int on = 1;
    if (!impl_->line || !snd_mixer_selem_has_playback_switch(impl_->line) ||
        snd_mixer_selem_get_playback_switch(impl_->line, SND_MIXER_SCHN_FRONT_LEFT, &on) < 0)
        return E_FAIL;
    *muted = on == 0;
    return S_OK;
}

std::vector<std::string> LineInMixer::elements() const {
    std::vector<std::string> out;
    for (snd_mixer_elem_t* e = snd_mixer_first_elem(impl_->mixer); e; e = snd_mixer_elem_next(e))
        out.push_back(snd_mixer_selem_get_name(e));
    return out;
}

} // namespace plat
