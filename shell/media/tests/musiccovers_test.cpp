// Music cover art: addresses from the music information service through the real DiscMeta
// and its loopback SOAP peer, downloads from the loopback HTTP server into the image cache,
// the disc picture composed on the design's default picture, and the gallery worker's fields.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/mediagallery.h"
#include "musiccoverservice.h"
#include "musicrecords_frame.h"
#include "plat/base/process.h"
#include "plat/base/text.h"
#include "plat/registry/profile.h"
#include "test_server.h"

using musicrec_test::MusicFrame;
using musicrec_test::Track;
using music_test::CoverService;

namespace {

std::string Bytes(const std::string& path) { return plat::readFile(path).value_or("<none>"); }

// The folder DiscMeta is loaded from.
std::string ComponentsFolder() { return plat::parentPath(NDX_DISCMETA_MODULE); }

}  // namespace

// Three addresses of which one is empty give two entries; the service is asked with the
// client key, the artist, the album and the first-only flag.
TEST(MusicCovers, AddressesFromTheService) {
    MusicFrame f;
    f->m_sComponents = ComponentsFolder();
    f.app.m_sClientKeyName = "acct";
    f.app.m_sClientKeyCode = "s3cret";
    CoverService service(f.Path("service"));
    ASSERT_TRUE(service.ok());

    service.Answer({"http://img.example/a.jpg", "", "https://img.example/c.jpg"});
    std::vector<std::string> urls;
    EXPECT_TRUE(f->FindCoverArtURLs("Ann & Co", "Blue <Live>", urls, false));
    EXPECT_EQ(urls, (std::vector<std::string>{"http://img.example/a.jpg", "https://img.example/c.jpg"}));
    const std::string request = service.LastRequest();
    EXPECT_NE(request.find(">acct#s3cret<"), std::string::npos) << request;
    EXPECT_NE(request.find(">Ann &amp; Co<"), std::string::npos) << request;
    EXPECT_NE(request.find(">Blue &lt;Live&gt;<"), std::string::npos) << request;
    EXPECT_NE(request.find(">false<"), std::string::npos) << request;

    // Further addresses are appended; the first-only flag goes along. Without key values
    // the key is the bare separator.
    f.app.m_sClientKeyName.clear();
    f.app.m_sClientKeyCode.clear();
    service.Answer({"http://img.example/d.jpg"});
    EXPECT_TRUE(f->FindCoverArtURLs("Ann", "Blue", urls, true));
    EXPECT_EQ(urls.size(), 3u);
    EXPECT_NE(service.LastRequest().find(">true<"), std::string::npos);
    EXPECT_NE(service.LastRequest().find(">#<"), std::string::npos) << service.LastRequest();

    // Nothing found: the addresses already in the list still count.
    service.Answer({"", ""});
    EXPECT_TRUE(f->FindCoverArtURLs("Ann", "Blue", urls, false));
    EXPECT_EQ(urls.size(), 3u);
    std::vector<std::string> none;
    EXPECT_FALSE(f->FindCoverArtURLs("Ann", "Blue", none, false));
    EXPECT_TRUE(none.empty());
}

// Without the library nothing is asked and the list stays as it was.
TEST(MusicCovers, NoLibraryNoAddresses) {
    MusicFrame f;
    f->m_sComponents = f.Path("no-components");
    std::vector<std::string> urls;
    EXPECT_FALSE(f->FindCoverArtURLs("Ann", "Blue", urls, false));
    urls.push_back("http://kept/x.jpg");
    EXPECT_TRUE(f->FindCoverArtURLs("Ann", "Blue", urls, false));
    EXPECT_EQ(urls.size(), 1u);
}

// A cover goes into the first of CDCover0-9.jpg that the frame's picture cache does not hold;
// a failed download leaves every cover file as it was.
TEST(MusicCovers, DownloadsIntoAFreeCacheName) {
    MusicFrame f;
    const std::string source = f.Picture("web/cover.png", 7, 3);
    ASSERT_FALSE(source.empty());
    net_test::TestServer server(plat::joinPath(f.dir, "web"));
    ASSERT_TRUE(server.ok());
    const std::string cache = plat::joinPath(f.frame.m_sDataFolder, "ImageCache");
    plat::removeTree(cache);
    auto name = [&](int n) { return plat::joinPath(cache, plat::strprintf("CDCover%d.jpg", n)); };

    std::string out;
    // An address that does not open touches nothing on disk: no cache folder is made.
    EXPECT_FALSE(f->DownloadCover(server.url("/status/404"), out));
    EXPECT_FALSE(f->DownloadCover("http://127.0.0.1:1/cover.jpg", out));
    EXPECT_FALSE(plat::folderExists(cache));
    EXPECT_TRUE(out.empty());

    ASSERT_TRUE(f->DownloadCover(server.url("/file/cover.png"), out));
    EXPECT_EQ(out, name(0));
    EXPECT_EQ(Bytes(out), Bytes(source));

    // Not shown by the frame: the name is taken again.
    ASSERT_TRUE(f->DownloadCover(server.url("/echo"), out));
    EXPECT_EQ(out, name(0));
    EXPECT_NE(Bytes(out).find("User-Agent: Nuvadex Music\n"), std::string::npos) << Bytes(out);

    // Shown by the frame: in use, so the next name is taken and the shown one is left alone.
    ASSERT_TRUE(f->DownloadCover(server.url("/file/cover.png"), out));
    ASSERT_TRUE(f.frame.GetSharedImage(name(0), false));
    ASSERT_TRUE(f->DownloadCover(server.url("/echo"), out));
    EXPECT_EQ(out, name(1));
    EXPECT_EQ(Bytes(name(0)), Bytes(source));

    // All ten in use: the download fails and overwrites none of them.
    for (int n = 1; n < 10; ++n) {
        ASSERT_TRUE(plat::Image(2, 2).save(name(n), "JPG"));
        ASSERT_TRUE(f.frame.GetSharedImage(name(n), false)) << n;
    }
    const std::string nine = Bytes(name(9));
    out = "unchanged";
    EXPECT_FALSE(f->DownloadCover(server.url("/file/cover.png"), out));
    EXPECT_EQ(out, "unchanged");
    EXPECT_EQ(Bytes(name(0)), Bytes(source));
    EXPECT_EQ(Bytes(name(9)), nine);

    // Released by the frame, a name can take a failed download: the old file stays whole.
    f.frame.ReleaseCachedImage(name(4));
    const std::string four = Bytes(name(4));
    struct Case {
        std::string url;
        const char* what;
    } cases[] = {{server.url("/status/404"), "not found"},
                 {"http://127.0.0.1:1/cover.jpg", "no server"},
                 {server.url("/big/" + std::to_string((16 << 20) + 1)), "above 16 MiB"},
                 {"ftp://127.0.0.1/cover.jpg", "not http"},
                 {"file://" + source, "a local file"},
                 {"", "no address"}};
    for (const Case& c : cases) {
        EXPECT_FALSE(f->DownloadCover(c.url, out)) << c.what;
        EXPECT_EQ(out, "unchanged") << c.what;
        EXPECT_EQ(Bytes(name(4)), four) << c.what;
    }
    std::vector<std::string> left;
    for (const plat::DirEntry& entry : plat::listFolder(cache))
        if (!entry.name.starts_with("CDCover")) left.push_back(entry.name);
    EXPECT_TRUE(left.empty()) << left.front();  // no scratch file stays behind
    ASSERT_TRUE(f->DownloadCover(server.url("/file/cover.png"), out));
    EXPECT_EQ(out, name(4));

    // A name that cannot take the file is passed over for the next free one.
    for (int n = 0; n < 10; ++n) f.frame.ReleaseCachedImage(name(n));
    plat::removeTree(cache);
    ASSERT_TRUE(plat::makeFolders(name(0)));
    ASSERT_TRUE(f->DownloadCover(server.url("/file/cover.png"), out));
    EXPECT_EQ(out, name(1));
    EXPECT_EQ(Bytes(out), Bytes(source));

    // A cache folder that cannot be made.
    f.frame.m_sDataFolder = plat::joinPath(f.dir, "plain-file");
    ASSERT_TRUE(plat::writeFileAtomic(f.frame.m_sDataFolder, "not a folder"));
    EXPECT_FALSE(f->DownloadCover(server.url("/file/cover.png"), out));
}

namespace {

constexpr plat::Argb kDisc = 0xFFFFFFFF;
constexpr plat::Argb kCover = 0xFFFF0000;

// Whether the picture has the cover's colour exactly inside the rectangle and the disc's
// colour on every side just outside it.
::testing::AssertionResult CoverAt(const plat::Image& img, const plat::Rect& r) {
    auto is = [&](int x, int y, plat::Argb want) {
        return x < 0 || y < 0 || x >= img.width() || y >= img.height() || img.argbAt(x, y) == want;
    };
    for (const plat::Point p : {plat::Point{r.left, r.top}, plat::Point{r.right - 1, r.top},
                                plat::Point{r.left, r.bottom - 1}, plat::Point{r.right - 1, r.bottom - 1},
                                plat::Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2}})
        if (!is(p.x, p.y, kCover)) return ::testing::AssertionFailure() << "no cover at " << p.x << "," << p.y;
    for (const plat::Point p : {plat::Point{r.left - 1, r.top}, plat::Point{r.right, r.top},
                                plat::Point{r.left, r.top - 1}, plat::Point{r.left, r.bottom},
                                plat::Point{r.right, r.bottom}})
        if (!is(p.x, p.y, kDisc)) return ::testing::AssertionFailure() << "cover outside at " << p.x << "," << p.y;
    return ::testing::AssertionSuccess();
}

}  // namespace

// The disc picture: the design's images/dvd.png (the current design's, else the default
// design's) with the disc's cover drawn into the top left 80 % box, shape kept, sizes cut
// to whole pixels.
TEST(MusicCovers, DiscPictureWithItsCover) {
    MusicFrame f;
    CMusicArtistData artist;
    artist.m_sDrive = "/dev/sr0";
    artist.m_bListOwned = false;
    f->m_pDiscArtist = &artist;
    struct Case {
        int discW, discH, coverW, coverH;
        plat::Rect at;
    } cases[] = {
        {200, 200, 50, 50, plat::Rect::fromSize(0, 0, 160, 160)},    // square
        {200, 200, 300, 150, plat::Rect::fromSize(0, 40, 160, 80)},  // wide
        {200, 200, 100, 300, plat::Rect::fromSize(53, 0, 53, 160)},  // tall: 160 / 3 = 53.3
        {100, 50, 300, 200, plat::Rect::fromSize(10, 0, 60, 40)},    // wide, too high for the box
        {50, 100, 150, 200, plat::Rect::fromSize(0, 13, 40, 53)},    // tall, too wide for the box
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string what = plat::strprintf("%dx%d on %dx%d", c.coverW, c.coverH, c.discW, c.discH);
        const std::string design = plat::strprintf("design%d", n++);
        f.frame.m_sDesignFolder = f.Path(design);
        ASSERT_FALSE(f.Picture(design + "/images/dvd.png", c.discW, c.discH, kDisc).empty());
        artist.m_sImage = f.Picture(plat::strprintf("covers/%dx%d.png", c.coverW, c.coverH), c.coverW, c.coverH, kCover);
        f->ComposeDiscImage();
        ASSERT_TRUE(f->m_pDiscImage) << what;
        EXPECT_EQ(f->m_pDiscImage->width(), c.discW) << what;
        EXPECT_TRUE(CoverAt(*f->m_pDiscImage, c.at)) << what;
    }

    // Without a picture in the current design the default design's is used; the frame's
    // cached picture is not drawn on, each disc picture is a copy.
    f.frame.m_sDesignFolder = f.Path("bare");
    plat::makeFolders(f.frame.m_sDesignFolder);
    f.frame.m_sDefDesignFolder = f.Path("default");
    const std::string dvd = f.Picture("default/images/dvd.png", 200, 200, kDisc);
    EXPECT_EQ(f->DefaultDiscPicture(), dvd);
    artist.m_sImage = f.Path("covers/300x150.png");
    f->ComposeDiscImage();
    ASSERT_TRUE(f->m_pDiscImage);
    EXPECT_TRUE(CoverAt(*f->m_pDiscImage, plat::Rect::fromSize(0, 40, 160, 80)));
    const auto cachedDvd = f.frame.GetSharedImage(dvd, false);
    ASSERT_TRUE(cachedDvd);
    EXPECT_EQ(cachedDvd->argbAt(80, 80), kDisc);
    EXPECT_NE(f->m_pDiscImage.get(), cachedDvd.get());

    // No cover, or one that does not load: the plain disc picture.
    for (const std::string& image : {std::string(), f.Path("covers/missing.png")}) {
        artist.m_sImage = image;
        f->ComposeDiscImage();
        ASSERT_TRUE(f->m_pDiscImage) << image;
        EXPECT_EQ(f->m_pDiscImage->argbAt(80, 80), kDisc) << image;
    }

    // No disc picture in either design: none, and the previous one is gone.
    plat::removeFile(dvd);
    f.frame.ReleaseCachedImage(dvd);
    EXPECT_EQ(f->DefaultDiscPicture(), "");
    f->ComposeDiscImage();
    EXPECT_FALSE(f->m_pDiscImage);
    f->m_pDiscArtist = nullptr;
}

// The gallery worker takes the track's artist, album and title and its picture as the track
// gives it.
TEST(MusicCovers, GalleryFieldsFromTheTrack) {
    MusicFrame f;
    CMusicGalleryThread worker;
    CMusicFileRec rec = Track("/m/a.mp3", "Intro");
    rec.m_sArtist = "Ann";
    rec.m_sAlbum = "Blue";
    rec.m_sImage = f.Picture("covers/blue.png", 9, 9);
    worker.SetTrack("listener", &rec);
    EXPECT_EQ(worker.m_sUser, "listener");
    EXPECT_EQ(worker.m_sArtist, "Ann");
    EXPECT_EQ(worker.m_sAlbum, "Blue");
    EXPECT_EQ(worker.m_sTrack, "Intro");
    EXPECT_EQ(worker.m_pImage.get(), f.frame.GetSharedImage(rec.m_sImage, false).get());

    // A disc track gives the disc picture; a track without a picture none.
    rec.m_sDrive = "/dev/sr0";
    f->m_pDiscImage = std::make_shared<plat::Image>(4, 4);
    worker.SetTrack("", &rec);
    EXPECT_EQ(worker.m_pImage.get(), f->m_pDiscImage.get());
    CMusicFileRec bare = Track("/m/b.mp3");
    worker.SetTrack("", &bare);
    EXPECT_FALSE(worker.m_pImage);
    EXPECT_EQ(worker.m_sTrack, "");
    worker.SetTrack("", nullptr);
    EXPECT_EQ(worker.m_sArtist, "");
}
