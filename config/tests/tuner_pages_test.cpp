// The Video, Audio, Recording and Timeshifting pages of the tuner sheet on the real TV
// control: a virtual analogue card and a virtual encoder card lent by the recording service,
// and the sheet without any control.
#include "tvcards_fixture.h"

#include <dlfcn.h>

#include <cstdio>

#include "ndx_probe.h"
#include "plat/base/text.h"
#include "plat/media/streambuffer.h"
#include "plat/dialog/control.h"
#include "tvcards/Codecs.h"
#include "tvcards/FiltersDlg.h"
#include "tvcards/TunerPages.h"
#include "tvcards/WMProfile.h"

namespace {

// Runs fn on the dialog of that caption once it shows (a chooser opened by a page).
void WhenShown(const std::string& caption, std::function<void(Dialog&)> fn) {
    // The function holds a shared pointer to itself so that it can post itself again for as long
    // as the dialog is not there. Clearing it after fn has run breaks that cycle and frees it.
    // Call this before the click that opens the dialog, because a modal dialog keeps that click
    // from returning until it has ended.
    auto step = std::make_shared<std::function<void()>>();
    *step = [caption, fn, step] {
        // A window that is not found or is no Dialog gives null here. That case, and a dialog that
        // exists but is not modal yet, are both answered by trying again later.
        auto* d = dynamic_cast<Dialog*>(Window::fromHandle(findWindow("", caption)));
        if (!d || !d->isModal()) {
            Later(*step);
            return;
        }
        // fn has to end the dialog itself, as the callers do by sending IDOK; nothing here closes
        // it.
        fn(*d);
        *step = nullptr;
    };
    Later(*step);
}

ComboBox* Combo(Dialog& d, int id) { return d.controlAs<ComboBox>(id); }
// With nothing selected the result is an empty string instead of a text lookup at index -1, so a
// comparison simply fails with a readable message.
std::string Sel(Dialog& d, int id) {
    ComboBox* c = Combo(d, id);
    return c->getCurSel() < 0 ? std::string() : c->getLBText(c->getCurSel());
}
std::vector<std::string> Items(Dialog& d, int id) {
    std::vector<std::string> out;
    for (int i = 0; i < Combo(d, id)->getCount(); ++i) out.push_back(Combo(d, id)->getLBText(i));
    return out;
}
bool Enabled(Dialog& d, int id) { return d.control(id)->isEnabled(); }
// Setting the selection from code raises no notification, so CBN_SELCHANGE is sent by hand to make
// the page react as it does to a user. The text must equal a whole item. If it is missing, the
// ASSERT leaves only this helper and the calling test goes on.
void Pick(Dialog& d, int id, const std::string& text) {
    ComboBox* c = Combo(d, id);
    const int i = c->findStringExact(-1, text);
    ASSERT_GE(i, 0) << text;
    c->setCurSel(i);
    d.send(WM_COMMAND, makeWParam(id, CBN_SELCHANGE), LParam(c->handle()));
}
// Sends only the notification and does not toggle a check box. Tests therefore set the state with
// checkDlgButton first and call this afterwards when the page has to react to the change.
void Click(Dialog& d, int id) { d.send(WM_COMMAND, makeWParam(id, BN_CLICKED), LParam(d.control(id)->handle())); }

// Each test follows the same path: Store puts values in the device's settings file, Sheet opens
// the dialog, changes it and confirms it, and Stored reads the file again to see what was saved.
class TunerPages : public TVCards {
protected:
    void SetUp() override {
        // The base class has to run first, because the device list is read back and extended
        // below.
        TVCards::SetUp();
        // The sound card: a virtual mixer with two input lines.
        std::string devices = *readFile(deviceListPath());
        // The new devices go in front of the last closing tag, so they stay inside the root
        // element and the list remains well-formed XML.
        const size_t end = devices.rfind("</Devices>");
        ASSERT_NE(end, std::string::npos);
        devices.insert(end, "<Device category=\"mixer\" name=\"Test Mixer\" virtual=\"1\" lines=\"Master,Line,CD:mono\" />\n"
                            "<Device category=\"audio\" name=\"Test Speakers\" virtual=\"null\" />\n");
        // Written before any page is opened, so the sheets find the mixer and the speakers. "Test
        // Speakers" is the one sound renderer the audio test expects to be offered.
        ASSERT_TRUE(writeFileAtomic(deviceListPath(), devices));
    }
    // Stores values in the device's record before the page opens.
    void Store(const char* device, const std::function<void(CTunerSettings&)>& fn) {
        // Existing settings are loaded first, so whatever fn does not touch keeps its value. The
        // result of Load is not checked, since the device may have no file yet; the folder is made
        // beforehand so that Save can create one.
        CTunerSettings s;
        makeFolders(TunerFolder(device));
        s.Load(TunerSettingsPath(device));
        fn(s);
        ASSERT_TRUE(s.Save(TunerSettingsPath(device)));
    }
    // Reads the file afresh, so a test sees what was really saved and not what a page still holds
    // in memory. A failed load is reported, but the returned pointer is never null.
    std::unique_ptr<CTunerSettings> Stored(const char* device) {
        auto s = std::make_unique<CTunerSettings>();
        EXPECT_TRUE(s->Load(TunerSettingsPath(device)));
        return s;
    }
    // Opens the sheet of device row r and runs fn on it; OK when fn does not close it.
    void Sheet(int r, const std::string& caption, std::function<void(CSettingsSet&)> fn) {
        // The page is opened and applied only if there is none yet. Several sheets in one test
        // therefore share a page until Close.
        if (!page) Open().OnApply();
        L().SelectItem(r, true);
        // The callback is set up before OnConfigure opens the sheet. It presses OK only if fn left
        // the sheet open, and that OK is what saves the settings.
        OnSheet(caption, [fn](CSettingsSet& s) {
            fn(s);
            if (s.isModal()) s.pressButton(IDOK);
        });
        // The callbacks capture locals of the test by reference, and the tests read those locals
        // and the stored file directly after Sheet returns, so the sheet must have run to its end
        // by then.
        page->OnConfigure();
    }
    template <class P>
    P& Show(CSettingsSet& s, TunerPage kind) {
        s.SetActivePage(PageIndex(s, kind));
        // P has to be the class that belongs to kind: the cast gives null for a mismatch such as
        // CSetAudio with TunerPage::Video.
        auto* p = dynamic_cast<P*>(s.Page(kind));
        EXPECT_TRUE(p);
        return *p;
    }
};

} // namespace

// Runs one sheet through the Video and Audio pages with the control present, then compares the
// file. Lists are copied out of the callback so they can be checked after the sheet is gone.
TEST_F(TunerPages, VideoAndAudioOnTheAnalogueCard) {
    Store("Test Card", [](CTunerSettings& s) {
        s.m_bVMRRenderlessMode = true;  // "VMR9 - Renderless Mode"
        s.m_sFFDPreset = "";
        s.m_sAudioLineConnection = "CD";
        s.m_nTunerAudioMode = 0;
        s.WriteInt("TV", "CaptureWidth", 640);
        s.WriteInt("TV", "CaptureHeight", 480);
    });
    // Copies of the few flags needed, because m_bFddShow is asked again after the sheet has
    // closed.
    CTvStateSnapshot snap;
    std::vector<std::string> resolutions, tunerPins, modes, lines, renderers;
    Sheet(0, "Test Card Settings", [&](CSettingsSet& s) {
        ASSERT_TRUE(page->TV());
        snap.m_bVideoFilter = page->Settings()->GetStateSnapshot()->m_bVideoFilter;
        snap.m_nAudioModes = page->Settings()->GetStateSnapshot()->m_nAudioModes;
        snap.m_bFddShow = page->Settings()->GetStateSnapshot()->m_bFddShow;
        ASSERT_TRUE(page->Settings()->GetStateSnapshot()->m_pAudioBar);
        auto& v = Show<CSetVideo>(s, TunerPage::Video);
        EXPECT_EQ(Items(v, CSetVideo::IDC_RENDERER),
                  (std::vector<std::string>{"VMR9 - Video Mixing Renderer 9", "VMR9 - Renderless Mode",
                                            "VMR9 - Renderless with Exclusive Full Screen", "VMR7 - Video Mixing Renderer 7",
                                            "Overlay Mixer Renderer", "EVR - Enhanced Video Renderer"}));
        EXPECT_EQ(Sel(v, CSetVideo::IDC_RENDERER), "VMR9 - Renderless Mode");
        resolutions = Items(v, CSetVideo::IDC_RESOLUTION);
        EXPECT_EQ(Sel(v, CSetVideo::IDC_RESOLUTION), "640 x 480");  // the capture pin's keys
        EXPECT_EQ(Combo(v, CSetVideo::IDC_DECODER)->getLBText(0), "Default (First Available)");
        EXPECT_TRUE(Enabled(v, CSetVideo::IDC_INFO_TRANS));
        EXPECT_EQ(v.getDlgItemText(CSetVideo::IDC_INFO_TRANS), "20");
        // The capture graph's ffdshow stand-in reports no presets: "default" alone.
        if (snap.m_bFddShow) {
            EXPECT_EQ(Items(v, CSetVideo::IDC_FFD_PRESET), (std::vector<std::string>{"default"}));
            // Ticking the box is what gets a preset saved: the record starts with an empty one and
            // ends with "default".
            v.checkDlgButton(CSetVideo::IDC_FFDSHOW, BST_CHECKED);
        }
        if (snap.m_bVideoFilter) {
            EXPECT_EQ(Items(v, CSetVideo::IDC_ALT_DEINTERLACE), (std::vector<std::string>{"Next Best", "Bob", "Weave"}));
            EXPECT_EQ(Sel(v, CSetVideo::IDC_ALT_DEINTERLACE), "Bob");
            EXPECT_EQ(Sel(v, CSetVideo::IDC_VMR_DEINTERLACE), "None");
        }
        // Overlay: no deinterlacing, no transparency; back to renderless.
        Pick(v, CSetVideo::IDC_RENDERER, "Overlay Mixer Renderer");
        EXPECT_FALSE(Enabled(v, CSetVideo::IDC_ALT_DEINTERLACE));
        EXPECT_FALSE(Enabled(v, CSetVideo::IDC_INFO_TRANS));
        Pick(v, CSetVideo::IDC_RENDERER, "VMR9 - Renderless Mode");
        EXPECT_TRUE(Enabled(v, CSetVideo::IDC_INFO_TRANS));
        // Above the upper limit: 150 is stored as 100.
        v.setDlgItemText(CSetVideo::IDC_INFO_TRANS, "150");
        // The resolution is written to the keys of the capture pin setting before this apply.
        Pick(v, CSetVideo::IDC_RESOLUTION, "320 x 240");
        // The answer must be waiting before the click below, because the page asks its question
        // while it handles that click.
        answers.queue = {IDYES};
        v.checkDlgButton(CSetVideo::IDC_CAPTURE_PIN, BST_UNCHECKED);
        // The box was cleared just before, so the page sees the capture pin being turned off and
        // asks for confirmation. With IDYES the setting goes off and the smart tee box is disabled
        // with it.
        Click(v, CSetVideo::IDC_CAPTURE_PIN);
        EXPECT_EQ(answers.texts.back(), CSetVideo::kCapturePinQuestion);
        EXPECT_FALSE(Enabled(v, CSetVideo::IDC_SMART_TEE));

        auto& a = Show<CSetAudio>(s, TunerPage::Audio);
        tunerPins = Items(a, CSetAudio::IDC_TUNER_PIN);
        // The S-Video sound pin is chosen from the same list as the tuner's sound pin.
        EXPECT_EQ(Items(a, CSetAudio::IDC_SVIDEO_PIN), tunerPins);
        modes = Items(a, CSetAudio::IDC_MODE);
        lines = Items(a, CSetAudio::IDC_LINE);
        renderers = Items(a, CSetAudio::IDC_RENDERER);
        EXPECT_FALSE(Enabled(a, CSetAudio::IDC_LINE));
        // The card's TV audio offers stereo and two languages: "Stereo" is taken when
        // nothing is forced.
        EXPECT_EQ(Sel(a, CSetAudio::IDC_MODE), "Stereo");
        EXPECT_EQ(a.isDlgButtonChecked(CSetAudio::IDC_FORCE_MODE), BST_UNCHECKED);
        // The mode is stored as a forced one only with this box ticked, so it is set before "SAP"
        // is picked. The record started with mode 0, which the page showed as "Stereo" with the
        // box clear.
        a.checkDlgButton(CSetAudio::IDC_FORCE_MODE, BST_CHECKED);
        Pick(a, CSetAudio::IDC_MODE, "SAP");
    });
    // The capture pin question is the only message of the whole run; the transparency of 150 was
    // brought into range without one.
    EXPECT_EQ(answers.texts.size(), 1u);
    // Also fails if the callback never ran, since the list would then still be empty.
    ASSERT_FALSE(resolutions.empty());
    auto stored = Stored("Test Card");
    CTunerSettings& s = *stored;
    EXPECT_EQ(s.m_nInfoTrans, 100);
    EXPECT_TRUE(s.m_bUseVMR);
    EXPECT_TRUE(s.m_bVMRRenderlessMode);
    EXPECT_FALSE(s.m_bForceCapturePin);
    // The sheet opened with the capture pin in force, so 320 x 240 replaces the stored 640 x 480
    // under the Capture keys, although the same OK turns that setting off. The Preview keys must
    // not appear, which the default of -1 below shows.
    EXPECT_EQ(s.ReadInt("TV", "CaptureWidth", 0), 320);
    EXPECT_EQ(s.ReadInt("TV", "CaptureHeight", 0), 240);
    EXPECT_EQ(s.ReadInt("TV", "PreviewWidth", -1), -1);  // untouched
    if (snap.m_bFddShow) {
        EXPECT_EQ(s.m_sFFDPreset, "default");
    }
    // The crossbar's sound inputs, by their connector types.
    EXPECT_EQ(tunerPins, (std::vector<std::string>{"Tuner Audio In", "Line In"}));
    // Only asks that a pin was chosen; which of the two it is does not matter here.
    EXPECT_EQ(s.m_nTunerAudioPin >= 0, true);
    // The stored renderer is not installed: the first one is shown and stored.
    EXPECT_EQ(renderers, (std::vector<std::string>{"Test Speakers"}));
    EXPECT_EQ(s.m_sAudioRenderName, "Test Speakers");
    EXPECT_EQ(modes, (std::vector<std::string>{"Stereo", "SAP", "SAP 1"}));
    // 16 is the number stored for "SAP", in place of the 0 from the start.
    EXPECT_EQ(s.m_nTunerAudioMode, 16);
    // The card has no sound capture filter of its own: the sound-card line is not offered
    // and stays as stored.
    EXPECT_EQ(lines, (std::vector<std::string>{"None"}));
    // The page can show only "None" in its disabled list, yet that must not overwrite the stored
    // line.
    EXPECT_EQ(s.m_sAudioLineConnection, "CD");
}

TEST_F(TunerPages, RendererTableAndInfoTransparency) {
    // item and trans are what is entered on the page; the flags and stored are what the settings
    // file must hold afterwards.
    struct Case {
        const char* item;
        const char* trans;
        bool useVMR, forceVMR7, useEVP, renderless, exclusive;
        int stored;
    };
    // The transparency column covers both limits and the renderers without the feature. EVR turns
    // 150 into 100 and the exclusive renderless mode turns -5 into 0, while VMR7, Overlay and
    // plain VMR9 store 0 whatever was typed, be it 50 or 150.
    const Case cases[] = {
        {"VMR7 - Video Mixing Renderer 7", "50", true, true, false, false, false, 0},
        {"Overlay Mixer Renderer", "50", false, false, false, false, false, 0},
        {"EVR - Enhanced Video Renderer", "150", false, false, true, false, false, 100},
        {"VMR9 - Video Mixing Renderer 9", "150", true, false, false, false, false, 0},
        {"VMR9 - Renderless with Exclusive Full Screen", "-5", true, false, false, true, true, 0},
    };
    // Without a control every renderer is offered all the same.
    ASSERT_NO_FATAL_FAILURE(Register(false));
    // The passes work on the same record, so each one must also clear what the one before it set.
    // After VMR7, for example, choosing Overlay has to bring m_bForceVMR7 back to false.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        Sheet(0, "Test Card Settings", [&](CSettingsSet& s) {
            auto& v = Show<CSetVideo>(s, TunerPage::Video);
            Pick(v, CSetVideo::IDC_RENDERER, c.item);
            v.setDlgItemText(CSetVideo::IDC_INFO_TRANS, c.trans);
        });
        auto stored = Stored("Test Card");
        CTunerSettings& st = *stored;
        EXPECT_EQ(st.m_bUseVMR, c.useVMR);
        EXPECT_EQ(st.m_bForceVMR7, c.forceVMR7);
        EXPECT_EQ(st.m_bUseEVP, c.useEVP);
        EXPECT_EQ(st.m_bVMRRenderlessMode, c.renderless);
        EXPECT_EQ(st.m_bVMRExclusiveMode, c.exclusive);
        EXPECT_EQ(st.m_nInfoTrans, c.stored);
        // Reopened, the item derived from the flags is shown.
        EXPECT_EQ(RendererItem(st.m_bUseVMR, st.m_bForceVMR7, st.m_bUseEVP, st.m_bVMRRenderlessMode, st.m_bVMRExclusiveMode),
                  std::string(c.item).find("VMR7") != std::string::npos ? 1 : std::string(c.item).find("Overlay") != std::string::npos ? 4
                  : std::string(c.item).find("EVR") != std::string::npos ? 5 : std::string(c.item).find("Exclusive") != std::string::npos ? 3 : 0);
    }
    answers.texts.clear();
    // The page opened without a control is closed before the control is registered again.
    Close();
    ASSERT_NO_FATAL_FAILURE(Register(true));
}

TEST_F(TunerPages, NoControlLeavesWhatNeedsOne) {
    // These three belong to controls that stay disabled in this test. They are given definite
    // values so that a page writing back an empty or disabled control would show up in the file.
    Store("Test Card", [](CTunerSettings& s) {
        s.m_bUseSBE = true;
        s.m_nRecordingType = 2;
        s.m_nTunerAudioMode = 2;
    });
    ASSERT_NO_FATAL_FAILURE(Register(false));
    // Lives until the end of the test, so the filter can be found by its name while the chooser is
    // open.
    NamedFilter sharpen("Sharpen Test Filter", "{5B7A43C1-1D3E-4F2A-9C5B-7E8D9F0A1B51}");
    Sheet(0, "Test Card Settings", [&](CSettingsSet& s) {
        EXPECT_FALSE(page->TV());
        auto& v = Show<CSetVideo>(s, TunerPage::Video);
        for (int id : {int(CSetVideo::IDC_RESOLUTION), int(CSetVideo::IDC_ALT_DEINTERLACE), int(CSetVideo::IDC_VMR_DEINTERLACE),
                       int(CSetVideo::IDC_FFDSHOW), int(CSetVideo::IDC_FFD_PRESET)})
            EXPECT_FALSE(Enabled(v, id)) << id;
        EXPECT_TRUE(Enabled(v, CSetVideo::IDC_CAPTURE_PIN));
        // What needs no control: DScaler, the background colour and the post-processing filter.
        EXPECT_TRUE(Enabled(v, CSetVideo::IDC_DSCALER));
        // Ticked first and then clicked: the notification makes the page read the new state and
        // enable the mode list.
        v.checkDlgButton(CSetVideo::IDC_DSCALER, BST_CHECKED);
        Click(v, CSetVideo::IDC_DSCALER);
        EXPECT_TRUE(Enabled(v, CSetVideo::IDC_DSCALER_MODE));
        Pick(v, CSetVideo::IDC_DSCALER_MODE, "Weave");
        // A Windows colour value holds blue, green and red from the high byte down. 0xFF8040 is
        // thus red 0x40, green 0x80 and blue 0xFF, which is stored as "64,128,255".
        answers.colorAnswer = 0xFF8040;
        Click(v, CSetVideo::IDC_BACKCOLOR);
        v.checkDlgButton(CSetVideo::IDC_POSTPROCESS, BST_CHECKED);
        Click(v, CSetVideo::IDC_POSTPROCESS);
        // Set up before the click on the choose button, which does not return until this dialog
        // has been confirmed.
        WhenShown("Filters", [](Dialog& d) {
            auto* list = d.controlAs<ListBox>(CFiltersDlg::IDC_LIST);
            EXPECT_EQ(d.isDlgButtonChecked(CFiltersDlg::IDC_SHOW_ALL), BST_CHECKED);  // no candidates
            // The filter is picked by its name, and that name is also what the page shows and what
            // the settings keep.
            list->setCurSel(list->findStringExact(-1, "Sharpen Test Filter"));
            d.send(WM_COMMAND, makeWParam(IDOK, BN_CLICKED), 0);
        });
        Click(v, CSetVideo::IDC_POSTPROCESS_CHOOSE);
        EXPECT_EQ(v.getDlgItemText(CSetVideo::IDC_POSTPROCESS_NAME), "Sharpen Test Filter");
        auto& a = Show<CSetAudio>(s, TunerPage::Audio);
        for (int id : {int(CSetAudio::IDC_TUNER_PIN), int(CSetAudio::IDC_LINE), int(CSetAudio::IDC_MODE), int(CSetAudio::IDC_HW_MUTE)})
            EXPECT_FALSE(Enabled(a, id)) << id;
        auto& r = Show<CSetRecording>(s, TunerPage::Recording);
        EXPECT_FALSE(Enabled(r, CSetRecording::IDC_TYPE));
        EXPECT_FALSE(Enabled(r, CSetRecording::IDC_VIDEO_SETTINGS));
        auto& t = Show<CSetTimeshifting>(s, TunerPage::Timeshifting);
        EXPECT_FALSE(Enabled(t, CSetTimeshifting::IDC_USE_SBE));
        // Below the lower limit: 5 is stored as 10, even though the timeshifting box itself is
        // disabled.
        t.setDlgItemText(CSetTimeshifting::IDC_SIZE, "5");
    });
    auto stored = Stored("Test Card");
    CTunerSettings& st = *stored;
    EXPECT_TRUE(st.m_bUseSBE);  // left as it was
    EXPECT_EQ(st.m_nRecordingType, 2);
    EXPECT_EQ(st.m_nTunerAudioMode, 2);
    EXPECT_EQ(st.m_nSBESize, 10);
    // 1020 is the number stored for the DScaler mode "Weave" picked above.
    EXPECT_EQ(st.m_nDeinterlaceType, 1020);
    EXPECT_EQ(st.ReadString("TV", "BackColor", ""), "64,128,255");
    EXPECT_EQ(st.m_sVideoPostProcess, "Sharpen Test Filter");
    Close();
    ASSERT_NO_FATAL_FAILURE(Register(true));
}

// The encoder card has its control, yet several choices are closed to it: the capture pin, smart
// tee, hardware mute, sound line, recording type and both codec buttons.
TEST_F(TunerPages, EncoderCardRules) {
    // Type 1 is stored first so that a page writing its disabled list back as the first item, 0,
    // would be noticed.
    Store("Test PVR", [](CTunerSettings& s) { s.m_nRecordingType = 1; });
    Sheet(1, "Test PVR Settings", [&](CSettingsSet& s) {
        ASSERT_TRUE(page->TV());
        // Checked with ASSERT because the disabled controls below are only meaningful if the
        // control sees this device as an encoder card.
        ASSERT_TRUE(page->Settings()->GetStateSnapshot()->m_bMPEG2Decoder);
        auto& v = Show<CSetVideo>(s, TunerPage::Video);
        EXPECT_FALSE(Enabled(v, CSetVideo::IDC_CAPTURE_PIN));
        EXPECT_FALSE(Enabled(v, CSetVideo::IDC_SMART_TEE));
        auto& a = Show<CSetAudio>(s, TunerPage::Audio);
        EXPECT_FALSE(Enabled(a, CSetAudio::IDC_HW_MUTE));
        EXPECT_FALSE(Enabled(a, CSetAudio::IDC_LINE));
        auto& r = Show<CSetRecording>(s, TunerPage::Recording);
        for (int id : {int(CSetRecording::IDC_TYPE), int(CSetRecording::IDC_VIDEO_SETTINGS), int(CSetRecording::IDC_AUDIO_SETTINGS)})
            EXPECT_FALSE(Enabled(r, id)) << id;
    });
    EXPECT_EQ(Stored("Test PVR")->m_nRecordingType, 1);  // kept
}

TEST_F(TunerPages, RecordingAndTimeshifting) {
    // Written before the sheet opens, so that the names are known when it saves. "News" has two
    // folders separated by a semicolon, and it is the first, /rec/news, that ends up as the
    // recording folder.
    writeFileAtomic(joinPath(dataFolder(), "Catalogs.xml"),
                    "<catalogs><catalog module=\"3\" name=\"News\" path=\"/rec/news;/rec/old\"/>"
                    "<catalog module=\"1\" name=\"Music\" path=\"/music\"/>"
                    "<catalog module=\"3\" name=\"Films\" path=\"/rec/films\"/></catalogs>");
    // This is 305 characters, more than the 260 of the Windows MAX_PATH, so a path cut to that
    // size anywhere on the way would be noticed.
    const std::string longPath = "/rec/" + std::string(300, 'x');
    Store("Test Card", [&](CTunerSettings& s) {
        // Without a stored profile the chooser below has to fall back to its default.
        s.m_sWMProfile = "";
        s.m_sRecordedPath = longPath;
    });
    std::vector<std::string> types;
    std::string sbePath;
    Sheet(0, "Test Card Settings", [&](CSettingsSet& s) {
        auto& r = Show<CSetRecording>(s, TunerPage::Recording);
        EXPECT_EQ(r.getDlgItemText(CSetRecording::IDC_PATH), longPath);
        EXPECT_EQ(Sel(r, CSetRecording::IDC_TEMPLATE), "Program _Subtitle");
        types = Items(r, CSetRecording::IDC_TYPE);
        EXPECT_EQ(types, (std::vector<std::string>{"Avi/DivX/XviD", "Windows Media", "MPEG2"}));
        {
            // The type decides what the buttons offer. Windows Media has one profile for picture
            // and sound, so the first button is renamed and the audio button hidden; MPEG2 brings
            // both back.
            Pick(r, CSetRecording::IDC_TYPE, "Windows Media");
            EXPECT_EQ(r.control(CSetRecording::IDC_VIDEO_SETTINGS)->text(), "Profiles...");
            EXPECT_FALSE(r.control(CSetRecording::IDC_AUDIO_SETTINGS)->style() & WS_VISIBLE);
            // The profile chooser opens on the default profile and stores the one chosen.
            WhenShown("Windows Media Recording Profile", [](Dialog& d) {
                EXPECT_EQ(d.isDlgButtonChecked(CWMProfile::IDC_PREDEFINED), BST_CHECKED);
                EXPECT_EQ(Sel(d, CWMProfile::IDC_PROFILES), "Video for broadband (640x480, 700 Kbps)");
                Pick(d, CWMProfile::IDC_PROFILES, "Video for local area network (720x576, 1.5 Mbps)");
                d.send(WM_COMMAND, makeWParam(IDOK, BN_CLICKED), 0);
            });
            Click(r, CSetRecording::IDC_VIDEO_SETTINGS);
        }
        {
            // Picked in passing to see the hidden audio button return; the type that is stored is
            // the AVI one chosen next.
            Pick(r, CSetRecording::IDC_TYPE, "MPEG2");
            EXPECT_EQ(r.control(CSetRecording::IDC_VIDEO_SETTINGS)->text(), "Video Settings...");
            EXPECT_EQ(r.control(CSetRecording::IDC_AUDIO_SETTINGS)->text(), "Audio Settings...");
            EXPECT_TRUE(r.control(CSetRecording::IDC_AUDIO_SETTINGS)->style() & WS_VISIBLE);
        }
        // Back to AVI, because the same button opens the compression dialog for this type and the
        // profile chooser for Windows Media. The profile chosen before is still saved.
        Pick(r, CSetRecording::IDC_TYPE, "Avi/DivX/XviD");
        // The AVI video compressor: chosen with its quality, the choice sets the type to 0.
        WhenShown("Video Compression", [](Dialog& d) {
            Pick(d, CCodecsBase::IDC_ENCODER, "Microsoft MPEG-2 Video Encoder");
            // Pick sends only CBN_SELCHANGE. A real drop-down also reports that its list has
            // closed, so CBN_CLOSEUP is sent by hand before the quality is set.
            d.send(WM_COMMAND, makeWParam(CCodecsBase::IDC_ENCODER, CBN_CLOSEUP), 0);
            d.controlAs<Slider>(CVideoCodecs::IDC_QUALITY)->setPos(6);
            d.send(WM_COMMAND, makeWParam(IDOK, BN_CLICKED), 0);
        });
        Click(r, CSetRecording::IDC_VIDEO_SETTINGS);
        WhenShown("Audio Compression", [](Dialog& d) {
            Pick(d, CCodecsBase::IDC_ENCODER, "Microsoft MPEG-2 Audio Encoder");
            d.send(WM_COMMAND, makeWParam(CCodecsBase::IDC_ENCODER, CBN_CLOSEUP), 0);
            EXPECT_TRUE(Enabled(d, CAudioCodecs::IDC_OPTIONS));  // the control lent its graph builder
            d.send(WM_COMMAND, makeWParam(IDOK, BN_CLICKED), 0);
        });
        Click(r, CSetRecording::IDC_AUDIO_SETTINGS);
        // The folder browsers start at the folder shown; cancelling leaves it.
        answers.folderAnswer = "/chosen/rec";
        Click(r, CSetRecording::IDC_PATH_BROWSE);
        EXPECT_EQ(r.getDlgItemText(CSetRecording::IDC_PATH), "/chosen/rec");
        // Each request is recorded as title, bar and starting folder. The whole long path in it
        // shows that the browser starts at the text in the field and that nothing was cut off.
        EXPECT_EQ(answers.folderRequests.back(), "Save in Folder...|" + longPath);
        // Catalogues: blanks at both ends go, the last known name gives the folder.
        r.checkRadioButton(CSetRecording::IDC_USE_PATH, CSetRecording::IDC_USE_CATS, CSetRecording::IDC_USE_CATS);
        // The radio button is already set; the click makes the page swap the enabled state of the
        // folder field and the catalogue field.
        Click(r, CSetRecording::IDC_USE_CATS);
        EXPECT_TRUE(Enabled(r, CSetRecording::IDC_CATS));
        EXPECT_FALSE(Enabled(r, CSetRecording::IDC_PATH));
        // Only the outer blanks are dropped, so "Films ; Nope ;News" is stored. "Nope" is unknown
        // and "News" is the last name that is known, so its folder wins over the one of "Films".
        r.setDlgItemText(CSetRecording::IDC_CATS, "  Films ; Nope ;News  ");
        // Text that is no number is stored as a lead-in of 0.
        r.setDlgItemText(CSetRecording::IDC_LEAD_IN, "abc");

        auto& t = Show<CSetTimeshifting>(s, TunerPage::Timeshifting);
        EXPECT_TRUE(Enabled(t, CSetTimeshifting::IDC_USE_SBE));  // the analogue graph can timeshift
        t.checkDlgButton(CSetTimeshifting::IDC_USE_SBE, BST_CHECKED);
        sbePath = joinPath(dataFolder(), "Shift Here");
        // The blanks are there on purpose: the browser is started at the trimmed "/somewhere",
        // while the field itself keeps its text when the browser is cancelled.
        t.setDlgItemText(CSetTimeshifting::IDC_PATH, "  /somewhere ");
        answers.folderAnswer = "";  // cancelled
        Click(t, CSetTimeshifting::IDC_BROWSE);
        EXPECT_EQ(answers.folderRequests.back(), "SBE Backup Folder...|/somewhere");
        EXPECT_EQ(t.getDlgItemText(CSetTimeshifting::IDC_PATH), "  /somewhere ");
        // The same browser again, this time with an answer, which replaces the text in the field.
        answers.folderAnswer = sbePath;
        Click(t, CSetTimeshifting::IDC_BROWSE);
        EXPECT_EQ(t.getDlgItemText(CSetTimeshifting::IDC_PATH), sbePath);
        t.setDlgItemText(CSetTimeshifting::IDC_SIZE, "45");
    });
    auto stored = Stored("Test Card");
    EXPECT_EQ(types.front(), "Avi/DivX/XviD");
    // The id of the profile picked in the chooser. It is kept although the type ended as AVI, so
    // changing the type does not lose it.
    EXPECT_EQ(stored->m_sWMProfile, "{6E2A6955-81DF-4943-BA50-68A986A708F6}");
    EXPECT_EQ(stored->m_nRecordingType, 0);
    EXPECT_EQ(stored->m_sVideoCodec, "Microsoft MPEG-2 Video Encoder");
    EXPECT_EQ(stored->m_nVideoCodecQuality, 6);
    EXPECT_EQ(stored->m_sAudioCodec, "Microsoft MPEG-2 Audio Encoder");
    EXPECT_EQ(stored->m_nAudioCodecFrequency, 48000);
    EXPECT_EQ(stored->m_sRecordedTVCats, "Films ; Nope ;News");
    // The catalogue's folder replaces "/chosen/rec", which the browser had put in the field
    // earlier.
    EXPECT_EQ(stored->m_sRecordedPath, "/rec/news");
    EXPECT_EQ(stored->m_nRecLeadIn, 0);
    EXPECT_TRUE(stored->m_bUseSBE);
    EXPECT_EQ(stored->m_sSBEPath, sbePath);
    EXPECT_EQ(stored->m_nSBESize, 45);

    // No catalogue name matches: the folder stays as typed; a long folder is kept whole.
    Sheet(0, "Test Card Settings", [&](CSettingsSet& s) {
        auto& r = Show<CSetRecording>(s, TunerPage::Recording);
        // The box is ticked on reopening because the catalogue names were stored by the first
        // sheet.
        EXPECT_EQ(r.isDlgButtonChecked(CSetRecording::IDC_USE_CATS), BST_CHECKED);
        r.setDlgItemText(CSetRecording::IDC_CATS, "Nope");
        // The folder field can be set from code even while catalogues are in use. As "Nope" gives
        // no folder, this text is what gets stored.
        r.setDlgItemText(CSetRecording::IDC_PATH, longPath);
    });
    stored = Stored("Test Card");
    EXPECT_EQ(stored->m_sRecordedPath, longPath);
    EXPECT_EQ(stored->m_sRecordedTVCats, "Nope");

    // A TV control of the recording service started in timeshift mode on the stored
    // settings, as the shell starts it, sets its buffer up in the folder and for the
    // minutes chosen here.
    CTunerSettings record;
    // Loaded from the file, so the control is started on what the sheet saved and not on values
    // left in the page.
    ASSERT_TRUE(record.Load(TunerSettingsPath("Test Card")));
    DispatchRef doc = makeObject<xml::DomDocumentServer>(record.GetDocument());
    DispatchRef tv = page->GetTV(0);
    ASSERT_TRUE(tv);
    EXPECT_TRUE(succeeded(invokeHelper<Variant>(tv.get(), 1, InvokeKind::Method, nullptr, int32_t(host->handle()),
                                                VariantBool(true), int32_t(0), doc.get())));
    // Read after the control has started, since starting it is what writes the folder and the file
    // counts.
    const StreamBufferConfig sbe = loadStreamBufferConfig();
    EXPECT_EQ(sbe.folder, sbePath);
    // An ASSERT, because the next count rests on it: 45 minutes are 2700 seconds, and 2700 / 300
    // gives 9 files.
    ASSERT_EQ(sbe.fileSeconds, 300);
    EXPECT_EQ(sbe.minFiles, 9);  // 45 minutes in files of 5
    invokeHelper<Variant>(tv.get(), 2, InvokeKind::Method, nullptr, VariantBool(false));
    // The reference taken here is dropped first; otherwise it would keep the control alive beyond
    // FreeTV.
    tv = nullptr;
    page->FreeTV(0);
}

// Follows the preset through both directions: an empty one opens with the box clear, ticking it
// stores "default", and clearing it stores the empty text again.
TEST_F(TunerPages, FfdshowPresetsOfTheControl) {
    // The ffdshow stand-in registered: the capture graph holds it and it reports its own
    // "default" preset.
    void* lib = ::dlopen(FFDSHOW_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(lib);
    // The library is registered by calling its own exported function, as a registration tool would
    // do, and this has to happen before the sheet opens and the control builds its graph.
    auto reg = reinterpret_cast<HResult (*)()>(::dlsym(lib, "DllRegisterServer"));
    ASSERT_TRUE(reg);
    ASSERT_EQ(reg(), S_OK);
    Store("Test Card", [](CTunerSettings& s) { s.m_sFFDPreset = ""; });
    std::vector<std::string> presets;
    // Starts as a text that no preset has, so a property read that fails and leaves it alone
    // cannot be taken for an answer.
    std::string reported = "?";
    Sheet(0, "Test Card Settings", [&](CSettingsSet& s) {
        ASSERT_TRUE(page->Settings()->GetStateSnapshot()->m_bFddShow);
        // Asked of the control directly, to show that the list on the page comes from the
        // control's own report.
        invokeHelper(page->TV(), tvdisp::FFDShowPresets, InvokeKind::PropertyGet, &reported);
        auto& v = Show<CSetVideo>(s, TunerPage::Video);
        presets = Items(v, CSetVideo::IDC_FFD_PRESET);
        EXPECT_TRUE(Enabled(v, CSetVideo::IDC_FFDSHOW));
        EXPECT_EQ(v.isDlgButtonChecked(CSetVideo::IDC_FFDSHOW), BST_UNCHECKED);  // no preset stored
        // No preset is picked by hand: the item already shown in the list is stored on OK because
        // the box is ticked.
        v.checkDlgButton(CSetVideo::IDC_FFDSHOW, BST_CHECKED);
    });
    EXPECT_EQ(reported, "default");
    EXPECT_EQ(presets, (std::vector<std::string>{"default"}));
    EXPECT_EQ(Stored("Test Card")->m_sFFDPreset, "default");
    // Unchecked: no preset.
    Sheet(0, "Test Card Settings", [&](CSettingsSet& s) {
        auto& v = Show<CSetVideo>(s, TunerPage::Video);
        EXPECT_EQ(v.isDlgButtonChecked(CSetVideo::IDC_FFDSHOW), BST_CHECKED);
        v.checkDlgButton(CSetVideo::IDC_FFDSHOW, BST_UNCHECKED);
    });
    EXPECT_EQ(Stored("Test Card")->m_sFFDPreset, "");
    // Unregistered while the library is still loaded, because the function lives in it, and so
    // that the filter does not stay registered for later tests.
    if (auto unreg = reinterpret_cast<HResult (*)()>(::dlsym(lib, "DllUnregisterServer"))) unreg();
    ::dlclose(lib);
}

// What the Recording page chose is what the recording service's control records with.
TEST_F(TunerPages, RecordingsUseTheChoiceMadeHere) {
    // type is the item picked on the page; video and audio are the codec names that the probe must
    // report for the recorded file.
    struct Case {
        const char* type;
        const char* file;
        const char* video;
        const char* audio;
    };
    const Case cases[] = {
        {"Avi/DivX/XviD", "chosen.avi", "mpeg2video", "mp2"},
        {"Windows Media", "chosen.wmv", "wmv2", "wmav2"},
    };
    // The card's own sound is recorded (no sound-card line).
    Store("Test Card", [](CTunerSettings& s) { s.m_sAudioLineConnection = "None"; });
    // Each pass makes the choice on the page, records with the page's control and then probes the
    // file, so the settings file is the link between the two halves.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        Sheet(0, "Test Card Settings", [&](CSettingsSet& s) {
            auto& r = Show<CSetRecording>(s, TunerPage::Recording);
            Pick(r, CSetRecording::IDC_TYPE, c.type);
            if (std::string(c.type) == "Windows Media") {
                WhenShown("Windows Media Recording Profile", [](Dialog& d) {
                    Pick(d, CWMProfile::IDC_PROFILES, "Video for local area network (720x576, 1.5 Mbps)");
                    d.send(WM_COMMAND, makeWParam(IDOK, BN_CLICKED), 0);
                });
                Click(r, CSetRecording::IDC_VIDEO_SETTINGS);
                // Leaves only this callback; Sheet still presses OK afterwards. Windows Media
                // needs no separate video and audio encoder.
                return;
            }
            WhenShown("Video Compression", [](Dialog& d) {
                Pick(d, CCodecsBase::IDC_ENCODER, "Microsoft MPEG-2 Video Encoder");
                d.send(WM_COMMAND, makeWParam(IDOK, BN_CLICKED), 0);
            });
            Click(r, CSetRecording::IDC_VIDEO_SETTINGS);
            WhenShown("Audio Compression", [](Dialog& d) {
                Pick(d, CCodecsBase::IDC_ENCODER, "Microsoft MPEG-2 Audio Encoder");
                d.send(WM_COMMAND, makeWParam(CCodecsBase::IDC_ENCODER, CBN_CLOSEUP), 0);
                d.send(WM_COMMAND, makeWParam(IDOK, BN_CLICKED), 0);
            });
            Click(r, CSetRecording::IDC_AUDIO_SETTINGS);
        });
        // Opened only after the sheet has closed and saved, so that the recording can follow the
        // new choice.
        ASSERT_TRUE(page->OpenDevice());
        Dispatch* tv = page->TV();
        const std::string file = joinPath(dataFolder(), c.file);
        ASSERT_TRUE(succeeded(invokeHelper<Variant>(tv, 15, InvokeKind::Method, nullptr, file)));  // RecordFile
        // Recorded on until the file holds pictures (a loaded machine encodes slowly). Each
        // reading is a program of its own that reads the whole file: the file is read again
        // only once it has grown by a quarter, so a handful of readings suffice however slowly
        // it grows, and the recording runs on at most a quarter longer than it needs.
        int64_t probed = 0;
        // The first size above 0 is read at once; after a reading at 1000 bytes the next comes at
        // 1250. The test for an equal size matters for tiny files: at 3 bytes a quarter rounds
        // down to 0, and the same file would be read over and over. Being an EXPECT, a timeout
        // still lets the recording be stopped below.
        EXPECT_TRUE(Pump([&] {
            const int64_t size = fileSize(file);
            if (size <= 0 || size < probed + probed / 4 || size == probed) return false;
            probed = size;
            // While the file cannot be counted yet the text is no number, which atoi turns into 0,
            // so the wait simply goes on. Ten packets are enough to name the codecs.
            return std::atoi(ndx::test::MediaProbe(file, "-count_packets").stream("video", "nb_read_packets").c_str()) >= 10;
        }, 60000));
        ASSERT_TRUE(succeeded(invokeHelper<Variant>(tv, 17, InvokeKind::Method, nullptr)));  // Stop
        int32_t state = 0;
        // Stop may return before the recording has ended, so the state is polled until it leaves
        // 4.
        EXPECT_TRUE(Pump([&] {
            invokeHelper(tv, 16, InvokeKind::PropertyGet, &state);
            return state != 4;  // no longer recording
        }));
        // The device is closed before the final probe, so that the file is read only when nothing
        // records into it any more.
        page->CloseDevice();
        const ndx::test::MediaProbe probe(file);
        EXPECT_EQ(probe.stream("video", "codec_name"), c.video) << probe.text();
        EXPECT_EQ(probe.stream("audio", "codec_name"), c.audio) << probe.text();
        if (std::string(c.type) == "Windows Media") {
            // The size belongs to the profile picked here. The default profile is 640x480, so a
            // recording that ignored the choice would fail.
            EXPECT_EQ(probe.stream("video", "width") + "x" + probe.stream("video", "height"), "720x576");
        }
    }
}
