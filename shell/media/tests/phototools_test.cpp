// The photo view's tools over real picture trees: the tools menu and its keyboard edits (new
// album, album and photo titles, password), deleting a photo, the thumbnail reload, the
// catalogue menu and the import view's opening, on a frame window that answers menus and
// messages.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "photofixture.h"
#include "providers/filebrowser.h"
#include "skin/srchkeyboard.h"

namespace {

using Names = std::vector<std::string>;
using Lines = std::vector<std::pair<int, std::string>>;
using photo_test::Cat;
using photo_test::PhotoStage;

// The names of a folder, sorted.
Names Listing(const std::string& folder) {
    Names n = photo_test::ListingOrder(folder);
    std::sort(n.begin(), n.end());
    return n;
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A stage with one catalogue of the entries, loaded.
struct ToolStage {
    PhotoStage s;
    std::string root;
    CPhotoDataProvider* p = nullptr;
    ToolStage(const std::string& name, const std::vector<photo_test::Entry>& entries) : s(name) {
        root = s.Tree("cat", entries);
        s.Catalogues({Cat("Tools", root)});
        Reload();
    }
    void Reload() {
        p = &s.Provider();
        p->InitData();
    }
    Names Titles() const { return PhotoStage::Titles(*p); }
    int Cursor() { return s.List().m_nCurIndex; }
    // The tools menu with the cursor on index, the id chosen (-1: cancelled).
    bool Tools(int index, int choice) {
        p->MoveCursor(index);
        s.frame.choices = {choice};
        return p->OnCommand("_photos_tools_", 0);
    }
};

// --- the tools menu ----------------------------------------------------------------------------

// The menu over the list window in the design's popup style: import, new album and password
// always, then the album's title on an album, the photo's title and delete on a photo; the
// first line selected. Nothing shows for an empty list.
TEST(PhotoTools, ToolsMenuLinesByTheRowUnderTheCursor) {
    ToolStage t("toolsmenu", {{"IMG_01.jpg"}, {"Album/a.png"}});
    ASSERT_EQ(t.Titles(), (Names{"Album", "IMG_01.jpg"}));
    auto lines = [](std::initializer_list<std::pair<int, const char*>> l) {
        Lines out;
        for (const auto& [id, text] : l) out.emplace_back(id, SkinTranslate(text));
        return out;
    };
    const Lines always = lines({{1, "@Import Photos"}, {2, "@Add Photo Album"}, {24, "@Set Catalog Password"}});
    Lines onAlbum = always, onPhoto = always;
    onAlbum.emplace_back(5, SkinTranslate("@Edit Album Title"));
    onPhoto.emplace_back(3, SkinTranslate("@Edit Photo Title"));
    onPhoto.emplace_back(4, SkinTranslate("@Delete Photo"));
    struct Case {
        int cursor;
        Lines want;
    } cases[] = {{0, onAlbum}, {1, onPhoto}, {7, always}};
    for (const Case& c : cases) {
        t.s.frame.menus.clear();
        EXPECT_FALSE(t.Tools(c.cursor, -1)) << c.cursor;
        ASSERT_EQ(t.s.frame.menus.size(), 1u) << c.cursor;
        const photo_test::MenuSeen& m = t.s.frame.menus[0];
        EXPECT_EQ(m.title, SkinTranslate("@Photo Tools"));
        EXPECT_EQ(m.lines, c.want) << c.cursor;
        EXPECT_EQ(m.preselected, 0);
        EXPECT_TRUE(m.styled);
    }
    // An empty list: no menu, the command reports done.
    t.s.frame.menus.clear();
    CPhotoDataProvider& empty = t.s.Provider();
    EXPECT_TRUE(empty.OnCommand("_PHOTOS_TOOLS_", 0));
    EXPECT_TRUE(t.s.frame.menus.empty());
}

// "Edit Photo Title" offers the title without its extension; "Beach: day 1" renames the file
// to "Beach  day 1.jpg" (the colon a blank) and the row, placed by its new title, shows the
// name without ".jpg" under the cursor. Typing alone never renames.
TEST(PhotoTools, PhotoTitleBeachDay1) {
    ToolStage t("phototitle", {{"IMG_01.jpg"}, {"Album/a.png"}, {"zz.png"}});
    ASSERT_EQ(t.Titles(), (Names{"Album", "IMG_01.jpg", "zz.png"}));
    EXPECT_FALSE(t.Tools(1, 3));
    ASSERT_TRUE(t.p->m_pKeyboard);
    EXPECT_EQ(t.p->m_pKeyboard->m_sText, "IMG_01");
    EXPECT_EQ(t.p->m_pKeyboard->m_sTitle, "Edit Photo Title");
    EXPECT_EQ(t.p->m_pKeyboard->m_nMode, 0);
    EXPECT_EQ(t.p->m_nEditMode, 0);
    t.p->OnSearch("Beach: day", -1);
    t.p->OnSearch("Beach: day 1", -1);
    EXPECT_EQ(Listing(t.root), (Names{"Album", "IMG_01.jpg", "zz.png"}));
    t.p->OnSearch("Beach: day 1", 0);
    EXPECT_EQ(Listing(t.root), (Names{"Album", "Beach  day 1.jpg", "zz.png"}));
    EXPECT_EQ(t.Titles(), (Names{"Album", "Beach  day 1", "zz.png"}));
    const CPhotoFileRec& moved = *t.p->m_arPhotos[1];
    EXPECT_EQ(moved.m_sPath, t.root + "/Beach  day 1.jpg");
    EXPECT_EQ(moved.m_nPosition, 1);
    EXPECT_EQ(moved.m_pPicture, nullptr);
    EXPECT_EQ(moved.m_bPictureTried, 0);
    EXPECT_EQ(t.Cursor(), 1);
    EXPECT_TRUE(t.s.frame.messages.empty());
    // A title that goes elsewhere in the order takes the cursor along.
    t.p->OnSearch("aaa", 0);
    EXPECT_EQ(t.Titles(), (Names{"aaa", "Album", "zz.png"}));
    EXPECT_EQ(t.Cursor(), 0);
}

// "Add Photo Album" with " a<b>c " makes the album "abc" in the current folder, listed by its
// title under the cursor.
TEST(PhotoTools, NewAlbumABC) {
    ToolStage t("newalbum", {{"b.jpg"}, {"zz.jpg"}});
    EXPECT_FALSE(t.Tools(0, 2));
    ASSERT_TRUE(t.p->m_pKeyboard);
    EXPECT_EQ(t.p->m_pKeyboard->m_sText, "");
    EXPECT_EQ(t.p->m_pKeyboard->m_sTitle, "Add Photo Album");
    EXPECT_EQ(t.p->m_nEditMode, 1);
    t.p->OnSearch(" a<b>c ", -1);
    EXPECT_FALSE(plat::fileExists(t.root + "/abc"));
    t.p->OnSearch(" a<b>c ", 0);
    EXPECT_TRUE(IsFolder(t.root + "/abc"));
    EXPECT_EQ(t.Titles(), (Names{"abc", "b.jpg", "zz.jpg"}));
    EXPECT_EQ(t.p->m_arPhotos[0]->m_bAlbum, 1);
    EXPECT_EQ(t.p->m_arPhotos[0]->m_sPath, t.root + "/abc");
    EXPECT_EQ(t.p->m_arPhotos[0]->m_nTime, 0u);
    EXPECT_EQ(t.Cursor(), 0);
    // A name with dots keeps them: an album's title is its folder's whole name.
    t.p->OnSearch("Trip 2.5", 0);
    EXPECT_TRUE(IsFolder(t.root + "/Trip 2.5"));
    EXPECT_EQ(t.Titles(), (Names{"abc", "b.jpg", "Trip 2.5", "zz.jpg"}));
    EXPECT_EQ(t.Cursor(), 2);
}

// Names that clean to nothing, ".", or "..": no edit does anything, and no message shows.
TEST(PhotoTools, NamesThatCleanToNothing) {
    ToolStage t("emptynames", {{"p.jpg"}, {"Album/a.png"}});
    const Names before = Listing(t.root);
    for (const char* text : {"", "   ", "\":\\/?*><|", " <> ", ".", " .. ", "..", "?.?"}) {
        for (const auto& [cursor, tool] : {std::pair{0, 5}, std::pair{0, 2}, std::pair{1, 3}}) {
            t.Tools(cursor, tool);
            t.p->OnSearch(text, 0);
            EXPECT_EQ(Listing(t.root), before) << "'" << text << "' tool " << tool;
            EXPECT_EQ(t.Titles(), (Names{"Album", "p.jpg"})) << "'" << text << "' tool " << tool;
        }
    }
    EXPECT_TRUE(t.s.frame.messages.empty());
    EXPECT_EQ(Listing(t.root + "/Album"), Names{"a.png"});
}

// Names taken: a new album's name held by a folder or a file, a photo's new name held by
// another file; an album renamed onto another folder is never replaced, and stays at its
// place under its old name with its picture. Messages show over the list window.
TEST(PhotoTools, ExistingNamesAreNeverReplaced) {
    ToolStage t("exists", {{"a.jpg"}, {"b.jpg"}, {"b.txt"}, {"Alpha/x.png"}, {"Beta/y.png"}});
    ASSERT_EQ(t.Titles(), (Names{"a.jpg", "Alpha", "b.jpg", "Beta"}));
    struct Case {
        const char* what;
        int cursor, tool;
        const char* text;
        const char* message;
    } cases[] = {
        {"album over a folder", 0, 2, "Beta", "@This Album Already Exists!"},
        {"album over a file", 0, 2, "b.txt", "@This Album Already Exists!"},
        {"photo over a photo", 0, 3, "b", "@This Photo Already Exists!"},
        {"album renamed onto an album", 3, 5, "Alpha", "@Cannot Rename this Album"},
        {"album renamed onto a file", 3, 5, "b.jpg", "@Cannot Rename this Album"},
    };
    for (const Case& c : cases) {
        t.s.frame.messages.clear();
        t.s.frame.messageOwners.clear();
        t.Tools(c.cursor, c.tool);
        t.p->OnSearch(c.text, 0);
        EXPECT_EQ(t.s.frame.messages, Names{c.message}) << c.what;
        ASSERT_EQ(t.s.frame.messageOwners.size(), 1u) << c.what;
        EXPECT_EQ(t.s.frame.messageOwners[0], t.s.List().handle()) << c.what;
        EXPECT_EQ(Listing(t.root), (Names{"Alpha", "Beta", "a.jpg", "b.jpg", "b.txt"})) << c.what;
        EXPECT_EQ(Listing(t.root + "/Alpha"), Names{"x.png"}) << c.what;
        EXPECT_EQ(Listing(t.root + "/Beta"), Names{"y.png"}) << c.what;
        EXPECT_EQ(t.Titles(), (Names{"a.jpg", "Alpha", "b.jpg", "Beta"})) << c.what;
        EXPECT_EQ(t.Cursor(), c.cursor) << c.what;
    }
    // The album that stayed has its picture again.
    EXPECT_NE(t.p->m_arPhotos[3]->m_pPicture, nullptr);
    EXPECT_EQ(t.p->m_arPhotos[3]->m_sPath, t.root + "/Beta");
}

// An album renamed: the folder takes the new name, the row its title (dots kept) and a new
// picture, placed by the order under the cursor.
TEST(PhotoTools, AlbumRenamed) {
    ToolStage t("albumrename", {{"m.jpg"}, {"Zoo/z.png", 30, 30, 0xFF00FF00}});
    EXPECT_FALSE(t.Tools(1, 5));
    ASSERT_TRUE(t.p->m_pKeyboard);
    EXPECT_EQ(t.p->m_pKeyboard->m_sText, "Zoo");
    EXPECT_EQ(t.p->m_nEditMode, 2);
    t.p->OnSearch("  A: trip v1.2 ", 0);
    EXPECT_EQ(Listing(t.root), (Names{"A trip v1.2", "m.jpg"}));
    EXPECT_EQ(Listing(t.root + "/A trip v1.2"), Names{"z.png"});
    EXPECT_EQ(t.Titles(), (Names{"A trip v1.2", "m.jpg"}));
    EXPECT_EQ(t.Cursor(), 0);
    const CPhotoFileRec& album = *t.p->m_arPhotos[0];
    EXPECT_EQ(album.m_bAlbum, 1);
    EXPECT_EQ(album.m_sPath, t.root + "/A trip v1.2");
    ASSERT_NE(album.m_pPicture, nullptr);
    EXPECT_EQ(album.m_pPicture->width(), 200);
}

// A photo rename the file system refuses (the file went meanwhile): the system's words for
// it, and the photo stays at its place.
TEST(PhotoTools, FailedPhotoRenameKeepsThePlace) {
    ToolStage t("photofail", {{"a.jpg"}, {"gone.jpg"}, {"z.jpg"}});
    t.Tools(1, 3);
    ASSERT_TRUE(plat::removeFile(t.root + "/gone.jpg"));
    t.p->OnSearch("new", 0);
    ASSERT_EQ(t.s.frame.messages.size(), 1u);
    EXPECT_EQ(t.s.frame.messages[0], t.root + "/gone.jpg: " + std::strerror(ENOENT));
    EXPECT_EQ(t.Titles(), (Names{"a.jpg", "gone.jpg", "z.jpg"}));
    EXPECT_EQ(t.p->m_arPhotos[1]->m_sPath, t.root + "/gone.jpg");
    EXPECT_EQ(t.Cursor(), 1);
    EXPECT_FALSE(plat::fileExists(t.root + "/new.jpg"));
}

// A photo's extension is its own name's: in a folder with a dot in its name, a photo whose
// name has none is left alone, and one with an extension keeps it.
TEST(PhotoTools, PhotoExtensionFromItsOwnName) {
    PhotoStage s("dotted");
    const std::string root = s.Tree("v1.0", {{"jpg"}, {"a.png"}});
    s.Catalogues({Cat("Dotted", root)});
    CPhotoDataProvider& p = s.Provider();
    p.InitData();
    ASSERT_EQ(PhotoStage::Titles(p), (Names{"a.png", "jpg"}));
    for (int cursor : {1, 0}) {
        p.MoveCursor(cursor);
        s.frame.choices = {3};
        p.OnCommand("_photos_tools_", 0);
        p.OnSearch("renamed", 0);
    }
    EXPECT_EQ(Listing(root), (Names{"jpg", "renamed.png"}));
    EXPECT_TRUE(s.frame.messages.empty());
}

// Deleting asks first; the file and its row go, and the cursor stays on the list: on the new
// last row after the last one, at -1 after the only one. "No" keeps everything; a file that
// is gone already only leaves the list.
TEST(PhotoTools, DeletePhoto) {
    ToolStage t("delete", {{"a.jpg"}, {"b.jpg"}, {"c.jpg"}});
    t.s.frame.answers = {0};
    t.Tools(2, 4);
    EXPECT_EQ(t.s.frame.messages, Names{"@Are you sure you want to delete this file?"});
    EXPECT_EQ(t.s.frame.messageFlags, std::vector<int>{4});
    EXPECT_EQ(Listing(t.root), (Names{"a.jpg", "b.jpg", "c.jpg"}));
    EXPECT_EQ(t.Titles().size(), 3u);
    t.Tools(2, 4);
    EXPECT_EQ(Listing(t.root), (Names{"a.jpg", "b.jpg"}));
    EXPECT_EQ(t.Titles(), (Names{"a.jpg", "b.jpg"}));
    EXPECT_EQ(t.Cursor(), 1);
    EXPECT_EQ(t.s.List().m_nCursorCol + t.s.List().m_nCursorRow * 100, 1);
    // The first: the cursor stays at 0, on the next photo.
    t.Tools(0, 4);
    EXPECT_EQ(t.Titles(), Names{"b.jpg"});
    EXPECT_EQ(t.Cursor(), 0);
    ASSERT_TRUE(plat::removeFile(t.root + "/b.jpg"));
    t.Tools(0, 4);
    EXPECT_TRUE(t.Titles().empty());
    EXPECT_EQ(t.Cursor(), -1);
    EXPECT_EQ(t.s.frame.messages.size(), 4u);
}

// The reload makes one missing thumbnail a command, passing over a photo that cannot be
// decoded and the albums; once none is missing it reports false.
TEST(PhotoTools, ReloadImagesOneAtATime) {
    ToolStage t("reload", {{"a.jpg", 400, 300}, {"Album/x.png"}, {"c.png", 20, 10}, {"d.gif"}});
    ASSERT_TRUE(plat::writeFileAtomic(t.root + "/b.jpg", "not a picture"));
    t.Reload();
    ASSERT_EQ(t.Titles(), (Names{"a.jpg", "Album", "b.jpg", "c.png", "d.gif"}));
    auto pictures = [&] {
        Names with;
        for (const auto& r : t.p->m_arPhotos)
            if (!r->m_bAlbum && r->m_pPicture) with.push_back(r->m_sTitle);
        return with;
    };
    EXPECT_TRUE(t.p->OnCommand("_reload_images_", -1));
    EXPECT_EQ(pictures(), Names{"a.jpg"});
    EXPECT_EQ(t.p->m_arPhotos[0]->m_nThumbWidth, 250);
    EXPECT_EQ(t.p->m_arPhotos[0]->m_nThumbHeight, 187);
    EXPECT_TRUE(t.p->OnCommand("_reload_images_", -1));
    EXPECT_EQ(pictures(), (Names{"a.jpg", "c.png"}));
    EXPECT_EQ(t.p->m_arPhotos[3]->m_nThumbWidth, 20);
    EXPECT_TRUE(t.p->OnCommand("_Reload_Images_", -1));
    EXPECT_EQ(pictures(), (Names{"a.jpg", "c.png", "d.gif"}));
    EXPECT_FALSE(t.p->OnCommand("_reload_images_", -1));
    EXPECT_FALSE(t.p->OnCommand("_reload_images_", -1));
    // The row that could not be decoded asks no more either.
    bool kept = false;
    EXPECT_EQ(t.p->m_arPhotos[2]->GetImage("[%image%]", "", 0, kept), nullptr);
}

// The catalogue menu offers the catalogues the user may open, the open one selected; a
// choice saves and empties the thumbnail cache and loads the catalogue. A password typed
// reloads with the first catalogue it opens and offers it in the menu.
TEST(PhotoTools, CatalogueMenuAndPassword) {
    PhotoStage s("catalogs");
    const std::string one = s.Tree("one", {{"1.jpg"}, {"In/i.jpg"}});
    const std::string two = s.Tree("two", {{"2.jpg"}, {"3.jpg"}});
    s.Catalogues({Cat("One", one), Cat("Two", two, true, "secret")});
    CPhotoDataProvider& p = s.Provider();
    p.InitData();
    ASSERT_EQ(PhotoStage::Titles(p), (Names{"1.jpg", "In"}));
    s.frame.choices = {1};
    EXPECT_FALSE(p.OnCommand("_photos_catalog_", 0));
    ASSERT_EQ(s.frame.menus.size(), 1u);
    EXPECT_EQ(s.frame.menus[0].title, SkinTranslate("@Catalog"));
    EXPECT_EQ(s.frame.menus[0].lines, (Lines{{1, "One"}}));
    EXPECT_EQ(s.frame.menus[0].preselected, 0);
    EXPECT_TRUE(s.frame.menus[0].styled);
    EXPECT_EQ(PhotoStage::Titles(p), (Names{"1.jpg", "In"}));
    // The password: a wrong one changes nothing but the choice, the right one opens the
    // protected catalogue where the user may choose it.
    p.MoveCursor(1);
    ASSERT_TRUE(p.OnKey(plat::VK_RETURN, -1));
    ASSERT_EQ(p.m_arHistory.size(), 1u);
    p.m_nEditMode = 3;
    p.OnSearch("wrong", -1);
    EXPECT_EQ(p.m_sPassword, "");
    p.OnSearch("wrong", 0);
    EXPECT_EQ(p.m_sPassword, "wrong");
    EXPECT_EQ(p.m_sCatName, "One");
    EXPECT_TRUE(p.m_arHistory.empty());
    EXPECT_EQ(PhotoStage::Titles(p), (Names{"1.jpg", "In"}));
    const CPhotoFileRec* first = p.m_arPhotos[0].get();
    p.OnSearch("wrong", 0);
    EXPECT_EQ(p.m_arPhotos[0].get(), first);  // the same text: no reload
    p.OnSearch("secret", 0);
    EXPECT_EQ(p.m_sCatName, "One");  // the first the user may open
    s.frame.menus.clear();
    s.frame.choices = {2};
    EXPECT_FALSE(p.OnCommand("_photos_catalog_", 0));
    ASSERT_EQ(s.frame.menus.size(), 1u);
    EXPECT_EQ(s.frame.menus[0].lines, (Lines{{1, "One"}, {2, "Two"}}));
    EXPECT_EQ(p.m_sCatName, "Two");
    EXPECT_EQ(p.m_nCatIndex, 1);
    EXPECT_EQ(s.frame.m_nPhotosCatIndex, 1);
    EXPECT_EQ(PhotoStage::Titles(p), (Names{"2.jpg", "3.jpg"}));
    EXPECT_EQ(s.List().m_nCurIndex, 0);
    // The open catalogue is the one selected; a cancelled menu changes nothing.
    s.frame.menus.clear();
    EXPECT_FALSE(p.OnCommand("_photos_catalog_", 0));
    EXPECT_EQ(s.frame.menus[0].preselected, 1);
    EXPECT_EQ(p.m_sCatName, "Two");
    // With no photos module nothing is offered.
    s.Catalogues({});
    s.frame.menus.clear();
    CPhotoDataProvider& none = s.Provider();
    EXPECT_TRUE(none.OnCommand("_photos_catalog_", 0));
    EXPECT_TRUE(s.frame.menus.empty());
}

// The password tool's keyboard is a password field; the import tool opens the file import
// view for photos, coming back to the photo view.
TEST(PhotoTools, PasswordKeyboardAndImportView) {
    ToolStage t("passimport", {{"a.jpg"}});
    EXPECT_FALSE(t.Tools(0, 24));
    ASSERT_TRUE(t.p->m_pKeyboard);
    EXPECT_EQ(t.p->m_nEditMode, 3);
    EXPECT_EQ(t.p->m_pKeyboard->m_nMode, 1);
    EXPECT_EQ(t.p->m_pKeyboard->m_sTitle, "Set Catalog Password");
    EXPECT_EQ(t.p->m_pKeyboard->m_sText, "");
    // An empty text with no password typed changes nothing.
    const CPhotoFileRec* first = t.p->m_arPhotos[0].get();
    t.p->OnSearch("", 0);
    EXPECT_EQ(t.p->m_arPhotos[0].get(), first);
    EXPECT_FALSE(t.Tools(0, 1));
    auto* files = dynamic_cast<CFilesDataProvider*>(t.s.frame.m_pFilesProvider.get());
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(files->ImportKind(), 2);
    EXPECT_EQ(files->m_nReturnView, 20);
    EXPECT_EQ(t.s.frame.m_nViewId, 23);
}

}  // namespace
