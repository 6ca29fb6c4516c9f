// The Media Settings page with its four tabs, the Photos tab, the design view lists and the
// DVD tab over virtual optical drives, offscreen.
#include <gtest/gtest.h>

#include <QtCore/QObject>
#include <QtCore/QRect>

#include "confplugins/Designs.h"
#include "controls/FlatControls.h"
#include "media/DesignViews.h"
#include "media/Movies.h"
#include "media_fixture.h"
#include "ui_env.h"
#include "ndx_test.h"
#include "plat/media/devices.h"
#include "store/dvdcatalog.h"

using namespace plat;
using namespace mediatest;

namespace {

// Hosts the Photos or the DVD tab over a fresh install folder and three virtual drives. A test
// passes Open the member that is to own the tab, and TearDown destroys the tabs before their host.
class MediaPage : public ::testing::Test {
protected:
    void SetUp() override {
        root = joinPath(ndx::test::home(), ::testing::UnitTest::GetInstance()->current_test_info()->name());
        removeTree(root);
        makeFolders(root);
        install = MakeInstall(root);
        appProfile().writeString("Settings", "Design", "Test");
        makeFolders(dataFolder());
        WriteDevices({"/dev/vcd0", "/dev/vcd1", "/dev/vcd2"});
        setAnswerSource(&answers);
        ASSERT_TRUE(host.createModeless(kNoWindow));
    }
    void TearDown() override {
        dvd.reset();
        photos.reset();
        host.destroy();
        setAnswerSource(nullptr);
    }
    // Writes the whole list anew, so an empty vector leaves no drive at all. The tests reopen the
    // tab after a call to have the new list read.
    static void WriteDevices(const std::vector<std::string>& cds) {
        std::string text = "<Devices system=\"0\"><Device category=\"audio\" name=\"Out\" virtual=\"null\"/>";
        for (const std::string& c : cds) text += "<Device category=\"cd\" path=\"" + c + "\"/>";
        writeFileAtomic(deviceListPath(), text + "</Devices>");
    }
    template <class T>
    T& Open(std::unique_ptr<T>& p) {
        p = std::make_unique<T>();
        EXPECT_TRUE(p->createModeless(host.handle(), true));
        conftest::pump();
        return *p;
    }
    // Goes through dvd unchecked, so it is valid only while the DVD tab is open.
    CCheckComboBox* Drives() { return dvd->controlAs<CCheckComboBox>(CMoviesSet::IDC_DRIVES); }
    // The DVD player's values lie under a profile name of their own, apart from those of the
    // program.
    Profile Dvd() { return appProfile().withProfileName("KetDVDPlayer"); }

    Answers answers;
    Dialog host{HostTemplate()};
    std::unique_ptr<CPhotosSet> photos;
    std::unique_ptr<CMoviesSet> dvd;
    std::string root, install;
};

TEST_F(MediaPage, DesignViewsOfTheCurrentDesign) {
    std::vector<CDesignView> v = ListDesignViews("photos.xml", "", kNoWindow);
    ASSERT_EQ(v.size(), 2u);  // type 2 and the view without desc left out
    EXPECT_EQ(v[0].module, "_photos_list_");
    EXPECT_EQ(v[1].desc, "photos wall");
    // A design that is not installed: the first design found (the folder's order).
    appProfile().writeString("Settings", "Design", "Missing");
    v = ListDesignViews("photos.xml", "", kNoWindow);
    ASSERT_FALSE(v.empty());
    // The order in which a folder is read is not fixed, so the first view of either design is
    // accepted.
    EXPECT_TRUE(v[0].module == "_other_" || v[0].module == "_photos_list_");
    // "NotADesign.xml" is no design: only two designs are listed.
    std::vector<std::string> names, paths;
    std::string def;
    ListInstalledDesigns(install, names, paths, def);
    EXPECT_EQ(names.size(), 2u);
    // No registered install folder: the message, and nothing listed.
    writeRegString(Hive::CurrentUser, "Software\\Nuvadex", "Installation", "");
    EXPECT_TRUE(ListDesignViews("photos.xml", "", kNoWindow).empty());
    // Exactly one text: the fallback from the missing design above has to stay silent.
    EXPECT_EQ(answers.texts, std::vector<std::string>{"Cannot find Nuvadex settings."});
}

TEST_F(MediaPage, PhotosTab) {
    // An empty field is skipped, not read as 0: 128 moves up to green and blue is left at 0.
    // Saving then writes the colour out in full as "255,128,0".
    appProfile().writeString("Photos", "BackColor", "255,,128");
    appProfile().writeString("Photos", "InitView", "_photos_wall_");
    CPhotosSet& t = Open(photos);
    EXPECT_EQ(t.getDlgItemText(CPhotosSet::IDC_DELAY), "5");
    EXPECT_EQ(t.m_color, rgb(255, 128, 0));
    EXPECT_EQ(Sel(t, CPhotosSet::IDC_VIEW), "photos wall");
    // Text that is no number is saved as a delay of 0.
    t.setDlgItemText(CPhotosSet::IDC_DELAY, "x");
    t.checkDlgButton(CPhotosSet::IDC_RANDOM, BST_CHECKED);
    t.SaveSettings();
    EXPECT_EQ(appProfile().getString("Photos", "BackColor", ""), "255,128,0");
    EXPECT_EQ(appProfile().getInt("Photos", "ShowDelay", -1), 0);
    EXPECT_EQ(appProfile().getInt("Photos", "RundomPos", -1), 1);
    EXPECT_EQ(appProfile().getString("Photos", "InitView", ""), "_photos_wall_");
    // Missing fields are 0 and those after the third are ignored. Each value keeps its low eight
    // bits: 256 becomes 0, 513 becomes 1 and -1 becomes 255.
    const std::pair<const char*, Color> colors[] = {
        {"", rgb(0, 0, 0)}, {"1,2,3,4", rgb(1, 2, 3)}, {"256,513,-1", rgb(0, 1, 255)}, {"10", rgb(10, 0, 0)}};
    for (const auto& [text, color] : colors) EXPECT_EQ(ParseBackColor(text), color) << text;
}

TEST_F(MediaPage, DvdTabDrivesRenderersAudioFormatAndApply) {
    // Drives are matched in any case, so the first and third are checked and the second stays
    // clear.
    appProfile().writeString("DVD", "Drive", "/dev/vcd0,/DEV/VCD2");
    // This decoder is not installed. The tab falls back to the default entry, and saving replaces
    // the stored name and sets DecoderIndex to -1.
    Dvd().writeString("Player", "VideoDecoder", "Gone Decoder");
    // A single number is accepted on reading and means DTS here; saving writes it as the pair
    // "6;6".
    Dvd().writeString("Player", "AudioFormat", "6");
    Dvd().writeString("Player", "VMRDeinterlace", "{212dc723-3235-44a4-bd29-e1652bbcc71c}");
    CMoviesSet& t = Open(dvd);
    ASSERT_EQ(Drives()->getCount(), 3);
    EXPECT_EQ(Drives()->GetCheck(0), 1);
    EXPECT_EQ(Drives()->GetCheck(1), 0);
    EXPECT_EQ(Drives()->GetCheck(2), 1);
    EXPECT_EQ(Sel(t, CMoviesSet::IDC_DRIVES), "/dev/vcd0");
    EXPECT_EQ(Sel(t, CMoviesSet::IDC_VIDEO_DEC), "Default (First Available)");
    EXPECT_EQ(Sel(t, CMoviesSet::IDC_AUDIO_FORMAT), "DTS");
    EXPECT_EQ(Sel(t, CMoviesSet::IDC_VIDEO_OUTPUT), "VMR9 - Video Mixing Renderer 9");
    EXPECT_EQ(Sel(t, CMoviesSet::IDC_HW_DEINT), "Median Filtering");
    EXPECT_EQ(Sel(t, CMoviesSet::IDC_ALT_DEINT), "Bob");
    EXPECT_EQ(t.getDlgItemText(CMoviesSet::IDC_PRO_APP), joinPath(homeFolder(), "DVD Profiler"));
    EXPECT_EQ(t.getDlgItemText(CMoviesSet::IDC_PRO_XML), joinPath(homeFolder(), "DVD Profiler/collection.xml"));
    EXPECT_FALSE(Enabled(t, CMoviesSet::IDC_FFDSHOW));
    // The overlay renderer takes no hardware mode. The list is disabled, and the save below
    // empties the stored mode and sets the renderer flags to 0.
    PickText(t, CMoviesSet::IDC_VIDEO_OUTPUT, "Overlay Mixer Renderer");
    EXPECT_FALSE(Enabled(t, CMoviesSet::IDC_HW_DEINT));
    t.SaveSettings();
    // The checked drives are joined by a comma and written in upper case, whatever case they were
    // stored in.
    EXPECT_EQ(appProfile().getString("DVD", "Drive", ""), "/DEV/VCD0,/DEV/VCD2");
    Profile d = Dvd();
    EXPECT_EQ(d.getString("Player", "VideoDecoder", ""), "Default (First Available)");
    // The fallback differs from the expected value, so a key that was not written cannot pass for
    // a saved one.
    EXPECT_EQ(d.getInt("Player", "DecoderIndex", 5), -1);
    EXPECT_EQ(d.getString("Player", "AudioFormat", ""), "6;6");
    for (const char* v : {"UseVMR", "UseVMR7", "UseEvp", "VMR9ExclusiveMode", "VMRDeinterlaceAlter"})
        EXPECT_EQ(d.getInt("Player", v, -1), 0) << v;
    EXPECT_EQ(d.getString("Player", "VMRDeinterlace", "?"), "");
    EXPECT_EQ(d.getString("Player", "FFDPreset", "?"), "");
    EXPECT_EQ(d.getInt("Player", "InfoTrans", -1), 20);

    // Without a stored value the first drive is checked.
    appProfile().writeString("DVD", "Drive", "");
    // Drives and settings are read when the tab opens, so a change to either needs a new tab.
    dvd.reset();
    Open(dvd);
    EXPECT_EQ(Drives()->GetCheck(0), 1);
    EXPECT_EQ(Drives()->GetCheck(1), 0);
    // No drive: an empty value.
    WriteDevices({});
    dvd.reset();
    Open(dvd).SaveSettings();
    EXPECT_EQ(appProfile().getString("DVD", "Drive", "?"), "");
}

TEST(DvdTabRules, RenderersAndAudioFormats) {
    // Turning an entry into flags and the flags back into an entry has to give the same number, or
    // a saved renderer would come up as another one.
    for (int v : {0, 1, 3, 4, 5}) EXPECT_EQ(RendererEntryOf(RendererFlagsOf(v)), v);
    // Several flags can be set at once; one entry still has to win, here 3.
    EXPECT_EQ(RendererEntryOf({1, 0, 1, 1}), 3);
    // Both numbers count: "0;6" is Dolby Digital 5.1 but "0;2" is Stereo. A lone "6" is DTS, and a
    // pair without an entry, such as "2;6", falls back to Stereo.
    const std::pair<const char*, const char*> formats[] = {
        {"0;6", "Dolby Digital 5.1"}, {"0;2", "Stereo"}, {"6;6", "DTS"}, {"6", "DTS"}, {"0", "Stereo"}, {"2;6", "Stereo"}};
    for (const auto& [value, entry] : formats) EXPECT_EQ(AudioFormatEntry(value), entry) << value;
    EXPECT_EQ(DriveValue({" /dev/sr0", "/dev/sr1 "}), "/DEV/SR0,/DEV/SR1");
}

TEST_F(MediaPage, ImportButtonUsesTheEditsAndThePageAppliesEveryTab) {
    const std::string collection = joinPath(root, "Collection");
    const std::string profiler = joinPath(root, "Profiler");
    makeFolders(collection);
    makeFolders(profiler + "/Images");
    // The cover is found by the record's ID: X1 followed by f. The import copies it next to the
    // record under the cleaned title.
    writeFileAtomic(profiler + "/Images/X1f.jpg", "cover");
    // The first title has a colon, which the import drops. The second consists of dots alone and,
    // used as a folder name, would lead out of the collection.
    writeFileAtomic(profiler + "/export.xml",
                    "<Collection><DVD><ID>X1</ID><Title>Alien: Director's Cut</Title></DVD>"
                    "<DVD><ID>X2</ID><Title>..</Title></DVD></Collection>");
    CMoviesSet& t = Open(dvd);
    // These paths are set in the edits and not saved, so the import can get them only from the
    // controls.
    t.setDlgItemText(CMoviesSet::IDC_PATH, collection);
    t.setDlgItemText(CMoviesSet::IDC_PRO_APP, profiler);
    t.setDlgItemText(CMoviesSet::IDC_PRO_XML, profiler + "/export.xml");
    Click(t, CMoviesSet::IDC_IMPORT);
    // One record only: the title of dots leaves none. The apostrophe is escaped in the XML, while
    // the folder on disk has the plain character.
    EXPECT_EQ(readFile(CatalogXmlPath(collection)).value_or(""),
              "<varnex>\r\n\t<dvdkeys keys=\"\" info=\"Alien Director&apos;s Cut\\Alien Director&apos;s Cut.dvdinf\"/>\r\n"
              "</varnex>\r\n");
    EXPECT_EQ(readFile(collection + "/Alien Director's Cut/Alien Director's Cut.jpg").value_or(""), "cover");
    // With ".." as both folder and file name, the cover's path would be Collection/../...jpg,
    // which is this file in root.
    EXPECT_FALSE(fileExists(joinPath(root, "...jpg")));
    answers.files = {profiler + "/export.xml"};
    Click(t, CMoviesSet::IDC_PRO_XML_BROWSE);
    EXPECT_EQ(answers.requests.back().title, "DVDPro Data");
    answers.chosenFolder = "/media/films";
    Click(t, CMoviesSet::IDC_PATH_BROWSE);
    EXPECT_EQ(answers.folderTitles.back(), "DVD Collection...");
    EXPECT_EQ(t.getDlgItemText(CMoviesSet::IDC_PATH), "/media/films");
    // The page brings a DVD tab of its own, so the single one is closed first.
    dvd.reset();

    // The page: four tabs, the first shown; Apply saves each, the Videos tab's view last
    // among the two that share DVD/InitView.
    RegisterPlayer();
    // Created after the player is registered, because the Videos tab reports a missing player in a
    // message box. Being a local, the page is gone before TearDown destroys the host.
    CMovies page(host.handle());
    ASSERT_TRUE(page.CreatePage());
    conftest::pump();
    auto* tabs = page.controlAs<TabControl>(CMovies::IDC_TABS);
    ASSERT_EQ(tabs->getItemCount(), 4);
    // Looks at the window's own style bit, which does not depend on whether its parents are shown.
    auto shown = [](const Window& w) { return (w.style() & WS_VISIBLE) != 0; };
    EXPECT_TRUE(shown(page.m_dvd));
    EXPECT_FALSE(shown(page.m_videos));
    tabs->clickTab(2);
    conftest::pump();
    EXPECT_TRUE(shown(page.m_music));
    EXPECT_FALSE(shown(page.m_dvd));
    // The two tabs get different views, so the stored module tells which of them was saved last.
    PickText(page.m_dvd, CMoviesSet::IDC_VIEW, "movies wall");
    PickText(page.m_videos, CVideosSet::IDC_VIEW, "movies list");
    // The Photos tab was never brought to the front, yet Apply has to save it.
    page.m_photos.setDlgItemText(CPhotosSet::IDC_DELAY, "9");
    Click(page, CMovies::IDC_APPLY);
    EXPECT_EQ(appProfile().getString("DVD", "InitView", ""), "_movies_list_");
    EXPECT_EQ(appProfile().getInt("Photos", "ShowDelay", -1), 9);
    // Written by the Videos tab. The page test gives it no data folder of its own, so the file
    // lies in the program's.
    EXPECT_TRUE(fileExists(joinPath(dataFolder(), "CodecsInfo.xml")));
}

} // namespace
