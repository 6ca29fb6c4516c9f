// The least stand-in for the outside RealPlayer control (README.md).
#include "controlkit/loggedcontrol.h"

namespace {

constexpr const char* kClsid = "{CFCDAA03-8BE4-11CF-B84B-0020AFBBCCFA}";
constexpr plat::DispId kSource = 102, kDoPlay = 257, kDoStop = 258, kGetPosition = 259, kGetLength = 261,
                       kSetPosition = 269, kDoPlayPause = 201;
constexpr int32_t kLengthMs = 120000;  // every clip is two minutes long

// Plays nothing: the base's clock_ stands in for playback, and the calls below only start, hold,
// set or read it.
class CRealPlayer final : public standin::LoggedControl<CRealPlayer> {
public:
    std::string WindowClass() const { return "RealPlayerStandinControl"; }
    std::string ClipName() const { return standin::ClipFileName(standin::LogText(Property(kSource))); }
    void OnPut(plat::DispId id, const plat::Variant&) {
        if (id == kSource) clock_.Set(0);
    }
    bool OnCall(plat::DispId id, bool get, std::span<plat::Variant> args, plat::Variant* out) {
        (void)get;
        // The get flag is ignored, so an id is answered alike whether it comes as a call or as a
        // property read.
        switch (id) {
        case kDoPlay: clock_.Run(); return true;
        case kDoStop:
            clock_.Hold();
            clock_.Set(0);
            return true;
        case kDoPlayPause:
            if (clock_.Running()) clock_.Hold();
            else clock_.Run();
            return true;
        // The clock is not stopped at the clip's end, so the reading is capped instead: 125000 ms
        // elapsed is reported as 120000.
        case kGetPosition: *out = plat::Variant(int32_t(std::min<int64_t>(clock_.Elapsed(), kLengthMs))); return true;
        case kGetLength: *out = plat::Variant(kLengthMs); return true;
        case kSetPosition: {
            // Without an argument this stays 0 and the call goes back to the start; values outside
            // 0 to 120000 are clamped to the nearer end.
            int32_t ms = 0;
            if (!args.empty()) plat::VariantTraits<int32_t>::read(args[0].deref(), ms);
            clock_.Set(std::clamp<int64_t>(ms, 0, kLengthMs));
            return true;
        }
        default: return false;
        }
    }
};

const plat::ModuleInfo& ControlModuleInfo() {
    return standin::ControlModuleInfo<CRealPlayer>(kClsid, "RealPlayer control (stand-in)");
}

} // namespace

NDX_COM_MODULE(ControlModuleInfo)
