// A compressor library for the tests: "Nuvadex Test Video Compressor" keeps key-frame
// spacing (up to 300 pictures), P-frames and quality, and brings its own configuration and
// about boxes (message boxes, so an answer source sees them).
#include "plat/dialog/common.h"
#include "plat/media/encoders.h"
#include "plat/media/source.h"

namespace {

const char* const kClsid = "{8A3C5E71-4D2B-4F60-9E1A-7B6C5D4E3F21}";
const char* const kName = "Nuvadex Test Video Compressor";

// One object answers as filter, as compression settings and as owner of the dialog boxes. Nothing
// here encodes: the put methods only store a value and the get methods hand it back, so a caller
// can check what it set.
class TestCompressor final : public plat::Filter, public plat::VideoCompression, public plat::CompressDialogs {
public:
    TestCompressor() : Filter(*plat::Guid::parse(kClsid), kName) {}
    plat::HResult getInfo(int32_t* caps, int32_t* key, int32_t* p, double* q) override {
        *caps = plat::CompressionCaps_CanQuality | plat::CompressionCaps_CanKeyFrame | plat::CompressionCaps_CanBFrame;
        *key = 25;
        *p = 2;
        *q = 0.5;
        return plat::S_OK;
    }
    plat::HResult putKeyFrameRate(int32_t rate) override {
        // Both ends are allowed: 1 and 300 are kept, while 0 and 301 fail before key_ is touched,
        // so the earlier rate still reads back.
        if (rate < 1 || rate > 300) return plat::E_INVALIDARG;
        key_ = rate;
        return plat::S_OK;
    }
    plat::HResult getKeyFrameRate(int32_t* rate) override {
        *rate = key_;
        return plat::S_OK;
    }
    plat::HResult putPFramesPerKeyFrame(int32_t frames) override {
        // Unlike the key-frame rate this has no range check, so even a negative count is kept and
        // read back.
        p_ = frames;
        return plat::S_OK;
    }
    plat::HResult getPFramesPerKeyFrame(int32_t* frames) override {
        *frames = p_;
        return plat::S_OK;
    }
    plat::HResult putQuality(double q) override {
        q_ = q;
        return plat::S_OK;
    }
    plat::HResult getQuality(double* q) override {
        *q = q_;
        return plat::S_OK;
    }
    bool hasConfigure() const override { return true; }
    bool hasAbout() const override { return true; }
    plat::HResult showConfigure(int32_t owner) override {
        plat::messageBox(owner, "Test compressor settings", kName, plat::MB_OK);
        return plat::S_OK;
    }
    plat::HResult showAbout(int32_t owner) override {
        plat::messageBox(owner, "Test compressor, version 1", kName, plat::MB_OK);
        return plat::S_OK;
    }

private:
    // Until a rate is put, getKeyFrameRate reports this -1. It cannot be put back through
    // putKeyFrameRate, which refuses numbers below 1; the other two settings can return to -1.
    int32_t key_ = -1;  // not set: the default applies
    int32_t p_ = -1;
    double q_ = -1;
};

const plat::ModuleInfo& info() {
    // Built on the first call and kept, so the returned reference stays valid.
    static const plat::ModuleInfo m = plat::filterModuleInfo(kClsid, kName, &plat::makeFilterObject<TestCompressor>);
    return m;
}

std::vector<plat::FilterRegistration> filters() {
    plat::FilterRegistration r = plat::libraryFilter(kClsid, kName, {plat::MediaType(plat::MEDIATYPE_Video, plat::GUID_NULL)},
                                                     {plat::MediaType(plat::MEDIATYPE_Video, plat::GUID_NULL)},
                                                     plat::MERIT_SW_COMPRESSOR);
    r.category = plat::CLSID_VideoCompressorCategory;
    return {r};
}

} // namespace

// While these defines stand, the two entry-point names inside NDX_COM_MODULE come out with the
// NdxCom prefix. They are undefined again before NDX_FILTER_REGISTRATION, which therefore sees the
// plain names.
#define DllRegisterServer NdxComRegisterServer
#define DllUnregisterServer NdxComUnregisterServer
NDX_COM_MODULE(info)
#undef DllRegisterServer
#undef DllUnregisterServer
NDX_FILTER_REGISTRATION(filters)
