// The least stand-in for the outside Shockwave Flash control (README.md).
#include <map>

#include "controlkit/loggedcontrol.h"

namespace {

// Serves a movie control that renders nothing and plays only as a clock. Property writes arrive in
// OnPut, method calls and property reads in OnCall, and both act on the one clock_. The current
// frame is never stored: Frame works it out from the elapsed time at each read. Script variables
// live apart from the clock in m_vars, so loading another movie leaves them in place.
constexpr const char* kClsid = "{D27CDB6E-AE6D-11CF-96B8-444553540000}";
constexpr plat::DispId kMovie = 102, kFrameNum = 108, kPlay = 112, kStop = 113, kForward = 115, kBack = 116,
                       kTotalFrames = 124, kPlaying = 125, kGetVariable = 152, kSetVariable = 151;
constexpr int32_t kFrameRate = 12;      // frames a second
constexpr int32_t kTotalFrameCount = 600;  // every movie is 50 seconds long

class CFlash final : public standin::LoggedControl<CFlash> {
public:
    std::string WindowClass() const { return "FlashStandinControl"; }
    std::string ClipName() const { return standin::ClipFileName(standin::LogText(Property(kMovie))); }
    void OnPut(plat::DispId id, const plat::Variant& v) {
        // A new movie name only rewinds the clock; this line neither starts nor holds it.
        if (id == kMovie) clock_.Set(0);
        if (id == kPlaying) {
            bool on = false;
            plat::VariantTraits<bool>::read(v, on);
            if (on) clock_.Run();
            else clock_.Hold();
        }
        if (id == kFrameNum) {
            int32_t f = 0;
            plat::VariantTraits<int32_t>::read(v, f);
            ToFrame(f);
        }
    }
    bool OnCall(plat::DispId id, bool get, std::span<plat::Variant> args, plat::Variant* out) {
        switch (id) {
        case kPlaying:
            // Anything but a read gets the same false as an unknown id; writes to this property
            // are handled in OnPut.
            if (!get) return false;
            *out = plat::Variant(clock_.Running());
            return true;
        case kFrameNum:
            if (!get) return false;
            *out = plat::Variant(Frame());
            return true;
        case kTotalFrames:
            if (!get) return false;
            *out = plat::Variant(kTotalFrameCount);
            return true;
        case kPlay: clock_.Run(); return true;
        case kStop: clock_.Hold(); return true;
        case kForward: ToFrame(Frame() + 1); return true;
        case kBack: ToFrame(Frame() - 1); return true;
        case kSetVariable:
            // A call with fewer than two arguments stores nothing but still counts as handled.
            if (args.size() >= 2) m_vars[standin::LogText(args[0])] = standin::LogText(args[1]);
            return true;
        case kGetVariable: {
            // The empty check comes first so that args[0] is never touched without an argument. A
            // name that was never set answers an empty string, not a failure.
            const auto it = args.empty() ? m_vars.end() : m_vars.find(standin::LogText(args[0]));
            *out = plat::Variant(it == m_vars.end() ? std::string() : it->second);
            return true;
        }
        default: return false;
        }
    }

private:
    int32_t Frame() const {
        // The product is formed in 64 bits before the division. 5000 ms give 5000 * 12 / 1000 =
        // frame 60; at 50000 ms the result would be 600, so it is held at 599, the last frame.
        return int32_t(std::min<int64_t>(clock_.Elapsed() * kFrameRate / 1000, kTotalFrameCount - 1));
    }
    void ToFrame(int32_t f) { clock_.Set(int64_t(std::clamp(f, 0, kTotalFrameCount - 1)) * 1000 / kFrameRate); }
    std::map<std::string, std::string> m_vars;
};

const plat::ModuleInfo& ControlModuleInfo() {
    return standin::ControlModuleInfo<CFlash>(kClsid, "Shockwave Flash control (stand-in)");
}

} // namespace

NDX_COM_MODULE(ControlModuleInfo)
