// The second program of the cross-process tests.
//   media_remote_peer <clsid>: finds the running graph's media control and runs, pauses
//     and stops it, checking the state after each step.
//   media_remote_peer <clsid> builder <file>: builds a graph through the graph builder:
//     the file's source rendered, names looked up, a filter added and removed.
//   media_remote_peer <clsid> renderer: reads and sets the video renderer's faces.
// Prints what it saw; exit 0 when every call and value was as expected.
#include "plat/com/runtime.h"
#include "plat/media/dispatch.h"
#include "plat/ui/loop.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The argument of step is evaluated first, so the command has been sent before GetState asks for
// the outcome. A failed step sets the exit code but does not end the run, and the later states are
// still printed.
int control(const plat::DispatchRef& control) {
    int rc = 0;
    auto step = [&](auto callResult, int32_t want) {
        // -1 is none of the expected states, so a state that was not filled in counts as a
        // failure.
        int32_t state = -1;
        plat::HResult hr = plat::call<&plat::MediaControlAuto::GetState>(control, 10000, &state);
        std::printf("%d:%d:%d ", int(plat::succeeded(callResult)), int(hr), state);
        // The command need only succeed, but GetState must return exactly S_OK; a success code for
        // a change still under way is not enough.
        if (plat::failed(callResult) || hr != plat::S_OK || state != want) rc = 12;
    };
    // The states are 2 for running, 1 for paused and 0 for stopped.
    step(plat::call<&plat::MediaControlAuto::Run>(control), 2);
    step(plat::call<&plat::MediaControlAuto::Pause>(control), 1);
    step(plat::call<&plat::MediaControlAuto::Stop>(control), 0);
    std::printf("\n");
    return rc;
}

// Runs the calls in an order they depend on: Source must exist before it is rendered or looked up,
// and Spare Tee before it is removed. Each result is printed and compared with the exact code
// wanted, so the lookups meant to miss must fail with VFW_E_NOT_FOUND.
int builder(const plat::DispatchRef& b, const std::string& file) {
    using plat::GraphBuilderAuto;
    int rc = 0;
    auto expect = [&](const char* what, plat::HResult hr, plat::HResult want) {
        std::printf("%s=%08X ", what, unsigned(hr));
        if (hr != want) rc = 13;
    };
    expect("source", plat::call<&GraphBuilderAuto::AddSourceFilter>(b, file, std::string("Source")), plat::S_OK);
    expect("render", plat::call<&GraphBuilderAuto::Render>(b, std::string("Source"), std::string("Output")), plat::S_OK);
    expect("find", plat::call<&GraphBuilderAuto::FindFilterByName>(b, std::string("Source")), plat::S_OK);
    expect("missing", plat::call<&GraphBuilderAuto::FindFilterByName>(b, std::string("Nothing")), plat::VFW_E_NOT_FOUND);
    expect("badpin", plat::call<&GraphBuilderAuto::Render>(b, std::string("Source"), std::string("Nope")),
           plat::VFW_E_NOT_FOUND);
    expect("tee", plat::call<&GraphBuilderAuto::AddFilterByName>(b, std::string("Infinite Pin Tee Filter"),
                                                                 std::string("Spare Tee")), plat::S_OK);
    expect("unknown", plat::call<&GraphBuilderAuto::AddFilterByName>(b, std::string("No Such Filter"), std::string("x")),
           plat::VFW_E_NOT_FOUND);
    expect("remove", plat::call<&GraphBuilderAuto::RemoveFilter>(b, std::string("Spare Tee")), plat::S_OK);
    int32_t count = 0;
    expect("count", plat::call<&GraphBuilderAuto::get_FilterCount>(b, &count), plat::S_OK);
    std::printf("filters=%d", count);
    for (int32_t i = 0; i < count; ++i) {
        std::string name;
        // Replaces an earlier 13, so the exit code names the last kind of failure; the printed
        // results show the others.
        if (plat::failed(plat::call<&GraphBuilderAuto::FilterName>(b, i, &name))) rc = 14;
        std::printf(" [%s]", name.c_str());
    }
    std::printf("\n");
    return rc;
}

// Later checks overwrite rc, so 18 wins over 15, 16 and 17. The frame count must be readable but
// its value is only printed.
int renderer(const plat::DispatchRef& r) {
    using plat::VideoRendererAuto;
    int32_t w = 0, h = 0, frames = -1;
    int rc = 0;
    if (plat::call<&VideoRendererAuto::get_VideoWidth>(r, &w) != plat::S_OK) rc = 15;
    if (plat::call<&VideoRendererAuto::get_VideoHeight>(r, &h) != plat::S_OK) rc = 15;
    if (plat::call<&VideoRendererAuto::get_FramesRendered>(r, &frames) != plat::S_OK) rc = 15;
    // The position stays set after this program ends, and the test in the serving process reads
    // the same four numbers back from the renderer.
    if (plat::call<&VideoRendererAuto::SetDestinationPosition>(r, 10, 20, 160, 120) != plat::S_OK) rc = 16;
    int32_t l = 0, t = 0, dw = 0, dh = 0;
    if (plat::call<&VideoRendererAuto::GetDestinationPosition>(r, &l, &t, &dw, &dh) != plat::S_OK) rc = 16;
    std::vector<uint8_t> image;
    plat::HResult img = plat::call<&VideoRendererAuto::GetCurrentImage>(r, &image);
    std::printf("size=%dx%d frames=%d dest=%d,%d,%d,%d image=%08X:%zu\n", w, h, frames, l, t, dw, dh, unsigned(img),
                image.size());
    if (w != 320 || h != 240 || l != 10 || t != 20 || dw != 160 || dh != 120) rc = 17;
    // The image is a 40-byte bitmap header and 4 bytes for each pixel, 40 + 307200 = 307240 bytes.
    // It has the full video size, not the 160x120 of the destination.
    if (img != plat::S_OK || image.size() != 40 + 320 * 240 * 4) rc = 18;
    return rc;
}

} // namespace

// Exit code 10 means no class id was given and 11 that no object was found under it. Any other
// arguments fall through to control, including builder without a file name.
int main(int argc, char** argv) {
    if (argc < 2) return 10;
    plat::initUi(argc, argv);
    plat::DispatchRef object;
    if (plat::getActiveObject(argv[1], &object) != plat::S_OK) return 11;
    if (argc >= 4 && std::strcmp(argv[2], "builder") == 0) return builder(object, argv[3]);
    if (argc >= 3 && std::strcmp(argv[2], "renderer") == 0) return renderer(object);
    return control(object);
}
