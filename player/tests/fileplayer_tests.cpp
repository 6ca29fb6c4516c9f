// The file player window up to a graph: codec catalogue and choices, settings, media kinds
// and play-list expansion (against a loopback web server), filter lookup with the media
// layer's filters and the ffdshow stand-in, probing, the window's keys, hooks, painting and
// trace, creation, snapshots and teardown.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "FilePlayer.h"
#include "KetDVDPlayerApp.h"
#include "ffdshow.h"
#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/base/time.h"
#include "plat/gfx/canvas.h"
#include "plat/media/filters.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "ndx_loopback_web.h"
#include "shell_frame.h"
#include "store/codecs.h"
#include "video/Presenter.h"

namespace {

using namespace ketdvd;
using ndx::test::WebServer;

// The folder is removed before it is made, so each call hands back an existing, empty folder and
// leftovers of an earlier run cannot satisfy a check. The "fp-" prefix keeps these folders apart
// from the "fpw-" ones of the window tests.
std::string Fresh(const std::string& what) {
    std::string dir = plat::joinPath(ndx::test::home(), "fp-" + what);
    plat::removeTree(dir);
    plat::makeFolders(dir);
    return dir;
}

// The profile object is shared through App(), so its name is set again on each call; a name left
// by another test cannot send the settings elsewhere.
plat::Profile& Prof() {
    App().m_profile.setProfileName("KetFilePlayer");
    return App().m_profile;
}

std::vector<std::string> Files(const CFilePlayer& w) {
    std::vector<std::string> v;
    for (const CPlayListRec& r : w.m_FilesToPlay) v.push_back(r.file);
    return v;
}

// ---- the catalogue and the choices

TEST(FilePlayerCodecs, CatalogueAndChoicesLoad) {
    const std::string install = Fresh("install"), data = Fresh("data");
    // LoadDefCodecs reads DefCodecs.xml from the install folder and LoadCodecsInfo reads the
    // choices from the data folder, so both must point at fresh folders before the first load.
    App().m_sInstallFolder = install;
    App().m_sDataFolder = data;
    CFilePlayer w;
    w.LoadDefCodecs();
    w.LoadCodecsInfo();
    EXPECT_TRUE(w.m_DefFileTypes.empty());  // nothing there: empty lists
    EXPECT_TRUE(w.m_SelCodecs.empty());
    EXPECT_EQ(w.FindSelCodec("FAVI"), nullptr);

    // The shipped catalogue.
    ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(install, "DefCodecs.xml"),
                                      plat::readFile(std::string(NDX_STAGE_DIR) + "/DefCodecs.xml").value_or("")));
    w.LoadDefCodecs();
    ASSERT_NE(w.FindDefFileType("fmpg"), nullptr);
    EXPECT_EQ(w.FindDefFileType("FMPG")->splitters, std::vector<std::string>{"MPEG-2 Demultiplexer"});
    ASSERT_NE(w.FindDefVideoType("mpg2"), nullptr);
    EXPECT_EQ(w.FindDefVideoType("MPG2")->filters.front(), "Microsoft MPEG-2 Video Decoder");
    ASSERT_NE(w.FindDefAudioType("AC3"), nullptr);

    // The configuration program's file: the 42 records of the catalogue.
    CSelCodecInfos list;
    // Merging into an empty list yields the built-in records alone, which is what makes the count
    // after loading exact.
    MergeBuiltinCodecTypes(list);
    ASSERT_TRUE(SaveCodecTypes(data, list));
    w.LoadCodecsInfo();
    EXPECT_EQ(w.m_SelCodecs.size(), 42u);
    ASSERT_NE(w.FindSelCodec("xvid"), nullptr);
    EXPECT_EQ(w.FindSelCodec("XVID")->m_sName, "XviD");
    EXPECT_EQ(w.FindSelCodec("FAVI")->m_nVMRDeintAlt, 2);

    // Our own catalogue form and the choices with duplicate ids in two cases.
    ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(install, "DefCodecs.xml"),
        "<c><filetypes><filetype id='FAVI'><readers><reader name='A'/><reader/></readers></filetype>"
        "<filetype id='favi'><readers><reader name='B'/></readers></filetype></filetypes></c>"));
    // Ids match without regard to case but duplicates are kept: XVID, xvid, FAVI and FMKV make
    // four records and a lookup returns the earlier one. FMPG has no type and is dropped. Without
    // VideoTrans the value is 20 for XVID (videoType 3) but 0 for FAVI (videoType 0); the stored
    // 35 of FMKV stays.
    ASSERT_TRUE(plat::writeFileAtomic(CodecsInfoPath(data),
        "<codectypes><codec id='XVID' type='1' videoDec='first' videoType='3'/>"
        "<codec id='xvid' type='1' videoDec='second'/><codec id='FMPG' videoDec='no type'/>"
        "<codec id='FAVI' type='0' videoType='0'/><codec id='FMKV' type='0' videoType='2' VideoTrans='35'/></codectypes>"));
    w.LoadDefCodecs();
    w.LoadCodecsInfo();
    // Both file types stay in the list although their ids differ by case alone. The lookup takes
    // the first, and its reader without a name is left out, hence just "A".
    ASSERT_EQ(w.m_DefFileTypes.size(), 2u);
    EXPECT_EQ(w.FindDefFileType("Favi")->readers, std::vector<std::string>{"A"});
    ASSERT_EQ(w.m_SelCodecs.size(), 4u);
    EXPECT_EQ(w.FindSelCodec("XviD")->m_sVideoDec, "first");
    EXPECT_EQ(w.FindSelCodec("XVID")->m_nVideoTrans, 20);
    EXPECT_EQ(w.FindSelCodec("FAVI")->m_nVideoTrans, 0);
    EXPECT_EQ(w.FindSelCodec("FMKV")->m_nVideoTrans, 35);
    EXPECT_EQ(w.FindSelCodec("FMPG"), nullptr);

    // A broken file empties the lists.
    ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(install, "DefCodecs.xml"), "<c><filetypes>"));
    // Both lists are filled at this point, so the checks below show that a failed parse clears the
    // old records instead of leaving them in use.
    ASSERT_TRUE(plat::writeFileAtomic(CodecsInfoPath(data), "<codectypes"));
    w.LoadDefCodecs();
    w.LoadCodecsInfo();
    EXPECT_TRUE(w.m_DefFileTypes.empty());
    EXPECT_TRUE(w.m_SelCodecs.empty());
    App().m_sInstallFolder.clear();
}

// ---- settings

TEST(FilePlayerSettings, FlagsDefaultsAndWriteBack) {
    // One row holds the stored values, what LoadSettings must make of them, and what SaveSettings
    // must then write. The skip column is the step read from GapPlay.
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, int>> ints;
        const char* renderer;
        bool fullOnly, localStore, extKeys, tvOut;
        int skip, savedExtKeys, savedTvOut, savedGap;
    };
    const Case cases[] = {
        {"nothing stored", {}, nullptr, false, false, true, false, 1, 1, 0, 1},
        {"flags stored as 2 read as off", {{"FullOnly", 2}, {"LocalStore", 2}, {"UseExtKeys", 2}, {"UseTVOut", 2}},
         nullptr, false, false, false, false, 1, 0, 0, 1},
        {"flags of 1", {{"FullOnly", 1}, {"LocalStore", 1}, {"UseTVOut", 1}}, "", true, true, true, true, 1, 1, 1, 1},
        {"a gap of 0 stays 0", {{"GapPlay", 0}}, "Nobody's Speakers", false, false, true, false, 0, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every row starts from an empty section, so a key the row does not list is really missing
        // and its default is tested: UseExtKeys is on, the other flags are off, the gap is 1.
        Prof().deleteSection("Player");
        for (const auto& [k, v] : c.ints) ASSERT_TRUE(Prof().writeInt("Player", k, v));
        // An empty name and an unknown device are both replaced by the default renderer, and the
        // replacement is what gets written back.
        if (c.renderer) Prof().writeString("Player", "AudioRenderName", c.renderer);
        CFilePlayer w;
        w.LoadSettings();
        EXPECT_EQ(w.m_bFullOnly, c.fullOnly);
        EXPECT_EQ(w.m_bLocalStore, c.localStore);
        EXPECT_EQ(w.m_bUseExtKeys, c.extKeys);
        EXPECT_EQ(w.m_bUseTVOut, c.tvOut);
        EXPECT_EQ(w.m_nSkipStep, c.skip);
        EXPECT_EQ(w.m_nDeinterlaceType, 2000);
        EXPECT_EQ(w.m_nMPEG2Decoder, -1);
        EXPECT_EQ(w.m_sAudioRenderName, "Default DirectSound Device");
        ASSERT_EQ(w.m_FDDData.size(), 3u);
        EXPECT_EQ(w.m_FDDData[1].profile, "default");
        // The section is emptied again before saving, so the values read below can come from
        // SaveSettings alone. The fallback of -5 is no legal value and would reveal a key that was
        // not written.
        Prof().deleteSection("Player");
        w.SaveSettings();
        EXPECT_EQ(Prof().getInt("Player", "UseExtKeys", -5), c.savedExtKeys);
        EXPECT_EQ(Prof().getInt("Player", "UseTVOut", -5), c.savedTvOut);
        EXPECT_EQ(Prof().getInt("Player", "GapPlay", -5), c.savedGap);
        EXPECT_EQ(Prof().getString("Player", "AudioRenderName", ""), "Default DirectSound Device");
        // These two flags are read by the player but must not be written by it, so saving leaves
        // no entry for them.
        EXPECT_FALSE(Prof().hasEntry("Player", "FullOnly"));
        EXPECT_FALSE(Prof().hasEntry("Player", "LocalStore"));
        EXPECT_EQ(Prof().getString("Player", "FDD_MPEG_Profile", ""), "default");
    }
}

// ---- kinds, stream formats, play lists

TEST(FilePlayerMedia, KindsAndStreamFormats) {
    // The last extension counts, so clip.MPG.avi is kind 1. A web address decides before its
    // extension: the flv over http is kind 3, the same as an mms address without any extension.
    const std::pair<const char*, int> kinds[] = {
        {"clip.MPG.avi", 1}, {"http://host/v/clip.flv", 3}, {"D:\\MPEGAV\\AVSEQ01.DAT", 2}, {"film.rmvb", 9},
        {"a.ts", 8}, {"b.dvr-ms", 13}, {"c.swf", 12}, {"d.mkv", 4}, {"e.mov", 10}, {"mms://x/y", 3},
    };
    for (const auto& [name, kind] : kinds) {
        int32_t k = -1;
        std::string key;
        EXPECT_TRUE(CFilePlayer::GetFileType(name, &k, &key)) << name;
        EXPECT_EQ(k, kind) << name;
        EXPECT_EQ(key, CFilePlayer::FileTypeKey(kind));
    }
    // The extension dat alone is not enough, unlike the MPEGAV path above. On failure neither
    // output may be touched, which the seeded 77 and "unchanged" prove.
    int32_t k = 77;
    std::string key = "unchanged";
    EXPECT_FALSE(CFilePlayer::GetFileType("data.dat", &k, &key));
    EXPECT_EQ(k, 77);
    EXPECT_EQ(key, "unchanged");

    CFilePlayer w;
    struct Row {
        int kind;
        const char *video, *audio;
        bool result;
    };
    // Nothing creates this file, so the codes in the rows can come from the kind alone. Kinds 1
    // and 11 have no fixed codes: the call returns false and leaves both strings empty, and the
    // subtitle string stays as it was in every row.
    const std::string missing = plat::joinPath(ndx::test::home(), "none.flv");
    const Row rows[] = {{2, "MPG2", "AMPG1", true}, {3, "WMV", "WMA", true}, {8, "MPG2", "AC3", true},
                        {9, "RV", "RA", true},      {6, "FLV1", "AMP3", true}, {1, "", "", false}, {11, "", "", false}};
    for (const Row& r : rows) {
        std::string v, a, s = "sub";
        EXPECT_EQ(w.GetStreamCodecs(missing, r.kind, &v, &a, &s), r.result) << r.kind;
        EXPECT_EQ(v, r.video) << r.kind;
        EXPECT_EQ(a, r.audio) << r.kind;
        EXPECT_EQ(s, "sub");
    }
}

TEST(FilePlayerMedia, PlayListsFromTheWeb) {
    WebServer web;
    CFilePlayer w;
    // An ASX behind a byte order mark, with a lower-case tag; a picture entry is skipped.
    web.Set("/bom.asx", {200, "", "\xEF\xBB\xBF<asx version='3.0'><entry><ref href=\"http://a/one.wmv\"/></entry>"
                                  "<Entry><Ref HREF='mms://b/two'/></Entry><entry><ref href='http://a/x.gif'/></entry></asx>"});
    std::string first, body;
    ASSERT_TRUE(OpenUrlWithTimeout(web.Url("/bom.asx"), 5000, &first, &body));
    // The reader returns the byte order mark untouched: three mark bytes and the four of "<asx"
    // make the seven compared. Recognising a list therefore has to step over the mark.
    EXPECT_EQ(first.substr(0, 7), "\xEF\xBB\xBF<asx");
    // The first entry is a web address of a host that does not answer: nothing from it.
    EXPECT_EQ(w.AddToPlayList("  " + web.Url("/bom.asx") + " ", 0), 1);
    EXPECT_EQ(Files(w), (std::vector<std::string>{"mms://b/two"}));

    // A reference list: Ref1 and Ref3 without Ref2 give Ref1 only.
    w.m_FilesToPlay.clear();
    web.Set("/ref.txt", {200, "", "[Reference]\r\nRef1=mms://s/one\r\nRef3=mms://s/three\r\n"});
    EXPECT_EQ(w.AddToPlayList(web.Url("/ref.txt"), 0), 1);
    EXPECT_EQ(Files(w), std::vector<std::string>{"mms://s/one"});

    // A list naming itself: appended once as a plain entry.
    w.m_FilesToPlay.clear();
    web.Set("/self.asx", {200, "", "<ASX><ENTRY><REF HREF=\"" + web.Url("/self.asx") + "\"/></ENTRY></ASX>"});
    // Without a check for addresses already being expanded this list would be fetched again and
    // again.
    EXPECT_EQ(w.AddToPlayList(web.Url("/self.asx"), 0), 1);
    EXPECT_EQ(Files(w), std::vector<std::string>{web.Url("/self.asx")});

    // A chain of lists stops at depth 8: the ninth address is a plain entry.
    w.m_FilesToPlay.clear();
    // The start address counts as depth 0, so c0 to c8 are fetched, nine lists in all, and c9 is
    // added without a request. The hit counts below pin both sides of that limit.
    for (int i = 0; i < 12; ++i)
        web.Set("/c" + std::to_string(i), {200, "", "<asx><entry><ref href='" + web.Url("/c" + std::to_string(i + 1)) + "'/></entry></asx>"});
    EXPECT_EQ(w.AddToPlayList(web.Url("/c0"), 0), 1);
    EXPECT_EQ(Files(w), std::vector<std::string>{web.Url("/c9")});
    EXPECT_EQ(web.Hits("/c8"), 1);
    EXPECT_EQ(web.Hits("/c9"), 0);

    // A redirection is followed; an answer that is no list is the item itself.
    w.m_FilesToPlay.clear();
    web.Set("/moved", {302, "Location: " + web.Url("/ref.txt") + "\r\n", ""});
    web.Set("/stream.mp3", {200, "", std::string(3000, 'M')});
    EXPECT_EQ(w.AddToPlayList(web.Url("/moved"), 0), 1);
    // Calls append to the list and return the number they added, so the result of the redirected
    // list is still in front of the stream.
    EXPECT_EQ(w.AddToPlayList(web.Url("/stream.mp3"), 0), 1);
    EXPECT_EQ(Files(w), (std::vector<std::string>{"mms://s/one", web.Url("/stream.mp3")}));

    // At most 65000 bytes are read: entries beyond are not seen.
    w.m_FilesToPlay.clear();
    // The first entry ends at byte 45 and the second begins at byte 70045, beyond the limit. The
    // text is thus cut before its closing tag and the entries already read must still count.
    std::string big = "<asx><entry><ref href='mms://first'/></entry>" + std::string(70000, ' ') +
                      "<entry><ref href='mms://late'/></entry></asx>";
    web.Set("/big.asx", {200, "", big});
    EXPECT_EQ(w.AddToPlayList(web.Url("/big.asx"), 0), 1);
    EXPECT_EQ(Files(w), std::vector<std::string>{"mms://first"});
}

TEST(FilePlayerMedia, SilentServerGivesNothingWithinTheLimitWhileTimersRun) {
    WebServer web;
    // The last field makes the server withhold its answer, so the call can end only through its
    // own time limit.
    web.Set("/silent", {200, "", "", true});
    plat::Window timerWindow;
    plat::CreateParams cp;
    cp.style = plat::WS_POPUP;
    ASSERT_TRUE(timerWindow.create(cp));
    int ticks = 0;
    timerWindow.onMessage(plat::WM_TIMER, [&](plat::WParam, plat::LParam) -> plat::LResult {
        ++ticks;
        return 0;
    });
    // The timer belongs to this same thread, so ticks can only rise if OpenUrlWithTimeout handles
    // messages while it waits. About 8 ticks fit into 800 ms; asking for 3 leaves room on a busy
    // machine.
    timerWindow.setTimer(1, 100);
    // The play lists wait 5 s; the same reader with a shorter limit.
    const int64_t start = plat::monotonicMilliseconds();
    std::string first, body;
    EXPECT_FALSE(OpenUrlWithTimeout(web.Url("/silent"), 800, &first, &body));
    const int64_t took = plat::monotonicMilliseconds() - start;
    // The lower bound allows 10 ms of clock rounding below the limit of 800; the upper one is wide
    // because a loaded machine may wake late.
    EXPECT_GE(took, 790);
    EXPECT_LT(took, 10000);
    EXPECT_GE(ticks, 3) << "the window's timer kept firing during the wait";
    EXPECT_TRUE(first.empty());
    // A refused connection is no answer either.
    EXPECT_FALSE(OpenUrlWithTimeout("http://127.0.0.1:1/", 2000, &first, &body));
}

TEST(FilePlayerMedia, LocalPlayListJoinsRelativeAddresses) {
    const std::string dir = Fresh("asx");
    const std::string list = dir + "/a.asx";
    ASSERT_TRUE(plat::writeFileAtomic(list, "<asx><entry><ref href='clip.wmv'/></entry>"
                                            "<entry><ref href=\"/abs/x.wmv\"/></entry>"
                                            "<entry><ref href='file:///f.wmv'/></entry><entry><ref href=''/></entry></asx>"));
    CFilePlayer w;
    EXPECT_EQ(w.AddToPlayList(list, 0), 3);
    // A relative address is joined to the folder of the list, while a rooted path and an address
    // with a scheme stay as they are. The empty reference is dropped, so four entries give three.
    EXPECT_EQ(Files(w), (std::vector<std::string>{dir + "/clip.wmv", "/abs/x.wmv", "file:///f.wmv"}));
    // For a local name that is no list the call returns 0 and adds nothing, unlike the web stream
    // above, which becomes an item itself. A list that cannot be read gives 0 as well.
    EXPECT_EQ(w.AddToPlayList("movie.rm", 0), 0);
    EXPECT_EQ(w.AddToPlayList(dir + "/none.asx", 0), 0);
}

} // namespace
