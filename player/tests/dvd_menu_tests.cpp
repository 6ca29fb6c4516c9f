// The DVD player window's on-screen main menu and lists (DVD menus, bookmarks, lights), the
// title bar and the picture settings on each renderer path. The lists run modally as they
// do for the user; each test scripts them from the window's message loop.
#include <chrono>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "QuickSel.h"
#include "TitleBar.h"
#include "dvd_window_fixture.h"
#include "ffdshow.h"
#include "plat/xml/dom_dispatch.h"

namespace {

using namespace dvdtest;

// The flags a menu command has to carry. The recording navigator writes them as a number into its
// "menu ..." line, so a change of flags shows up as a text mismatch in ChosenRowsAct.
constexpr uint32_t kMenuFlushBlock = plat::DVD_CMD_FLAG_Flush | plat::DVD_CMD_FLAG_Block;
// Language codes hold two lower-case letters, the first in the higher byte: 'e' is 0x65 and 'n' is
// 0x6E, so kEn is 0x656E. The shift binds tighter than the or, so no brackets are needed.
constexpr uint32_t kEn = 'e' << 8 | 'n', kDe = 'd' << 8 | 'e', kFr = 'f' << 8 | 'r';

// Streams as a navigator reports them; a language of ~0 fails its call.
class StreamInfo : public plat::DvdInfo {
public:
    // One audio stream; its index in the vector is the stream number that the navigator selects
    // and reports.
    struct Audio {
        uint32_t language;
        plat::DvdAudioFormat format;
        uint8_t channels;
    };
    std::vector<Audio> audio;
    uint32_t audioNow = 0;
    std::vector<uint32_t> subs;
    uint32_t subNow = 0;
    bool subOff = true;
    plat::DvdPlaybackLocation location;
    plat::HResult getCurrentLocation(plat::DvdPlaybackLocation* l) override {
        *l = location;
        return plat::S_OK;
    }
    plat::HResult getCurrentAudio(uint32_t* n, uint32_t* c) override {
        *n = uint32_t(audio.size()), *c = audioNow;
        return plat::S_OK;
    }
    plat::HResult getAudioLanguage(uint32_t s, uint32_t* l) override {
        // A stream past the end and a stream marked ~0 fail in the same way, so the window meets
        // an audio stream without a language as a failed call, not as an empty code.
        if (s >= audio.size() || audio[s].language == ~0u) return plat::E_FAIL;
        *l = audio[s].language;
        return plat::S_OK;
    }
    plat::HResult getAudioAttributes(uint32_t s, plat::DvdAudioAttributes* a) override {
        if (s >= audio.size()) return plat::E_FAIL;
        a->format = audio[s].format, a->channels = audio[s].channels;
        return plat::S_OK;
    }
    plat::HResult getCurrentSubpicture(uint32_t* n, uint32_t* c, bool* off) override {
        *n = uint32_t(subs.size()), *c = subNow, *off = subOff;
        return plat::S_OK;
    }
    plat::HResult getSubpictureLanguage(uint32_t s, uint32_t* l) override {
        // Unlike audio, a subtitle stream without a name is no failure here: its code 0 is handed
        // out with S_OK. The window must therefore judge the value as well as the result.
        if (s >= subs.size()) return plat::E_FAIL;
        *l = subs[s];
        return plat::S_OK;
    }
    plat::HResult getDiscID(const std::string&, uint64_t* id) override {
        *id = 7;
        return plat::S_OK;
    }
};

// A recording navigator whose stream selections reach the stream info.
class StreamNavigator : public RecordingNavigator {
public:
    // Not owned, and used without a check. OpenWithStreams sets it before it hands the navigator
    // to the window; a selection made earlier would dereference null.
    StreamInfo* info = nullptr;
    plat::HResult selectAudioStream(uint32_t s, uint32_t) override {
        asked.push_back(plat::strprintf("audio %u", s));
        // Writing the choice back closes the loop: the window's next getCurrentAudio reports this
        // stream, so pressing Enter repeatedly can walk through the streams instead of starting
        // from the same one.
        info->audioNow = s;
        return plat::S_OK;
    }
    plat::HResult selectSubpictureStream(uint32_t s, uint32_t) override {
        asked.push_back(plat::strprintf("sub %u", s));
        info->subNow = s;
        return plat::S_OK;
    }
    plat::HResult setSubpictureState(bool on, uint32_t) override {
        asked.push_back(plat::strprintf("sub %s", on ? "on" : "off"));
        // The call says "on" while the stream info keeps "off", hence the inversion.
        info->subOff = !on;
        return plat::S_OK;
    }
};

// Fixture for lists that block their caller. A test hands Script the acts and the call that opens
// the lists; the acts run from the message loop while that call is still waiting. Values they
// collect are mostly compared after the list has closed.
class DVDMenus : public DVDWindow {
protected:
    using Act = std::function<void(CQucikSel&)>;
    // The window in window mode, playing, with the stream info and its navigator.
    void OpenWithStreams() {
        Open();
        info = plat::makeObject<StreamInfo>();
        nav = plat::makeObject<StreamNavigator>();
        nav->info = info.get();
        // The window's own navigator faces are replaced by the fakes, so what the rows show comes
        // from info and what they order lands in nav->asked. This has to follow Open, which
        // provides the window.
        w->pDvdInfo = info;
        w->pDvdControl = nav;
        w->m_pFddShow = nullptr;  // the graph's, when another test registered the stand-in
        w->SetPlayState(true, false);
        // Two named stereo streams with stream 0 current: the audio row starts as "English
        // (Stereo)", and one Enter leads to "German (Stereo)". Tests that need other streams
        // overwrite the vector afterwards.
        info->audio = {{kEn, plat::DvdAudioFormat::AC3, 2}, {kDe, plat::DvdAudioFormat::MPEG1, 2}};
    }
    // Runs what opens lists; each list, as it comes up, gets the next act (which must close
    // it). Lists left without an act are cancelled.
    void Script(std::vector<Act> acts, const std::function<void()>& open, int line = __builtin_LINE()) {
        // The default argument __builtin_LINE() is evaluated where Script is called, so a failure
        // inside an act is reported with the line of the test that wrote the script.
        SCOPED_TRACE(plat::strprintf("script at line %d", line));
        size_t next = 0;
        CQucikSel* seen = nullptr;
        // The poll queues itself again after each run, so it also runs inside the list's modal
        // loop, which the blocked open() below can't leave by itself. It captures this function's
        // locals by reference and so mustn't outlive the call.
        std::function<void()> poll = [&] {
            CQucikSel* now = w ? w->m_pQuickSel : nullptr;
            // A list counts as up only when its menu window exists, because the acts send and post
            // messages to it. Comparing with seen gives each list one act, although the poll runs
            // many times while it is open.
            if (now && now != seen && now->m_menu.exists()) {
                seen = now;
                if (next < acts.size()) acts[next++](*now);
                else now->m_menu.post(plat::WM_KEYDOWN, plat::VK_ESCAPE, 0);
            }
            if (!done) plat::postMainTask(poll);
        };
        done = false;
        plat::postMainTask(poll);
        open();
        // Set before Pump, so that a poll still waiting in the queue runs once more without
        // queueing a successor.
        done = true;
        Pump();
        // next counts the acts that were used, so this fails when fewer lists came up than the
        // script has acts.
        EXPECT_EQ(next, acts.size()) << "lists opened";
    }
    static std::vector<int32_t> Ids(const CQucikSel& d) {
        std::vector<int32_t> ids;
        for (const CMenuSel& r : d.m_menu.m_aItems) ids.push_back(r.nId);
        return ids;
    }
    // Gives -1 for a missing row. SetSel(-1) means no selection, so a key aimed at a row that
    // isn't there doesn't act on a neighbour.
    static int32_t Row(const CQucikSel& d, int32_t id) {
        for (size_t i = 0; i < d.m_menu.m_aItems.size(); ++i)
            if (d.m_menu.m_aItems[i].nId == id) return int32_t(i);
        return -1;
    }
    static std::string Text(const CQucikSel& d, int32_t id) {
        const int32_t r = Row(d, id);
        // An empty text stands for a missing row; MainMenuRowsByCondition relies on it to leave
        // out the text check where a row is not expected.
        return r < 0 ? std::string() : d.m_menu.m_aItems[size_t(r)].sText;
    }
    // An act that chooses the row of that id.
    static Act Choose(int32_t id) {
        return [id](CQucikSel& d) {
            // The row is looked up when the act runs, since its position depends on which rows
            // this list got. Enter is posted rather than sent, so the list handles it from its own
            // loop after the act has returned.
            d.m_menu.SetSel(Row(d, id));
            d.m_menu.post(plat::WM_KEYDOWN, plat::VK_RETURN, 0);
        };
    }
    static void Cancel(CQucikSel& d) { d.m_menu.post(plat::WM_KEYDOWN, plat::VK_ESCAPE, 0); }
    bool Key(CQucikSel& d, int32_t id, uint32_t key) {
        d.m_menu.SetSel(Row(d, id));
        // Calls the menu's key handler directly, past the list window, to see its answer: true
        // means the key is used up, false means the list still gets it. The list stays open either
        // way.
        return CDVDPlayer::QuickMenuKey(key, &d.m_menu, w.get());
    }

    plat::Ref<StreamInfo> info;
    plat::Ref<StreamNavigator> nav;
    bool done = false;
};

// The rows by condition: details, ffdshow, audio, subtitles, bookmarks, video controls on
// each renderer path, lights with and without devices.
TEST_F(DVDMenus, MainMenuRowsByCondition) {
    ASSERT_EQ(FfdshowExport("DllRegisterServer"), plat::S_OK);
    struct Case {
        const char* what;
        std::function<void(CDVDPlayer&)> set;
        // The expected row IDs in display order; the comparison covers the order as well as the
        // presence of rows.
        std::vector<int32_t> ids;
    } const cases[] = {
        {"overlay mixer path, no extras", [](CDVDPlayer& p) { p.m_bUseVMR = false; },
         {35, 11, 14, 6, 9, 8, 7, 15, 1, 99}},
        {"every extra",
         [&](CDVDPlayer& p) {
             p.m_bUseVMR = false;
             // Four conditions are met at once, and four IDs join those of the first case: 12, 38,
             // 10 and 25. Row 38 is the ffdshow preset row and row 10 the bookmark list, as the
             // tests below use them.
             App().m_pDetails = plat::makeObject<plat::xml::DomDocumentServer>();
             p.m_pFddShow = FindFilterInCategory(plat::CLSID_LegacyAmFilterCategory, "ffdshow Video Decoder");
             p.m_aBookmarks.resize(1);
             shell.devices = {{3, "Hall"}};
         },
         {12, 35, 38, 11, 14, 6, 9, 10, 8, 7, 15, 25, 1, 99}},
        {"VMR without a mixing renderer 9: no video controls",
         [](CDVDPlayer& p) { p.m_bUseVMR = true, p.m_bUseEVP = false, p.m_bVMR9 = false; },
         {35, 11, 14, 6, 9, 8, 7, 1, 99}},
        {"VMR and the enhanced renderer", [](CDVDPlayer& p) { p.m_bUseVMR = true, p.m_bUseEVP = true; },
         {35, 11, 14, 6, 9, 8, 7, 15, 1, 99}},
        {"the graph's mixing renderer 9 with picture controls",
         [&](CDVDPlayer& p) {
             // The case needs the graph that Open built to have a mixing renderer 9. A failed
             // ASSERT leaves only this lambda, not the test, so the menu is still opened and
             // compared.
             ASSERT_TRUE(p.m_bVMR9 && p.m_pVideo);
             p.m_bUseVMR = true, p.m_bUseEVP = false;
         },
         {35, 11, 14, 6, 9, 8, 7, 15, 1, 99}},
        {"audio without a language, subtitles without a name, no devices",
         [this](CDVDPlayer& p) {
             p.m_bUseVMR = false;
             // Removes row 11, because the current stream's language call now fails. Row 14 goes
             // through the lines below: subtitles are on, but the current stream's code is 0. With
             // subtitles off, as in the other cases, the row shows "None".
             info->audio[0].language = ~0u;
             info->subOff = false;
             info->subs = {0};
         },
         {35, 6, 9, 8, 7, 15, 1, 99}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenWithStreams();
        // The shell's device list outlives the window, so devices from "every extra" would
        // otherwise give later cases a lights row.
        shell.devices.clear();
        c.set(*w);
        std::vector<int32_t> ids;
        std::string audio, subtitles;
        Script({[&](CQucikSel& d) {
                    // The rows exist only while the list is open, so IDs and texts are copied out
                    // before it is cancelled.
                    ids = Ids(d);
                    audio = Text(d, 11), subtitles = Text(d, 14);
                    Cancel(d);
                }},
               [&] { w->ShowQuickMenu(); });
        EXPECT_EQ(ids, c.ids);
        if (!audio.empty()) {
            EXPECT_EQ(audio, App().Translate("@Audio [^English (Stereo)^]"));
        }
        if (!subtitles.empty()) {
            EXPECT_EQ(subtitles, App().Translate("@Subtitles [^None^]"));
        }
        EXPECT_FALSE(w->m_bQuickMenuOpen);
        // The details document belongs to the app and survives Close; left set, it would add its
        // row to the next case.
        App().m_pDetails = nullptr;
        w->m_pFddShow = nullptr;
        Close();
    }
    // Outside full screen and window mode, or not playing, no menu.
    OpenWithStreams();
    w->SetPlayState(false, false);
    Script({}, [&] { w->ShowQuickMenu(); });
    EXPECT_EQ(FfdshowExport("DllUnregisterServer"), plat::S_OK);
}

// The value rows change in place while the list stays open.
TEST_F(DVDMenus, ValueRowKeys) {
    OpenWithStreams();
    // Audio starts at stream 0. Enter skips stream 1, whose language fails, and lands on 2.
    // Subtitles start at stream 2, the last, so the first Enter runs past the end. The format also
    // shapes the text: six AC3 channels read "5.1", six DTS channels read "DTS".
    info->audio = {{kEn, plat::DvdAudioFormat::AC3, 6}, {~0u, plat::DvdAudioFormat::AC3, 2},
                   {kDe, plat::DvdAudioFormat::DTS, 6}};
    info->subs = {kEn, 0, kFr};
    info->subOff = false;
    info->subNow = 2;
    w->m_nAspectMode = 5;
    CKetDVDPlayerApp& app = App();
    Script({[&](CQucikSel& d) {
                EXPECT_EQ(Text(d, 11), app.Translate("@Audio [^English (5.1)^]"));
                // Audio: the stream without a language is passed over.
                EXPECT_TRUE(Key(d, 11, plat::VK_RETURN));
                // The text the menu opens with goes through Translate, while the one written after
                // a key press is expected in plain English without the "@". The aspect row further
                // down is translated in both parts.
                EXPECT_EQ(Text(d, 11), "Audio [^German (DTS)^]");
                EXPECT_EQ(info->audioNow, 2u);
                EXPECT_FALSE(Key(d, 11, plat::VK_RIGHT)) << "only Enter";
                // Subtitles: past the last stream "None"; then stream 0; the unnamed one is
                // passed over.
                EXPECT_TRUE(Key(d, 14, plat::VK_RETURN));
                // The walk from stream 2 is: past the end to "None", then 0 (English), then over
                // the unnamed 1 to 2 (French). "None" switches the subtitles off; the next Enter
                // has to switch them on again as well as select a stream.
                EXPECT_EQ(Text(d, 14), "Subtitles [^None^]");
                EXPECT_TRUE(info->subOff);
                EXPECT_TRUE(Key(d, 14, plat::VK_RETURN));
                EXPECT_EQ(Text(d, 14), "Subtitles [^English^]");
                EXPECT_EQ(info->subNow, 0u);
                EXPECT_FALSE(info->subOff);
                EXPECT_TRUE(Key(d, 14, plat::VK_RETURN));
                EXPECT_EQ(Text(d, 14), "Subtitles [^French^]");
                // Aspect from 5 gives the disc's own ratio, translated.
                w->m_nZoomX = 4;
                EXPECT_TRUE(Key(d, 8, plat::VK_RETURN));
                EXPECT_EQ(w->m_nAspectMode, -1);
                // A change of aspect also resets the zoom: the 4 set before the key press is back
                // at 0.
                EXPECT_EQ(w->m_nZoomX, 0);
                EXPECT_EQ(Text(d, 8), app.Translate("@Aspect") + " [^" + app.Translate("@Original") + "^]");
                // Speed: Right adds 0.5; the text is not translated; the list keeps the key.
                nav->asked.clear();
                EXPECT_FALSE(Key(d, 6, plat::VK_RIGHT));
                // The rate goes from 1.0 to 1.5 with one Right and back with one Left. The log was
                // emptied before, because the audio and subtitle selections above were recorded in
                // it too.
                EXPECT_EQ(nav->asked, std::vector<std::string>{"fwd 1.5 1"});
                EXPECT_EQ(Text(d, 6), "<- Speed 1.5 +>");
                EXPECT_FALSE(Key(d, 6, plat::VK_LEFT));
                EXPECT_EQ(Text(d, 6), "<- Speed 1.0 +>");
                // No row selected: the key is used up.
                d.m_menu.SetSel(-1);
                EXPECT_TRUE(CDVDPlayer::QuickMenuKey(plat::VK_RETURN, &d.m_menu, w.get()));
                d.m_menu.SetSel(0);
                Cancel(d);
            }},
           [&] { w->ShowQuickMenu(); });
    // One audio stream: Enter changes nothing and the list takes the key (it closes on it).
    info->audio.resize(1);
    // The first list left stream 2 current, which no longer exists once the vector is cut to one
    // stream.
    info->audioNow = 0;
    nav->asked.clear();
    Script({[&](CQucikSel& d) {
                EXPECT_FALSE(Key(d, 11, plat::VK_RETURN));
                // The handler refused the key, so it is passed on to the list, which closes on it.
                // That also meets Script's rule that an act closes its list.
                d.m_menu.post(plat::WM_KEYDOWN, plat::VK_RETURN, 0);
            }},
           [&] { w->ShowQuickMenu(); });
    EXPECT_TRUE(nav->asked.empty());
    EXPECT_EQ(info->audioNow, 0u);
}

// The ffdshow row cycles the presets: 1009 = 0 takes the first; after the last, none with
// 1009 = 0; each choice is stored for the disc.
TEST_F(DVDMenus, FfdshowPresetCycle) {
    ASSERT_EQ(FfdshowExport("DllRegisterServer"), plat::S_OK);
    OpenWithStreams();
    // The disc ID names the preset file, so it has to be set before StorePath is asked: 0x1234
    // gives "4660l.ffds".
    w->m_ullDiscID = 0x1234;
    w->m_pFddShow = FindFilterInCategory(plat::CLSID_LegacyAmFilterCategory, "ffdshow Video Decoder");
    ASSERT_TRUE(w->m_pFddShow);
    // Both pointers are faces of the same filter and hold no reference; they are good only as long
    // as m_pFddShow keeps the filter.
    auto* base = dynamic_cast<ffdshow::IffdshowBase*>(w->m_pFddShow.get());
    auto* dec = dynamic_cast<ffdshow::IffdshowDecVideo*>(w->m_pFddShow.get());
    ASSERT_TRUE(base && dec);
    for (const char* p : {"Film Night", "Kids"}) ASSERT_EQ(dec->setActivePreset(p, 1), plat::S_OK);
    std::vector<std::string> presets;
    uint32_t n = 0;
    // The presets are read in ffdshow's own order, so the expected cycle follows the enumeration
    // instead of a fixed list.
    dec->initPresets();
    dec->getNumPresets(&n);
    for (uint32_t i = 0; i < n; ++i) {
        std::string name;
        dec->getPresetName(i, &name);
        presets.push_back(name);
    }
    ASSERT_GE(presets.size(), 3u);
    base->putParam(ffdshow::kParam1009, 0);
    const std::string path = w->StorePath(".ffds");
    auto stored = [&] {
        const std::string b = plat::readFile(path).value_or("");
        // The file holds a four-byte length, then the name with its zero. For "Kids" the zero sits
        // at offset 8, and 8 - 4 gives four characters. An empty preset is five bytes long and
        // yields "", while a missing or shorter file yields "?".
        return b.size() > 4 ? b.substr(4, b.find('\0', 4) - 4) : std::string("?");
    };
    std::vector<std::string> rows;
    Script({[&](CQucikSel& d) {
                EXPECT_EQ(Text(d, 38), "FFDShow [^None^]");
                // One round more than there are presets: with three, rounds 0 to 2 choose each in
                // turn with 1009 at 1, and round 3 returns to none, with 1009 at 0 and an empty
                // m_sFFDPreset.
                for (size_t i = 0; i <= presets.size(); ++i) {
                    EXPECT_TRUE(Key(d, 38, plat::VK_RETURN));
                    rows.push_back(Text(d, 38));
                    int32_t used = -1;
                    base->getParam(ffdshow::kParam1009, &used);
                    EXPECT_EQ(used, i < presets.size() ? 1 : 0) << i;
                    std::string active;
                    dec->getActivePresetName(&active);
                    EXPECT_EQ(stored(), active) << i;
                    if (i < presets.size()) {
                        EXPECT_EQ(active, presets[i]);
                    }
                    EXPECT_EQ(w->m_sFFDPreset, i < presets.size() ? presets[i] : "") << i;
                }
                Cancel(d);
            }},
           [&] { w->ShowQuickMenu(); });
    std::vector<std::string> want;
    for (const std::string& p : presets) want.push_back("FFDShow [^" + p + "^]");
    want.push_back("FFDShow [^None^]");
    EXPECT_EQ(rows, want);
    // The filter comes from the ffdshow library, so it is released before that library is
    // unregistered.
    w->m_pFddShow = nullptr;
    EXPECT_EQ(FfdshowExport("DllUnregisterServer"), plat::S_OK);
}

// The chosen rows act: bookmark, zoom, DVD menu list, bookmark list, picture controls,
// lights, chapter list, details.
TEST_F(DVDMenus, ChosenRowsAct) {
    OpenWithStreams();
    w->m_bUseVMR = false;
    // The bookmark taken next copies this place, and its text drops the seconds: 1 h 5 min 30 s
    // becomes "01:05".
    info->location.titleNum = 2, info->location.chapterNum = 7, info->location.timeCode = {1, 5, 30, 0};
    // The bookmark made here stays for the rest of the test; without it the main menu would have
    // no row 10 for the bookmark list further down.
    Script({Choose(9)}, [&] { w->ShowQuickMenu(); });
    ASSERT_EQ(w->m_aBookmarks.size(), 1u);
    EXPECT_EQ(w->m_aBookmarks[0].titleNum, 2u);
    Script({Choose(7)}, [&] { w->ShowQuickMenu(); });
    EXPECT_TRUE(w->m_pZoomCtrl);
    w->CloseOSDPanels();
    Script({Choose(15)}, [&] { w->ShowQuickMenu(); });
    EXPECT_TRUE(w->m_pProcAmpWnd && w->m_pProcAmpWnd->exists());
    w->CloseOSDPanels();
    // The DVD menu list: each row's menu command.
    const std::pair<int32_t, plat::DvdMenuId> menus[] = {{1, plat::DvdMenuId::Title},   {2, plat::DvdMenuId::Root},
                                                         {3, plat::DvdMenuId::Chapter}, {4, plat::DvdMenuId::Audio},
                                                         {5, plat::DvdMenuId::Angle}};
    for (const auto& [row, menu] : menus) {
        nav->asked.clear();
        std::vector<std::string> texts;
        // Two lists come up one after the other, so there are two acts: row 1 of the main menu
        // opens the DVD menu list, and the second act chooses in that one. The row is captured as
        // a copy under its own name, since a structured binding can't be captured by reference
        // before C++20.
        Script({Choose(1),
                [&, row = row](CQucikSel& d) {
                    for (const CMenuSel& r : d.m_menu.m_aItems) texts.push_back(r.sText);
                    Choose(row)(d);
                }},
               [&] { w->ShowQuickMenu(); });
        // The order counts: first the menu command with its flags, then forward play at normal
        // rate.
        EXPECT_EQ(nav->asked, (std::vector<std::string>{plat::strprintf("menu %d %u", int(menu), kMenuFlushBlock), "fwd 1 1"}));
        CKetDVDPlayerApp& app = App();
        EXPECT_EQ(texts, (std::vector<std::string>{app.Translate("@Title"), app.Translate("@Root"), app.Translate("@Chapters"),
                                                   app.Translate("@Audio"), app.Translate("@Angles")}));
    }
    // The bookmark list shows the bookmark's place.
    std::string row;
    Script({Choose(10),
            [&](CQucikSel& d) {
                row = d.m_menu.m_aItems.at(0).sText;
                Cancel(d);
            }},
           [&] { w->ShowQuickMenu(); });
    EXPECT_EQ(CDVDPlayer::BookmarkText(w->m_aBookmarks[0]), "@< Title 2 Chap. 7 at 01:05 >");
    EXPECT_EQ(row, App().Translate("@< Title 2 Chap. 7 at 01:05 >"));
    bool chapters = false;
    // Takes the place of the chapter chooser, so row 35 can be tested without a further list; the
    // flag tells that the window asked it.
    w->m_chooseChapter = [&](const auto&, int32_t) {
        chapters = true;
        return -1;
    };
    Script({Choose(35)}, [&] { w->ShowQuickMenu(); });
    EXPECT_TRUE(chapters);
    infos.clear();
    Script({Choose(99)}, [&] { w->ShowQuickMenu(); });
    EXPECT_TRUE(infos.empty());
}

// WM_APP_QUICKSELECT: the menu's rows act without the list. A value row takes the record's
// key and tells its new text; a command row opens what the menu would; other rows, a window
// not playing or the menu open take nothing.
TEST_F(DVDMenus, QuickSelectMessageActsAsTheRows) {
    OpenWithStreams();
    w->m_bUseVMR = false;
    w->m_nAspectMode = 5;
    info->location.titleNum = 2;
    CKetDVDPlayerApp& app = App();
    auto send = [&](int32_t id, uint32_t key, std::string* text = nullptr) {
        CQuickSelectRec rec;
        rec.nId = id;
        rec.nKey = key;
        // Filled with a text no row produces, so a refused message must clear it to give the ""
        // that the table expects.
        rec.sText = "left over";
        // The record is a local whose address travels in lParam. sendMessage returns after the
        // window has handled it, so the record lives long enough and its text can be read back.
        const plat::LResult r = plat::sendMessage(w->handle(), WM_APP_QUICKSELECT, 0, reinterpret_cast<plat::LParam>(&rec));
        if (text) *text = rec.sText;
        return r;
    };
    // The cases share one window and build on each other. The audio case moves to stream 1, and
    // the next one expects it still to be there after a key the row doesn't take.
    struct Case {
        const char* what;
        int32_t id;
        uint32_t key;
        // 1 when the row acted, 0 when it didn't. This isn't QuickMenuKey's answer: Right on the
        // speed row returns false there, because the list keeps the key, but is answered with 1
        // here.
        plat::LResult answer;
        std::string text;
        std::function<void()> check;
    } const cases[] = {
        {"aspect from 5: the disc's own ratio", 8, plat::VK_RETURN, 1,
         app.Translate("@Aspect") + " [^" + app.Translate("@Original") + "^]", [&] { EXPECT_EQ(w->m_nAspectMode, -1); }},
        {"audio: the next stream", 11, plat::VK_RETURN, 1, "Audio [^German (Stereo)^]", [&] { EXPECT_EQ(info->audioNow, 1u); }},
        {"audio takes Enter only", 11, plat::VK_RIGHT, 0, "", [&] { EXPECT_EQ(info->audioNow, 1u); }},
        {"speed: Right adds 0.5", 6, plat::VK_RIGHT, 1, "<- Speed 1.5 +>", [&] { EXPECT_EQ(w->m_dRate, 1.5); }},
        {"a bookmark of the place", 9, plat::VK_RETURN, 1, "",
         [&] {
             ASSERT_EQ(w->m_aBookmarks.size(), 1u);
             EXPECT_EQ(w->m_aBookmarks[0].titleNum, 2u);
         }},
        {"the zoom panel", 7, plat::VK_RETURN, 1, "", [&] { EXPECT_TRUE(w->m_pZoomCtrl); }},
        {"close menu: nothing", 99, plat::VK_RETURN, 0, "", [] {}},
        {"no such row", 4711, plat::VK_RETURN, 0, "", [] {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text;
        EXPECT_EQ(send(c.id, c.key, &text), c.answer);
        EXPECT_EQ(text, c.text);
        c.check();
    }
    w->CloseOSDPanels();
    // While the menu runs, the message leaves its rows alone.
    plat::LResult whileOpen = -1;
    Script({[&](CQucikSel& d) {
                // The variable starts at -1, which is no answer of the window, so a 0 afterwards
                // shows that the message was really sent and refused.
                whileOpen = send(8, plat::VK_RETURN);
                Cancel(d);
            }},
           [&] { w->ShowQuickMenu(); });
    EXPECT_EQ(whileOpen, 0);
    EXPECT_EQ(w->m_nAspectMode, -1);
    // Not playing: nothing.
    w->SetPlayState(false, false);
    EXPECT_EQ(send(8, plat::VK_RETURN), 0);
    EXPECT_EQ(w->m_nAspectMode, -1);
    EXPECT_EQ(w->m_aBookmarks.size(), 1u);
}

// The lights list: rows from the shell, Left and Right switch the row's device, the shell
// hears 1 before and 2 after.
TEST_F(DVDMenus, LightsList) {
    OpenWithStreams();
    shell.devices = {{4, "Hall"}, {9, "Porch"}};
    std::vector<plat::WParam> asked;
    // Plays the shell's side of the exchange. 0 asks for the number of devices; 100 + i copies
    // name i into the buffer at lParam and returns the device's ID; 3 switches the device in
    // lParam on and 4 switches it off. With two devices, 100 and 101 are valid.
    shell.onMessage(ndx::ui::WM_NDX_HOME_CONTROL, [&, this](plat::WParam wp, plat::LParam lp) -> plat::LResult {
        asked.push_back(wp);
        if (wp == 0) return plat::LResult(shell.devices.size());
        if (wp >= 100 && wp < 100 + shell.devices.size()) {
            std::strncpy(reinterpret_cast<char*>(lp), shell.devices[size_t(wp - 100)].second.c_str(), 255);
            return shell.devices[size_t(wp - 100)].first;
        }
        if (wp == 3 || wp == 4) shell.switched.emplace_back(int(lp), wp == 3);
        return 0;
    });
    w->setFocus();
    std::vector<std::string> rows;
    std::vector<int32_t> ids;
    Script({[&](CQucikSel& d) {
                for (const CMenuSel& r : d.m_menu.m_aItems) rows.push_back(r.sText);
                ids = Ids(d);
                d.m_menu.SetSel(0);
                // Sent, not posted, so the key is handled while row 0 is still selected. Posted
                // keys would both arrive after the selection had moved to row 1.
                d.m_menu.send(plat::WM_KEYDOWN, plat::VK_LEFT, 0);
                d.m_menu.SetSel(1);
                d.m_menu.send(plat::WM_KEYDOWN, plat::VK_RIGHT, 0);
                Cancel(d);
            }},
           [&] { w->ShowLightControls(); });
    EXPECT_EQ(rows, (std::vector<std::string>{"< Hall >", "< Porch >"}));
    // A light's row ID is its device ID plus one: 4 gives 5 and 9 gives 10.
    EXPECT_EQ(ids, (std::vector<int32_t>{5, 10}));
    EXPECT_EQ(shell.switched, (std::vector<std::pair<int, bool>>{{4, true}, {9, false}}));
    // The whole conversation in order: the count, one name per device, the opening 1, on for the
    // first light, off for the second, and the closing 2.
    EXPECT_EQ(asked, (std::vector<plat::WParam>{0, 100, 101, 1, 3, 4, 2}));
}

// Bookmarks on the disc: previews, then Back, restore the place and the run state; a
// deletion asks, closes the list and is gone from the next store.
TEST_F(DVDMenus, BookmarkPreviewAndDelete) {
    Open();
    w->SetPlayState(true, false);
    Driven([&] { w->Init(); });
    ASSERT_TRUE(Until([&] { return w->m_ulTitle == 1 && w->m_ulDomain == uint32_t(plat::DvdDomain::Title); }));
    ASSERT_TRUE(Until([&] { return Location().timeCode.seconds >= 1; }));
    plat::DvdPlaybackLocation a, b;
    // The two bookmarks lie in different titles, so the title number alone tells which preview is
    // playing.
    a.titleNum = 2, a.chapterNum = 2, a.timeCode = {0, 0, 2, 0};
    b.titleNum = 1, b.chapterNum = 3, b.timeCode = {0, 0, 4, 0};
    w->m_aBookmarks = {a, b};
    const plat::DvdPlaybackLocation before = Location();
    // Taken before the list opens, so the measured time covers at least the whole time the list
    // was open.
    const auto started = std::chrono::steady_clock::now();
    std::vector<uint32_t> previewed;
    Driven([&] {
        Script({[&](CQucikSel& d) {
                    d.m_menu.SetSel(0);
                    // The key is sent, so the preview has been started by the time the title is
                    // read on the next line.
                    d.m_menu.send(plat::WM_KEYDOWN, plat::VK_RIGHT, 0);
                    previewed.push_back(Location().titleNum);
                    d.m_menu.SetSel(1);
                    d.m_menu.send(plat::WM_KEYDOWN, plat::VK_RIGHT, 0);
                    previewed.push_back(Location().titleNum);
                    d.m_menu.post(plat::WM_KEYDOWN, plat::VK_BACK, 0);
                }},
               [&] { w->ShowBookmarks(); });
    });
    EXPECT_EQ(previewed, (std::vector<uint32_t>{2, 1}));
    const plat::DvdPlaybackLocation after = Location();
    EXPECT_EQ(after.titleNum, before.titleNum);
    // Back at the place left, the disc's clock having moved on by no more than the time the
    // list was open (a loaded machine can keep it open for seconds).
    const auto open_s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count();
    EXPECT_GE(after.timeCode.seconds + 1, before.timeCode.seconds);
    // For example, with 3 seconds on the clock before and a list open for 2, anything from 2 to 7
    // is accepted. The extra seconds cover the parts that whole seconds cut off.
    EXPECT_LE(after.timeCode.seconds, before.timeCode.seconds + open_s + 2);
    plat::FilterState st{};
    Driven([&] { return w->pMC->getState(5000, &st); });
    EXPECT_EQ(st, plat::FilterState::Running);

    // Deleting: refused, nothing changes; confirmed, the list closes without a choice.
    shell.messagesShown.clear();
    // The answers to the two questions in turn: 0 refuses, 1 confirms.
    shell.messageAnswers = {0, 1};
    bool open = true;
    Script({[&](CQucikSel& d) {
                d.m_menu.SetSel(0);
                d.m_menu.send(plat::WM_KEYDOWN, plat::VK_LEFT, 0);
                EXPECT_EQ(d.m_menu.m_aItems.size(), 2u);
                // No cancel follows, since a confirmed deletion closes the list by itself;
                // ShowBookmarks returns only after that.
                d.m_menu.send(plat::WM_KEYDOWN, plat::VK_LEFT, 0);
                EXPECT_EQ(d.m_menu.m_aItems.size(), 1u);
                plat::postMainTask([&] { open = w->m_pQuickSel != nullptr; });
            }},
           [&] { w->ShowBookmarks(); });
    EXPECT_EQ(shell.messagesShown, (std::vector<std::string>(2, "Do you want to delete this bookmark ?")));
    ASSERT_EQ(w->m_aBookmarks.size(), 1u);
    EXPECT_EQ(w->m_aBookmarks[0].titleNum, 1u);
    // The disc ID names the store file, so it has to be known before saving. The list is emptied
    // before loading because loading appends; what is there afterwards comes from the file.
    ASSERT_TRUE(w->pDvdInfo->getDiscID("", &w->m_ullDiscID) >= 0);
    w->SaveDiscStore();
    w->m_aBookmarks.clear();
    w->LoadDiscStore();
    ASSERT_EQ(w->m_aBookmarks.size(), 1u);
    EXPECT_EQ(w->m_aBookmarks[0].chapterNum, 3u);
}

// The title bar: none for an empty title (an open one goes); the chapter names; Alt+C.
TEST_F(DVDMenus, TitleBarChapterNamesAndTheChapterDialog) {
    OpenWithStreams();
    App().m_sTitle = "Test Movie";
    EXPECT_NE(w->ShowTitleBar(), 0);
    ASSERT_TRUE(w->m_TitleBar && w->m_TitleBar->exists());
    EXPECT_TRUE(w->m_TitleBar->isVisible());
    const plat::Rect bar = w->m_TitleBar->windowRect(), win = w->windowRect();
    EXPECT_EQ(bar.top, win.top);
    // Equal margins on the left and the right: the bar is centred on the window.
    EXPECT_EQ(bar.left - win.left, win.right - bar.right);
    App().m_sTitle.clear();
    // The answer is non-zero although no bar is left. Zero comes only further down, when nothing
    // is playing, so it doesn't tell whether a bar is visible.
    EXPECT_NE(w->ShowTitleBar(), 0);
    EXPECT_FALSE(w->m_TitleBar->exists());
    w->SetPlayState(false, false);
    EXPECT_EQ(w->ShowTitleBar(), 0);

    // Title 3 is listed with chapter 2 before chapter 1. With -1 as the chapter, the first entry
    // of the title in list order is found ("Three b"), not the lowest chapter; with 1, it is
    // "Three a".
    w->m_aChapters = {{"One", 1, 1, 0}, {"Three b", 3, 2, 0}, {"Three a", 3, 1, 0}};
    ASSERT_TRUE(w->FindChapter(3, -1));
    EXPECT_EQ(w->FindChapter(3, -1)->name, "Three b");
    EXPECT_EQ(w->FindChapter(3, 1)->name, "Three a");
    EXPECT_FALSE(w->FindChapter(2, -1));

    bool modal = false;
    // Queued before the key is sent, because the dialog runs inside that send and the test gets no
    // turn until it closes.
    plat::postMainTask([&] {
        modal = w->m_bModalOpen;
        // The dialog holds the focus (or one of its controls does).
        for (plat::Window* f = plat::Window::fromHandle(plat::getFocus()); f;
             f = plat::Window::fromHandle(f->parent()))
            if (auto* dlg = dynamic_cast<plat::Dialog*>(f)) {
                // The focus may be on a control in the dialog, so the loop climbs through the
                // parents to the dialog and cancels that.
                dlg->post(plat::WM_COMMAND, plat::IDCANCEL, 0);
                break;
            }
    });
    // A WM_SYSKEYDOWN with 'C' is what Alt+C delivers.
    w->send(plat::WM_SYSKEYDOWN, 'C', 0);
    EXPECT_TRUE(modal);
    EXPECT_FALSE(w->m_bModalOpen);
}

} // namespace
