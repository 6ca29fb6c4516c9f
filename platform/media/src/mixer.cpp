/*
 * Reads and sets the volume and mute of a sound card's Master control and of one chosen line, on a
 * real ALSA card or on a simulated one described in the device file. LineInMixer::open picks the
 * backend once: the device file's virtual card wins, and hw:0 is tried when there is none and the
 * file lets the system card in. Later calls look at impl_->card and go either to the virtual
 * helpers, which work under the card's lock, or to the ALSA helpers. Virtual state lives in a
 * process-wide map, so it is shared between mixers and outlasts each of them.
 */
#include "plat/media/mixer.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

#include "plat/base/text.h"
#include "plat/media/devices.h"

namespace plat {

namespace {

// A simulated sound card: its lines and their state, shared by every mixer opened on it.
constexpr long kVirtualMax = 65535;
struct VirtualLine {
    MixerElement element;
    // Raw units from 0 to kVirtualMax, one per channel. Integer division makes the starting value
    // 65535 * 3 / 4 = 49151, which virtualVolume reports as 75.
    long volume[2] = {kVirtualMax * 3 / 4, kVirtualMax * 3 / 4};
    bool on[2] = {true, true};
};
// The lock guards the state in lines. The vector is filled before the card is handed out and is
// not resized afterwards, so a pointer from find stays valid, but what it points to may be touched
// only while the lock is held.
struct VirtualCard {
    std::mutex lock;
    std::vector<VirtualLine> lines;
    VirtualLine* find(const std::string& name);
};

// Guards the map and the building of a card in it. It is released before a card's own lock is
// taken, so the two are not nested.
std::mutex g_cardsLock;
std::map<std::string, std::shared_ptr<VirtualCard>>& virtualCards() {
    static std::map<std::string, std::shared_ptr<VirtualCard>> cards;
    return cards;
}

// The device file's virtual mixer, made on first use; null when the file names none.
std::shared_ptr<VirtualCard> virtualCard(bool* includeSystem) {
    // The first mixer entry with a non-empty virtual attribute wins; later ones are not looked at.
    // The call also fills includeSystem, which open needs when no card is found.
    for (const DeviceEntry& e : readDeviceEntries(deviceListPath(), includeSystem)) {
        if (e.category != "mixer" || e.attribute("virtual").empty()) continue;
        // The line list is part of the key, so an entry whose lines attribute has been edited gets
        // a new card with fresh state, while mixers already open keep the old one.
        const std::string key = e.attribute("name") + "|" + e.attribute("lines");
        std::lock_guard g(g_cardsLock);
        // operator[] adds a null pointer for a new key, and that null is what marks the card as
        // not built yet. Holding the map lock until the card is filled keeps a second caller from
        // seeing a half-built one.
        std::shared_ptr<VirtualCard>& card = virtualCards()[key];
        if (!card) {
            card = std::make_shared<VirtualCard>();
            std::string lines = e.attribute("lines");
            if (lines.empty()) lines = "Master,Line,CD,Mic";
            for (const std::string& item : split(lines, ',')) {
                // Each item is a name followed by options. For example "Mic:mono:noswitch" gives a
                // line called Mic with one channel and no mute switch; unknown options are
                // ignored.
                std::vector<std::string> parts = split(item, ':');
                VirtualLine l;
                l.element.name = trim(parts[0]);
                if (l.element.name.empty()) continue;
                l.element.channels = 2;
                l.element.hasSwitch = l.element.hasVolume = true;
                for (size_t i = 1; i < parts.size(); ++i) {
                    const std::string o = trim(parts[i]);
                    if (o == "mono") l.element.channels = 1;
                    if (o == "noswitch") l.element.hasSwitch = false;
                    if (o == "novolume") l.element.hasVolume = false;
                    if (o == "split") l.element.switchJoined = false;
                }
                card->lines.push_back(l);
            }
        }
        return card;
    }
    return nullptr;
}

} // namespace

// Exactly one backend is in use: either card is set and the ALSA pointers stay null, or mixer is
// open and card is null. The two elements belong to the ALSA mixer and die with it, so they are
// not freed here.
struct LineInMixer::Impl {
    snd_mixer_t* mixer = nullptr;
    snd_mixer_elem_t* master = nullptr;
    snd_mixer_elem_t* line = nullptr;
    std::shared_ptr<VirtualCard> card;  // set for the virtual card
    std::string masterName, lineName;   // the virtual card's bound lines
    // Early returns in open rely on this to close a mixer that was opened but could not be set up.
    ~Impl() {
        if (mixer) snd_mixer_close(mixer);
    }
};

namespace {

// Compares without regard to case. The size test has to come first, because std::equal reads as
// many characters from b as a has.
bool sameText(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char p, char q) { return std::tolower(p) == std::tolower(q); });
}

// The caller must hold the card's lock. An empty name finds nothing, which is how an unbound
// Master or line turns into E_FAIL in the callers. With duplicate names the first line wins.
VirtualLine* VirtualCard::find(const std::string& name) {
    if (name.empty()) return nullptr;
    for (VirtualLine& l : lines)
        if (sameText(l.element.name, name)) return &l;
    return nullptr;
}

// Reports the first channel alone. Adding half of kVirtualMax rounds to the nearest percent: 49151
// gives (4915100 + 32767) / 65535 = 75, where plain division would give 74.
HResult virtualVolume(VirtualCard& card, const std::string& name, int* percent) {
    if (!percent) return E_POINTER;
    std::lock_guard g(card.lock);
    VirtualLine* l = card.find(name);
    if (!l || !l->element.hasVolume) return E_FAIL;
    *percent = int((l->volume[0] * 100 + kVirtualMax / 2) / kVirtualMax);
    return S_OK;
}

// Sets both channels to the same level, so any balance set through setChannelVolumes is lost.
// Multiplying before dividing keeps the precision: 50 percent becomes 3276750 / 100 = 32767, which
// reads back as 50.
HResult setVirtualVolume(VirtualCard& card, const std::string& name, int percent) {
    if (percent < 0 || percent > 100) return E_INVALIDARG;
    std::lock_guard g(card.lock);
    VirtualLine* l = card.find(name);
    if (!l || !l->element.hasVolume) return E_FAIL;
    l->volume[0] = l->volume[1] = kVirtualMax * percent / 100;
    return S_OK;
}

// Muted is the inverse of the stored on flag, taken from the first channel; setVirtualMuted keeps
// both flags equal.
HResult virtualMuted(VirtualCard& card, const std::string& name, bool* muted) {
    if (!muted) return E_POINTER;
    std::lock_guard g(card.lock);
    VirtualLine* l = card.find(name);
    if (!l || !l->element.hasSwitch) return E_FAIL;
    *muted = !l->on[0];
    return S_OK;
}

HResult setVirtualMuted(VirtualCard& card, const std::string& name, bool muted) {
    std::lock_guard g(card.lock);
    VirtualLine* l = card.find(name);
    if (!l || !l->element.hasSwitch) return E_FAIL;
    l->on[0] = l->on[1] = !muted;
    return S_OK;
}

// A null element gives a default MixerElement, so an unbound Master or line can be described
// without a check by the caller.
MixerElement alsaElement(snd_mixer_elem_t* e) {
    MixerElement m;
    if (!e) return m;
    m.name = snd_mixer_selem_get_name(e);
    m.hasSwitch = snd_mixer_selem_has_playback_switch(e);
    m.hasVolume = snd_mixer_selem_has_playback_volume(e);
    // An element without a switch counts as joined, so a split switch is reported just for
    // elements that really have one.
    m.switchJoined = !m.hasSwitch || snd_mixer_selem_has_playback_switch_joined(e);
    m.channels = snd_mixer_selem_is_playback_mono(e) ? 1 : 2;
    return m;
}

bool sameName(const char* a, const std::string& b) { return sameText(a ? a : "", b); }

// Maps the raw range onto 0 to 100 using the front left channel. With a range of 20 to 120, a raw
// 70 gives (70 - 20) * 100 / 100 = 50.
HResult getVolume(snd_mixer_elem_t* e, bool capture, int* percent) {
    if (!percent) return E_POINTER;
    if (!e) return E_FAIL;
    long lo = 0, hi = 0, v = 0;
    int rc = capture ? snd_mixer_selem_get_capture_volume_range(e, &lo, &hi)
                     : snd_mixer_selem_get_playback_volume_range(e, &lo, &hi);
    // An empty range is refused because the width hi - lo is the divisor below.
    if (rc < 0 || hi <= lo) return E_FAIL;
    rc = capture ? snd_mixer_selem_get_capture_volume(e, SND_MIXER_SCHN_FRONT_LEFT, &v)
                 : snd_mixer_selem_get_playback_volume(e, SND_MIXER_SCHN_FRONT_LEFT, &v);
    if (rc < 0) return E_FAIL;
    *percent = int((v - lo) * 100 / (hi - lo));
    return S_OK;
}

// The reverse mapping of getVolume, applied to all channels at once. With a range of 20 to 120, 50
// percent becomes 20 + 100 * 50 / 100 = 70.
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
// Defined here because destroying the unique_ptr needs the complete Impl type, which this file
// defines.
LineInMixer::~LineInMixer() = default;

// Returns null on failure and puts the reason in hr, which may be null: E_INVALIDARG when the
// named line does not exist, E_FAIL when no card can be used. An empty lineName binds Master
// alone, and line calls then fail with E_FAIL.
std::unique_ptr<LineInMixer> LineInMixer::open(const std::string& lineName, HResult* hr) {
    auto set = [hr](HResult r) {
        if (hr) *hr = r;
    };
    auto impl = std::make_unique<Impl>();
    bool includeSystem = true;
    if ((impl->card = virtualCard(&includeSystem))) {
        std::lock_guard g(impl->card->lock);
        // A card without a Master line still opens; masterName stays empty and the master calls
        // fail later.
        if (VirtualLine* master = impl->card->find("Master")) impl->masterName = master->element.name;
        if (!lineName.empty()) {
            VirtualLine* line = impl->card->find(lineName);
            if (!line) {
                set(E_INVALIDARG);
                return nullptr;
            }
            // Keeps the card's own spelling of the name, not the caller's.
            impl->lineName = line->element.name;
        }
        set(S_OK);
        return std::unique_ptr<LineInMixer>(new LineInMixer(std::move(impl)));
    }
    if (!includeSystem) {  // the device file leaves the machine's card out
        set(E_FAIL);
        return nullptr;
    }
    if (snd_mixer_open(&impl->mixer, 0) < 0) {
        // Keeps ~Impl from closing a handle that was not opened.
        impl->mixer = nullptr;
        set(E_FAIL);
        return nullptr;
    }
    // The order matters: the card is attached, then the simple element class is registered, and
    // then loading creates the elements that the loop below walks.
    if (snd_mixer_attach(impl->mixer, "hw:0") < 0 || snd_mixer_selem_register(impl->mixer, nullptr, nullptr) < 0 ||
        snd_mixer_load(impl->mixer) < 0) {
        set(E_FAIL);
        return nullptr;
    }
    for (snd_mixer_elem_t* e = snd_mixer_first_elem(impl->mixer); e; e = snd_mixer_elem_next(e)) {
        const char* name = snd_mixer_selem_get_name(e);
        // The first match is kept. Master must have a playback volume to be bound, while the
        // requested line is bound by name alone and its abilities are checked when it is used.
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

HResult LineInMixer::masterVolume(int* percent) const {
    if (impl_->card) return virtualVolume(*impl_->card, impl_->masterName, percent);
    return getVolume(impl_->master, false, percent);
}

HResult LineInMixer::setMasterVolume(int percent) {
    if (impl_->card) return setVirtualVolume(*impl_->card, impl_->masterName, percent);
    return setVolume(impl_->master, false, percent);
}

HResult LineInMixer::lineVolume(int* percent) const {
    if (impl_->card) return virtualVolume(*impl_->card, impl_->lineName, percent);
    snd_mixer_elem_t* e = impl_->line;
    // Capture is a fallback for a line that has a capture volume but no playback volume;
    // setLineVolume chooses the same way, so both act on the same control.
    bool capture = e && !snd_mixer_selem_has_playback_volume(e) && snd_mixer_selem_has_capture_volume(e);
    return getVolume(e, capture, percent);
}

HResult LineInMixer::setLineVolume(int percent) {
    if (impl_->card) return setVirtualVolume(*impl_->card, impl_->lineName, percent);
    snd_mixer_elem_t* e = impl_->line;
    bool capture = e && !snd_mixer_selem_has_playback_volume(e) && snd_mixer_selem_has_capture_volume(e);
    return setVolume(e, capture, percent);
}

namespace {

// ALSA's switch is 1 when sound passes, so muted is inverted on the way in here and on the way out
// in getSwitch.
HResult setSwitch(snd_mixer_elem_t* e, bool muted) {
    if (!e || !snd_mixer_selem_has_playback_switch(e)) return E_FAIL;
    return snd_mixer_selem_set_playback_switch_all(e, muted ? 0 : 1) < 0 ? E_FAIL : S_OK;
}

HResult getSwitch(snd_mixer_elem_t* e, bool* muted) {
    if (!muted) return E_POINTER;
    int on = 1;
    if (!e || !snd_mixer_selem_has_playback_switch(e) ||
        snd_mixer_selem_get_playback_switch(e, SND_MIXER_SCHN_FRONT_LEFT, &on) < 0)
        return E_FAIL;
    *muted = on == 0;
    return S_OK;
}

} // namespace

// Gives the range in raw units, the same units that channelVolumes and setChannelVolumes use. On
// ALSA it looks at playback alone, so a line with just a capture volume gets E_FAIL here although
// lineVolume can read it.
HResult LineInMixer::volumeRange(bool master, long* minimum, long* maximum) const {
    if (!minimum || !maximum) return E_POINTER;
    if (impl_->card) {
        std::lock_guard g(impl_->card->lock);
        VirtualLine* l = impl_->card->find(master ? impl_->masterName : impl_->lineName);
        if (!l || !l->element.hasVolume) return E_FAIL;
        *minimum = 0;
        *maximum = kVirtualMax;
        return S_OK;
    }
    snd_mixer_elem_t* e = master ? impl_->master : impl_->line;
    if (!e || !snd_mixer_selem_has_playback_volume(e)) return E_FAIL;
    return snd_mixer_selem_get_playback_volume_range(e, minimum, maximum) < 0 ? E_FAIL : S_OK;
}

HResult LineInMixer::channelVolumes(bool master, std::vector<long>* values) const {
    if (!values) return E_POINTER;
    if (impl_->card) {
        std::lock_guard g(impl_->card->lock);
        VirtualLine* l = impl_->card->find(master ? impl_->masterName : impl_->lineName);
        if (!l || !l->element.hasVolume) return E_FAIL;
        // The channels field is 1 or 2, so the copied range stays inside the two-entry volume
        // array.
        values->assign(l->volume, l->volume + l->element.channels);
        return S_OK;
    }
    snd_mixer_elem_t* e = master ? impl_->master : impl_->line;
    if (!e || !snd_mixer_selem_has_playback_volume(e)) return E_FAIL;
    const int channels = snd_mixer_selem_is_playback_mono(e) ? 1 : 2;
    values->assign(size_t(channels), 0);
    const snd_mixer_selem_channel_id_t ids[2] = {SND_MIXER_SCHN_FRONT_LEFT, SND_MIXER_SCHN_FRONT_RIGHT};
    for (int c = 0; c < channels; ++c)
        if (snd_mixer_selem_get_playback_volume(e, channels == 1 ? SND_MIXER_SCHN_MONO : ids[c], &(*values)[size_t(c)]) < 0)
            return E_FAIL;
    return S_OK;
}

// Takes raw units and clamps them to the range. If there are fewer values than channels the last
// one is repeated, so {100} sets both sides of a stereo control to 100; extra values are ignored.
HResult LineInMixer::setChannelVolumes(bool master, const std::vector<long>& values) {
    if (values.empty()) return E_INVALIDARG;
    long lo = 0, hi = 0;
    // This also proves that the control exists and has a volume, which the ALSA path below relies
    // on when it uses the element without a null check. It takes and releases the card's lock
    // itself, so it must run before that lock is taken here: std::mutex is not recursive.
    if (HResult hr = volumeRange(master, &lo, &hi); failed(hr)) return hr;
    auto clamp = [&](long v) { return std::clamp(v, lo, hi); };
    if (impl_->card) {
        std::lock_guard g(impl_->card->lock);
        VirtualLine* l = impl_->card->find(master ? impl_->masterName : impl_->lineName);
        if (!l) return E_FAIL;
        for (int c = 0; c < l->element.channels; ++c)
            l->volume[c] = clamp(values[std::min(size_t(c), values.size() - 1)]);
        return S_OK;
    }
    snd_mixer_elem_t* e = master ? impl_->master : impl_->line;
    if (snd_mixer_selem_is_playback_mono(e))
        return snd_mixer_selem_set_playback_volume_all(e, clamp(values[0])) < 0 ? E_FAIL : S_OK;
    const snd_mixer_selem_channel_id_t ids[2] = {SND_MIXER_SCHN_FRONT_LEFT, SND_MIXER_SCHN_FRONT_RIGHT};
    for (size_t c = 0; c < 2; ++c)
        if (snd_mixer_selem_set_playback_volume(e, ids[c], clamp(values[std::min(c, values.size() - 1)])) < 0)
            return E_FAIL;
    return S_OK;
}

HResult LineInMixer::setLineMuted(bool muted) {
    if (impl_->card) return setVirtualMuted(*impl_->card, impl_->lineName, muted);
    return setSwitch(impl_->line, muted);
}

HResult LineInMixer::lineMuted(bool* muted) const {
    if (impl_->card) return virtualMuted(*impl_->card, impl_->lineName, muted);
    return getSwitch(impl_->line, muted);
}

HResult LineInMixer::setMasterMuted(bool muted) {
    if (impl_->card) return setVirtualMuted(*impl_->card, impl_->masterName, muted);
    return setSwitch(impl_->master, muted);
}

HResult LineInMixer::masterMuted(bool* muted) const {
    if (impl_->card) return virtualMuted(*impl_->card, impl_->masterName, muted);
    return getSwitch(impl_->master, muted);
}

// Lists names in the card's own order, whether or not open could bind them as Master.
std::vector<std::string> LineInMixer::elements() const {
    std::vector<std::string> out;
    if (impl_->card) {
        std::lock_guard g(impl_->card->lock);
        for (const VirtualLine& l : impl_->card->lines) out.push_back(l.element.name);
        return out;
    }
    for (snd_mixer_elem_t* e = snd_mixer_first_elem(impl_->mixer); e; e = snd_mixer_elem_next(e))
        out.push_back(snd_mixer_selem_get_name(e));
    return out;
}

// Returns a copy made under the lock, so the caller holds no pointer into the shared card.
MixerElement LineInMixer::masterElement() const {
    if (impl_->card) {
        std::lock_guard g(impl_->card->lock);
        VirtualLine* l = impl_->card->find(impl_->masterName);
        return l ? l->element : MixerElement{};
    }
    return alsaElement(impl_->master);
}

MixerElement LineInMixer::lineElement() const {
    if (impl_->card) {
        std::lock_guard g(impl_->card->lock);
        VirtualLine* l = impl_->card->find(impl_->lineName);
        return l ? l->element : MixerElement{};
    }
    return alsaElement(impl_->line);
}

} // namespace plat
