// The marks dialog over three play-list entries, with the position of a played file.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>

#include "Dialogs.h"
#include "plat/dialog/control.h"
#include "surface_fixture.h"

namespace {

using namespace ketdvd;
using playertest::SurfaceTest;

class MarksDialog : public SurfaceTest {
protected:
    void SetUp() override {
        SurfaceTest::SetUp();
        file = UseFilePlayer();
        file->m_aFiles = {
            CPlayListRec{"/films/a.ts", {{"", 100, 0}, {"Start", 200, 0}}},
            CPlayListRec{"/films/b.ts", {{"", 300, 0}}},
            CPlayListRec{"/films/c.ts", {}},
        };
        file->m_nCurrent = 0;
        graph = plat::FilterGraph::create();
        ASSERT_EQ(graph->renderFile(playertest::TestMediaFile()), plat::S_OK);
        ASSERT_TRUE(plat::succeeded(graph->pause()));
        plat::FilterState st{};
        ASSERT_EQ(graph->getState(10000, &st), plat::S_OK);
        plat::RefTime t = 15'000'000;
        graph->setPositions(&t, plat::AM_SEEKING_AbsolutePositioning, nullptr, plat::AM_SEEKING_NoPositioning);
        graph->getState(10000, &st);
        file->pMS = graph;
        file->pMC = graph;
    }
    void TearDown() override {
        if (graph) graph->stop();
        graph = nullptr;
        SurfaceTest::TearDown();
    }
    CFilePlayer* file = nullptr;
    plat::Ref<plat::FilterGraph> graph;
};

TEST_F(MarksDialog, NumberingAddDeleteAndOrder) {
    CMarks marks(file);
    ASSERT_TRUE(marks.createModeless(file->handle()));
    auto rows = [&] {
        std::vector<std::string> out;
        for (int i = 0; i < marks.List()->getItemCount(); ++i)
            out.push_back(marks.List()->getItemText(i, 0) + "|" + marks.List()->getItemText(i, 1));
        return out;
    };
    auto select = [&](int row) {
        for (int i = 0; i < marks.List()->getItemCount(); ++i)
            marks.List()->setItemState(i, i == row ? plat::LVIS_SELECTED : 0, plat::LVIS_SELECTED);
    };
    // Unnamed marks are numbered across the files; a named one still takes its number.
    EXPECT_EQ(rows(), (std::vector<std::string>{"Mark # 1|100", "Start|200", "Mark # 3|300"}));
    EXPECT_EQ(file->Calls().back(), "LoadMarks(2)") << "an entry without marks loads them";
    EXPECT_EQ(marks.List()->getColumnWidth(0), 100);

    // Add: key max + 1, the playing entry, the current position.
    marks.setDlgItemText(IDC_NAME, "Here");
    marks.send(plat::WM_COMMAND, IDC_ADD, 0);
    ASSERT_EQ(file->m_aFiles[0].marks.size(), 3u);
    EXPECT_EQ(file->m_aFiles[0].marks[2].key, 3);
    EXPECT_NEAR(double(file->m_aFiles[0].marks[2].position), 15'000'000.0, 1'000'000.0);
    EXPECT_EQ(marks.List()->getItemText(3, 0), "Here");

    // Update renames; Update Position applies only to the playing entry.
    select(2);
    marks.setDlgItemText(IDC_NAME, "Other");
    marks.send(plat::WM_COMMAND, IDC_UPDATE, 0);
    EXPECT_EQ(file->m_aFiles[1].marks[0].name, "Other");
    marks.send(plat::WM_COMMAND, IDC_UPDATE_POS, 0);
    EXPECT_EQ(file->m_aFiles[1].marks[0].position, 300u) << "not the playing entry";
    select(0);
    marks.send(plat::WM_COMMAND, IDC_UPDATE_POS, 0);
    EXPECT_NEAR(double(file->m_aFiles[0].marks[0].position), 15'000'000.0, 1'000'000.0);
    file->m_aFiles[0].marks[0].position = 100;
    marks.List()->setItemText(0, 1, "100");

    // Up on the second row does nothing; Down moves the last mark of a file into the next.
    select(1);
    marks.send(plat::WM_COMMAND, IDC_UP, 0);
    EXPECT_EQ(rows()[1], "Start|200");
    // Rows: Mark # 1 (a), Start (a), Other (b), Here (a, added last).
    select(3);
    marks.send(plat::WM_COMMAND, IDC_UP, 0);  // Here goes before Other, into b
    EXPECT_EQ(rows()[2].substr(0, 4), "Here");
    EXPECT_EQ(file->m_aFiles[1].marks.size(), 2u);
    EXPECT_EQ(file->m_aFiles[1].marks[0].name, "Here");
    select(1);
    marks.send(plat::WM_COMMAND, IDC_DOWN, 0);  // Start, the last mark of a, goes after Here in b
    EXPECT_EQ(file->m_aFiles[0].marks.size(), 1u);
    ASSERT_EQ(file->m_aFiles[1].marks.size(), 3u);
    EXPECT_EQ(file->m_aFiles[1].marks[1].name, "Start");
    EXPECT_EQ(rows()[2], "Start|200");
    EXPECT_EQ(marks.List()->getNextItem(-1, plat::LVNI_SELECTED), 2);
    // Down on the last row does nothing.
    select(3);
    marks.send(plat::WM_COMMAND, IDC_DOWN, 0);
    EXPECT_EQ(rows()[3].substr(0, 5), "Other");

    // Delete keeps the selection in range.
    marks.send(plat::WM_COMMAND, IDC_DELETE, 0);
    EXPECT_EQ(marks.List()->getItemCount(), 3);
    EXPECT_EQ(marks.List()->getNextItem(-1, plat::LVNI_SELECTED), 2);
    select(0);
    marks.send(plat::WM_COMMAND, IDC_DELETE, 0);
    EXPECT_EQ(marks.List()->getNextItem(-1, plat::LVNI_SELECTED), 0);

    // Go to Position: a mark of another entry stops and plays that file from the mark.
    select(0);  // Here, in b
    marks.send(plat::WM_COMMAND, IDC_GOTO, 0);
    EXPECT_EQ(file->m_nCurrent, 1);
    const auto& calls = file->Calls();
    const auto play = std::find(calls.begin(), calls.end(),
                                "PlayFile(" + file->m_aFiles[1].file + "," +
                                    std::to_string(file->m_aFiles[1].marks[0].position) + ")");
    ASSERT_NE(play, calls.end());
    ASSERT_NE(play, calls.begin());
    EXPECT_EQ(*(play - 1), "Stop(1)");

    // OK saves every entry.
    marks.send(plat::WM_COMMAND, plat::IDOK, 0);
    std::vector<std::string> saves;
    for (const std::string& c : file->Calls())
        if (c.rfind("SaveMarks", 0) == 0) saves.push_back(c);
    EXPECT_EQ(saves, (std::vector<std::string>{"SaveMarks(0)", "SaveMarks(1)", "SaveMarks(2)"}));
}

TEST_F(MarksDialog, GoToAMarkOfThePlayingFileSeeks) {
    CMarks marks(file);
    ASSERT_TRUE(marks.createModeless(file->handle()));
    for (int i = 0; i < marks.List()->getItemCount(); ++i)
        marks.List()->setItemState(i, i == 1 ? plat::LVIS_SELECTED : 0, plat::LVIS_SELECTED);
    file->m_aFiles[0].marks[1].position = 5'000'000;
    marks.send(plat::WM_COMMAND, IDC_GOTO, 0);
    plat::FilterState st{};
    graph->getState(10000, &st);
    plat::RefTime pos = 0;
    graph->getCurrentPosition(&pos);
    EXPECT_NEAR(double(pos), 5'000'000.0, 1'000'000.0);
    EXPECT_EQ(file->m_nCurrent, 0);
}

} // namespace
