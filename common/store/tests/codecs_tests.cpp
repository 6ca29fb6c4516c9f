// The decoder choices file as the configuration program writes it and the players read it.
#include <gtest/gtest.h>

#include <strings.h>

#include "ndx_test.h"
#include "plat/base.h"
#include "store/codecs.h"

namespace {

// Names the folder after the running test, so the tests here cannot see each other's codecs file,
// and deletes what an earlier run left before making it again. current_test_info() is null outside
// a running test, so call this from a test body.
std::string freshCodecsFolder() {
    std::string dir = plat::joinPath(ndx::test::home(),
                                     std::string("codecs-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    plat::removeTree(dir);
    plat::makeFolders(dir);
    return dir;
}

TEST(CodecsInfo, EmptyFileCompletesToTheCatalogueInListOrder) {
    const std::string dir = freshCodecsFolder();
    CSelCodecInfos list;
    // The folder was just emptied, so there is no file and the load reports false. The list stays
    // usable all the same, and the merge below fills it from nothing.
    EXPECT_FALSE(LoadCodecTypes(dir, &list));
    MergeBuiltinCodecTypes(list);
    ASSERT_EQ(list.size(), 42u);
    int files = 0, videos = 0, audios = 0;
    size_t other = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        // Each comparison adds 0 or 1, so one pass counts the three types.
        files += list[i]->m_nType == 0;
        videos += list[i]->m_nType == 1;
        audios += list[i]->m_nType == 2;
        if (list[i]->m_sName == "Other") other = i;
    }
    // 11 + 20 + 11 is 42, so no built-in record has a type outside 0 to 2.
    EXPECT_EQ(files, 11);
    EXPECT_EQ(videos, 20);
    EXPECT_EQ(audios, 11);
    // "Other" stays after every container type; names after it ("QuickTime", "Real Video")
    // were inserted behind it.
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i]->m_nType == 0 && i != other) {
            EXPECT_LT(i, other) << list[i]->m_sName;
        }
        // The comparison ignores case because the list order does: "XviD" must count as later than
        // "Other" whatever the case of its letters. Names in front of "Other" are not compared
        // here.
        if (i > other) {
            EXPECT_GT(strcasecmp(list[i]->m_sName.c_str(), "Other"), 0) << list[i]->m_sName;
        }
    }
    EXPECT_EQ(list.back()->m_sName, "XviD");

    ASSERT_TRUE(SaveCodecTypes(dir, list));
    // A failed read becomes an empty text, so the checks below fail with a message and there is no
    // empty optional to dereference.
    const std::string text = plat::readFile(CodecsInfoPath(dir)).value_or("");
    // rfind with start position 0 can match only at the very beginning, which makes it a "starts
    // with" test.
    EXPECT_EQ(text.rfind("<codectypes>", 0), 0u) << "no declaration";
    EXPECT_NE(text.find("<codec name=\"AAC\" id=\"AAC\" type=\"2\" code=\"AAC\" reader=\"\" demuxer=\"\" audio=\"\" "
                        "videoDec=\"\" videoPro=\"\" audioDec=\"\" audioPro=\"\" videoType=\"0\" VMRDeintName=\"\" "
                        "VMRDeintGuid=\"\" VMRDeintAlt=\"2\" UseFFDShow=\"0\" FFDPreset=\"\" VideoTrans=\"0\"/>"),
              std::string::npos)
        << text;

    // The reader sees the 42 records in file order.
    CSelCodecInfos read;
    ASSERT_TRUE(ReadCodecsInfo(CodecsInfoPath(dir), &read));
    ASSERT_EQ(read.size(), 42u);
    // Matching ids index by index shows that saving and reading both keep the order. The size
    // check above has to stop the test first, or list[i] could run past the end.
    for (size_t i = 0; i < read.size(); ++i) EXPECT_EQ(read[i]->m_sId, list[i]->m_sId);
}

TEST(CodecsInfo, ReadingDefaultsPruningAndRenamedRecords) {
    const std::string dir = freshCodecsFolder();
    ASSERT_TRUE(plat::writeFileAtomic(CodecsInfoPath(dir),
        "<codectypes>"
        "<codec id='FAVI' type='0' name='My AVI' videoType='3'/>"
        "<codec id='FZZZ' type='0' name='Gone'/>"
        "<codec id='{1}' type='3' name='Extensions' code='.xyz' videoType='2' VideoTrans='0'/>"
        "<codec id='XVID' name='no type'/>"
        "<codec id='DIVX' type='1' videoType='0' VideoTrans='35' VMRDeintAlt='0' UseFFDShow='x1'/>"
        "</codectypes>"));
    CSelCodecInfos read;
    ASSERT_TRUE(ReadCodecsInfo(CodecsInfoPath(dir), &read));
    // Five records are in the file and four come back: the one without a type is dropped. The
    // indexes below are therefore 0 for FAVI, 1 for FZZZ, 2 for {1} and 3 for DIVX.
    ASSERT_EQ(read.size(), 4u);
    EXPECT_EQ(read[0]->m_nVideoTrans, 20);  // renderless without a value
    EXPECT_EQ(read[0]->m_nVMRDeintAlt, 2);
    EXPECT_EQ(read[2]->m_nVideoTrans, 0);   // stated 0 stays
    EXPECT_EQ(read[3]->m_nVideoTrans, 35);
    EXPECT_EQ(read[3]->m_nVMRDeintAlt, 0);
    EXPECT_EQ(read[3]->m_nUseFFDShow, 0);   // not a number

    CSelCodecInfos list;
    // ReadCodecsInfo above returned FZZZ as well. After loading and merging it is gone, because a
    // type 0 record needs an id from the catalogue, while the type 3 record {1} stays without one.
    ASSERT_TRUE(LoadCodecTypes(dir, &list));
    MergeBuiltinCodecTypes(list);
    EXPECT_EQ(FindCodecTypeById(list, "FZZZ"), nullptr);
    ASSERT_NE(FindCodecTypeById(list, "{1}"), nullptr);
    // The id is stored as FAVI and asked for in lower case, so the lookup ignores case. The null
    // check must come before the next line, which dereferences the result.
    ASSERT_NE(FindCodecTypeById(list, "favi"), nullptr);
    EXPECT_EQ(FindCodecTypeById(list, "FAVI")->m_sName, "My AVI");
    // 42 + 1: FAVI takes the place of the built-in record and keeps its edited name, FZZZ adds
    // nothing, and {1} is the extra one.
    EXPECT_EQ(list.size(), 43u);  // the catalogue plus the extension list

    // A broken file reads as empty.
    ASSERT_TRUE(plat::writeFileAtomic(CodecsInfoPath(dir), "<codectypes><codec"));
    // read still holds the four records from above, so the empty list afterwards shows that a
    // failed read clears its output.
    EXPECT_FALSE(ReadCodecsInfo(CodecsInfoPath(dir), &read));
    EXPECT_TRUE(read.empty());
}

TEST(CodecsInfo, FourCCKeys) {
    // Case is folded and several codes share one key: DX50 joins DIVX, H264 becomes AVC1, and IV50
    // and IV3x lose their last character. MP43 is its own key, and an empty code gives an empty
    // key.
    const std::pair<const char*, const char*> cases[] = {
        {"DIVX", "DIVX"}, {"divx", "DIVX"}, {"DX50", "DIVX"}, {"MP43", "MP43"}, {"IV50", "IV5"},
        {"MPEG", "MPEG1"}, {"IV3x", "IV3"}, {"xvid", "XVID"}, {"H264", "AVC1"}, {"", ""},
    };
    for (const auto& [fourcc, key] : cases) EXPECT_EQ(VideoTypeKey(fourcc), key) << fourcc;
}

TEST(CodecsInfo, SavedFileCarriesEveryAttributeOfEveryRecordAndReadsBack) {
    const std::string dir = freshCodecsFolder();
    CSelCodecInfos list;
    LoadCodecTypes(dir, &list);
    MergeBuiltinCodecTypes(list);
    auto custom = std::make_unique<CSelCodecInfo>();
    custom->m_nType = CSelCodecInfo::typeSpecific;
    custom->m_sId = "{0A1B2C3D-0000-1111-2222-333344445555}";
    custom->m_sName = custom->m_sCode = "/v/a&b \"x\".mkv";
    custom->m_sDemuxer = "Matroska Demuxer";
    // This pair would be lost if the writer left out zero values: video type 3 without a
    // VideoTrans attribute reads back as 20, not 0.
    custom->m_nVideoType = 3;
    custom->m_nVideoTrans = 0;
    custom->m_sFFDPreset = "default";
    custom->m_nUseFFDShow = 1;
    // The list takes ownership and custom is null from here on, so the checks below go through the
    // list or the file.
    list.push_back(std::move(custom));
    ASSERT_TRUE(SaveCodecTypes(dir, list));

    const std::string text = plat::readFile(CodecsInfoPath(dir)).value_or("");
    EXPECT_EQ(text.rfind("<codectypes>", 0), 0u) << "no declaration before the root";
    size_t elements = 0;
    // The space after "<codec" keeps the root "<codectypes>" out of the count. Each search starts
    // one character past the last hit, so the loop moves on and ends at npos. The result is the 42
    // built-in records plus the custom one.
    for (size_t at = text.find("<codec "); at != std::string::npos; at = text.find("<codec ", at + 1)) ++elements;
    EXPECT_EQ(elements, 43u);
    // The attributes in the written order, empty ones included.
    EXPECT_NE(text.find("<codec name=\"AVI\" id=\"FAVI\" type=\"0\" code=\"FAVI\" reader=\"\" demuxer=\"\" "
                        "audio=\"\" videoDec=\"\" videoPro=\"\" audioDec=\"\" audioPro=\"\" videoType=\"0\" "
                        "VMRDeintName=\"\" VMRDeintGuid=\"\" VMRDeintAlt=\"2\" UseFFDShow=\"0\" FFDPreset=\"\" "
                        "VideoTrans=\"0\"/>"),
              std::string::npos)
        << text;

    CSelCodecInfos back;
    ASSERT_TRUE(ReadCodecsInfo(CodecsInfoPath(dir), &back));
    ASSERT_EQ(back.size(), list.size());
    for (size_t i = 0; i < back.size(); ++i) {
        EXPECT_EQ(back[i]->m_sId, list[i]->m_sId);
        EXPECT_EQ(back[i]->m_sName, list[i]->m_sName);
        EXPECT_EQ(back[i]->m_nType, list[i]->m_nType);
    }
    // Asked for in lower case although it was saved with upper-case hex digits.
    const CSelCodecInfo* c = FindCodecTypeById(back, "{0a1b2c3d-0000-1111-2222-333344445555}");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->m_sCode, "/v/a&b \"x\".mkv");
    EXPECT_EQ(c->m_sDemuxer, "Matroska Demuxer");
    EXPECT_EQ(c->m_nVideoTrans, 0);  // written, so the renderless default does not apply
    EXPECT_EQ(c->m_nUseFFDShow, 1);
    EXPECT_EQ(c->m_sFFDPreset, "default");
}

} // namespace
