// The other program of the tuner-call tests: it calls the running TV control across
// processes, as the channel scanner and the shell do, and prints what it answered.
//   calls_host <control clsid> tuner     the analogue tuner's function calls
//   calls_host <control clsid> digital   the digital tuning, section and stream calls
#include <cstdio>
#include <string>

#include "ZTVCtrl.h"
#include "plat/com/runtime.h"
#include "plat/media/dispatch.h"
#include "plat/ui/loop.h"

namespace {

using plat::VariantBool;

// Outputs start at -7 so that an output the call leaves alone shows as -7.
constexpr int32_t kUntouched = -7;

// Sends the rows in table order through one CallTunerFunc and prints a line for each: tag, result,
// three outputs. The rows share the control's state, so order counts: PUTCHAN, PUTTYPE and PUTMODE
// each come just before the row that reads the value back.
int TunerCalls(const plat::DispatchRef& ctl) {
    struct Call {
        const char* tag;
        int32_t func, p1, p2, p3;
    };
    const Call calls[] = {
        {"NONE0", 0, 0, 0, 0},        {"CONS", 5, 0, 0, 0},      {"CONIN", 1, 0, 0, 0},
        {"PUTCON", 2, 0, 0, 0},       {"PUTTYPE", 4, 0, 1, 0},   {"TYPE", 3, 0, 0, 0},
        {"PUTCHAN", 10, 5, -1, -1},   {"CHAN", 9, 0, 0, 0},      {"SIGNAL", 13, 0, 0, 0},
        {"RANGE", 15, 0, 0, 0},       {"PUTMODE", 8, 1, 0, 0},   {"MODE", 7, 0, 0, 0},
        {"PUTCOUNTRY", 11, 1, 0, 0},  {"PUTSPACE", 12, 0, 0, 0}, {"STORE", 16, 0, 0, 0},
        {"NONE17", 17, 0, 0, 0},
    };
    for (const Call& c : calls) {
        // Set anew for each row, so a value from the call before cannot pass for an answer of this
        // one.
        int32_t v1 = kUntouched, v2 = kUntouched, v3 = kUntouched;
        const plat::HResult hr = plat::call<&IZTVCtrl::CallTunerFunc>(ctl, c.func, c.p1, c.p2, c.p3, &v1, &v2, &v3);
        std::printf("%s %d %d %d %d\n", c.tag, int(hr), v1, v2, v3);
    }
    std::fflush(stdout);
    return 0;
}

// Each block prints one tagged line. Failures do not stop the run or change the exit code of 0, so
// whoever reads the output has to judge it.
int DigitalCalls(const plat::DispatchRef& ctl) {
    // A scan may wait on the tuner for a while.
    plat::CallTimeoutScope limit(60 * 1000);
    int32_t signal = kUntouched, channel = kUntouched, subs = kUntouched;
    plat::HResult hr = plat::call<&IZTVCtrl::TuneDigital>(ctl, 14, &signal, &channel, &subs);
    std::printf("TUNE %d %d %d %d\n", int(hr), signal, channel, subs);
    // Fresh outputs rather than signal, channel and subs, which still hold the answers for 14 and
    // would hide a call that writes nothing.
    int32_t empty[3] = {kUntouched, kUntouched, kUntouched};
    plat::call<&IZTVCtrl::TuneDigital>(ctl, 30, &empty[0], &empty[1], &empty[2]);
    std::printf("EMPTY %d %d %d\n", empty[0], empty[1], empty[2]);
    // Back on the multiplex for the rest.
    plat::call<&IZTVCtrl::TuneDigital>(ctl, 14, &signal, &channel, &subs);

    plat::DispatchRef request;
    hr = plat::call<&IZTVCtrl::GetDigitalTuneRequest>(ctl, &request);
    int32_t net = kUntouched, major = kUntouched, minor = kUntouched, physical = kUntouched;
    // Without a request the four numbers stay at -7 and the line shows 0 for the object.
    if (request) {
        plat::call<&plat::TuneRequestAuto::get_NetworkType>(request, &net);
        plat::call<&plat::TuneRequestAuto::get_Channel>(request, &major);
        plat::call<&plat::TuneRequestAuto::get_MinorChannel>(request, &minor);
        plat::call<&plat::TuneRequestAuto::get_PhysicalChannel>(request, &physical);
    }
    std::printf("REQUEST %d %d %d %d %d %d\n", int(hr), request ? 1 : 0, net, major, minor, physical);

    int32_t ma = kUntouched, mi = kUntouched;
    plat::call<&IZTVCtrl::GetDigitalMajorAndMinor>(ctl, &ma, &mi);
    VariantBool open(true);
    plat::call<&IZTVCtrl::CheckDigitalSubChannel>(ctl, &open);
    int32_t strength = kUntouched;
    plat::call<&IZTVCtrl::GetDigitalSignal>(ctl, &strength);
    std::printf("CHANNEL %d %d %d %d\n", ma, mi, int(open.value), strength);

    plat::DispatchRef none;
    const plat::HResult face = plat::call<&IZTVCtrl::GetMpeg2DataInterface>(ctl, &none);
    int32_t size = kUntouched;
    plat::Variant data;
    const plat::HResult read = plat::call<&IZTVCtrl::GetMpeg2Data>(ctl, 3000, 0, 0, &size, &data);
    const std::vector<uint8_t>& bytes = data.rawBytes();
    int32_t nothing = kUntouched;
    plat::Variant left;
    const plat::HResult missed = plat::call<&IZTVCtrl::GetMpeg2Data>(ctl, 200, 0x1234, 0x42, &nothing, &left);
    // The first byte is printed as -1 when no data came, so an empty buffer is never indexed. The
    // variants' type names show what each read left in its output.
    std::printf("SECTIONS %d %d %d %d %zu %d %s %d %d %s\n", int(face), none ? 1 : 0, int(read), size, bytes.size(),
                bytes.empty() ? -1 : int(bytes[0]), plat::varTypeName(data.type()).c_str(), int(missed), nothing,
                plat::varTypeName(left.type()).c_str());

    int32_t count = kUntouched, pid = kUntouched;
    std::string name = "-";
    plat::call<&IZTVCtrl::DigitalAudioCount>(ctl, &count);
    plat::call<&IZTVCtrl::GetDigitalAudioInfo>(ctl, 0, &pid, &name);
    int32_t beyondPid = kUntouched;
    std::string beyondName = "untouched";
    // Indexes start at 0, so count itself is one past the end: with two streams, 0 and 1 exist and
    // 2 does not.
    plat::call<&IZTVCtrl::GetDigitalAudioInfo>(ctl, count, &beyondPid, &beyondName);
    std::printf("AUDIO %d %d [%s] %d [%s]\n", count, pid, name.c_str(), beyondPid, beyondName.c_str());

    int32_t video = kUntouched, audio = kUntouched;
    // Written and then read back through the control; the line prints in decimal, so 0x111 and
    // 0x114 show as 273 and 276 if they were kept.
    plat::call<&IZTVCtrl::SetCurrentVideoPID>(ctl, 0x111);
    plat::call<&IZTVCtrl::SetCurrentAudioPID>(ctl, 0x114);
    plat::call<&IZTVCtrl::CurrentVideoPID>(ctl, &video);
    plat::call<&IZTVCtrl::CurrentAudioPID>(ctl, &audio);
    std::printf("PIDS %d %d\n", video, audio);
    std::fflush(stdout);
    return 0;
}

} // namespace

// Exit codes tell the failures apart: 10 too few arguments, 30 no running control, 31 a control
// inside this process, 11 an unknown mode. The mode is looked at last, so a wrong mode with no
// control running gives 30.
int main(int argc, char** argv) {
    if (argc < 3) return 10;
    plat::initUi(argc, argv);
    plat::DispatchRef ctl;
    if (plat::getActiveObject(argv[1], &ctl) != plat::S_OK) return 30;
    // An object living in this process would be called directly and would prove nothing about
    // calls across processes.
    if (!plat::isRemoteObject(ctl.get())) return 31;
    const std::string mode = argv[2];
    if (mode == "tuner") return TunerCalls(ctl);
    if (mode == "digital") return DigitalCalls(ctl);
    return 11;
}
