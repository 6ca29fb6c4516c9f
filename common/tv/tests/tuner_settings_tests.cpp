/*
 * Checks how a tuner's Settings.xml becomes a CTunerSettings record and how the record is written
 * back. Load fills in defaults, applies the rules that link one key to another, and keeps the
 * parsed document with the record. Save updates the known keys inside that document, which is why
 * keys of other programs survive. ReadInt, ReadString, WriteInt and WriteString work on the same
 * document directly. The usual path here is to write a small file, load it, check fields, save,
 * and look at the result through the XML classes or a second record.
 */
#include "tv/CaptureDevices.h"
#include "tv/SettingsDoc.h"
#include "tv/TunerSettings.h"
#include "tv/TvPaths.h"

#include "tv_test_util.h"

#include "plat/base/text.h"
#include "plat/xml/dom.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <functional>
#include <csignal>

using namespace tvtest;
using plat::xml::Document;
using plat::xml::Node;

namespace {

class TunerSettingsTest : public TvTest {
protected:
    std::string path = TunerSettingsPath("Card A");
    void SetUp() override {
        TvTest::SetUp();
        ASSERT_TRUE(plat::makeFolders(TunerFolder("Card A")));
    }
    void writeSettings(const std::string& body) { write(path, body); }
    // Loads the saved file and gives the text of a key under the root (or a parent path).
    static std::string keyText(const std::string& file, const std::string& xpath) {
        Document doc;
        // This has to be EXPECT, because the ASSERT forms return without a value and cannot be
        // used in a function that returns a string.
        EXPECT_TRUE(doc.load(file));
        Node n = doc.documentElement().selectSingleNode(xpath);
        // The marker tells an absent key from one that is present but empty.
        return n ? n.text() : std::string("<missing>");
    }
};

} // namespace

TEST_F(TunerSettingsTest, MissingFileGivesEveryDefaultAndSaveWritesEverySavedKey) {
    CTunerSettings s;
    EXPECT_FALSE(s.Load(path));  // the shell's "not configured" needs to know
    ASSERT_EQ(s.m_arTuneProfiles.size(), 1u);
    EXPECT_EQ(s.GetCurProfile()->m_sName, "Default");
    EXPECT_EQ(s.m_sAudioRenderName, "Default DirectSound Device");
    EXPECT_EQ(s.m_sRecordedPath, plat::dataPath("\\Recorded TV"));
    EXPECT_EQ(s.m_sSBEPath, plat::dataPath("\\TimeShift"));
    // Load itself creates the default folders; nothing else in this test does.
    EXPECT_TRUE(plat::folderExists(s.m_sRecordedPath));
    EXPECT_TRUE(plat::folderExists(s.m_sSBEPath));
    ASSERT_TRUE(s.Save());

    // The order counts as well as the values, since the loop below compares by position. A new
    // saved key has to be entered here at the place where Save writes it.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"CaptureTVFormat", "0"},  // Load writes it back, so it comes first
        {"VideoCaptureIndex", "-1"}, {"TunerAudioMode", "0"}, {"TunerVideoPin", "-1"}, {"TunerAudioPin", "-1"},
        {"CompositeVideoPin", "-1"}, {"CompositeAudioPin", "-1"}, {"SuperVideoPin", "-1"},
        {"SuperAudioPin", "-1"}, {"StartInServerMode", "0"}, {"StartInClientMode", "0"}, {"ForceMPEG2", "0"},
        {"UseHardwareMute", "1"}, {"ServerIPName", CTunerSettings::kDefaultServerIPName},
        {"ServerUDPGrp", CTunerSettings::kDefaultUDPGroup}, {"ServerUDPPort", "10201"},
        {"ClientAudioFreq", "2"}, {"ServerEPGShare", ""}, {"InfoTrans", "20"},
        {"NETUDPGrp", CTunerSettings::kDefaultUDPGroup}, {"NETUDPPort", "10201"}, {"NETRate", "10000"},
        {"DefaultPin", "-1"}, {"CurrentTuneProfile", "Default"},
        {"VMRExclusiveMode", "0"}, {"VMRRenderlessMode", "0"}, {"VideoPostProcess", ""}, {"AudioPostProcess", ""},
        {"SendToGirder", "0"}, {"DefaultChannel", "3"}, {"DefaultChannelID", ""}, {"DCTSerialCtrl", "-1"},
        {"MuteChannelChange", "0"}, {"DelayChannelChange", "150"}, {"ChannelLock", "0"}, {"ChannelProg", ""},
        {"ChannelUpProg", ""}, {"ChannelDnProg", ""}, {"ChannelLastProg", ""}, {"ChannelSendDigit", "1"},
        {"ChannelMapFile", ""}, {"UseIRTuner", "0"}, {"IRTunerPath", ""}, {"IRDriverPath", ""},
        {"IRRemotePath", ""}, {"IRUseEnter", "0"}, {"IRDelay", "300"}, {"IRRepeat", "3"}, {"IRPad", "0"},
        {"IRPort", "1"}, {"IRSendDigit", "1"}, {"UseFreqs", "0"}, {"SaveSettingsPerChannel", "0"},
        {"AspectRatio", "0"}, {"ZoomPresX", "0"}, {"ZoomPresXLeft", "0"}, {"ZoomPresY", "0"},
        {"ZoomPresYTop", "0"}, {"CropPresLeft", "0"}, {"CropPresTop", "0"}, {"CropPresRight", "0"},
        {"CropPresBottom", "0"}, {"TunerConnectInput", "0"}, {"TunerInputType", "0"}, {"TunerMode", "1"},
        {"TunerConnection", "0"}, {"UseUSBUIRT", "0"}, {"UseHCWIR", "0"}, {"TuneProfiles", ""},
        {"BackColor", "0,0,0"}, {"FFDPreset", ""}, {"AudioLineConnection", "Line In"},
        {"ForceCapturePin", "1"}, {"UseSmartTee", "0"}, {"RecordingType", "0"},
        {"AudioRenderName", "Default DirectSound Device"}, {"WMProfile", ""}, {"VMRDeinterlace", ""},
        {"VMRDeinterlaceAlter", "2"}, {"WMDeinterlace", "0"}, {"WMInverseTelecine", "0"}, {"WMIndex", "1"},
        {"SaveScreenCap", "0"}, {"ScreenCapDelay", "0"}, {"MPEG2VideoDecoder", ""}, {"MPEG2AudioDecoder", ""},
        {"MPEGVideoEncoder", ""}, {"MPEGAudioEncoder", ""}, {"MPEGMuxer", ""}, {"VideoCodec", ""},
        {"VideoCodecKeyFrame", "-1"}, {"VideoCodecPFrame", "-1"}, {"VideoCodecQuality", "-1"},
        {"AudioCodec", ""}, {"AudioCodecChannels", "0"}, {"AudioCodecBytesPerSample", "0"},
        {"AudioCodecBytesPerSec", "0"}, {"AudioCodecFrequency", "0"}, {"UseVMR", "1"}, {"ForceVMR7", "0"},
        {"UseEVP", "0"}, {"UseSBE", "0"}, {"EnableCC", "0"}, {"UseTVOut", "0"}, {"UseVideoProcAmp", "0"}, {"SBESize", "20"},
        {"RecordedPath", plat::dataPath("\\Recorded TV")}, {"RecordedTVCats", ""},
        {"SBEPath", plat::dataPath("\\TimeShift")}, {"Capture_VideoBitRate", "4000"},
        {"Capture_VideoMode", "0"}, {"Capture_UseVBR", "0"}, {"DeinterlaceType", "0"},
        {"RecordedFileTemplate", "4"}, {"SaveInProgDir", "1"}, {"RecLeadIn", "0"}, {"RecLeadOut", "0"},
        {"GapSBE", "1"}, {"UseFileFDDShow", "0"}, {"FDD_AVI_Use", "0"}, {"FDD_AVI_Raw", "0"},
        {"FDD_AVI_Profile", "default"}, {"FDD_WMV_Use", "0"}, {"FDD_WMV_Raw", "0"},
        {"FDD_WMV_Profile", "default"}, {"FDD_MPEG_Use", "0"}, {"FDD_MPEG_Raw", "0"},
        {"FDD_MPEG_Profile", "default"}, {"GapPlay", "1"}, {"PlayerMPEG2VideoDecoder", "0"},
        {"PlayerMPEG2AudioDecoder", "0"}, {"FileAspectRatio", "0"}, {"FileZoomPresX", "0"},
        {"FileZoomPresXLeft", "0"}, {"FileZoomPresY", "0"}, {"FileZoomPresYTop", "0"},
    };
    Document doc;
    ASSERT_TRUE(doc.load(path));
    Node root = doc.documentElement();
    EXPECT_EQ(root.name(), "TV");
    std::vector<Node> keys = root.childElements();
    ASSERT_EQ(keys.size(), expected.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(keys[i].name(), expected[i].first) << "position " << i;
        EXPECT_EQ(keys[i].text(), expected[i].second) << expected[i].first;
    }
    // The built-in Default profile is stored in the keys directly under the root, so with no other
    // profile this element has no children.
    EXPECT_TRUE(root.firstChildElement("TuneProfiles").childElements().empty());

    // Loaded again, the file gives the same record and an equal file.
    CTunerSettings again;
    EXPECT_TRUE(again.Load(path));
    // Byte equality shows that a load followed by a save changes nothing, including the order of
    // the keys.
    ASSERT_TRUE(again.Save(path + ".2"));
    EXPECT_EQ(bytesOf(path), bytesOf(path + ".2"));
}

TEST_F(TunerSettingsTest, ValueTextRules) {
    struct Case {
        const char* text;
        int32_t asInt;
        bool asFlag;
    };
    // A number is read from optional blanks and a sign up to the first character that is not a
    // digit, so "  42abc" gives 42 and "0x1F" gives 0. Text without digits gives 0, and values out
    // of range are clamped to the int32 limits. A flag is true only for 1.
    const Case cases[] = {
        {"1", 1, true},         {"2", 2, false},          {"-1", -1, false},   {"true", 0, false},
        {"0x1F", 0, false},     {"  42abc", 42, false},   {"+7", 7, false},    {"", 0, false},
        {"99999999999", INT32_MAX, false},                {"-99999999999", INT32_MIN, false},
    };
    for (const Case& c : cases) {
        writeSettings(std::string("<TV><K>") + c.text + "</K></TV>");
        CTunerSettings s;
        ASSERT_TRUE(s.Load(path));
        // The fallback of 5 applies only when the key is absent; a key that is present but empty
        // gives 0. The flag read below likewise ignores its fallback of true.
        EXPECT_EQ(s.ReadInt("TV", "K", 5), c.asInt) << c.text;
        EXPECT_EQ(ReadXmlBool(s.GetDocument(), "TV", "K", true), c.asFlag) << c.text;
        EXPECT_EQ(s.ReadInt("TV", "Missing", 5), 5);
        EXPECT_EQ(s.ReadString("TV", "Missing", "d"), "d");
    }
}

TEST_F(TunerSettingsTest, FlagsOtherThanOneReadFalseAndSaveAsZero) {
    // SaveInProgDir is on by default, so reading it as false shows that a stored value other than
    // 1 switches a flag off.
    writeSettings("<TV><UseSBE>2</UseSBE><UseVMR>true</UseVMR><SaveInProgDir>-1</SaveInProgDir></TV>");
    CTunerSettings s;
    ASSERT_TRUE(s.Load(path));
    EXPECT_FALSE(s.m_bUseSBE);
    EXPECT_FALSE(s.m_bUseVMR);
    EXPECT_FALSE(s.m_bSaveInProgDir);
    ASSERT_TRUE(s.Save());
    EXPECT_EQ(keyText(path, "UseSBE"), "0");
    EXPECT_EQ(keyText(path, "UseVMR"), "0");
}

TEST_F(TunerSettingsTest, RootOfAnyNameAndFirstOfDuplicateKeys) {
    writeSettings("<Settings><InfoTrans>5</InfoTrans><SBESize>30</SBESize><InfoTrans>9</InfoTrans></Settings>");
    CTunerSettings s;
    ASSERT_TRUE(s.Load(path));
    EXPECT_EQ(s.m_nInfoTrans, 5);
    EXPECT_EQ(s.m_nSBESize, 30);
    s.m_nInfoTrans = 7;
    ASSERT_TRUE(s.Save());
    Document doc;
    ASSERT_TRUE(doc.load(path));
    EXPECT_EQ(doc.documentElement().name(), "Settings");
    std::vector<Node> infos = doc.documentElement().childElements("InfoTrans");
    // Only the first of two equal keys is read and rewritten: 5 becomes 7 while the 9 stays as it
    // was.
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_EQ(infos[0].text(), "7");
    EXPECT_EQ(infos[1].text(), "9");
}

TEST_F(TunerSettingsTest, WritesCreateDocumentAndRootNamedAfterSection) {
    CTunerSettings s;
    // No file was loaded, so there is no document yet and the fallback is returned.
    EXPECT_EQ(s.ReadInt("TV", "A", 3), 3);
    // The first write creates the document and names the root after its section, with the blank
    // turned into an underscore. Later calls use that root whatever section they name, so writing
    // A again under TV replaces 12 by 13 and adds no element.
    EXPECT_TRUE(s.WriteInt("My Section", "A", 12));
    EXPECT_TRUE(s.WriteString("TV", "B", "x < y & \"z\""));
    EXPECT_TRUE(s.WriteInt("TV", "A", 13));
    Node root = s.GetDocument()->documentElement();
    EXPECT_EQ(root.name(), "My_Section");
    EXPECT_EQ(root.childElements().size(), 2u);
    EXPECT_EQ(s.ReadInt("TV", "A", 0), 13);
    EXPECT_EQ(s.ReadString("TV", "B", ""), "x < y & \"z\"");
    // Keys are names, never path expressions.
    EXPECT_EQ(s.ReadInt("TV", "*", -4), -4);
    EXPECT_EQ(s.ReadInt("TV", "../A", -4), -4);
    EXPECT_FALSE(s.Save());  // no path to save to
}

// A text XML cannot hold must not make the saved file unreadable (the next Load would
// give every default and the next Save would write them over the user's settings).
TEST_F(TunerSettingsTest, TextsXmlCannotHoldAreSavedReadably) {
    struct Case {
        const char* text;
        const char* stored;
    };
    // Some literals are split because a hex escape takes in every hex digit after it: the A after
    // \x1F and the c after \xBF would become part of the escape. In the third text E4 A1 begins a
    // three-byte sequence that the hyphen breaks off, so each byte turns into a character of its
    // own.
    const Case cases[] = {
        {"Card\x01\x1F" "A", "CardA"},                      // control characters dropped
        {"Tab\tkept", "Tab\tkept"},
        {"Caf\xE9 \xE4\xA1-", "Caf\xC3\xA9 \xC3\xA4\xC2\xA1-"},  // stray bytes read as ISO-8859-1
        {"no\xEF\xBF\xBF" "char", "nochar"},                  // U+FFFF
        {"Caf\xC3\xA9", "Caf\xC3\xA9"},
    };
    for (const Case& c : cases) {
        CTunerSettings s;
        // The file does not exist at this point, so the result is false and is not checked; the
        // call is there for the defaults.
        s.Load(path);
        s.m_sAudioLineConnection = c.text;
        // A second profile is needed because its name is stored as an attribute, which tests that
        // route in addition to element text.
        s.m_arTuneProfiles.push_back(CTuneProfile{});
        s.m_arTuneProfiles.back().m_sName = c.text;
        ASSERT_TRUE(s.Save());
        CTunerSettings back;
        ASSERT_TRUE(back.Load(path)) << c.text;
        EXPECT_EQ(back.m_sAudioLineConnection, c.stored);
        ASSERT_EQ(back.m_arTuneProfiles.size(), 2u);
        EXPECT_EQ(back.m_arTuneProfiles[1].m_sName, c.stored);
        // Otherwise the next round would load this profile, add another one, and end up with
        // three.
        ASSERT_TRUE(plat::removeFile(path));
    }
}

TEST_F(TunerSettingsTest, CurrentProfileChoice) {
    // After loading, index 0 is the Default built from the root keys, 1 is Cable and 2 is the
    // stored Default.
    const char* profiles = "<TuneProfiles><Profile name='Cable'><TunerConnectInput>1</TunerConnectInput></Profile>"
                           "<Profile><IRDelay>1</IRDelay></Profile><Profile name='Default'/></TuneProfiles>";
    struct Case {
        const char* current;
        const char* chosen;
        int input;
    };
    const Case cases[] = {{"cable", "Cable", 1}, {"DEFAULT", "Default", 0}, {"Nowhere", "Default", 0}};
    for (const Case& c : cases) {
        writeSettings(std::string("<TV><CurrentTuneProfile>") + c.current + "</CurrentTuneProfile>" + profiles + "</TV>");
        CTunerSettings s;
        ASSERT_TRUE(s.Load(path));
        // The nameless profile is skipped; a second "Default" is one more profile.
        ASSERT_EQ(s.m_arTuneProfiles.size(), 3u);
        EXPECT_EQ(s.m_arTuneProfiles[2].m_sName, "Default");
        EXPECT_EQ(s.GetCurProfile()->m_sName, c.chosen) << c.current;
        EXPECT_EQ(s.GetCurProfile()->m_nTunerConnectInput, c.input);
        // Compares addresses because two profiles are called Default. Both a match on DEFAULT and
        // the fallback for an unknown name must give index 0, not 2.
        EXPECT_EQ(s.GetCurProfile(), &s.m_arTuneProfiles[std::string(c.chosen) == "Cable" ? 1 : 0]);
    }
    CTunerSettings s;
    ASSERT_TRUE(s.Load(path));
    // The match ignores case, but the setting takes the profile's own spelling, so Cable is saved
    // and not CABLE.
    EXPECT_TRUE(s.SelectProfile("CABLE"));
    EXPECT_EQ(s.m_sCurrentTuneProfile, "Cable");
    ASSERT_TRUE(s.Save());
    Document doc;
    ASSERT_TRUE(doc.load(path));
    std::vector<Node> saved = doc.documentElement().firstChildElement("TuneProfiles").childElements();
    ASSERT_EQ(saved.size(), 2u);  // the nameless profile is gone
    EXPECT_EQ(saved[0].attributeOr("name"), "Cable");
    EXPECT_EQ(keyText(path, "CurrentTuneProfile"), "Cable");
}

TEST_F(TunerSettingsTest, ProfilesSaveAndReloadEqualAndKeepOtherProgramsKeys) {
    writeSettings(
        "<TV><CaptureWidth>720</CaptureWidth><ProcAmp_VMR_3>55</ProcAmp_VMR_3><UseUSBUIRT>1</UseUSBUIRT>"
        "<DTVChannels><Channel number='30' subchannels='1,2'/></DTVChannels>"
        "<VideoCaptureIndex>2</VideoCaptureIndex><PlayerMPEG2VideoDecoder>4</PlayerMPEG2VideoDecoder>"
        "<TuneProfiles><Profile name='Sat'><UseHCWIR>1</UseHCWIR><DefaultChannelID>I10.1</DefaultChannelID>"
        "</Profile></TuneProfiles></TV>");
    CTunerSettings s;
    ASSERT_TRUE(s.Load(path));
    ASSERT_EQ(s.m_arTuneProfiles.size(), 2u);
    EXPECT_EQ(s.m_arTuneProfiles[0].m_nUseUSBUIRT, 1);
    EXPECT_EQ(s.m_arTuneProfiles[1].m_nUseHCWIR, 1);
    EXPECT_EQ(s.m_arTuneProfiles[1].m_sDefaultChannelID, "I10.1");

    // A reference into the vector: the push_back below may move the elements, so it must not be
    // used after that. The later change therefore goes through the index again.
    CTuneProfile& sat = s.m_arTuneProfiles[1];
    sat.m_sChannelProg = "/usr/bin/change \"%d\"";
    sat.m_nIRDelay = 123;
    sat.m_bUseFreqs = true;
    sat.m_arChanSettings[0].m_nCropPresBottom = -8;
    sat.m_nTunerMode = 16;
    CTuneProfile extra;
    extra.m_sName = "Caf\xC3\xA9 & <more>";
    extra.m_nDefaultChannel = 44;  // no preset entry: no preset keys are written
    s.m_arTuneProfiles.push_back(extra);
    // Profile 0 is saved in the root keys and the others as Profile elements, so changing one of
    // each kind covers both ways of writing.
    s.m_arTuneProfiles[0].m_nDelayChannelChange = 999;
    ASSERT_TRUE(s.Save());

    CTunerSettings r;
    ASSERT_TRUE(r.Load(path));
    ASSERT_EQ(r.m_arTuneProfiles.size(), 3u);
    EXPECT_EQ(r.m_arTuneProfiles[0], s.m_arTuneProfiles[0]);
    EXPECT_EQ(r.m_arTuneProfiles[1], s.m_arTuneProfiles[1]);
    extra.m_arChanSettings.assign(1, CChanSettings{});  // Load gives every profile one entry
    EXPECT_EQ(r.m_arTuneProfiles[2], extra);

    // Keys this record does not know stay as stored; the ones it writes keep their values.
    EXPECT_EQ(keyText(path, "CaptureWidth"), "720");
    EXPECT_EQ(keyText(path, "ProcAmp_VMR_3"), "55");
    EXPECT_EQ(keyText(path, "DTVChannels/Channel/@subchannels"), "1,2");
    EXPECT_EQ(keyText(path, "VideoCaptureIndex"), "2");
    EXPECT_EQ(keyText(path, "PlayerMPEG2VideoDecoder"), "4");
    // The name in the path picks out the Sat profile's own key; the root has a key with the same
    // name for profile 0.
    EXPECT_EQ(keyText(path, "TuneProfiles/Profile[@name='Sat']/UseHCWIR"), "1");
    EXPECT_EQ(keyText(path, "TuneProfiles/Profile[@name='Sat']/DefaultChannelID"), "I10.1");
}

TEST_F(TunerSettingsTest, DerivedValues) {
    struct Case {
        const char* body;
        std::function<void(const CTunerSettings&)> check;
    };
    // Colour parts fill the value from the low byte up: 10,20,30 gives 0x1E140A, and a fourth part
    // is ignored. Empty parts are skipped, so "1,,2" is red 1 and green 2, and 300 keeps its low
    // byte, 300 - 256 = 44. Exclusive mode turns renderless mode on, but ForceVMR7 cancels both.
    // Recording type 2 falls back to 0 with a smart tee or without the capture pin.
    const Case cases[] = {
        {"<BackColor>255</BackColor>", [](auto& s) { EXPECT_EQ(s.m_clrBackColor, 0x0000FFu); }},
        {"<BackColor>1,,2</BackColor>", [](auto& s) { EXPECT_EQ(s.m_clrBackColor, 0x000201u); }},
        {"<BackColor>300,0,0</BackColor>", [](auto& s) { EXPECT_EQ(s.m_clrBackColor, 44u); }},
        {"<BackColor>10,20,30,40</BackColor>", [](auto& s) { EXPECT_EQ(s.m_clrBackColor, 0x1E140Au); }},
        {"<VMRExclusiveMode>1</VMRExclusiveMode>",
         [](auto& s) { EXPECT_TRUE(s.m_bVMRRenderlessMode && s.m_bVMRExclusiveMode); }},
        {"<VMRExclusiveMode>1</VMRExclusiveMode><ForceVMR7>1</ForceVMR7>",
         [](auto& s) { EXPECT_FALSE(s.m_bVMRRenderlessMode || s.m_bVMRExclusiveMode); }},
        {"<VMRRenderlessMode>1</VMRRenderlessMode><UseVMR>0</UseVMR>",
         [](auto& s) { EXPECT_FALSE(s.m_bVMRRenderlessMode); }},
        {"<RecordingType>2</RecordingType><UseSmartTee>1</UseSmartTee>",
         [](auto& s) { EXPECT_EQ(s.m_nRecordingType, 0); }},
        {"<RecordingType>2</RecordingType><ForceCapturePin>0</ForceCapturePin>",
         [](auto& s) { EXPECT_EQ(s.m_nRecordingType, 0); }},
        {"<RecordingType>2</RecordingType>", [](auto& s) { EXPECT_EQ(s.m_nRecordingType, 2); }},
        {"<TunerVideoPin>4</TunerVideoPin>", [](auto& s) { EXPECT_EQ(s.m_nDefaultPin, 4); }},
        {"<VideoPostProcess>  ffdshow raw \t</VideoPostProcess>",
         [](auto& s) { EXPECT_EQ(s.m_sVideoPostProcess, "ffdshow raw"); }},
        {"<VMRDeinterlace>{5a54a0c9-c7ec-4bd9-8ede-f3c75dc4393b}</VMRDeinterlace>",
         [](auto& s) { EXPECT_EQ(s.m_guidVMRDeinterlace.toString(), "{5A54A0C9-C7EC-4BD9-8EDE-F3C75DC4393B}"); }},
        {"<VMRDeinterlace>bob</VMRDeinterlace>", [](auto& s) { EXPECT_TRUE(s.m_guidVMRDeinterlace.isNull()); }},
        {"<RecordedTVCats>Films</RecordedTVCats>", [](auto& s) {
             // With categories stored and no path, the path stays empty, and the default folder
             // must not be created either.
             EXPECT_EQ(s.m_sRecordedPath, "");
             EXPECT_FALSE(plat::folderExists(plat::dataPath("\\Recorded TV")));
         }},
        {"<RecordedPath>/srv/tv</RecordedPath><SBEPath>/srv/ts</SBEPath>", [](auto& s) {
             EXPECT_EQ(s.m_sRecordedPath, "/srv/tv");
             EXPECT_EQ(s.m_sSBEPath, "/srv/ts");
             EXPECT_FALSE(plat::folderExists(plat::dataPath("\\TimeShift")));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // Folders left by an earlier case would spoil the checks that a load does not create them.
        plat::removeTree(plat::dataPath("\\Recorded TV"));
        plat::removeTree(plat::dataPath("\\TimeShift"));
        writeSettings(std::string("<TV>") + c.body + "</TV>");
        CTunerSettings s;
        ASSERT_TRUE(s.Load(path));
        c.check(s);
    }

    writeSettings("<TV><BackColor>1,,2</BackColor><RecordingType>2</RecordingType><UseSmartTee>1</UseSmartTee>"
                  "<VMRDeinterlace>{5a54a0c9-c7ec-4bd9-8ede-f3c75dc4393b}</VMRDeinterlace></TV>");
    CTunerSettings s;
    ASSERT_TRUE(s.Load(path));
    ASSERT_TRUE(s.Save());
    // Save writes the derived values and not the text that was read: the empty colour part is gone
    // and the missing third one is written as 0. Likewise recording type 2 comes back as 0.
    EXPECT_EQ(keyText(path, "BackColor"), "1,2,0");
    EXPECT_EQ(keyText(path, "RecordingType"), "0");
    EXPECT_EQ(keyText(path, "VMRDeinterlace"), "{5A54A0C9-C7EC-4BD9-8EDE-F3C75DC4393B}");
}

TEST_F(TunerSettingsTest, AudioRendererMustBeInstalled) {
    // Makes Speakers the one renderer on offer. The stored name has to match it exactly, so
    // lower-case speakers is replaced by the default just like the unknown HDMI.
    useDevices({device(plat::DeviceCategory::AudioRenderer, "Speakers")});
    for (auto [stored, loaded] : {std::pair{"Speakers", "Speakers"}, std::pair{"speakers", "Default DirectSound Device"},
                                  std::pair{"HDMI", "Default DirectSound Device"}}) {
        writeSettings(std::string("<TV><AudioRenderName>") + stored + "</AudioRenderName></TV>");
        CTunerSettings s;
        ASSERT_TRUE(s.Load(path));
        EXPECT_EQ(s.m_sAudioRenderName, loaded) << stored;
    }
}

TEST_F(TunerSettingsTest, EncoderKeysOfTheOneCardAreWrittenByLoad) {
    const std::string card = "Hauppauge WinTV PVR PCI II";
    ASSERT_TRUE(plat::makeFolders(TunerFolder(card)));
    write(TunerSettingsPath(card), "<TV><HPPSETS_Bitrate2>2000</HPPSETS_Bitrate2></TV>");
    CTunerSettings s;
    ASSERT_TRUE(s.Load(TunerSettingsPath(card)));
    // Looks at the document in memory: nothing has been saved, so any added keys come from Load
    // itself.
    Node root = s.GetDocument()->documentElement();
    int hpp = 0;
    for (Node k : root.childElements())
        hpp += plat::istartsWith(k.name(), "HPPSETS_");
    EXPECT_EQ(hpp, 13);
    // A stored value is kept, and only the absent keys are filled in, such as 15000 for Bitrate3.
    EXPECT_EQ(s.ReadInt("TV", "HPPSETS_Bitrate2", 0), 2000);
    EXPECT_EQ(s.ReadInt("TV", "HPPSETS_Bitrate3", 0), 15000);

    CTunerSettings other;
    other.Load(path);
    // Card A gets no such keys, so the read returns its own fallback of -5.
    EXPECT_EQ(other.ReadInt("TV", "HPPSETS_OutputType", -5), -5);
}

TEST_F(TunerSettingsTest, KilledWriterLeavesTheOldFile) {
    writeSettings("<TV><InfoTrans>33</InfoTrans></TV>");
    const std::string before = bytesOf(path);
    // The save runs in a child process because the signal ends the whole process, which would
    // otherwise take the test run with it.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The save is killed part-way through writing: the file size limit is far below
        // what Save writes.
        rlimit core{0, 0};
        setrlimit(RLIMIT_CORE, &core);
        // Writing past 512 bytes raises SIGXFSZ, whose default action kills the process. The core
        // limit above keeps that from leaving a core file.
        rlimit fsize{512, 512};
        setrlimit(RLIMIT_FSIZE, &fsize);
        CTunerSettings s;
        s.Load(path);
        s.m_nInfoTrans = 44;
        s.Save();
        // Reached only if the save was not killed. _exit ends the child without running the test
        // program's own clean-up, and the parent then fails on WIFSIGNALED.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    // This holds only as long as Save does not write straight into the existing file; truncating
    // it first would already lose the 33.
    EXPECT_EQ(bytesOf(path), before);
    CTunerSettings s;
    ASSERT_TRUE(s.Load(path));
    EXPECT_EQ(s.m_nInfoTrans, 33);
}

TEST_F(TunerSettingsTest, SettingsOfCaptureDeviceN) {
    CCaptureDeviceList list;
    auto d = std::make_unique<CCaptureDevice>();
    // The question mark becomes a blank and is trimmed off, so the settings are found under Card
    // A.
    d->m_sDeviceName = "Card A?";
    list.Add(std::move(d));
    writeSettings("<TV><SBESize>77</SBESize></TV>");
    std::unique_ptr<CTunerSettings> s = LoadTunerSettings(list, 0);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->GetFilePath(), path);  // "Card A?" is filed as "Card A"
    EXPECT_EQ(s->m_nSBESize, 77);
    // The list has one device, so index 1 is just past the end; there, as below zero, the result
    // is null and not a record of defaults.
    EXPECT_FALSE(LoadTunerSettings(list, 1));
    EXPECT_FALSE(LoadTunerSettings(list, -1));
}

TEST(MakeSafeFileName, ReplacesReservedCharactersAndTrims) {
    // Each reserved character becomes one blank, and only the ends are trimmed, so blanks inside
    // stay: in "a:/b?" the colon and slash leave two between a and b. A dot counts as reserved and
    // a comma does not, which is why ".." ends up empty.
    const std::pair<std::string, std::string> cases[] = {
        {"  a:/b?  ", "a  b"},
        {"Card.1 \"x\" 'y' ;|<>*\\", "Card 1  x   y"},
        {"..", ""},
        {"FusionHDTV, HDTV", "FusionHDTV, HDTV"},
    };
    for (auto [in, out] : cases) {
        // The function changes its argument in place and also returns the result, so both are
        // checked.
        std::string s = in;
        EXPECT_EQ(MakeSafeFileName(s), out) << in;
        EXPECT_EQ(s, out);
    }
    // The dots and slashes turn into six blanks that are trimmed away, so a name with parent steps
    // still gives a single folder below Tuners.
    EXPECT_EQ(TunerFolder("../../etc"), plat::dataPath("\\TV\\Tuners\\etc"));
}
