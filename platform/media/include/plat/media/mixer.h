#pragma once
// The line-in mixer: the ALSA simple mixer of the first sound card, its master playback
// control and the input line named by the settings (AudioLineConnection), matched to the
// card's element of that name without regard to case ("Line", "CD", "Aux"...).
#include <memory>
#include <string>
#include <vector>

#include "plat/com/hresult.h"

namespace plat {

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
    // The card's playback and capture element names.
    std::vector<std::string> elements() const;

private:
    struct Impl;
    explicit LineInMixer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace plat
