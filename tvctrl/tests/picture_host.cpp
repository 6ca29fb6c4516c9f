// The other program of the picture tests: it calls the running TV control across
// processes and prints what it answered, one line per group of calls.
//   picture_host <control clsid> calls          picture, sound, captions, devices, decoders
//   picture_host <control clsid> sheet <kind>   ShowFilterPropertySheet over its own window
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ZTVCtrl.h"
#include "plat/com/runtime.h"
#include "plat/ui/loop.h"
#include "plat/ui/window.h"

namespace {

using plat::VariantBool;

// The results of most calls here are dropped, so a failure shows in the printed values instead.
// The outputs start at values a working control would not answer, such as -1 or "-".
int RunCalls(const plat::DispatchRef& ctl) {
    int32_t count = -1, index = -1;
    std::string name = "-", reg = "-", beyond = "untouched";
    plat::call<&IZTVCtrl::LoadVideoCaps>(ctl);
    plat::call<&IZTVCtrl::VideoCapCount>(ctl, &count);
    plat::call<&IZTVCtrl::GetVideoCapName>(ctl, 0, &name);
    plat::call<&IZTVCtrl::GetVideoCapRegister>(ctl, 0, &reg);
    // count is used as an index here, one past the last device. With one device the call asks for
    // name 1, and the text "untouched" is printed if nothing is written.
    plat::call<&IZTVCtrl::GetVideoCapName>(ctl, count, &beyond);
    plat::call<&IZTVCtrl::VideoCapIndex>(ctl, &index);
    std::printf("CAPS %d %d [%s] [%s] [%s]\n", count, index, name.c_str(), reg.c_str(), beyond.c_str());

    int32_t vc = 0, ac = 0;
    std::string v15, a14;
    // Starts true, so an answer of false is visible. Both decoder calls below write the same
    // variable, and the printed flag is what is left after the second.
    VariantBool used(true);
    plat::call<&IZTVCtrl::VideoDecCount>(ctl, &vc);
    plat::call<&IZTVCtrl::AudioDecCount>(ctl, &ac);
    plat::call<&IZTVCtrl::GetVideoDecData>(ctl, 15, &v15, &used);
    plat::call<&IZTVCtrl::GetAudioDecData>(ctl, 14, &a14, &used);
    std::printf("DECODERS %d %d [%s] [%s] %d\n", vc, ac, v15.c_str(), a14.c_str(), int(used.value));

    int32_t mn = 0, mx = 0, st = 0, df = 0, val = 0;
    // Both result codes are printed with the range, so a refused set can be told from a set whose
    // value was not kept.
    const plat::HResult set = plat::call<&IZTVCtrl::SetProcAmp>(ctl, 0, 40);
    const plat::HResult get = plat::call<&IZTVCtrl::GetProcAmp>(ctl, 0, &mn, &mx, &st, &df, &val);
    std::printf("PROCAMP %d %d %d %d %d %d %d\n", int(set), int(get), mn, mx, st, df, val);

    std::string aspects;
    plat::call<&IZTVCtrl::SetAspectRatio>(ctl, carOriginal);
    for (int i = 0; i < 5; ++i) {
        // A fresh -9 in each round shows a failed read instead of repeating the previous mode. The
        // read comes before the toggle, so the first number is the mode set above. The fifth
        // toggle follows the last read and leaves the control one mode further on.
        int32_t a = -9;
        plat::call<&IZTVCtrl::AspectRatio>(ctl, &a);
        aspects += " " + std::to_string(a);
        plat::call<&IZTVCtrl::ToggleAspectRatio>(ctl);
    }
    std::printf("ASPECT%s\n", aspects.c_str());

    int32_t z[4] = {};
    plat::call<&IZTVCtrl::SetZoom>(ctl, 10, 20, 3, 4);
    // The changes are added to the zoom just set: 10+5, 20-5, 3+1 and 4-1 give 15 15 4 3.
    plat::call<&IZTVCtrl::ChangeZoom>(ctl, 5, -5, 1, -1);
    plat::call<&IZTVCtrl::GetZoom>(ctl, &z[0], &z[1], &z[2], &z[3]);
    int32_t c[4] = {};
    plat::call<&IZTVCtrl::SetCrop>(ctl, 1, 2, 3, 4);
    plat::call<&IZTVCtrl::GetCrop>(ctl, &c[0], &c[1], &c[2], &c[3]);
    std::printf("ZOOM %d %d %d %d CROP %d %d %d %d\n", z[0], z[1], z[2], z[3], c[0], c[1], c[2], c[3]);

    VariantBool can(false), on(false);
    plat::call<&IZTVCtrl::CanCC>(ctl, &can);
    const plat::HResult cc = plat::call<&IZTVCtrl::SetCC>(ctl, VariantBool(true));
    plat::call<&IZTVCtrl::IsCCOn>(ctl, &on);
    std::printf("CC %d %d %d\n", int(can.value), int(cc), int(on.value));

    plat::Variant modes;
    plat::call<&IZTVCtrl::GetDeinterlaceModes>(ctl, &modes);
    const std::vector<uint8_t>& b = modes.rawBytes();
    // Reads four bytes as a little-endian number, so 01 02 00 00 gives 513. The bytes are widened
    // to unsigned before shifting, and -1 is returned when fewer than four bytes are left, as in
    // an empty block.
    auto at = [&](size_t i) {
        return i + 4 <= b.size() ? int32_t(uint32_t(b[i]) | uint32_t(b[i + 1]) << 8 | uint32_t(b[i + 2]) << 16 |
                                           uint32_t(b[i + 3]) << 24)
                                 : -1;
    };
    std::printf("MODES %zu %d %d %s\n", b.size(), at(0), at(4), plat::varTypeName(modes.type()).c_str());

    int32_t lo = 0, hi = 0, now = 0;
    // Each start value is the opposite of the answer expected, so a call that writes nothing
    // changes the SOUND line.
    VariantBool before(true), after(false);
    plat::call<&IZTVCtrl::SetVolume>(ctl, 30000);
    plat::call<&IZTVCtrl::GetVolume>(ctl, &lo, &hi, &now);
    plat::call<&IZTVCtrl::IsMute>(ctl, &before);
    plat::call<&IZTVCtrl::Mute>(ctl, VariantBool(true));
    plat::call<&IZTVCtrl::IsMute>(ctl, &after);
    // The control belongs to another process and goes on after this program ends, so the mute is
    // taken off again.
    plat::call<&IZTVCtrl::Mute>(ctl, VariantBool(false));
    std::printf("SOUND %d %d %d %d %d\n", lo, hi, now, int(before.value), int(after.value));

    // The encoder flag starts true to show that false was really written. pin3 also starts true,
    // but there the value has to survive: an unknown pin kind leaves the output alone.
    VariantBool capture(false), encoder(true), pin(false), pin3(true);
    plat::call<&IZTVCtrl::CanShowFilterPropertySheet>(ctl, cftVideoCapture, &capture);
    plat::call<&IZTVCtrl::CanShowFilterPropertySheet>(ctl, cftVideoEncoder, &encoder);
    plat::call<&IZTVCtrl::CanShowPinPropertySheet>(ctl, cptCapturePin, &pin);
    plat::call<&IZTVCtrl::CanShowPinPropertySheet>(ctl, 3, &pin3);
    std::printf("PAGES %d %d %d %d\n", int(capture.value), int(encoder.value), int(pin.value), int(pin3.value));
    std::fflush(stdout);
    return 0;
}

// All four arguments go in and come back. The empty profile asks for the default one, 1 and 2
// should return as given, and the index starts at 0 so that a Yes chosen on the page shows as 1.
int ConfigureWM(const plat::DispatchRef& ctl) {
    // A person uses the writer's pages: the call may take long.
    plat::CallTimeoutScope limit(30 * 60 * 1000);
    std::string profile;
    int32_t deinterlace = 1, telecine = 2, index = 0;
    const plat::HResult hr =
        plat::call<&IZTVCtrl::RunWMConfig>(ctl, &profile, &deinterlace, &telecine, &index);
    std::printf("WM %d %s %d %d %d\n", int(hr), profile.c_str(), deinterlace, telecine, index);
    std::fflush(stdout);
    return 0;
}

// The window handle is passed to the control in the other process, so the window has to stay alive
// until the call returns. Without a window the function ends with 21 and the control is not
// called.
int ShowSheet(const plat::DispatchRef& ctl, int32_t kind) {
    plat::Window host;
    if (!host.create({})) return 21;
    // A person uses the pages: the call may take long.
    plat::CallTimeoutScope limit(30 * 60 * 1000);
    const plat::HResult hr = plat::call<&IZTVCtrl::ShowFilterPropertySheet>(ctl, host.handle(), kind);
    std::printf("SHOWN %d\n", int(hr));
    std::fflush(stdout);
    return 0;
}

} // namespace

// The exit code tells how far the program came: 10 for too few arguments, 30 for no running
// object, 31 for an object that is not remote, 11 for an unknown mode or a sheet without its kind.
int main(int argc, char** argv) {
    if (argc < 3) return 10;
    plat::initUi(argc, argv);
    plat::DispatchRef ctl;
    if (plat::getActiveObject(argv[1], &ctl) != plat::S_OK) return 30;
    // An object inside this process would be called directly, and the marshalling under test would
    // not be used.
    if (!plat::isRemoteObject(ctl.get())) return 31;
    const std::string mode = argv[2];
    if (mode == "calls") return RunCalls(ctl);
    if (mode == "sheet" && argc > 3) return ShowSheet(ctl, std::atoi(argv[3]));
    if (mode == "wmconfig") return ConfigureWM(ctl);
    return 11;
}
