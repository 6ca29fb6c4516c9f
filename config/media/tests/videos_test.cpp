// The Videos tab hosted in a dialog, offscreen: the tree and the record editor, the custom
// types, the start-up with the player component (registered from its library), Apply, and
// the analysis of files made by ffmpeg.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ndx_test.h"
#include "media/DesignViews.h"
#include "media/VideosSet.h"
#include "media_fixture.h"
#include "ui_env.h"
#include "plat/base/file.h"
#include "plat/base/process.h"
#include "plat/com/binding.h"
#include "plat/com/runtime.h"
#include "plat/media/capture.h"
#include "plat/media/filters.h"
#include "plat/media/mediatype.h"
#include "store/codecs.h"

using namespace plat;
using namespace mediatest;

namespace {

// Hosts the Videos tab over a data folder of its own. A test that needs the player calls
// RegisterPlayer before Open, and one that needs saved codec types writes them before Open, since
// the tab looks for both while it starts. TearDown unregisters the player even when the test did
// not register it, so the next case starts without one.
class VideosTab : public ::testing::Test {
protected:
    void SetUp() override {
        root = joinPath(ndx::test::home(), ::testing::UnitTest::GetInstance()->current_test_info()->name());
        removeTree(root);
        makeFolders(root);
        data = joinPath(root, "data");
        makeFolders(data);
        MakeInstall(root);
        // Each case starts from no tab or player settings and no registered player: the
        // cases of the suite share a process and its settings.
        appProfile().deleteSection("Settings");
        appProfile().deleteSection("DVD");
        FilePlayer().deleteSection("Player");
        appProfile().writeString("Settings", "Design", "Test");
        setAnswerSource(&answers);
        ASSERT_TRUE(host.createModeless(kNoWindow));
    }
    void TearDown() override {
        tab.reset();
        host.destroy();
        setAnswerSource(nullptr);
        Library lib(KETDVDPLAYER_LIBRARY);
        // A function that cannot be found is passed over, as cleaning up must not fail a test that
        // has passed.
        if (auto unreg = lib.function<HResult (*)()>("DllUnregisterServer")) unreg();
    }
    CVideosSet& Open() {
        tab = std::make_unique<CVideosSet>();
        tab->m_sDataFolder = data;
        EXPECT_TRUE(tab->createModeless(host.handle(), true));
        conftest::pump();
        return *tab;
    }
    // Searches the groups by label and then the children of the matching group. Without a name the
    // group itself is returned, and 0 means that the group or the record was not found. It reads
    // the tree afresh each time, so it also sees records added or renamed during a test.
    TreeItem Item(const std::string& group, const std::string& name = {}) {
        auto* tree = tab->controlAs<TreeView>(CVideosSet::IDC_TREE);
        for (TreeItem g = tree->getRootItem(); g; g = tree->getNextSiblingItem(g)) {
            if (tree->getItemText(g) != group) continue;
            if (name.empty()) return g;
            for (TreeItem c = tree->getChildItem(g); c; c = tree->getNextSiblingItem(c))
                if (tree->getItemText(c) == name) return c;
        }
        return 0;
    }
    void Select(const std::string& group, const std::string& name = {}) {
        const TreeItem item = Item(group, name);
        // Leaves this helper only: if the item is missing, the old selection stays and the calling
        // test runs on.
        ASSERT_TRUE(item) << group << "/" << name;
        // The selection reaches the tab through the tree's notification, which makes the chosen
        // record current and fills the controls.
        tab->controlAs<TreeView>(CVideosSet::IDC_TREE)->selectItem(item);
    }
    Profile FilePlayer() { return appProfile().withProfileName("KetFilePlayer"); }

    Answers answers;
    Dialog host{HostTemplate()};
    std::unique_ptr<CVideosSet> tab;
    std::string root, data;
};

TEST_F(VideosTab, GroupsRecordsTextsRenderersAndTransparency) {
    // A file with a renderless AVI type and a hardware mode chosen.
    CSelCodecInfos list;
    // The built-in types have to be in the list first, or the lookups below would find no record
    // to change.
    MergeBuiltinCodecTypes(list);
    // The mode is given by name only and in lower case; the tab still has to select "Median
    // Filtering".
    FindCodecTypeById(list, "FAVI")->m_sVMRDeintName = "median filtering";
    // The stored number is not the position in the list: Weave is the third entry but is stored as
    // 4, and Next Best, the first, as 1.
    FindCodecTypeById(list, "FAVI")->m_nVMRDeintAlt = 4;
    FindCodecTypeById(list, "FMKV")->m_sVideoDec = "Some Decoder";
    ASSERT_TRUE(SaveCodecTypes(data, list));
    CVideosSet& t = Open();
    EXPECT_EQ(answers.texts, std::vector<std::string>{kPlayerMissing});  // no component registered
    auto* tree = t.controlAs<TreeView>(CVideosSet::IDC_TREE);
    EXPECT_EQ(tree->getItemText(tree->getSelectedItem()), "File/Container Types");
    std::vector<std::string> groups;
    for (TreeItem g = tree->getRootItem(); g; g = tree->getNextSiblingItem(g)) {
        groups.push_back(tree->getItemText(g));
        // A group without children has nothing to expand and is accepted as it is.
        EXPECT_TRUE(tree->isExpanded(g) || !tree->getChildItem(g));
    }
    EXPECT_EQ(groups, (std::vector<std::string>{"File/Container Types", "Video Types", "Audio Types", "File Extensions",
                                                "Specific Files"}));
    // Every renderer entry is offered.
    EXPECT_EQ(Items(t, CVideosSet::IDC_VIDEO_OUTPUT).size(), 6u);

    Select("Video Types");
    // A group is not a record, so there is nothing for the filter controls to edit. The built-in
    // groups take no new records either, which is why Add is off.
    for (int g : {CVideosSet::IDC_READER, CVideosSet::IDC_VIDEO_DEC, CVideosSet::IDC_AUDIO_DEC, CVideosSet::IDC_ADD})
        EXPECT_FALSE(Enabled(t, g)) << g;
    Select("File Extensions");
    // Extension lists are made by the user, so Add is on here. Update stays off until a record is
    // selected.
    EXPECT_TRUE(Enabled(t, CVideosSet::IDC_ADD));
    EXPECT_FALSE(Enabled(t, CVideosSet::IDC_UPDATE));
    EXPECT_FALSE(Enabled(t, CVideosSet::IDC_READER));

    Select("File/Container Types", "MKV - Matroska");
    // An empty filter name is shown by what it means for the field. A container has nothing to
    // inherit a reader from, but its post-processor and audio decoder come from the video and
    // audio types.
    EXPECT_EQ(t.getDlgItemText(CVideosSet::IDC_READER), "None/Don't Care");
    EXPECT_EQ(t.getDlgItemText(CVideosSet::IDC_VIDEO_DEC), "Some Decoder");
    EXPECT_EQ(t.getDlgItemText(CVideosSet::IDC_VIDEO_PRO), "Inherit from video type");
    EXPECT_EQ(t.getDlgItemText(CVideosSet::IDC_AUDIO_DEC), "Inherit from audio type");
    EXPECT_EQ(Sel(t, CVideosSet::IDC_AUDIO_RENDERER), "-- Default --");
    Select("Video Types", "XviD");
    // The same empty decoder reads differently here, because a video type is where the others
    // inherit from.
    EXPECT_EQ(t.getDlgItemText(CVideosSet::IDC_VIDEO_DEC), "None/Don't Care");
    EXPECT_TRUE(Enabled(t, CVideosSet::IDC_VIDEO_DEC_CHOOSE));
    // A video type has only video filters to choose; audio and reader belong to other kinds of
    // record.
    EXPECT_FALSE(Enabled(t, CVideosSet::IDC_AUDIO_DEC_CHOOSE));
    EXPECT_FALSE(Enabled(t, CVideosSet::IDC_READER));

    Select("File/Container Types", "AVI");
    EXPECT_EQ(Sel(t, CVideosSet::IDC_HW_DEINT), "Median Filtering");
    EXPECT_EQ(Sel(t, CVideosSet::IDC_ALT_DEINT), "Weave");
    EXPECT_FALSE(Enabled(t, CVideosSet::IDC_TRANSPARENCY));
    PickText(t, CVideosSet::IDC_VIDEO_OUTPUT, "Overlay Mixer Renderer");
    // Both lists are disabled, but the record keeps its mode: going back to VMR9 below brings
    // "Median Filtering" up again.
    EXPECT_FALSE(Enabled(t, CVideosSet::IDC_HW_DEINT));
    EXPECT_FALSE(Enabled(t, CVideosSet::IDC_ALT_DEINT));
    PickText(t, CVideosSet::IDC_VIDEO_OUTPUT, "VMR9 - Video Mixing Renderer 9");
    EXPECT_TRUE(Enabled(t, CVideosSet::IDC_HW_DEINT));
    EXPECT_EQ(Sel(t, CVideosSet::IDC_HW_DEINT), "Median Filtering");
    PickText(t, CVideosSet::IDC_HW_DEINT, "Pixel Adaptive");
    // Picking a mode stores its GUID with its name, and "None" has to clear both, or the old mode
    // would still be found by the one left over.
    EXPECT_EQ(t.m_pCur->m_sVMRDeintGuid, "{212DC722-3235-44A4-BD29-E1652BBCC71C}");
    PickText(t, CVideosSet::IDC_HW_DEINT, "None");
    EXPECT_EQ(t.m_pCur->m_sVMRDeintGuid, "");
    EXPECT_EQ(t.m_pCur->m_sVMRDeintName, "");
    PickText(t, CVideosSet::IDC_ALT_DEINT, "Next Best");
    EXPECT_EQ(t.m_pCur->m_nVMRDeintAlt, 1);

    PickText(t, CVideosSet::IDC_VIDEO_OUTPUT, "VMR9 - Renderless Mode");
    EXPECT_TRUE(Enabled(t, CVideosSet::IDC_TRANSPARENCY));
    // Transparency counts only in renderless mode. A record without a value starts at 20, and that
    // value goes into the record as well as the edit.
    EXPECT_EQ(t.getDlgItemText(CVideosSet::IDC_TRANSPARENCY), "20");
    EXPECT_EQ(t.m_pCur->m_nVideoTrans, 20);
    EXPECT_EQ(t.m_pCur->m_nVideoType, 2);
    // Values are held within 0 to 100, and text that is no number gives 0. The entry with 35 has
    // to stay last, because the file read back below is checked for it.
    const std::pair<const char*, int> typed[] = {{"150", 100}, {"-5", 0}, {"abc", 0}, {"35", 35}};
    for (const auto& [text, stored] : typed) {
        Type(t, CVideosSet::IDC_TRANSPARENCY, text);
        EXPECT_EQ(t.m_pCur->m_nVideoTrans, stored) << text;
    }
    // Without ffdshow its controls stay off.
    EXPECT_FALSE(Enabled(t, CVideosSet::IDC_FFDSHOW));
    EXPECT_FALSE(Enabled(t, CVideosSet::IDC_FFD_PRESET));

    t.SaveSettings();
    CSelCodecInfos back;
    ASSERT_TRUE(ReadCodecsInfo(CodecsInfoPath(data), &back));
    const CSelCodecInfo* avi = FindCodecTypeById(back, "FAVI");
    ASSERT_NE(avi, nullptr);
    EXPECT_EQ(avi->m_nVideoType, 2);
    EXPECT_EQ(avi->m_nVideoTrans, 35);
    EXPECT_EQ(avi->m_nVMRDeintAlt, 1);
    // Just the built-in types: this test changes records but adds none.
    EXPECT_EQ(back.size(), 42u);
}

TEST_F(VideosTab, ChooserNoneCustomTypesAndTheirDialog) {
    CVideosSet& t = Open();
    // "None/Don't Care" chosen for the video decoder of an extension list and of a type.
    Select("File Extensions");
    WhenShown("Custom File Type", [](Dialog& d) {
        // Opened from the extensions group, the dialog starts on that option, and Browse, which
        // picks a single file, is off.
        EXPECT_TRUE(Enabled(d, CCustomVideoType::IDC_EXTENSIONS));
        EXPECT_TRUE(Checked(d, CCustomVideoType::IDC_EXTENSIONS));
        EXPECT_FALSE(Enabled(d, CCustomVideoType::IDC_BROWSE));
        d.setDlgItemText(CCustomVideoType::IDC_TEXT, ".xyz;.abc");
        Click(d, IDOK);
    });
    Click(t, CVideosSet::IDC_ADD);
    // Add makes the new record the current one.
    ASSERT_NE(t.m_pCur, nullptr);
    // Used to the end of the test, across two more Adds and a Delete, so the list must not move
    // its records when it grows or shrinks.
    CSelCodecInfo* custom = t.m_pCur;
    EXPECT_EQ(custom->m_nType, 3);
    EXPECT_EQ(custom->m_sName, ".xyz;.abc");
    // Name and code both start as the typed text. Only the name changes later, on Update.
    EXPECT_EQ(custom->m_sCode, ".xyz;.abc");
    EXPECT_TRUE(Guid::parse(custom->m_sId).has_value());
    // Thirty-two digits, four hyphens and two braces make 38 characters.
    EXPECT_EQ(custom->m_sId.size(), 38u);
    EXPECT_TRUE(Enabled(t, CVideosSet::IDC_DELETE));
    // A value to lose: without it the check after choosing "None" would pass even if nothing was
    // stored.
    custom->m_sVideoDec = "Old";
    WhenShown("Video Decoder Filter", [](Dialog& d) {
        d.controlAs<ListBox>(1131)->setCurSel(0);  // "--- None/Don't Care ---"
        Click(d, IDOK);
    });
    Click(t, CVideosSet::IDC_VIDEO_DEC_CHOOSE);
    EXPECT_EQ(custom->m_sVideoDec, "");
    // An extension list falls back to the decoder of the video type, unlike a video type itself.
    EXPECT_EQ(t.getDlgItemText(CVideosSet::IDC_VIDEO_DEC), "Inherit from video type");

    // Update: the name follows, the code keeps the text given at Add, options fixed.
    WhenShown("Custom File Type", [](Dialog& d) {
        EXPECT_FALSE(Enabled(d, CCustomVideoType::IDC_EXTENSIONS));
        EXPECT_FALSE(Enabled(d, CCustomVideoType::IDC_SPECIFIC));
        EXPECT_EQ(d.getDlgItemText(CCustomVideoType::IDC_TEXT), ".xyz;.abc");
        d.setDlgItemText(CCustomVideoType::IDC_TEXT, "Renamed");
        Click(d, IDOK);
    });
    Click(t, CVideosSet::IDC_UPDATE);
    EXPECT_EQ(custom->m_sName, "Renamed");
    EXPECT_EQ(custom->m_sCode, ".xyz;.abc");
    // The tree item has to be relabelled too, since Item finds records by their text.
    EXPECT_TRUE(Item("File Extensions", "Renamed"));

    // A specific file picked with "Browse...", and an empty text.
    Select("Specific Files");
    const std::string film = joinPath(root, "film.mkv");
    writeFileAtomic(film, "x");
    answers.files = {film};
    WhenShown("Custom File Type", [](Dialog& d) {
        EXPECT_TRUE(Checked(d, CCustomVideoType::IDC_SPECIFIC));
        EXPECT_TRUE(Enabled(d, CCustomVideoType::IDC_BROWSE));
        // Browse opens its file chooser from within this dialog and gets the path queued above; OK
        // then accepts that path as the record's text.
        Click(d, CCustomVideoType::IDC_BROWSE);
        Click(d, IDOK);
    });
    Click(t, CVideosSet::IDC_ADD);
    ASSERT_EQ(answers.requests.size(), 1u) << answers.requests.back().title << " " << answers.requests.front().title;
    EXPECT_EQ(answers.requests[0].title, "Video Files");
    ASSERT_NE(t.m_pCur, nullptr);
    // Specific files are type 4 and extension lists type 3; the group selected at Add decides
    // which.
    EXPECT_EQ(t.m_pCur->m_nType, 4);
    EXPECT_EQ(t.m_pCur->m_sCode, film);
    // The last Add moved the selection to its new record, so the group is selected again for the
    // next one.
    Select("Specific Files");
    // OK is accepted with an empty text and makes a record without a name, which is then the one
    // deleted.
    WhenShown("Custom File Type", [](Dialog& d) { Click(d, IDOK); });
    Click(t, CVideosSet::IDC_ADD);
    ASSERT_NE(t.m_pCur, nullptr);
    EXPECT_EQ(t.m_pCur->m_sName, "");
    // Counted with the nameless record in it, and used again below to show that a built-in type
    // survives Delete.
    const size_t before = t.m_codecs.size();
    Click(t, CVideosSet::IDC_DELETE);
    EXPECT_EQ(t.m_codecs.size(), before - 1);
    // The pointer has to be cleared, as the record it led to is gone.
    EXPECT_EQ(t.m_pCur, nullptr);
    // Built-in records cannot be updated or deleted.
    Select("Video Types", "XviD");
    // Click sends the command whether or not the button is enabled, so the handler itself has to
    // refuse a built-in record.
    Click(t, CVideosSet::IDC_DELETE);
    EXPECT_EQ(t.m_codecs.size(), before - 1);
    EXPECT_TRUE(Item("Video Types", "XviD"));

    t.SaveSettings();
    CSelCodecInfos back;
    ASSERT_TRUE(ReadCodecsInfo(CodecsInfoPath(data), &back));
    // The 42 built-in types and two custom ones, the renamed extension list and the film; the
    // nameless record was deleted before the save.
    EXPECT_EQ(back.size(), 44u);
    EXPECT_NE(FindCodecTypeById(back, custom->m_sId), nullptr);
}

TEST_F(VideosTab, ChooserCandidatesByRecord) {
    // Registers a filter by its description alone. The candidates are chosen by name and pin
    // types, so nothing has to be able to play.
    auto library = [](const char* clsid, const char* name, std::vector<MediaType> in, std::vector<MediaType> out) {
        FilterRegistration r;
        r.clsid = *Guid::parse(clsid);
        r.friendlyName = name;
        r.merit = 0x600000;
        r.category = CLSID_LegacyAmFilterCategory;
        r.inputTypes = std::move(in);
        r.outputTypes = std::move(out);
        EXPECT_EQ(registerLibraryFilter(r), S_OK);
    };
    const MediaType stream(MEDIATYPE_Stream, Guid());
    const MediaType video(MEDIATYPE_Video, Guid());
    // Video subtypes made from a FOURCC share this base GUID and carry the code in the first
    // field, first letter in the lowest byte: X is 58, V 56, I 49 and D 44, hence 0x44495658.
    Guid xvid = *Guid::parse("{00000000-0000-0010-8000-00AA00389B71}");
    xvid.data1 = 0x44495658;  // "XVID"
    library("{7A000001-0000-4000-8000-000000000001}", "Haali Media Splitter", {stream}, {video});
    library("{7A000001-0000-4000-8000-000000000002}", "Matroska Source Filter", {}, {stream});
    library("{7A000001-0000-4000-8000-000000000003}", "Matroska Demuxer", {stream}, {video});
    library("{7A000001-0000-4000-8000-000000000004}", "Test File Reader", {}, {stream});
    library("{7A000001-0000-4000-8000-000000000005}", "Other Splitter", {stream}, {video});
    library("{7A000001-0000-4000-8000-000000000006}", "XviD Test Decoder", {MediaType(MEDIATYPE_Video, xvid)},
            {MediaType(MEDIATYPE_Video, Guid())});
    CVideosSet& t = Open();
    std::string caption;
    auto has = [](const std::vector<std::string>& v, const char* n) { return std::find(v.begin(), v.end(), n) != v.end(); };

    // Set directly rather than through the tree, since Candidates works from the current record.
    t.m_pCur = FindCodecTypeById(t.m_codecs, "FMKV");
    std::vector<std::string> c = t.Candidates(CVideosSet::IDC_READER_CHOOSE, &caption);
    EXPECT_EQ(caption, "Reader Filter");
    ASSERT_FALSE(c.empty());
    // For Matroska this splitter leads the list, followed by filters with the format in their
    // name; the test reader has no such name.
    EXPECT_EQ(c[0], "Haali Media Splitter");
    EXPECT_TRUE(has(c, "Matroska Source Filter"));
    EXPECT_FALSE(has(c, "Test File Reader"));
    c = t.Candidates(CVideosSet::IDC_DEMUXER_CHOOSE, &caption);
    EXPECT_EQ(caption, "Demultiplexer/Splitter Filter");
    EXPECT_TRUE(has(c, "Matroska Demuxer"));
    // Its pins are the same as those of the Matroska demuxer, so only the name can tell them
    // apart.
    EXPECT_FALSE(has(c, "Other Splitter"));

    // Another container: every filter named as a source or reader.
    t.m_pCur = FindCodecTypeById(t.m_codecs, "FWMV");
    c = t.Candidates(CVideosSet::IDC_READER_CHOOSE, &caption);
    EXPECT_TRUE(has(c, "Test File Reader"));
    EXPECT_TRUE(has(c, "Matroska Source Filter"));
    EXPECT_TRUE(t.Candidates(CVideosSet::IDC_DEMUXER_CHOOSE, &caption).empty());
    // MPEG: the two MPEG-2 names first, then every splitter and demultiplexer once.
    t.m_pCur = FindCodecTypeById(t.m_codecs, "FMPG");
    c = t.Candidates(CVideosSet::IDC_DEMUXER_CHOOSE, &caption);
    ASSERT_GE(c.size(), 2u);
    EXPECT_EQ(c[0], "MPEG-2 Demultiplexer");
    EXPECT_EQ(c[1], "MPEG-2 Splitter");
    EXPECT_EQ(std::count(c.begin(), c.end(), "MPEG-2 Demultiplexer"), 1);
    EXPECT_TRUE(has(c, "Other Splitter"));
    t.m_pCur = FindCodecTypeById(t.m_codecs, "FAVI");
    // AVI offers a single name, whatever else is registered.
    EXPECT_EQ(t.Candidates(CVideosSet::IDC_DEMUXER_CHOOSE, &caption), std::vector<std::string>{"AVI Splitter"});

    // A video type: decoders whose first input carries one of its FOURCCs.
    t.m_pCur = FindCodecTypeById(t.m_codecs, "XVID");
    c = t.Candidates(CVideosSet::IDC_VIDEO_DEC_CHOOSE, &caption);
    EXPECT_EQ(caption, "Video Decoder Filter");
    EXPECT_TRUE(has(c, "XviD Test Decoder"));
    t.m_pCur = FindCodecTypeById(t.m_codecs, "DIVX");
    // DivX has FOURCCs of its own, so a decoder that takes only XVID must not appear.
    EXPECT_FALSE(has(t.Candidates(CVideosSet::IDC_VIDEO_DEC_CHOOSE, &caption), "XviD Test Decoder"));
    t.m_pCur = FindCodecTypeById(t.m_codecs, "FAVI");
    EXPECT_TRUE(t.Candidates(CVideosSet::IDC_VIDEO_DEC_CHOOSE, &caption).empty());
    EXPECT_TRUE(t.Candidates(CVideosSet::IDC_VIDEO_PRO_CHOOSE, &caption).empty());
}

// Reads the player's decoder lists directly first, so that the expected names come from the
// machine at hand instead of being fixed in the test.
TEST_F(VideosTab, StartUpWithThePlayerComponentAndApply) {
    RegisterPlayer();
    DispatchRef player;
    ASSERT_EQ(createInstance("KetDVDPlayer.Ctrl", &player), S_OK);
    int32_t videoCount = 0, audioCount = 0;
    // Dispatch ids 13 and 15 give the number of video and audio decoders; 14 and 16, used below,
    // describe one entry by its index.
    invokeHelper(player.get(), 13, InvokeKind::PropertyGet, &videoCount);
    invokeHelper(player.get(), 15, InvokeKind::PropertyGet, &audioCount);
    ASSERT_GE(videoCount, 2) << "the media layer's video decoders";
    ASSERT_GE(audioCount, 1);
    // The player's decoder lists name every known decoder; those installed are supported.
    auto supported = [&](DispId id, int32_t count, std::string* name) {
        for (int32_t i = 0; i < count; ++i) {
            bool ok = false;
            int16_t ret = 0;
            invokeHelper(player.get(), id, InvokeKind::Method, &ret, i, name, &ok);
            if (ok) return i;
        }
        return -1;
    };
    std::string video, audio;
    const int32_t videoIndex = supported(14, videoCount, &video);
    const int32_t audioIndex = supported(16, audioCount, &audio);
    // Has to be above 0: since this is the first supported entry, entry 0 is then known to be
    // unsupported, which the second start-up uses.
    ASSERT_GE(videoIndex, 1);
    ASSERT_GE(audioIndex, 0);
    player = nullptr;

    Profile fp = FilePlayer();
    // Stored as a number. At start-up the tab looks up the decoder at that index and saves its
    // name under DecoderVCOD_MPG2.
    fp.writeInt("Player", "MPEG2Decoder", videoIndex);
    // Any value but the one for "on" must not pass as checked: 2 shows a clear box and is saved as
    // 0.
    fp.writeInt("Player", "UseTVOut", 2);
    // With 0 the DScaler box is clear, the mode list rests on "Bob", and saving has to give 0
    // again.
    fp.writeInt("Player", "DeinterlaceType", 0);
    fp.writeInt("Player", "FullOnly", 1);
    appProfile().writeString("DVD", "InitView", "_movies_wall_");
    {
        CVideosSet& t = Open();
        EXPECT_TRUE(answers.texts.empty());
        EXPECT_EQ(fp.getString("Player", "DecoderVCOD_MPG2", ""), video);
        // MPEG2AudioDecoder absent: the video index serves the audio take-over.
        EXPECT_EQ(t.m_nMpeg2AudioDecoder, videoIndex);
        // If the two indexes agree, the audio entry is a supported one and its name is taken over,
        // so an empty name is expected only when they differ.
        if (videoIndex != audioIndex) {
            EXPECT_EQ(fp.getString("Player", "DecoderACOD_AMPG2", "?"), "");
        }
        EXPECT_FALSE(Checked(t, CVideosSet::IDC_TV_OUT));
        EXPECT_TRUE(Checked(t, CVideosSet::IDC_FULL_ONLY));
        EXPECT_TRUE(Enabled(t, CVideosSet::IDC_DSCALER));
        EXPECT_FALSE(Checked(t, CVideosSet::IDC_DSCALER));
        EXPECT_EQ(Sel(t, CVideosSet::IDC_DSCALER_MODE), "Bob");
        EXPECT_EQ(Sel(t, CVideosSet::IDC_RESTORE), "Ask");
        EXPECT_EQ(Items(t, CVideosSet::IDC_VIEW), (std::vector<std::string>{"movies list", "movies wall"}));
        EXPECT_EQ(Sel(t, CVideosSet::IDC_VIEW), "movies wall");
        EXPECT_EQ(Items(t, CVideosSet::IDC_ALT_DEINT), (std::vector<std::string>{"Next Best", "Bob", "Weave"}));
        // The position in the list is stored as it is: 1 here becomes an AutoRestorePlace of 1.
        Pick(t, CVideosSet::IDC_RESTORE, 1);
        PickText(t, CVideosSet::IDC_VIEW, "movies list");
        t.SaveSettings();
    }
    EXPECT_EQ(fp.getInt("Player", "DeinterlaceType", -1), 0);
    EXPECT_EQ(fp.getInt("Player", "UseTVOut", -1), 0);
    EXPECT_EQ(fp.getInt("Player", "AutoRestorePlace", -1), 1);
    EXPECT_EQ(fp.getInt("Player", "FullOnly", -1), 1);
    EXPECT_EQ(appProfile().getString("DVD", "InitView", "?"), "_movies_list_");
    EXPECT_TRUE(fileExists(CodecsInfoPath(data)));

    // A second start-up keeps a name already taken over; an unsupported entry is not taken.
    fp.writeString("Player", "DecoderVCOD_MPG2", "Kept");
    // The audio decoder now has an index of its own and no longer borrows the video one, so its
    // name is taken over.
    fp.writeInt("Player", "MPEG2AudioDecoder", audioIndex);
    if (videoIndex > 0) fp.writeInt("Player", "MPEG2Decoder", 0);
    // Stands for a checked box with the mode "Two Frame". It has to come back as 1022 after the
    // save, so the split into box and list must lose nothing.
    fp.writeInt("Player", "DeinterlaceType", 1022);
    tab.reset();
    CVideosSet& t = Open();
    EXPECT_EQ(fp.getString("Player", "DecoderVCOD_MPG2", ""), "Kept");
    EXPECT_EQ(fp.getString("Player", "DecoderACOD_AMPG2", ""), audio);
    EXPECT_TRUE(Checked(t, CVideosSet::IDC_DSCALER));
    EXPECT_EQ(Sel(t, CVideosSet::IDC_DSCALER_MODE), "Two Frame");
    t.SaveSettings();
    EXPECT_EQ(fp.getInt("Player", "DeinterlaceType", -1), 1022);
}

TEST_F(VideosTab, AnalyzeFilesMadeByFfmpeg) {
    RegisterPlayer();
    struct Case {
        const char* file;
        const char* args;
        const char* text;
    };
    // The text has to match the message box exactly, line ends included. The last case holds
    // MPEG-4 video like the first, but in a container the program has no type for, and then the
    // streams are not listed either.
    const Case cases[] = {
        {"mpeg4_mp3.avi", "-c:v mpeg4 -vtag FMP4 -c:a libmp3lame -ac 2 -f avi",
         "File Type : AVI\r\nVideo Type : Mpeg 4\r\nAudio Type : MPEG Layer 3 (2 channels)"},
        {"avc_ac3.mkv", "-c:v libx264 -c:a ac3 -ac 2 -f matroska",
         "File Type : MKV - Matroska\r\nVideo Type : AVC/H.264\r\nAudio Type : AC3"},
        {"mpeg4.nut", "-c:v mpeg4 -c:a libmp3lame -f nut", "Unknown file type"},
    };
    CVideosSet& t = Open();
    for (const Case& c : cases) {
        // Made once per run and linked into the test's folder; only read here.
        const std::string path = joinPath(root, c.file);
        // A tiny test picture and a tone of 0.3 seconds keep the encoding short; the options of
        // the case choose codecs and container.
        const std::string cmd = std::string("ffmpeg -nostdin -v error -y -f lavfi "
                                            "-i testsrc=size=64x48:rate=10:duration=0.3 "
                                            "-f lavfi -i sine=frequency=440:duration=0.3 ") +
                                c.args + " '{out}'";
        const std::string shared = ndx::test::sharedMedia(c.file, cmd);
        // Stops with the command in the output, so that a failed encoding can be repeated by hand.
        ASSERT_FALSE(shared.empty()) << cmd;
        ASSERT_TRUE(renameFile(shared, path)) << path;
        // Cleared in each round, so that the count of one below covers this file alone.
        answers.texts.clear();
        answers.files = {path};
        Click(t, CVideosSet::IDC_ANALYZE);
        ASSERT_EQ(answers.texts.size(), 1u);
        EXPECT_EQ(answers.texts[0], c.text) << c.file;
    }
    EXPECT_EQ(answers.requests.back().title, "Analyze Video File");
    // Cancelled: nothing shown.
    answers.texts.clear();
    // The loop used up the queued paths, so the chooser returns an empty list, which counts as a
    // cancel.
    Click(t, CVideosSet::IDC_ANALYZE);
    EXPECT_TRUE(answers.texts.empty());
}

// Checks the text without a tab or a file. An empty video code drops its line, a channel count of
// 0 drops the brackets, and an unknown container or a negative result gives "Unknown file type"
// even when the stream codes are known.
TEST(VideosTabText, AnalysisTable) {
    EXPECT_EQ(AnalysisText(0, "FTP", "MPG2", "AMPG2", 6),
              "File Type : TP/TS\r\nVideo Type : MPEG 2\r\nAudio Type : MPEG 2 (6 channels)");
    EXPECT_EQ(AnalysisText(0, "FMP4", "", "AAC", 0), "File Type : MP4\r\nAudio Type : AAC");
    EXPECT_EQ(AnalysisText(0, "FXYZ", "XVID", "AC3", 2), "Unknown file type");
    EXPECT_EQ(AnalysisText(-1, "FAVI", "XVID", "AC3", 2), "Unknown file type");
}

} // namespace
