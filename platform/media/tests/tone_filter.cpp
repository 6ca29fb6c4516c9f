// A filter library for the tests: "Tone Source (test)" plays one second of a 440 Hz tone
// as 48 kHz stereo 16-bit samples, in buffers of 4800 sample frames.
#include "plat/media/source.h"

#include <cmath>
#include <cstring>

namespace {

const char* const kClsid = "{6B1E4C2A-93D5-4F71-A0C8-2D7E5B9F1A34}";
constexpr uint32_t kRate = 48000;
constexpr uint32_t kFramesPerBuffer = 4800;

class ToneSource final : public plat::SourceFilter {
public:
    ToneSource() : SourceFilter(*plat::Guid::parse(kClsid), "Tone Source (test)") {
        addSourcePin("Output", plat::pcmType(kRate, 2), kFramesPerBuffer * 4);
    }
    // Each start of the stream begins the tone again from frame 0.
    void onStreamStart(plat::Pin*) override { next_ = 0; }
    plat::HResult fillBuffer(plat::Pin*, uint8_t* data, size_t capacity, size_t* size, plat::RefTime* start,
                             plat::RefTime* stop) override {
        // The position counts sample frames, so 48000 of them at 4800 a buffer make ten full
        // buffers, and the eleventh call returns S_FALSE to end the stream.
        if (next_ >= kRate) return plat::S_FALSE;
        uint32_t frames = std::min<uint32_t>(kFramesPerBuffer, kRate - next_);
        // A frame takes four bytes, two 16-bit channels, and the room is checked before anything
        // is written or the position moves.
        if (capacity < frames * 4) return plat::E_FAIL;
        for (uint32_t i = 0; i < frames; ++i) {
            // The phase comes from the absolute frame number, so the wave runs on without a jump
            // from one buffer to the next.
            auto v = int16_t(8000 * std::sin(2 * M_PI * 440 * double(next_ + i) / kRate));
            std::memcpy(data + i * 4, &v, 2);
            std::memcpy(data + i * 4 + 2, &v, 2);
        }
        *size = frames * 4;
        *start = plat::RefTime(next_) * plat::kUnitsPerSecond / kRate;
        // The position moves between the two time calculations, so a buffer's stop equals the next
        // one's start: the second buffer runs from 0.1 s to 0.2 s.
        next_ += frames;
        *stop = plat::RefTime(next_) * plat::kUnitsPerSecond / kRate;
        return plat::S_OK;
    }

private:
    uint32_t next_ = 0;
};

const plat::ModuleInfo& info() {
    static const plat::ModuleInfo m = plat::filterModuleInfo(kClsid, "Tone Source (test)", &plat::makeFilterObject<ToneSource>);
    return m;
}

std::vector<plat::FilterRegistration> filters() {
    return {plat::libraryFilter(kClsid, "Tone Source (test)", {},
                                {plat::MediaType(plat::MEDIATYPE_Audio, plat::MEDIASUBTYPE_PCM)})};
}

} // namespace

// While these defines hold, the two names come out of NDX_COM_MODULE as the NdxCom ones; they are
// undefined again before the registration macro.
#define DllRegisterServer NdxComRegisterServer
#define DllUnregisterServer NdxComUnregisterServer
NDX_COM_MODULE(info)
#undef DllRegisterServer
#undef DllUnregisterServer
NDX_FILTER_REGISTRATION(filters)
