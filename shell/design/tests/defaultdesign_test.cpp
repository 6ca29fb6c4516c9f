// The default design the shell ships: every entry the shell looks up, every colour set,
// every language key the shell and the design show, and the event definitions.
#include <gtest/gtest.h>

#include <QtGui/QGuiApplication>


#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "app/mainframe.h"
#include "app/tvdetails.h"
#include "design/colors.h"
#include "design/commands.h"
#include "design/designnames.h"
#include "design/panellayout.h"
#include "design/templates.h"
#include "media/moviedata.h"
#include "media/musicdata.h"
#include "media/photodata.h"
#include "plat/base/file.h"
#include "plat/base/text.h"
#include "store/language.h"
#include "plat/xml/dom.h"
#include "records/guidetime.h"
#include "shelltv/epgprovider.h"
#include "shelltv/guiderecs.h"

namespace {

class GuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char arg0[] = "default_design_tests";
        static char* argv[] = {arg0, nullptr};
        if (!QCoreApplication::instance()) new QGuiApplication(argc, argv);
    }
};
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

// The installation as the build stages it: the design's files as they lie in resources/, its
// pictures drawn from their SVG sources.
const std::string kResources = NDX_STAGE_DIR;
const std::string kSource = NDX_SOURCE_DIR;

// A frame on the shipped resources, with a tuner in use so the live TV lines stay.
struct ShippedFrame : CMainFrame {
    ShippedFrame() {
        auto d = std::make_unique<CCaptureDevice>();
        d->m_sDeviceName = "Tuner";
        d->m_bInUse = true;
        m_capDevices.Add(std::move(d));
        m_sInstallFolder = kResources;
        // Switching colours writes the command menu to the data folder: a folder of the
        // test's own (below the test process's own home, removed when it ends), never the
        // shipped resources.
        m_sDataFolder = std::string(std::getenv("NDX_HOME")) + "/design_data";
        plat::makeFolders(m_sDataFolder);
        m_sMainSettingsPath = kResources + "/Nuvadex.xml";
        m_rcClient = {0, 0, 1920, 1080};
        m_fontState.rcWindow = m_rcClient;
        LoadDesignList();
    }
    std::string Log() const {
        std::string s;
        for (const std::string& l : m_designLog) s += "\n  " + l;
        return s;
    }
    std::vector<std::string> Missing() {
        DesignLookup lookup;
        lookup.findView = [this](std::string_view id) { return FindView(id); };
        lookup.hasPicture = [this](std::string_view name) { return GetSharedImage(name, false) != nullptr; };
        return CheckDesignNames(*this, lookup);
    }
};

std::string Join(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += "\n  " + l;
    return s;
}

// Every file below a folder, sub-folders first in name order; "tests" folders are left out.
void Walk(const std::string& dir, const std::function<void(const std::string&)>& fn) {
    for (const plat::DirEntry& e : plat::listFolder(dir)) {
        if (e.name.empty() || e.name[0] == '.' || e.name == "tests") continue;
        if (e.isFolder) Walk(dir + "/" + e.name, fn);
        else fn(dir + "/" + e.name);
    }
}

TEST(DefaultDesign, HoldsEveryEntryTheShellLooksUp) {
    ShippedFrame f;
    ASSERT_EQ(f.m_arDesigns.size(), 1u);  // the default design is listed once
    EXPECT_EQ(f.m_sDefaultDesign, "Default");
    ASSERT_TRUE(f.LoadDesign("Default", "")) << f.Log();
    EXPECT_TRUE(f.m_designLog.empty()) << f.Log();
    // Chosen as itself, the default design's files are read once: every view once.
    EXPECT_EQ(f.m_arDesignFiles.size(), std::set<std::string>(f.m_arDesignFiles.begin(), f.m_arDesignFiles.end()).size());
    std::set<std::string> ids;
    for (const auto& v : f.m_arViews) EXPECT_TRUE(ids.insert(v->m_sModule).second) << v->m_sModule << " read twice";
    const std::vector<std::string> missing = f.Missing();
    EXPECT_TRUE(missing.empty()) << "the default design lacks:" << Join(missing);
}

TEST(DefaultDesign, TheCheckNamesWhatADesignLacks) {
    ShippedFrame f;
    ASSERT_TRUE(f.LoadDesign("Default", ""));
    // Take entries away: each is named, and nothing else is.
    std::erase_if(f.m_arViews, [](const auto& v) { return v->m_sModule == "_music_albums_"; });
    std::erase_if(f.m_arPanelStyles, [](const auto& s) { return s->m_sName == "keypad"; });
    std::erase_if(f.m_arTextStyles, [](const auto& t) { return t->m_sName == "dataCounter"; });
    std::erase_if(f.m_arNamedValues, [](const auto& c) { return c->m_sName == "selBorder"; });
    f.FindPanelStyle("popMenu")->m_cellTypes.resize(1);
    f.FindView("_tvview_")->FindPanel("tvProgPanel")->m_pMediaBar.reset();
    // The guide grid's focus look without its text style (the selected programme on now).
    _CViewPanel* guide = f.FindView("_guide_");
    guide->m_mainPanels.at(static_cast<size_t>(guide->m_nMainPanel)).m_cellTypes.at(2)->m_texts.clear();
    // A fallback view serves: "_movies1_" is missing, "_movies_" stands in.
    std::erase_if(f.m_arViews, [](const auto& v) { return v->m_sModule == "_movies1_"; });
    EXPECT_EQ(f.Missing(),
              (std::vector<std::string>{
                  "view \"_guide_\" cell type 3 has 0 text styles, needs 1",
                  "view \"_music_albums_\" is missing",
                  "panel \"tvProgPanel\" of view \"_tvview_\" has no media bar",
                  "style \"popMenu\" has 1 cell types, needs 2",
                  "style \"keypad\" is missing",
                  "text style \"dataCounter\" is missing",
                  "colour \"selBorder\" is missing",
              }));
}

// Every picture the design's elements name is there ("~" is the default design's folder).
TEST(DefaultDesign, EveryPictureItNamesExists) {
    const std::string designs = kResources + "/Designs";
    std::vector<std::string> missing;
    size_t named = 0;
    std::function<void(const plat::xml::Node&, const std::string&)> walk =
        [&](const plat::xml::Node& el, const std::string& folder) {
            for (const char* attr : {"imagename", "image"})
                if (auto v = el.attribute(attr); v && !v->empty()) {
                    std::string rel = plat::replaceAll(*v, "\\", "/");
                    rel = rel[0] == '~' ? designs + "/default" + rel.substr(1) : folder + "/" + rel;
                    ++named;
                    if (!plat::fileExists(rel)) missing.push_back(*v + " (" + rel + ")");
                }
            for (const plat::xml::Node& c : el.childElements()) walk(c, folder);
        };
    Walk(designs, [&](const std::string& p) {
        if (!std::string_view(p).ends_with(".xml")) return;
        plat::xml::Document doc;
        ASSERT_TRUE(doc.load(p)) << p;
        walk(doc.documentElement(), p.substr(0, p.rfind('/')));
    });
    EXPECT_GT(named, 10u);
    EXPECT_TRUE(missing.empty()) << "pictures not found:" << Join(missing);
}

// Every picture of the design's folder is listed with its source and licence, and the
// design names only the faces the font layer maps to installed families.
TEST(DefaultDesign, PicturesAreListedAndFacesAreKnown) {
    const std::string licences = plat::readFile(kResources + "/Designs/default/LICENSES").value_or("");
    ASSERT_FALSE(licences.empty());
    Walk(kResources + "/Designs/default/images", [&](const std::string& p) {
        const std::string name = "images/" + p.substr(p.rfind('/') + 1);
        EXPECT_NE(licences.find(name + " "), std::string::npos) << name << " is not listed in LICENSES";
    });
    // The pictures the shell carries inside itself, each on a line of its own.
    size_t drawn = 0;
    for (const std::string& line : plat::split(plat::readFile(kSource + "/shell/app/res/pictures.list").value_or(""), '\n')) {
        const std::string name = plat::trim(line.substr(0, line.find_first_of(" \t#")));
        if (name.empty()) continue;
        ++drawn;
        EXPECT_NE(licences.find("\n" + name + " "), std::string::npos) << name << " is not listed in LICENSES";
    }
    EXPECT_GE(drawn, 30u);
    // Every SVG source the pictures are drawn from, with its path.
    for (const char* folder : {"/tools/designart/svg", "/shell/app/res/svg"})
        Walk(kSource + folder, [&](const std::string& p) {
            const std::string name = p.substr(kSource.size() + 1);
            EXPECT_NE(licences.find("\n" + name + " "), std::string::npos) << name << " is not listed in LICENSES";
        });
    std::set<std::string> faces;
    std::function<void(const plat::xml::Node&)> walk = [&](const plat::xml::Node& el) {
        if (auto v = el.attribute("font")) faces.insert(*v);
        if (el.name() == "constant" && plat::iendsWith(el.attributeOr("name"), "Font"))
            faces.insert(el.attributeOr("value"));
        for (const plat::xml::Node& c : el.childElements()) walk(c);
    };
    Walk(kResources + "/Designs", [&](const std::string& p) {
        if (!std::string_view(p).ends_with(".xml")) return;
        plat::xml::Document doc;
        ASSERT_TRUE(doc.load(p)) << p;
        walk(doc.documentElement());
    });
    EXPECT_EQ(faces, (std::set<std::string>{"Arial", "Tahoma", "Verdana"}));
}

// The configuration program offers the start views of the movie, music and photo screens
// from these files of the design's folder: views of type 1 with a description.
TEST(DefaultDesign, StartViewsForTheConfigurationProgram) {
    ShippedFrame f;
    ASSERT_TRUE(f.LoadDesign("Default", ""));
    for (const char* file : {"movies.xml", "music.xml", "photos.xml"}) {
        plat::xml::Document doc;
        ASSERT_TRUE(doc.load(kResources + "/Designs/default/" + file)) << file;
        size_t offered = 0;
        for (const plat::xml::Node& v : doc.documentElement().selectNodes("view")) {
            if (plat::leadingInt(v.attributeOr("type")) != 1) continue;
            EXPECT_FALSE(v.attributeOr("desc").empty()) << file;
            EXPECT_NE(f.FindView(v.attributeOr("module")), nullptr) << file << ": " << v.attributeOr("module");
            ++offered;
        }
        EXPECT_GE(offered, 1u) << file;
    }
}

// Size expressions are read in lower case and find panels by their exact id: a panel id
// with capitals is one the shell's code asks for by that name, never one for expressions.
TEST(DefaultDesign, PanelIdsAreLowerCaseUnlessTheShellNamesThem) {
    std::set<std::string> named;
    for (const DesignName& n : DesignNames())
        if (n.kind == DesignNameKind::Panel) named.insert(n.name);
    std::vector<std::string> wrong;
    std::function<void(const plat::xml::Node&, const std::string&)> walk =
        [&](const plat::xml::Node& el, const std::string& file) {
            if (el.name() == "panel" || el.name() == "backpanel") {
                const std::string id = el.attributeOr("id");
                if (id != plat::toLower(id) && !named.count(id)) wrong.push_back(file + ": " + id);
            }
            for (const auto& [name, value] : el.attributes())
                if (value.find("$panel") != std::string::npos || value.find("$appvar") != std::string::npos)
                    if (value != plat::toLower(value)) wrong.push_back(file + ": " + value);
            for (const plat::xml::Node& c : el.childElements()) walk(c, file);
        };
    Walk(kResources + "/Designs", [&](const std::string& p) {
        if (!std::string_view(p).ends_with(".xml")) return;
        plat::xml::Document doc;
        ASSERT_TRUE(doc.load(p)) << p;
        walk(doc.documentElement(), p);
    });
    EXPECT_TRUE(wrong.empty()) << Join(wrong);
}

// Read from three metres: body text at least 28 pixels, titles at least 44 (at 1080 lines).
TEST(DefaultDesign, TextIsLargeEnough) {
    ShippedFrame f;
    ASSERT_TRUE(f.LoadDesign("Default", ""));
    ASSERT_FALSE(f.m_arTextStyles.empty());
    for (const auto& t : f.m_arTextStyles) {
        EXPECT_GE(t->m_nSize, 28) << t->m_sName;
        if (plat::iendsWith(t->m_sName, "title") && !plat::iequals(t->m_sName, "subTitle")) {
            EXPECT_GE(t->m_nSize, 44) << t->m_sName;
        }
    }
}

// A text element's own size counts as much as its style's: no text of any file is smaller.
TEST(DefaultDesign, NoTextElementIsSmallerThanBodyText) {
    std::vector<std::string> small;
    std::function<void(const plat::xml::Node&, const std::string&)> walk = [&](const plat::xml::Node& el,
                                                                               const std::string& file) {
        const std::string name = el.name();
        if (name.starts_with("text") || name == "textstyle")
            if (auto v = el.attribute("size"); v && plat::leadingInt(*v) < 28)
                small.push_back(file + ": <" + name + " size=\"" + *v + "\">");
        for (const plat::xml::Node& c : el.childElements()) walk(c, file);
    };
    Walk(kResources + "/Designs", [&](const std::string& p) {
        if (!std::string_view(p).ends_with(".xml")) return;
        plat::xml::Document doc;
        ASSERT_TRUE(doc.load(p)) << p;
        walk(doc.documentElement(), p.substr(kResources.size() + 1));
    });
    EXPECT_TRUE(small.empty()) << "texts below 28 pixels at 1080 lines:" << Join(small);
}

// Every part a view places on the screen lies inside the 5 % safe area a television may
// crop, at 1080 lines and at 720 and 2160 (the sizes are shares of the screen). The video
// area may fill the screen; the now-playing cards are laid out in their own small area.
TEST(DefaultDesign, ViewsKeepToTheSafeArea) {
    const std::set<std::string> cards = {"_music_current_", "_radio_current_"};
    std::vector<std::string> outside;
    for (const plat::Size screen : {plat::Size{1920, 1080}, plat::Size{1280, 720}, plat::Size{3840, 2160}}) {
        ShippedFrame f;
        f.m_rcClient = {0, 0, screen.cx, screen.cy};
        f.m_fontState.rcWindow = f.m_rcClient;
        ASSERT_TRUE(f.LoadDesign("Default", ""));
        // The grid rounds each share of a row to whole pixels: a few pixels either way.
        const int dx = std::max(3, screen.cx / 400), dy = std::max(3, screen.cy / 400);
        const plat::Rect safe{screen.cx / 20 - dx, screen.cy / 20 - dy, screen.cx - screen.cx / 20 + dx,
                              screen.cy - screen.cy / 20 + dy};
        size_t placed = 0;
        for (const auto& v : f.m_arViews) {
            if (cards.count(v->m_sModule)) continue;
            _CViewPanel& view = *v;
            view.m_rcItem = {0, 0, screen.cx, screen.cy};
            std::vector<std::pair<std::string, _CBasicPanelStyle*>> parts = {{"title", &view.m_title},
                                                                             {"menu", &view.m_menu},
                                                                             {"video image", &view.m_videoImage}};
            for (auto& p : view.m_details) parts.push_back({"panel \"" + p.m_sId + "\"", &p});
            for (auto& p : view.m_mainPanels) parts.push_back({"main panel", &p});
            for (auto& p : view.m_dataPanels) parts.push_back({"data panel", &p});
            for (auto& p : view.m_viewButtons) parts.push_back({"button", &p});
            for (auto& p : view.m_menuBars) parts.push_back({"menu bar", p.get()});
            for (auto& [what, p] : parts) p->m_bVisible = 0;
            CalcStyleRects(view);
            for (const auto& [what, p] : parts) {
                if (!p->m_bVisible || p->m_rcItem.isEmpty()) continue;
                ++placed;
                const plat::Rect& rc = p->m_rcItem;
                if (rc.left < safe.left || rc.top < safe.top || rc.right > safe.right || rc.bottom > safe.bottom)
                    outside.push_back(plat::strprintf("%dx%d %s %s at (%d,%d)-(%d,%d)", screen.cx, screen.cy,
                                                      view.m_sModule.c_str(), what.c_str(), rc.left, rc.top, rc.right,
                                                      rc.bottom));
            }
        }
        EXPECT_GT(placed, 50u);
    }
    EXPECT_TRUE(outside.empty()) << "parts outside the safe area:" << Join(outside);
}

// A view's menu shows only the lines the frame can run itself: a command of the shell, or a
// line that opens something (a menu, a module's group, a program). A line of a provider's own
// command would never show there; such lines stand in a menu bar, which shows every line.
TEST(DefaultDesign, ViewMenusHoldOnlyLinesTheyShow) {
    ShippedFrame f;
    ASSERT_TRUE(f.LoadDesign("Default", ""));
    std::vector<std::string> hidden;
    size_t shown = 0;
    for (const auto& v : f.m_arViews)
        for (const auto& line : v->m_menu.m_lines) {
            if (!line) continue;
            const bool opens = !std::holds_alternative<std::monostate>(line->m_pTarget) || line->m_pSubMenu ||
                               line->m_nGroup == 9 || line->m_nGroup == 11 || line->m_nGroup == 12;
            if (LookupCommandId(line->m_sFunction) != 0 || opens) ++shown;
            else hidden.push_back(v->m_sModule + ": " + line->m_sId + " (" + line->m_sFunction + ")");
        }
    EXPECT_GT(shown, 40u);
    EXPECT_TRUE(hidden.empty()) << "menu lines the view's menu leaves out:" << Join(hidden);
}

// Every colour set loads over the design; each colour is a colour.
TEST(DefaultDesign, EveryColourSetLoads) {
    ShippedFrame f;
    ASSERT_TRUE(f.LoadDesign("Default", ""));
    std::vector<std::string> sets;
    for (const _CDesignHeader& h : f.m_arColorTables) sets.push_back(h.m_sName);
    EXPECT_EQ(sets, (std::vector<std::string>{"Normal", "Dark", "Dynamic", "Light"}));
    for (const std::string& set : sets) {
        f.m_designLog.clear();
        ASSERT_TRUE(f.SelectDesignColor(set, nullptr)) << set;
        EXPECT_TRUE(f.m_designLog.empty()) << set << f.Log();
        EXPECT_TRUE(f.Missing().empty()) << set << Join(f.Missing());
    }
    EXPECT_TRUE(plat::fileExists(f.m_sDataFolder + "/Commands.xml"));
    EXPECT_FALSE(plat::fileExists(kResources + "/Commands.xml"));  // the shipped files stay as they are
}

// Every colour set names the same colours, and among them every colour the design's files
// take by name ("@name" in a colour attribute), so that no set leaves a look without its colour.
TEST(DefaultDesign, EveryColourSetNamesEveryColourTheDesignUses) {
    std::map<std::string, std::set<std::string>> sets;  // file -> its colours
    Walk(kResources + "/Designs/default/colors", [&](const std::string& p) {
        plat::xml::Document doc;
        ASSERT_TRUE(doc.load(p)) << p;
        std::set<std::string>& names = sets[p.substr(p.rfind('/') + 1)];
        for (const plat::xml::Node& c : doc.documentElement().childElements("color"))
            EXPECT_TRUE(names.insert(c.attributeOr("name")).second) << p << ": " << c.attributeOr("name") << " twice";
    });
    ASSERT_EQ(sets.size(), 4u);
    std::map<std::string, std::string> used;  // colour -> where first used
    std::function<void(const plat::xml::Node&, const std::string&)> walk = [&](const plat::xml::Node& el,
                                                                               const std::string& file) {
        for (const auto& [attr, value] : el.attributes()) {
            if (plat::toLower(attr).find("color") == std::string::npos || value.size() < 2 || value[0] != '@') continue;
            const size_t end = value.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_", 1);
            used.emplace(value.substr(1, end == std::string::npos ? std::string::npos : end - 1), file);
        }
        for (const plat::xml::Node& c : el.childElements()) walk(c, file);
    };
    Walk(kResources + "/Designs", [&](const std::string& p) {
        if (!std::string_view(p).ends_with(".xml") || p.find("/colors/") != std::string::npos) return;
        plat::xml::Document doc;
        ASSERT_TRUE(doc.load(p)) << p;
        walk(doc.documentElement(), p.substr(kResources.size() + 1));
    });
    EXPECT_GE(used.size(), 10u);  // the scan found the looks' colours
    const std::set<std::string>& first = sets.begin()->second;
    for (const auto& [file, names] : sets) {
        EXPECT_EQ(names, first) << file << " and " << sets.begin()->first << " name other colours";
        for (const auto& [name, where] : used) EXPECT_TRUE(names.count(name)) << file << " lacks " << name << " (" << where << ")";
    }
}

// "Dynamic" shades every colour from "baseColor": a new base colour moves them all.
TEST(DefaultDesign, DynamicShadesEveryColourFromTheBaseColour) {
    plat::xml::Document doc;
    ASSERT_TRUE(doc.load(kResources + "/Designs/default/colors/3-dynamic.xml"));
    for (const plat::xml::Node& c : doc.documentElement().childElements("color")) {
        const std::string name = c.attributeOr("name"), value = c.attributeOr("value");
        if (name == "baseColor") continue;
        EXPECT_TRUE(std::string_view(value).starts_with("@baseColor")) << name << " = " << value;
    }
    ShippedFrame f;
    ASSERT_TRUE(f.LoadDesign("Default", "Dynamic"));
    const plat::Color before = f.GetNamedColor("selBorder");
    f.m_arBaseColors[0] = plat::rgb(200, 40, 40);
    ASSERT_TRUE(f.SelectDesignColor("Dynamic", nullptr));
    EXPECT_NE(f.GetNamedColor("selBorder"), before);
    EXPECT_TRUE(f.m_designLog.empty()) << f.Log();
}

// Every text the panel shows formatted for each record it shows: the texts a record leaves
// unfilled, with where they are. A panel with a layout shows the texts its cells and free
// elements place (a look read over a template keeps the template's other texts unplaced);
// one without shows them all. With shown, a text that comes out empty is reported too: a
// record that holds every field it knows fills every text that names only those fields
// (records that answer unknown names with nothing are checked this way).
void UnfilledTexts(const std::string& where, const _CBasicPanelStyle* panel, std::initializer_list<_CDataRec*> recs,
                   std::vector<std::string>& unknown, bool shown = false) {
    ASSERT_NE(panel, nullptr) << where;
    ASSERT_FALSE(panel->m_texts.empty()) << where;
    std::set<int> placed;
    for (const auto& row : panel->m_design.m_rows)
        for (const _CColStyle& col : row->m_cols) placed.insert(col.m_nText);
    for (const auto& free : panel->m_design.m_elements) placed.insert(free->m_nText);
    const bool all = panel->m_design.m_rows.empty() && panel->m_design.m_elements.empty();
    for (size_t i = 0; i < panel->m_texts.size(); ++i) {
        if (!all && !placed.count(static_cast<int>(i))) continue;
        const _CTextStyle& t = panel->m_texts[i];
        const std::string& templ = t.m_sData.empty() ? t.m_sText : t.m_sData;
        for (_CDataRec* rec : recs)
            if (const std::string out = FormatTemplate(*rec, templ, 0);
                out.find("[%") != std::string::npos || (shown && plat::trim(out).empty()))
                unknown.push_back(where + ": " + templ + " -> \"" + out + "\"");
    }
}

// The guide's views show the guide's own records, not sample ones: the selected programme of
// the grid (in the view, or in the TV view's information window over live TV), the channel
// cells, the guide lists' rows and the details of their selection (the programme's guide
// document, or its row) name only texts those records fill in.
TEST(DefaultDesign, GuideViewsNameOnlyTheGuideRecordsTexts) {
    ShippedFrame f;
    ASSERT_TRUE(f.LoadDesign("Default", ""));
    CChannelData channel;
    channel.m_nNumber = 7;
    channel.m_sId = "c7";
    channel.m_sDesc = "Harbour One";
    CProgData prog;
    prog.m_sProgName = "The Long Voyage Home";
    prog.m_sProgSubTitle = "Classic Film Season";
    prog.m_sProgDesc = "Merchant seamen sail for home.";
    prog.m_arCategories = {"Drama"};
    prog.m_start = GuideTimeFromFields(2026, 12, 15, 20, 0);
    prog.m_end = prog.m_start + 105 * 60;
    CChanProgData pair;
    pair.m_Channel = channel;
    pair.m_Prog.Assign(prog);
    CChanProgRec selection(pair, &f);
    CChannelRec channelRec(channel, &f);
    CChanProgEx2Rec row(pair, &f);
    std::unique_ptr<CChanProgDataEx> withDoc = MakeGuideSelection(channel, &prog);
    CChanProgExRec document(*withDoc, &f);
    document.m_pDoc = withDoc->m_pDoc;

    std::vector<std::string> unknown;
    const auto check = [&](const std::string& where, const _CBasicPanelStyle* panel,
                           std::initializer_list<_CDataRec*> recs) { UnfilledTexts(where, panel, recs, unknown); };
    _CViewPanel* guide = f.FindView("_guide_");
    ASSERT_NE(guide, nullptr);
    check("_guide_ programexdtls", guide->FindPanel("programexdtls"), {&selection});
    // Over live TV the grid's selection goes to the TV view's information window.
    CTVProgRec overTV(pair);
    for (const char* id : {"progdetailstv", "progdetails"})
        check(std::string("_guide_ ") + id, guide->FindPanel(id), {&overTV});
    // What is on now, in the home screen's and the live TV views' panels: the frame's selection
    // is the guide's record after a channel change and the TV view's after its information key.
    for (const auto& [view, panel] : {std::pair{"_mainview_", "nowinfo"}, std::pair{"_maintvview_", "tvinfo"},
                                      std::pair{"_tvview_", "programexdtlsfull"}}) {
        _CViewPanel* v = f.FindView(view);
        ASSERT_NE(v, nullptr) << view;
        check(std::string(view) + " " + panel, v->FindPanel(panel), {&selection, &overTV});
    }
    if (_CBasicPanelStyle* title = f.FindView("_tvview_")->FindPanel("programdtls"))
        for (const auto& cell : title->m_cellTypes) check("_tvview_ programdtls look", cell.get(), {&selection, &overTV});
    const _CBasicPanelStyle& grid = guide->m_mainPanels.at(static_cast<size_t>(guide->m_nMainPanel));
    ASSERT_GE(grid.m_cellTypes.size(), 5u);
    check("_guide_ channel cell", grid.m_cellTypes[4].get(), {&channelRec});
    for (const char* id : {"_guide_airings_", "_guide_search_", "_guide_select_"}) {
        _CViewPanel* list = f.FindView(id);
        ASSERT_NE(list, nullptr) << id;
        const _CBasicPanelStyle& rows = list->m_mainPanels.at(static_cast<size_t>(list->m_nMainPanel));
        for (const auto& cell : rows.m_cellTypes) check(std::string(id) + " row", cell.get(), {&row});
        check(std::string(id) + " details", list->FindPanel("info"), {&row, &document});
    }
    EXPECT_TRUE(unknown.empty()) << "texts the guide's records leave unfilled:" << Join(unknown);
}

// The library lists show the library's own records: the music start lists an artist, the album
// lists an album, the track lists a track, the photo list a picture; their rows and the selection's details name only what
// those fill in.
TEST(DefaultDesign, LibraryListsNameOnlyTheirRecordsTexts) {
    ShippedFrame f;
    ASSERT_TRUE(f.LoadDesign("Default", ""));
    CMusicAlbumData album;
    album.m_sTitle = "Night Crossing";
    album.m_sArtist = "Harbour Quartet";
    album.m_sGenre = "Jazz";
    album.m_sYear = "2024";
    CMusicArtistData artist;
    artist.m_sTitle = "Harbour Quartet";
    CMusicFileRec track;
    track.m_sTitle = "Harbour Lights";
    track.m_sArtist = "Harbour Quartet";
    track.m_sAlbum = "Night Crossing";
    track.m_sGenre = "Jazz";
    track.m_sYear = "2024";
    track.m_sDuration = "4:12";
    CPhotoFileRec photo;
    photo.m_sTitle = "Summer by the Sea";
    photo.m_sPath = "/home/viewer/Pictures/summer.jpg";
    struct Case {
        const char* view;
        _CDataRec* rec;
    };
    const Case cases[] = {{"_music_", &artist},         {"_music1_", &artist},
                          {"_music_albums_", &album},   {"_music_art_res_", &album}, {"_music_files_", &track},
                          {"_music_selected_", &track}, {"_music_selfiles_", &track}, {"_music_details_", &track},
                          {"_photos_", &photo}};
    std::vector<std::string> unknown;
    for (const Case& c : cases) {
        _CViewPanel* view = f.FindView(c.view);
        ASSERT_NE(view, nullptr) << c.view;
        const _CBasicPanelStyle& rows = view->m_mainPanels.at(static_cast<size_t>(view->m_nMainPanel));
        for (const auto& cell : rows.m_cellTypes) UnfilledTexts(std::string(c.view) + " row", cell.get(), {c.rec}, unknown);
        _CBasicPanelStyle* details = view->FindPanel("info");
        if (!details) details = view->FindPanel("musicdesc1");  // the music details view's fields
        UnfilledTexts(std::string(c.view) + " details", details, {c.rec}, unknown);
    }
    EXPECT_TRUE(unknown.empty()) << "texts the library's records leave unfilled:" << Join(unknown);
}

// The movie views show movies (their information documents' fields) and a movie's files; a
// movie answers a field it lacks with nothing, so a movie with every field must fill every
// text: the rows, the selection's details, the details of the files view (also shown over
// the video) and the look-up results.
TEST(DefaultDesign, MovieViewsNameTheMoviesFields) {
    ShippedFrame f;
    ASSERT_TRUE(f.LoadDesign("Default", ""));
    ASSERT_NE(f.MoviesProvider(), nullptr);  // movies format through the frame's provider
    CMovieData movie;
    movie.SetTitle("The Long Voyage Home");
    movie.SetInfoText(
        "<DVD><Title>The Long Voyage Home</Title><Overview>Merchant seamen sail for home.</Overview>"
        "<Genres><Genre>Drama</Genre><Genre>War</Genre></Genres><Rating>7.1</Rating>"
        "<ProductionYear>1940</ProductionYear><RunningTime>105</RunningTime><Released>1940-10-08</Released></DVD>");
    CDVDFileRec file;
    file.m_sPath = "/home/viewer/Videos/The Long Voyage Home/voyage.mkv";
    struct Case {
        const char* view;
        const char* details;
        _CDataRec* row;
    };
    const Case cases[] = {{"_movies_", "info", &movie},
                          {"_movies1_", "info", &movie},
                          {"_movie_files_", "moviedesc", &file},
                          {"_movie_imdb_res_", "info", &movie}};
    std::vector<std::string> unfilled;
    for (const Case& c : cases) {
        _CViewPanel* view = f.FindView(c.view);
        ASSERT_NE(view, nullptr) << c.view;
        const _CBasicPanelStyle& rows = view->m_mainPanels.at(static_cast<size_t>(view->m_nMainPanel));
        for (const auto& cell : rows.m_cellTypes)
            UnfilledTexts(std::string(c.view) + " row", cell.get(), {c.row}, unfilled, true);
        UnfilledTexts(std::string(c.view) + " details", view->FindPanel(c.details), {&movie}, unfilled, true);
    }
    EXPECT_TRUE(unfilled.empty()) << "texts a movie leaves empty:" << Join(unfilled);
}

// --- language keys --------------------------------------------------------------------

// String literals of a C++ source, comments skipped, the common escapes applied.
std::vector<std::string> StringLiterals(const std::string& src) {
    std::vector<std::string> out;
    for (size_t i = 0; i < src.size(); ++i) {
        if (src.compare(i, 2, "//") == 0) {
            i = src.find('\n', i);
            if (i == std::string::npos) break;
        } else if (src.compare(i, 2, "/*") == 0) {
            i = src.find("*/", i + 2);
            if (i == std::string::npos) break;
            ++i;
        } else if (src[i] == '\'') {
            for (++i; i < src.size() && src[i] != '\''; ++i)
                if (src[i] == '\\') ++i;
        } else if (src[i] == '"') {
            // Literals side by side, with only blanks between, are one text, as the compiler
            // joins them.
            std::string s;
            while (true) {
                for (++i; i < src.size() && src[i] != '"'; ++i) {
                    if (src[i] != '\\' || i + 1 >= src.size()) {
                        s += src[i];
                        continue;
                    }
                    const char e = src[++i];
                    s += e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
                }
                size_t next = i + 1;
                while (next < src.size() && std::isspace(static_cast<unsigned char>(src[next]))) ++next;
                if (next >= src.size() || src[next] != '"') break;
                i = next;
            }
            out.push_back(std::move(s));
        }
    }
    return out;
}

void AttributeKeys(const plat::xml::Node& el, std::set<std::string>& keys) {
    for (const auto& [name, value] : el.attributes())
        for (std::string& k : CLanguage::KeysOf(value)) keys.insert(std::move(k));
    for (const plat::xml::Node& c : el.childElements()) AttributeKeys(c, keys);
}

// The top-level arguments of a call's argument text (up to its closing parenthesis).
std::vector<std::string> SplitArguments(const std::string& args) {
    std::vector<std::string> out(1);
    int depth = 0;
    bool quoted = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const char c = args[i];
        if (quoted) {
            out.back() += c;
            if (c == '\\' && i + 1 < args.size()) out.back() += args[++i];
            else if (c == '"') quoted = false;
            continue;
        }
        if (c == '"') quoted = true;
        if (c == '(' || c == '[' || c == '{') ++depth;
        if (c == ')' || c == ']' || c == '}') {
            if (depth == 0) break;
            --depth;
        }
        if (c == ',' && depth == 0) out.emplace_back();
        else out.back() += c;
    }
    for (std::string& a : out) a = plat::trim(a);
    return out;
}

// Plain texts the popups, the wait box, the progress window and the keyboard show through the
// language file as "@" and the text: the messages, wait texts, titles and captions the code
// hands them.
struct ShownTextCall {
    const char* call;
    size_t arg;        // the text's argument
    size_t args = 0;   // only calls with this many arguments (0: any)
    bool wait = false; // "Loading..." is looked up without its dots
};
const ShownTextCall kShownTextCalls[] = {
    {"PopMessage", 0},        {"ShowMessage", 0, 2},  {"ShowMessage", 1, 4}, {"OpenWait", 0, 0, true},
    {"ShowWait", 1, 0, true}, {"ShowWait", 0, 1, true}, {"m_openWait", 0, 1, true}, {"CPopMessage", 1},
    {"CGenSearch", 0},        {"OpenKeyboard", 0},    {"RunKeyboard", 1},    {"CPopSearch", 2},
    {"ShowEdit", 0},          {"CGenProgress", 0},
};

// Texts the code names once and hands on by name: "kName = "text"" of a character or text
// constant, by the constant's name (a name defined with other texts elsewhere keeps them all).
using TextConstants = std::map<std::string, std::set<std::string>>;
void CollectTextConstants(const std::string& src, TextConstants& out) {
    auto ident = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    for (size_t eq = src.find('='); eq != std::string::npos; eq = src.find('=', eq + 1)) {
        size_t v = src.find_first_not_of(" \t", eq + 1);
        if (v == std::string::npos || src[v] != '"' || (eq > 0 && std::strchr("=!<>+-*/&|^%", src[eq - 1]))) continue;
        // The name before "=", a "[]" after it allowed.
        size_t end = eq;
        while (end > 0 && (src[end - 1] == ' ' || src[end - 1] == '\t')) --end;
        if (end >= 2 && src.compare(end - 2, 2, "[]") == 0) end -= 2;
        size_t begin = end;
        while (begin > 0 && ident(src[begin - 1])) --begin;
        if (end - begin < 2 || src[begin] != 'k' || !std::isupper(static_cast<unsigned char>(src[begin + 1]))) continue;
        // A constant's definition: "const" or "constexpr" in the statement before its name.
        const size_t stmt = src.find_last_of(";{}\n", begin);
        const std::string head = src.substr(stmt == std::string::npos ? 0 : stmt + 1, begin - (stmt == std::string::npos ? 0 : stmt + 1));
        if (head.find("const") == std::string::npos || head.find('(') != std::string::npos) continue;
        const std::vector<std::string> lits = StringLiterals(src.substr(v, src.find(';', v) - v));
        if (!lits.empty()) out[src.substr(begin, end - begin)].insert(lits.front());
    }
}

// The keys of the plain texts of such calls in a source: "name(", "name var(" or "<name>(";
// each text written whole in the call, or a text constant's name (qualified or not).
void PlainTextKeys(const std::string& src, const TextConstants& constants, std::set<std::string>& keys) {
    for (const ShownTextCall& c : kShownTextCalls) {
        const std::string name = c.call;
        for (size_t at = src.find(name); at != std::string::npos; at = src.find(name, at + 1)) {
            if (at > 0 && (std::isalnum(static_cast<unsigned char>(src[at - 1])) || src[at - 1] == '_')) continue;
            size_t i = at + name.size();
            if (i < src.size() && src[i] == '>') ++i;
            while (i < src.size() && src[i] == ' ') ++i;
            while (i < src.size() && (std::isalnum(static_cast<unsigned char>(src[i])) || src[i] == '_')) ++i;
            if (i >= src.size() || src[i] != '(') continue;
            const std::vector<std::string> args = SplitArguments(src.substr(i + 1, 2000));
            if (c.args && args.size() != c.args) continue;
            if (c.arg >= args.size()) continue;
            const std::string& a = args[c.arg];
            std::vector<std::string> texts;
            // A text written whole in the call (literals side by side are one text).
            if (std::vector<std::string> lits = StringLiterals(a);
                a.size() >= 2 && a.front() == '"' && a.back() == '"' && lits.size() == 1) {
                texts.push_back(std::move(lits.front()));
            } else {
                // Texts put together at run time are not known here.
                const std::string id = a.substr(a.rfind(':') == std::string::npos ? 0 : a.rfind(':') + 1);
                if (auto found = constants.find(id); found != constants.end())
                    texts.assign(found->second.begin(), found->second.end());
            }
            for (std::string& text : texts) {
                if (text.empty() || text[0] == '@') continue;
                if (const size_t dots = text.find("..."); c.wait && dots != std::string::npos) text.resize(dots);
                for (std::string& k : CLanguage::KeysOf("@" + text)) keys.insert(std::move(k));
            }
        }
    }
}

// The collector reads each form of call the shell's code hands a plain text in.
TEST(DefaultDesign, TheKeyCollectorReadsEachFormOfCall) {
    struct Case {
        const char* code;
        std::set<std::string> keys;
    };
    const TextConstants constants = [] {
        TextConstants c;
        CollectTextConstants("namespace ndx::update {\nconstexpr const char* kTitle = \"Downloading Updates\";\n}\n"
                             "static const char kWait[] = \"Sorting...\";\nconst int kCount = 3;\n",
                             c);
        return c;
    }();
    const Case cases[] = {
        {"PopMessage(\"Delete the file?\", 1);", {"Delete the file?"}},
        {"auto p = std::make_unique<CGenProgress>(\"Copying to Movies...\");", {"Copying to Movies..."}},
        {"m_p = std::make_shared<CGenProgress>(\"Importing\" \" Photos...\", true, false, false, nullptr);",
         {"Importing Photos..."}},
        {"ShowWait(\"CD Info...\");", {"CD Info"}},
        {"m_pWait->ShowWait(f->handle(), \"Saving...\", rc);", {"Saving"}},
        {"if (m_openWait) m_openWait(\"Checking...\");", {"Checking"}},
        {"f.OpenWait(kWait, false);", {"Sorting"}},
        {"new CGenProgress(ndx::update::kTitle);", {"Downloading Updates"}},
        {"OpenWait(text, true); PopMessage(\"@Already a key\"); CGenProgress(kCount);", {}},
        {"MyPopMessage(\"Not this one\"); ShowWait(a, b);", {}},
    };
    for (const Case& c : cases) {
        std::set<std::string> keys;
        PlainTextKeys(c.code, constants, keys);
        EXPECT_EQ(keys, c.keys) << c.code;
    }
}

TEST(DefaultDesign, TheLanguageFileHoldsEveryKeyShown) {
    std::set<std::string> keys;
    std::vector<std::string> sources;
    TextConstants constants;
    for (const char* area : {"shell", "common", "player", "plugins"})
        Walk(kSource + "/" + area, [&](const std::string& p) {
            if (!std::string_view(p).ends_with(".cpp") && !std::string_view(p).ends_with(".h")) return;
            sources.push_back(plat::readFile(p).value_or(""));
            CollectTextConstants(sources.back(), constants);
        });
    for (const std::string& src : sources) {
        for (const std::string& lit : StringLiterals(src))
            for (std::string& k : CLanguage::KeysOf(lit)) keys.insert(std::move(k));
        PlainTextKeys(src, constants, keys);
    }
    // Tables of names the code shows as "@" and an entry: every entry is a key.
    const std::pair<const char*, const char*> kKeyTables[] = {
        {"shell/providers/src/internetvideo.cpp", "kNames[] = {"},  // the video sources' sort names
    };
    for (const auto& [file, table] : kKeyTables) {
        const std::string src = plat::readFile(kSource + "/" + file).value_or("");
        const size_t at = src.find(table);
        ASSERT_NE(at, std::string::npos) << table << " not found in " << file;
        const size_t end = src.find("};", at);
        for (const std::string& name : StringLiterals(src.substr(at, end - at)))
            for (std::string& k : CLanguage::KeysOf("@" + name)) keys.insert(std::move(k));
    }
    size_t fromCode = keys.size();
    Walk(kResources + "/Designs", [&](const std::string& p) {
        if (!std::string_view(p).ends_with(".xml")) return;
        plat::xml::Document doc;
        ASSERT_TRUE(doc.load(p)) << p;
        AttributeKeys(doc.documentElement(), keys);
    });
    EXPECT_GT(fromCode, 0u);
    EXPECT_GT(keys.size(), fromCode);

    plat::xml::Document lang;
    ASSERT_TRUE(lang.load(kResources + "/Language/English.xml"));
    EXPECT_EQ(lang.documentElement().name(), "strings");
    std::set<std::string> have;
    for (const plat::xml::Node& s : lang.documentElement().childElements("string")) {
        const std::string text = s.attributeOr("text");
        EXPECT_TRUE(have.insert(text).second) << "key listed twice: " << text;
        EXPECT_TRUE(s.attribute("trans").has_value()) << text;
    }
    std::vector<std::string> missing;
    for (const std::string& k : keys)
        if (!have.count(k)) missing.push_back("\"" + k + "\"");
    EXPECT_TRUE(missing.empty()) << "Language/English.xml lacks:" << Join(missing);
}

// Texts the shell shows as they stand in every language: where the file holds them (or the
// wait box's form without dots), they read the same.
TEST(DefaultDesign, TextsShownAsTheyStandStaySo) {
    plat::xml::Document lang;
    ASSERT_TRUE(lang.load(kResources + "/Language/English.xml"));
    std::map<std::string, std::string> trans;
    for (const plat::xml::Node& s : lang.documentElement().childElements("string"))
        trans.emplace(s.attributeOr("text"), s.attributeOr("trans"));
    for (const char* text : {"Close", "Apply", "Set Resolution", "Copying to Movies...", "Moving Files...", "Moving Files"})
        if (auto it = trans.find(text); it != trans.end()) {
            EXPECT_EQ(it->second, text);
        }
}

TEST(DefaultDesign, TheLanguageFileIsLatin1WithCharacterReferences) {
    const std::string bytes = plat::readFile(kResources + "/Language/English.xml").value_or("");
    EXPECT_TRUE(std::string_view(bytes).starts_with("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"));
    for (unsigned char c : bytes) ASSERT_LT(c, 0x80) << "a byte outside ASCII: write a character reference";
}

// --- names the shell's code asks for ---------------------------------------------------

// What a lookup in the shell's code asks the design for, by a name written in the code.
struct CodeLookup {
    const char* call;  // the function, called with the name among its arguments
    const char* kind;  // "view", "style", "text style", "colour", "panel"
    bool lastOnly = false;  // the last view id of the call is the one that must exist (a fallback)
};
const CodeLookup kLookups[] = {
    {"FindView", "view"},
    {"BeginTVListView", "view"},
    {"InitPlainListView", "view"},
    {"InitGuideView", "view"},
    {"InitMoviesView", "view"},
    {"InitMusicView", "view"},
    {"InitRadioView", "view"},
    {"InitInterrovOdiviView", "view"},
    {"SwitchListPanel", "view"},
    {"StartView", "view", true},
    {"InitView", "view", true},
    {"initView", "view", true},
    {"FindPanelStyle", "style"},
    {"FindTextStyle", "text style"},
    {"FindNamedValue", "colour"},
    {"GetNamedColor", "colour"},
    {"FindPanel", "panel"},
    {"FindBackPanel", "panel"},
};

// The texts of a call's arguments: from after "name(" to its closing parenthesis.
std::vector<std::string> CallArguments(const std::string& src, const std::string& name) {
    std::vector<std::string> out;
    for (size_t at = src.find(name + "("); at != std::string::npos; at = src.find(name + "(", at + 1)) {
        if (at > 0 && (std::isalnum(static_cast<unsigned char>(src[at - 1])) || src[at - 1] == '_')) continue;
        size_t i = at + name.size() + 1;
        int depth = 1;
        bool quoted = false;
        const size_t start = i;
        for (; i < src.size() && depth > 0; ++i) {
            if (quoted) {
                if (src[i] == '\\') ++i;
                else if (src[i] == '"') quoted = false;
            } else if (src[i] == '"') {
                quoted = true;
            } else if (src[i] == '(') {
                ++depth;
            } else if (src[i] == ')') {
                --depth;
            }
        }
        out.push_back(src.substr(start, i - start));
    }
    return out;
}

bool IsViewId(const std::string& s) {
    if (s.size() < 3) return false;
    if (s == "moviePanels") return true;
    if (s.front() != '_' || s.back() != '_') return false;
    return std::all_of(s.begin(), s.end(), [](char c) { return c == '_' || std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)); });
}

// Every view, panel style, text style, named colour and panel the shell's code names in a
// lookup is in the default design (names the code builds at run time are in the table of
// DesignNames, checked above).
TEST(DefaultDesign, HoldsEveryNameTheCodeLooksUp) {
    std::set<std::pair<std::string, std::string>> asked;
    for (const char* area : {"shell", "common", "player", "plugins"})
        Walk(kSource + "/" + area, [&](const std::string& p) {
            if (!std::string_view(p).ends_with(".cpp") && !std::string_view(p).ends_with(".h")) return;
            // The design engine's own lookups pass names read from designs.
            if (p.find("/shell/design/") != std::string::npos) return;
            const std::string src = plat::readFile(p).value_or("");
            for (const CodeLookup& l : kLookups)
                for (const std::string& args : CallArguments(src, l.call)) {
                    std::vector<std::string> names;
                    for (std::string& lit : StringLiterals(args)) {
                        if (std::string_view(l.kind) == "view" && !IsViewId(lit)) continue;
                        while (!lit.empty() && lit[0] == '@') lit.erase(0, 1);
                        if (!lit.empty()) names.push_back(std::move(lit));
                    }
                    // Only a name given as the call's first argument is the lookup's own: a
                    // literal, or either literal of a choice between two ("a ? \"x\" : \"y\"").
                    if (std::string_view(l.kind) != "view") {
                        const std::string first = SplitArguments(args).front();
                        std::vector<std::string> lits = StringLiterals(first);
                        for (std::string& lit : lits)
                            while (!lit.empty() && lit[0] == '@') lit.erase(0, 1);
                        const size_t q = first.find('?');
                        if (!first.empty() && first[0] == '"' && !lits.empty())
                            names = {lits.front()};
                        else if (q != std::string::npos && lits.size() == 2 && first.find('"') > q &&
                                 first.back() == '"')
                            names = lits;
                        else
                            names.clear();
                    }
                    if (l.lastOnly && !names.empty()) names = {names.back()};
                    for (std::string& n : names) asked.insert({l.kind, std::move(n)});
                }
        });
    ShippedFrame f;
    ASSERT_TRUE(f.LoadDesign("Default", ""));
    std::vector<std::string> missing;
    size_t views = 0;
    for (const auto& [kind, name] : asked) {
        bool found = false;
        if (kind == "view") {
            ++views;
            found = f.FindView(name) != nullptr;
        } else if (kind == "style") {
            found = f.FindPanelStyle(name) != nullptr;
        } else if (kind == "text style") {
            found = f.FindTextStyle(name) != nullptr;
        } else if (kind == "colour") {
            found = f.FindNamedValue(name) != nullptr;
        } else {
            for (const auto& v : f.m_arViews) found = found || v->FindPanel(name) || v->FindBackPanel(name);
        }
        if (!found) missing.push_back(kind + " \"" + name + "\"");
    }
    EXPECT_GE(views, 20u);  // the scan found the code's lookups
    EXPECT_TRUE(missing.empty()) << "the default design lacks what the code looks up:" << Join(missing);
}

// Every command a menu line, pick list or key of the design names is one the shell acts on: a
// command of the frame, a view of the design, or a word the shell's code handles (it names
// it). A word nobody handles makes a line that does nothing.
TEST(DefaultDesign, EveryCommandItNamesIsHandled) {
    std::set<std::string> handled;
    for (const CCommandWord& c : CommandWords()) handled.insert(std::string(c.word));
    for (const char* area : {"shell", "common", "plugins"})
        Walk(kSource + "/" + area, [&](const std::string& p) {
            if (!std::string_view(p).ends_with(".cpp") && !std::string_view(p).ends_with(".h")) return;
            for (std::string& lit : StringLiterals(plat::readFile(p).value_or("")))
                if (lit.size() > 2 && lit.front() == '_' && lit.back() == '_') handled.insert(std::move(lit));
        });
    std::vector<std::string> unknown;
    std::function<void(const plat::xml::Node&, const std::string&)> walk = [&](const plat::xml::Node& el,
                                                                               const std::string& file) {
        if (el.name() == "view") handled.insert(el.attributeOr("module"));
        const std::string name = el.name();
        if (name == "menuline" || name == "picklist" || name.starts_with("button"))
            if (const std::string fn = el.attributeOr("function"); fn.size() > 2 && fn.front() == '_' && fn.back() == '_')
                unknown.push_back(file + ": <" + name + " id=\"" + el.attributeOr("id") + "\"> " + fn);
        for (const plat::xml::Node& c : el.childElements()) walk(c, file);
    };
    Walk(kResources + "/Designs", [&](const std::string& p) {
        if (!std::string_view(p).ends_with(".xml")) return;
        plat::xml::Document doc;
        ASSERT_TRUE(doc.load(p)) << p;
        walk(doc.documentElement(), p.substr(kResources.size() + 1));
    });
    ASSERT_FALSE(unknown.empty());
    std::erase_if(unknown, [&](const std::string& u) { return handled.count(u.substr(u.rfind(' ') + 1)) > 0; });
    EXPECT_TRUE(unknown.empty()) << "commands nothing handles:" << Join(unknown);
}

// --- event definitions ----------------------------------------------------------------

TEST(DefaultDesign, EventDefinitionsListEveryEventTheEnginesFire) {
    plat::xml::Document doc;
    ASSERT_TRUE(doc.load(kResources + "/DefEvents.xml"));
    struct Module { const char* name; int id; std::vector<std::pair<int, int>> ranges; };
    const Module kModules[] = {
        {"System", 1, {{1, 2}}},
        {"TV", 3, {{101, 117}}},
        {"Movies", 4, {{201, 211}}},
        {"Music", 5, {{301, 306}}},
        {"Photos", 6, {{401, 404}}},
        {"Custom Events", 10, {}},
    };
    const std::vector<plat::xml::Node> modules = doc.documentElement().childElements("module");
    ASSERT_EQ(modules.size(), std::size(kModules));
    for (size_t m = 0; m < modules.size(); ++m) {
        const plat::xml::Node& el = modules[m];
        EXPECT_EQ(el.attributeOr("name"), kModules[m].name);
        EXPECT_EQ(el.attributeOr("id"), std::to_string(kModules[m].id));
        std::set<int> ids;
        for (const plat::xml::Node& e : el.childElements("event")) {
            EXPECT_FALSE(e.attributeOr("name").empty());
            EXPECT_FALSE(e.attributeOr("desc").empty());
            ids.insert(static_cast<int>(plat::leadingInt(e.attributeOr("id"))));
        }
        for (const auto& [from, to] : kModules[m].ranges)
            for (int id = from; id <= to; ++id)
                EXPECT_TRUE(ids.count(id)) << kModules[m].name << " event " << id;
        for (const plat::xml::Node& p : el.selectNodes("params/param")) {
            const std::string type = p.attributeOr("type");
            EXPECT_TRUE(type == "int" || type == "string" || type == "intarray" || type == "stringarray")
                << p.attributeOr("name") << ": " << type;
        }
    }
}

// The body of the function that begins with the head (up to its closing brace at the line's
// start); empty when the source has no such function.
std::string FunctionBody(const std::string& src, const std::string& head) {
    const size_t at = src.find(head);
    if (at == std::string::npos) return {};
    const size_t end = src.find("\n}\n", at);
    return src.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// What the engines fire and fill, read from their code, against the definitions: every event
// id the code fires is defined in its module (the hundreds: system below 100, TV 1xx, movies
// 2xx, music 3xx, photos 4xx), and every parameter an engine fills is one its module declares,
// and the other way round, so that no value is dropped and no declared name stays empty.
TEST(DefaultDesign, EventDefinitionsMatchWhatTheEnginesFireAndFill) {
    plat::xml::Document doc;
    ASSERT_TRUE(doc.load(kResources + "/DefEvents.xml"));
    std::map<std::string, std::set<int>> defined;
    std::map<std::string, std::set<std::string>> declared;
    for (const plat::xml::Node& m : doc.documentElement().childElements("module")) {
        const std::string name = m.attributeOr("name");
        for (const plat::xml::Node& e : m.childElements("event"))
            defined[name].insert(static_cast<int>(plat::leadingInt(e.attributeOr("id"))));
        for (const plat::xml::Node& p : m.selectNodes("params/param")) declared[name].insert(p.attributeOr("name"));
    }
    const char* const kByHundred[] = {"System", "TV", "Movies", "Music", "Photos"};

    // 1. Event ids: the numbers of the first argument of every firing call.
    std::vector<std::string> undefined;
    size_t fired = 0;
    Walk(kSource + "/shell", [&](const std::string& p) {
        if (!std::string_view(p).ends_with(".cpp")) return;
        const std::string src = plat::readFile(p).value_or("");
        for (const char* call : {"FireEvent", "FireTVEvent", "FireSystemEvent"})
            for (const std::string& args : CallArguments(src, call)) {
                const std::string first = SplitArguments(args).front();
                for (size_t i = 0; i < first.size(); ++i) {
                    if (!std::isdigit(static_cast<unsigned char>(first[i])) ||
                        (i > 0 && (std::isalnum(static_cast<unsigned char>(first[i - 1])) || first[i - 1] == '_')))
                        continue;
                    const int id = std::atoi(first.c_str() + i);
                    while (i + 1 < first.size() && std::isdigit(static_cast<unsigned char>(first[i + 1]))) ++i;
                    if (id <= 0 || id >= 500) continue;
                    ++fired;
                    const std::string module = kByHundred[id / 100];
                    if (!defined[module].count(id))
                        undefined.push_back(module + " event " + std::to_string(id) + " (" + p.substr(kSource.size() + 1) + ")");
                }
            }
    });
    EXPECT_GE(fired, 40u);  // the scan found the engines' calls
    EXPECT_TRUE(undefined.empty()) << "events fired but not defined:" << Join(undefined);

    // 2. Parameters: the names each engine's code fills ("name%d"-style names for 1 to 10).
    struct Engine {
        const char* module;
        const char* file;
        std::vector<const char*> functions;
    };
    const Engine kEngines[] = {
        {"TV", "shell/app/src/framepicklist.cpp", {"std::string TVEventParam(", "bool CMainFrame::FireTVEvent("}},
        {"Movies", "shell/media/src/movieprovider.cpp", {"bool CMoviesDataProvider::FireEvent("}},
        {"Music", "shell/media/src/musicevents.cpp", {"bool CMusicDataProvider::FireEvent("}},
        {"Photos", "shell/media/src/photoprovider.cpp", {"bool CPhotoDataProvider::FireEvent("}},
    };
    for (const Engine& e : kEngines) {
        SCOPED_TRACE(e.module);
        const std::string src = plat::readFile(kSource + "/" + e.file).value_or("");
        std::set<std::string> filled;
        for (const char* fn : e.functions) {
            const std::string body = FunctionBody(src, fn);
            ASSERT_FALSE(body.empty()) << fn << " not found in " << e.file;
            for (const std::string& lit : StringLiterals(body)) {
                // Parameter names are lower camel case; field names, settings and log texts are not.
                if (lit.empty() || !std::islower(static_cast<unsigned char>(lit[0]))) continue;
                const size_t pct = lit.find('%');
                const std::string stem = lit.substr(0, pct);
                if (!std::all_of(stem.begin(), stem.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
                    continue;
                if (pct == std::string::npos) filled.insert(lit);
                else
                    for (int i = 1; i <= 10; ++i) filled.insert(stem + std::to_string(i));
            }
        }
        std::vector<std::string> undeclared, unfilled;
        for (const std::string& n : filled)
            if (!declared[e.module].count(n)) undeclared.push_back(n);
        for (const std::string& n : declared[e.module])
            if (!filled.count(n)) unfilled.push_back(n);
        EXPECT_TRUE(undeclared.empty()) << "filled but not declared:" << Join(undeclared);
        EXPECT_TRUE(unfilled.empty()) << "declared but never filled:" << Join(unfilled);
    }
}

}  // namespace
