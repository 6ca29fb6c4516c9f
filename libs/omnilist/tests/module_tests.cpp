// The module as a list provider uses it: loaded from the stage's Components folder, every
// export bound by name, the catalogue scanned from folder trees that each test builds.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <ostream>
#include <fstream>
#include <string>
#include <vector>

#include "ndx_test.h"
#include "omnilist/omnilist.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/base/text.h"

namespace fs = std::filesystem;

namespace {

// Both the constructor of Module and the dlopen probe in UnloadsWhenFreed use this path. They must
// name the same file, or the probe would look for a library that was never loaded.
const std::string kModulePath = std::string(NDX_STAGE_DIR) + "/Components/Omnilist.so";

// The function pointers lead into the code of lib, so none may be called once the Module is gone.
struct Module {
    plat::Library lib;
    omnilist::InitDataFn InitData = nullptr;
    omnilist::ClearDataFn ClearData = nullptr;
    omnilist::GetGenresFn GetGenres = nullptr;
    omnilist::FilterFn Filter = nullptr;
    omnilist::GetDataCountFn GetDataCount = nullptr;
    omnilist::GetDataTextFn GetDataText = nullptr;
    omnilist::GetDataImageFn GetDataImage = nullptr;
    omnilist::GetDataInfoFn GetDataInfo = nullptr;
    omnilist::GetDataRealIndexFn GetDataRealIndex = nullptr;
    omnilist::GetFilesCountFn GetFilesCount = nullptr;
    omnilist::GetDataFileFn GetDataFile = nullptr;
    omnilist::GetDataFileTextFn GetDataFileText = nullptr;
    omnilist::OnKeyFn OnKey = nullptr;
    omnilist::OnCommandFn OnCommand = nullptr;
    omnilist::OnSelChangedFn OnSelChanged = nullptr;
    omnilist::OnSearchReqFn OnSearchReq = nullptr;
    omnilist::ChangePickListFn ChangePickList = nullptr;
    omnilist::GetPickListIdFn GetPickListId = nullptr;
    omnilist::ClearSelectedFn ClearSelected = nullptr;
    omnilist::IsFileSelectedFn IsFileSelected = nullptr;
    omnilist::AddToSelectedFn AddToSelected = nullptr;
    omnilist::RemoveFromSelectedFn RemoveFromSelected = nullptr;
    omnilist::SetQueueModeFn SetQueueMode = nullptr;
    // Names of the exports that were not found. They are collected instead of stopping at the
    // first, so that SetUp can report the whole list in one message.
    std::vector<std::string> missing;

    // F is deduced from the member, so the signature comes from the omnilist typedef and only the
    // name ties it to the export. A name that is not found leaves the pointer null, and calling it
    // would crash; SetUp therefore stops on a non-empty missing list.
    template <class F> void bind(F& f, const char* name) {
        f = lib.function<F>(name);
        if (!f) missing.push_back(name);
    }

    Module() {
        // A failure is not reported here because gtest's ASSERT macros cannot be used in a
        // constructor. Users of Module check lib.loaded() before their first call.
        lib.load(kModulePath);
        bind(InitData, "InitData");
        bind(ClearData, "ClearData");
        bind(GetGenres, "GetGenres");
        bind(Filter, "Filter");
        bind(GetDataCount, "GetDataCount");
        bind(GetDataText, "GetDataText");
        bind(GetDataImage, "GetDataImage");
        bind(GetDataInfo, "GetDataInfo");
        bind(GetDataRealIndex, "GetDataRealIndex");
        bind(GetFilesCount, "GetFilesCount");
        bind(GetDataFile, "GetDataFile");
        bind(GetDataFileText, "GetDataFileText");
        bind(OnKey, "OnKey");
        bind(OnCommand, "OnCommand");
        bind(OnSelChanged, "OnSelChanged");
        bind(OnSearchReq, "OnSearchReq");
        bind(ChangePickList, "ChangePickList");
        bind(GetPickListId, "GetPickListId");
        bind(ClearSelected, "ClearSelected");
        bind(IsFileSelected, "IsFileSelected");
        bind(AddToSelected, "AddToSelected");
        bind(RemoveFromSelected, "RemoveFromSelected");
        bind(SetQueueMode, "SetQueueMode");
    }
};

// A folder tree below the test's own home.
class Tree {
public:
    // Trees made this way stay on disk after the test and are wiped by the next Tree of the same
    // name. Two trees alive at once therefore need different names, as rootA and rootB have.
    explicit Tree(const std::string& name) : Tree(ndx::test::home() + "/" + name, false) {}
    // A tree of this process on a file system held in memory, removed with the tree (in the
    // test's home where there is none). Creating and removing ten thousand folders on the
    // disk cost 20-40 s on a busy machine, most of it waiting for the journal; the module
    // reads them the same either way.
    static Tree InMemory(const std::string& name) {
        struct statfs st {};
        // The folder may exist without being a memory file system or without being writable, so
        // all three checks must pass before it is used. The process id in the name keeps test
        // processes that run side by side from wiping each other's trees.
        if (::statfs("/dev/shm", &st) == 0 && st.f_type == TMPFS_MAGIC && ::access("/dev/shm", W_OK) == 0)
            return Tree("/dev/shm/ndx-omnilist-" + std::to_string(::getpid()) + "-" + name, true);
        return Tree(name);
    }
    ~Tree() {
        std::error_code ec;
        // The error_code overload is needed because an exception leaving a destructor would end
        // the test program.
        if (removed_) fs::remove_all(root_, ec);
    }
    // A copy would remove the folder while the other object still uses it. InMemory can return a
    // Tree by value all the same, because C++17 builds the returned object directly in the
    // caller's variable.
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;
    const std::string& root() const { return root_; }
    std::string path(const std::string& rel) const { return rel.empty() ? root_ : root_ + "/" + rel; }
    // Returns the tree itself so that calls can be chained.
    Tree& dir(const std::string& rel) {
        fs::create_directories(path(rel));
        return *this;
    }
    // Missing parent folders are created first, since ofstream does not create them:
    // "Film/CD1/a.avi" makes Film and Film/CD1. Bytes are written as given, zero bytes included,
    // which the "Cut" description relies on.
    Tree& file(const std::string& rel, const std::string& bytes = "") {
        fs::create_directories(fs::path(path(rel)).parent_path());
        std::ofstream(path(rel), std::ios::binary) << bytes;
        return *this;
    }
    // The target is stored as written and resolved from the folder that holds the link, so
    // "Film/up" with ".." leads to the tree's root. The parent folder is not created here and has
    // to exist already.
    Tree& link(const std::string& rel, const std::string& target) {
        fs::create_directory_symlink(target, path(rel));
        return *this;
    }

private:
    // Leftovers of an earlier run are removed before the root is created, so a tree starts empty.
    // The body uses root_ because the parameter has been moved from.
    Tree(std::string root, bool removed) : root_(std::move(root)), removed_(removed) {
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    std::string root_;
    // True only for trees from InMemory; the destructor then deletes the folder.
    bool removed_;
};

// gtest builds a new fixture for every test, so each one loads the library through its own Module.
class OmnilistTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The load error is checked first, as it explains why exports would be missing. A fatal
        // failure in SetUp makes gtest skip the test body, so no null pointer gets called.
        ASSERT_TRUE(m.lib.loaded()) << m.lib.error();
        ASSERT_TRUE(m.missing.empty()) << plat::join(m.missing, ", ");
        m.ClearSelected();
        m.SetQueueMode(0);
    }

    // Filter has to follow InitData, because the view has no rows until it runs
    // (ShellProviderOrder checks this). The 1 keeps items without files in the view.
    void Scan(const std::string& paths, int scanType, const std::string& ext = "*", const std::string& excl = "",
              const std::string& desc = "xml", const std::string& skip = "") {
        m.InitData(paths.c_str(), ext.c_str(), excl.c_str(), 0, scanType, 0, desc.c_str(), skip.c_str());
        m.Filter("Genre", "", 1);
    }

    // Every row as "title: file, file" with paths below base shortened.
    std::vector<std::string> Rows(const std::string& base) {
        std::vector<std::string> out;
        // A row is a position in the filtered view, while the text and file exports take an index
        // into the whole list; GetDataRealIndex converts one into the other.
        for (int row = 0; row < m.GetDataCount(); ++row) {
            int ri = m.GetDataRealIndex(row);
            std::string line = std::string(m.GetDataText(ri, "[%Title%]")) + ":";
            for (int f = 0; f < m.GetFilesCount(ri); ++f) {
                std::string p = m.GetDataFile(ri, f);
                // rfind with position 0 is a prefix test. Callers pass the root with its final
                // slash, so the rest is a relative path such as "Film/c.avi".
                if (p.rfind(base, 0) == 0) p = p.substr(base.size());
                // An item without files keeps the bare colon, as in "Pop:".
                line += (f ? ", " : " ") + p;
            }
            out.push_back(line);
        }
        return out;
    }

    // Titles in view order. An item whose description parses but has no title contributes an empty
    // string, which is not dropped.
    std::vector<std::string> Titles() {
        std::vector<std::string> out;
        for (int row = 0; row < m.GetDataCount(); ++row)
            out.push_back(m.GetDataText(m.GetDataRealIndex(row), "[%Title%]"));
        return out;
    }

    Module m;
};

using Lines = std::vector<std::string>;

// Test names from case texts: letters and digits only.
std::string Label(const std::string& text) {
    // The cast matters because isalnum is undefined for negative char values, which UTF-8 bytes
    // can be. For example, "wma;*_x_*" becomes "wma___x__".
    std::string out;
    for (char c : text) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return out.empty() ? "empty" : out;
}

TEST_F(OmnilistTest, ShellProviderOrder) {
    Tree t("order");
    t.file("Films/Heat/heat.avi")
        .file("Films/Heat/folder.jpg")
        .file("Films/Heat/info.xml",
              "<Movie><Title>Heat</Title><Genres><Genre>Crime</Genre><Genre>Drama</Genre></Genres></Movie>")
        .file("Films/Alien/alien.avi")
        .file("Films/Alien/info.xml", "<Movie><Title>Alien</Title><Genres><Genre>SciFi</Genre></Genres></Movie>")
        .dir("Films/Empty");
    std::string films = t.path("Films");
    m.InitData(films.c_str(), "avi", "", 1, 1, 1, "xml", "");
    // The genre list is ready right after InitData, but the view stays empty until the first
    // Filter.
    EXPECT_EQ(m.GetDataCount(), 0);
    EXPECT_STREQ(m.GetGenres(), "Crime;Drama;SciFi");

    // With 0 as the last argument the folder Empty, which holds no avi file, is left out, so two
    // of three items remain. The next call shows that "drama" finds the genre "Drama".
    m.Filter("Genre", "", 0);
    ASSERT_EQ(m.GetDataCount(), 2);
    m.Filter("Genre", "drama", 0);
    ASSERT_EQ(m.GetDataCount(), 1);
    int ri = m.GetDataRealIndex(0);
    // The view has a single row, yet the index still counts the two items that the filter hides.
    EXPECT_EQ(ri, 2);  // Alien, Empty, Heat
    EXPECT_STREQ(m.GetDataText(ri, "[%Title%]"), "Heat");
    EXPECT_EQ(m.GetDataImage(ri, "[%image%]"), films + "/Heat/folder.jpg");
    EXPECT_NE(std::string(m.GetDataInfo(ri)).find("<Genre>Crime</Genre>"), std::string::npos);
    ASSERT_EQ(m.GetFilesCount(ri), 1);
    std::string file = m.GetDataFile(ri, 0);
    EXPECT_EQ(file, films + "/Heat/heat.avi");
    EXPECT_STREQ(m.GetDataFileText(ri, 0, "[%selstatus%] [%filename%]"), "0 heat.avi");

    EXPECT_EQ(m.AddToSelected(file.c_str()), 0);
    // CFileRec gives 1 only when queue mode is on and the path is selected.
    EXPECT_STREQ(m.GetDataFileText(ri, 0, "[%selstatus%] [%filename%]"), "1 heat.avi");
    EXPECT_FALSE(m.OnKey(13));
    EXPECT_FALSE(m.OnCommand("_mdl_play_"));
    EXPECT_FALSE(m.OnSelChanged(0));
    m.OnSearchReq("x", 1);
    m.ChangePickList("_f_", "_id_");
    EXPECT_STREQ(m.GetPickListId("_f_"), "");
    EXPECT_FALSE(m.SetQueueMode(0));
    // The file is still selected; the status drops to 0 because queue mode is now off.
    EXPECT_STREQ(m.GetDataFileText(ri, 0, "[%selstatus%]"), "0");
    // The low byte of 0x100 is zero, so this fails if the mode is ever narrowed to eight bits
    // before it is tested.
    EXPECT_TRUE(m.SetQueueMode(0x100));
    EXPECT_TRUE(m.IsFileSelected(file.c_str()));
    m.RemoveFromSelected(file.c_str());
    EXPECT_FALSE(m.IsFileSelected(file.c_str()));
    m.ClearData();
    EXPECT_EQ(m.GetDataCount(), 0);
}

// The provider frees the library when it goes; nothing may keep it mapped.
TEST(OmnilistModule, UnloadsWhenFreed) {
    {
        // The inner block ends the Module's life before the probe below runs.
        Module m;
        ASSERT_TRUE(m.lib.loaded()) << m.lib.error();
        std::string root = ndx::test::home();
        // The library does real work first, so the check covers one that has been used and not
        // merely loaded.
        m.InitData(root.c_str(), "*", "", 0, 1, 0, "xml", "");
        m.Filter("Genre", "", 1);
        EXPECT_STREQ(m.GetGenres(), "");
    }
    // RTLD_NOLOAD loads nothing: it returns a handle only if the library is still mapped. Such a
    // handle counts as a new reference, hence the dlclose.
    void* h = dlopen(kModulePath.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    EXPECT_EQ(h, nullptr);
    if (h) dlclose(h);
}

struct ScanCase {
    int scanType;
    Lines rows;
};
// gtest finds PrintTo through the argument's namespace, so it must stay beside ScanCase. Without
// it a failing case would be printed as raw bytes.
void PrintTo(const ScanCase& c, std::ostream* os) { *os << "type" << c.scanType; }

class ScanTypeTest : public OmnilistTest, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(ScanTypeTest, ListsTheTree) {
    Tree t("scan");
    t.file("x.mp3")
        .file("notes.txt")
        .file("Film/CD1/a.avi")
        .file("Film/CD2/b.avi")
        .file("Film/c.avi")
        .file("Film/cover.png")
        .dir("Y")
        .file("Genres/Rock/r.mp3")
        .dir("Genres/Pop")
        .file("Zed/z.avi");
    // Genres is named as a folder to look through, so Rock and Pop become items themselves. The
    // extension list keeps notes.txt out.
    Scan(t.root(), GetParam().scanType, "avi;mp3", "", "xml", "Genres");
    EXPECT_EQ(Rows(t.root() + "/"), GetParam().rows);
}

// Type 0 gives each folder as its own single file. Type 1 lists the matching files below it, with
// c.avi sorted ahead of the CD folders, and leaves Pop and Y without files. Type 2 also takes
// x.mp3 from the root as an item. Type 7 is expected to give the same rows as type 0.
INSTANTIATE_TEST_SUITE_P(
    Types, ScanTypeTest,
    ::testing::Values(ScanCase{0, {"Film: Film", "Pop: Genres/Pop", "Rock: Genres/Rock", "Y: Y", "Zed: Zed"}},
                      ScanCase{1, {"Film: Film/c.avi, Film/CD1/a.avi, Film/CD2/b.avi", "Pop:",
                                   "Rock: Genres/Rock/r.mp3", "Y:", "Zed: Zed/z.avi"}},
                      ScanCase{2, {"Film: Film", "Pop: Genres/Pop", "Rock: Genres/Rock", "x.mp3: x.mp3", "Y: Y",
                                   "Zed: Zed"}},
                      ScanCase{7, {"Film: Film", "Pop: Genres/Pop", "Rock: Genres/Rock", "Y: Y", "Zed: Zed"}}));

struct ExtCase {
    const char* extensions;
    const char* excluded;
    Lines accepted;
};
void PrintTo(const ExtCase& c, std::ostream* os) { *os << Label(std::string(c.extensions) + "_x_" + c.excluded); }

class ExtensionTest : public OmnilistTest, public ::testing::WithParamInterface<ExtCase> {};

TEST_P(ExtensionTest, AcceptsFiles) {
    Tree t("ext");
    for (const char* f : {"a.mp3", "b.WMA", "c.mp3.txt", "folder.jpg", "x.folder.jpg", "Folder.JPG.bak"}) t.file(f);
    // Scan type 2 turns files in the root into items titled by file name, so the titles show which
    // files were accepted.
    Scan(t.root(), 2, GetParam().extensions, GetParam().excluded);
    EXPECT_EQ(Titles(), GetParam().accepted);
}

// An entry without a dot matches inside a longer name too: mp3 accepts c.mp3.txt and a refused jpg
// drops Folder.JPG.bak. An entry with a dot stands for the full name, so folder.jpg does not
// accept x.folder.jpg. Blanks around entries and empty entries are ignored. Refusal beats
// acceptance, and an empty list accepts nothing.
INSTANTIATE_TEST_SUITE_P(
    Entries, ExtensionTest,
    ::testing::Values(ExtCase{"mp3;wma", "", {"a.mp3", "b.WMA", "c.mp3.txt"}},
                      ExtCase{"mp3;wma", "txt", {"a.mp3", "b.WMA"}},
                      ExtCase{"  MP3;;WMA \t", "", {"a.mp3", "b.WMA", "c.mp3.txt"}},
                      ExtCase{"folder.jpg", "", {"folder.jpg"}},
                      ExtCase{"*", "jpg", {"a.mp3", "b.WMA", "c.mp3.txt"}},
                      // Refused kinds are compared as given: capitals never match a kind.
                      ExtCase{"*", "JPG;TXT",
                              {"a.mp3", "b.WMA", "c.mp3.txt", "folder.jpg", "Folder.JPG.bak", "x.folder.jpg"}},
                      ExtCase{"*", "FOLDER.jpg", {"a.mp3", "b.WMA", "c.mp3.txt", "Folder.JPG.bak", "x.folder.jpg"}},
                      ExtCase{"wma;*", "*", {}},
                      ExtCase{"", "", {}}));

TEST_F(OmnilistTest, SkipFoldersAreLookedThrough) {
    Tree t("skip");
    t.dir("A").dir("genres/Rock").dir("genres/Pop").dir("genres/Sub/Deep").dir("Z");
    // Names match without regard to case, and Sub is looked through although it lies inside
    // another such folder, which is how Deep gets into the list. The entry x matches no folder and
    // changes nothing.
    Scan(t.root(), 0, "*", "", "xml", "x;GENRES;sub");
    EXPECT_EQ(Titles(), (Lines{"A", "Deep", "Pop", "Rock", "Z"}));
}

TEST_F(OmnilistTest, PictureOrderAndCase) {
    Tree t("pic");
    t.file("Film/cover.png").file("Film/back.jpg");
    t.file("Gif/z.PNG").file("Gif/a.GIF").file("Gif/b.bmp.txt");
    t.file("Jpg/B.JPG").file("Jpg/a.jpg");
    // Neither entry may count as a picture: a.txt is of the wrong kind and sub.jpg is a folder.
    t.file("None/a.txt").dir("None/sub.jpg");
    Scan(t.root(), 0);
    std::vector<std::string> images;
    for (int ri = 0; ri < 4; ++ri) images.push_back(m.GetDataImage(ri, "[%image%]"));
    // The first picture by name, ignoring case, is expected: back before cover, a.GIF before
    // z.PNG, a.jpg before B.JPG.
    EXPECT_EQ(images, (Lines{t.path("Film/back.jpg"), t.path("Gif/a.GIF"), t.path("Jpg/a.jpg"), ""}));
    EXPECT_STREQ(m.GetDataImage(0, "[%Image%]"), "");
}

TEST_F(OmnilistTest, DescriptionsGiveTitlesAndGenres) {
    Tree t("desc");
    t.file("Alpha/info.xml", "<Movie><Title>Zulu</Title><Genres><Genre>Rock</Genre></Genres></Movie>")
        .file("Beta/info.xml", "<Movie><Year>2000</Year></Movie>")
        .file("Gamma/info.txt", "just text")
        .file("Delta/b.nfo", "<M><Title>Nfo first</Title></M>")
        .file("Delta/a.xml", "<M><Title>Xml second</Title></M>")
        .file("Eps/info.xml", std::string("<M><Title>Cut</Title></M>\0garbage", 33))
        .file("Fox/info.xml", "<M><Genres/></M>");
    Scan(t.root(), 0, "*", "", "nfo;txt;xml");
    // Beta and Fox have a parsed description without a title, which gives an empty title that
    // sorts first. Gamma's text is not XML, so LookupIn falls back to the item's own title. Delta
    // shows that the order of the kinds decides: nfo comes before xml in the list, although a.xml
    // comes first by name.
    EXPECT_EQ(Titles(), (Lines{"", "", "Cut", "Gamma", "Nfo first", "Zulu"}));
    EXPECT_STREQ(m.GetDataInfo(3), "just text");
    // The explicit length 33 keeps the zero byte in the file: 25 characters of XML, the zero and 7
    // of "garbage". The description is expected to end at the zero.
    EXPECT_STREQ(m.GetDataInfo(2), "<M><Title>Cut</Title></M>");
    EXPECT_STREQ(m.GetDataText(0, "[%Year%]"), "2000");
    // Without a description the extensions find nothing.
    Scan(t.root(), 0, "*", "", "");
    EXPECT_EQ(Titles(), (Lines{"Alpha", "Beta", "Delta", "Eps", "Fox", "Gamma"}));
    EXPECT_STREQ(m.GetDataInfo(0), "");
}

TEST_F(OmnilistTest, OneSortedListAcrossRoots) {
    Tree a("rootA"), b("rootB");
    a.dir("Mango").dir("apple").dir("Zoo");
    b.dir("banana").dir("Kiwi").dir("Apple");
    // The empty entries and the missing folder add nothing. "apple" and "Apple" are equal when
    // case is ignored; both stay, the one from the first root in front.
    Scan(";" + a.root() + ";;" + b.root() + ";" + ndx::test::home() + "/missing;", 0);
    EXPECT_EQ(Titles(), (Lines{"apple", "Apple", "banana", "Kiwi", "Mango", "Zoo"}));
}

struct FilterCase {
    const char* tagName;
    const char* tagValue;
    int32_t keepEmpty;
    Lines titles;
};
// The null checks are needed because building a std::string from a null pointer is undefined.
void PrintTo(const FilterCase& c, std::ostream* os) {
    *os << Label(std::string(c.tagName ? c.tagName : "null") + "_" + (c.tagValue ? c.tagValue : "null") + "_" +
                 std::to_string(c.keepEmpty));
}

class FilterTest : public OmnilistTest, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(FilterTest, Rows) {
    Tree t("filter");
    const char* rock = "<M><Genres><Genre>Jazz</Genre><Genre>Rock</Genre></Genres></M>";
    t.file("A/a.mp3").file("A/i.xml", rock);
    t.file("B/i.xml", rock);  // no files
    t.file("C/c.mp3").file("C/i.xml", "<M><Genres><Genre>Pop</Genre></Genres></M>");
    t.file("D/d.mp3");
    m.InitData(t.root().c_str(), "mp3", "", 0, 1, 0, "xml", "");
    const FilterCase& c = GetParam();
    m.Filter(c.tagName, c.tagValue, c.keepEmpty);
    // A, B and C sort first (their descriptions have no title), in the order found.
    std::vector<std::string> got;
    // The real index 0 to 3 picks the item's letter.
    for (int row = 0; row < m.GetDataCount(); ++row) got.push_back(std::string(1, "ABCD"[m.GetDataRealIndex(row)]));
    EXPECT_EQ(got, c.titles);
}

// B has the rock genre but no files, so it shows only when empty items are kept. The value 0x100
// is expected to drop B just as 0 does, unlike SetQueueMode, which takes 0x100 as on. A null or
// empty tag name means no genre limit even when a value is given, while the unknown tag Mood
// matches nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, FilterTest,
    ::testing::Values(FilterCase{"Genre", "", 0, {"A", "C", "D"}}, FilterCase{"Genre", "", 1, {"A", "B", "C", "D"}},
                      FilterCase{nullptr, nullptr, 0x100, {"A", "C", "D"}},
                      FilterCase{"Genre", "rock", 0, {"A"}}, FilterCase{"GENRE", "ROCK", 1, {"A", "B"}},
                      FilterCase{"Genre", "pop", 0, {"C"}}, FilterCase{"Genre", "Blues", 1, {}},
                      FilterCase{"Mood", "rock", 1, {}}, FilterCase{"", "rock", 0, {"A", "C", "D"}}));

TEST_F(OmnilistTest, GenresFirstSpellingWins) {
    Tree t("genres");
    t.file("1/i.xml", "<M><Title>1</Title><Genres><Genre>Rock</Genre><Genre>jazz</Genre></Genres></M>")
        .file("2/i.xml", "<M><Title>2</Title><Genres><Genre>rock</Genre><Genre>Blues</Genre></Genres></M>")
        .file("3/i.xml", "<M><Title>3</Title><Genres><Genre>Jazz</Genre><Genre>Ärger</Genre></Genres></M>")
        .file("4/i.xml", "<M><Title>4</Title><Genres><Genre>äRGER</Genre><Genre>Zydeco</Genre></Genres></M>");
    Scan(t.root(), 0);
    m.Filter("Genre", "jazz", 1);  // the genre list is not limited to the view
    // Spellings that differ only in case are one genre, shown as the first item has it: "Rock"
    // hides "rock", and "Ärger" hides "äRGER". Accented letters sort after z.
    EXPECT_STREQ(m.GetGenres(), "Blues;jazz;Rock;Zydeco;Ärger");
    m.ClearData();
    EXPECT_STREQ(m.GetGenres(), "");
}

TEST_F(OmnilistTest, Selection) {
    // The result is the path's position in the selection; adding a path again returns its old
    // position and adds nothing.
    EXPECT_EQ(m.AddToSelected("/m/a.mp3"), 0);
    EXPECT_EQ(m.AddToSelected("/m/b.mp3"), 1);
    EXPECT_EQ(m.AddToSelected("/m/a.mp3"), 0);
    EXPECT_EQ(m.AddToSelected("/m/c.mp3"), 2);
    EXPECT_TRUE(m.IsFileSelected("/m/a.mp3"));
    EXPECT_FALSE(m.IsFileSelected("/m/A.mp3"));
    m.RemoveFromSelected("/m/b.mp3");
    m.RemoveFromSelected("/m/missing.mp3");
    EXPECT_FALSE(m.IsFileSelected("/m/b.mp3"));
    // Removing b closed the gap, leaving a at 0 and c at 1, so d gets position 2.
    EXPECT_EQ(m.AddToSelected("/m/d.mp3"), 2);
    // The selection outlives the item list.
    Tree t("sel");
    t.dir("A");
    Scan(t.root(), 0);
    m.ClearData();
    EXPECT_TRUE(m.IsFileSelected("/m/c.mp3"));
    m.ClearSelected();
    EXPECT_FALSE(m.IsFileSelected("/m/c.mp3"));
    EXPECT_FALSE(m.IsFileSelected(nullptr));
}

TEST_F(OmnilistTest, TemplatesThroughExports) {
    Tree t("tmpl");
    t.file("Heat/info.xml",
           "<Movie><Title>Heat</Title><Year>1995</Year><Cast>"
           "<Actor><Name>Al</Name><Role>Vincent</Role></Actor><Actor><Name>Bob</Name></Actor></Cast></Movie>")
        .file("Heat/a.avi")
        .file("Solo/s.avi");
    m.InitData(t.root().c_str(), "avi", "", 0, 2, 0, "xml", "");
    m.Filter("Genre", "", 0);
    ASSERT_EQ(m.GetDataCount(), 2);
    EXPECT_STREQ(m.GetDataText(0, "[%Title%]{ ([%Year%])}"), "Heat (1995)");
    // Solo has no description, so the year is empty and the whole group goes, with its space and
    // brackets.
    EXPECT_STREQ(m.GetDataText(1, "[%Title%]{ ([%Year%])}"), "Solo");
    // The inner text is filled once for each Actor and the results are joined with a line break.
    // Bob has no Role, so RemovePlaceholders drops that placeholder but leaves the text before it,
    // trailing space included.
    EXPECT_STREQ(m.GetDataText(0, "[%Cast/Actor[%Name%] as [%Role%]%]"), "Al as Vincent\r\nBob as ");
    EXPECT_STREQ(m.GetDataText(0, "{[%isdirectory%]}[%nl%]"), "1\r\n");
}

TEST_F(OmnilistTest, CachedTextOutlivesOtherItems) {
    Tree t("cache");
    t.file("A/i.xml", "<M><Title>A</Title><Year>1</Year></M>").file("B/i.xml", "<M><Title>B</Title><Year>2</Year></M>");
    Scan(t.root(), 0);
    const char* a = m.GetDataText(0, "[%Title%] [%Year%]");
    EXPECT_STREQ(m.GetDataText(1, "[%Title%] [%Year%]"), "B 2");
    EXPECT_STREQ(m.GetDataText(1, "[%Year%]"), "2");
    EXPECT_STREQ(a, "A 1");
    // This compares addresses, not text: the same template on the same item must return the cached
    // string itself.
    EXPECT_EQ(m.GetDataText(0, "[%Title%] [%Year%]"), a);
    // Another template replaces this item's cached text, so a must not be read from here on.
    EXPECT_STREQ(m.GetDataText(0, "[%Year%]"), "1");
    EXPECT_STREQ(m.GetDataText(0, "[%Title%] [%Year%]"), "A 1");
}

TEST_F(OmnilistTest, IndexesOutsideTheLists) {
    Tree t("range");
    t.file("A/a.mp3");
    Scan(t.root(), 1);
    ASSERT_EQ(m.GetDataCount(), 1);
    // The list has one item with one file, so 1 is the first index past the end of both.
    for (int bad : {-1, 1, 1 << 30}) {
        EXPECT_EQ(m.GetDataRealIndex(bad), -1);
        EXPECT_STREQ(m.GetDataText(bad, "[%Title%]"), "");
        EXPECT_STREQ(m.GetDataImage(bad, "[%image%]"), "");
        EXPECT_STREQ(m.GetDataInfo(bad), "");
        EXPECT_EQ(m.GetFilesCount(bad), 0);
        EXPECT_STREQ(m.GetDataFile(bad, 0), "");
        EXPECT_STREQ(m.GetDataFile(0, bad), "");
        EXPECT_STREQ(m.GetDataFileText(0, bad, "[%filename%]"), "");
    }
    EXPECT_STREQ(m.GetDataText(0, nullptr), "");
    EXPECT_STREQ(m.GetDataFileText(0, 0, "[%filename%]"), "a.mp3");
}

TEST_F(OmnilistTest, AccentedNamesAndLatin1Descriptions) {
    Tree t("accents");
    t.dir("Zebra").dir("ärger").dir("Äpfel").dir("apfel").dir("Öl");
    // The description is stored in Latin-1, where C4 and E4 are Ä and ä; titles and genres must
    // come out as UTF-8. The hex escapes end correctly only because the letters after them, s and
    // r, are not hex digits.
    t.file("Ölwechsel/i.xml",
           "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
           "<M><Title>\xC4sop</Title><Genres><Genre>M\xE4rchen</Genre></Genres></M>");
    t.file("Zebra/i.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><M><Title>zebra</Title>"
                          "<Genres><Genre>MÄRCHEN</Genre><Genre>Fabel</Genre></Genres></M>");
    Scan(t.root(), 0);
    EXPECT_EQ(Titles(), (Lines{"apfel", "zebra", "Äpfel", "ärger", "Äsop", "Öl"}));
    EXPECT_STREQ(m.GetGenres(), "Fabel;MÄRCHEN");
    m.Filter("Genre", "märchen", 1);
    EXPECT_EQ(Titles(), (Lines{"zebra", "Äsop"}));
    // The title comes from the description, but the path keeps the folder's real name.
    EXPECT_EQ(std::string(m.GetDataFile(m.GetDataRealIndex(1), 0)), t.path("Ölwechsel"));
}

TEST_F(OmnilistTest, LinkLoopsAreNotFollowed) {
    Tree t("loop");
    t.file("Film/a.avi").link("Film/up", "..").link("Film/self", ".").file("Film/Sub/b.avi");
    t.dir("Genres/Rock").link("Genres/Back", "..");
    // Back and up are listed as folders to look through, which would send the scan round in
    // circles if links were followed. Each file must therefore appear just once.
    Scan(t.root(), 1, "avi", "", "xml", "Genres;Back;up");
    EXPECT_EQ(Rows(t.root() + "/"), (Lines{"Film: Film/a.avi, Film/Sub/b.avi", "Rock:"}));
}

TEST_F(OmnilistTest, DeepNestingStopsBelowTheLimit) {
    Tree t("deep");
    std::string rel = "Item";
    for (int level = 2; level <= 70; ++level) {
        rel += "/d";
        // Item is level 1 and has no file of its own; each level from 2 to 70 holds one file
        // numbered after it. Following 64 levels thus finds f2 to f64, which is 63 files.
        t.file(rel + "/f" + std::to_string(level) + ".mp3");
    }
    Scan(t.root(), 1, "mp3");
    ASSERT_EQ(m.GetDataCount(), 1);
    // The item folder lies one level below the root; 64 levels are followed. Each
    // folder's "d" comes before its file, so the deepest file is listed first.
    ASSERT_EQ(m.GetFilesCount(0), 63);
    EXPECT_EQ(plat::fileName(m.GetDataFile(0, 0)), "f64.mp3");
    EXPECT_EQ(plat::fileName(m.GetDataFile(0, 62)), "f2.mp3");
}

TEST_F(OmnilistTest, TenThousandFolders) {
    Tree t = Tree::InMemory("many");
    // Folders are made in falling order, so a sorted list cannot come from creation order alone.
    // The leading zeros make name order the same as number order.
    for (int i = 0; i < 10000; ++i) fs::create_directory(t.path(plat::strprintf("F%05d", 9999 - i)));
    Scan(t.root(), 0);
    ASSERT_EQ(m.GetDataCount(), 10000);
    EXPECT_STREQ(m.GetDataText(0, "[%Title%]"), "F00000");
    EXPECT_STREQ(m.GetDataText(9999, "[%Title%]"), "F09999");
}

}  // namespace
