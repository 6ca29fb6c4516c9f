// The live TV view with its tuner: opening, channel changes, closing, the picture steps and
// the key table, and the composer of panels over the video.
#include "tvview_fixture.h"

#include "plat/xml/dom_dispatch.h"
#include "providers/dispatch.h"
#include "records/guidetime.h"
#include "records/schedules.h"
#include "skin/chanlist.h"

namespace {

// Without its Settings.xml the device is "not configured": no control is held and the
// tuner stays free.
TEST_F(LiveTVView, MissingSettingsIsNotConfigured) {
    CTVView& tv = f_.TVView();
    f_.InitTVView();
    f_.StartLiveTV(false);
    EXPECT_FALSE(tv.HasWindow());
    EXPECT_FALSE(tv.m_pTVCtrl);
    ASSERT_FALSE(f_.messages.empty());
    EXPECT_EQ(f_.messages.back(), "@!This Device was not configured.!\r\n@!TV is not available.!");
    EXPECT_FALSE(Running());
}

// Opening from the menu's command: the start channel of the line-up tuned (by id before
// number), events 116 and 102, the video a child of the view painted with the start
// channel's picture; every kind of channel change reaches the control, the start channel,
// event 102 and the picture on screen; closing frees the tuner, logs 117 and stores the
// channel shown.
TEST_F(LiveTVView, OpenChangeChannelsAndClose) {
    ASSERT_NO_FATAL_FAILURE(Configure(2, "C5"));  // the id wins over the number
    CTVView& tv = f_.TVView();
    f_.InitTVView();
    f_.StartLiveTV(false);
    ASSERT_TRUE(tv.HasWindow());
    ASSERT_TRUE(tv.m_bHasTVControl);
    ASSERT_TRUE(tv.m_pTVCtrl);
    EXPECT_TRUE(Running());
    EXPECT_TRUE(Has(tv.m_arCalls, "FireTVEvent 116"));
    EXPECT_TRUE(Has(tv.m_arCalls, "FireTVEvent 102"));
    EXPECT_EQ(CtlInt(tv.m_pTVCtrl, ztvctrl_id::kChannel), 5);
    EXPECT_EQ(f_.m_nTVPlayMode, 0);
    // The frame puts the view in "_maintvview_"'s TV area, its "*" row and cell taking what
    // the sized ones leave of 640 x 480; the picture fills the view.
    plat::Window* view = plat::Window::fromHandle(tv.m_hWnd);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(f_.TVAreaOnScreen(), plat::Rect(256, 96, 640, 480));
    EXPECT_EQ(view->windowRect(), plat::Rect(256, 96, 640, 480));
    EXPECT_TRUE(Shows(tv, 5));
    ASSERT_FALSE(view->remoteChildren().empty());
    EXPECT_EQ(view->remoteChildren().front().rect, plat::Rect(0, 0, 384, 384));

    const CTuneProfile* profile = tv.m_pSettings->GetCurProfile();
    ASSERT_NE(profile, nullptr);
    struct Row {
        const char* what;
        std::function<void()> act;
        int channel;     // the control's channel and the picture afterwards
        std::string id;  // the start channel's id afterwards
        bool announced;  // event 102 raised
    };
    const std::vector<Row> rows = {
        {"up", [&] { tv.ChannelUp(); }, 7, "C7", true},
        {"up wraps", [&] { tv.ChannelUp(); }, 2, "C2", true},
        {"down wraps", [&] { tv.ChannelDown(); }, 7, "C7", true},
        {"last", [&] { tv.LastChannel(); }, 2, "C2", true},
        {"last again", [&] { tv.LastChannel(); }, 7, "C7", true},
        {"typed", [&] { tv.m_sTypedNumber = "5"; tv.TuneTypedNumber(); }, 5, "C5", true},
        {"line-up record", [&] {
             CChannelData c = (*f_.m_pCurChannels)[2]->m_Channel;
             tv.SetChannel(c.m_nNumber, &c);
         }, 7, "C7", false},
        {"number alone", [&] { tv.SetChannel(5, nullptr); }, 5, "", false},
        {"typed outside the line-up", [&] { tv.m_sTypedNumber = "4"; tv.TuneTypedNumber(); }, 4, "", true},
        {"last into the line-up", [&] { tv.LastChannel(); }, 5, "C5", true},
        {"last outside the line-up", [&] { tv.LastChannel(); }, 4, "", true},
        {"up outside the line-up", [&] { tv.ChannelUp(); }, 5, "", true},
    };
    for (const Row& r : rows) {
        const size_t events = std::count(tv.m_arCalls.begin(), tv.m_arCalls.end(), "FireTVEvent 102");
        r.act();
        EXPECT_EQ(CtlInt(tv.m_pTVCtrl, ztvctrl_id::kChannel), r.channel) << r.what;
        EXPECT_EQ(profile->m_nDefaultChannel, r.channel) << r.what;
        EXPECT_EQ(profile->m_sDefaultChannelID, r.id) << r.what;
        EXPECT_EQ(tv.m_nCurChannel, r.channel) << r.what;
        EXPECT_EQ(std::count(tv.m_arCalls.begin(), tv.m_arCalls.end(), "FireTVEvent 102"), events + (r.announced ? 1 : 0))
            << r.what;
        EXPECT_TRUE(Shows(tv, r.channel)) << r.what;
    }
    EXPECT_TRUE(tv.m_sTypedNumber.empty());

    // While the tuner records the user is asked; a refusal changes nothing.
    f_.m_nTVPlayMode = 2;
    f_.answer = 0;
    const size_t events = std::count(tv.m_arCalls.begin(), tv.m_arCalls.end(), "FireTVEvent 102");
    tv.ChannelUp();
    tv.m_sTypedNumber = "7";
    tv.TuneTypedNumber();
    EXPECT_EQ(CtlInt(tv.m_pTVCtrl, ztvctrl_id::kChannel), 5);
    EXPECT_EQ(profile->m_nDefaultChannel, 5);
    EXPECT_EQ(std::count(tv.m_arCalls.begin(), tv.m_arCalls.end(), "FireTVEvent 102"), events);
    EXPECT_TRUE(Keeps(tv, 5));
    EXPECT_EQ(tv.m_sTypedNumber, "7");  // kept for the next digit
    EXPECT_EQ(f_.messages.back(), "@!Recording is in process.!\n@!Are you sure you want to change the channel?!");
    f_.m_nTVPlayMode = 0;
    f_.answer = 1;

    // The control's notifications: 3 file playback, 6 back to live, others only stored.
    EXPECT_EQ(tv.OnTVNotify(3, 0), 0);
    EXPECT_EQ(f_.m_nTVPlayMode, 1);
    tv.OnTVNotify(4, 0);
    EXPECT_EQ(f_.m_nTVPlayMode, 1);
    EXPECT_EQ(tv.m_nLastNotify, 4);
    tv.OnTVNotify(6, 0);
    EXPECT_EQ(f_.m_nTVPlayMode, 0);

    std::string id;
    int number = 0;
    EXPECT_EQ(tv.GetCurrentChannel(id, number), 1);
    EXPECT_EQ(number, 5);

    f_.StopLiveTV();
    EXPECT_FALSE(tv.HasWindow());
    EXPECT_FALSE(tv.m_pTVCtrl);
    EXPECT_TRUE(Has(tv.m_arCalls, "FireTVEvent 117"));
    EXPECT_FALSE(Running());
    EXPECT_EQ(tv.GetCurrentChannel(id, number), -1);
    EXPECT_EQ(number, 0);
    CTunerSettings stored;
    ASSERT_TRUE(stored.Load(SettingsFile()));
    EXPECT_EQ(stored.GetCurProfile()->m_nDefaultChannel, 5);
}

// The recording service's answer for a booking of the tuner (2 recording now).
int16_t RecState(const plat::DispatchRef& rec, const std::string& id) {
    int16_t state = -1;
    if (!CRecDispatch(rec).GetState(0, id, &state)) return -1;
    return state;
}

// Opening while the tuner records a booking (TV mode 2): nothing is tuned, the recorded
// channel becomes the start channel, a change asks first; closing leaves the booking
// recording. A recording started from the view instead stops when the view closes.
TEST_F(LiveTVView, OpeningWhileTheTunerRecords) {
    ASSERT_NO_FATAL_FAILURE(Configure(5, "C5"));
    plat::makeFolders(plat::joinPath(f_.m_sDataFolder, "Guide"));
    CScheduleFiles files(plat::joinPath(f_.m_sDataFolder, "Guide"));
    std::vector<CRecItem> list(1);
    CRecItem& b = list[0];
    const GuideTime now = GuideNow();
    b.m_nCapIndex = 0;
    b.m_sChannelID = "C7";
    b.m_nChannelNumber = 7;
    b.m_Channel.m_nNumber = 7;
    b.m_Channel.m_sId = "C7";
    b.m_Channel.m_nInputType = 1;
    b.m_Channel.m_nVideoCap = 0;
    b.m_Prog.m_sProgName = "Booked";
    b.m_start = now - 60;
    b.m_end = now + 3600;
    ASSERT_TRUE(files.SaveSchedules(list).ok());
    const std::string id = list[0].m_sID;
    // The service reads the file and records at once: the booking began a minute ago.
    ASSERT_TRUE(CRecDispatch(f_.m_recorder).Update(0));
    plat::LoopOptions o;
    o.timeoutMs = 20000;
    o.pollMs = 20;
    plat::runUntil([&] { return RecState(f_.m_recorder, id) == 2; }, o);
    ASSERT_EQ(RecState(f_.m_recorder, id), 2);
    f_.LoadSchedules();

    CTVView& tv = f_.TVView();
    f_.InitTVView();
    f_.StartLiveTV(false);
    ASSERT_TRUE(tv.m_pTVCtrl);
    EXPECT_EQ(f_.m_nTVPlayMode, 2);
    EXPECT_EQ(CtlInt(tv.m_pTVCtrl, ztvctrl_id::kChannel), 7);  // not the start channel 5
    const CTuneProfile* profile = tv.m_pSettings->GetCurProfile();
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(profile->m_nDefaultChannel, 7);
    EXPECT_FALSE(Has(tv.m_arCalls, "FireTVEvent 102"));
    f_.answer = 0;
    tv.ChannelDown();
    EXPECT_EQ(f_.messages.back(), "@!Recording is in process.!\n@!Are you sure you want to change the channel?!");
    EXPECT_EQ(CtlInt(tv.m_pTVCtrl, ztvctrl_id::kChannel), 7);
    f_.answer = 1;

    f_.StopLiveTV();
    EXPECT_FALSE(tv.m_pTVCtrl);
    EXPECT_EQ(RecState(f_.m_recorder, id), 2);
    EXPECT_TRUE(Running());

    // The booking cancelled, the tuner free again: a recording started from the view stops
    // with it.
    ASSERT_TRUE(CRecDispatch(f_.m_recorder).StopRecording(0));
    list.clear();
    ASSERT_TRUE(files.SaveSchedules(list).ok());
    ASSERT_TRUE(CRecDispatch(f_.m_recorder).Update(0));
    f_.LoadSchedules();
    CRecDispatch(f_.m_recorder).CheckFreeTV(0);
    plat::runUntil([&] { return !Running(); }, o);
    ASSERT_FALSE(Running());
    f_.InitTVView();
    f_.StartLiveTV(false);
    ASSERT_TRUE(tv.m_pTVCtrl);
    EXPECT_EQ(f_.m_nTVPlayMode, 0);
    plat::xml::Document doc;
    CChannelData seven = b.m_Channel;
    seven.WriteXml(doc);
    const plat::DispatchRef channel = plat::makeObject<plat::xml::DomDocumentServer>(&doc);
    std::string file;
    ASSERT_TRUE(CRecDispatch(f_.m_recorder).StartRecording(0, channel, plat::OleDate(), &file));
    EXPECT_FALSE(file.empty());
    // The control tells the view (notification 7): TV mode 2.
    plat::runUntil([&] { return f_.m_nTVPlayMode == 2; }, o);
    EXPECT_EQ(f_.m_nTVPlayMode, 2);
    f_.StopLiveTV();
    EXPECT_FALSE(Running());
}

}  // namespace

namespace {

int32_t ReadLogLines(const std::string& path, const std::string& what) {
    const std::optional<std::string> read = plat::readFile(path);
    if (!read) return 0;
    const std::string& text = *read;
    int32_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

struct Zoom {
    int32_t x = 0, y = 0, ox = 0, oy = 0;
    bool operator==(const Zoom&) const = default;
};

Zoom ZoomOf(const plat::DispatchRef& ctrl) {
    Zoom z;
    plat::invokeHelper<plat::Variant>(ctrl.get(), ztvctrl_id::kGetZoom, plat::InvokeKind::Method, nullptr, &z.x, &z.y,
                                      &z.ox, &z.oy);
    return z;
}

// The picture keys reach the control; live TV stores the values in the channel's entry,
// playback in the file values; a profile index outside its entries stores nothing and
// says so once in the log; the aspect line steps automatic to unscaled to stretch.
TEST_F(LiveTVView, PictureStepsAndWhereTheyAreStored) {
    ASSERT_NO_FATAL_FAILURE(Configure(5, "C5"));
    CTVView& tv = f_.TVView();
    f_.InitTVView();
    f_.StartLiveTV(false);
    ASSERT_TRUE(tv.m_pTVCtrl);
    CTuneProfile* profile = tv.m_pSettings->GetCurProfile();
    ASSERT_NE(profile, nullptr);
    ASSERT_EQ(profile->m_arChanSettings.size(), 1u);
    const CChanSettings& entry = profile->m_arChanSettings[0];

    struct Row {
        const char* what;
        void (CTVView::*step)();
        Zoom after;
    };
    const Row rows[] = {
        {"both up", &CTVView::ZoomBothUp, {1, 1, 0, 0}}, {"x up", &CTVView::ZoomXUp, {2, 1, 0, 0}},
        {"y up", &CTVView::ZoomYUp, {2, 2, 0, 0}},       {"x down", &CTVView::ZoomXDown, {1, 2, 0, 0}},
        {"y down", &CTVView::ZoomYDown, {1, 1, 0, 0}},   {"offset x", &CTVView::OffsetXUp, {1, 1, 1, 0}},
        {"offset y", &CTVView::OffsetYUp, {1, 1, 1, 1}}, {"offset y back", &CTVView::OffsetYDown, {1, 1, 1, 0}},
    };
    for (const Row& r : rows) {
        (tv.*r.step)();
        EXPECT_EQ(ZoomOf(tv.m_pTVCtrl), r.after) << r.what;
        const Zoom stored{entry.m_nZoomPresX, entry.m_nZoomPresY, entry.m_nZoomPresXLeft, entry.m_nZoomPresYTop};
        EXPECT_EQ(stored, r.after) << r.what;
    }
    // Crop: less leaves 0 at 0 while it lowers the others.
    profile->m_arChanSettings[0].m_nCropPresLeft = 0;
    profile->m_arChanSettings[0].m_nCropPresTop = 2;
    tv.CropLess();
    EXPECT_EQ(entry.m_nCropPresLeft, 0);
    EXPECT_EQ(entry.m_nCropPresTop, 1);
    tv.CropMore();
    EXPECT_EQ(entry.m_nCropPresLeft, 1);
    EXPECT_EQ(entry.m_nCropPresTop, 2);

    // The aspect line: automatic (3) to unscaled (-1, control 0), to stretch (0, control 1).
    profile->m_arChanSettings[0].m_nAspectRatio = 3;
    std::string text;
    ASSERT_TRUE(tv.OnTVMenuKey(13, 8, text));
    EXPECT_EQ(entry.m_nAspectRatio, -1);
    int32_t aspect = -2;
    ASSERT_TRUE(plat::succeeded(
        plat::invokeHelper(tv.m_pTVCtrl.get(), ztvctrl_id::kAspectRatio, plat::InvokeKind::PropertyGet, &aspect)));
    EXPECT_EQ(aspect, 0);
    EXPECT_EQ(text, "@Aspect [^@Original^]");
    ASSERT_TRUE(tv.OnTVMenuKey(13, 8, text));
    EXPECT_EQ(entry.m_nAspectRatio, 0);
    EXPECT_EQ(text, "@Aspect [^@Stretch^]");
    EXPECT_FALSE(tv.OnTVMenuKey(27, 8, text));

    // Playback: the file values take the step, the channel's entry keeps its own.
    f_.m_nTVPlayMode = 1;
    tv.ZoomXUp();
    EXPECT_EQ(tv.m_pSettings->m_nFileZoomPresX, 2);
    EXPECT_EQ(entry.m_nZoomPresX, 1);
    tv.SetAspect(carForce16x9);
    EXPECT_EQ(tv.m_pSettings->m_nFileAspectRatio, 2);
    f_.m_nTVPlayMode = 0;

    // A profile whose index is past its entries: the control still zooms, nothing is stored,
    // one line in the log however often.
    tv.ResetZoom();
    profile->m_nCurChanSetting = 4;
    tv.ZoomXUp();
    tv.ZoomXUp();
    EXPECT_EQ(ZoomOf(tv.m_pTVCtrl).x, 2);
    EXPECT_EQ(entry.m_nZoomPresX, 0);
    const std::string log = plat::joinPath(f_.m_sDataFolder, "Logs/NDX.log");
    EXPECT_EQ(ReadLogLines(log, "has no picture entry 4"), 1);
    profile->m_nCurChanSetting = 0;

    // The key table: 57 rows; picture keys reach the control and the stored values, the
    // inputs follow the profile, the TV commands are handed on, the taken keys do nothing.
    EXPECT_EQ(CTVView::KeyTableRows(), 57);
    std::vector<CTVView::KeyCommand> handed;
    tv.m_onKeyCommand = [&](CTVView::KeyCommand c) { handed.push_back(c); };
    tv.ResetZoom();
    EXPECT_TRUE(tv.RunKeyCommand(plat::VK_RIGHT, 0, 0, 1));
    EXPECT_EQ(ZoomOf(tv.m_pTVCtrl).x, 1);
    EXPECT_EQ(entry.m_nZoomPresX, 1);
    EXPECT_TRUE(tv.RunKeyCommand(plat::VK_ADD, 0, 0, 1));  // Alt+Plus: both down
    EXPECT_EQ(ZoomOf(tv.m_pTVCtrl), (Zoom{0, -1, 0, 0}));
    EXPECT_TRUE(tv.RunKeyCommand(plat::VK_OEM_2, 0, 0, 1));
    EXPECT_EQ(ZoomOf(tv.m_pTVCtrl), Zoom{});
    EXPECT_TRUE(tv.RunKeyCommand('3', 0, 1, 0));
    EXPECT_EQ(entry.m_nAspectRatio, 2);
    // The inputs: the keys' S-Video (3) is stored as the settings' connection 2, the cycle
    // from it reaches the tuner (connection 0).
    EXPECT_TRUE(tv.RunKeyCommand('9', 0, 1, 0));
    EXPECT_EQ(profile->m_nTunerConnection, 2);
    EXPECT_EQ(CtlInt(tv.m_pTVCtrl, ztvctrl_id::kInputType), 3);
    EXPECT_TRUE(tv.RunKeyCommand('7', 1, 1, 0));  // the cycle: S-Video to the tuner
    EXPECT_EQ(profile->m_nTunerConnection, 0);
    EXPECT_EQ(CtlInt(tv.m_pTVCtrl, ztvctrl_id::kInputType), 1);
    EXPECT_TRUE(tv.RunKeyCommand('P', 1, 1, 0));
    EXPECT_TRUE(tv.RunKeyCommand('R', 0, 1, 0));
    EXPECT_EQ(handed, (std::vector<CTVView::KeyCommand>{CTVView::KeyCommand::Play, CTVView::KeyCommand::Record}));
    const int channel = CtlInt(tv.m_pTVCtrl, ztvctrl_id::kChannel);
    for (auto [key, alt, ctrl] : {std::tuple{int(plat::VK_BACK), 0, 0}, {int(plat::VK_DELETE), 1, 0},
                                  {int(plat::VK_INSERT), 1, 0}, {int('U'), 0, 1}})
        EXPECT_TRUE(tv.RunKeyCommand(key, 0, ctrl, alt)) << key;
    EXPECT_EQ(CtlInt(tv.m_pTVCtrl, ztvctrl_id::kChannel), channel);
    EXPECT_FALSE(tv.RunKeyCommand('U', 0, 0, 0));
    EXPECT_FALSE(tv.RunKeyCommand(plat::VK_UP, 1, 1, 0));
    EXPECT_TRUE(tv.RunKeyCommand(plat::VK_ADD, 0, 0, 0));  // plain Plus: channel up
    EXPECT_NE(CtlInt(tv.m_pTVCtrl, ztvctrl_id::kChannel), channel);

    // The pointer in full screen: the first move records, 8 pixels is no move, 9 is.
    tv.m_bFullScreen = true;
    tv.m_ptCursor = {-1, -1};
    EXPECT_FALSE(tv.TrackMouseMove(100, 100));
    EXPECT_FALSE(tv.TrackMouseMove(108, 108));
    EXPECT_TRUE(tv.TrackMouseMove(109, 100));
    EXPECT_FALSE(tv.TrackMouseMove(101, 92));
    EXPECT_TRUE(tv.TrackMouseMove(109, 109));
    tv.m_bFullScreen = false;
    EXPECT_FALSE(tv.TrackMouseMove(500, 500));
    f_.StopLiveTV();
}

// Timeshifting (UseSBE): the control plays live TV from its stream buffer, and the view
// shows the channel's picture from it, before and after a channel change.
TEST_F(LiveTVView, TimeshiftShowsThePicture) {
    ASSERT_NO_FATAL_FAILURE(Configure(5, "C5", "<UseSBE>1</UseSBE>"));
    CTVView& tv = f_.TVView();
    f_.InitTVView();
    f_.StartLiveTV(false);
    ASSERT_TRUE(tv.m_pTVCtrl);
    EXPECT_EQ(tv.m_nTimeshiftState, 1);
    EXPECT_TRUE(Shows(tv, 5));
    tv.ChannelUp();
    EXPECT_EQ(CtlInt(tv.m_pTVCtrl, ztvctrl_id::kChannel), 7);
    EXPECT_TRUE(Shows(tv, 7));
    f_.StopLiveTV();
    EXPECT_FALSE(Running());
}

// The channel caption follows the tuner's exclusive video setting: black and layered with
// it (black is the composed picture's key colour), an opaque dark grey without; either way
// it shows without activation, takes the focus and hands keys on to the view.
TEST_F(LiveTVView, CaptionFollowsExclusiveVideo) {
    CTVView& tv = f_.TVView();
    struct Row {
        const char* what;
        const char* setting;
        uint32_t background;
        bool layered;
    };
    const Row rows[] = {
        {"exclusive", "<VMRExclusiveMode>1</VMRExclusiveMode>", 0x000000, true},
        {"windowed video", "<VMRExclusiveMode>0</VMRExclusiveMode>", 0x101010, false},
    };
    for (const Row& r : rows) {
        ASSERT_NO_FATAL_FAILURE(Configure(5, "C5", r.setting));
        f_.InitTVView();
        f_.StartLiveTV(false);
        ASSERT_TRUE(tv.m_pTVCtrl) << r.what;
        ASSERT_EQ(tv.m_pSettings->m_bVMRExclusiveMode, r.layered) << r.what;
        tv.ShowCaption("Channel 5", tv.m_hWnd, 60);
        CTransBar* cap = tv.CaptionWindow();
        ASSERT_TRUE(cap && cap->exists()) << r.what;
        EXPECT_TRUE(cap->isVisible()) << r.what;
        EXPECT_EQ((cap->exStyle() & plat::WS_EX_LAYERED) != 0, r.layered) << r.what;
        EXPECT_NE(cap->exStyle() & plat::WS_EX_NOACTIVATE, 0u) << r.what;
        EXPECT_EQ(plat::getFocus(), cap->handle()) << r.what;
        plat::Image shot;
        cap->renderInto(shot);
        ASSERT_FALSE(shot.isNull()) << r.what;
        EXPECT_EQ(shot.argbAt(1, 1) & 0xFFFFFFu, r.background) << r.what;
        // The text is white on it.
        bool white = false;
        for (int y = 0; y < shot.height() && !white; ++y)
            for (int x = 0; x < shot.width() && !white; ++x) white = (shot.argbAt(x, y) & 0xFFFFFFu) == 0xFFFFFFu;
        EXPECT_TRUE(white) << r.what;
        // A key on the caption reaches the view: Plus tunes the next channel.
        plat::sendMessage(cap->handle(), plat::WM_KEYDOWN, plat::VK_ADD, 0);
        EXPECT_EQ(CtlInt(tv.m_pTVCtrl, ztvctrl_id::kChannel), 7) << r.what;
        cap->destroy();
        f_.StopLiveTV();
    }
}

// The input keys store the connection as the control and the tuner settings read it: the
// input chosen with a key is the one the next start routes. The start channel is outside
// the line-up, so the start tunes the profile's connection; the card shows colour bars on
// its composite input and the channel's colour on its tuner.
TEST_F(LiveTVView, InputKeysRouteTheNextStart) {
    ASSERT_NO_FATAL_FAILURE(Configure(4, ""));
    CTVView& tv = f_.TVView();
    const uint32_t white = 0xFFFFFF;  // the first of the composite bars
    auto shows = [&](uint32_t colour) {
        tvsetup::VideoWatch watch(plat::Window::fromHandle(tv.m_hWnd), 0.05, 0.5);
        return watch.WaitFor(colour) ? ::testing::AssertionSuccess()
                                     : ::testing::AssertionFailure() << std::hex << "shows " << watch.Last();
    };
    auto reopen = [&] {
        f_.StopLiveTV();
        ASSERT_FALSE(tv.m_pTVCtrl);
        f_.InitTVView();
        f_.StartLiveTV(false);
        ASSERT_TRUE(tv.m_pTVCtrl);
    };
    f_.InitTVView();
    f_.StartLiveTV(false);
    ASSERT_TRUE(tv.m_pTVCtrl);
    EXPECT_EQ(CtlInt(tv.m_pTVCtrl, ztvctrl_id::kInputType), 1);
    EXPECT_TRUE(shows(tvsetup::ChannelColour(4)));

    struct Row {
        const char* what;
        int key, shift;
        int input;       // the control's input afterwards (tuner 1, composite 2, S-Video 3)
        int connection;  // the stored connection
    };
    const Row rows[] = {
        {"S-Video", '9', 0, 3, 2},
        {"cycle from S-Video", '7', 1, 1, 0},
        {"cycle", '7', 1, 2, 1},
    };
    for (const Row& r : rows) {
        EXPECT_TRUE(tv.RunKeyCommand(r.key, r.shift, 1, 0)) << r.what;
        EXPECT_EQ(CtlInt(tv.m_pTVCtrl, ztvctrl_id::kInputType), r.input) << r.what;
        EXPECT_EQ(tv.m_pSettings->GetCurProfile()->m_nTunerConnection, r.connection) << r.what;
    }
    EXPECT_TRUE(shows(white));

    // Composite chosen: stored as 1, and the next start routes it.
    ASSERT_NO_FATAL_FAILURE(reopen());
    CTunerSettings stored;
    ASSERT_TRUE(stored.Load(SettingsFile()));
    EXPECT_EQ(stored.GetCurProfile()->m_nTunerConnection, 1);
    EXPECT_EQ(CtlInt(tv.m_pTVCtrl, ztvctrl_id::kInputType), 2);
    EXPECT_TRUE(shows(white));

    // The tuner chosen: the next start shows the channel again.
    EXPECT_TRUE(tv.RunKeyCommand('7', 0, 1, 0));
    EXPECT_EQ(tv.m_pSettings->GetCurProfile()->m_nTunerConnection, 0);
    ASSERT_NO_FATAL_FAILURE(reopen());
    EXPECT_EQ(CtlInt(tv.m_pTVCtrl, ztvctrl_id::kInputType), 1);
    EXPECT_TRUE(shows(tvsetup::ChannelColour(4)));
    f_.StopLiveTV();
}

}  // namespace

#include "app/osdcomposer.h"
#include "design/records.h"

namespace {

// The composer's cases: a popup's place in the video's own pixels, a level-0 window never
// listed, a lone window's picture as the composition, a union that grows (a new bitmap in the key colour), the last removal clearing
// under the name it showed with, the hidden view's pictures going to the player, and the
// fonts scaled for the video.
TEST_F(LiveTVView, ComposerCases) {
    // A popup over the left half of a 720 x 576 video shown in a 1440 x 1152 view.
    EXPECT_EQ(CTVView::OsdRect(plat::Rect(0, 0, 720, 1152), 1440, 1152, 720, 576), plat::Rect(0, 0, 360, 576));
    EXPECT_EQ(CTVView::OsdRect(plat::Rect(720, 576, 1440, 1152), 1440, 1152, 720, 576), plat::Rect(360, 288, 720, 576));
    EXPECT_EQ(CTVView::OsdRect(plat::Rect(1, 1, 2, 2), 0, 1152, 720, 576), plat::Rect());

    CTVView& tv = f_.TVView();
    ASSERT_TRUE(tv.CreateWnd(f_.handle(), plat::Rect(0, 0, 320, 240)));  // hidden: no video shows
    ASSERT_TRUE(tv.m_pDrawList);
    plat::showWindow(tv.m_hWnd, plat::SW_HIDE);
    ASSERT_FALSE(plat::isWindowVisible(tv.m_hWnd));
    CTVBitmapDrawList& list = *tv.m_pDrawList;
    EXPECT_EQ(list.m_hTarget, tv.m_hWnd);
    EXPECT_EQ(list.m_nMode, 1);
    list.m_nNativeWidth = 720;
    list.m_nNativeHeight = 576;
    list.m_rcVideo = plat::Rect(0, 0, 320, 240);
    auto popup = [&](const plat::Rect& rc) {
        auto w = std::make_unique<plat::Window>();
        plat::CreateParams cp;
        cp.className = "NuvadexTestPanel";
        cp.style = plat::WS_POPUP;
        cp.rect = rc;
        cp.parent = tv.m_hWnd;
        EXPECT_TRUE(w->create(cp));
        return w;
    };
    const plat::Point origin = plat::Window::fromHandle(tv.m_hWnd)->windowRect().topLeft();
    auto a = popup(plat::Rect(origin.x + 10, origin.y + 20, origin.x + 110, origin.y + 70));
    auto b = popup(plat::Rect(origin.x + 60, origin.y + 40, origin.x + 210, origin.y + 140));
    plat::Image white(100, 50);
    white.fill(0xFFFFFFFFu);

    // Level 0 of a window never listed: nothing listed, nothing composed.
    list.Render("EPG", &white, b.get(), 0);
    EXPECT_TRUE(list.m_arList.empty());
    // The hidden view: the player's name, opacity 100, the key colour RGB(12, 13, 14),
    // scaled by the video rectangle.
    list.Render("EPG", &white, a.get(), 64);
    ASSERT_EQ(list.m_arList.size(), 1u);
    EXPECT_EQ(list.m_sLastName, "Global\\KetTVPVR_Image2EPG");
    EXPECT_EQ(list.m_nLastOpacity, 100);
    EXPECT_EQ(list.m_rcComposed, plat::Rect(10, 20, 110, 70));
    EXPECT_EQ(list.m_rcLastSent, plat::Rect(720 * 10 / 320, 576 * 20 / 240, 720 * 100 / 320 + 22, 576 * 50 / 240 + 48));
    EXPECT_EQ(list.m_bmpCompose.argbAt(0, 0), 0xFFFFFFFFu);
    // That window fills the union alone: its picture is the composition. A window composed
    // over it later (the union stays) changes the composition, not the first window's own
    // picture.
    EXPECT_EQ(list.m_bmpCompose.toBits(32), white.toBits(32));
    auto d = popup(plat::Rect(origin.x + 40, origin.y + 30, origin.x + 70, origin.y + 50));
    plat::Image red(30, 20);
    red.fill(0xFFFF0000u);
    list.Render("EPG", &red, d.get(), 64);
    ASSERT_EQ(list.m_arList.size(), 2u);
    EXPECT_EQ(list.m_rcComposed, plat::Rect(10, 20, 110, 70));
    EXPECT_EQ(list.m_bmpCompose.argbAt(30, 10), 0xFFFF0000u);
    EXPECT_EQ(list.m_bmpCompose.argbAt(29, 10), 0xFFFFFFFFu);
    EXPECT_EQ(white.argbAt(30, 10), 0xFFFFFFFFu);
    list.Render("EPG", nullptr, d.get(), 0);
    ASSERT_EQ(list.m_arList.size(), 1u);
    // A second window grows the union: a new bitmap in the key colour.
    list.Render("EPG", nullptr, b.get(), 64);
    ASSERT_EQ(list.m_arList.size(), 2u);
    EXPECT_EQ(list.m_rcComposed, plat::Rect(10, 20, 210, 140));
    EXPECT_EQ(list.m_bmpCompose.argbAt(0, 0) & 0xFFFFFFu, 0x0C0D0Eu);
    // Level 0 of an unlisted window with others listed still sends the picture.
    auto c = popup(plat::Rect(origin.x, origin.y, origin.x + 5, origin.y + 5));
    list.m_sLastName.clear();
    list.Render("EPG", nullptr, c.get(), 0);
    EXPECT_EQ(list.m_sLastName, "Global\\KetTVPVR_Image2EPG");
    // The last removal clears under the same name and drops the bitmap.
    list.Render("EPG", nullptr, a.get(), 0);
    list.Render("EPG", nullptr, b.get(), 0);
    EXPECT_TRUE(list.m_arList.empty());
    EXPECT_EQ(list.m_sLastName, "Global\\KetTVPVR_Image2EPG");
    EXPECT_TRUE(list.m_bmpCompose.isNull());
    EXPECT_TRUE(list.m_rcComposed.isEmpty());

    // Fonts: 1/1 keeps sizes above 12 and raises 12 or less to 13; 3/2 rounds up.
    _CBasicPanelStyle style;
    style.m_texts.resize(2);
    style.m_texts[0].m_nSize = 12;
    style.m_texts[1].m_nSize = 20;
    style.m_cellTypes.push_back(std::make_unique<_CBasicPanelStyle>());
    style.m_cellTypes[0]->m_texts.resize(1);
    style.m_cellTypes[0]->m_texts[0].m_nSize = 9;
    std::vector<int> saved;
    list.ScaleStyleFonts(style, saved);
    EXPECT_EQ(saved, (std::vector<int>{12, 20, 9}));
    EXPECT_EQ(style.m_texts[0].m_nSize, 13);
    EXPECT_EQ(style.m_texts[1].m_nSize, 20);
    EXPECT_EQ(style.m_cellTypes[0]->m_texts[0].m_nSize, 13);
    CTVBitmapDrawList::RestoreStyleFonts(style, saved);
    list.m_nFontNum = 3;
    list.m_nFontDen = 2;
    saved.clear();
    list.ScaleStyleFonts(style, saved);
    EXPECT_EQ(style.m_texts[1].m_nSize, 30);
    EXPECT_EQ(style.m_cellTypes[0]->m_texts[0].m_nSize, 14);  // (27 + 1) / 2
    CTVBitmapDrawList::RestoreStyleFonts(style, saved);
    EXPECT_EQ(style.m_texts[0].m_nSize, 12);
    EXPECT_EQ(style.m_cellTypes[0]->m_texts[0].m_nSize, 9);
    tv.DestroyWnd();
}

}  // namespace

namespace {

// Two analogue cards: the first carries 2, 5 and 7, the second 9; the line-up "Test" of
// both devices lists 2, 5 and 7 of the first and 9 of the second.
class TwoCardsTV : public LiveTVView {
protected:
    static void SetUpTestSuite() { StartSuite({Card("Test Card", "2,5,7"), Card("Second Card", "9")}); }
    int Devices() const override { return 2; }
    void TearDown() override {
        LiveTVView::TearDown();
        plat::removeFile(f_.TunerSettingsFile(second_));
    }
    void ConfigureBoth() {
        second_ = f_.m_capDevices.GetAt(1)->m_sDeviceName;
        for (const std::string& d : {device_, second_}) {
            ASSERT_TRUE(tvsetup::WriteTunerSettings(f_.TunerSettingsFile(d), 5, "C5"));
            ASSERT_TRUE(tvsetup::WriteLineup(d, "Test", {{2, 0}, {5, 0}, {7, 0}, {9, 1}}));
        }
        f_.m_sCurLineup = "Test";
    }
    std::string second_;
};

// A channel of the other card moves the TV there before tuning and shows the video; up
// from it wraps to the first card's first channel; each change keeps the start channel of
// the device it tuned; selecting a device reopens the TV on it (-1: the same device).
TEST_F(TwoCardsTV, AnotherDevicesChannelAndSelectDevice) {
    ASSERT_NO_FATAL_FAILURE(ConfigureBoth());
    CTVView& tv = f_.TVView();
    f_.InitTVView();
    f_.StartLiveTV(false);
    ASSERT_TRUE(tv.m_pTVCtrl);
    ASSERT_TRUE(Shows(tv, 5));
    struct Row {
        const char* what;
        std::function<void()> act;
        int device, channel;
        const char* id;
    };
    const std::vector<Row> rows = {
        {"another device's channel", [&] {
             const CChannelData c = (*f_.m_pCurChannels)[3]->m_Channel;
             tv.SetChannel(c.m_nNumber, &c);
         }, 1, 9, "C9"},
        {"up wraps to the first card", [&] { tv.ChannelUp(); }, 0, 2, "C2"},
        {"down wraps to the second card", [&] { tv.ChannelDown(); }, 1, 9, "C9"},
    };
    for (const Row& r : rows) {
        r.act();
        EXPECT_TRUE(Tuned(tv, r.device, r.channel, r.channel, r.id)) << r.what;
        EXPECT_TRUE(plat::isWindowVisible(tv.m_hWnd)) << r.what;
        EXPECT_TRUE(Shows(tv, r.channel)) << r.what;
    }
    // Selecting a device reopens the TV there on that device's start channel and shows it;
    // -1 reopens the same one. The first card's start channel is still 5 (a move away
    // keeps nothing of the channels it tuned last), the second's the 9 it showed.
    for (auto [index, channel] : {std::pair{0, 5}, {-1, 5}, {1, 9}}) {
        tv.SelectDevice(index);
        const int device = index == -1 ? 0 : index;
        ASSERT_TRUE(tv.m_pTVCtrl) << index;
        EXPECT_TRUE(tv.m_bStarted) << index;
        EXPECT_EQ(tv.m_nCapIndex, device) << index;
        EXPECT_EQ(f_.m_nViewCapIndex, device) << index;
        EXPECT_TRUE(plat::isWindowVisible(tv.m_hWnd)) << index;
        EXPECT_EQ(plat::appProfile().getInt("Settings", "ViewCapIndex", -1), device) << index;
        EXPECT_EQ(CtlInt(tv.m_pTVCtrl, ztvctrl_id::kChannel), channel) << index;
        EXPECT_EQ(tv.m_pSettings->GetCurProfile()->m_nDefaultChannel, channel) << index;
        EXPECT_TRUE(Shows(tv, channel)) << index;
    }
    f_.StopLiveTV();
    EXPECT_FALSE(Running());
}

}  // namespace

#include <cstdlib>
#include <optional>

#include "ndx_clockdriver.h"
#include "plat/base/testclock.h"
#include "tv/TvPaths.h"

namespace {

const std::string kTunerTables = NDX_TVCTRL_TEST_DATA;

// Two virtual digital tuners: ATSC on antenna channel 14 (major 473; sub-channel 1 bars, 2
// the ball) and DVB-T on 474 MHz (News One bars, Films Two the ball), their names beginning
// with the same word as two tuners of one maker do. Each has its scanned channels
// (Tuned_0.xml) and the line-up "Test" lists all four with their devices. For the channel
// changes the tuners, the service and the view share a suite clock that runs several times
// real speed, never ahead of the streams the tuners delivered nor of the pictures the view
// was given: a tuning's tables come in moments, and no picture comes late and is dropped.
class DigitalTV : public LiveTVView {
protected:
    static void SetUpTestSuite() {
        StartSuite({tvsetup::DigitalTuner("Test ATSC", "ATSC", kTunerTables + "/atsc-virtual.conf"),
                    tvsetup::DigitalTuner("Test DVB-T", "DVB-T", kTunerTables + "/dvb-t-two-multiplexes.conf")});
    }
    int Devices() const override { return 2; }
    void SetUp() override {
        // Before the service starts (it follows the clock it was started with).
        if (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) ==
            "SubChannelsAndAnotherTunersChannel") {
            ASSERT_TRUE(
                plat::startTestClock(plat::joinPath(plat::dataFolder(), "digital.clock"), plat::clockMilliseconds()));
            clock_.emplace(kClockRate, 200, true);
        }
        LiveTVView::SetUp();
    }
    void TearDown() override {
        LiveTVView::TearDown();
        for (const std::string& d : names_) {
            plat::removeFile(f_.TunerSettingsFile(d));
            plat::removeFile(TunedChannelsPath(d, 0));
        }
        if (clock_) {
            // The next case's service starts afresh, on the wall clock.
            EXPECT_TRUE(ndx::test::QuitService("ZTVRec"));
            clock_.reset();
            ::unsetenv("NDX_TEST_CLOCK");
        }
    }
    static constexpr int64_t kClockRate = 5;
    std::optional<ndx::test::ClockDriver> clock_;
    // The index of the device whose name holds the text.
    int Index(const std::string& friendly) const {
        for (int i = 0; i < f_.m_capDevices.GetCount(); ++i)
            if (f_.m_capDevices.GetAt(i)->m_sDeviceName.find(friendly) != std::string::npos) return i;
        return -1;
    }
    void ConfigureBoth() {
        atsc_ = Index("Test ATSC");
        dvb_ = Index("Test DVB-T");
        ASSERT_GE(atsc_, 0);
        ASSERT_GE(dvb_, 0);
        const std::string a = f_.m_capDevices.GetAt(atsc_)->m_sDeviceName;
        const std::string d = f_.m_capDevices.GetAt(dvb_)->m_sDeviceName;
        names_ = {a, d};
        ASSERT_TRUE(tvsetup::ConfigureDigitalPair(a, atsc_, f_.TunerSettingsFile(a), d, dvb_, f_.TunerSettingsFile(d)));
        f_.m_sCurLineup = "Test";
    }
    // The view paints the pattern.
    ::testing::AssertionResult ShowsPattern(CTVView& tv, tvsetup::Pattern p) {
        tvsetup::VideoWatch watch(plat::Window::fromHandle(tv.m_hWnd));
        if (watch.WaitUntil([&](const plat::Image& shot, const plat::Rect& r) { return tvsetup::ShowsPattern(shot, r, p); },
                            30000))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << (p == tvsetup::Pattern::Bars ? "bars" : "ball") << " not shown; "
                                             << watch.Looks() << " frames, the last at (0.06, 0.3) " << std::hex
                                             << watch.Last();
    }
    std::vector<std::string> names_;
    int atsc_ = -1, dvb_ = -1;
};

// Channel changes on the digital tuners: ATSC sub-channels up and down, the typed entry of a
// sub-channel, a line-up record, and a channel of the other tuner. Each row checks the
// control's channel, the start channel kept, the pattern on screen and event 102.
TEST_F(DigitalTV, SubChannelsAndAnotherTunersChannel) {
    ASSERT_NO_FATAL_FAILURE(ConfigureBoth());
    f_.m_nViewCapIndex = atsc_;
    CTVView& tv = f_.TVView();
    f_.InitTVView();
    f_.StartLiveTV(false);
    ASSERT_TRUE(tv.m_pTVCtrl);
    EXPECT_EQ(tv.m_nCapIndex, atsc_);
    EXPECT_EQ(CtlInt(tv.m_pTVCtrl, ztvctrl_id::kChannel), 14);
    EXPECT_TRUE(ShowsPattern(tv, tvsetup::Pattern::Bars));
    using tvsetup::Pattern;
    struct Row {
        const char* what;
        std::function<void()> act;
        int device;
        int channel;     // the control's channel
        int start;       // the start channel kept
        std::string id;  // its id
        Pattern shown;
        bool announced;  // event 102
    };
    auto record = [&](size_t i) { return (*f_.m_pCurChannels)[i]->m_Channel; };
    // The DVB-T multiplex: "D1" the first service (bars), "D2" the second (the ball).
    const std::vector<Row> rows = {
        {"sub-channel up", [&] { tv.SubChannelUp(); }, atsc_, 14, 14, "A1", Pattern::Ball, true},
        {"sub-channel down", [&] { tv.SubChannelDown(); }, atsc_, 14, 14, "A1", Pattern::Bars, true},
        {"typed entry of sub-channel 2", [&] { tv.m_sTypedNumber = "114"; tv.TuneTypedNumber(); }, atsc_, 114, 114,
         "A2", Pattern::Ball, true},
        {"line-up record", [&] { const CChannelData c = record(0); tv.SetChannel(c.m_nNumber, &c); }, atsc_, 14, 14,
         "A1", Pattern::Bars, false},
        {"another tuner's channel", [&] { const CChannelData c = record(3); tv.SetChannel(c.m_nNumber, &c); }, dvb_, 2,
         2, "D2", Pattern::Ball, false},
        {"down on the other tuner", [&] { tv.ChannelDown(); }, dvb_, 1, 1, "D1", Pattern::Bars, true},
        {"down back to the first tuner", [&] { tv.ChannelDown(); }, atsc_, 14, 14, "A2", Pattern::Ball, true},
    };
    for (const Row& r : rows) {
        const size_t events = std::count(tv.m_arCalls.begin(), tv.m_arCalls.end(), "FireTVEvent 102");
        r.act();
        EXPECT_TRUE(Tuned(tv, r.device, r.channel, r.start, r.id)) << r.what;
        EXPECT_EQ(std::count(tv.m_arCalls.begin(), tv.m_arCalls.end(), "FireTVEvent 102"), events + (r.announced ? 1 : 0))
            << r.what;
        EXPECT_TRUE(ShowsPattern(tv, r.shown)) << r.what;
    }
    f_.StopLiveTV();
    EXPECT_FALSE(Running());
}

// The sound of a digital channel: the audio stream menu lists the service's streams with the
// one playing preselected, and the line chosen is the stream heard; a cancelled menu changes
// nothing. Mute goes on and off at the control.
TEST_F(DigitalTV, AudioStreamsAndMute) {
    ASSERT_NO_FATAL_FAILURE(ConfigureBoth());
    f_.m_nViewCapIndex = dvb_;
    CTVView& tv = f_.TVView();
    f_.InitTVView();
    f_.StartLiveTV(false);
    ASSERT_TRUE(tv.m_pTVCtrl);
    // "D1" (News One) carries two sound streams, 0x122 and 0x123.
    EXPECT_TRUE(ShowsPattern(tv, tvsetup::Pattern::Bars));
    EXPECT_EQ(CtlInt(tv.m_pTVCtrl, ztvctrl_id::kCurrentAudioPID), 0x122);
    f_.answerMenus = true;
    f_.menuChoice = 2;
    tv.ChooseAudioTrack();
    ASSERT_EQ(f_.menuLines.size(), 2u);
    EXPECT_EQ(f_.menuLines[0].first, 1);
    EXPECT_EQ(f_.menuLines[1].first, 2);
    EXPECT_EQ(f_.menuLines[0].second.rfind("Audio #1", 0), 0u) << f_.menuLines[0].second;
    EXPECT_EQ(f_.menuLines[1].second.rfind("Audio #2", 0), 0u) << f_.menuLines[1].second;
    EXPECT_EQ(f_.menuPreselected, 0);
    EXPECT_EQ(CtlInt(tv.m_pTVCtrl, ztvctrl_id::kCurrentAudioPID), 0x123);
    f_.menuChoice = -1;
    tv.ChooseAudioTrack();
    EXPECT_EQ(f_.menuPreselected, 1);
    EXPECT_EQ(CtlInt(tv.m_pTVCtrl, ztvctrl_id::kCurrentAudioPID), 0x123);
    f_.answerMenus = false;

    auto muted = [&] {
        plat::VariantBool m(false);
        plat::invokeHelper(tv.m_pTVCtrl.get(), ztvctrl_id::kIsMute, plat::InvokeKind::PropertyGet, &m);
        return m.value != 0;
    };
    EXPECT_FALSE(muted());
    tv.ToggleMute();
    EXPECT_TRUE(muted());
    tv.ToggleMute();
    EXPECT_FALSE(muted());
}

// A sound card beside the tuner: Shift+Up and Shift+Down step the card's master volume by a
// tenth of its range through the control, and stop at the ends.
class MixerTV : public LiveTVView {
protected:
    static void SetUpTestSuite() {
        StartSuite({Card("Test Card", "2,4,5,7")});
        ASSERT_TRUE(tvsetup::AddVirtualMixer("Master,Line"));
    }
};

TEST_F(MixerTV, VolumeKeysStepTheSoundCard) {
    ASSERT_NO_FATAL_FAILURE(Configure(5, "C5"));
    CTVView& tv = f_.TVView();
    f_.InitTVView();
    f_.StartLiveTV(false);
    ASSERT_TRUE(tv.m_pTVCtrl);
    struct Volume {
        int32_t lo = -1, hi = -1, now = -1;
    };
    auto volume = [&] {
        Volume v;
        EXPECT_TRUE(plat::succeeded(plat::invokeHelper<plat::Variant>(tv.m_pTVCtrl.get(), ztvctrl_id::kGetVolume,
                                                                      plat::InvokeKind::Method, nullptr, &v.lo, &v.hi,
                                                                      &v.now)));
        return v;
    };
    const Volume start = volume();
    ASSERT_LT(start.lo, start.hi);
    const int32_t step = (start.hi - start.lo) / 10;
    ASSERT_GT(step, 0);
    // From the bottom: each Shift+Up a step, never above the top.
    ASSERT_TRUE(plat::succeeded(
        plat::invokeHelper<plat::Variant>(tv.m_pTVCtrl.get(), ztvctrl_id::kSetVolume, plat::InvokeKind::Method, nullptr,
                                          start.lo)));
    EXPECT_EQ(volume().now, start.lo);
    EXPECT_TRUE(tv.RunKeyCommand(plat::VK_UP, 1, 0, 0));
    EXPECT_EQ(volume().now, start.lo + step);
    for (int i = 0; i < 12; ++i) tv.RunKeyCommand(plat::VK_UP, 1, 0, 0);
    EXPECT_EQ(volume().now, start.hi);
    EXPECT_TRUE(tv.RunKeyCommand(plat::VK_DOWN, 1, 0, 0));
    EXPECT_EQ(volume().now, start.hi - step);
    for (int i = 0; i < 12; ++i) tv.RunKeyCommand(plat::VK_DOWN, 1, 0, 0);
    EXPECT_EQ(volume().now, start.lo);
    f_.StopLiveTV();
}

}  // namespace
