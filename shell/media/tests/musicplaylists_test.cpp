// The music library's play lists: the selection saved from the keyboard's confirmed text in
// the selected-files list (the exact bytes, the names the file system gets, replaced whole),
// and the menu of saved lists loading one into the device on the recording music player.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/musicview.h"
#include "app/viewsetup.h"
#include "frame_fixture.h"
#include "media/musicprovider.h"
#include "movie_frame.h"
#include "musicmenuframe.h"
#include "ndx_test.h"
#include "ndx_ui.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/registry/profile.h"
#include "skin/srchkeyboard.h"
#include "testplayers/use.h"

namespace {

using Names = std::vector<std::string>;

// The archive forms written out by hand: a short text (length byte, bytes), int32, int64.
std::string Text(const std::string& s) { return std::string(1, static_cast<char>(s.size())) + s; }
std::string Int32(uint32_t v) {
    std::string out;
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return out;
}
std::string Int64(uint64_t v) { return Int32(static_cast<uint32_t>(v)) + Int32(static_cast<uint32_t>(v >> 32)); }

CMusicFileRec Rec(const std::string& path, const std::string& artist, int32_t size) {
    CMusicFileRec r;
    r.m_sFile = path;
    r.m_sTitle = "Title of " + path;  // not stored
    r.m_nSize = size;
    r.m_tTime = 0x0000000165A0BC00ll + size;
    r.m_sData = "d";
    r.m_sImage = "/pics/" + artist + ".jpg";
    r.m_sArtist = artist;
    r.m_sAlbum = "Album";
    r.m_sGenre = "Jazz";
    r.m_sYear = "2001";
    r.m_sDuration = "3:07";
    r.m_sDrive = "";
    return r;
}

class MusicPlayLists : public music_test::MusicMenuFrameTest {
protected:
    void SetUp() override {
        MusicMenuFrameTest::SetUp();
        if (HasFatalFailure()) return;
        p->m_nListMode = CMusicDataProvider::kSelFiles;
        p->m_nEditKind = 0;
    }
    void Select(const std::vector<CMusicFileRec>& files) {
        p->m_pDevice->RemoveAllFiles();
        for (const CMusicFileRec& f : files) p->m_pDevice->AddFile(f);
    }
    std::string Folder() const { return plat::joinPath(dir, "Play Lists/Music"); }
    std::string List(const std::string& file) const { return plat::joinPath(Folder(), file); }
    Names Files() const {
        Names out;
        for (const plat::DirEntry& e : plat::listFolder(Folder())) out.push_back(e.name);
        return out;
    }
    Names Selection() const {
        Names out;
        for (const auto& f : p->m_pDevice->m_aFiles) out.push_back(f->m_sFile);
        return out;
    }
};

TEST_F(MusicPlayLists, ThreeFilesAreTheirExactBytesAndLoadWithoutTitles) {
    const std::vector<CMusicFileRec> three = {Rec("/m/a.mp3", "Ann", 100), Rec("/m/b.flac", "Bo", 200),
                                              Rec("/m/Caf\xc3\xa9.ogg", "Cleo", 300)};
    Select(three);
    p->OnSearch("Evening Mix", 0);
    std::string golden = Int32(3);
    for (const CMusicFileRec& r : three)
        golden += Text(r.m_sFile) + Int32(static_cast<uint32_t>(r.m_nSize)) + Int64(static_cast<uint64_t>(r.m_tTime)) +
                  Text("d") + Text(r.m_sImage) + Text(r.m_sArtist) + Text("Album") + Text("Jazz") + Text("2001") +
                  Text("3:07");
    EXPECT_EQ(plat::readFile(List("Evening Mix.nmpl")), golden);
    EXPECT_EQ(Files(), Names{"Evening Mix.nmpl"});

    // Read back: the records, their titles empty (the file name is shown).
    Select({});
    p->LoadPlayList(List("Evening Mix.nmpl"));
    ASSERT_EQ(Selection(), (Names{"/m/a.mp3", "/m/b.flac", "/m/Caf\xc3\xa9.ogg"}));
    const CMusicFileRec* b = p->m_pDevice->GetFileAt(1);
    EXPECT_EQ(b->m_sTitle, "");
    EXPECT_EQ(b->DisplayTitle(), "b");
    EXPECT_EQ(b->m_sArtist, "Bo");
    EXPECT_EQ(b->m_nSize, 200);
    EXPECT_EQ(b->m_sDuration, "3:07");
}

TEST_F(MusicPlayLists, SavingReplacesTheListWholeUnderItsCleanedName) {
    Select({Rec("/m/a.mp3", "Ann", 1)});
    const struct {
        const char* typed;
        const char* file;
    } names[] = {
        {"Party: Night", "Party  Night.nmpl"},  // each forbidden character one blank
        {"AC/DC <live>", "AC DC  live.nmpl"},
        {"  MiXeD Case  ", "MiXeD Case.nmpl"},    // leading and trailing blanks go, case stays
        {"Best.of", "Best.of.nmpl"},
        {":", ".nmpl"},                            // empty after cleaning
    };
    for (const auto& n : names) {
        p->OnSearch(n.typed, 0);
        EXPECT_TRUE(plat::fileExists(List(n.file))) << n.typed;
    }
    EXPECT_EQ(Files().size(), 5u);

    // The same name again: the list is replaced by a new file, the old one never cut short
    // (a second name of the old file keeps its bytes).
    const std::string old = plat::readFile(List("Best.of.nmpl")).value_or("");
    ASSERT_EQ(::link(List("Best.of.nmpl").c_str(), plat::joinPath(dir, "kept").c_str()), 0);
    Select({Rec("/m/x.mp3", "Xi", 2), Rec("/m/y.mp3", "Yu", 3)});
    p->OnSearch("Best.of", 0);
    EXPECT_EQ(plat::readFile(plat::joinPath(dir, "kept")), old);
    const std::string now = plat::readFile(List("Best.of.nmpl")).value_or("");
    EXPECT_EQ(now.substr(0, 4), Int32(2));
    EXPECT_NE(now.find("/m/y.mp3"), std::string::npos);
    EXPECT_EQ(Files().size(), 5u);  // no temporary left beside it
}

TEST_F(MusicPlayLists, OnlyAConfirmedTextInTheSelectedFilesListWrites) {
    Select({Rec("/m/a.mp3", "Ann", 1)});
    const struct {
        int listMode, editKind, mode;
    } cases[] = {
        {CMusicDataProvider::kRoot, 0, 0},  {CMusicDataProvider::kAlbums, 0, 0},
        {CMusicDataProvider::kFiles, 0, 0}, {CMusicDataProvider::kDetails, 0, 0},
        {CMusicDataProvider::kSelFiles, 1, 0},  // another keyboard meaning
        {CMusicDataProvider::kSelFiles, 0, -1},  // typing, not confirmed
    };
    for (const auto& c : cases) {
        p->m_nListMode = c.listMode;
        p->m_nEditKind = c.editKind;
        p->OnSearch("Nothing", c.mode);
        EXPECT_FALSE(plat::fileExists(List("Nothing.nmpl"))) << c.listMode << " " << c.editKind << " " << c.mode;
    }
    EXPECT_FALSE(plat::folderExists(Folder()));
}

TEST_F(MusicPlayLists, SaveCommandOpensTheKeyboardWithTheFirstArtist) {
    EXPECT_TRUE(p->OnCommand("_music_save_list_", 0));  // nothing selected
    EXPECT_EQ(p->m_pKeyboard, nullptr);
    Select({Rec("/m/a.mp3", "Ann O'Neil", 1), Rec("/m/b.mp3", "Bo", 2)});
    p->m_nEditKind = 3;
    EXPECT_FALSE(p->OnCommand("_music_save_list_", 0));
    EXPECT_EQ(p->m_nEditKind, 0);
    ASSERT_NE(p->m_pKeyboard, nullptr);
    EXPECT_TRUE(p->m_pKeyboard->exists());
    EXPECT_EQ(p->m_pKeyboard->m_nMode, 0);  // plain entry
    EXPECT_EQ(p->m_pKeyboard->m_sText, "Ann O'Neil");
    EXPECT_NE(p->m_pKeyboard->m_sTitle.find("Save Play List"), std::string::npos);
}

TEST_F(MusicPlayLists, LoadMenuListsNamesAndLoadingStopsReplacesAndRequeues) {
    // No list: no menu.
    EXPECT_TRUE(p->OnCommand("_music_load_list_", 0));
    EXPECT_TRUE(frame.menuTitles.empty());

    frame.m_musicPlayer = testplayers::Create("KetMusicPlayer.Ctrl");
    ASSERT_TRUE(frame.m_musicPlayer);
    Select({Rec("/m/one.mp3", "Ann", 1), Rec("/m/two.mp3", "Ann", 2)});
    p->OnSearch("Two.Songs", 0);
    Select({Rec("/m/three.mp3", "Bo", 3)});
    p->OnSearch("Solo", 0);
    p->OnSearch("", 0);  // ".nmpl": not listed
    ASSERT_TRUE(plat::fileExists(List(".nmpl")));

    // The device plays something else.
    p->m_aFiles = {Rec("/m/other.mp3", "Cy", 9)};
    p->m_pDevice->RemoveAllFiles();
    p->AddToSelection("/m/other.mp3");
    p->PlayOnView(*p->m_pDevice->GetFileAt(0));
    ASSERT_EQ(testplayers::DeviceState(frame.m_musicPlayer, 0).substr(0, 1), "1");

    // Cancelled: nothing changes.
    frame.menuChoice = -1;
    EXPECT_FALSE(p->OnCommand("_music_load_list_", 0));
    EXPECT_EQ(frame.menuTitles, Names{"@Play Lists"});
    Names shown;
    for (const auto& [id, text] : frame.menuLines) shown.push_back(std::to_string(id) + " " + text);
    std::vector<std::string> lists;
    p->ListPlayLists(lists);
    ASSERT_EQ(lists.size(), 2u);
    Names expected;
    for (size_t i = 0; i < lists.size(); ++i)
        expected.push_back(std::to_string(i) + " " + (lists[i].ends_with("Solo.nmpl") ? "Solo" : "Two.Songs"));
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(Selection(), Names{"/m/other.mp3"});

    // Chosen: the device stops, its selection and queue become the list's.
    frame.menuChoice = lists[0].ends_with("Two.Songs.nmpl") ? 0 : 1;
    EXPECT_FALSE(p->OnCommand("_music_load_list_", 0));
    EXPECT_EQ(Selection(), (Names{"/m/one.mp3", "/m/two.mp3"}));
    const Names state = plat::split(testplayers::DeviceState(frame.m_musicPlayer, 0), ' ', false);
    ASSERT_GT(state.size(), 5u);
    EXPECT_EQ(state[0], "3");  // stopped
    EXPECT_EQ(plat::split(state[5], '|', false), (Names{"/m/one.mp3", "/m/two.mp3"}));
}

}  // namespace
