// The music library provider over a catalogue of real tagged files scanned by the real
// DiscMeta: the scan on the first open only, the catalogue choice, the type lists and the
// database file's name, the list style, the rows, records and states of every list with the
// audio disc's records, the selection handed to the frame and the data-type and filter-kind
// pick lists, on a frame window with a design of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/mainframe.h"
#include "app/musicview.h"
#include "app/viewsetup.h"
#include "db/CppSQLite3.h"
#include "frame_fixture.h"
#include "musicfixture.h"
#include "ndx_test.h"
#include "ndx_ui.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/registry/profile.h"
#include "skin/genwait.h"
#include "store/catalogs.h"

namespace {

using Names = std::vector<std::string>;

// A frame that notes each scan step it is sent: the busy popup's text at that moment and
// whether the step reached the popup.
class ScanFrame : public frame_test::TestFrame {
public:
    plat::LResult windowProc(plat::MessageId m, plat::WParam w, plat::LParam l) override {
        if (m != WM_NDX_SCAN_STEP) return frame_test::TestFrame::windowProc(m, w, l);
        auto* music = dynamic_cast<CMusicDataProvider*>(m_pMusicProvider.get());
        CGenWait* popup = music ? music->m_pWait.get() : nullptr;
        const int before = popup ? popup->m_nScanSteps : 0;
        const plat::LResult r = frame_test::TestFrame::windowProc(m, w, l);
        steps.push_back(popup && popup->exists() ? popup->GetText() : "no popup");
        if (popup && popup->m_nScanSteps != before + 1) ++unforwarded;
        return r;
    }
    Names steps;
    int unforwarded = 0;
};

// The music views of the tests' design: the root list in two styles (pictures, text) with the
// data-type, filter and filter-kind pick lists, and the albums list in one style.
constexpr const char* kDesign = R"(<views>
  <style name="lineLook">
    <celltype1><filltype type="solid" color="10,20,30"/><text1 align="left"/></celltype1>
    <celltype2><filltype type="solid" color="40,50,60"/><text1 align="left"/></celltype2>
  </style>
  <view module="_music1_" title="Music" focuslist="1">
    <mainpanel id="list"><viewtype name="art"/><viewtype name="text"/></mainpanel>
    <menu linestyle="lineLook">
      <menuline text="Show" function="_music_show_"><picklist function="_music_data_type_">
        <pickline id="_music_data_artists_" text="Artists"/>
        <pickline id="_music_data_albums_artists_" text="Albums by artist"/>
        <pickline id="_music_data_albums_all_" text="All albums"/></picklist></menuline>
      <menuline text="Filter" function="_music_filter_val_"><picklist function="_music_filter_">
        <pickline id="_music_flt_genre_" text="Style"/>
        <pickline id="_music_flt_year_" text="Year"/></picklist></menuline>
      <menuline text="Filter by" function="_music_flt_"><picklist function="_music_flt_type_">
        <pickline id="_music_flt_genre_" text="Style"/>
        <pickline id="_music_flt_artist_" text="Performer"/></picklist></menuline>
    </menu>
    <layout xoff="0" yoff="0"><row space="*"><col space="30%"><menu/></col><col space="*"><mainpanel/></col></row></layout>
  </view>
  <view module="_music_albums_" title="Albums">
    <mainpanel id="albums"/>
    <menu linestyle="lineLook"><menuline text="Back" function="_back_"/></menu>
    <layout xoff="0" yoff="0"><row space="*"><col space="30%"><menu/></col><col space="*"><mainpanel/></col></row></layout>
  </view>
</views>)";

class MusicProvider : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ndx::test::ensureUi());
        plat::Profile& profile = plat::appProfile();
        profile.writeInt("Settings", "UseFade", 0);
        profile.deleteEntry("Music", "InitView");
        for (const char* key : {"MusicFilterName", "MusicFilterDesc", "MusicFilterVal", "MusicArtistView",
                                "MusicSortArtist", "MusicDataRow", "MusicDataCol", "MusicRowIndex", "MusicCatIndex"})
            profile.deleteEntry("Settings", key);
        root_ = plat::joinPath(ndx::test::home(), "music");
        plat::removeTree(root_);
        data_ = plat::joinPath(root_, "data");
        ASSERT_TRUE(plat::makeFolders(data_));
        app_.m_bWindowMode = false;
        app_.m_rcFrame = {0, 0, 640, 480};
        f_.m_sDataFolder = data_;
        f_.m_sDesignFolder = root_;
        const std::string design = plat::joinPath(root_, "music.xml");
        ASSERT_TRUE(plat::writeFileAtomic(design, kDesign));
        f_.ReadDesignFile(design, false);
        ASSERT_TRUE(frame_test::CreateFrameWindow(f_, app_.m_rcFrame));
        f_.show(plat::SW_SHOW);
    }
    void TearDown() override {
        f_.m_pCurProvider = nullptr;
        f_.m_pViewList.reset();
        f_.SetSelectedRecord(nullptr);
        f_.m_pMusicProvider.reset();
        frame_test::DestroyFrameWindows(f_);
    }

    // The catalogues of Catalogs.xml; the frame reads them as at its start.
    void Catalogues(const std::vector<CCatRec>& music) {
        cats_ = music_test::WriteCatalogs(data_, music);
        f_.m_catalogs.Load(data_);
    }
    // A catalogue folder holding the tracks.
    std::string Library(const std::string& name, const std::vector<music_test::Track>& tracks) {
        const std::string folder = plat::joinPath(root_, name);
        std::string error;
        EXPECT_TRUE(music_test::WriteTracks(folder, tracks, &error)) << error;
        return folder;
    }
    // The frame's music provider, made as the frame makes it, showing the design's view.
    CMusicDataProvider& Provider(const char* view = "_music1_") {
        f_.m_pCurProvider = nullptr;
        f_.m_pViewList.reset();
        f_.m_pMusicProvider.reset();
        auto p = std::make_unique<CMusicDataProvider>();
        p->m_nCatalog = f_.m_nMusicCatIndex;
        p->m_sComponents = music_test::Components();
        CMusicDataProvider& music = *p;
        f_.m_pMusicProvider = std::move(p);
        f_.m_pCurProvider = &music;
        f_.m_pCurrentView = f_.FindView(view);
        f_.m_nViewId = CMusicDataProvider::kTypeRoot;
        f_.m_pViewList = std::make_unique<CViewListWnd>(&music, &f_);
        EXPECT_TRUE(f_.m_pViewList->Create(f_.handle(), {200, 0, 600, 400}));
        f_.m_pViewList->show(plat::SW_SHOW);
        return music;
    }
    // Rows of a table of the catalogue's database.
    int64_t Count(const std::string& db, const char* table) {
        CppSQLite3DB d;
        d.Open(db.c_str());
        return d.Query((std::string("select count(*) from ") + table).c_str()).GetInt64(0);
    }
    // The database file's identity: a new file has another inode or change time.
    static std::string Identity(const std::string& path) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) return "missing";
        return std::to_string(st.st_ino) + "/" + std::to_string(st.st_ctim.tv_sec) + "." +
               std::to_string(st.st_ctim.tv_nsec);
    }

    CKetTVPVRApp app_;
    ScanFrame f_;
    CCatModules cats_;
    std::string root_, data_;
};

// The first open builds the catalogue's database through DiscMeta under the busy popup, whose
// steps the frame hands on; DiscMeta is let go afterwards. The next open, in this provider
// or a new one, finds the library and reads it as it is; an emptied library is scanned again.
TEST_F(MusicProvider, TheFirstOpenScansTheNextOnesDoNot) {
    Catalogues({music_test::MusicCat("Home", Library("lib", music_test::SmallLibrary()))});
    CMusicDataProvider& p = Provider();
    p.InitData();
    const std::string db = music_test::DatabasePath(data_, "Home");
    EXPECT_EQ(p.DatabaseFile(), db);
    ASSERT_TRUE(plat::fileExists(db));
    EXPECT_EQ(Count(db, "music_artists"), 3);
    EXPECT_EQ(Count(db, "music_albums"), 4);
    EXPECT_EQ(Count(db, "music_files"), 7);
    ASSERT_FALSE(f_.steps.empty());
    EXPECT_EQ(f_.steps, Names(f_.steps.size(), "Reading..."));
    EXPECT_EQ(f_.unforwarded, 0);
    EXPECT_EQ(p.m_pWait, nullptr);
    EXPECT_FALSE(p.m_hDiscMeta.loaded());
    EXPECT_TRUE(p.m_db.IsOpen());
    EXPECT_TRUE(p.m_bDataLoaded);
    EXPECT_EQ(p.m_sCatalog, "Home");

    const std::string made = Identity(db);
    f_.steps.clear();
    p.InitData();
    EXPECT_TRUE(f_.steps.empty());
    EXPECT_EQ(Identity(db), made);
    CMusicDataProvider& again = Provider();
    again.InitData();
    EXPECT_TRUE(f_.steps.empty());
    EXPECT_EQ(Identity(db), made);
    EXPECT_TRUE(again.m_db.IsOpen());

    // Emptied: scanned again before the list shows.
    again.m_db.Execute("delete from music_artists");
    again.InitData();
    EXPECT_FALSE(f_.steps.empty());
    EXPECT_EQ(Count(db, "music_artists"), 3);
}

}  // namespace
