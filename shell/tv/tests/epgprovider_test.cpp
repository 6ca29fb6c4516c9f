// The guide's list provider over a small fixture guide: filter texts and the sorted distinct
// list, the filtered guide, the keyword search, other airings, pick lists, the filter-value
// menu, moves of the selected programme, and the booking of every row into the shared
// schedule file.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/mainframe.h"
#include "app/viewsetup.h"
#include "design/records.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "records/guidetime.h"
#include "records/guidetime_testing.h"
#include "records/schedules.h"
#include "shelltv/epgprovider.h"
#include "shelltv/epgview.h"
#include "shelltv/guiderecs.h"
#include "shelltv/guidefilter.h"
#include "ndx_ui.h"
#include "recorder_stage.h"
#include "services.h"
#include "skin/popups.h"

namespace {

constexpr GuideTime kMin = 60, kHour = 3600;
const GuideTime kNow = GuideTimeFromFields(2030, 6, 1, 12, 0);

using guidetime_testing::PinnedNow;

CProgData Prog(const std::string& title, GuideTime start, GuideTime end, std::vector<std::string> genres = {},
               const std::string& rating = {}, std::vector<CProgCrew> crew = {}) {
    CProgData p;
    p.m_sProgName = title;
    p.m_start = start;
    p.m_end = end;
    p.m_arCategories = std::move(genres);
    p.m_sProgRating = rating;
    p.m_arCrew = std::move(crew);
    return p;
}

std::unique_ptr<CChannelTrans> Channel(const std::string& id, int number, const std::string& mapId = {},
                                       std::vector<CProgData> progs = {}) {
    auto c = std::make_unique<CChannelTrans>();
    c->m_Channel.m_sId = id;
    c->m_Channel.m_nNumber = number;
    c->m_Channel.m_sMapId = mapId;
    c->m_Channel.m_sDesc = "Channel " + id;
    for (CProgData& p : progs) c->m_arProgs.push_back(std::make_unique<CProgData>(std::move(p)));
    return c;
}

// A frame whose pop-up menus answer from a script and keep what they offered.
class GuideTestFrame : public CMainFrame {
public:
    int RunPopMenu(CPopMenu& menu) override {
        offered.clear();
        for (int i = 0; i < menu.GetCount(); ++i) offered.push_back(menu.GetItemText(i));
        preselected = menu.GetSelected();
        return answer;
    }
    int PopMessage(const std::string& text, int, plat::WindowHandle = plat::kNoWindow) override {
        messages.push_back(text);
        return 1;
    }
    int answer = -1;
    std::vector<std::string> offered;
    int preselected = -1;
    std::vector<std::string> messages;
};

// The fixture guide, at 12:00:
//   g1  Morning News 10:00-11:00 (News), Midday News 11:30-12:30 (News, TV-G),
//       Film Club 12:30-14:00 (Movie, Drama; actor Ann Lee, director Bob Ray),
//       No Category 14:00-15:00
//   g2  Film Club 11:00-12:30 (Movie), The Big Film 12:30-15:00 (Movie, PG; actors Ann Lee,
//       " Carl Doe", Dee Fox (role "actor"); director Bob Ray, writer Eve Ink),
//       Film Club the next day 12:30-14:00 (Movie)
//   g3  Sport Live 11:00-13:00 (Sports), news at one 13:00-13:30 (News, tv-g)
//   g4  Film Club 12:00-13:00 (Movie): in no line-up
// The guide numbers its channels 101 to 104. The line-up: 1 "L1" (map id g1), 2 "g2", 3 "L3"
// (map id "G3": joined ignoring case),
// 4 "L4" (map id without a guide channel).
struct GuideFixture {
    CKetTVPVRApp app;
    GuideTestFrame frame;
    PinnedNow pinned{kNow};
    CChannelTransArray lineup;
    CEPGDataProvider provider{&frame};

    explicit GuideFixture(const std::string& folder = "epg") {
        ndx::test::ensureUi();
        frame.m_sDataFolder = plat::joinPath(plat::dataFolder(), folder);
        plat::makeFolders(plat::joinPath(frame.m_sDataFolder, "Guide"));
        const GuideTime t = kNow;
        auto& g = frame.m_arGuideChannels;
        g.push_back(Channel("g1", 101, {},
                            {Prog("Morning News", t - 2 * kHour, t - kHour, {"News"}),
                             Prog("Midday News", t - 30 * kMin, t + 30 * kMin, {"News"}, "TV-G"),
                             Prog("Film Club", t + 30 * kMin, t + 2 * kHour, {"Movie", "Drama"}, {},
                                  {{"Actor", "Ann", "Lee"}, {"Director", "Bob", "Ray"}}),
                             Prog("No Category", t + 2 * kHour, t + 3 * kHour)}));
        g.push_back(Channel("g2", 102, {},
                            {Prog("Film Club", t - kHour, t + 30 * kMin, {"Movie"}),
                             Prog("The Big Film", t + 30 * kMin, t + 3 * kHour, {"Movie"}, "PG",
                                  {{"Actor", "Ann", "Lee"},
                                   {"Actor", " Carl", "Doe"},
                                   {"actor", "Dee", "Fox"},
                                   {"Director", "Bob", "Ray"},
                                   {"Writer", "Eve", "Ink"}}),
                             Prog("Film Club", t + 24 * kHour + 30 * kMin, t + 26 * kHour, {"Movie"})}));
        g.push_back(Channel("g3", 103, {},
                            {Prog("Sport Live", t - kHour, t + kHour, {"Sports"}),
                             Prog("news at one", t + kHour, t + 90 * kMin, {"News"}, "tv-g")}));
        g.push_back(Channel("g4", 104, {}, {Prog("Film Club", t, t + kHour, {"Movie"})}));
        lineup.push_back(Channel("L1", 1, "g1"));
        lineup.push_back(Channel("g2", 2));
        lineup.push_back(Channel("L3", 3, "G3"));
        lineup.push_back(Channel("L4", 4, "none"));
        frame.m_pCurChannels = &lineup;
        frame.m_arTunerOrder.fill(-1);
    }

    // The rows as "channel title status".
    std::vector<std::string> Rows() const {
        std::vector<std::string> out;
        for (const auto& r : provider.m_arRows)
            out.push_back(r->m_Channel.m_sId + " " + r->m_Prog.m_sProgName + " " + std::to_string(r->m_nStatus));
        return out;
    }
    void Load(int mode) {
        frame.m_nViewId = mode;
        provider.InitData();
    }
    void Select(const std::string& guideChannel, GuideTime start) {
        for (const auto& c : frame.m_arGuideChannels) {
            if (c->m_Channel.m_sId != guideChannel) continue;
            for (const auto& p : c->m_arProgs)
                if (p->m_start == start) {
                    frame.m_pSelectedRecord = MakeGuideSelection(c->m_Channel, p.get());
                    return;
                }
        }
        ADD_FAILURE() << "no programme at " << guideChannel;
    }
    std::string Selected() const {
        if (!frame.m_pSelectedRecord) return "none";
        return frame.m_pSelectedRecord->m_Channel.m_sId + " " + frame.m_pSelectedRecord->m_Prog.m_sProgName;
    }
};

using Texts = std::vector<std::string>;

// --- filter texts and the sorted distinct list -------------------------------------------------

TEST(GuideFilterTexts, SortedDistinctInsertion) {
    struct Case {
        Texts inserts;
        Texts expected;
    } cases[] = {
        {{"b", "a", "c"}, {"a", "b", "c"}},
        // Leading blanks go, empty texts are left out, letter case decides no place.
        {{"  beta", "", "   ", "Alpha", "BETA", "alpha", "gamma"}, {"Alpha", "beta", "gamma"}},
        // Longer lists go through the halving steps: every place, every duplicate.
        {{"m", "c", "x", "a", "q", "e", "z", "k", "b", "y", "d", "M", "n", "A", "o", "p", "Z", "l", "f", "g"},
         {"a", "b", "c", "d", "e", "f", "g", "k", "l", "m", "n", "o", "p", "q", "x", "y", "z"}},
        {{"Ännchen", "ännchen", "Zoe", "anna"}, {"anna", "Zoe", "Ännchen"}},
    };
    for (const Case& c : cases) {
        Texts list;
        for (const std::string& t : c.inserts) InsertSortedUnique(list, t);
        EXPECT_EQ(list, c.expected) << ::testing::PrintToString(c.inserts);
    }
}

TEST(GuideFilterTexts, TextsOfAProgrammeAndThePassTest) {
    const CProgData film = Prog("The Big Film", 0, 1, {"Movie", "drama", "Movie"}, "PG",
                                {{"Actor", "Ann", "Lee"},
                                 {"ACTOR", " Carl", "Doe"},
                                 {"Director", "Bob", "Ray"},
                                 {"", "No", "Role"},
                                 {"Writer", "Eve", "Ink"}});
    const CProgData bare = Prog("Bare", 0, 1);
    struct Case {
        const CProgData* prog;
        std::string_view type;
        Texts texts;
    } texts[] = {
        {&film, kGuideFilterGenre, {"drama", "Movie"}},
        {&film, kGuideFilterRating, {"PG"}},
        {&film, kGuideFilterActor, {"Ann Lee", "Carl Doe"}},
        {&film, kGuideFilterDirector, {"Bob Ray", "Eve Ink"}},
        {&film, "_guide_flt_other_", {}},
        {&bare, kGuideFilterGenre, {}},
        {&bare, kGuideFilterRating, {}},
    };
    for (const Case& c : texts) EXPECT_EQ(ProgrammeFilterTexts(*c.prog, c.type), c.texts) << c.type;

    struct Pass {
        const CProgData* prog;
        std::string_view type;
        std::string value;
        bool passes;
    } passes[] = {
        {&film, kGuideFilterGenre, "", true},
        {&film, kGuideFilterGenre, "RAM", true},  // contained, any case
        {&film, kGuideFilterGenre, "news", false},
        {&film, kGuideFilterActor, "carl d", true},
        {&film, kGuideFilterDirector, "ann", false},
        {&bare, kGuideFilterGenre, "", false},  // no texts: never, whatever the value
        {&bare, kGuideFilterRating, "", false},
        {&film, "_guide_flt_other_", "", false},
    };
    for (const Pass& p : passes)
        EXPECT_EQ(CGuideFilter(p.type, p.value).Passes(*p.prog), p.passes) << p.type << " '" << p.value << "'";

    EXPECT_EQ(SplitSearchWords("  news_at-one,now.then:so;  x "), (Texts{"news", "at", "one", "now", "then", "so", "x"}));
}

// --- the rows ----------------------------------------------------------------------------------------

TEST(GuideRows, FilteredGuideOfOneDay) {
    struct Case {
        std::string_view type;
        std::string value;
        GuideTime origin;
        Texts rows;
    } cases[] = {
        // Everything with a genre overlapping the 24 hours from 12:00, by start; equal starts
        // keep line-up order. The case of a line-up map id does not matter.
        {kGuideFilterGenre, "", kNow,
         {"g2 Film Club 1", "g3 Sport Live 1", "g1 Midday News 1", "g1 Film Club 0", "g2 The Big Film 0",
          "g3 news at one 0"}},
        {kGuideFilterGenre, "news", kNow, {"g1 Midday News 1", "g3 news at one 0"}},
        // The window starts earlier: the morning news is in it, states follow the origin.
        {kGuideFilterGenre, "NEWS", kNow - 2 * kHour + 10 * kMin,
         {"g1 Morning News 1", "g1 Midday News 0", "g3 news at one 0"}},
        {kGuideFilterRating, "tv-g", kNow, {"g1 Midday News 1", "g3 news at one 0"}},
        {kGuideFilterActor, "lee", kNow, {"g1 Film Club 0", "g2 The Big Film 0"}},
        {kGuideFilterActor, "fox", kNow, {"g2 The Big Film 0"}},
        {kGuideFilterDirector, "", kNow, {"g1 Film Club 0", "g2 The Big Film 0"}},
        {kGuideFilterDirector, "ink", kNow, {"g2 The Big Film 0"}},
        {"_guide_flt_other_", "", kNow, {}},
    };
    for (const Case& c : cases) {
        GuideFixture f;
        f.provider.m_sFilterType = c.type;
        f.provider.m_sFilterValue = c.value;
        f.provider.m_tOrigin = c.origin;
        f.Load(CEPGDataProvider::kModeFiltered);
        EXPECT_EQ(f.provider.m_nMode, CEPGDataProvider::kModeFiltered);
        EXPECT_EQ(f.Rows(), c.rows) << c.type << " '" << c.value << "'";
    }
}

TEST(GuideRows, KeywordAndTitleSearch) {
    struct Case {
        bool keywords;
        std::string text;
        Texts rows;
    } cases[] = {
        // Title mode with no text: every programme still to come that has a genre, in the
        // order found (sorted by relevancy: line-up order, then start).
        {false, "",
         {"g1 Midday News 1", "g1 Film Club 0", "g2 Film Club 1", "g2 The Big Film 0", "g2 Film Club 0",
          "g3 Sport Live 1", "g3 news at one 0"}},
        {false, "film", {"g1 Film Club 0", "g2 Film Club 1", "g2 Film Club 0"}},
        {false, "club", {}},
        {true, "film", {"g1 Film Club 0", "g2 Film Club 1", "g2 The Big Film 0", "g2 Film Club 0"}},
        // Trimmed, cut into words; any word starting a title word matches.
        {true, "  bi-cl ", {"g1 Film Club 0", "g2 Film Club 1", "g2 The Big Film 0", "g2 Film Club 0"}},
        {true, "one", {"g3 news at one 0"}},
        {true, "ilm", {}},
    };
    for (const Case& c : cases) {
        GuideFixture f;
        f.provider.m_bKeywords = c.keywords;
        f.provider.m_sSearch = c.text;
        f.provider.m_sFilterType = kGuideFilterActor;  // the search page starts from genres
        f.provider.m_sFilterValue = "lee";
        f.Load(CEPGDataProvider::kModeSearch);
        EXPECT_EQ(f.provider.m_sFilterType, kGuideFilterGenre);
        EXPECT_EQ(f.provider.m_sFilterValue, "");
        EXPECT_EQ(f.provider.m_nSort, CEPGDataProvider::kSortRelevancy);
        EXPECT_EQ(f.Rows(), c.rows) << c.keywords << " '" << c.text << "'";
    }
}

// Typing goes through OnSearch; the search stops at its 501st row.
TEST(GuideRows, SearchStopsAfterItsFiveHundredAndFirstRow) {
    GuideFixture f;
    auto& progs = f.frame.m_arGuideChannels[0]->m_arProgs;
    progs.clear();
    for (int i = 0; i < 700; ++i)
        progs.push_back(std::make_unique<CProgData>(Prog("Show " + std::to_string(i), kNow + i * kHour,
                                                         kNow + (i + 1) * kHour, {"Series"})));
    f.Load(CEPGDataProvider::kModeSearch);
    f.provider.OnSearch("show", -1);
    EXPECT_EQ(f.provider.m_sSearch, "show");
    ASSERT_EQ(f.provider.GetDataCount(-1), 501);
    EXPECT_EQ(f.provider.m_arRows.back()->m_Prog.m_sProgName, "Show 500");
    // The confirmed text changes nothing.
    f.provider.OnSearch("nothing", 0);
    EXPECT_EQ(f.provider.GetDataCount(-1), 501);
    // An index outside the rows answers null.
    EXPECT_EQ(f.provider.GetDataRec(501, -1), nullptr);
    EXPECT_EQ(f.provider.GetDataRec(-1, -1), nullptr);
    EXPECT_NE(f.provider.GetDataRec(500, -1), nullptr);
}

TEST(GuideRows, OtherAirings) {
    struct Case {
        std::string channel;
        GuideTime start;
        Texts rows;
    } cases[] = {
        // Never the selected airing itself, never a channel outside the line-up, never one
        // that has ended; by date.
        {"g1", kNow + 30 * kMin, {"g2 Film Club 1", "g2 Film Club 0"}},
        {"g2", kNow - kHour, {"g1 Film Club 0", "g2 Film Club 0"}},
        {"g3", kNow + kHour, {}},
    };
    for (const Case& c : cases) {
        GuideFixture f;
        f.Select(c.channel, c.start);
        f.Load(CEPGDataProvider::kModeAirings);
        EXPECT_TRUE(f.provider.m_bAllAirings);
        EXPECT_EQ(f.Rows(), c.rows) << c.channel;
        EXPECT_EQ(f.provider.m_SelProg.m_Prog.m_start, c.start);
    }
    // Nothing selected: no airings.
    GuideFixture f;
    f.Load(CEPGDataProvider::kModeAirings);
    EXPECT_EQ(f.provider.GetDataCount(-1), 0);
}

// The sort pick list rebuilds the rows: by channel number (arrival order within a
// channel), by title or relevancy in the order found.
TEST(GuideRows, SortPickListAndPickListAnswers) {
    GuideFixture f;
    f.Load(CEPGDataProvider::kModeSearch);
    const Texts found = f.Rows();
    struct Case {
        std::string choice;
        int sort;
        Texts rows;
    } cases[] = {
        {"_date_", 1,
         {"g2 Film Club 1", "g3 Sport Live 1", "g1 Midday News 1", "g1 Film Club 0", "g2 The Big Film 0",
          "g3 news at one 0", "g2 Film Club 0"}},
        {"_title_", 3, found},
        {"_channel_", 2, found},
        {"_bogus_", 2, found},  // left as it was
        {"_relevancy_", 4, found},
    };
    for (const Case& c : cases) {
        f.provider.ChangePickList("_guide_res_sort_type_", c.choice);
        EXPECT_EQ(f.provider.m_nSort, c.sort) << c.choice;
        EXPECT_EQ(f.provider.GetPickListId("_guide_res_sort_type_"), c.choice == "_bogus_" ? "_channel_" : c.choice);
        EXPECT_EQ(f.Rows(), c.rows) << c.choice;
    }
    f.provider.ChangePickList("_guide_sel_play_type_", "_now_");
    EXPECT_EQ(f.provider.GetPickListId("_guide_sel_play_type_"), "_now_");
    f.provider.ChangePickList("_guide_sel_play_type_", "_all_");
    EXPECT_EQ(f.provider.GetPickListId("_guide_sel_play_type_"), "_all_");
    // A filter kind the page does not name keeps its id as its name; the value is cleared.
    f.provider.m_sFilterValue = "x";
    f.provider.ChangePickList("_guide_flt_type_", "_guide_flt_rate_");
    EXPECT_EQ(f.provider.GetPickListId("_guide_flt_type_"), "_guide_flt_rate_");
    EXPECT_EQ(f.provider.m_sFilterName, "_guide_flt_rate_");
    EXPECT_EQ(f.provider.FormatText("[%filter_name%]: [%filter_value%]", nullptr), "_guide_flt_rate_: @All");
    f.provider.m_sFilterValue = "PG";
    EXPECT_EQ(f.provider.FormatText("[%filter_value%] [%Filter_value%]", nullptr), "PG [%Filter_value%]");
    EXPECT_EQ(f.provider.GetPickListId("_other_"), "");
}

// --- the filter-value menu ------------------------------------------------------------------------------

TEST(GuideFilterMenu, ValuesPreselectionAndChoice) {
    struct Case {
        std::string_view type;
        std::string current;
        int answer;
        Texts offered;
        int preselected;
        bool chosen;
        std::string value;
    } cases[] = {
        // The texts of every programme still to come on the line-up, sorted.
        {kGuideFilterGenre, "", 2, {"@All", "Drama", "Movie", "News", "Sports"}, 0, true, "Movie"},
        {kGuideFilterGenre, "News", 0, {"@All", "Drama", "Movie", "News", "Sports"}, 3, true, ""},
        {kGuideFilterActor, "Carl Doe", -1, {"@All", "Ann Lee", "Carl Doe", "Dee Fox"}, 2, false, "Carl Doe"},
        {kGuideFilterDirector, "nobody", 2, {"@All", "Bob Ray", "Eve Ink"}, 0, true, "Eve Ink"},
        {kGuideFilterRating, "", 1, {"@All", "PG", "TV-G"}, 0, true, "PG"},
    };
    for (const Case& c : cases) {
        GuideFixture f;
        f.provider.m_sFilterType = c.type;
        f.provider.m_sFilterValue = c.current;
        f.frame.answer = c.answer;
        EXPECT_EQ(f.provider.ChooseFilterValue(), c.chosen) << c.type;
        Texts offered = f.frame.offered;
        for (std::string& t : offered)
            if (t == "All") t = "@All";  // the menu may show the key translated
        EXPECT_EQ(offered, c.offered) << c.type;
        EXPECT_EQ(f.frame.preselected, c.preselected) << c.type;
        EXPECT_EQ(f.provider.m_sFilterValue, c.value) << c.type;
    }
}

// --- moving the selected programme --------------------------------------------------------------------

TEST(GuideMoves, NeighbouringChannels) {
    struct Step {
        std::string command;
        bool answer;
        std::string selected;
    };
    struct Case {
        std::string channel;
        GuideTime start;
        std::vector<Step> steps;
    } cases[] = {
        // Airing now: the neighbour's programme airing now. Past the last channel with one
        // (L3's map id differs in case, L4 has no guide channel) nothing changes and the
        // answer is true. The selection carries the guide channel: the way back finds it.
        {"g1", kNow - 30 * kMin,
         {{"_guide_next_chan_", false, "g2 Film Club"},
          {"_guide_next_chan_", true, "g2 Film Club"},
          {"_guide_prev_chan_", false, "g1 Midday News"},
          {"_guide_prev_chan_", true, "g1 Midday News"}}},
        // Later: the neighbour's programme at the middle of the selected one.
        {"g1", kNow + 30 * kMin, {{"_guide_next_chan_", false, "g2 The Big Film"}}},
        {"g2", kNow + 24 * kHour + 30 * kMin, {{"_guide_prev_chan_", false, "g1 "}}},
    };
    for (const Case& c : cases) {
        GuideFixture f;
        f.Select(c.channel, c.start);
        for (const Step& s : c.steps) {
            EXPECT_EQ(f.provider.OnCommand(s.command, -1), s.answer) << s.command;
            EXPECT_EQ(f.Selected(), s.selected) << s.command;
        }
        ASSERT_NE(f.frame.m_pSelectedRecord, nullptr);
        auto* ex = dynamic_cast<CChanProgDataEx*>(f.frame.m_pSelectedRecord.get());
        ASSERT_NE(ex, nullptr);
        EXPECT_NE(ex->m_pDoc, nullptr);
    }
}

TEST(GuideMoves, NeighbouringProgrammes) {
    struct Case {
        std::string channel;
        GuideTime start;  // of the selection; one matching no programme keeps the old index
        std::string command;
        std::string selected;
        int index;
    } cases[] = {
        {"g1", kNow - 30 * kMin, "_guide_next_prog_", "g1 Film Club", 2},
        {"g1", kNow - 30 * kMin, "_guide_prev_prog_", "g1 Morning News", 0},
        // At either end nothing moves; the position found is kept.
        {"g1", kNow - 2 * kHour, "_guide_prev_prog_", "g1 Morning News", 0},
        {"g1", kNow + 2 * kHour, "_guide_next_prog_", "g1 No Category", 3},
        // A start that matches no programme: next is the first, previous nothing.
        {"g1", kNow + 7 * kMin, "_guide_next_prog_", "g1 Morning News", 0},
        {"g1", kNow + 7 * kMin, "_guide_prev_prog_", "g1 Odd", -1},
    };
    for (const Case& c : cases) {
        GuideFixture f;
        f.frame.m_pSelectedRecord = MakeGuideSelection(f.frame.m_arGuideChannels[0]->m_Channel, nullptr);
        f.frame.m_pSelectedRecord->m_Prog.m_sProgName = "Odd";
        f.frame.m_pSelectedRecord->m_Prog.m_start = c.start;
        for (const auto& p : f.frame.m_arGuideChannels[0]->m_arProgs)
            if (p->m_start == c.start) f.frame.m_pSelectedRecord->m_Prog.m_sProgName = p->m_sProgName;
        EXPECT_FALSE(f.provider.OnCommand(c.command, -1));
        EXPECT_EQ(f.Selected(), c.selected) << c.command << " " << c.start - kNow;
        EXPECT_EQ(f.frame.m_pSelectedRecord->m_Prog.m_nIndex, c.index) << c.command << " " << c.start - kNow;
    }
}

// --- the page: Enter, the selection and the filter kind's name ------------------------------------------

// A page whose menu line carries the filter kind's pick list, and a list window over the
// provider (without a window: its cursor is what counts).
struct GuidePage : GuideFixture {
    _CViewPanel view;
    GuidePage() {
        view.m_mainPanels.emplace_back();
        auto line = std::make_unique<_CMenuLine>();
        line->m_pPickList = std::make_unique<_CLineIdList>();
        line->m_pPickList->m_sFunction = "_guide_flt_type_";
        for (auto [id, text] : {std::pair{"_guide_flt_genre_", "Genre"}, {"_guide_flt_actor_", "Actor"}}) {
            _CLineId c;
            c.m_sId = id;
            c.m_sText = text;
            line->m_pPickList->m_ids.push_back(c);
        }
        view.m_menu.m_lines.push_back(std::move(line));
        frame.m_pCurrentView = &view;
        frame.m_pViewList = std::make_unique<CViewListWnd>(&provider, &frame);
        frame.m_runElementCommand = [this](std::string_view script, int index, _CDataRec* rec) {
            ran.push_back(std::string(script) + " " + std::to_string(index) + " " +
                          (rec ? rec->FormatText("[%progname%]", 0) : std::string("none")));
        };
    }
    std::vector<std::string> ran;
};

TEST(GuideListPage, FilterKindNamesFromThePage) {
    struct Case {
        int mode;
        std::string type;  // the kind before
        std::string choice;  // a pick-list choice, or none
        std::string name, typeAfter;
    } cases[] = {
        {CEPGDataProvider::kModeFiltered, "_guide_flt_actor_", "", "Actor", "_guide_flt_actor_"},
        // The search page always starts from genres.
        {CEPGDataProvider::kModeSearch, "_guide_flt_actor_", "", "Genre", "_guide_flt_genre_"},
        {CEPGDataProvider::kModeFiltered, "_guide_flt_genre_", "_guide_flt_actor_", "Actor", "_guide_flt_actor_"},
        // A kind the page does not list is named by its id.
        {CEPGDataProvider::kModeFiltered, "_guide_flt_genre_", "_guide_flt_rate_", "_guide_flt_rate_",
         "_guide_flt_rate_"},
    };
    for (const Case& c : cases) {
        GuidePage page;
        page.provider.m_sFilterType = c.type;
        page.provider.m_sFilterValue = "x";
        page.provider.m_tOrigin = kNow;
        page.Load(c.mode);
        if (!c.choice.empty()) page.provider.ChangePickList("_guide_flt_type_", c.choice);
        EXPECT_EQ(page.provider.m_sFilterName, c.name) << c.mode << " " << c.choice;
        EXPECT_EQ(page.provider.m_sFilterType, c.typeAfter) << c.mode << " " << c.choice;
        if (!c.choice.empty()) {
            EXPECT_EQ(page.provider.m_sFilterValue, "");
        }
    }
}

TEST(GuideListPage, EnterSelectionAndFilterValueCommand) {
    GuidePage page;
    CEPGDataProvider& p = page.provider;
    p.m_sFilterType = kGuideFilterGenre;
    p.m_tOrigin = kNow;
    page.Load(CEPGDataProvider::kModeFiltered);
    ASSERT_EQ(p.GetDataCount(-1), 6);

    // The list's cursor row becomes the frame's selected programme and its details record.
    EXPECT_TRUE(p.OnSelChanged(2, -1));
    EXPECT_EQ(page.Selected(), "g1 Midday News");
    ASSERT_NE(page.frame.m_pSelRecord, nullptr);
    EXPECT_EQ(page.frame.m_pSelRecord->FormatText("[%progname%]", 0), "Midday News");
    EXPECT_TRUE(p.OnSelChanged(99, -1));  // outside the rows: nothing selected anew
    EXPECT_EQ(page.Selected(), "g1 Midday News");

    // The frame's record and booking menus act on the row at the list's cursor.
    page.frame.m_pViewList->m_nCurIndex = 1;
    ASSERT_NE(p.GetProgramRec(-1), nullptr);
    EXPECT_EQ(p.GetProgramRec(-1)->m_Prog.m_sProgName, "Sport Live");
    page.frame.m_pViewList->m_nCurIndex = 6;
    EXPECT_EQ(p.GetProgramRec(-1), nullptr);

    // Enter without a select command opens the grid at the row's channel and start.
    page.frame.m_pViewList->m_nCurIndex = 4;
    EXPECT_TRUE(p.OnKey(plat::VK_RETURN, -1));
    EXPECT_EQ(p.m_nEnterRow, 4);
    ASSERT_NE(page.frame.m_pEPGView, nullptr);
    EXPECT_EQ(page.frame.m_pEPGView->m_sChannel, "g2");
    EXPECT_EQ(page.frame.m_pEPGView->m_tStart, kNow + 30 * kMin);
    // Back on the page: with a select command, the command runs for the row.
    page.frame.m_pCurrentView = &page.view;
    page.frame.m_nViewId = CEPGDataProvider::kModeFiltered;
    page.frame.m_pViewList = std::make_unique<CViewListWnd>(&p, &page.frame);
    page.view.m_mainPanels[0].m_sOnSelect = "run(_guide_details_)";
    page.frame.m_pViewList->m_nCurIndex = 1;
    EXPECT_TRUE(p.OnKey(plat::VK_RETURN, -1));
    EXPECT_EQ(page.ran, std::vector<std::string>{"run(_guide_details_) 1 Sport Live"});
    // Other keys, no cursor row, or a page without its panel: not taken.
    EXPECT_FALSE(p.OnKey(plat::VK_ESCAPE, -1));
    page.frame.m_pViewList->m_nCurIndex = -1;
    EXPECT_FALSE(p.OnKey(plat::VK_RETURN, -1));
    page.frame.m_pViewList->m_nCurIndex = 0;
    page.view.m_nMainPanel = 3;
    EXPECT_FALSE(p.OnKey(plat::VK_RETURN, -1));
    EXPECT_EQ(p.m_nEnterRow, 0);

    // The filter value chosen from the menu rebuilds the rows; leaving the menu keeps them.
    page.frame.answer = 3;  // Drama, Movie, News, Sports
    EXPECT_FALSE(p.OnCommand("_GUIDE_FILTER_VAL_", -1));
    EXPECT_EQ(p.m_sFilterValue, "News");
    EXPECT_EQ(page.Rows(), (Texts{"g1 Midday News 1", "g3 news at one 0"}));
    page.frame.answer = -1;
    EXPECT_FALSE(p.OnCommand("_guide_filter_val_", -1));
    EXPECT_EQ(page.Rows(), (Texts{"g1 Midday News 1", "g3 news at one 0"}));
}

// A TV-link client sends each booking to its server instead of writing the file; a server
// tells its peers once.
TEST(GuideBookAll, TVLinkClientAndServer) {
    struct Case {
        bool client, server;
        std::vector<std::string> calls;
        size_t inFile;
    } cases[] = {
        {true, false,
         {"SendBooking 0 L1 " + std::to_string(kNow + 30 * kMin), "SendBooking 0 g2 " + std::to_string(kNow - kHour),
          "SendBooking 0 g2 " + std::to_string(kNow + 24 * kHour + 30 * kMin)},
         0},
        {false, true, {"NotifyAll"}, 3},
    };
    for (const Case& c : cases) {
        GuideFixture f(c.client ? "epg-client" : "epg-server");
        CScheduleFiles files(plat::joinPath(f.frame.m_sDataFolder, "Guide"));
        std::vector<CRecItem> none;
        ASSERT_TRUE(files.SaveSchedules(none).ok());
        f.frame.LoadSchedules();
        f.frame.m_arTunerOrder[0] = 0;
        f.frame.m_arTunerOrder[1] = 1;
        CTVView& tv = f.frame.TVView();
        tv.m_bClientMode = c.client;
        tv.m_bServerMode = c.server;
        f.provider.m_bKeywords = false;
        f.provider.m_sSearch = "film club";
        f.Load(CEPGDataProvider::kModeSearch);
        ASSERT_EQ(f.Rows(), (Texts{"g1 Film Club 0", "g2 Film Club 1", "g2 Film Club 0"}));
        // The films follow each other on the first device.
        EXPECT_EQ(f.provider.BookAllRows(), 3);
        // Booked now: the second device, free for each, books none of them again.
        EXPECT_EQ(f.provider.BookAllRows(), 0);
        std::vector<std::string> calls;
        for (const std::string& call : tv.m_arCalls)
            if (call.rfind("SendBooking", 0) == 0 || call == "NotifyAll") calls.push_back(call);
        EXPECT_EQ(calls, c.calls);
        std::vector<CRecItem> list;
        files.LoadSchedules(list);
        EXPECT_EQ(list.size(), c.inFile);
    }
}

// --- booking every row ------------------------------------------------------------------------------------

// A booking the web server writes into the schedule file (device 0, 17:00 for an hour);
// its id stays empty when it could not be written.
CRecItem WebBooking(const CScheduleFiles& files) {
    CRecItem web;
    web.m_sChannelID = "web";
    web.m_start = kNow + 5 * kHour;
    web.m_end = web.m_start + kHour;
    web.m_nCapIndex = 0;
    web.MakeId();
    const bool written = files.UpdateSchedules([&](std::vector<CRecItem>& l) {
                                  InsertByStart(l, web);
                                  return true;
                              }).ok();
    if (!written) web.m_sID.clear();
    return web;
}

// Rows already booked and rows that have ended are skipped; each row takes the first
// device of the priority list that is free for it, counting the rows booked before it; the
// file keeps what another program wrote after the frame read it, and the frame's lists
// become what the file holds.
TEST(GuideBookAll, OneChangeOfTheScheduleFile) {
    GuideFixture f("epg-recall");
    CScheduleFiles files(plat::joinPath(f.frame.m_sDataFolder, "Guide"));
    std::vector<CRecItem> none;
    ASSERT_TRUE(files.SaveSchedules(none).ok());
    f.frame.m_arTunerOrder[0] = 1;
    f.frame.m_arTunerOrder[1] = 0;
    f.frame.m_sCurLineup = "Antenna";
    // The frame knows one booking: the midday news on device 1.
    CChanProgData midday;
    midday.m_Channel = f.frame.m_arGuideChannels[0]->m_Channel;
    midday.m_Prog = *f.frame.m_arGuideChannels[0]->m_arProgs[1];
    CRecItem known = f.frame.MakeBooking(midday, 1);
    ASSERT_TRUE(files.UpdateSchedules([&](std::vector<CRecItem>& l) {
        InsertByStart(l, known);
        return true;
    }).ok());
    f.frame.LoadSchedules();
    // Meanwhile the web server books a programme of its own.
    const CRecItem web = WebBooking(files);
    ASSERT_FALSE(web.m_sID.empty());

    // The guide of the day from 10:00: the morning news has ended, the midday news is booked
    // on device 1; the rest overlap each other, so the two devices run out.
    f.provider.m_sFilterType = kGuideFilterGenre;
    f.provider.m_tOrigin = kNow - 2 * kHour;
    f.Load(CEPGDataProvider::kModeFiltered);
    ASSERT_EQ(f.Rows(), (Texts{"g1 Morning News 1", "g2 Film Club 0", "g3 Sport Live 0", "g1 Midday News 0",
                               "g1 Film Club 0", "g2 The Big Film 0", "g3 news at one 0"}));
    EXPECT_FALSE(f.provider.OnCommand("_guide_rec_all_", -1));
    // g2 Film Club 11:00-12:30: device 1 holds the midday news, device 0 is free.
    // g3 Sport Live 11:00-13:00: both taken. g1 Film Club 12:30-14:00: device 1 again (the
    // news ends as it starts). The Big Film 12:30-15:00: device 0. news at one: none free.
    std::vector<CRecItem> list;
    ASSERT_TRUE(files.LoadSchedules(list).ok());
    Texts inFile;
    for (const CRecItem& r : list)
        inFile.push_back(r.m_sChannelID + " " + r.m_sChannelMapID + " " + std::to_string(r.m_nChannelNumber) + " " +
                         r.m_sProgName + " " + std::to_string(r.m_nCapIndex) + " " + r.m_sProfile);
    // New bookings name the line-up channel the row was found through; the midday news was
    // booked from the guide's channel before.
    EXPECT_EQ(inFile, (Texts{"g2  2 Film Club 0 Antenna", "g1  101 Midday News 1 Antenna", "L1 g1 1 Film Club 1 Antenna",
                             "g2  2 The Big Film 0 Antenna", "web  0  0 "}));
    // The frame's lists are the file's, the web server's booking with them.
    size_t known0 = f.frame.m_arTunerSchedules[0].size(), known1 = f.frame.m_arTunerSchedules[1].size();
    EXPECT_EQ(known0 + known1, list.size());
    EXPECT_NE(std::find_if(f.frame.m_arTunerSchedules[0].begin(), f.frame.m_arTunerSchedules[0].end(),
                           [&](const CRecItem& r) { return r.m_sID == web.m_sID; }),
              f.frame.m_arTunerSchedules[0].end());
    // Again: everything is booked or has no free device; the file stays as it is.
    const std::string before = plat::readFile(files.SchedulesPath()).value_or("");
    EXPECT_EQ(f.provider.BookAllRows(), 0);
    EXPECT_EQ(plat::readFile(files.SchedulesPath()).value_or(""), before);
}

// Every row booked with the real recording service on two virtual tuners. The service reads
// the schedule file only when told, so a booking it knows proves the frame told it; a
// booking the web server wrote after the frame read the file is in the file afterwards and
// known to the service too.
TEST(GuideBookAllService, BookingsReachTheRecordingService) {
    ASSERT_TRUE(ndx::test::RegisterService("Components/ZTVRec"));
    ASSERT_TRUE(ndx::test::StageTwoTunersStill());
    {
        GuideFixture f("");
        f.frame.m_sDataFolder = plat::dataFolder();
        ASSERT_EQ(f.frame.LoadCaptureDevices(), 2);
        // The second device's lead-in and lead-out go into its bookings.
        const std::string settings = f.frame.TunerSettingsFile(f.frame.m_capDevices.GetAt(1)->m_sDeviceName);
        plat::makeFolders(plat::parentPath(settings));
        ASSERT_TRUE(plat::writeFileAtomic(settings, "<TV><RecLeadIn>120</RecLeadIn><RecLeadOut>300</RecLeadOut></TV>"));
        f.frame.m_arTunerOrder[0] = 1;
        f.frame.m_arTunerOrder[1] = 0;
        CScheduleFiles files(plat::joinPath(f.frame.m_sDataFolder, "Guide"));
        std::vector<CRecItem> none;
        ASSERT_TRUE(files.SaveSchedules(none).ok());
        f.frame.LoadSchedules();
        ASSERT_TRUE(f.frame.ConnectRecorder());

        const CRecItem web = WebBooking(files);
        ASSERT_FALSE(web.m_sID.empty());
        EXPECT_EQ(ndx::test::RecState(0, web.m_sID), 0);

        // The films: g1 Film Club and The Big Film overlap, so both devices are used.
        f.provider.m_sFilterType = kGuideFilterGenre;
        f.provider.m_sFilterValue = "movie";
        f.provider.m_tOrigin = kNow + 10 * kMin;
        f.Load(CEPGDataProvider::kModeFiltered);
        ASSERT_EQ(f.Rows(), (Texts{"g2 Film Club 1", "g1 Film Club 0", "g2 The Big Film 0"}));
        EXPECT_FALSE(f.provider.OnCommand("_guide_rec_all_", -1));

        std::vector<CRecItem> list;
        ASSERT_TRUE(files.LoadSchedules(list).ok());
        ASSERT_EQ(list.size(), 4u);
        for (const CRecItem& r : list) {
            EXPECT_EQ(ndx::test::RecState(r.m_nCapIndex, r.m_sID), 1) << r.m_sChannelID << " " << r.m_sProgName;
            EXPECT_EQ(r.m_nBeforeGap, r.m_nCapIndex == 1 ? 120 : 0) << r.m_sProgName;
        }
        EXPECT_EQ(list.back().m_sID, web.m_sID);
        size_t known = 0;
        for (const auto& tuner : f.frame.m_arTunerSchedules) known += tuner.size();
        EXPECT_EQ(known, 4u);
    }
    EXPECT_TRUE(ndx::test::QuitService("ZTVRec"));
}

}  // namespace
