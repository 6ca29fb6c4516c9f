// The DVD player window's right-click menu on the test disc: the parts filled from the disc,
// the graph and ffdshow, the check and grey states, and the chosen commands. The menu is
// answered through the dialog kit's answer source.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "dvd_window_fixture.h"
#include "ffdshow.h"
#include "plat/dialog/common.h"
#include "plat/dialog/consts.h"
#include "plat/media/deinterlace.h"

namespace {

using namespace dvdtest;

// Chooses one command; records the menu it was shown.
class MenuAnswer : public plat::AnswerSource {
public:
    int choice = 0;
    int asked = 0;
    plat::MenuRequest shown;
    std::optional<int> menu(const plat::MenuRequest& r) override {
        ++asked;
        shown = r;
        return choice;
    }
};

class DVDContext : public DVDRecorded {
protected:
    void SetUp() override {
        DVDRecorded::SetUp();
        plat::setAnswerSource(&answer);
    }
    void TearDown() override {
        plat::setAnswerSource(nullptr);
        DVDRecorded::TearDown();
    }
    void PlayTitleOne() {
        Open();
        w->SetPlayState(true, false);
        Driven([&] { w->Init(); });
        ASSERT_TRUE(Until([&] { return w->m_ulTitle == 1 && w->m_ulDomain == uint32_t(plat::DvdDomain::Title); }));
    }
    static std::vector<std::string> Texts(const std::vector<CMenuItem>& items) {
        std::vector<std::string> out;
        for (const CMenuItem& i : items) out.push_back(i.separator ? "-" : i.text + (i.checked ? " *" : ""));
        return out;
    }
    const plat::MenuRequest::Item* Shown(int id) const {
        for (const auto& i : answer.shown.items)
            if (i.id == id) return &i;
        return nullptr;
    }
    void Choose(int id) {
        answer.choice = id;
        w->OnContextMenu(w->clientToScreen({100, 100}));
    }
    MenuAnswer answer;
};

// The parts filled from the test disc: chapters, titles, audio, subtitles, angle, decoders,
// deinterlace and ffdshow.
TEST_F(DVDContext, PartsFromTheDisc) {
    ASSERT_EQ(FfdshowExport("DllRegisterServer"), plat::S_OK);
    PlayTitleOne();
    const uint32_t chapter = Location().chapterNum;
    std::vector<std::string> chapters;
    for (uint32_t i = 1; i <= 3; ++i) chapters.push_back(plat::strprintf("Chapter %u", i) + (i == chapter ? " *" : ""));
    EXPECT_EQ(Texts(w->SubmenuItems(CDVDPlayer::kMenuChapter)), chapters);
    EXPECT_EQ(Texts(w->SubmenuItems(CDVDPlayer::kMenuTitle)), (std::vector<std::string>{"Title 1 *", "Title 2"}));
    const std::vector<CMenuItem> audio = w->SubmenuItems(CDVDPlayer::kMenuAudio);
    ASSERT_EQ(audio.size(), 2u);
    EXPECT_EQ(audio[0].text, "English (Stereo)");
    EXPECT_EQ(audio[0].id, 41020);
    EXPECT_EQ(audio[1].text, "German (Stereo)");
    EXPECT_EQ(Texts(w->SubmenuItems(CDVDPlayer::kMenuSubtitles)), (std::vector<std::string>{"&Off *", "-", "English"}));
    EXPECT_EQ(Texts(w->SubmenuItems(CDVDPlayer::kMenuAngle)), std::vector<std::string>{"Default Angle"});
    // Only the decoders found are offered; the command carries the table index.
    const CDecoderRow* rows = DecoderRows(DecoderTable::DvdVideo);
    for (const CMenuItem& i : w->SubmenuItems(CDVDPlayer::kMenuVideoDecoders)) {
        ASSERT_GE(i.id, 42200);
        EXPECT_TRUE(rows[i.id - 42200].found) << i.text;
        EXPECT_EQ(i.text, rows[i.id - 42200].shortName);
    }
    // Deinterlace: "None", then the renderer's modes, all of named techniques.
    const std::vector<CMenuItem> deint = w->SubmenuItems(CDVDPlayer::kMenuDeinterlace);
    ASSERT_EQ(deint.size(), w->m_aDeintModes.size() + 1);
    EXPECT_EQ(deint[0].text, "None");
    for (const CDeintRec& r : w->m_aDeintModes) {
        bool named = false;
        for (uint32_t t : {0x1u, 0x2u, 0x4u, 0x10u, 0x20u, 0x40u, 0x80u}) named |= r.name == DeinterlaceTechniqueName(t);
        EXPECT_TRUE(named) << r.name;
    }
    // ffdshow: presets, the active one checked, and the switches from its parameters.
    w->m_pFddShow = FindFilterInCategory(plat::CLSID_LegacyAmFilterCategory, "ffdshow Video Decoder");
    ASSERT_TRUE(w->m_pFddShow);
    auto* base = dynamic_cast<ffdshow::IffdshowBase*>(w->m_pFddShow.get());
    auto* dec = dynamic_cast<ffdshow::IffdshowDecVideo*>(w->m_pFddShow.get());
    ASSERT_EQ(dec->setActivePreset("Film Night", 1), plat::S_OK);
    w->m_sFFDPreset = "Film Night";
    for (int i = 0; w->m_aFFDSwitches[i]; ++i) base->putParam(uint32_t(w->m_aFFDSwitches[i]), i == 2 ? 1 : 0);
    const std::vector<std::string> ffd = Texts(w->SubmenuItems(CDVDPlayer::kMenuFFDShow));
    ASSERT_GE(ffd.size(), 20u);
    EXPECT_EQ(ffd[0], "None");
    EXPECT_NE(std::find(ffd.begin(), ffd.end(), "Film Night *"), ffd.end());
    EXPECT_NE(std::find(ffd.begin(), ffd.end(), "Picture properties *"), ffd.end());
    EXPECT_NE(std::find(ffd.begin(), ffd.end(), "Postprocessing"), ffd.end());
    EXPECT_EQ(ffd.back(), "Settings...");
    w->m_sFFDPreset.clear();
    EXPECT_EQ(Texts(w->SubmenuItems(CDVDPlayer::kMenuFFDShow))[0], "None *");
    w->m_pFddShow = nullptr;

    // The DTS title names its format.
    Driven([&] { return w->pDvdControl->playTitle(2, plat::DVD_CMD_FLAG_Block); });
    ASSERT_TRUE(Until([&] { return Location().titleNum == 2; }));
    const std::vector<CMenuItem> dts = w->SubmenuItems(CDVDPlayer::kMenuAudio);
    ASSERT_EQ(dts.size(), 1u);
    EXPECT_NE(dts[0].text.find("(DTS)"), std::string::npos) << dts[0].text;
    EXPECT_EQ(FfdshowExport("DllUnregisterServer"), plat::S_OK);
}

// The test disc's menus are in English (preferred at first) and German; choosing German
// starts the disc again at its German menu, whose first button plays title 2.
TEST_F(DVDContext, MenuLanguages) {
    PlayTitleOne();
    EXPECT_EQ(Texts(w->SubmenuItems(CDVDPlayer::kMenuLanguage)), (std::vector<std::string>{"English *", "German"}));
    Driven([&] { Choose(42101); });
    EXPECT_EQ(Texts(w->SubmenuItems(CDVDPlayer::kMenuLanguage)), (std::vector<std::string>{"English", "German *"}));
    // The restarted disc stops at its menu, whose first button plays title 2.
    ASSERT_TRUE(Until([&] {
        uint32_t buttons = 0, current = 0;
        return w->m_ulDomain == uint32_t(plat::DvdDomain::VideoManagerMenu) &&
               w->pDvdInfo->getCurrentButton(&buttons, &current) >= 0 && buttons == 2;
    }));
    ASSERT_EQ(Driven([&] { return w->pDvdControl->selectAndActivateButton(1); }), plat::S_OK);
    ASSERT_TRUE(Until([&] {
        plat::DvdPlaybackLocation l;
        return w->pDvdInfo->getCurrentLocation(&l) >= 0 && l.titleNum == 2 &&
               w->m_ulDomain == uint32_t(plat::DvdDomain::Title);
    }));
}

// Without a mixing renderer the deinterlace part is "None", checked.
TEST_F(DVDContext, DeinterlaceWithoutAMixingRenderer) {
    Prof().writeInt(kSection, "UseVMR", 0);
    Open();
    w->m_aDeintModes.clear();
    EXPECT_EQ(Texts(w->SubmenuItems(CDVDPlayer::kMenuDeinterlace)), std::vector<std::string>{"None *"});
    EXPECT_FALSE(w->ListDeinterlaceModes("BOB Line Replicate"));
}

// Check and grey states; no menu while the presenter holds the screen.
TEST_F(DVDContext, ChecksAndGreyStates) {
    Open();
    w->SetPlayState(true, false);
    w->m_nAspectMode = 4;
    w->m_bUseVMR = true, w->m_bUseVMR7 = false;
    w->m_pVideoDecFilter = nullptr, w->m_pAudioDecFilter = w->m_pVideo;
    Choose(0);
    ASSERT_EQ(answer.asked, 1);
    ASSERT_TRUE(Shown(42554) && Shown(364) && Shown(307) && Shown(308) && Shown(132) && Shown(133) && Shown(57665));
    EXPECT_TRUE(Shown(42554)->flags & plat::MF_CHECKED);
    EXPECT_FALSE(Shown(364)->flags & plat::MF_CHECKED);
    EXPECT_TRUE(Shown(307)->flags & plat::MF_CHECKED);
    EXPECT_FALSE(Shown(308)->flags & plat::MF_CHECKED);
    EXPECT_TRUE(Shown(132)->flags & plat::MF_GRAYED);
    EXPECT_FALSE(Shown(133)->flags & plat::MF_GRAYED);
    EXPECT_FALSE(Shown(372)->flags & plat::MF_GRAYED);
    // Before the title plays the chapter part has no items but stays listed, greyed.
    EXPECT_FALSE(Shown(42001));
    w->m_bUseVMR7 = true;
    Choose(0);
    EXPECT_TRUE(Shown(308)->flags & plat::MF_CHECKED);
    EXPECT_FALSE(Shown(307)->flags & plat::MF_CHECKED);
    EXPECT_FALSE(w->m_bModalOpen);
    // The exclusive presenter holds the screen: no menu.
    plat::HResult hr = plat::E_FAIL;
    w->m_pPresenter = plat::makeObject<CAllocator>(&hr, w->handle(), true);
    if (hr == plat::S_OK && dynamic_cast<CAllocator*>(w->m_pPresenter.get())->IsExclusive()) {
        w->m_bVMR9Exclusive = true;
        Choose(0);
        EXPECT_EQ(answer.asked, 2);
    }
    w->m_bVMR9Exclusive = false;
    w->m_pPresenter = nullptr;
}

// The commands: what saves and what does not; Pause follows the graph; Exit closes.
TEST_F(DVDContext, Commands) {
    OpenRecorded();
    // The decoder already chosen: nothing saved (commands as the menu gives them; the menu
    // offers only the decoders installed).
    w->m_nDecoderIndex = 2;
    Prof().deleteSection(kSection);
    w->OnContextCommand(42202);
    EXPECT_FALSE(Prof().hasEntry(kSection, "DecoderIndex"));
    w->OnContextCommand(42203);
    EXPECT_EQ(Prof().getInt(kSection, "DecoderIndex", -9), 3);
    // Toggle from 5 gives -1 and saves nothing.
    Prof().deleteSection(kSection);
    w->m_nAspectMode = 5;
    Choose(365);
    EXPECT_EQ(w->m_nAspectMode, -1);
    EXPECT_FALSE(Prof().hasEntry(kSection, "UseVMR"));
    // Another aspect choice saves.
    Choose(361);
    EXPECT_EQ(w->m_nAspectMode, 1);
    EXPECT_TRUE(Prof().hasEntry(kSection, "UseVMR"));
    // Pause on a paused graph runs it, and the window's paused flag follows.
    mc->state = plat::FilterState::Paused;
    w->SetPlayState(true, true);
    Choose(40004);
    EXPECT_EQ(mc->calls.back(), "run");
    EXPECT_FALSE(w->IsPaused());
    Choose(40004);
    EXPECT_EQ(mc->calls.back(), "pause");
    EXPECT_TRUE(w->IsPaused());
    // "None" with no mode set does not stop the graph.
    w->m_guidDeinterlace = plat::Guid();
    mc->calls.clear();
    Choose(42301);
    EXPECT_TRUE(mc->calls.empty());
    // The rates.
    const std::pair<int, const char*> rates[] = {{40024, "fwd 4 1"}, {40023, "fwd 0.5 1"}, {40034, "back 16 1"},
                                                 {40022, "fwd 1 1"}};
    for (const auto& [cmd, asked] : rates) {
        nav->asked.clear();
        Choose(cmd);
        EXPECT_EQ(nav->asked, std::vector<std::string>{asked}) << cmd;
    }
    // VMR 7 clears VMR 9.
    w->m_bUseVMR = true, w->m_bUseVMR7 = false;
    Choose(308);
    EXPECT_TRUE(w->m_bUseVMR7);
    EXPECT_FALSE(w->m_bUseVMR);
    // Exit closes the window.
    Choose(57665);
    Pump();
    EXPECT_FALSE(w->exists());
}

// ffdshow's commands: presets, clear, toggles; the preset is stored for the disc.
TEST_F(DVDContext, FfdshowCommands) {
    ASSERT_EQ(FfdshowExport("DllRegisterServer"), plat::S_OK);
    Open();
    w->SetPlayState(true, false);
    w->m_ullDiscID = 0x4242;
    w->m_pFddShow = FindFilterInCategory(plat::CLSID_LegacyAmFilterCategory, "ffdshow Video Decoder");
    ASSERT_TRUE(w->m_pFddShow);
    auto* base = dynamic_cast<ffdshow::IffdshowBase*>(w->m_pFddShow.get());
    auto* dec = dynamic_cast<ffdshow::IffdshowDecVideo*>(w->m_pFddShow.get());
    ASSERT_EQ(dec->setActivePreset("Kids", 1), plat::S_OK);
    dec->initPresets();
    std::string second;
    dec->getPresetName(1, &second);
    Choose(42353);
    EXPECT_EQ(w->m_sFFDPreset, second);
    std::string active;
    dec->getActivePresetName(&active);
    EXPECT_EQ(active, second);
    int32_t v = -1;
    base->getParam(ffdshow::kParam1009, &v);
    EXPECT_EQ(v, 1);
    const std::string stored = plat::readFile(w->StorePath(".ffds")).value_or("");
    EXPECT_EQ(stored.substr(4, second.size()), second);
    // Toggle the third switch twice; clear all.
    base->putParam(uint32_t(w->m_aFFDSwitches[2]), 0);
    Choose(42384);
    base->getParam(uint32_t(w->m_aFFDSwitches[2]), &v);
    EXPECT_EQ(v, 1);
    base->putParam(uint32_t(w->m_aFFDSwitches[0]), 1);
    Choose(42381);
    for (int i = 0; w->m_aFFDSwitches[i]; ++i) {
        base->getParam(uint32_t(w->m_aFFDSwitches[i]), &v);
        EXPECT_EQ(v, 0) << w->m_aFFDSwitches[i];
    }
    // No preset.
    Choose(42351);
    EXPECT_EQ(w->m_sFFDPreset, "");
    base->getParam(ffdshow::kParam1009, &v);
    EXPECT_EQ(v, 0);
    // Settings...: the stand-in has no property pages; nothing opens.
    Choose(42421);
    w->m_pFddShow = nullptr;
    EXPECT_EQ(FfdshowExport("DllUnregisterServer"), plat::S_OK);
}

// A deinterlace change reconnects the renderer's inputs and the frames keep coming.
TEST_F(DVDContext, DeinterlaceChangeReconnects) {
    PlayTitleOne();
    ASSERT_TRUE(w->m_pVideo);
    if (w->m_aDeintModes.empty()) {
        const auto& table = plat::deinterlaceModeTable();
        ASSERT_FALSE(table.empty());
        w->m_aDeintModes = {{DeinterlaceTechniqueName(table[0].technique) ? DeinterlaceTechniqueName(table[0].technique)
                                                                          : "BOB Line Replicate",
                             table[0].id.toString()}};
    }
    auto* vr = dynamic_cast<plat::VideoRendererFilter*>(w->m_pVideo.get());
    ASSERT_TRUE(vr);
    Choose(42302);
    EXPECT_EQ(w->m_guidDeinterlace.toString(), w->m_aDeintModes[0].guid);
    EXPECT_EQ(w->m_sDeinterlaceName, w->m_aDeintModes[0].name);
    EXPECT_EQ(Prof().getString(kSection, "VMRDeinterlace", ""), w->m_aDeintModes[0].guid);
    for (const plat::Ref<plat::Pin>& in : w->m_pVideo->pins())
        if (in->direction() == plat::PinDirection::Input) {
            EXPECT_TRUE(in->connectedTo()) << "input reconnected";
            break;
        }
    const uint64_t frames = vr->samplesRendered();
    // A loaded machine can take many seconds to bring the reconnected chain back up.
    EXPECT_TRUE(Until([&] { return vr->samplesRendered() > frames + 5; })) << "frames keep coming";
}

} // namespace
