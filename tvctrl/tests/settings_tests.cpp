// The controller's settings: every key read with its value or default, tune profiles,
// and a save that reads back equal.
#include <gtest/gtest.h>

#include "SettingsAccess.h"
#include "TVCont.h"
#include "plat/base.h"
#include "plat/xml/dom.h"
#include "tv/SettingsDoc.h"
#include "tvctrl_fixture.h"

namespace {

// Checks how a controller turns a settings document into its fields and back again. Most tests
// build a parsed document, hand it to a controller and load, then compare fields with literal
// values; the others drive a bare controller to show what single writes do to a document. The
// round-trip test closes the circle: it saves the loaded controller, parses the saved text into
// new controllers and compares those with the first. The document has to be set before the load,
// since a load with no document yields only defaults.
struct Loaded {
    // Declared before the controller on purpose: members are destroyed in reverse order, so the
    // document that the controller's settings handle points to outlives the controller.
    plat::xml::Document doc;
    CTVCont ctl;
    // A constructor cannot use the ASSERT macros, which return from the function, so a parse
    // failure is only recorded here and the load still runs. Later failures in the same test may
    // then just be consequences of the bad text.
    explicit Loaded(const std::string& xml) {
        EXPECT_TRUE(doc.loadXml(xml));
        ctl.SetSettingsDocument(LocalSettingsDoc(&doc));
        ctl.LoadSettings();
    }
};

// Uses EXPECT because ASSERT cannot return from a function with a result. An unreadable file
// therefore marks the test as failed and yields an empty string instead of stopping it.
std::string Golden() {
    auto text = plat::readFile(std::string(NDX_TEST_DATA) + "/Settings-full.xml");
    EXPECT_TRUE(text.has_value());
    return text.value_or("");
}

// The document has a root and nothing under it, so each value below is the fallback used by the
// load itself. Changing a default in the controller means changing it here too.
TEST(TvSettings, EveryKeyMissingGivesTheDefaults) {
    Loaded l("<TV/>");
    const CTVCont& c = l.ctl;
    EXPECT_EQ(c.m_nTunerVideoPin, -1);
    EXPECT_EQ(c.m_nTunerAudioPin, -1);
    EXPECT_EQ(c.m_nCompositeVideoPin, -1);
    EXPECT_EQ(c.m_nSuperAudioPin, -1);
    EXPECT_EQ(c.m_nDefaultPin, -1);
    EXPECT_EQ(c.m_nServerUDPPort, 10201);
    EXPECT_EQ(c.m_nNETUDPPort, 10201);
    EXPECT_EQ(c.m_nNETRate, 10000);
    EXPECT_EQ(c.m_nClientAudioFreq, 2);
    // Only checked for being filled in, because this test does not pin the default host name to a
    // fixed text.
    EXPECT_FALSE(c.m_sServerIPName.empty());
    // Compares the two group defaults with each other, so the default address can change as long
    // as both change together.
    EXPECT_EQ(c.m_sServerUDPGrp, c.m_sNETUDPGrp);
    EXPECT_TRUE(c.m_bUseHardwareMute);
    EXPECT_TRUE(c.m_bForceMPEG2);
    EXPECT_EQ(c.m_sAudioLineConnection, "Line In");
    EXPECT_EQ(c.m_crBackColor, 0u);
    EXPECT_TRUE(c.m_bForceCapturePin);
    EXPECT_FALSE(c.m_bUseSmartTee);
    EXPECT_EQ(c.m_sAudioRenderName, "Default DirectSound Device");
    EXPECT_TRUE(c.m_guidVMRDeinterlace.isNull());
    EXPECT_EQ(c.m_nVMRDeinterlaceAlter, 2);
    EXPECT_EQ(c.m_nWMIndex, 1);
    EXPECT_EQ(c.m_nVideoCodecKeyFrame, -1);
    EXPECT_EQ(c.m_nVideoCodecQuality, -1);
    EXPECT_TRUE(c.m_bUseVMR);
    // The flags are joined with "or", so one wrongly set flag fails the line without telling which
    // one it was.
    EXPECT_FALSE(c.m_bForceVMR7 || c.m_bUseEVP || c.m_bUseSBE || c.m_bVMRRenderlessMode);
    EXPECT_EQ(c.m_nSBESize, 20);
    EXPECT_EQ(c.m_nCaptureVideoBitRate, 4000);
    EXPECT_EQ(c.m_nRecordedFileTemplate, 4);
    EXPECT_TRUE(c.m_bSaveInProgDir);
    EXPECT_EQ(c.m_nGapSBE, 1);
    EXPECT_TRUE(c.m_sMPEG2VideoDecoder.empty());
    // ASSERT, not EXPECT: the next line indexes the list, which would be undefined behaviour on an
    // empty one.
    ASSERT_EQ(c.m_aTuneProfiles.size(), 1u);
    const CTVTuneProfile& p = *c.m_aTuneProfiles[0];
    // Compares addresses: the current profile is a pointer to the list's own entry, not a copy, so
    // an edit through either is seen by both.
    EXPECT_EQ(c.m_pCurProfile, &p);
    EXPECT_EQ(p.m_sName, "Default");
    EXPECT_EQ(p.m_nDelayChannelChange, 150);
    EXPECT_TRUE(p.m_bChannelSendDigit);
    EXPECT_EQ(p.m_nIRDelay, 300);
    EXPECT_EQ(p.m_nIRRepeat, 3);
    EXPECT_EQ(p.m_nIRPad, 0);
    EXPECT_EQ(p.m_nIRPort, 1);
    EXPECT_TRUE(p.m_bIRSendDigit);
    EXPECT_EQ(p.m_nDCTSerialCtrl, -1);
    EXPECT_EQ(p.m_nDefaultChannel, 3);
    EXPECT_FALSE(p.m_bMuteChannelChange || p.m_bUseFreqs || p.m_bSendToGirder || p.m_bIRUseEnter);
    EXPECT_TRUE(p.m_sChannelProg.empty() && p.m_sIRDriverPath.empty());
    ASSERT_EQ(p.m_aPresets.size(), 1u);
    // Even without stored presets a profile holds one, equal to a value-initialised preset.
    EXPECT_EQ(p.m_aPresets[0], CTVZoomPreset{});
}

// Covers a controller that was never given a document: loading still fills in the defaults, and a
// single write is enough to bring a document into being.
TEST(TvSettings, NoDocumentReadsDefaultsAndTheFirstWriteMakesOne) {
    CTVCont c;
    c.LoadSettings();
    EXPECT_EQ(c.m_nSBESize, 20);
    EXPECT_EQ(c.m_aTuneProfiles.size(), 1u);
    // The section name becomes the new root element. A space is not allowed in an XML element
    // name, so "Tuner One" has to turn into "Tuner_One".
    c.SetSettingInt("Tuner One", "SBESize", 30);
    ASSERT_TRUE(c.SettingsDocument());
    SettingsNode root = c.SettingsDocument()->Root();
    ASSERT_TRUE(root);
    EXPECT_EQ(root.local.name(), "Tuner_One");
    // Reads through another section name than the one written, and still gets 30. The fallback of
    // 0 differs from 30, so a lookup that missed would show.
    EXPECT_EQ(c.GetSettingInt("TV", "SBESize", 0), 30);
}

TEST(TvSettings, GoldenDocumentGivesItsValues) {
    Loaded l(Golden());
    const CTVCont& c = l.ctl;
    EXPECT_EQ(c.m_nTunerVideoPin, 4);
    EXPECT_EQ(c.m_nTunerAudioMode, 2);
    EXPECT_EQ(c.m_nTunerAudioPin, 9);
    EXPECT_EQ(c.m_nCompositeVideoPin, 5);
    EXPECT_EQ(c.m_nCompositeAudioPin, 6);
    EXPECT_EQ(c.m_nSuperVideoPin, 7);
    EXPECT_EQ(c.m_nSuperAudioPin, 10);
    EXPECT_EQ(c.m_sFFDPreset, "Sharp");
    EXPECT_EQ(c.m_nStartInServerMode, 1);
    EXPECT_FALSE(c.m_bUseHardwareMute);
    EXPECT_EQ(c.m_sServerIPName, "tuner-box");
    EXPECT_EQ(c.m_sServerUDPGrp, "239.1.2.3");
    EXPECT_EQ(c.m_nServerUDPPort, 1234);
    EXPECT_EQ(c.m_nClientAudioFreq, 1);
    EXPECT_EQ(c.m_sServerEPGShare, "//box/epg");
    EXPECT_EQ(c.m_sNETUDPGrp, "239.4.5.6");
    EXPECT_EQ(c.m_nNETUDPPort, 4321);
    EXPECT_EQ(c.m_nNETRate, 8000);
    EXPECT_EQ(c.m_nDefaultPin, 5);
    EXPECT_EQ(c.m_nCaptureTVFormat, 16);
    EXPECT_EQ(c.m_sVideoPostProcess, "Sharpen Filter");
    EXPECT_EQ(c.m_sAudioPostProcess, "Night Mode");
    // Exclusive mode with the mixing renderer 9 makes the presenter renderless.
    EXPECT_TRUE(c.m_bVMRExclusiveMode);
    EXPECT_TRUE(c.m_bVMRRenderlessMode);
    EXPECT_EQ(c.m_sAudioLineConnection, "Aux");
    // The first component sits in the lowest byte: 10 + 20 * 256 + 30 * 65536 = 1971210, or
    // 0x1E140A.
    EXPECT_EQ(c.m_crBackColor, 10u + 20u * 256u + 30u * 65536u);
    // The value 2 survives here, whereas the odd-values test below combines it with UseSmartTee
    // set and gets 0.
    EXPECT_EQ(c.m_nRecordingType, 2);
    EXPECT_EQ(c.m_sAudioRenderName, "Default DirectSound Device");  // not installed
    EXPECT_EQ(c.m_guidVMRDeinterlace.toString(), "{335AA36E-7884-43A4-9C91-7F87FAF3E37E}");
    EXPECT_EQ(c.m_nVMRDeinterlaceAlter, 1);
    EXPECT_EQ(c.m_nWMDeinterlace, 3);
    EXPECT_EQ(c.m_nWMInverseTelecine, 4);
    EXPECT_EQ(c.m_nWMIndex, 0);
    EXPECT_TRUE(c.m_bSaveScreenCap);
    EXPECT_EQ(c.m_nScreenCapDelay, 7);
    EXPECT_EQ(c.m_sMPEG2VideoDecoder, "Ulead MPEG Video Decoder");
    EXPECT_EQ(c.m_sMPEG2AudioDecoder, "My Audio Decoder");
    EXPECT_EQ(c.m_sMPEGVideoEncoder, "Video Enc");
    EXPECT_EQ(c.m_sMPEGAudioEncoder, "Audio Enc");
    EXPECT_EQ(c.m_sMPEGMuxer, "Muxer");
    EXPECT_EQ(c.m_sVideoCodec, "Codec V");
    EXPECT_EQ(c.m_nVideoCodecKeyFrame, 15);
    EXPECT_EQ(c.m_nVideoCodecPFrame, 3);
    EXPECT_EQ(c.m_nVideoCodecQuality, 80);
    EXPECT_EQ(c.m_sAudioCodec, "Codec A");
    EXPECT_EQ(c.m_nAudioCodecChannels, 2);
    EXPECT_EQ(c.m_nAudioCodecBytesPerSample, 4);
    EXPECT_EQ(c.m_nAudioCodecBytesPerSec, 192000);
    EXPECT_EQ(c.m_nAudioCodecFrequency, 48000);
    EXPECT_TRUE(c.m_bUseSBE && c.m_bEnableCC && c.m_bUseVideoProcAmp && c.m_bUseTVOut);
    EXPECT_EQ(c.m_nSBESize, 40);
    EXPECT_EQ(c.m_sRecordedPath, "/srv/recordings");
    EXPECT_EQ(c.m_sSBEPath, "/srv/timeshift");
    EXPECT_EQ(c.m_nCaptureVideoBitRate, 6000);
    EXPECT_EQ(c.m_nCaptureVideoMode, 2);
    EXPECT_EQ(c.m_nCaptureUseVBR, 1);
    EXPECT_EQ(c.m_nDeinterlaceType, 2);
    EXPECT_EQ(c.m_nRecordedFileTemplate, 2);
    EXPECT_FALSE(c.m_bSaveInProgDir);
    EXPECT_EQ(c.m_nGapSBE, 30);
    EXPECT_EQ(c.m_nTunerVideoStandard, 16);
    EXPECT_EQ(c.m_nTunerCountryCode, 44);

    // "Default" from the root, then the named profiles; the one without a name is skipped.
    ASSERT_EQ(c.m_aTuneProfiles.size(), 3u);
    // The root's own keys form entry 0, ahead of the named profiles, so the indexes below follow
    // that order.
    const CTVTuneProfile& d = *c.m_aTuneProfiles[0];
    EXPECT_EQ(d.m_sName, "Default");
    EXPECT_TRUE(d.m_bSendToGirder);
    EXPECT_EQ(d.m_nDefaultChannel, 12);
    EXPECT_EQ(d.m_nDCTSerialCtrl, 2);
    EXPECT_TRUE(d.m_bMuteChannelChange);
    EXPECT_EQ(d.m_nDelayChannelChange, 400);
    EXPECT_EQ(d.m_nChannelLock, 3);
    EXPECT_EQ(d.m_sChannelProg, "/usr/bin/tune [c]");
    EXPECT_EQ(d.m_sChannelUpProg, "/usr/bin/up");
    EXPECT_EQ(d.m_sChannelDnProg, "/usr/bin/down");
    EXPECT_EQ(d.m_sChannelLastProg, "/usr/bin/last");
    EXPECT_FALSE(d.m_bChannelSendDigit);
    EXPECT_EQ(d.m_sChannelMapFile, "map.xml");
    EXPECT_EQ(d.m_nUseIRTuner, 1);
    EXPECT_EQ(d.m_sIRTunerPath, "/opt/ir/tuner");
    EXPECT_EQ(d.m_sIRDriverPath, "/opt/ir/driver.so");
    EXPECT_EQ(d.m_sIRRemotePath, "/opt/ir/remote.ini");
    EXPECT_TRUE(d.m_bIRUseEnter);
    EXPECT_EQ(d.m_nIRDelay, 250);
    EXPECT_EQ(d.m_nIRRepeat, 2);
    EXPECT_EQ(d.m_nIRPad, 3);
    EXPECT_EQ(d.m_nIRPort, 4);
    EXPECT_FALSE(d.m_bIRSendDigit);
    EXPECT_TRUE(d.m_bUseFreqs);
    EXPECT_TRUE(d.m_bSaveSettingsPerChannel);
    EXPECT_EQ(d.m_nUseUSBUIRT, 1);
    EXPECT_EQ(d.m_nUseHCWIR, 1);
    EXPECT_EQ(d.m_nTunerConnectInput, 1);
    EXPECT_EQ(d.m_nTunerInputType, 1);
    EXPECT_EQ(d.m_nTunerMode, 2);
    EXPECT_EQ(d.m_nTunerConnection, 3);
    ASSERT_EQ(d.m_aPresets.size(), 1u);
    // The extra parentheses keep the commas of the braced list from being taken as separate macro
    // arguments.
    EXPECT_EQ(d.m_aPresets[0], (CTVZoomPreset{0, 2, 110, 5, 120, 6, 1, 2, 3, 4}));

    const CTVTuneProfile& box = *c.m_aTuneProfiles[1];
    EXPECT_EQ(box.m_sName, "Cable Box");
    EXPECT_EQ(box.m_nDefaultChannel, 7);
    EXPECT_EQ(box.m_nDelayChannelChange, 900);
    EXPECT_EQ(box.m_nDCTSerialCtrl, 1);
    EXPECT_EQ(box.m_sChannelProg, "stb-tune [c]");
    EXPECT_EQ(box.m_nIRRepeat, 5);
    EXPECT_EQ(box.m_nTunerMode, 16);
    EXPECT_EQ(box.m_aPresets[0].nAspectRatio, 3);
    EXPECT_EQ(box.m_nIRDelay, 300);  // keys missing in a profile take the defaults
    EXPECT_TRUE(box.m_sIRDriverPath.empty());
    // The current profile is matched without regard to case.
    EXPECT_EQ(c.m_pCurProfile, &box);

    const CTVTuneProfile& ant = *c.m_aTuneProfiles[2];
    EXPECT_EQ(ant.m_sName, "Antenna");
    EXPECT_FALSE(ant.m_bUseFreqs);  // 2 is not a set flag
}

TEST(TvSettings, RendererRulesAndOddValues) {
    // Each row gives the flags expected after the load, not those in the text. Without UseVMR a
    // requested renderless mode is dropped; with it, exclusive mode switches renderless on
    // unasked. ForceVMR7 or UseEVP cancels exclusive mode, so renderless stays off as well. The
    // last two rows leave UseVMR out and rely on its default of true.
    struct Case {
        const char* xml;
        bool renderless, exclusive;
    } cases[] = {
        {"<TV><UseVMR>0</UseVMR><VMRRenderlessMode>1</VMRRenderlessMode></TV>", false, false},
        {"<TV><UseVMR>1</UseVMR><VMRExclusiveMode>1</VMRExclusiveMode></TV>", true, true},
        {"<TV><ForceVMR7>1</ForceVMR7><VMRExclusiveMode>1</VMRExclusiveMode></TV>", false, false},
        {"<TV><UseEVP>1</UseEVP><VMRExclusiveMode>1</VMRExclusiveMode></TV>", false, false},
    };
    for (const Case& k : cases) {
        // A new document and controller for each row, so no flag carries over from the row before.
        Loaded l(k.xml);
        EXPECT_EQ(l.ctl.m_bVMRRenderlessMode, k.renderless) << k.xml;
        EXPECT_EQ(l.ctl.m_bVMRExclusiveMode, k.exclusive) << k.xml;
    }
    {
        // Several independent oddities share one document: a plain number as colour, a recording
        // type that does not go with the smart tee, an unknown current profile, decoders given as
        // numbers, and a number with trailing letters.
        Loaded l("<TV><BackColor>255</BackColor><RecordingType>2</RecordingType><UseSmartTee>1</UseSmartTee>"
                 "<CurrentTuneProfile>nobody</CurrentTuneProfile><MPEG2VideoDecoder>16</MPEG2VideoDecoder>"
                 "<MPEG2AudioDecoder>14</MPEG2AudioDecoder><SBESize>12ab</SBESize></TV>");
        EXPECT_EQ(l.ctl.m_crBackColor, 255u);
        EXPECT_EQ(l.ctl.m_nRecordingType, 0);
        // No profile is called "nobody", so the current profile falls back to the first entry and
        // the pointer stays usable.
        EXPECT_EQ(l.ctl.m_pCurProfile, l.ctl.m_aTuneProfiles[0].get());
        EXPECT_TRUE(l.ctl.m_sMPEG2VideoDecoder.empty());  // past the table: no decoder
        // A numeric decoder value is looked up in a table of names: 14 finds an entry here, while
        // 16 for the video decoder finds none.
        EXPECT_EQ(l.ctl.m_sMPEG2AudioDecoder, "Microsoft MPEG-1/DD Audio Decoder");
        // The leading digits count and the rest is dropped, so "12ab" gives 12 and not the default
        // of 20.
        EXPECT_EQ(l.ctl.m_nSBESize, 12);
    }
}

TEST(TvSettings, SaveReadsBackEqual) {
    Loaded a(Golden());
    // The current channel is run-time state that a save leaves out. Setting it here proves that,
    // because the loaded copies are later compared with this field cleared.
    a.ctl.m_aTuneProfiles[1]->m_sCurrentChannelId = "ignored";
    // Saving into the same document keeps unrelated elements and rewrites the profiles.
    a.ctl.SaveSettings();
    Loaded b(a.doc.xml());

    // An empty document gets everything from the save too.
    plat::xml::Document fresh;
    // Only the target changes. There is no new load, so the controller still holds the golden
    // values and the second save writes them all into the empty document.
    a.ctl.SetSettingsDocument(LocalSettingsDoc(&fresh));
    a.ctl.SaveSettings();
    Loaded c(fresh.xml());

    // The first copy comes from saving over the existing document, the second from saving into the
    // empty one. Both are held against the controller that did the saving.
    for (const Loaded* l : {&b, &c}) {
        const CTVCont& x = l->ctl;
        const CTVCont& y = a.ctl;
        EXPECT_EQ(x.m_nTunerVideoPin, y.m_nTunerVideoPin);
        EXPECT_EQ(x.m_nTunerAudioMode, y.m_nTunerAudioMode);
        EXPECT_EQ(x.m_nSuperAudioPin, y.m_nSuperAudioPin);
        EXPECT_EQ(x.m_nStartInServerMode, y.m_nStartInServerMode);
        EXPECT_EQ(x.m_bUseHardwareMute, y.m_bUseHardwareMute);
        EXPECT_EQ(x.m_nDefaultPin, y.m_nDefaultPin);
        EXPECT_EQ(x.m_nCaptureTVFormat, y.m_nCaptureTVFormat);
        EXPECT_EQ(x.m_sCurrentTuneProfile, y.m_sCurrentTuneProfile);
        EXPECT_EQ(x.m_crBackColor, y.m_crBackColor);
        EXPECT_EQ(x.m_sFFDPreset, y.m_sFFDPreset);
        EXPECT_EQ(x.m_sAudioLineConnection, y.m_sAudioLineConnection);
        EXPECT_EQ(x.m_nRecordingType, y.m_nRecordingType);
        EXPECT_EQ(x.m_sAudioRenderName, y.m_sAudioRenderName);
        EXPECT_EQ(x.m_guidVMRDeinterlace, y.m_guidVMRDeinterlace);
        EXPECT_EQ(x.m_nVMRDeinterlaceAlter, y.m_nVMRDeinterlaceAlter);
        EXPECT_EQ(x.m_nWMIndex, y.m_nWMIndex);
        EXPECT_EQ(x.m_nScreenCapDelay, y.m_nScreenCapDelay);
        EXPECT_EQ(x.m_sVideoCodec, y.m_sVideoCodec);
        EXPECT_EQ(x.m_nVideoCodecQuality, y.m_nVideoCodecQuality);
        EXPECT_EQ(x.m_nAudioCodecFrequency, y.m_nAudioCodecFrequency);
        EXPECT_EQ(x.m_bUseSBE, y.m_bUseSBE);
        EXPECT_EQ(x.m_bUseTVOut, y.m_bUseTVOut);
        EXPECT_EQ(x.m_nSBESize, y.m_nSBESize);
        EXPECT_EQ(x.m_sRecordedPath, y.m_sRecordedPath);
        EXPECT_EQ(x.m_sSBEPath, y.m_sSBEPath);
        EXPECT_EQ(x.m_nCaptureUseVBR, y.m_nCaptureUseVBR);
        EXPECT_EQ(x.m_nRecordedFileTemplate, y.m_nRecordedFileTemplate);
        EXPECT_EQ(x.m_bSaveInProgDir, y.m_bSaveInProgDir);
        EXPECT_EQ(x.m_nGapSBE, y.m_nGapSBE);
        ASSERT_EQ(x.m_aTuneProfiles.size(), y.m_aTuneProfiles.size());
        for (size_t i = 0; i < x.m_aTuneProfiles.size(); ++i) {
            // Works on a copy, so the adjustments below leave the saved controller's profile alone
            // for the next pass. The root profile has both sender switches at 1: the copy from the
            // existing document still reads 1, the one from the empty document reads 0.
            CTVTuneProfile expect = *y.m_aTuneProfiles[i];
            expect.m_sCurrentChannelId.clear();
            // Not written: the two sender switches keep what the document had.
            if (&x == &c.ctl) expect.m_nUseUSBUIRT = expect.m_nUseHCWIR = 0;
            // Compares whole profiles, presets included, so a profile field added to the
            // comparison but not to the save shows up here once its value differs from the
            // default.
            EXPECT_EQ(*x.m_aTuneProfiles[i], expect) << i;
        }
    }
    // One profile list, never two.
    plat::xml::Document check;
    ASSERT_TRUE(check.loadXml(a.doc.xml()));
    // The golden document already had its profiles when it was saved over, so a save that appended
    // a list instead of replacing it would give 2.
    EXPECT_EQ(check.documentElement().childElements("TuneProfiles").size(), 1u);
}

// Uses a bare controller without a load: single writes need only the document, and each one
// reaches it at once without a full save.
TEST(TvSettings, EveryWriteNotifiesTheHostsOnce) {
    tvtest::Recorder host;
    plat::xml::Document doc;
    ASSERT_TRUE(doc.loadXml("<TV><SBESize>5</SBESize></TV>"));
    CTVCont c;
    c.SetSettingsDocument(LocalSettingsDoc(&doc));
    // The message number must lie in the range the recorder listens to, 0x8100 to 0x81FF, or
    // nothing would be recorded.
    c.AddMsgHost(host.handle(), 0x8101);
    c.SetSettingInt("TV", "SBESize", 6);
    c.SetSettingString("TV", "FFDPreset", "x");
    c.SetSettingInt("TV", "SBESize", 7);
    // Notifications are posted, so they arrive only while the loop is served. The wait ends at the
    // third, and the drain after it gives any surplus one time to show up.
    ASSERT_TRUE(host.waitFor(3));
    host.drain();
    // An exact comparison: three writes give three messages with code 15, and a repeated write to
    // the same key is neither merged nor doubled.
    EXPECT_EQ(host.got, (std::vector<std::pair<uint32_t, int64_t>>{{0x8101, 15}, {0x8101, 15}, {0x8101, 15}}));
    // SBESize was in the document and was written twice, 5 to 6 to 7, so a write has to update the
    // element in place and not add another.
    EXPECT_EQ(doc.documentElement().childElements("SBESize").size(), 1u);
    // Reads the document directly, past the controller, so a value held only in the controller's
    // memory would not pass.
    EXPECT_EQ(ReadXmlInt(&doc, "TV", "SBESize", 0), 7);
    EXPECT_EQ(ReadXmlString(&doc, "TV", "FFDPreset", ""), "x");
}

} // namespace
