// The sound card's mixer controls on the virtual sound card: binding by line and control
// type, reading and writing values, the control's line mute and speaker volume steps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "TVCont.h"
#include "TVContMixer.h"
#include "plat/base.h"
#include "plat/media/analog.h"
#include "plat/media/devices.h"
#include "plat/media/filters.h"
#include "plat/media/graph.h"
#include "tvctrl_fixture.h"

namespace {

// A device file with only a virtual sound card of those lines (none: no mixer at all).
void UseMixer(const std::string& lines) {
    // The line list goes into the attribute unescaped, so it must not contain quotes or other XML
    // markup. Lines are separated by commas, and a line's options follow its name after colons, as
    // in "Mic:novolume".
    std::string xml = "<?xml version=\"1.0\"?>\n<Devices system=\"0\">\n";
    if (!lines.empty())
        xml += "<Device category=\"mixer\" name=\"Test Mixer\" virtual=\"1\" lines=\"" + lines + "\" />\n";
    xml += "</Devices>\n";
    plat::makeFolders(plat::parentPath(plat::deviceListPath()));
    ASSERT_TRUE(plat::writeFileAtomic(plat::deviceListPath(), xml));
}

// Each line differs in its controls: CD has a mute value per channel, Mic has a mute but no
// volume, and Aux has neither. The cases below rely on these differences, so a change here changes
// their results.
constexpr const char* kLines = "Master,Line,CD:split,Mic:novolume,Aux:noswitch:novolume";

TEST(MixerBase, BindsOneControlOfOneLine) {
    UseMixer(kLines);
    // A non-null name picks the source line by name. Without a name the source component type
    // decides, and kMixerNoSourceLine then means the destination line itself.
    struct Case {
        const char* what;
        int32_t destination, source;
        uint32_t control;
        const char* name;
        bool ok;
        const char* line;       // the bound line
        uint32_t channels;      // values per read
        int32_t minimum, maximum;
        const char* diagnostic;  // the start of the text given on failure
    };
    // Destination 4 is the speakers and 7 the wave input. Volume gives two values on the stereo
    // Master, while a uniform mute gives one even on a stereo line; only the split CD line gives
    // two. "Line In" fails although "Line" exists: names match in any case but not by their
    // beginning.
    const Case cases[] = {
        {"speaker volume", 4, kMixerNoSourceLine, MIXERCONTROL_CONTROLTYPE_VOLUME, nullptr, true, "Master", 2, 0, 65535, ""},
        {"line mute by name, any case", 4, kMixerNoSourceLine, MIXERCONTROL_CONTROLTYPE_MUTE, "lINE", true, "Line", 1, 0, 1, ""},
        {"microphone mute by type", 4, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, MIXERCONTROL_CONTROLTYPE_MUTE, nullptr, true,
         "Mic", 1, 0, 1, ""},
        {"a switch per channel is not uniform", 4, kMixerNoSourceLine, MIXERCONTROL_CONTROLTYPE_MUTE, "CD", true, "CD", 2,
         0, 1, ""},
        {"no such source line", 4, kMixerNoSourceLine, MIXERCONTROL_CONTROLTYPE_MUTE, "Line In", false, "", 0, 0, 0,
         "Warning: the source line \nLine In\n not found."},
        {"no such destination", 7, kMixerNoSourceLine, MIXERCONTROL_CONTROLTYPE_VOLUME, nullptr, false, "", 0, 0, 0,
         "Warning: the destination line \nMIXERLINE_COMPONENTTYPE_DST_WAVEIN\nwas not found."},
        {"line without controls", 4, kMixerNoSourceLine, MIXERCONTROL_CONTROLTYPE_MUTE, "Aux", false, "", 0, 0, 0,
         "No controls available for this audio line: Aux"},
        {"line without that control", 4, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, MIXERCONTROL_CONTROLTYPE_VOLUME, nullptr,
         false, "", 0, 0, 0, "Could not find specified mixer control."},
        {"custom control", 4, kMixerNoSourceLine, 0, nullptr, false, "", 0, 0, 0,
         "Could not find specified mixer control."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CMixerBase m;
        std::vector<std::string> said;
        // Set before Init, because the texts are given while it searches.
        m.m_fnDiagnostic = [&](const std::string& t) { said.push_back(t); };
        ASSERT_EQ(m.Init(c.destination, c.source, c.control, 0, c.name), c.ok);
        EXPECT_EQ(m.IsOpen(), c.ok);
        if (!c.ok) {
            ASSERT_EQ(said.size(), 1u);
            // rfind with position 0 only tests the beginning, so the text may go on after the
            // expected part.
            EXPECT_EQ(said[0].rfind(c.diagnostic, 0), 0u) << said[0];
            continue;
        }
        EXPECT_TRUE(said.empty());
        EXPECT_EQ(m.m_sSourceLineName, c.line);
        EXPECT_EQ(m.m_sDestLineName, "Master");
        EXPECT_EQ(m.m_Details.cChannels, c.channels);
        // Six fields of four bytes make 24, the size of the 32-bit mixer structure, and each value
        // takes another four bytes. Stereo volume thus has 2 x 4 = 8 bytes of values.
        EXPECT_EQ(m.m_Details.cbStruct, 24u);
        EXPECT_EQ(m.m_Details.cbDetails, 4u);
        EXPECT_EQ(m.m_aValues.size(), size_t(c.channels));
        // The details point straight into the vector, so reads and writes go through m_aValues,
        // and the pointer must follow if the vector's storage moves.
        EXPECT_EQ(m.m_Details.paDetails, m.m_aValues.data());
        EXPECT_EQ(m.m_Control.lMinimum, c.minimum);
        EXPECT_EQ(m.m_Control.lMaximum, c.maximum);
        EXPECT_EQ(m.m_Control.dwControlType, c.control);
        EXPECT_TRUE(m.GetControlDetails());
    }
}

TEST(MixerBase, WithoutAnyMixerAnEarlierBindingStays) {
    UseMixer(kLines);
    CMixerBase m;
    ASSERT_TRUE(m.Init(4, kMixerNoSourceLine, MIXERCONTROL_CONTROLTYPE_MUTE, 0, "Line"));
    // Swaps the device file for one without a mixer while the object is still bound.
    UseMixer("");
    std::string said;
    m.m_fnDiagnostic = [&](const std::string& t) { said = t; };
    EXPECT_FALSE(m.Init(4, kMixerNoSourceLine, MIXERCONTROL_CONTROLTYPE_MUTE, 0, "Line"));
    EXPECT_EQ(said, "No mixer device present");
    EXPECT_TRUE(m.IsOpen());
    // A new object has no earlier binding to keep, so here the same failure leaves it closed.
    CMixerBase fresh;
    EXPECT_FALSE(fresh.Init(4, kMixerNoSourceLine, MIXERCONTROL_CONTROLTYPE_VOLUME, 0, nullptr));
    EXPECT_FALSE(fresh.IsOpen());
}

TEST(MixerBase, ValuesWrittenAreWhatTheCardHolds) {
    UseMixer("Master,Line,Mic");
    // Two objects are bound to the same line. What one writes is read back through the other, so a
    // value left in the writer's own buffer cannot pass the test.
    CMixerBase mute, other;
    ASSERT_TRUE(mute.Init(4, kMixerNoSourceLine, MIXERCONTROL_CONTROLTYPE_MUTE, 0, "Line"));
    ASSERT_TRUE(other.Init(4, kMixerNoSourceLine, MIXERCONTROL_CONTROLTYPE_MUTE, 0, "line"));
    // Ends on 1, which the microphone check below relies on: it writes 0 to the other switch and
    // expects this line to stay at 1.
    for (uint32_t v : {1u, 0u, 1u}) {
        mute.m_aValues[0] = v;
        ASSERT_TRUE(mute.SetControlDetails());
        ASSERT_TRUE(other.GetControlDetails());
        EXPECT_EQ(other.m_aValues[0], v);
    }
    // The microphone's switch is its own.
    CMixerBase mic;
    ASSERT_TRUE(mic.Init(4, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, MIXERCONTROL_CONTROLTYPE_MUTE, 0, nullptr));
    mic.m_aValues[0] = 0;
    ASSERT_TRUE(mic.SetControlDetails());
    ASSERT_TRUE(other.GetControlDetails());
    EXPECT_EQ(other.m_aValues[0], 1u);

    CMixerBase volume;
    ASSERT_TRUE(volume.Init(4, kMixerNoSourceLine, MIXERCONTROL_CONTROLTYPE_VOLUME, 0, nullptr));
    volume.m_aValues = {20000, 40000};
    // Assigning to the vector may move its storage, so the pointer is set again before the write.
    volume.m_Details.paDetails = volume.m_aValues.data();
    ASSERT_TRUE(volume.SetControlDetails());
    // Cleared so that the values compared below must come from the card.
    volume.m_aValues = {0, 0};
    ASSERT_TRUE(volume.GetControlDetails());
    EXPECT_EQ(volume.m_aValues, (std::vector<uint32_t>{20000, 40000}));
}

TEST(MixerBase, TypeNamesForTheDiagnostics) {
    EXPECT_EQ(CMixerBase::GetControlTypeName(MIXERCONTROL_CONTROLTYPE_MUTE), "MIXERCONTROL_CONTROLTYPE_MUTE");
    EXPECT_EQ(CMixerBase::GetControlTypeName(0x50030001), "MIXERCONTROL_CONTROLTYPE_VOLUME");
    EXPECT_EQ(CMixerBase::GetControlTypeName(0x61030000), "MIXERCONTROL_CONTROLTYPE_MILLITIME");
    EXPECT_EQ(CMixerBase::GetControlTypeName(0x12345678), "---- UNKNOWN CONTROL TYPE ----");
    EXPECT_EQ(CMixerBase::GetLineTypeName(4), "MIXERLINE_COMPONENTTYPE_DST_SPEAKERS");
    EXPECT_EQ(CMixerBase::GetLineTypeName(0x100A), "MIXERLINE_COMPONENTTYPE_SRC_ANALOG");
    // 4107 is the number right after 0x100A (4106), the analogue source line; it has a text of its
    // own instead of the unknown one.
    EXPECT_EQ(CMixerBase::GetLineTypeName(4107), "No source line");
    EXPECT_EQ(CMixerBase::GetLineTypeName(9), "---- UNKNOWN LINE TYPE ----");
}

// ---- the control's line mute and volume steps ----

using tvtest::SetSpeakerVolume;
using tvtest::SpeakerVolume;

TEST(LineVolume, StepsKeepTheBalance) {
    // The start and expected lists hold one value per channel: two for a stereo Master, one for a
    // mono one.
    struct Case {
        const char* lines;
        std::vector<uint32_t> start;
        bool up;
        std::vector<uint32_t> expected;
    };
    // A step is a tenth of the range, 65535 / 10 = 6553, applied to the louder channel; the other
    // keeps its ratio, rounded down. From {20000, 40000} up: 40000 + 6553 = 46553, and half of
    // that is 23276. Down: 33447 and 16723. From silence there is no ratio, so both channels get
    // the full step. Mono 65000 would reach 71553 and stops at 65535.
    const Case cases[] = {
        {"Master,Line", {20000, 40000}, true, {23276, 46553}},
        {"Master,Line", {20000, 40000}, false, {16723, 33447}},
        {"Master,Line", {40000, 20000}, true, {46553, 23276}},
        {"Master,Line", {65535, 32767}, true, {65535, 32767}},  // at the maximum: nothing changes
        {"Master,Line", {6000, 6000}, false, {0, 0}},           // clamped at the minimum
        {"Master,Line", {0, 0}, true, {6553, 6553}},
        {"Master:mono,Line", {1}, false, {0}},
        {"Master:mono,Line", {0}, false, {0}},
        {"Master:mono,Line", {65000}, true, {65535}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lines) + (c.up ? " up from " : " down from ") + std::to_string(c.start[0]));
        UseMixer(c.lines);
        // The volume is set after the device file is written, so it belongs to this case's card.
        SetSpeakerVolume(c.start);
        CTVCont tv;
        if (c.up)
            tv.VolumeUp();
        else
            tv.VolumeDown();
        EXPECT_EQ(SpeakerVolume(), c.expected);
    }
}

TEST(LineMute, MutesTheNamedLineAndKeepsItsFirstState) {
    UseMixer("Master,Line,CD");
    CMixerBase line;
    ASSERT_TRUE(line.Init(4, kMixerNoSourceLine, MIXERCONTROL_CONTROLTYPE_MUTE, 0, "Line"));
    // The line starts unmuted, so the saved state expected below is 0. This object also reads the
    // card independently of the control under test.
    line.m_aValues[0] = 0;
    ASSERT_TRUE(line.SetControlDetails());

    CTVCont tv;
    tv.m_bUseHardwareMute = true;
    tv.m_sAudioLineConnection = "Line";
    EXPECT_FALSE(tv.IsMute());
    // IsMute alone has already read the line and saved its state; no mute was needed for that.
    EXPECT_EQ(tv.m_nSavedMute, 0);
    tv.SetLineMute(true);
    EXPECT_TRUE(tv.IsMute());
    ASSERT_TRUE(line.GetControlDetails());
    EXPECT_EQ(line.m_aValues[0], 1u);
    EXPECT_EQ(tv.m_nSavedMute, 0);  // the first state read, for the teardown to put back
    tv.SetLineMute(false);
    EXPECT_FALSE(tv.IsMute());

    // The same through the smart mute of a card whose sound comes in on the line.
    tv.SmartMute(true);
    EXPECT_TRUE(tv.IsMute());
    tv.SmartMute(false);
    EXPECT_FALSE(tv.IsMute());

    // Another line name: that line only.
    tv.m_sAudioLineConnection = "cd";
    tv.SetLineMute(true);
    EXPECT_TRUE(tv.IsMute());
    ASSERT_TRUE(line.GetControlDetails());
    // The line was left unmuted by the SmartMute(false) above, so a mute that reached it as well
    // would show as 1.
    EXPECT_EQ(line.m_aValues[0], 0u);
}

// The smart mute's hardware path: the line's state before the first mute is read from the
// card, kept over any number of mutes, and given back by the teardown.
TEST(LineMute, HardwareMuteKeepsTheLinesFirstStateUntilTheTeardown) {
    UseMixer("Master,Line");
    CMixerBase line;
    ASSERT_TRUE(line.Init(4, kMixerNoSourceLine, MIXERCONTROL_CONTROLTYPE_MUTE, 0, "Line"));
    line.m_aValues[0] = 1;  // the user had muted the line
    ASSERT_TRUE(line.SetControlDetails());
    // Reads the card anew at each call. It uses EXPECT because a fatal ASSERT cannot be used in a
    // function that returns a value.
    auto lineValue = [&] {
        EXPECT_TRUE(line.GetControlDetails());
        return line.m_aValues[0];
    };

    CTVCont tv;
    tv.m_bUseHardwareMute = true;
    tv.m_sAudioLineConnection = "Line";
    const plat::Ref<plat::Filter> card = plat::createVirtualAnalogCard({});
    // Puts together by hand the graph, sound renderer and crossbar that the mute calls work with,
    // and does so again after CleanUp. It returns void so that ASSERT works inside; the callers
    // wrap it in ASSERT_NO_FATAL_FAILURE, since a failure in here would otherwise end only the
    // lambda.
    auto build = [&] {
        ASSERT_TRUE(tv.InitCaptureGraph());
        plat::Ref<plat::Filter> renderer;
        ASSERT_EQ(plat::createFilter(plat::CLSID_NullAudioRenderer, &renderer), plat::S_OK);
        ASSERT_EQ(tv.m_pGraph->addFilter(renderer, "Audio Out"), plat::S_OK);
        tv.m_pCrossbarControl = plat::queryInterface<plat::Crossbar>(card);
        ASSERT_TRUE(tv.m_pCrossbarControl);
    };
    ASSERT_NO_FATAL_FAILURE(build());
    // The first argument is the wanted state, 0 for sound and 1 for mute. The state is saved even
    // when the first call unmutes: the line goes from 1 to 0 and the 1 is kept.
    EXPECT_TRUE(tv.ToggleMute(0, true));
    EXPECT_EQ(lineValue(), 0u);
    EXPECT_EQ(tv.m_nSavedMute, 1);
    EXPECT_TRUE(tv.ToggleMute(1, true));
    EXPECT_EQ(lineValue(), 1u);
    EXPECT_TRUE(tv.ToggleMute(1, true));  // muted again: no new state saved
    EXPECT_TRUE(tv.ToggleMute(0, true));
    EXPECT_EQ(lineValue(), 0u);
    EXPECT_EQ(tv.m_nSavedMute, 1);

    tv.CleanUp();
    // The line stood at 0 just before, so the 1 here has to come from the saved state. Afterwards
    // -1 says that nothing is saved any more.
    EXPECT_EQ(lineValue(), 1u);
    EXPECT_EQ(tv.m_nSavedMute, -1);

    // The next hardware mute takes the line's state anew.
    line.m_aValues[0] = 0;
    ASSERT_TRUE(line.SetControlDetails());
    ASSERT_NO_FATAL_FAILURE(build());
    EXPECT_TRUE(tv.ToggleMute(1, true));
    EXPECT_EQ(lineValue(), 1u);
    EXPECT_EQ(tv.m_nSavedMute, 0);
    tv.CleanUp();
    EXPECT_EQ(lineValue(), 0u);
}

TEST(LineMute, SwitchToAnalogueGivesTheLineBackTheUsersState) {
    UseMixer("Master,Line");
    CMixerBase line;
    ASSERT_TRUE(line.Init(4, kMixerNoSourceLine, MIXERCONTROL_CONTROLTYPE_MUTE, 0, "Line"));
    // Without the hardware mute setting too: only the line's name counts.
    for (const bool userMuted : {false, true}) {
        // The line is set to the opposite of the state to be given back, so GoAnalog has to write
        // to the card in both rounds. With userMuted the line goes from 0 to 1, otherwise from 1
        // to 0.
        line.m_aValues[0] = userMuted ? 0 : 1;
        ASSERT_TRUE(line.SetControlDetails());
        CTVCont tv;
        tv.m_bUseHardwareMute = false;
        tv.m_sAudioLineConnection = "Line";
        // Stands in for the state an earlier mute would have saved; no graph or mute call is
        // needed to get there.
        tv.m_nSavedMute = userMuted ? 1 : 0;
        tv.GoAnalog();
        ASSERT_TRUE(line.GetControlDetails());
        EXPECT_EQ(line.m_aValues[0], userMuted ? 1u : 0u) << userMuted;
    }
}

TEST(LineMute, NoSuchLineMutesNothingAndTellsTheTraceLog) {
    UseMixer("Master,Line");
    CTVCont tv;
    // The log may already hold text from earlier runs. Its length is noted so that only what is
    // written from here on is searched; a log that does not exist yet counts as empty.
    const size_t start = plat::readFile(tv.TraceLogPath()).value_or("").size();
    tv.EnableTrace(true);
    tv.m_bUseHardwareMute = true;
    tv.m_sAudioLineConnection = "Line In";
    tv.SetLineMute(true);
    EXPECT_FALSE(tv.IsMute());
    // With no line found there was no state to save, so the value stays at -1.
    EXPECT_EQ(tv.m_nSavedMute, -1);
    const std::string log = plat::readFile(tv.TraceLogPath()).value_or("").substr(start);
    EXPECT_NE(log.find("Init : Warning: the source line"), std::string::npos) << log;

    // While timeshifting the line is left alone.
    tv.m_sAudioLineConnection = "Line";
    CMixerBase line;
    ASSERT_TRUE(line.Init(4, kMixerNoSourceLine, MIXERCONTROL_CONTROLTYPE_MUTE, 0, "Line"));
    // Unmuted first, so that a mute reaching the line would show in the last check.
    line.m_aValues[0] = 0;
    ASSERT_TRUE(line.SetControlDetails());
    // NDX_HOME must be set in the environment, as a std::string cannot be built from a null
    // pointer.
    tv.m_sSBEPath = std::string(std::getenv("NDX_HOME")) + "/sbe";
    ASSERT_TRUE(tv.InitStreamBuffer());
    // Asserted because the check below says something about timeshifting only if the buffer's sink
    // really exists.
    ASSERT_TRUE(tv.m_pStreamBufferSink);
    tv.SetLineMute(true);
    ASSERT_TRUE(line.GetControlDetails());
    EXPECT_EQ(line.m_aValues[0], 0u);
}

// The live build mutes the named line while the buffer or the recorder takes the sound,
// unmutes it for plain viewing, and the teardown gives the line the state it had before
// the first build touched it.
TEST(LineMute, BuildKeepsTheLinesFirstStateForTheTeardown) {
    UseMixer("Master,Line");
    CMixerBase line;
    ASSERT_TRUE(line.Init(4, kMixerNoSourceLine, MIXERCONTROL_CONTROLTYPE_MUTE, 0, "Line"));
    auto lineValue = [&] {
        EXPECT_TRUE(line.GetControlDetails());
        return line.m_aValues[0];
    };
    struct Case {
        const char* what;
        uint32_t before;
        bool timeshift, recorder;
        const char* lineName;
        uint32_t built;  // the line after the build
    };
    // In the first three cases the line starts opposite to the state expected after the build, so
    // the build must write it. In the last the name "None" means no line: the value stays as it
    // was and no state is saved.
    const Case cases[] = {
        {"timeshifting mutes", 0, true, false, "Line", 1},
        {"the recorder mutes", 0, false, true, "Line", 1},
        {"plain viewing unmutes", 1, false, false, "Line", 0},
        {"no line named", 1, true, false, "None", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        line.m_aValues[0] = c.before;
        ASSERT_TRUE(line.SetControlDetails());
        // A new control for each case, so that no saved state is carried over from the one before.
        CTVCont tv;
        tv.m_sAudioLineConnection = c.lineName;
        tv.m_bTimeshift = c.timeshift;
        tv.m_bRecorderMode = c.recorder;
        ASSERT_TRUE(tv.InitCaptureGraph());
        EXPECT_TRUE(tv.connectSoft());
        EXPECT_EQ(lineValue(), c.built);
        // In the timeshifting case the line is now 1 although it began at 0. Saving again at this
        // point would store 1, and the teardown would then leave the user's line muted.
        EXPECT_TRUE(tv.connectSoft());  // a second build keeps the first state
        EXPECT_EQ(tv.m_nSavedMute, std::string(c.lineName) == "None" ? -1 : int32_t(c.before));
        tv.CleanUp();
        // CleanUp undoes the build's change: timeshifting goes 0, 1, 0 and plain viewing 1, 0, 1.
        EXPECT_EQ(lineValue(), c.before);
    }
}

} // namespace
