#pragma once
// The line-in mixer: the ALSA simple mixer of the first sound card, its master playback
// control and the input line named by the settings (AudioLineConnection), matched to the
// card's element of that name without regard to case ("Line", "CD", "Aux"...).
//
// A "mixer" entry of the device file with the "virtual" attribute stands for the sound
// card (tests and demonstrations); it comes before the machine's card:
//   <Device category="mixer" name="Test Mixer" virtual="1" lines="Master,Line,CD:mono,Mic:novolume" />
// Each line is a name with options: "mono" (one channel instead of two), "noswitch" (no
// playback switch), "novolume" (no playback volume), "split" (a switch per channel).
// The lines start at 75 % (of 0..65535) and switched on. Every mixer opened on the same virtual card
// in one process sees the same state, as with a real card.
#include <memory>
#include <string>
#include <vector>

#include "plat/com/hresult.h"

namespace plat {

// What one element (line) of the mixer offers.
struct MixerElement {
    std::string name;
    int channels = 0;            // 0 when there is no such element
    bool hasSwitch = false;      // playback switch (mute)
    bool hasVolume = false;      // playback volume
    bool switchJoined = true;    // one switch for every channel
};

class LineInMixer {
public:
    ~LineInMixer();
    // The first card's mixer with the line named; null (*hr E_FAIL) without a sound card,
    // VFW_E_NOT_FOUND style E_INVALIDARG when the card has no such line.
    static std::unique_ptr<LineInMixer> open(const std::string& lineName, HResult* hr = nullptr);

    // Volumes 0..100 of the master playback control and of the line.
    HResult masterVolume(int* percent) const;
    HResult setMasterVolume(int percent);
    HResult lineVolume(int* percent) const;
    HResult setLineVolume(int percent);
    // Mutes or unmutes the line's playback (the line heard through the card).
    HResult setLineMuted(bool muted);
    HResult lineMuted(bool* muted) const;
    // Per-channel playback volumes of the master control (master) or of the line, in the
    // control's own range (the virtual card's is 0..65535).
    HResult volumeRange(bool master, long* minimum, long* maximum) const;
    HResult channelVolumes(bool master, std::vector<long>* values) const;
    HResult setChannelVolumes(bool master, const std::vector<long>& values);
    // The master playback control's own switch.
    HResult setMasterMuted(bool muted);
    HResult masterMuted(bool* muted) const;
    // The card's playback and capture element names.
    std::vector<std::string> elements() const;
    // What the master control and the bound line offer.
    MixerElement masterElement() const;
    MixerElement lineElement() const;

private:
    struct Impl;
    explicit LineInMixer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace plat
