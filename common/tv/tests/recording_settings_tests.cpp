// What the recording service reads from a tuner's Settings.xml beyond the other programs.
#include "tv/TunerSettings.h"
#include "tv/TvPaths.h"

#include "tv_test_util.h"

using namespace tvtest;

namespace {

class RecordingSettingsTest : public TvTest {
protected:
    // Initialised when the fixture object is built, before SetUp runs; this only forms the path,
    // and the folder is made later.
    std::string path = TunerSettingsPath("Card R");
    void SetUp() override {
        TvTest::SetUp();
        ASSERT_TRUE(plat::makeFolders(TunerFolder("Card R")));
    }
};

TEST_F(RecordingSettingsTest, DigitalChannelsAndDecodersAsNumbers) {
    write(path, "<TV><MPEG2VideoDecoder>2</MPEG2VideoDecoder>"
                "<DTVChannels><Channel number=\"21\" subchannels=\"3,4,5\"/>"
                "<Channel subchannels=\"1\"/>"
                "<Channel number=\"22\"/>"
                "<Channel number=\"23\" subchannels=\" 7 \"/></DTVChannels></TV>");
    CTunerSettings s;
    ASSERT_TRUE(s.Load(path));
    EXPECT_EQ(s.m_nMPEG2VideoDecoder, 2);
    EXPECT_EQ(s.m_nMPEG2AudioDecoder, 2);  // follows the video decoder when missing
    ASSERT_EQ(s.m_arDTVChannels.size(), 3u);  // the channel without number is left out
    // The first subchannel goes into its own field and the others into the list, so "3,4,5" gives
    // 3 and {4, 5}. Without the attribute the field is -1 and the list is empty, and blanks around
    // a number are dropped.
    EXPECT_EQ(s.m_arDTVChannels[0], (CDTVChannelSetting{21, 3, {4, 5}}));
    EXPECT_EQ(s.m_arDTVChannels[1], (CDTVChannelSetting{22, -1, {}}));
    EXPECT_EQ(s.m_arDTVChannels[2], (CDTVChannelSetting{23, 7, {}}));

    // Saving keeps the list; a missing file gives the defaults.
    ASSERT_TRUE(s.Save());
    CTunerSettings again;
    ASSERT_TRUE(again.Load(path));
    EXPECT_EQ(again.m_arDTVChannels, s.m_arDTVChannels);
    CTunerSettings none;
    // Load returns false here but still leaves a complete record, so the caller can go on with the
    // defaults.
    EXPECT_FALSE(none.Load(TunerSettingsPath("No Card")));
    EXPECT_TRUE(none.m_arDTVChannels.empty());
    EXPECT_EQ(none.m_nMPEG2VideoDecoder, 0);
    EXPECT_EQ(none.m_nRecordedFileTemplate, 4);
    EXPECT_TRUE(none.m_bSaveInProgDir);
    EXPECT_FALSE(none.m_bSaveScreenCap);
    EXPECT_EQ(none.m_nScreenCapDelay, 0);
    EXPECT_EQ(none.m_sAudioRenderName, "Default DirectSound Device");
}

TEST_F(RecordingSettingsTest, UseSbeOnlyWhenOne) {
    // A flag is on only for the text 1; a 2 does not count as true.
    for (auto [text, on] : {std::pair{"1", true}, {"2", false}, {"0", false}}) {
        write(path, std::string("<TV><UseSBE>") + text + "</UseSBE><AudioRenderName>Nowhere</AudioRenderName></TV>");
        CTunerSettings s;
        ASSERT_TRUE(s.Load(path));
        EXPECT_EQ(s.m_bUseSBE, on) << text;
        // Nowhere is not among the installed renderers, so the stored name is replaced on loading.
        EXPECT_EQ(s.m_sAudioRenderName, "Default DirectSound Device");
    }
}

} // namespace
