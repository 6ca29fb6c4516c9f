#pragma once
// A frame window with a small design of music views whose popups are answered by the test:
// messages from a list of answers, pop-up menus (their title, lines, quick-letter bar, width
// and preselected line noted) from a list of choices. Its music provider reads catalogues of
// real tagged files scanned by the real DiscMeta (musicfixture.h).
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/mainframe.h"
#include "app/viewsetup.h"
#include "db/CppSQLite3.h"
#include "frame_fixture.h"
#include "media/musicprovider.h"
#include "musicfixture.h"
#include "ndx_test.h"
#include "ndx_ui.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/registry/profile.h"
#include "skin/popups.h"
#include "skin/srchkeyboard.h"
#include "store/catalogs.h"

namespace music_test {

// A pop-up menu as it was offered.
struct ShownMenu {
    std::string title;
    std::vector<std::pair<int, std::string>> items;
    bool keyStrip = false;
    int minWidth = 0;
    int selected = -1;  // the preselected line
};

class AnsweringFrame : public frame_test::TestFrame {
public:
    int PopMessage(const std::string& text, int flags, plat::WindowHandle owner = plat::kNoWindow) override {
        frame_test::TestFrame::PopMessage(text, flags, owner);
        if (onMessage) onMessage(text);
        if (answers.empty()) return 1;
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
    int RunPopMenu(CPopMenu& menu) override {
        ShownMenu m;
        m.title = menu.m_sTitle;
        m.keyStrip = menu.m_bKeyStrip;
        m.minWidth = menu.m_nMinWidth;
        m.selected = menu.GetSelected();
        for (const CMenuLineSel& line : menu.m_wndList.m_aLines) m.items.emplace_back(line.m_nId, line.m_sText);
        menus.push_back(m);
        if (choices.empty()) return -1;
        const int c = choices.front();
        choices.pop_front();
        return c;
    }
    std::deque<int> answers;  // to the messages, in turn; yes (1) when none is left
    std::deque<int> choices;  // the menus' chosen ids, in turn; cancelled (-1) when none is left
    std::vector<ShownMenu> menus;
    std::function<void(const std::string&)> onMessage;
};

// The music views of the tests' design: the root list, the files, the cover candidate and
// the details with the panel that shows a track's title, year and genre.
constexpr const char* kToolsDesign = R"(<views>
  <view module="_music1_" title="Music">
    <mainpanel id="list"><viewtype name="art"/><viewtype name="text"/></mainpanel>
    <menu><menuline text="Tools" function="_music_tools_"/></menu>
    <layout xoff="0" yoff="0"><row space="*"><col space="30%"><menu/></col><col space="*"><mainpanel/></col></row></layout>
  </view>
  <view module="_music_files_" title="Files">
    <mainpanel id="files"/>
    <menu><menuline text="Back" function="_back_"/></menu>
    <layout xoff="0" yoff="0"><row space="*"><col space="30%"><menu/></col><col space="*"><mainpanel/></col></row></layout>
  </view>
  <view module="_music_art_res_" title="Cover">
    <mainpanel id="cover"/>
    <menu><menuline text="Save" function="_music_art_save_"/></menu>
    <layout xoff="0" yoff="0"><row space="*"><col space="30%"><menu/></col><col space="*"><mainpanel/></col></row></layout>
  </view>
  <view module="_music_details_" title="Details">
    <details1 id="musicdesc1">
      <text1 data="[%filename%]"/><text2 data="[%year%]"/><text3 data="[%genre%]"/>
      <layout xoff="0" yoff="0"><row space="40"><col space="*"><text1/></col></row>
        <row space="40"><col space="*"><text2/></col></row><row space="40"><col space="*"><text3/></col></row>
        <row space="*"><col space="*"/></row></layout>
    </details1>
    <menu><menuline text="Back" function="_back_"/></menu>
    <layout xoff="0" yoff="0"><row space="*"><col space="30%"><menu/></col><col space="*"><details1/></col></row></layout>
  </view>
</views>)";

class MusicToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ndx::test::ensureUi());
        StartFromMusicDefaults();
        root = plat::joinPath(ndx::test::home(), ::testing::UnitTest::GetInstance()->current_test_info()->name());
        plat::removeTree(root);
        data = plat::joinPath(root, "data");
        ASSERT_TRUE(plat::makeFolders(data));
        app.m_bWindowMode = false;
        app.m_rcFrame = {0, 0, 640, 480};
        f.m_sDataFolder = data;
        f.m_sDesignFolder = root;
        const std::string design = plat::joinPath(root, "music.xml");
        ASSERT_TRUE(plat::writeFileAtomic(design, kToolsDesign));
        f.ReadDesignFile(design, false);
        ASSERT_TRUE(frame_test::CreateFrameWindow(f, app.m_rcFrame));
        f.show(plat::SW_SHOW);
    }
    void TearDown() override {
        if (p && p->m_pKeyboard && p->m_pKeyboard->exists()) p->m_pKeyboard->DestroyWindow();
        f.m_pCurProvider = nullptr;
        f.m_pViewList.reset();
        f.SetSelectedRecord(nullptr);
        f.m_pMusicProvider.reset();
        frame_test::DestroyFrameWindows(f);
    }

    // The catalogues of Catalogs.xml; the frame reads them as at its start.
    void Catalogues(const std::vector<CCatRec>& music) {
        WriteCatalogs(data, music);
        f.m_catalogs.clear();
        f.m_catalogs.Load(data);
    }
    // A catalogue folder holding the tracks.
    std::string Library(const std::string& name, const std::vector<Track>& tracks) {
        const std::string folder = plat::joinPath(root, name);
        std::string error;
        EXPECT_TRUE(WriteTracks(folder, tracks, &error)) << error;
        return folder;
    }
    // The frame's music provider on its root list (artists or albums), the catalogue read.
    CMusicDataProvider& Open(bool artists = true) {
        f.m_pCurProvider = nullptr;
        f.m_pViewList.reset();
        f.m_pMusicProvider.reset();
        auto provider = std::make_unique<CMusicDataProvider>();
        provider->m_pFrame = &f;
        provider->m_nCatalog = f.m_nMusicCatIndex;
        provider->m_sComponents = Components();
        provider->m_bArtistView = artists;
        provider->m_sFilterValue.clear();
        p = provider.get();
        f.m_pMusicProvider = std::move(provider);
        f.m_pCurProvider = p;
        f.m_pCurrentView = f.FindView("_music1_");
        f.m_nViewId = CMusicDataProvider::kTypeRoot;
        f.m_pViewList = std::make_unique<CViewListWnd>(p, &f);
        EXPECT_TRUE(f.m_pViewList->Create(f.handle(), {200, 0, 600, 400}));
        f.m_pViewList->show(plat::SW_SHOW);
        p->m_nListMode = CMusicDataProvider::kRoot;
        p->InitData();
        return *p;
    }
    // The list window's cursor on row.
    void Cursor(int row) { f.m_pViewList->m_nCurIndex = row; }
    // The root list's row of an artist (artist view) or album title (album view); -1 when none.
    int RowOf(const std::string& title) {
        for (int row = 0; row < p->GetDataCount(-1); ++row) {
            _CDataRec* rec = p->GetDataRec(row, -1);
            if (auto* a = dynamic_cast<CMusicArtistData*>(rec); a && a->m_sTitle == title) return row;
            if (auto* a = dynamic_cast<CMusicAlbumData*>(rec); a && a->m_sTitle == title) return row;
        }
        return -1;
    }
    // The root list's titles, top to bottom.
    std::vector<std::string> Titles() {
        std::vector<std::string> t;
        for (int row = 0; row < p->GetDataCount(-1); ++row) {
            _CDataRec* rec = p->GetDataRec(row, -1);
            if (auto* a = dynamic_cast<CMusicArtistData*>(rec)) t.push_back(a->m_sTitle);
            else if (auto* b = dynamic_cast<CMusicAlbumData*>(rec)) t.push_back(b->m_sTitle);
        }
        return t;
    }
    // The strings of a statement's first column over the catalogue's database file.
    std::vector<std::string> Column(const std::string& sql, const CppSQLite3Args& args = {}) {
        CppSQLite3DB db;
        db.Open(p->DatabaseFile().c_str());
        std::vector<std::string> out;
        for (auto q = db.Query(sql.c_str(), args); !q.AtEnd(); q.NextRow()) out.emplace_back(q.GetText(0));
        return out;
    }

    CKetTVPVRApp app;
    AnsweringFrame f;
    CMusicDataProvider* p = nullptr;
    std::string root, data;
};

}  // namespace music_test
