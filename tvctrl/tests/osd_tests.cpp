// On-screen bitmaps over the live picture of the virtual card (its composite input shows
// still colour bars) on each renderer path: the own presenter, the mixing renderer
// windowless, the enhanced renderer and the overlay mixer. Bitmaps arrive through the
// named shared block and through WM_COPYDATA to the video window.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TVCont.h"
#include "ZTVCtrl.h"
#include "plat/base.h"
#include "plat/base/process.h"
#include "plat/media/filters.h"
#include "plat/media/renderers.h"
#include "plat/ui/loop.h"
#include "plat/ui/shared_memory.h"
#include "plat/ui/window.h"
#include "plat/xml/dom_dispatch.h"
#include "osd_block.h"
#include "tvctrl_fixture.h"
#include "ndx_ui.h"

namespace {

using Msgs = std::vector<std::pair<uint32_t, int64_t>>;

// The bitmap: 16 x 16, 32 bits, its left half white, its right half black (transparent).
constexpr int kSide = tvtest::kOsdSide;
// Placed over the green bar (x 120-159 of 320) of the colour bars.
constexpr int kX = 128, kY = 100;
// Sample points in video pixels: over the white half and over the black half.
constexpr int kWhiteX = kX + 4, kBlackX = kX + 12, kSampleY = kY + 8;

using tvtest::OsdBlock;
using tvtest::WaitFor;

std::vector<uint8_t> CopyRecord(const std::string& name, int x, int y, int w, int h, int opacity,
                                const std::vector<uint8_t>& block) {
    // Sized once: an insert after the header trips the optimiser's bounds warning.
    std::vector<uint8_t> r(104 + block.size(), 0);
    std::memcpy(r.data(), name.data(), std::min<size_t>(name.size(), 83));
    int32_t v[5] = {x, y, w, h, opacity};
    std::memcpy(r.data() + 84, v, sizeof v);
    std::copy(block.begin(), block.end(), r.begin() + 104);
    return r;
}

struct Rgb {
    int r = -1, g = -1, b = -1;
};
bool Near(const Rgb& a, const Rgb& b, int tol = 4) {
    return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}
std::ostream& operator<<(std::ostream& o, const Rgb& c) { return o << "(" << c.r << "," << c.g << "," << c.b << ")"; }

const Rgb kGreen{0, 255, 0};
const Rgb kHalfWhiteOverGreen{128, 255, 128};

enum class Path { Presenter, Windowless, Windowless7, Enhanced, Overlay };

const char* SettingsFor(Path p) {
    switch (p) {
    case Path::Presenter: return "<TV><UseVMR>1</UseVMR><VMRRenderlessMode>1</VMRRenderlessMode></TV>";
    case Path::Windowless: return "<TV><UseVMR>1</UseVMR></TV>";
    case Path::Windowless7: return "<TV><UseVMR>1</UseVMR><ForceVMR7>1</ForceVMR7></TV>";
    case Path::Enhanced: return "<TV><UseEVP>1</UseEVP></TV>";
    case Path::Overlay: return "<TV><UseVMR>0</UseVMR></TV>";
    }
    return "";
}

class OsdGraph : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ndx::test::ensureUi();
    }
    void Start(Path p) {
        path = p;
        tvtest::UseVirtualCard();
        ASSERT_TRUE(settings.loadXml(SettingsFor(p)));
        dom = plat::makeObject<plat::xml::DomDocumentServer>(&settings);
        ctrl = plat::makeObject<CZTVCtrl>();
        ASSERT_EQ(plat::call<&IZTVCtrl::Init>(ctrl, host.handle(), plat::VariantBool(false), 0, dom.get()), plat::S_OK);
        ASSERT_TRUE(Tv().m_bInitialized);
        ASSERT_TRUE(Tv().m_pMediaControl->run() >= 0);
        Tv().GoCVideo(false);
        ASSERT_TRUE(WaitFor([&] { return Near(At(kBlackX, kSampleY), kGreen); })) << At(kBlackX, kSampleY);
    }
    void TearDown() override {
        if (ctrl && Tv().m_pMediaControl) Tv().m_pMediaControl->stop();
    }
    CTVCont& Tv() { return *static_cast<CZTVCtrl*>(ctrl.get())->Controller(); }


    // The pixel at a point of the video as the user sees it on this path.
    Rgb At(int x, int y) {
        CTVCont& tv = Tv();
        if (CAllocator* a = tv.CurrentPresenter()) {
            plat::Image img = a->PresentedImage();
            if (img.isNull()) return {};
            // The presenter scales the picture to the window.
            int px = x * img.width() / 320, py = y * img.height() / 240;
            plat::Argb c = img.argbAt(px, py);
            return {int(c >> 16 & 0xFF), int(c >> 8 & 0xFF), int(c & 0xFF)};
        }
        auto* r = dynamic_cast<plat::VideoRendererFilter*>(tv.m_pVideoFilter.get());
        std::vector<uint8_t> px;
        int32_t w = 0, h = 0;
        if (!r || plat::failed(r->getShownImage(&px, &w, &h)) || x >= w || y >= h) return {};
        const uint8_t* p = px.data() + (size_t(y) * size_t(w) + size_t(x)) * 4;
        return {p[2], p[1], p[0]};
    }

    bool Shows() {
        return WaitFor([&] { return Near(At(kWhiteX, kSampleY), kHalfWhiteOverGreen) && Near(At(kBlackX, kSampleY), kGreen); });
    }
    bool Cleared() {
        return WaitFor([&] { return Near(At(kWhiteX, kSampleY), kGreen) && Near(At(kBlackX, kSampleY), kGreen); });
    }

    Path path = Path::Presenter;
    tvtest::Recorder host;
    plat::xml::Document settings;
    plat::DispatchRef dom;
    plat::DispatchRef ctrl;
};

class OsdPaths : public OsdGraph, public ::testing::WithParamInterface<Path> {
protected:
    void SetUp() override { Start(GetParam()); }
};

class OsdOnPresenter : public OsdGraph {
protected:
    void SetUp() override { Start(Path::Presenter); }
};

class OsdOnOverlay : public OsdGraph {
protected:
    void SetUp() override { Start(Path::Overlay); }
};

TEST_F(OsdOnOverlay, DetachedInputIsReconnectedAndTheBitmapStillShows) {
    CTVCont& tv = Tv();
    EXPECT_EQ(tv.ReconnectOverlay(), 0);  // nothing saved
    tv.m_pMediaControl->stop();
    tv.DetachOverlayInput();
    ASSERT_TRUE(tv.m_pOverlaySavedIn && tv.m_pOverlaySavedUp);
    EXPECT_FALSE(tv.m_pOverlaySavedIn->connectedTo());
    EXPECT_EQ(tv.ReconnectOverlay(), 1);
    EXPECT_FALSE(tv.m_pOverlaySavedIn);
    plat::Ref<plat::Pin> in;
    for (const plat::Ref<plat::Pin>& p : tv.m_pOverlayMixer->pins())
        if (p->direction() == plat::PinDirection::Input) in = p;
    ASSERT_TRUE(in);
    EXPECT_TRUE(in->connectedTo());
    ASSERT_TRUE(tv.m_pMediaControl->run() >= 0);
    plat::Variant bytes = plat::Variant::bytes(OsdBlock());
    tv.RenderBitmap("Again", 0, kX, kY, kSide, kSide, 50, &bytes);
    EXPECT_TRUE(Shows()) << At(kWhiteX, kSampleY);
}

// The overlay mixer's surface keeps what is drawn on it: two bitmaps show one above the
// other; a clear with a rectangle takes only that place, an empty rectangle all of them.
TEST_F(OsdOnOverlay, BitmapsStayOnTheSurfaceUntilTheirPlaceIsCleared) {
    constexpr int kBelow = kY + 40, kBelowSample = kBelow + 8;
    auto both = [&](bool first, bool second) {
        return WaitFor([&] {
            return Near(At(kWhiteX, kSampleY), first ? kHalfWhiteOverGreen : kGreen) &&
                   Near(At(kWhiteX, kBelowSample), second ? kHalfWhiteOverGreen : kGreen) &&
                   Near(At(kBlackX, kSampleY), kGreen) && Near(At(kBlackX, kBelowSample), kGreen);
        });
    };
    plat::Variant bytes = plat::Variant::bytes(OsdBlock());
    ASSERT_EQ(plat::call<&IZTVCtrl::RenderBitmapDirect>(ctrl, std::string("Banner"), 0, kX, kY, kSide, kSide, 50, bytes),
              plat::S_OK);
    ASSERT_EQ(plat::call<&IZTVCtrl::RenderBitmapDirect>(ctrl, std::string("Volume"), 0, kX, kBelow, kSide, kSide, 50,
                                                        bytes),
              plat::S_OK);
    EXPECT_TRUE(both(true, true)) << At(kWhiteX, kSampleY) << " " << At(kWhiteX, kBelowSample);

    // The shell's clear of one place: no name, the place's rectangle.
    std::vector<uint8_t> clear = CopyRecord("", kX, kY, kSide, kSide, 50, OsdBlock());
    plat::LResult r = -1;
    ASSERT_TRUE(plat::sendCopyData(Tv().m_hVideoWnd, 0, 0, clear.data(), clear.size(), &r));
    EXPECT_TRUE(both(false, true)) << At(kWhiteX, kSampleY) << " " << At(kWhiteX, kBelowSample);

    ASSERT_EQ(plat::call<&IZTVCtrl::RenderBitmap>(ctrl, std::string("Volume"), 0, 0, 0, 0, 0, 50), plat::S_OK);
    EXPECT_TRUE(both(false, false)) << At(kWhiteX, kBelowSample);
}

class OsdOnWindowless : public OsdGraph {
protected:
    void SetUp() override { Start(Path::Windowless); }
};

// What the mixing renderer is given, read from the record where it lies: each name's bitmap
// kept as the mixer takes it, black all clear and every other pixel at the opacity rounded
// to the nearest (70 % of 255 is 178.5: 179); a single one goes over as it is kept.
TEST_F(OsdOnWindowless, KeptBitmapsCarryTheKeyAndTheRoundedOpacity) {
    struct Row {
        int opacity;
        uint8_t alpha;
    };
    for (const Row r : {Row{100, 255}, Row{70, 179}, Row{50, 128}, Row{0, 0}}) {
        std::vector<uint8_t> rec = CopyRecord("Global\\KetTVPVR_ImageEPG", kX, kY, kSide, kSide, r.opacity, OsdBlock());
        ASSERT_TRUE(plat::sendCopyData(Tv().m_hVideoWnd, host.handle(), 0, rec.data(), rec.size()));
        ASSERT_EQ(Tv().m_aOsdMixed.size(), 1u);
        const plat::MixerBitmap& m = Tv().m_aOsdMixed.front().bitmap;
        ASSERT_GE(m.width, kSide);
        ASSERT_EQ(m.pixels.size(), size_t(m.width) * size_t(m.height) * 4);
        EXPECT_FALSE(m.useColourKey);
        EXPECT_EQ(m.alpha, 1.0f);
        uint32_t white = 0, black = 1;
        std::memcpy(&white, m.pixels.data(), 4);
        std::memcpy(&black, m.pixels.data() + size_t(kSide - 1) * 4, 4);
        EXPECT_EQ(white, uint32_t(r.alpha) << 24 | 0xFFFFFFu) << r.opacity;
        EXPECT_EQ(black, 0u) << r.opacity;
    }
    EXPECT_TRUE(WaitFor([&] { return Near(At(kWhiteX, kSampleY), kGreen); })) << "0 % shows nothing";
}

// The shell shows several named bitmaps at once: each path keeps one per name, shows them
// together, and a clear of one name leaves the others.
// (The overlay surface keeps what is drawn on it: its own test above.)
class OsdNamed : public OsdPaths {};

TEST_P(OsdNamed, NamedBitmapsShowTogetherAndAreClearedOneByOne) {
    constexpr int kBelow = kY + 40, kBelowSample = kBelow + 8;
    auto both = [&](bool first, bool second) {
        return WaitFor([&] {
            return Near(At(kWhiteX, kSampleY), first ? kHalfWhiteOverGreen : kGreen) &&
                   Near(At(kWhiteX, kBelowSample), second ? kHalfWhiteOverGreen : kGreen) &&
                   Near(At(kBlackX, kSampleY), kGreen) && Near(At(kBlackX, kBelowSample), kGreen);
        });
    };
    plat::Variant bytes = plat::Variant::bytes(OsdBlock());
    ASSERT_EQ(plat::call<&IZTVCtrl::RenderBitmapDirect>(ctrl, std::string("Global\\KetTVPVR_ImageEPG"), 0, kX, kY,
                                                        kSide, kSide, 50, bytes),
              plat::S_OK);
    ASSERT_EQ(plat::call<&IZTVCtrl::RenderBitmapDirect>(ctrl, std::string("ProgBar"), 0, kX, kBelow, kSide, kSide, 50,
                                                        bytes),
              plat::S_OK);
    EXPECT_TRUE(both(true, true)) << At(kWhiteX, kSampleY) << " " << At(kWhiteX, kBelowSample);

    // The same name again, elsewhere: it moves, the other stays.
    ASSERT_EQ(plat::call<&IZTVCtrl::RenderBitmapDirect>(ctrl, std::string("ProgBar"), 0, kX, kY + 80, kSide, kSide, 50,
                                                        bytes),
              plat::S_OK);
    EXPECT_TRUE(both(true, false)) << At(kWhiteX, kSampleY) << " " << At(kWhiteX, kBelowSample);
    EXPECT_TRUE(WaitFor([&] { return Near(At(kWhiteX, kY + 88), kHalfWhiteOverGreen); })) << At(kWhiteX, kY + 88);

    // A clear of one name by another program's record.
    std::vector<uint8_t> clear = CopyRecord("ProgBar", 0, 0, 0, 0, 50, OsdBlock());
    plat::LResult r = -1;
    ASSERT_TRUE(plat::sendCopyData(Tv().m_hVideoWnd, 0, 0, clear.data(), clear.size(), &r));
    EXPECT_TRUE(WaitFor([&] { return Near(At(kWhiteX, kY + 88), kGreen); })) << At(kWhiteX, kY + 88);
    EXPECT_TRUE(both(true, false)) << At(kWhiteX, kSampleY);

    // No name but a place: the bitmap named "Info" goes, the others stay.
    ASSERT_EQ(plat::call<&IZTVCtrl::RenderBitmapDirect>(ctrl, std::string("Info"), 0, kX, kBelow, kSide, kSide, 50,
                                                        bytes),
              plat::S_OK);
    EXPECT_TRUE(both(true, true)) << At(kWhiteX, kBelowSample);
    ASSERT_EQ(plat::call<&IZTVCtrl::RenderBitmapDirect>(ctrl, std::string(), 0, kX, kY, kSide, kSide, 50, bytes),
              plat::S_OK);
    EXPECT_TRUE(both(true, false)) << At(kWhiteX, kSampleY) << " " << At(kWhiteX, kBelowSample);

    ASSERT_EQ(plat::call<&IZTVCtrl::RenderBitmap>(ctrl, std::string("Global\\KetTVPVR_ImageEPG"), 0, 0, 0, 0, 0, 50),
              plat::S_OK);
    EXPECT_TRUE(both(false, false)) << At(kWhiteX, kSampleY);
}

TEST_P(OsdPaths, SharedBlockShowsAtHalfOpacityWithBlackTransparentAndAnEmptyRectangleClears) {
    const std::string name = "Global\\KetTVPVR_Image";
    std::vector<uint8_t> block = OsdBlock();
    plat::SharedMemory mem;
    ASSERT_TRUE(mem.create(name, block.size()));
    std::memcpy(mem.data(), block.data(), block.size());

    ASSERT_EQ(plat::call<&IZTVCtrl::RenderBitmap>(ctrl, name, int32_t(block.size()), kX, kY, kSide, kSide, 50), plat::S_OK);
    EXPECT_TRUE(Shows()) << At(kWhiteX, kSampleY) << " " << At(kBlackX, kSampleY);

    ASSERT_EQ(plat::call<&IZTVCtrl::RenderBitmap>(ctrl, name, int32_t(block.size()), 0, 0, 0, 0, 50), plat::S_OK);
    EXPECT_TRUE(Cleared()) << At(kWhiteX, kSampleY);
}

TEST_P(OsdPaths, CopyDataRecordShowsAndAnEmptyRectangleClears) {
    const std::string name = "Global\\KetTVPVR_Image";
    std::vector<uint8_t> rec = CopyRecord(name, kX, kY, kSide, kSide, 50, OsdBlock());
    plat::LResult result = -1;
    ASSERT_TRUE(plat::sendCopyData(Tv().m_hVideoWnd, host.handle(), 0, rec.data(), rec.size(), &result));
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(Shows()) << At(kWhiteX, kSampleY) << " " << At(kBlackX, kSampleY);

    std::vector<uint8_t> clear = CopyRecord(name, 0, 0, 0, 0, 50, OsdBlock());
    ASSERT_TRUE(plat::sendCopyData(Tv().m_hVideoWnd, host.handle(), 0, clear.data(), clear.size(), &result));
    EXPECT_TRUE(Cleared()) << At(kWhiteX, kSampleY);
}

TEST_P(OsdPaths, BlocksShorterThanTheirHeaderClaimsAreIgnored) {
    // Rows missing in the mapping, in the writer's length, and in the copied record.
    std::vector<uint8_t> shortBlock = OsdBlock(kSide, kSide, kSide / 2);
    plat::SharedMemory small;
    ASSERT_TRUE(small.create("Local\\osd-short-mapping", shortBlock.size()));
    std::memcpy(small.data(), shortBlock.data(), shortBlock.size());
    plat::call<&IZTVCtrl::RenderBitmap>(ctrl, std::string("Local\\osd-short-mapping"), 0, kX, kY, kSide, kSide, 50);

    std::vector<uint8_t> full = OsdBlock();
    plat::SharedMemory big;
    ASSERT_TRUE(big.create("Local\\osd-short-length", full.size()));
    std::memcpy(big.data(), full.data(), full.size());
    plat::call<&IZTVCtrl::RenderBitmap>(ctrl, std::string("Local\\osd-short-length"), int32_t(shortBlock.size()), kX, kY,
                                        kSide, kSide, 50);

    std::vector<uint8_t> rec = CopyRecord("Local\\osd-short-record", kX, kY, kSide, kSide, 50, shortBlock);
    ASSERT_TRUE(plat::sendCopyData(Tv().m_hVideoWnd, host.handle(), 0, rec.data(), rec.size()));

    // A mapping nobody made does nothing either.
    plat::call<&IZTVCtrl::RenderBitmap>(ctrl, std::string("Local\\osd-nobody"), 0, kX, kY, kSide, kSide, 50);

    // Given time to show, nothing did.
    WaitFor([] { return false; }, 400);
    EXPECT_TRUE(Near(At(kWhiteX, kSampleY), kGreen)) << At(kWhiteX, kSampleY);
    if (CAllocator* a = Tv().CurrentPresenter()) {
        EXPECT_EQ(a->BitmapCount(), 0u);
    }
}

TEST_P(OsdPaths, ByteArrayBlockShows) {
    plat::Variant bytes = plat::Variant::bytes(OsdBlock());
    ASSERT_EQ(plat::call<&IZTVCtrl::RenderBitmapDirect>(ctrl, std::string("Direct"), 0, kX, kY, kSide, kSide, 50, bytes),
              plat::S_OK);
    EXPECT_TRUE(Shows()) << At(kWhiteX, kSampleY);
}

TEST_F(OsdOnPresenter, WhilePausedABitmapShowsAtOnce) {
    CTVCont& tv = Tv();
    ASSERT_TRUE(tv.m_pMediaControl->pause() >= 0);
    tv.m_bPaused = true;
    WaitFor([] { return false; }, 200);
    plat::Variant bytes = plat::Variant::bytes(OsdBlock());
    tv.RenderBitmap("Paused", 0, kX, kY, kSide, kSide, 50, &bytes);
    // No frame comes while paused: the redraw alone shows it, before the loop runs again.
    EXPECT_TRUE(Near(At(kWhiteX, kSampleY), kHalfWhiteOverGreen)) << At(kWhiteX, kSampleY);
    tv.RenderBitmap("Paused", 0, 0, 0, 0, 0, 50, nullptr);
    EXPECT_TRUE(Near(At(kWhiteX, kSampleY), kGreen)) << At(kWhiteX, kSampleY);
    tv.m_bPaused = false;
}

TEST_F(OsdOnPresenter, KeysAndClicksOnTheVideoWindowReachTheHost) {
    std::vector<std::pair<plat::MessageId, plat::WParam>> seen;
    auto record = [&](plat::MessageId m, plat::WParam w, plat::LParam) {
        seen.emplace_back(m, w);
        return plat::LResult(0);
    };
    host.onMessageRange(plat::WM_KEYDOWN, plat::WM_CHAR, record);
    host.onMessageRange(plat::WM_MOUSEMOVE, plat::WM_RBUTTONDOWN, record);
    const plat::WindowHandle video = Tv().m_hVideoWnd;
    plat::sendMessage(video, plat::WM_KEYDOWN, 0x41, 0);
    // Keys are sent on before the window's own processing returns.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], std::make_pair(plat::WM_KEYDOWN, plat::WParam(0x41)));
    plat::sendMessage(video, plat::WM_MOUSEMOVE, 0, 0);
    plat::sendMessage(video, plat::WM_LBUTTONDOWN, 1, 0);
    EXPECT_EQ(seen.size(), 2u);  // the click is posted
    EXPECT_TRUE(WaitFor([&] { return seen.size() == 3; }, 2000));
    EXPECT_EQ(seen.back().first, plat::WM_LBUTTONDOWN);
}

// The shell writes from its own process: the shared block and WM_COPYDATA both arrive.
TEST_F(OsdOnPresenter, BitmapsFromAnotherProcess) {
    const std::string peer = std::string(NDX_TEST_BIN_DIR) + "/tvctrl_osd_peer";
    auto readLine = [&](plat::Process& p, const char* prefix) {
        std::string out;
        plat::LoopOptions o;
        // The peer is an address-checked program started afresh: on a loaded machine its
        // start alone can take many seconds. The wait ends with the line.
        o.timeoutMs = 60000;
        o.pollMs = 10;
        // The loop serves the peer's messages to the video window meanwhile.
        plat::runUntil([&] {
            out += p.readStdout(0);
            return out.find(prefix) != std::string::npos && out.find('\n', out.find(prefix)) != std::string::npos;
        }, o);
        return out;
    };
    plat::ProcessOptions opt;
    opt.captureStdout = true;
    {
        plat::Process shm;
        ASSERT_TRUE(shm.start(peer, {"shm", "Global\\KetTVPVR_Image", "10000"}, opt));
        const std::string ready = readLine(shm, "READY");
        ASSERT_NE(ready.find("READY"), std::string::npos) << ready;
        ASSERT_EQ(plat::call<&IZTVCtrl::RenderBitmap>(ctrl, std::string("Global\\KetTVPVR_Image"), 0, kX, kY, kSide,
                                                      kSide, 50),
                  plat::S_OK);
        EXPECT_TRUE(Shows()) << At(kWhiteX, kSampleY);
        shm.terminate(100);
    }
    plat::call<&IZTVCtrl::RenderBitmap>(ctrl, std::string("Global\\KetTVPVR_Image"), 0, 0, 0, 0, 0, 50);
    ASSERT_TRUE(Cleared());

    plat::Process send;
    ASSERT_TRUE(send.start(peer, {"copydata", std::to_string(Tv().m_hVideoWnd), std::to_string(kX), std::to_string(kY), "50"},
                           opt));
    const std::string result = readLine(send, "RESULT");
    EXPECT_NE(result.find("RESULT 1 0"), std::string::npos) << result;
    EXPECT_TRUE(Shows()) << At(kWhiteX, kSampleY);
    send.wait(5000);
}

TEST_P(OsdPaths, PictureControlsOnTheRendererPath) {
    CTVCont& tv = Tv();
    tv.m_bUseVideoProcAmp = true;
    int32_t mn = 0, mx = 0, st = 0, df = 0, val = 0;
    if (GetParam() == Path::Overlay) {
        // The overlay surface's fixed ranges.
        ASSERT_EQ(plat::call<&IZTVCtrl::GetProcAmp>(ctrl, 2, &mn, &mx, &st, &df, &val), plat::S_OK);
        EXPECT_EQ(std::vector<int32_t>({mn, mx, st, df, val}), std::vector<int32_t>({-180, 180, 1, 0, 0}));
        ASSERT_EQ(plat::call<&IZTVCtrl::SetProcAmp>(ctrl, 2, 90), plat::S_OK);
        ASSERT_EQ(plat::call<&IZTVCtrl::GetProcAmp>(ctrl, 2, &mn, &mx, &st, &df, &val), plat::S_OK);
        EXPECT_EQ(val, 90);
        ASSERT_EQ(plat::call<&IZTVCtrl::GetProcAmp>(ctrl, 4, &mn, &mx, &st, &df, &val), plat::S_OK);
        EXPECT_EQ(std::vector<int32_t>({mn, mx, st, df, val}), std::vector<int32_t>({0, 10, 1, 5, 5}));
        return;
    }
    ASSERT_EQ(plat::call<&IZTVCtrl::SetProcAmp>(ctrl, 1, GetParam() == Path::Enhanced ? 0x18000 : 150), plat::S_OK);
    ASSERT_EQ(plat::call<&IZTVCtrl::GetProcAmp>(ctrl, 1, &mn, &mx, &st, &df, &val), plat::S_OK);
    if (GetParam() == Path::Windowless7) {
        EXPECT_FALSE(tv.m_bVMR9);
    }
    if (GetParam() == Path::Enhanced) {
        // 16.16 fixed point: contrast 1.5 of 0 .. 2.
        EXPECT_EQ(val, 0x18000);
        EXPECT_EQ(mx, 0x20000);
    } else {
        EXPECT_EQ(val, 150);
        EXPECT_EQ(mx, 200);
    }
    EXPECT_EQ(plat::call<&IZTVCtrl::GetProcAmp>(ctrl, 5, &mn, &mx, &st, &df, &val), plat::E_FAIL);
}

INSTANTIATE_TEST_SUITE_P(Renderers, OsdNamed,
                         ::testing::Values(Path::Presenter, Path::Windowless, Path::Windowless7, Path::Enhanced),
                         [](const ::testing::TestParamInfo<Path>& i) {
                             switch (i.param) {
                             case Path::Presenter: return std::string("OwnPresenter");
                             case Path::Windowless: return std::string("MixingRendererWindowless");
                             case Path::Windowless7: return std::string("MixingRenderer7Windowless");
                             case Path::Enhanced: return std::string("EnhancedRenderer");
                             default: return std::string("Other");
                             }
                         });

INSTANTIATE_TEST_SUITE_P(Renderers, OsdPaths,
                         ::testing::Values(Path::Presenter, Path::Windowless, Path::Windowless7, Path::Enhanced,
                                           Path::Overlay),
                         [](const ::testing::TestParamInfo<Path>& i) {
                             switch (i.param) {
                             case Path::Presenter: return std::string("OwnPresenter");
                             case Path::Windowless: return std::string("MixingRendererWindowless");
                             case Path::Windowless7: return std::string("MixingRenderer7Windowless");
                             case Path::Enhanced: return std::string("EnhancedRenderer");
                             case Path::Overlay: return std::string("OverlayMixer");
                             }
                             return std::string();
                         });

} // namespace
