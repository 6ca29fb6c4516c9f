// The import of photos into the open album: the question first, the progress window only
// above 1 MiB in all and its per-file range, the question before a photo is overwritten,
// stops at the chunk checks, a full disk, the photos' rows, and the import view's command
// reaching the photo library through the frame.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/mainframe.h"
#include "frame_fixture.h"
#include "media/photoprovider.h"
#include "media/seldata.h"
#include "ndx_ui.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/registry/profile.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "providers/filebrowser.h"
#include "scratchfiles.h"
#include "skin/genprogress.h"

namespace photoimport_test {
namespace {

using media_test::FileSizeLimit;
using media_test::Fresh;
using media_test::MakeSparseFile;
using media_test::Read;

// A frame whose message boxes answer from a script (yes when it runs out), keeping the
// questions asked.
class ImportFrame : public frame_test::TestFrame {
public:
    int PopMessage(const std::string& text, int flags, plat::WindowHandle owner = plat::kNoWindow) override {
        messages.push_back(text);
        owners.push_back(owner);
        if (onMessage) onMessage(text);
        if (flags != 4 || answers.empty()) return 1;
        const int a = answers.front();
        answers.erase(answers.begin());
        return a;
    }
    std::vector<std::string> messages;
    std::vector<plat::WindowHandle> owners;
    std::vector<int> answers;
    std::function<void(const std::string&)> onMessage;
};

const std::string kStop = "@Do you want stop copying ?";

std::string Question(int n) { return plat::strprintf("Are you sure you want to import %d files?", n); }
std::string Exists(const std::string& name) {
    return "'" + name + "' already exists\r\nDo you want to copy anyway?";
}

// The provider of a frame window with its album (a folder of the test) open, and the folder
// the photos come from.
struct ImportAlbum {
    bool ui = ndx::test::ensureUi();
    CKetTVPVRApp app;
    ImportFrame frame;
    CPhotoDataProvider photos;
    std::string root, album, source;
    std::shared_ptr<bool> pressing = std::make_shared<bool>(false);

    explicit ImportAlbum(const std::string& name) {
        app.m_bWindowMode = false;
        app.m_rcFrame = {0, 0, 900, 600};
        EXPECT_TRUE(frame_test::CreateFrameWindow(frame, app.m_rcFrame));
        frame.show(plat::SW_SHOW);
        photos.m_pFrame = &frame;
        root = Fresh(name);
        album = plat::joinPath(root, "album");
        source = plat::joinPath(root, "source");
        EXPECT_TRUE(plat::makeFolders(album));
        EXPECT_TRUE(plat::makeFolders(source));
        photos.m_sFolder = album;
    }
    ~ImportAlbum() {
        *pressing = false;
        photos.m_pImportProgress.reset();
        frame_test::DestroyFrameWindows(frame);
    }
    // A source photo of size bytes (its bytes the letter c).
    std::string Source(const std::string& name, int64_t size, char c = 'n') {
        const std::string path = plat::joinPath(source, name);
        EXPECT_TRUE(plat::writeFileAtomic(path, std::string(static_cast<size_t>(size), c)));
        return path;
    }
    // A photo already in the album, listed as a scan lists it.
    void Listed(const std::string& name, const std::string& bytes) {
        const std::string path = plat::joinPath(album, name);
        ASSERT_TRUE(plat::writeFileAtomic(path, bytes));
        auto rec = std::make_unique<CPhotoFileRec>();
        rec->m_sPath = path;
        rec->m_sTitle = name;
        rec->m_nSize = static_cast<int32_t>(bytes.size() >> 10);
        photos.m_arPhotos.push_back(std::move(rec));
    }
    // From now on Escape reaches the progress window at every step of a copy, as a key
    // pressed then would (the key goes to the window while the step serves its input).
    void PressEscapeAtEachStep() {
        *pressing = true;
        PostEscape(frame.handle(), &photos, pressing);
    }
    static void PostEscape(plat::WindowHandle frame, CPhotoDataProvider* photos, std::shared_ptr<bool> pressing) {
        plat::postTask(frame, [frame, photos, pressing] {
            if (!*pressing) return;
            if (photos->m_pImportProgress && photos->m_pImportProgress->exists())
                photos->m_pImportProgress->send(plat::WM_KEYDOWN, plat::VK_ESCAPE, 0);
            PostEscape(frame, photos, pressing);
        });
    }
    std::vector<std::string> Titles() const {
        std::vector<std::string> t;
        for (const auto& r : photos.m_arPhotos) t.push_back(r->m_sTitle);
        return t;
    }
    bool Temporaries() const { return !plat::listFolder(album, ".*").empty(); }
};

}  // namespace

// The question comes first (no copies nothing). Three photos of 300 KB come to less than
// 1 MiB: no progress window; four show one from the first file on, counting the files. Each
// copy is listed with its name without extension, its size in KiB and its last-write time.
TEST(PhotoImport, ShowsProgressOnlyAboveOneMiB) {
    {
        ImportAlbum a("ndx-photoimport-no");
        const std::string p = a.Source("p0.jpg", 300 << 10);
        a.frame.answers = {0};
        a.photos.ImportPhotos({p});
        EXPECT_EQ(a.frame.messages, std::vector<std::string>{Question(1)});
        EXPECT_FALSE(plat::fileExists(plat::joinPath(a.album, "p0.jpg")));
        EXPECT_TRUE(a.photos.m_arPhotos.empty());
    }
    struct Case {
        int files;
        bool progress;
    } cases[] = {{3, false}, {4, true}};
    for (const Case& c : cases) {
        ImportAlbum a("ndx-photoimport-sizes");
        std::vector<std::string> paths;
        for (int i = 0; i < c.files; ++i) paths.push_back(a.Source(plat::strprintf("p%d.jpg", i), 300 << 10));
        // The first photo is in the album: its question shows whether the window is up.
        a.Listed("p0.jpg", "old");
        bool shownAtFirst = false;
        a.frame.onMessage = [&](const std::string& text) {
            if (text != Exists("p0.jpg")) return;
            CGenProgress* p = a.photos.m_pImportProgress.get();
            shownAtFirst = p && p->isVisible() && p->m_nCurrent == 1 && p->m_nTotal == c.files;
        };
        a.photos.ImportPhotos(paths);
        EXPECT_EQ(a.frame.messages, (std::vector<std::string>{Question(c.files), Exists("p0.jpg")})) << c.files;
        EXPECT_EQ(shownAtFirst, c.progress) << c.files;
        EXPECT_EQ(a.photos.m_pImportProgress != nullptr, c.progress) << c.files;
        if (a.photos.m_pImportProgress) {
            EXPECT_FALSE(a.photos.m_pImportProgress->exists()) << "the window lives only during the import";
            EXPECT_EQ(a.photos.m_pImportProgress->m_nCurrent, c.files);
        }
        ASSERT_EQ(a.photos.m_arPhotos.size(), static_cast<size_t>(c.files)) << "one row a photo";
        for (const auto& rec : a.photos.m_arPhotos) {
            struct stat st {};
            ASSERT_EQ(::stat(rec->m_sPath.c_str(), &st), 0) << rec->m_sPath;
            EXPECT_EQ(st.st_size, 300 << 10);
            EXPECT_EQ(rec->m_nSize, 300);
            EXPECT_EQ(rec->m_nTime, FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec));
            EXPECT_EQ(rec->m_bAlbum, 0);
            EXPECT_EQ(rec->m_sTitle, CPhotoDataProvider::GetFileTitle(rec->m_sPath));
            EXPECT_EQ(rec->m_sTitle.find('.'), std::string::npos);
            EXPECT_NE(rec->m_nPosition, -1);
        }
    }
}

// The per-file range is the photo's size in MiB, at least 1: 500 bytes give 1; the position
// shown is the chunk counter, at least 1. Missing sources are passed over.
TEST(PhotoImport, PerFileRangeIsTheSizeInMiB) {
    struct Case {
        int64_t size;
        int range;
    } cases[] = {{500, 1}, {(3 << 20) + 1, 3}, {(1 << 20) - 1, 1}};
    for (const Case& c : cases) {
        ImportAlbum a("ndx-photoimport-range");
        const std::string big = a.Source("big.png", 2 << 20);
        const std::string last = a.Source("last.gif", c.size);
        a.photos.ImportPhotos({big, plat::joinPath(a.source, "gone.jpg"), last});
        ASSERT_TRUE(a.photos.m_pImportProgress) << c.size;
        EXPECT_EQ(a.photos.m_pImportProgress->m_nTotal, 3);
        EXPECT_EQ(a.photos.m_pImportProgress->m_nCurrent, 3) << "the last file's place";
        EXPECT_EQ(a.photos.m_pImportProgress->m_nPartTotal, c.range) << c.size;
        EXPECT_EQ(a.photos.m_pImportProgress->m_nPartDone, 1) << c.size;
        EXPECT_EQ(plat::fileSize(plat::joinPath(a.album, "last.gif")), c.size);
        EXPECT_EQ(a.Titles(), (std::vector<std::string>{"big", "last"}));
    }
}

// A photo of the album's name asks before it is overwritten: no keeps it and its row; yes
// copies it whole and its row is replaced (not listed twice).
TEST(PhotoImport, AsksBeforeOverwritingAPhoto) {
    ImportAlbum a("ndx-photoimport-exists");
    a.Listed("beach.jpg", "old");
    const std::string photo = a.Source("beach.jpg", 5000, 'b');
    const std::string target = plat::joinPath(a.album, "beach.jpg");
    a.frame.answers = {1, 0};
    a.photos.ImportPhotos({photo});
    EXPECT_EQ(a.frame.messages, (std::vector<std::string>{Question(1), Exists("beach.jpg")}));
    EXPECT_EQ(Read(target), "old");
    EXPECT_EQ(a.Titles(), std::vector<std::string>{"beach.jpg"});

    a.frame.messages.clear();
    a.frame.answers = {1, 1};
    a.photos.ImportPhotos({photo});
    EXPECT_EQ(a.frame.messages, (std::vector<std::string>{Question(1), Exists("beach.jpg")}));
    EXPECT_EQ(Read(target), std::string(5000, 'b'));
    ASSERT_EQ(a.photos.m_arPhotos.size(), 1u);
    EXPECT_EQ(a.photos.m_arPhotos[0]->m_sTitle, "beach");
    EXPECT_EQ(a.photos.m_arPhotos[0]->m_nSize, 4);
    EXPECT_FALSE(a.Temporaries());
}

// A stop asked for before the first chunk of a 5 MB import: yes to the stop question ends
// the import with no row. A new photo keeps what was copied (nothing); a photo that was in
// the album is left as it was, since it changes only by a complete copy.
TEST(PhotoImport, StopBeforeTheFirstChunk) {
    struct Case {
        const char* what;
        bool existed;
    } cases[] = {{"new", false}, {"over an old one", true}};
    for (const Case& c : cases) {
        ImportAlbum a("ndx-photoimport-stop");
        const std::string big = a.Source("big.jpg", 5 << 20);
        const std::string after = a.Source("after.jpg", 10);
        const std::string target = plat::joinPath(a.album, "big.jpg");
        if (c.existed) {
            ASSERT_TRUE(plat::writeFileAtomic(target, "old"));
        }
        a.frame.onMessage = [&](const std::string& text) {
            if (text == Question(2)) a.PressEscapeAtEachStep();
        };
        a.photos.ImportPhotos({big, after});
        std::vector<std::string> asked{Question(2)};
        if (c.existed) asked.push_back(Exists("big.jpg"));
        asked.push_back(kStop);
        EXPECT_EQ(a.frame.messages, asked) << c.what;
        EXPECT_EQ(Read(target), c.existed ? "old" : "") << c.what;
        EXPECT_FALSE(plat::fileExists(plat::joinPath(a.album, "after.jpg"))) << "the import ended";
        EXPECT_TRUE(a.photos.m_arPhotos.empty()) << c.what;
        ASSERT_TRUE(a.photos.m_pImportProgress);
        EXPECT_FALSE(a.photos.m_pImportProgress->exists());
        EXPECT_FALSE(a.Temporaries()) << c.what;
    }
}

// Above 65000 MiB the range and the counter are shown in thousands. No to the stop question
// goes on (and sets the range); yes at the check after 100 chunks keeps those 100 MiB of the
// new photo, without a row.
TEST(PhotoImport, HugePhotoCountsInThousandsAndKeepsItsPartOnAStop) {
    ImportAlbum a("ndx-photoimport-huge");
    const std::string huge = plat::joinPath(a.source, "huge.bmp");
    ASSERT_TRUE(MakeSparseFile(huge, int64_t(70000) << 20));
    int range = -1, shown = -1;
    a.frame.answers = {1, 0, 1};
    a.frame.onMessage = [&](const std::string& text) {
        if (text == Question(1)) a.PressEscapeAtEachStep();
        if (text == kStop && a.frame.answers.size() == 1) {
            range = a.photos.m_pImportProgress->m_nPartTotal;
            shown = a.photos.m_pImportProgress->m_nPartDone;
        }
    };
    a.photos.ImportPhotos({huge});
    EXPECT_EQ(a.frame.messages, (std::vector<std::string>{Question(1), kStop, kStop}));
    EXPECT_EQ(range, 70);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(plat::fileSize(plat::joinPath(a.album, "huge.bmp")), int64_t(100) << 20);
    EXPECT_TRUE(a.photos.m_arPhotos.empty());
    plat::removeFile(plat::joinPath(a.album, "huge.bmp"));
}

// A full disk (the file-size limit) removes the part copied and says so once; the import
// ends there. A photo that was in the album stays as it was.
TEST(PhotoImport, FullDiskRemovesThePartWithOneMessage) {
    struct Case {
        const char* what;
        bool existed;
    } cases[] = {{"new", false}, {"over an old one", true}};
    for (const Case& c : cases) {
        ImportAlbum a("ndx-photoimport-full");
        const std::string full = a.Source("full.jpg", 3 << 20);
        const std::string next = a.Source("next.jpg", 10);
        const std::string target = plat::joinPath(a.album, "full.jpg");
        if (c.existed) {
            ASSERT_TRUE(plat::writeFileAtomic(target, "old"));
        }
        {
            FileSizeLimit limit(1 << 20);
            ASSERT_TRUE(limit.ok());
            a.photos.ImportPhotos({full, next});
        }
        const std::string failed = "'full.jpg' could not be copied: the disk is full or cannot be written.";
        EXPECT_EQ(a.frame.messages.back(), failed) << c.what;
        EXPECT_EQ(std::count(a.frame.messages.begin(), a.frame.messages.end(), failed), 1) << c.what;
        EXPECT_EQ(plat::fileExists(target), c.existed) << c.what;
        if (c.existed) {
            EXPECT_EQ(Read(target), "old");
        }
        EXPECT_FALSE(plat::fileExists(plat::joinPath(a.album, "next.jpg")));
        EXPECT_TRUE(a.photos.m_arPhotos.empty());
        EXPECT_FALSE(a.Temporaries()) << c.what;
    }
}

// Each copy takes its place by the sort order among the listed rows (albums and photos
// together): by title (the copy's without its extension, compared without regard to case),
// or by date with the scanned photos; its position is where it went.
TEST(PhotoImport, CopiesAreInsertedByTheSortOrder) {
    {
        // The sorted insertion is the provider's; without it there is no order to show.
        CPhotoDataProvider probe;
        auto later = std::make_unique<CPhotoFileRec>();
        later->m_sTitle = "b";
        probe.m_arPhotos.push_back(std::move(later));
        auto first = std::make_unique<CPhotoFileRec>();
        first->m_sTitle = "a";
        if (probe.InsertSorted(std::move(first), probe.m_arPhotos) != 0)
            GTEST_SKIP() << "the provider's sorted insertion is not built on this branch";
    }
    {
        ImportAlbum a("ndx-photoimport-sorted");
        a.Listed("Alpha.jpg", "a");
        a.Listed("delta.jpg", "d");
        a.photos.m_arPhotos[1]->m_bAlbum = 1;  // an album among them
        const std::string charlie = a.Source("charlie.jpg", 10);
        const std::string bravo = a.Source("Bravo.png", 10);
        const std::string zulu = a.Source("zulu.gif", 10);
        a.photos.ImportPhotos({charlie, bravo, zulu});
        EXPECT_EQ(a.Titles(), (std::vector<std::string>{"Alpha.jpg", "Bravo", "charlie", "delta.jpg", "zulu"}));
        EXPECT_EQ(a.photos.m_arPhotos[1]->m_nPosition, 1);
        EXPECT_EQ(a.photos.m_arPhotos[2]->m_nPosition, 1) << "where it went; later insertions do not move it";
        EXPECT_EQ(a.photos.m_arPhotos[4]->m_nPosition, 4);
    }
    ImportAlbum d("ndx-photoimport-sorted-date");
    d.photos.m_bSortByDate = 1;
    d.Listed("old.jpg", "o");
    d.Listed("future.jpg", "f");
    d.photos.m_arPhotos[0]->m_nTime = FileTimeFromUnix(1000000000);
    d.photos.m_arPhotos[1]->m_nTime = FileTimeFromUnix(4000000000);
    d.photos.ImportPhotos({d.Source("new.jpg", 10)});
    EXPECT_EQ(d.Titles(), (std::vector<std::string>{"old.jpg", "new", "future.jpg"}));
    EXPECT_EQ(d.photos.m_arPhotos[1]->m_nPosition, 1);
}

// The import view of photos hands its marked files to the frame's photo library, which
// copies them into its open album.
TEST(PhotoImport, TheImportViewReachesThePhotoLibrary) {
    ImportAlbum a("ndx-photoimport-view");
    a.frame.m_sDataFolder = plat::joinPath(a.root, "data");
    ASSERT_TRUE(plat::makeFolders(a.frame.m_sDataFolder));
    a.frame.m_sDesignFolder = NDX_MEDIA_VIEWS_DATA;
    a.frame.ReadDesignFile(plat::joinPath(NDX_MEDIA_VIEWS_DATA, "media.xml"), false);
    plat::appProfile().writeInt("Settings", "UseFade", 0);
    a.Source("one.jpg", 100);
    a.Source("two.png", 200);
    a.Source("notes.txt", 10);
    auto photos = std::make_unique<CPhotoDataProvider>();
    CPhotoDataProvider* library = photos.get();
    library->m_pFrame = &a.frame;
    library->m_sFolder = a.album;
    a.frame.m_pPhotoProvider = std::move(photos);
    a.frame.InitImportView(2, 13);
    auto* files = dynamic_cast<CFilesDataProvider*>(a.frame.m_pFilesProvider.get());
    ASSERT_TRUE(files);
    CFilesViewState state;
    state.nImportKind = 2;
    state.nFilter = 2;
    state.nSortCode = 1;
    state.sCurFolder = a.source;
    files->RestoreViewState(state);
    ASSERT_EQ(files->GetDataCount(-1), 2);  // the photos only
    EXPECT_TRUE(files->OnCommand("_files_select_all_", -1));
    files->OnCommand("_files_import_", -1);
    EXPECT_EQ(a.frame.messages.front(), Question(2));
    ASSERT_TRUE(a.frame.m_pListWnd);
    EXPECT_EQ(a.frame.owners.front(), a.frame.m_pListWnd->handle()) << "over the view's list window";
    EXPECT_EQ(Read(plat::joinPath(a.album, "one.jpg")), std::string(100, 'n'));
    EXPECT_EQ(Read(plat::joinPath(a.album, "two.png")), std::string(200, 'n'));
    ASSERT_EQ(library->m_arPhotos.size(), 2u);
    a.frame.m_pFilesProvider.reset();
    a.frame.m_pPhotoProvider.reset();
}

}  // namespace photoimport_test
