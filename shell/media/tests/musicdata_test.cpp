// The music, photo and recorded-TV records: new records, copies, the shown title and the
// album array's ownership.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "media/musicdata.h"
#include "media/seldata.h"

namespace {

// Gives the fields that ExpectSame compares distinct, non-empty values, so a copy that skips one
// shows up against a new record. The time needs more than 32 bits, which would expose narrowing.
// The bar numbers are the two shown texts in seconds: 3:21 is 3 * 60 + 21 = 201, and 1:00 is 60.
CMusicFileRec FullFile() {
    CMusicFileRec r;
    r.m_sPath = "/music/Band/01 Song.mp3";
    r.m_sTitle = "Song";
    r.m_nSize = 4096;
    r.m_nTime = 1234567890123;
    r.m_sData = "data";
    r.m_nId = 77;
    r.m_sImage = "/music/Band/cover.jpg";
    r.m_sArtist = "Band";
    r.m_sAlbum = "Album";
    r.m_sText = "text";
    r.m_sGenre = "Rock";
    r.m_sYear = "1999";
    r.m_sDuration = "3:21";
    r.m_sImageSource = "loader";
    r.m_sPosText = "1:00";
    r.m_sTotalText = "3:21";
    r.m_nBarTotal = 201;
    r.m_nBarCurrent = 60;
    r.m_nPlayStatus = 1;
    return r;
}

// Compares field by field with EXPECT, so one run reports each field that differs instead of
// stopping at the first. A field added to the record needs a line here and a value in FullFile, or
// its copying goes unchecked.
void ExpectSame(const CMusicFileRec& a, const CMusicFileRec& b) {
    EXPECT_EQ(a.m_sPath, b.m_sPath);
    EXPECT_EQ(a.m_sTitle, b.m_sTitle);
    EXPECT_EQ(a.m_nSize, b.m_nSize);
    EXPECT_EQ(a.m_nTime, b.m_nTime);
    EXPECT_EQ(a.m_sData, b.m_sData);
    EXPECT_EQ(a.m_nId, b.m_nId);
    EXPECT_EQ(a.m_sImage, b.m_sImage);
    EXPECT_EQ(a.m_sArtist, b.m_sArtist);
    EXPECT_EQ(a.m_sAlbum, b.m_sAlbum);
    EXPECT_EQ(a.m_sText, b.m_sText);
    EXPECT_EQ(a.m_sGenre, b.m_sGenre);
    EXPECT_EQ(a.m_sYear, b.m_sYear);
    EXPECT_EQ(a.m_sDuration, b.m_sDuration);
    EXPECT_EQ(a.m_sImageSource, b.m_sImageSource);
    EXPECT_EQ(a.m_sPosText, b.m_sPosText);
    EXPECT_EQ(a.m_sTotalText, b.m_sTotalText);
    EXPECT_EQ(a.m_nBarTotal, b.m_nBarTotal);
    EXPECT_EQ(a.m_nBarCurrent, b.m_nBarCurrent);
    EXPECT_EQ(a.m_nPlayStatus, b.m_nPlayStatus);
}

}  // namespace

TEST(MusicRecords, NewRecords) {
    CMusicFileRec file;
    EXPECT_TRUE(file.m_sPath.empty() && file.m_sTitle.empty() && file.m_sPosText.empty());
    EXPECT_EQ(file.m_nTime, 0);
    EXPECT_EQ(file.m_nId, 0);
    EXPECT_EQ(file.m_nBarTotal + file.m_nBarCurrent, 0);
    EXPECT_EQ(file.m_nPlayStatus, 3);  // stopped

    CMusicAlbumData album;
    EXPECT_TRUE(album.m_arFiles.empty());
    EXPECT_EQ(album.m_nId + album.m_nArtistId, 0);
    EXPECT_EQ(album.m_bFileMode, 0);
    // A new album counts as owned, so an array holding it deletes it in RemoveAll. An album that
    // lives elsewhere must have this flag cleared first, as AlbumArrayOwnership does.
    EXPECT_EQ(album.m_bOwned, 1);
    EXPECT_EQ(album.m_nValue3, -1);
    EXPECT_EQ(album.m_pObject, nullptr);

    CMusicArtistData artist;
    EXPECT_TRUE(artist.m_arAlbums.empty() && artist.m_arTags.empty());
    EXPECT_EQ(artist.m_bOwned, 1);
    EXPECT_EQ(artist.m_nValue2, -1);

    CPhotoFileRec photo;
    EXPECT_EQ(photo.m_nTime, 0);
    EXPECT_EQ(photo.m_pThumb, nullptr);
    EXPECT_EQ(photo.m_bLoading + photo.m_bLoadTried, 0);
    EXPECT_EQ(photo.m_nIndex, -1);
    EXPECT_EQ(photo.m_nFolder, 0);

    CSelData sel;
    EXPECT_EQ(sel.m_ftCreated + sel.m_ftModified + sel.m_ftAccessed, 0u);
    EXPECT_EQ(sel.m_nSizeKB + sel.m_nPart + sel.m_nListIndex, 0);
    EXPECT_EQ(sel.m_nDspRatio, -1);
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ(sel.m_rcDspCrop, (plat::Rect{-1, -1, -1, -1}));

    // The names are asked through base class pointers, so each record's own override has to
    // answer. The three music records share one name, which therefore cannot tell a file from an
    // album or an artist.
    struct Type {
        _CDataRec* rec;
        const char* name;
    } types[] = {{&file, "MusicDataRec"}, {&album, "MusicDataRec"}, {&artist, "MusicDataRec"},
                 {&photo, "PhotoDataRec"}, {&sel, "TVRecDataRec"}};
    for (const Type& t : types) EXPECT_EQ(t.rec->GetRecType(), t.name);
}

// The copy constructor and the assignment copy every field, over a record that held others.
TEST(MusicRecords, FileRecordCopies) {
    const CMusicFileRec full = FullFile();
    CMusicFileRec copied(full);
    ExpectSame(copied, full);
    // The target starts with another path and play status 2, so the assignment has to replace
    // values already there, not just fill a blank record.
    CMusicFileRec assigned;
    assigned.m_sPath = "/other.ogg";
    assigned.m_nPlayStatus = 2;
    assigned = full;
    ExpectSame(assigned, full);
    CMusicFileRec emptied = full;
    // Assigning a blank record must clear the fields again; an assignment that skipped empty
    // values would leave the old texts behind.
    emptied = CMusicFileRec();
    ExpectSame(emptied, CMusicFileRec());

    // An output device keeps copies of the files it is given.
    CDeviceRec device;
    // AddFile returns the index of the new entry, so the two calls give 0 and 1. The second
    // argument is a temporary that is gone after its statement.
    EXPECT_EQ(device.AddFile(full), 0);
    EXPECT_EQ(device.AddFile(CMusicFileRec()), 1);
    ASSERT_TRUE(device.GetFileAt(0));
    ExpectSame(*device.GetFileAt(0), full);
    // With two entries, 2 is the first index past the end; it and a negative index give null.
    EXPECT_EQ(device.GetFileAt(2), nullptr);
    EXPECT_EQ(device.GetFileAt(-1), nullptr);

    // A recorded-TV entry copies its channel and programme with its own fields.
    CSelData sel;
    sel.m_sPath = "/rec/news.ts";
    sel.m_Prog.m_arCategories = {"News"};
    sel.m_ftCreated = 5;
    CSelData selCopy(sel);
    EXPECT_EQ(selCopy.m_sPath, "/rec/news.ts");
    EXPECT_EQ(selCopy.m_Prog.m_arCategories, sel.m_Prog.m_arCategories);
    // Reset empties the programme's categories but keeps the entry's own path and creation time.
    selCopy.Reset();
    EXPECT_TRUE(selCopy.m_Prog.m_arCategories.empty());
    EXPECT_EQ(selCopy.m_sPath, "/rec/news.ts");
    EXPECT_EQ(selCopy.m_ftCreated, 5u);
}

// An empty title shows the file name without folder and extension.
TEST(MusicRecords, ShownTitle) {
    // Only the last dot starts an extension, so a.b.ogg gives a.b, while a leading dot belongs to
    // the name. A backslash separates folders as a slash does, and a title that is set wins over
    // the path.
    struct Case {
        const char* path;
        const char* title;
        const char* shown;
    } cases[] = {
        {"/music/Band/01 Song.mp3", "", "01 Song"},
        {"/music/Band/01 Song.mp3", "Real title", "Real title"},
        {"C:\\Music\\track.flac", "", "track"},
        {"/music/no extension", "", "no extension"},
        {"/music/.hidden", "", ".hidden"},
        {"/music/a.b.ogg", "", "a.b"},
    };
    for (const Case& c : cases) {
        CMusicFileRec r;
        r.m_sPath = c.path;
        r.m_sTitle = c.title;
        // The artist is empty and expands to nothing, so the expected text ends right after " by
        // ".
        EXPECT_EQ(r.FormatText("[%title%] by [%artist%]", 0), std::string(c.shown) + " by ") << c.path;
    }
}

// RemoveAll deletes the albums the array owns and leaves the others alive; the array is
// emptied either way.
TEST(MusicRecords, AlbumArrayOwnership) {
    auto token = std::make_shared<int>(1);
    // Weak pointers watch the objects held by the two albums without keeping them alive, so expiry
    // shows that the album holding the object was destroyed.
    std::weak_ptr<void> ownedGone, kept;
    CMusicAlbumData notOwned;
    notOwned.m_bOwned = 0;
    notOwned.m_sTitle = "theirs";
    notOwned.m_pObject = std::make_shared<int>(2);
    kept = notOwned.m_pObject;
    {
        CMusicArtistData artist;
        // Allocated with new because RemoveAll deletes it; the other album is a local variable,
        // which must never be deleted.
        auto* owned = new CMusicAlbumData();
        owned->m_pObject = token;
        ownedGone = owned->m_pObject;
        artist.m_arAlbums.push_back(owned);
        artist.m_arAlbums.push_back(&notOwned);
        // Drops the test's own reference, leaving the album's as the last one. Without this the
        // object would outlive the album and the expiry check below would fail.
        token.reset();
        artist.m_arAlbums.RemoveAll();
        EXPECT_TRUE(artist.m_arAlbums.empty());
        EXPECT_TRUE(ownedGone.expired());
        // The artist's destructor empties the array again without touching the album.
        artist.m_arAlbums.push_back(&notOwned);
    }
    EXPECT_EQ(notOwned.m_sTitle, "theirs");
    EXPECT_FALSE(kept.expired());
}

// The album's formatted text is kept per template.
TEST(MusicRecords, AlbumFormatKeepsItsLastExpansion) {
    CMusicAlbumData album;
    album.m_sTitle = "First";
    EXPECT_EQ(album.FormatText("[%title%]", 0), "First");
    // Changing a field does not discard the kept text, so the new title stays unseen while the
    // template is the same.
    album.m_sTitle = "Second";
    EXPECT_EQ(album.FormatText("[%title%]", 0), "First");  // the same template: the kept text
    // The angle brackets are plain text that makes the template differ from the kept one, which
    // forces a new expansion with the current title.
    EXPECT_EQ(album.FormatText("<[%title%]>", 0), "<Second>");
}
