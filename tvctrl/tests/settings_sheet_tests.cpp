// The control's settings sheet and the encoder choice dialogs, driven by control ids on
// the virtual analogue card: Configure called by a host program with its own window and
// settings document, pages applied only when shown, Cancel, and the encoders' values
// bound in the graph built again.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "EncoderDialogs.h"
#include "SettingsSheet.h"
#include "TVCont.h"
#include "ZTVCtrl.h"
#include "plat/base.h"
#include "plat/com/runtime.h"
#include "plat/dialog/common.h"
#include "plat/dialog/control.h"
#include "plat/media/analog.h"
#include "plat/media/deinterlace.h"
#include "plat/media/encoders.h"
#include "plat/ui/loop.h"
#include "plat/xml/dom_dispatch.h"
#include "tv/SettingsDoc.h"
#include "tvctrl_fixture.h"
#include "ndx_ui.h"

namespace {

using plat::Button;
using plat::ComboBox;
using plat::Dialog;

const std::string kHost = std::string(NDX_TEST_BIN_DIR) + "/tvctrl_settings_host";

// The dialogs need the user interface (offscreen in the tests).
class UiEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ndx::test::ensureUi();
    }
};
const auto* const g_ui = ::testing::AddGlobalTestEnvironment(new UiEnvironment);

using tvtest::WhenShown;

ComboBox* Combo(Dialog& d, int id) { return d.controlAs<ComboBox>(id); }
void Choose(Dialog& d, int id, const std::string& text, int code = plat::CBN_SELCHANGE) {
    ComboBox* c = Combo(d, id);
    ASSERT_TRUE(c) << id;
    const int i = c->findStringExact(-1, text);
    ASSERT_GE(i, 0) << text;
    c->setCurSel(i);
    c->notifyCommand(code);
}
std::vector<std::string> Entries(Dialog& d, int id) {
    std::vector<std::string> out;
    for (int i = 0; i < Combo(d, id)->getCount(); ++i) out.push_back(Combo(d, id)->getLBText(i));
    return out;
}
void Click(Dialog& d, int id) {
    auto* b = d.controlAs<Button>(id);
    ASSERT_TRUE(b) << id;
    b->click();
}
bool Checked(Dialog& d, int id) { return d.isDlgButtonChecked(id) == plat::BST_CHECKED; }
bool Enabled(Dialog& d, int id) { return d.control(id) && d.control(id)->isEnabled(); }
void Tab(CCSettings& s, int i) { s.controlAs<plat::TabControl>(IDC_SETTINGS_TABS)->clickTab(i); }

// The folder browser's answers.
struct Folders : plat::AnswerSource {
    std::vector<std::pair<std::string, std::string>> asked;  // title, start folder
    std::string answer;
    std::optional<std::string> folder(std::string_view title, std::string_view start) override {
        asked.emplace_back(std::string(title), std::string(start));
        return answer;
    }
};

constexpr const char* kDocument =
    "<TV><GapSBE>3</GapSBE><GapPlay>2</GapPlay><EnableCC>0</EnableCC><UseVMR>1</UseVMR>"
    "<TunerAudioPin>3</TunerAudioPin><SuperAudioPin>3</SuperAudioPin><CompositeAudioPin>4</CompositeAudioPin>"
    "<SBESize>30</SBESize><RecordedFileTemplate>4</RecordedFileTemplate><ForceCapturePin>1</ForceCapturePin>"
    "<MuteChannelChange>0</MuteChannelChange><DelayChannelChange>150</DelayChannelChange>"
    "<VMRDeinterlace>{335AA36E-7884-43A4-9C91-7F87FAF3E37E}</VMRDeinterlace><VMRDeinterlaceAlter>4</VMRDeinterlaceAlter>"
    "<RecordedPath>/srv/rec</RecordedPath><SBEPath></SBEPath><UseHardwareMute>1</UseHardwareMute></TV>";

class SettingsSheet : public ::testing::Test {
protected:
    void SetUp() override {
        tvtest::UseVirtualCard();
        plat::setAnswerSource(&folders);
    }
    void TearDown() override { plat::setAnswerSource(nullptr); }
    Folders folders;
};

TEST(SettingsSheetValues, LeadingIntegerOfTypedText) {
    const std::pair<const char*, int32_t> cases[] = {
        {"12", 12}, {"  7", 7}, {"-5", -5}, {"+4", 4}, {"12ab", 12}, {"", 0}, {"ab", 0}, {"- 3", 0},
        {"99999999999", INT32_MAX}};
    for (const auto& [text, value] : cases) EXPECT_EQ(LeadingInt(text), value) << text;
    EXPECT_EQ(CAudioCodecs::FormatText({plat::WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, {}}),
              "2 channels 44 Khz 16 bits       1411 Kb/s");
}

// Configure from the host program: every page driven by its control ids, OK writes the
// keys into the host's document (one notification per write) and the graph is built
// again with the chosen encoders and their values.
TEST_F(SettingsSheet, ConfigureFromAnotherProgramWritesEveryPageAndRebuildsWithTheChosenEncoders) {
    const std::string file = plat::joinPath(plat::dataFolder(), "Settings.xml");
    plat::makeFolders(plat::dataFolder());
    ASSERT_TRUE(plat::writeFileAtomic(file, kDocument));
    auto ctrl = plat::makeObject<CZTVCtrl>();
    CTVCont& c = *ctrl->Controller();
    const plat::Guid running = *plat::Guid::parse("{4B0E8C1A-2F7D-4E63-9A15-7C3D2B8E6F41}");
    uint32_t cookie = 0;
    ASSERT_EQ(plat::registerActiveObject(ctrl.get(), running, &cookie), plat::S_OK);

    const std::string longPath = "/srv/" + std::string(300, 'r');
    folders.answer = "/srv/sbe-backup";
    bool driven = false;
    std::vector<std::string> audioInputs, filterList, formats, videoEncoders;
    WhenShown("Settings", [&](Dialog& d) {
        auto& s = dynamic_cast<CCSettings&>(d);
        EXPECT_TRUE(plat::getWindowText(s.handle()) == "Settings");
        // General: skip sizes, timeshifting, decoders, the crossbar's routing read back.
        CSetGeneral& g = s.m_General;
        ASSERT_TRUE(g.exists());
        EXPECT_EQ(g.getDlgItemText(1030), "2");
        EXPECT_EQ(g.getDlgItemText(1032), "3");
        g.setDlgItemText(1030, "12abc");
        g.setDlgItemText(1032, "-5");
        if (Enabled(g, 1004)) Click(g, 1004);
        Choose(g, 1051, "Microsoft MPEG2 Video Decoder");
        filterList = Entries(g, 1050);
        Choose(g, 1050, "Crossbar");
        ASSERT_TRUE(c.m_pCrossbarControl);
        c.m_pCrossbarControl->route(0, 2);  // S-Video picture
        c.m_pCrossbarControl->route(1, 4);  // with the line's sound
        bool framed = false;
        WhenShown("Test Card", [&](Dialog& f) {
            framed = true;
            Click(f, plat::IDCANCEL);
        });
        Click(g, 1097);
        EXPECT_TRUE(framed) << "the crossbar's pages were not shown";
        EXPECT_EQ(c.m_nSuperVideoPin, 2);
        EXPECT_EQ(c.m_nSuperAudioPin, 4);

        // Video: captions on; the renderer choices follow "Use VMR".
        Tab(s, 1);
        CSetVideo& v = s.m_Video;
        ASSERT_TRUE(v.exists());
        EXPECT_TRUE(Checked(v, 1003));
        EXPECT_TRUE(Enabled(v, 1002));
        EXPECT_EQ(Entries(v, 1058), (std::vector<std::string>{"Next Best", "Bob", "Weave"}));
        EXPECT_EQ(Combo(v, 1058)->getCurSel(), 2);
        // The renderer's modes by technique; the stored mode is none of them.
        EXPECT_EQ(Entries(v, 1050), (std::vector<std::string>{"None", "BOB Line Replicate", "BOB Vertical Stretch",
                                                               "Median Filtering", "Edge Filtering", "Field Adaptive",
                                                               "Pixel Adaptive", "Motion Vector Steered"}));
        EXPECT_EQ(Combo(v, 1050)->getCurSel(), 0);
        Choose(v, 1050, "Pixel Adaptive");
        Choose(v, 1058, "Bob");
        Click(v, 1006);
        Click(v, 1003);
        EXPECT_FALSE(Enabled(v, 1002));
        Click(v, 1003);
        EXPECT_TRUE(Enabled(v, 1002));

        // Audio: the crossbar's audio inputs in all three lists; Line In for S-Video.
        Tab(s, 2);
        CSetAudio& a = s.m_Audio;
        ASSERT_TRUE(a.exists());
        audioInputs = Entries(a, 1050);
        EXPECT_EQ(Entries(a, 1051), audioInputs);
        EXPECT_EQ(Combo(a, 1050)->getLBText(Combo(a, 1050)->getCurSel()), "Tuner Audio In");
        Choose(a, 1051, "Line In");
        Choose(a, 1052, "Tuner Audio In");
        EXPECT_TRUE(Checked(a, 1002));
        Click(a, 1002);

        // Channels: the tune profile's mute and delay.
        Tab(s, 3);
        CSetChannels& ch = s.m_Channels;
        EXPECT_EQ(ch.getDlgItemText(1030), "150");
        Click(ch, 1003);
        ch.setDlgItemText(1030, "250");
        EXPECT_EQ(Enabled(ch, 1015), !c.m_aAutoTune.empty());

        // Recording: folder, template, backup folder and size, compression type, and the
        // encoders chosen in their dialogs.
        Tab(s, 4);
        CSetRecording& r = s.m_Recording;
        EXPECT_EQ(r.getDlgItemText(1080), "/srv/rec");
        r.setDlgItemText(1080, longPath);
        Choose(r, 1054, "Program _YYYYMMDDHHMMSS-CH");
        r.setDlgItemText(1082, "  ");
        Click(r, 1072);
        EXPECT_EQ(r.getDlgItemText(1082), "/srv/sbe-backup");
        r.setDlgItemText(1030, "5");
        Choose(r, 1050, "General", plat::CBN_CLOSEUP);
        EXPECT_TRUE(Enabled(r, 1091));

        WhenShown("Video Compression", [&](Dialog& vd) {
            videoEncoders = Entries(vd, IDC_CODEC_ENCODER);
            EXPECT_FALSE(Enabled(vd, IDC_CODEC_QUALITY));
            Choose(vd, IDC_CODEC_ENCODER, "Microsoft MPEG-2 Video Encoder", plat::CBN_CLOSEUP);
            EXPECT_TRUE(Enabled(vd, IDC_CODEC_QUALITY));
            EXPECT_TRUE(Enabled(vd, IDC_CODEC_KEYFRAMES));
            EXPECT_EQ(vd.getDlgItemText(IDC_CODEC_KEYFRAMES), "12");  // the encoder's default
            Click(vd, IDC_CODEC_KEYCHECK);
            vd.setDlgItemText(IDC_CODEC_KEYFRAMES, "25");
            Click(vd, IDC_CODEC_PFRAMECHECK);
            vd.setDlgItemText(IDC_CODEC_PFRAMES, "4");
            vd.controlAs<plat::Slider>(IDC_CODEC_QUALITY)->setPos(7);
            Click(vd, plat::IDOK);
        });
        Click(r, 1090);
        EXPECT_EQ(c.m_sVideoCodec, "Microsoft MPEG-2 Video Encoder");
        EXPECT_EQ(c.m_nVideoCodecQuality, 7);

        WhenShown("Audio Compression", [&](Dialog& ad) {
            EXPECT_EQ(Combo(ad, IDC_CODEC_ENCODER)->getLBText(0), "None (PCM)");
            EXPECT_FALSE(Enabled(ad, IDC_CODEC_OPTIONS));
            Choose(ad, IDC_CODEC_ENCODER, "Microsoft MPEG-2 Audio Encoder", plat::CBN_CLOSEUP);
            formats = Entries(ad, IDC_CODEC_OPTIONS);
            Choose(ad, IDC_CODEC_OPTIONS, "2 channels 44 Khz 0 bits       224 Kb/s");
            Click(ad, plat::IDOK);
        });
        Click(r, 1091);
        driven = true;
        Click(s, plat::IDOK);
    });

    plat::Process host;
    plat::ProcessOptions opt;
    opt.captureStdout = true;
    ASSERT_TRUE(host.start(kHost, {running.toString(), file, "0"}, opt));
    // The control's calls are served by this thread's message loop, as in the recording
    // service; the sheet's own loop runs inside the call.
    plat::LoopOptions o;
    o.timeoutMs = 180000;  // the sheet's pages build graphs: slow on a busy machine
    o.pollMs = 10;
    plat::runUntil([&] { return host.wait(0); }, o);
    const bool ended = host.wait(0);
    if (!ended) host.terminate();
    plat::revokeActiveObject(cookie);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(driven);
    EXPECT_EQ(host.exitCode(), 0);
    const std::string out = host.readStdout(1000);
    int writes = 0, built = 0;
    ASSERT_EQ(std::sscanf(out.c_str(), "EVENTS %d BUILT %d", &writes, &built), 2) << out;
    EXPECT_GT(writes, 60);  // one per key written
    EXPECT_EQ(built, 1);    // the graph built again

    // The virtual card carries crossbar, tuner and TV audio itself; one crossbar only.
    EXPECT_EQ(filterList, (std::vector<std::string>{"Video Capture", "Crossbar", "Video Out", "Audio Out",
                                                    "Video Decoder", "Audio Decoder", "TV Tuner", "TV Audio"}));
    EXPECT_EQ(audioInputs, (std::vector<std::string>{"Tuner Audio In", "Line In"}));
    EXPECT_EQ(videoEncoders[0], "None");
    EXPECT_EQ(formats.size(), 6u);

    plat::xml::Document saved;
    ASSERT_TRUE(saved.load(file));
    auto num = [&](const char* key) { return ReadXmlInt(&saved, "TV", key, -99); };
    auto text = [&](const char* key) { return ReadXmlString(&saved, "TV", key, "<none>"); };
    EXPECT_EQ(num("GapPlay"), 12);
    EXPECT_EQ(num("GapSBE"), 0);
    EXPECT_EQ(text("MPEG2VideoDecoder"), "Microsoft MPEG-2 Video Decoder");
    EXPECT_EQ(num("SuperVideoPin"), 2);
    EXPECT_EQ(num("SuperAudioPin"), 4);
    EXPECT_EQ(num("CompositeAudioPin"), 3);
    EXPECT_EQ(num("TunerAudioPin"), 3);
    EXPECT_EQ(num("EnableCC"), 1);
    EXPECT_EQ(num("VMRDeinterlaceAlter"), 2);
    std::string pixelAdaptive;
    for (const plat::DeinterlaceModeInfo& m : plat::deinterlaceModeTable())
        if (m.technique == plat::DeinterlaceTech_PixelAdaptive) pixelAdaptive = m.id.toString();
    EXPECT_EQ(text("VMRDeinterlace"), pixelAdaptive);
    EXPECT_EQ(num("UseHardwareMute"), 0);
    EXPECT_EQ(num("MuteChannelChange"), 1);
    EXPECT_EQ(num("DelayChannelChange"), 250);
    EXPECT_EQ(text("RecordedPath"), longPath);
    EXPECT_EQ(text("SBEPath"), "/srv/sbe-backup");
    EXPECT_EQ(num("RecordedFileTemplate"), 1);
    EXPECT_EQ(num("SBESize"), 10);
    EXPECT_EQ(num("RecordingType"), 0);
    EXPECT_EQ(text("VideoCodec"), "Microsoft MPEG-2 Video Encoder");
    EXPECT_EQ(num("VideoCodecKeyFrame"), 25);
    EXPECT_EQ(num("VideoCodecPFrame"), 4);
    EXPECT_EQ(num("VideoCodecQuality"), 7);
    EXPECT_EQ(text("AudioCodec"), "Microsoft MPEG-2 Audio Encoder");
    EXPECT_EQ(num("AudioCodecFrequency"), 44100);
    EXPECT_EQ(num("AudioCodecChannels"), 2);
    EXPECT_EQ(num("AudioCodecBytesPerSec"), 28000);
    EXPECT_EQ(num("AudioCodecBytesPerSample"), 0);
    ASSERT_EQ(folders.asked.size(), 1u);
    EXPECT_EQ(folders.asked[0].first, "SBE Backup Folder...");
    EXPECT_EQ(folders.asked[0].second, c.m_sDataFolder);  // the empty box starts at the data folder

    // The graph built again binds the encoders with the chosen values.
    EXPECT_TRUE(c.m_bInitialized);
    ASSERT_TRUE(c.m_pVideoCodec);
    plat::VideoCompression* vc = FindVideoCompression(c.m_pVideoCodec.get());
    ASSERT_TRUE(vc);
    int32_t key = 0, pFrames = 0;
    double quality = 0;
    vc->getKeyFrameRate(&key);
    vc->getPFramesPerKeyFrame(&pFrames);
    vc->getQuality(&quality);
    EXPECT_EQ(key, 25);
    EXPECT_EQ(pFrames, 4);
    EXPECT_DOUBLE_EQ(quality, 0.7);
    auto* ac = dynamic_cast<plat::AudioCompression*>(c.m_pAudioCodec.get());
    ASSERT_TRUE(ac);
    plat::WaveFormat w;
    ac->getFormat(&w);
    EXPECT_EQ(w.samplesPerSec, 44100u);
    EXPECT_EQ(w.channels, 2);
    c.CleanUp();
}

// Runs Configure in process on a document of kDocument with the host window recording.
struct InProcess {
    plat::xml::Document doc;
    plat::Ref<CZTVCtrl> ctrl = plat::makeObject<CZTVCtrl>();
    tvtest::Recorder host;
    InProcess() { EXPECT_TRUE(doc.loadXml(kDocument)); }
    void Configure() {
        auto server = plat::makeObject<plat::xml::DomDocumentServer>(&doc);
        ASSERT_EQ(plat::call<&IZTVCtrl::AddToMsgHost>(ctrl, host.handle(), 0x8101), plat::S_OK);
        ASSERT_EQ(plat::call<&IZTVCtrl::Configure>(ctrl, host.handle(), 0, server.get()), plat::S_OK);
    }
    int num(const char* key) { return ReadXmlInt(&doc, "TV", key, -99); }
};

TEST_F(SettingsSheet, OnlyThePagesShownApplyAndCancelChangesNothing) {
    {
        // Only General shown: its value is written, the other pages' stay.
        InProcess p;
        WhenShown("Settings", [](Dialog& d) {
            auto& s = dynamic_cast<CCSettings&>(d);
            s.m_General.setDlgItemText(1032, "9");
            EXPECT_FALSE(s.m_Video.exists());
            Click(s, plat::IDOK);
        });
        p.Configure();
        EXPECT_EQ(p.num("GapSBE"), 9);
        EXPECT_EQ(p.num("SBESize"), 30);
        EXPECT_EQ(p.num("UseHardwareMute"), 1);
        EXPECT_EQ(p.num("CompositeAudioPin"), 4);
        EXPECT_TRUE(p.ctrl->Controller()->m_bInitialized);
        p.ctrl->Controller()->CleanUp();
    }
    {
        // Every page changed, then Cancel: the keys keep their values and no graph stays.
        InProcess p;
        WhenShown("Settings", [](Dialog& d) {
            auto& s = dynamic_cast<CCSettings&>(d);
            s.m_General.setDlgItemText(1032, "9");
            for (int i = 1; i < 5; ++i) Tab(s, i);
            Click(s.m_Video, 1006);
            Choose(s.m_Audio, 1052, "Tuner Audio In");
            Click(s.m_Audio, 1002);
            s.m_Channels.setDlgItemText(1030, "999");
            s.m_Recording.setDlgItemText(1030, "45");
            Click(s, plat::IDCANCEL);
        });
        p.Configure();
        EXPECT_EQ(p.num("GapSBE"), 3);
        EXPECT_EQ(p.num("EnableCC"), 0);
        EXPECT_EQ(p.num("CompositeAudioPin"), 4);
        EXPECT_EQ(p.num("UseHardwareMute"), 1);
        EXPECT_EQ(p.num("DelayChannelChange"), 150);
        EXPECT_EQ(p.num("SBESize"), 30);
        EXPECT_FALSE(p.ctrl->Controller()->m_bInitialized);
    }
    {
        // A built graph shows nothing.
        InProcess p;
        CTVCont& c = *p.ctrl->Controller();
        c.m_bInitialized = true;
        p.Configure();
        c.m_bInitialized = false;
        p.host.drain();
        EXPECT_TRUE(p.host.got.empty());
    }
}

// The pages on a controller without a graph: what the missing filters leave disabled or
// unchanged, and the values typed into the boxes.
TEST_F(SettingsSheet, PagesWithoutFiltersAndTypedValues) {
    struct Case {
        const char* gap;
        const char* sbeSize;
        int32_t gapSBE, size;
    } cases[] = {{"-5", "5", 0, 10}, {"12ab", "", 12, 10}, {"", "10", 0, 10}, {" 7", "45", 7, 45}};
    for (const Case& k : cases) {
        CTVCont tv;
        tv.m_bEncodedStream = true;  // a hardware MPEG-2 card: the recording choice is the card's
        tv.m_nRecordingType = 2;
        tv.m_nTunerAudioMode = 2;
        tv.m_aTuneProfiles.push_back(std::make_unique<CTVTuneProfile>());
        tv.m_pCurProfile = tv.m_aTuneProfiles.back().get();
        CCSettings sheet;
        sheet.m_pTV = &tv;
        WhenShown("Settings", [&](Dialog& d) {
            auto& s = dynamic_cast<CCSettings&>(d);
            EXPECT_EQ(Combo(s.m_General, 1050)->getCount(), 0);
            s.m_General.setDlgItemText(1032, k.gap);
            for (int i = 1; i < 5; ++i) Tab(s, i);
            EXPECT_FALSE(Enabled(s.m_Video, 1007));  // no TV-out pin
            EXPECT_FALSE(Enabled(s.m_Video, 1014));  // no DScaler filter
            EXPECT_FALSE(Enabled(s.m_Video, 1015));  // no ffdshow
            EXPECT_EQ(Combo(s.m_Video, 1050)->getCount(), 0);
            EXPECT_FALSE(Enabled(s.m_Video, 1012));
            EXPECT_EQ(Combo(s.m_Audio, 1050)->getCount(), 0);  // no crossbar
            EXPECT_FALSE(Enabled(s.m_Audio, 1055));             // no TV audio
            EXPECT_FALSE(Checked(s.m_Audio, 1003));
            Click(s.m_Audio, 1003);  // can be ticked; with the list disabled the mode stays
            EXPECT_TRUE(Checked(s.m_Audio, 1003));
            EXPECT_FALSE(Enabled(s.m_Channels, 1015));  // no frequency table
            EXPECT_FALSE(Enabled(s.m_Recording, 1050));
            EXPECT_EQ(Combo(s.m_Recording, 1050)->getCount(), 0);
            EXPECT_FALSE(Enabled(s.m_Recording, 1090));
            EXPECT_FALSE(Enabled(s.m_Recording, 1091));
            s.m_Recording.setDlgItemText(1030, k.sbeSize);
            Click(s, plat::IDOK);
        });
        EXPECT_EQ(sheet.DoModal(), plat::IDOK);
        EXPECT_EQ(tv.m_nGapSBE, k.gapSBE) << k.gap;
        EXPECT_EQ(tv.m_nSBESize, k.size) << k.sbeSize;
        EXPECT_EQ(tv.m_nRecordingType, 0);
        EXPECT_EQ(tv.m_nTunerAudioMode, 2);
    }
}

// The encoder dialogs alone: preselection of the current choice, values refused or left
// out, and the options refreshed only when the drop-down closes.
TEST_F(SettingsSheet, EncoderDialogsPreselectAndReturnTheChoice) {
    {
        CAudioCodecs dlg;
        dlg.m_sCodec = "Microsoft MPEG-2 Audio Encoder";
        dlg.m_nChannels = 1;
        dlg.m_nFrequency = 32000;
        dlg.m_nBytesPerSample = 0;
        dlg.m_nBytesPerSec = 12000;
        WhenShown("Audio Compression", [](Dialog& d) {
            EXPECT_EQ(Combo(d, IDC_CODEC_ENCODER)->getCurSel(), 1);
            ComboBox* o = Combo(d, IDC_CODEC_OPTIONS);
            EXPECT_EQ(o->getLBText(o->getCurSel()), "1 channels 32 Khz 0 bits       96 Kb/s");
            // A keyboard step without closing the list leaves the options as they are.
            Combo(d, IDC_CODEC_ENCODER)->setCurSel(0);
            Combo(d, IDC_CODEC_ENCODER)->notifyCommand(plat::CBN_SELCHANGE);
            EXPECT_TRUE(Enabled(d, IDC_CODEC_OPTIONS));
            Combo(d, IDC_CODEC_ENCODER)->notifyCommand(plat::CBN_CLOSEUP);
            EXPECT_FALSE(Enabled(d, IDC_CODEC_OPTIONS));
            Click(d, plat::IDOK);
        });
        EXPECT_EQ(dlg.DoModal(), plat::IDOK);
        EXPECT_FALSE(dlg.m_pFilter);
        EXPECT_EQ(dlg.m_sCodec, "");
        EXPECT_EQ(dlg.m_nFrequency + dlg.m_nChannels + dlg.m_nBytesPerSec + dlg.m_nBytesPerSample, 0);
    }
    {
        CVideoCodecs dlg;
        WhenShown("Video Compression", [](Dialog& d) {
            Choose(d, IDC_CODEC_ENCODER, "Microsoft MPEG-2 Video Encoder", plat::CBN_CLOSEUP);
            Click(d, IDC_CODEC_KEYCHECK);  // ticked with an empty box: left alone
            d.setDlgItemText(IDC_CODEC_KEYFRAMES, "");
            Click(d, IDC_CODEC_PFRAMECHECK);  // refused by the encoder: its previous value
            d.setDlgItemText(IDC_CODEC_PFRAMES, "400");
            d.controlAs<plat::Slider>(IDC_CODEC_QUALITY)->setPos(7);
            Click(d, plat::IDOK);
        });
        EXPECT_EQ(dlg.DoModal(), plat::IDOK);
        ASSERT_TRUE(dlg.m_pFilter);
        EXPECT_EQ(dlg.m_nKeyFrame, -1);
        EXPECT_EQ(dlg.m_nPFrame, 3);
        EXPECT_EQ(dlg.m_nQuality, 7);
        double q = 0;
        FindVideoCompression(dlg.m_pFilter.get())->getQuality(&q);
        EXPECT_DOUBLE_EQ(q, 0.7);
    }
    {
        CVideoCodecs dlg;
        dlg.m_sCodec = "Microsoft MPEG-2 Video Encoder";
        dlg.m_nKeyFrame = 30;
        dlg.m_nQuality = 4;
        WhenShown("Video Compression", [](Dialog& d) {
            EXPECT_EQ(Combo(d, IDC_CODEC_ENCODER)->getCurSel(), 1);
            EXPECT_EQ(d.getDlgItemText(IDC_CODEC_KEYFRAMES), "30");
            EXPECT_EQ(d.controlAs<plat::Slider>(IDC_CODEC_QUALITY)->getPos(), 4);
            Click(d, plat::IDCANCEL);
        });
        EXPECT_EQ(dlg.DoModal(), plat::IDCANCEL);
        EXPECT_EQ(dlg.m_nKeyFrame, 30);
    }
}

} // namespace
