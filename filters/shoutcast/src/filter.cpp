// KetShoutcast.so: the station source filter and its catalogue entry.
#include <memory>

#include "ketshoutcast/faces.h"
#include "plat/media/source.h"
#include "shoutcast_pin.h"

namespace ketshoutcast {

namespace {

constexpr int kSampleBuffers = 2;

// The bit rate is in bits per second and the shift turns it into bytes: 128000 becomes 16000.
plat::MediaType mp3Type(int32_t channels, int32_t sampleRate, uint32_t bitRate) {
    plat::MediaType mt(plat::MEDIATYPE_Audio, plat::MEDIASUBTYPE_MP3);
    mt.formatType = plat::FORMAT_WaveFormatEx;
    plat::WaveFormat w;
    w.formatTag = plat::WAVE_FORMAT_MPEGLAYER3;
    w.channels = uint16_t(channels);
    w.samplesPerSec = uint32_t(sampleRate);
    w.avgBytesPerSec = bitRate >> 3;
    // MP3 is compressed and has no fixed sample size, hence a block of one byte and zero bits per
    // sample.
    w.blockAlign = 1;
    w.bitsPerSample = 0;
    mt.format = plat::encodeWaveFormat(w);
    return mt;
}

// A filter serves one station for its whole life: load succeeds once, and until then stream_ is
// null and the methods that need it report failure or no data.
class CShoutcastFilter final : public plat::SourceFilter,
                               public plat::FileSourceFilter,
                               public FilterMiscFlags,
                               public OpenProgress,
                               public MediaContent {
public:
    // The parse result is used unchecked, so kClassId must remain a well-formed GUID.
    CShoutcastFilter() : SourceFilter(*plat::Guid::parse(kClassId), kFriendlyName) {}
    ~CShoutcastFilter() override {
        // Called before the stream is freed, also when streaming never started or onStreamStop has
        // already made the same call.
        if (stream_) stream_->OnThreadDestroy();
    }

    // FileSourceFilter
    plat::HResult load(std::string_view path, const plat::MediaType*) override {
        // Held through Construct as well, so a progress or title query from another thread waits
        // until the load has ended.
        std::lock_guard l(m_);
        if (stream_) return plat::VFW_E_ALREADY_CONNECTED;
        auto stream = std::make_unique<CShoutcastPin>();
        // Must come before the pin is added, since the channels, sample rate and bit rate of the
        // media type are read from the stream. A failure leaves stream_ null, and load may be
        // tried again.
        plat::HResult hr = stream->Construct(path);
        if (plat::failed(hr)) return hr;
        pin_ = addSourcePin("Output", mp3Type(stream->channels(), stream->sampleRate(), stream->bitRate()), kReadSize,
                            kSampleBuffers);
        if (!pin_) return plat::E_FAIL;
        // Stored only once the pin exists, so a non-null stream_ implies a valid pin_.
        stream_ = std::move(stream);
        fileName_ = std::string(path);
        return plat::S_OK;
    }
    // Before a load this succeeds with an empty name, unlike the title and progress queries.
    plat::HResult getCurFile(std::string* path, plat::MediaType*) override {
        if (!path) return plat::E_POINTER;
        std::lock_guard l(m_);
        *path = fileName_;
        return plat::S_OK;
    }

    // FilterMiscFlags
    uint32_t getMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_SOURCE; }

    // OpenProgress
    plat::HResult queryProgress(int64_t* total, int64_t* current) override {
        CShoutcastPin* s = stream();
        if (!s) return plat::E_UNEXPECTED;
        // Either pointer may be null here when the caller wants just one value.
        if (total) *total = 100;
        if (current) *current = s->GetBufferPercent();
        return plat::S_OK;
    }
    plat::HResult abortOperation() override { return plat::E_NOTIMPL; }

    // MediaContent
    plat::HResult getTitle(std::string* title) override {
        if (!title) return plat::E_POINTER;
        CShoutcastPin* s = stream();
        if (!s) return plat::E_UNEXPECTED;
        *title = s->GetTitle();
        return plat::S_OK;
    }
    plat::HResult getRating(std::string* genre) override {
        if (!genre) return plat::E_POINTER;
        CShoutcastPin* s = stream();
        if (!s) return plat::E_UNEXPECTED;
        *genre = s->GetGenre();
        return plat::S_OK;
    }

protected:
    void onStreamStart(plat::Pin*) override {
        if (CShoutcastPin* s = stream()) s->OnThreadCreate();
    }
    void onStreamStop(plat::Pin*) override {
        if (CShoutcastPin* s = stream()) s->OnThreadDestroy();
    }
    plat::HResult fillBuffer(plat::Pin* pin, uint8_t* data, size_t capacity, size_t* size, plat::RefTime* start,
                             plat::RefTime* stop) override {
        CShoutcastPin* s = stream();
        if (!s) return plat::S_FALSE;
        bool discontinuity = false;
        plat::HResult hr = s->FillBuffer(data, capacity, size, start, stop, &discontinuity);
        // The mark is set only when a buffer was really filled, so it belongs to the data being
        // delivered.
        if (hr == plat::S_OK && discontinuity) markDiscontinuity(pin);
        return hr;
    }

private:
    // The pointer can be used after the lock is released, because load never replaces a stream and
    // only destruction frees it.
    CShoutcastPin* stream() {
        std::lock_guard l(m_);
        return stream_.get();
    }

    std::mutex m_;  // stream_ and fileName_, set once by load
    std::unique_ptr<CShoutcastPin> stream_;
    plat::Ref<plat::Pin> pin_;
    std::string fileName_;
};

const plat::ModuleInfo& info() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const plat::ModuleInfo m = plat::filterModuleInfo(kClassId, kFriendlyName, &plat::makeFilterObject<CShoutcastFilter>);
    return m;
}

std::vector<plat::FilterRegistration> filters() {
    return {plat::libraryFilter(kClassId, kFriendlyName, {},
                                {plat::MediaType(plat::MEDIATYPE_Audio, plat::MEDIASUBTYPE_MP3)}, plat::MERIT_UNLIKELY)};
}

} // namespace

} // namespace ketshoutcast

using ketshoutcast::filters;
using ketshoutcast::info;

// The two names are redirected only while the module macro expands, and are undefined again
// straight after it.
#define DllRegisterServer NdxComRegisterServer
#define DllUnregisterServer NdxComUnregisterServer
NDX_COM_MODULE(info)
#undef DllRegisterServer
#undef DllUnregisterServer
NDX_FILTER_REGISTRATION(filters)
