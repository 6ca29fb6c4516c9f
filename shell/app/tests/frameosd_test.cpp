// The frame's hand-off of on-screen bitmaps: the block and record bytes, the copy-data send
// to the TV view's video window, the mapping a TV control reads and the player's picture.
#include <gtest/gtest.h>

#include <QtGui/QGuiApplication>

#include <signal.h>
#include <sys/stat.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/frameosd.h"
#include "app/mainframe.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/base/sync.h"
#include "plat/com/binding.h"
#include "plat/ui/loop.h"
#include "plat/ui/shared_memory.h"
#include "plat/ui/window.h"
#include "shelltv/reclist.h"
#include "testplayers/use.h"
#include "frame_fixture.h"

namespace {

std::vector<uint8_t> Bytes(std::initializer_list<int> v) {
    std::vector<uint8_t> out;
    for (int b : v) out.push_back(static_cast<uint8_t>(b));
    return out;
}

// A 3 x 2 picture, each pixel a colour of its own (B, G, R, A in the rows).
plat::Image Picture3x2() {
    plat::Image img(3, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) img.setArgb(x, y, 0xFF000000u | uint32_t(0x10 * (y * 3 + x + 1)) << 16 | 0x0203u);
    return img;
}

TEST(OsdBytes, BlockAndRecordGolden) {
    const plat::Image img = Picture3x2();
    const COsdBitmapDesc d = DescribeOsdBitmap(img);
    EXPECT_EQ(OsdStride(d), 12u);
    EXPECT_EQ(OsdPixelBytes(d), 24u);
    const std::vector<uint8_t> pixels = OsdPixels(img, d);
    const std::vector<uint8_t> block = MakeOsdBlock(d, pixels.data());
    ASSERT_EQ(block.size(), 44u);
    // bmType 0, width 3, height 2, 12 bytes a row, 1 plane, 32 bits; then B, G, R, A.
    EXPECT_EQ(std::vector<uint8_t>(block.begin(), block.begin() + 20),
              Bytes({0, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 12, 0, 0, 0, 1, 0, 32, 0}));
    EXPECT_EQ(std::vector<uint8_t>(block.begin() + 20, block.begin() + 32),
              Bytes({3, 2, 0x10, 0xFF, 3, 2, 0x20, 0xFF, 3, 2, 0x30, 0xFF}));
    EXPECT_EQ(block[32 + 2], 0x40);  // the second row follows at once

    const std::vector<uint8_t> rec = MakeOsdCopyData("Global\\KetTVPVR_Image", 10, -20, 300, 200, 75, d, pixels.data());
    ASSERT_EQ(rec.size(), 148u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec.data())), "Global\\KetTVPVR_Image");
    EXPECT_EQ(std::vector<uint8_t>(rec.begin() + 84, rec.begin() + 104),
              Bytes({10, 0, 0, 0, 0xEC, 0xFF, 0xFF, 0xFF, 0x2C, 1, 0, 0, 0xC8, 0, 0, 0, 75, 0, 0, 0}));
    EXPECT_EQ(std::vector<uint8_t>(rec.begin() + 104, rec.end()), block);

    // 24 bits, width 5: 15 bytes a row padded to 16.
    const COsdBitmapDesc d24 = DescribeOsdBitmap(plat::Image(5, 3), 24);
    EXPECT_EQ(d24.bmWidthBytes, 16);
    EXPECT_EQ(OsdPixelBytes(d24), 48u);
    EXPECT_EQ(MakeOsdBlock(d24, OsdPixels(plat::Image(5, 3), d24).data()).size(), 68u);
    COsdBitmapDesc planes = d24;
    planes.bmPlanes = 2;  // planes count in the stride too
    EXPECT_EQ(OsdStride(planes), 32u);

    // A name of 83 characters ends at byte 83; one more does not fit.
    const std::string name83(83, 'n');
    const std::vector<uint8_t> full = MakeOsdCopyData(name83, 1, 2, 3, 4, 100, d, pixels.data());
    ASSERT_EQ(full.size(), 148u);
    EXPECT_EQ(full[82], 'n');
    EXPECT_EQ(full[83], 0);
    EXPECT_EQ(full[84], 1);
    EXPECT_TRUE(MakeOsdCopyData(name83 + "n", 1, 2, 3, 4, 100, d, pixels.data()).empty());
}

// A window that keeps the copy-data records it gets.
class VideoWindow : public plat::Window {
public:
    VideoWindow() {
        plat::CreateParams cp;
        cp.className = "NuvadexTestVideo";
        cp.style = plat::WS_POPUP;
        cp.rect = {0, 0, 64, 48};
        create(cp);
        onMessage(plat::WM_COPYDATA, [this](plat::WParam w, plat::LParam l) {
            const auto* cd = reinterpret_cast<const plat::CopyDataBlock*>(l);
            const auto* p = static_cast<const uint8_t*>(cd->lpData);
            records.emplace_back(p, p + cd->cbData);
            kinds.push_back(cd->dwData);
            senders.push_back(static_cast<plat::WindowHandle>(w));
            return plat::LResult(1);
        });
    }
    std::vector<std::vector<uint8_t>> records;
    std::vector<uint64_t> kinds;
    std::vector<plat::WindowHandle> senders;
};

struct OsdFrame {
    CKetTVPVRApp app;
    CMainFrame frame;
    OsdFrame() {
        EXPECT_TRUE(frame_test::CreateFrameWindow(frame, plat::Rect(0, 0, 320, 240)));
        frame.m_pTVView = std::make_unique<CTVView>();
    }
};

TEST(OsdHandOff, CopyDataToTheVideoWindow) {
    OsdFrame f;
    const plat::Image img = Picture3x2();
    EXPECT_FALSE(f.frame.SendOSDBitmap("Global\\KetTVPVR_Image", nullptr, img, 1, 2, 3, 4, 60));  // no video window
    VideoWindow video;
    f.frame.m_pTVView->m_hVideoWnd = video.handle();
    ASSERT_TRUE(f.frame.SendOSDBitmap("Global\\KetTVPVR_Image", nullptr, img, 1, 2, 3, 4, 60));
    ASSERT_EQ(video.records.size(), 1u);
    const COsdBitmapDesc d = DescribeOsdBitmap(img);
    EXPECT_EQ(video.records[0], MakeOsdCopyData("Global\\KetTVPVR_Image", 1, 2, 3, 4, 60, d, OsdPixels(img, d).data()));
    EXPECT_EQ(video.kinds[0], 0u);
    EXPECT_EQ(video.senders[0], f.frame.handle());
    // A name that does not fit is refused: nothing is sent.
    EXPECT_FALSE(f.frame.SendOSDBitmap(std::string(84, 'n'), nullptr, img, 1, 2, 3, 4, 60));
    EXPECT_EQ(video.records.size(), 1u);
}

// A TV control that reads the mapping it is named during its RenderBitmap, as the real one.
class MappingReader : public plat::AutoObject<MappingReader> {
public:
    static const plat::DispatchTable& dispatchTable() {
        static const plat::DispatchTable table{plat::method<&MappingReader::RenderBitmap>(94, "RenderBitmap")};
        return table;
    }
    plat::HResult RenderBitmap(const std::string& name, int32_t len, int32_t x, int32_t y, int32_t w, int32_t h,
                               int32_t trans) {
        calls.push_back({name, len, x, y, w, h, trans});
        struct stat st{};
        mode = ::stat(plat::namedObjectPath(name, "shm").c_str(), &st) == 0 ? int(st.st_mode & 0777) : -1;
        plat::SharedMemory mem;
        if (mem.open(name, false)) {
            const auto* p = static_cast<const uint8_t*>(mem.data());
            bytes.assign(p, p + std::min<size_t>(mem.size(), size_t(len)));
        }
        return plat::S_OK;
    }
    struct Call {
        std::string name;
        int32_t len, x, y, w, h, trans;
    };
    std::vector<Call> calls;
    std::vector<uint8_t> bytes;
    int mode = -1;
};

TEST(OsdHandOff, MappingForTheTVControlIsOwnerOnlyAndGoneAfter) {
    OsdFrame f;
    const plat::Image img = Picture3x2();
    auto reader = plat::makeObject<MappingReader>();
    plat::DispatchRef ctrl = reader;
    const std::string name = "Global\\KetTVPVR_Image";
    ASSERT_EQ(f.frame.RenderOSDBitmap(name, ctrl, img, 5, 6, 30, 20, 80), plat::S_OK);
    ASSERT_EQ(reader->calls.size(), 1u);
    const auto& c = reader->calls[0];
    EXPECT_EQ(c.name, name);
    EXPECT_EQ(c.len, 44);
    EXPECT_EQ(std::vector<int32_t>({c.x, c.y, c.w, c.h, c.trans}), std::vector<int32_t>({5, 6, 30, 20, 80}));
    const COsdBitmapDesc d = DescribeOsdBitmap(img);
    EXPECT_EQ(reader->bytes, MakeOsdBlock(d, OsdPixels(img, d).data()));
    EXPECT_EQ(reader->mode, 0600);
    plat::SharedMemory after;
    EXPECT_FALSE(after.open(name, false));  // gone with the hand-off

    // A name over 83 bytes is refused before any mapping is made.
    EXPECT_EQ(f.frame.RenderOSDBitmap(std::string(84, 'n'), ctrl, img, 5, 6, 30, 20, 80), plat::E_INVALIDARG);
    EXPECT_EQ(reader->calls.size(), 1u);
}

TEST(OsdHandOff, ThePlayerGetsAPictureAndTheBlockSize) {
    OsdFrame f;
    EXPECT_EQ(f.frame.RenderOSDBitmap("Global\\KetTVPVR_Image2", nullptr, Picture3x2(), 1, 2, 3, 4, 100),
              plat::E_POINTER);  // no player
    f.frame.m_player = testplayers::Create("KetDVDPlayer.Ctrl");
    ASSERT_TRUE(f.frame.m_player);
    testplayers::Calls(f.frame.m_player);
    EXPECT_EQ(f.frame.RenderOSDBitmap("Global\\KetTVPVR_Image2", nullptr, plat::Image(5, 3), 1, 2, 3, 4, 100),
              plat::S_OK);
    // No mapping on this path, yet the size is the block's: 20 + 5 x 4 x 3.
    EXPECT_EQ(testplayers::TypedCalls(f.frame.m_player),
              "22 1 VT_DISPATCH:object,VT_BSTR:Global\\KetTVPVR_Image2,VT_I4:80,VT_I4:1,VT_I4:2,VT_I4:3,VT_I4:4,"
              "VT_I4:100\n");
    plat::SharedMemory none;
    EXPECT_FALSE(none.open("Global\\KetTVPVR_Image2", false));
    // A player that fails the call: its failure comes back.
    f.frame.m_player = plat::makeObject<MappingReader>();
    EXPECT_TRUE(plat::failed(f.frame.RenderOSDBitmap("Global\\KetTVPVR_Image2", nullptr, Picture3x2(), 1, 2, 3, 4, 100)));
}

std::string ReadLine(plat::Process& p) {
    std::string out;
    for (int i = 0; i < 60 && out.find('\n') == std::string::npos; ++i) {
        bool eof = false;
        out += p.readStdout(1000, &eof);
        if (eof) break;
    }
    return out.substr(0, out.find('\n'));
}

TEST(OsdHandOff, AHungVideoWindowCostsOneFrameNotTheShell) {
    OsdFrame f;
    // The window answers after 25 s: within the transport's own 30 s, so only the
    // hand-off's limit can make this send give up.
    plat::Process peer;
    plat::ProcessOptions o;
    o.captureStdout = true;
    ASSERT_TRUE(peer.start(NDX_TEST_HUNGVIDEO, {"25"}, o));
    const std::string line = ReadLine(peer);
    ASSERT_EQ(line.rfind("ready ", 0), 0u) << line;
    f.frame.m_pTVView->m_hVideoWnd = static_cast<plat::WindowHandle>(std::stoull(line.substr(6)));
    EXPECT_FALSE(f.frame.SendOSDBitmap("Global\\KetTVPVR_Image", nullptr, Picture3x2(), 1, 2, 3, 4, 60));
    EXPECT_TRUE(peer.running());  // given up on, not waited for
    // The next picture is dropped too, and the log says so once.
    EXPECT_FALSE(f.frame.SendOSDBitmap("Global\\KetTVPVR_Image", nullptr, Picture3x2(), 1, 2, 3, 4, 60));
    const std::string log = plat::readFile(plat::joinPath(plat::dataFolder(), "Logs/NDX.log")).value_or("");
    const std::string what = "not delivered: the video window did not take it in time";
    const size_t first = log.find(what);
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(log.find(what, first + 1), std::string::npos);
    peer.terminate(0);
}

// The peer's requests (hungvideo.cpp): did it take the record of this hash; stop until SIGUSR1.
constexpr plat::MessageId kPeerTook = plat::WM_USER + 2, kPeerBusy = plat::WM_USER + 3;

uint32_t RecordHash(const std::vector<uint8_t>& rec) {
    uint32_t h = 2166136261u;
    for (uint8_t b : rec) h = (h ^ b) * 16777619u;
    return h;
}

// A video window in another process, a child of the TV view's window as the control's is: a
// picture it did not take reaches it once it serves, without being sent again by its owner.
// Sent before the view has heard of its video window, it goes once the view has; sent while
// the window's thread is stopped, the send gives up at its limit, the window drops the record
// it never started, and the picture goes again once the window publishes a frame; a picture
// still waiting is dropped when its name is cleared. (The window's thread stays stopped a
// little after it is let go, so that the record it missed is dropped, never started.)
TEST(OsdHandOff, APictureTheVideoWindowMissedReachesItOnceItServes) {
    OsdFrame f;
    CTVView& tv = *f.frame.m_pTVView;
    tv.m_pFrame = &f.frame;
    ASSERT_TRUE(tv.CreateWnd(f.frame.handle(), {0, 0, 320, 240}));
    tv.GetWindow()->show(plat::SW_SHOWNA);
    auto ctrl = plat::makeObject<MappingReader>();
    tv.m_pTVCtrl = ctrl;
    const plat::Image img = Picture3x2();
    const COsdBitmapDesc d = DescribeOsdBitmap(img);
    auto record = [&](const std::string& name, int x) {
        return MakeOsdCopyData(name, x, 2, 3, 4, 60, d, OsdPixels(img, d).data());
    };
    // The peer took the record; waiting serves the loop until it did (false when it did not in time).
    plat::WindowHandle video = plat::kNoWindow;
    auto has = [&](const std::vector<uint8_t>& rec) {
        plat::LResult yes = 0;
        return plat::sendMessageTimeout(video, kPeerTook, RecordHash(rec), 0, &yes) && yes == 1;
    };
    auto took = [&](const std::vector<uint8_t>& rec) {
        plat::LoopOptions o;
        o.timeoutMs = 30000;
        o.pollMs = 5;
        return plat::runUntil([&] { return has(rec); }, o) == plat::LoopResult::Done;
    };

    // Before the video window is known: kept, then delivered once the view lists it.
    EXPECT_FALSE(f.frame.SendOSDBitmap("Global\\KetTVPVR_ImageA", nullptr, img, 1, 2, 3, 4, 60));
    ASSERT_EQ(f.frame.m_arOsdUndelivered.size(), 1u);
    plat::Process peer;
    plat::ProcessOptions o;
    o.captureStdout = true;
    ASSERT_TRUE(peer.start(NDX_TEST_HUNGVIDEO, {"0", std::to_string(tv.m_hWnd)}, o));
    const std::string line = ReadLine(peer);
    ASSERT_EQ(line.rfind("ready ", 0), 0u) << line;
    video = static_cast<plat::WindowHandle>(std::stoull(line.substr(6)));
    EXPECT_TRUE(took(record("Global\\KetTVPVR_ImageA", 1)));
    EXPECT_EQ(tv.m_hVideoWnd, video);
    EXPECT_TRUE(f.frame.m_arOsdUndelivered.empty());

    // Missed while the window's thread is stopped; delivered once it goes on.
    ASSERT_TRUE(plat::postMessage(video, kPeerBusy, 0, 0));
    ASSERT_EQ(ReadLine(peer), "busy");
    EXPECT_FALSE(f.frame.SendOSDBitmap("Global\\KetTVPVR_ImageB", nullptr, img, 5, 2, 3, 4, 60));
    EXPECT_EQ(f.frame.m_arOsdUndelivered.size(), 1u);
    ASSERT_EQ(::kill(peer.pid(), SIGUSR1), 0);
    EXPECT_TRUE(took(record("Global\\KetTVPVR_ImageB", 5)));
    EXPECT_TRUE(f.frame.m_arOsdUndelivered.empty());

    // Missed, then cleared: nothing waits any more; the next picture goes.
    ASSERT_TRUE(plat::postMessage(video, kPeerBusy, 0, 0));
    ASSERT_EQ(ReadLine(peer), "busy");
    EXPECT_FALSE(f.frame.SendOSDBitmap("Global\\KetTVPVR_ImageC", nullptr, img, 7, 2, 3, 4, 60));
    EXPECT_EQ(f.frame.m_arOsdUndelivered.size(), 1u);
    tv.ClearOsd("Global\\KetTVPVR_ImageC");
    EXPECT_TRUE(f.frame.m_arOsdUndelivered.empty());
    ASSERT_FALSE(ctrl->calls.empty());
    EXPECT_EQ(ctrl->calls.back().name, "Global\\KetTVPVR_ImageC");
    ASSERT_EQ(::kill(peer.pid(), SIGUSR1), 0);
    f.frame.SendOSDBitmap("Global\\KetTVPVR_ImageD", nullptr, img, 9, 2, 3, 4, 60);
    EXPECT_TRUE(took(record("Global\\KetTVPVR_ImageD", 9)));
    EXPECT_TRUE(f.frame.m_arOsdUndelivered.empty());
    peer.terminate(0);
    tv.m_pTVCtrl = nullptr;
    tv.DestroyWnd();
}

// The player asks for information over a playing recording: the recorded-TV list draws the
// TV view's information panel and hands it to the player at the panel's place in the window
// scaled into the picture, fully opaque. A design whose TV view lacks its panels is logged
// and draws nothing; without a TV view nothing is drawn either.
TEST(OsdHandOff, RecordingInformationOverThePlayer) {
    // The panel's texts are drawn with the application's fonts.
    static int argc = 1;
    static char arg0[] = "frame_guide_tests";
    static char* argv[] = {arg0, nullptr};
    if (!QCoreApplication::instance()) new QGuiApplication(argc, argv);
    OsdFrame f;
    f.frame.m_sInstallFolder = NDX_RESOURCE_DIR;
    f.frame.LoadDesignList();
    ASSERT_TRUE(f.frame.LoadDesign("Default", ""));
    f.frame.m_pRecListProvider = std::make_unique<CRecListDataProvider>(&f.frame);
    f.frame.m_player = testplayers::Create("KetDVDPlayer.Ctrl");
    ASSERT_TRUE(f.frame.m_player);
    testplayers::Calls(f.frame.m_player);
    // The player's video window.
    plat::Window video;
    plat::CreateParams cp;
    cp.className = "NDXTestPlayer";
    cp.style = plat::WS_POPUP;
    cp.rect = {100, 50, 700, 530};
    ASSERT_TRUE(video.create(cp));
    video.show(plat::SW_SHOWNA);
    const int32_t info[7] = {720, 576, 0, 0, 600, 480, static_cast<int32_t>(video.handle())};
    f.frame.OnPlayerInfo(0, info);

    const plat::Rect client = video.clientRect();
    ASSERT_FALSE(client.isEmpty());
    _CViewPanel* tv = f.frame.FindView("_tvview_");
    ASSERT_NE(tv, nullptr);
    EXPECT_EQ(tv->m_rcItem, client);  // laid out over the video window
    const plat::Rect p = tv->m_details.at(0).m_rcItem;
    ASSERT_FALSE(p.isEmpty());
    const auto sx = [&](int v) { return std::to_string(v * 720 / client.width()); };
    const auto sy = [&](int v) { return std::to_string(v * 576 / client.height()); };
    const std::string bytes = std::to_string(20 + p.width() * p.height() * 4);
    EXPECT_EQ(testplayers::TypedCalls(f.frame.m_player),
              "22 1 VT_DISPATCH:object,VT_BSTR:Global\\KetTVPVR_Image2,VT_I4:" + bytes + ",VT_I4:" + sx(p.left) +
                  ",VT_I4:" + sy(p.top) + ",VT_I4:" + sx(p.width()) + ",VT_I4:" + sy(p.height()) + ",VT_I4:100\n");

    const std::string drawn = testplayers::TypedCalls(f.frame.m_player);  // the player keeps its calls

    // A TV view whose first panel has no child panel: nothing drawn, the shell goes on.
    tv->m_details.at(0).m_cellTypes.clear();
    EXPECT_THROW(static_cast<CRecListDataProvider&>(*f.frame.m_pRecListProvider).ShowInfoOverVideo(info),
                 std::invalid_argument);
    EXPECT_EQ(f.frame.OnPlayerInfo(0, info), 0);
    EXPECT_EQ(testplayers::TypedCalls(f.frame.m_player), drawn);

    // No TV view: nothing drawn.
    std::erase_if(f.frame.m_arViews, [](const auto& v) { return v->m_sModule == "_tvview_"; });
    ASSERT_EQ(f.frame.FindView("_tvview_"), nullptr);
    f.frame.OnPlayerInfo(0, info);
    EXPECT_EQ(testplayers::TypedCalls(f.frame.m_player), drawn);
}

TEST(OsdHandOff, ClearingNeedsNoMapping) {
    OsdFrame f;
    auto reader = plat::makeObject<MappingReader>();
    ASSERT_EQ(f.frame.ClearOSDBitmap("Global\\KetTVPVR_Image", plat::DispatchRef(reader)), plat::S_OK);
    ASSERT_EQ(reader->calls.size(), 1u);
    const auto& c = reader->calls[0];
    EXPECT_EQ(std::vector<int32_t>({c.len, c.x, c.y, c.w, c.h, c.trans}), std::vector<int32_t>(6, 0));
    EXPECT_EQ(reader->mode, -1);  // there was no mapping to open
    f.frame.m_player = testplayers::Create("KetDVDPlayer.Ctrl");
    ASSERT_TRUE(f.frame.m_player);
    testplayers::Calls(f.frame.m_player);
    ASSERT_EQ(f.frame.ClearOSDBitmap("Global\\KetTVPVR_Image2", nullptr), plat::S_OK);
    EXPECT_EQ(testplayers::TypedCalls(f.frame.m_player),
              "10 1 VT_BSTR:Global\\KetTVPVR_Image2,VT_I4:0,VT_I4:0,VT_I4:0,VT_I4:0,VT_I4:0,VT_I4:0\n");
}

}  // namespace
