// The photo library in one run, over a folder of 200 albums of four 12-megapixel JPEGs (four
// distinct pictures, linked under 800 names; made once into the bench's data folder):
// - album pictures: the photo provider opens the folder as its catalogue (InitData: the scan
//   with every album's picture, its first four photos' thumbnails), cold (no cache file), then
//   scanned again by the same provider (the thumbnails from the cache in memory), and opened
//   by the next provider (the 50 thumbnails of the cache file, the rest decoded again);
//   against a plain scaled decode of the same 800 files with Qt's image reader (the longer
//   side brought to 250 by the reader). Goal: cold at most 1.3 times the plain decode.
// - the slide show's next photo: decoded, fitted to a 1920 x 1080 window and painted, with
//   fades off; against a plain decode of the same files and a QPainter draw of the fitted
//   picture into a 1920 x 1080 image. Goal: at most 1.2 times.
// Also the thumbnail cache on its own: the 800 thumbnails found, saved and loaded.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QtGui/QImage>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/mainframe.h"
#include "app/viewsetup.h"
#include "frame_bench.h"
#include "media/photoplay.h"
#include "media/photoprovider.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/gfx/image.h"
#include "plat/registry/profile.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "store/catalogs.h"

namespace {

constexpr int kAlbums = 200, kPhotosPerAlbum = 4, kDistinct = 4;
constexpr int kPhotoW = 4000, kPhotoH = 3000;  // 12 megapixels
constexpr int kThumbSide = 250;
constexpr int kShowW = 1920, kShowH = 1080;
constexpr int kShowPhotos = 24;

using Clock = std::chrono::steady_clock;
using ndx::bench::Seconds;

// The design of the photo view: a gallery of album pictures.
constexpr const char* kDesign = R"(<views>
  <view module="_photos_" type="1" title="Photos">
    <mainpanel>
      <filltype type="solid" color="20,20,30"/>
      <celltype1>
        <image1 imagename="[%image%]" keepscale="1"/>
        <text1 data="[%title%]"/>
        <layout xoff="0" yoff="0" width="200" height="220"><row space="90%"><col space="100%"><image1/></col></row><row space="10%"><col space="100%"><text1/></col></row></layout>
      </celltype1>
      <celltype2>
        <image1 imagename="[%image%]" keepscale="1"/>
        <text1 data="[%title%]"/>
        <layout xoff="0" yoff="0" width="200" height="220"><row space="90%"><col space="100%"><image1/></col></row><row space="10%"><col space="100%"><text1/></col></row></layout>
      </celltype2>
    </mainpanel>
    <layout xoff="0" yoff="0"><row space="*"><col space="*"><mainpanel/></col></row></layout>
  </view>
</views>)";

struct Fixture {
    std::string root, albums, data, design, show;
    std::vector<std::string> photos;  // the 800, album by album
    std::string error;
};

// A photo-like picture: gradients, a pattern of the picture's own and some noise, so that
// it compresses as a photo does (a few MB at quality 90).
plat::Image MakePhoto(int seed) {
    plat::Image img(kPhotoW, kPhotoH);
    uint32_t noise = 0x9E3779B9u * static_cast<uint32_t>(seed + 1);
    for (int y = 0; y < kPhotoH; ++y) {
        plat::Argb* row = img.premultipliedRow(y);
        for (int x = 0; x < kPhotoW; ++x) {
            noise ^= noise << 13, noise ^= noise >> 17, noise ^= noise << 5;
            const int n = static_cast<int>(noise & 31) - 16;
            auto clamp = [](int v) { return static_cast<plat::Argb>(v < 0 ? 0 : v > 255 ? 255 : v); };
            const plat::Argb r = clamp(x * 255 / kPhotoW + n);
            const plat::Argb g = clamp(y * 255 / kPhotoH + n);
            const plat::Argb b = clamp(((x / (40 + seed * 7)) ^ (y / (30 + seed * 5))) * 23 % 256 + n);
            row[x] = 0xFF000000u | r << 16 | g << 8 | b;
        }
    }
    return img;
}

const Fixture& fixture() {
    static Fixture fx = [] {
        Fixture f;
        f.root = plat::joinPath(plat::tempFolder(), "ndx-photo-album-bench");
        f.albums = plat::joinPath(f.root, "albums");
        f.data = plat::joinPath(f.root, "data");
        f.design = plat::joinPath(f.root, "design");
        f.show = plat::joinPath(f.root, "show");
        const std::string ready = plat::joinPath(f.root, "ready");
        for (int a = 0; a < kAlbums; ++a)
            for (int i = 0; i < kPhotosPerAlbum; ++i)
                f.photos.push_back(plat::joinPath(f.albums, plat::strprintf("Album %03d/photo%d.jpg", a, i)));
        if (plat::fileExists(ready)) return f;
        // Made once: four distinct photos, linked under every album's names.
        plat::removeTree(f.root);
        for (const std::string& folder : {f.albums, f.data, f.design, f.show}) plat::makeFolders(folder);
        std::vector<std::string> sources;
        for (int s = 0; s < kDistinct; ++s) {
            sources.push_back(plat::joinPath(f.root, plat::strprintf("source%d.jpg", s)));
            if (!MakePhoto(s).save(sources.back(), "JPEG", 90)) return f.error = "the photos cannot be written", f;
        }
        for (size_t k = 0; k < f.photos.size(); ++k) {
            plat::makeFolders(plat::parentPath(f.photos[k]));
            const std::string& from = sources[(k + k / kPhotosPerAlbum) % kDistinct];
            if (::link(from.c_str(), f.photos[k].c_str()) != 0 && !plat::copyFile(from, f.photos[k]))
                return f.error = "the albums cannot be made", f;
        }
        for (int k = 0; k < kShowPhotos; ++k) {
            const std::string to = plat::joinPath(f.show, plat::strprintf("slide%02d.jpg", k));
            if (::link(sources[static_cast<size_t>(k % kDistinct)].c_str(), to.c_str()) != 0)
                plat::copyFile(sources[static_cast<size_t>(k % kDistinct)], to);
        }
        plat::Image folder(256, 256);
        folder.fill(0xFF285078);
        folder.save(plat::joinPath(f.design, "images/folder.png"), "PNG");
        plat::writeFileAtomic(plat::joinPath(f.design, "photos.xml"), kDesign);
        CCatModules modules;
        auto module = std::make_unique<CCatModule>();
        module->m_nModule = CCatModule::modPhotos;
        CCatRec cat;
        cat.m_sName = "Bench: albums";
        cat.m_sPath = f.albums;
        module->m_arCatalogs.push_back(cat);
        modules.push_back(std::move(module));
        if (!SaveCatalogs(modules, f.data)) return f.error = "the catalogues cannot be written", f;
        plat::writeFileAtomic(ready, "made\n");
        return f;
    }();
    return fx;
}

// The distinct pictures' bytes once (the other names are links to them), so that each side
// meets the files in the page cache.
void ReadAll(const std::vector<std::string>& files) {
    for (size_t k = 0; k < files.size() && k < kDistinct; ++k) benchmark::DoNotOptimize(plat::readFile(files[k]));
}

// The longer side brought to at most side, the other in proportion (rounded down).
QSize Fitted(QSize s, int side) {
    if (s.width() >= s.height()) {
        const int w = std::min(s.width(), side);
        return {w, static_cast<int>(int64_t(s.height()) * w / s.width())};
    }
    const int h = std::min(s.height(), side);
    return {static_cast<int>(int64_t(s.width()) * h / s.height()), h};
}

// The plain side: each file decoded by Qt's reader straight at its thumbnail's size.
int PlainThumbnails(const std::vector<std::string>& files) {
    int made = 0;
    for (const std::string& f : files) {
        QImageReader reader(QString::fromStdString(f));
        reader.setScaledSize(Fitted(reader.size(), kThumbSide));
        const QImage img = reader.read();
        made += img.isNull() ? 0 : 1;
    }
    return made;
}

// The frame of the photo view: its design, data folder and catalogues, and a window.
struct Stage {
    CKetTVPVRApp app;
    CMainFrame frame;
    explicit Stage(const Fixture& fx) {
        plat::appProfile().writeInt("Settings", "UseFade", 0);
        plat::appProfile().writeInt("Settings", "PhotosCatIndex", 0);
        app.m_bWindowMode = false;
        app.m_rcFrame = {0, 0, kShowW, kShowH};
        app.m_rcFullScreen = {0, 0, kShowW, kShowH};
        frame.m_sDataFolder = fx.data;
        frame.m_sDesignFolder = fx.design;
        frame.ReadDesignFile(plat::joinPath(fx.design, "photos.xml"), false);
        frame.m_catalogs.Load(fx.data);
        ndx::bench::OpenFrame(frame, app.m_rcFrame);
    }
    ~Stage() {
        Close();
        frame.m_pViewList.reset();
        frame.destroy();
    }
    // A new provider of the frame, current in the photo view with its list window.
    CPhotoDataProvider& Open() {
        Close();
        auto p = std::make_unique<CPhotoDataProvider>(0);
        CPhotoDataProvider& photos = *p;
        photos.m_pFrame = &frame;
        frame.m_pPhotoProvider = std::move(p);
        frame.m_pCurProvider = &photos;
        frame.m_pCurrentView = frame.FindView("_photos_");
        frame.m_nViewId = 20;
        frame.m_pViewList = std::make_unique<CViewListWnd>(&photos, &frame);
        if (frame.m_pViewList->Create(frame.handle(), {0, 0, kShowW, kShowH})) frame.m_pViewList->show(plat::SW_SHOW);
        return photos;
    }
    // The provider goes as the frame replaces it (its cache file written).
    void Close() {
        frame.m_pCurProvider = nullptr;
        frame.m_pViewList.reset();
        frame.m_pPhotoProvider.reset();
    }
};

// The albums made, or null (the benchmark skipped with the reason) when they could not be.
const Fixture* Ready(benchmark::State& state) {
    const Fixture& fx = fixture();
    if (fx.error.empty()) return &fx;
    state.SkipWithError(fx.error.c_str());
    return nullptr;
}

int Albums(const CPhotoDataProvider& p) {
    int n = 0;
    for (const auto& r : p.m_arPhotos) n += r && r->m_bAlbum && r->m_pPicture ? 1 : 0;
    return n;
}

void AlbumsAgainstScaledDecode(benchmark::State& state) {
    const Fixture* ready = Ready(state);
    if (!ready) return;
    const Fixture& fx = *ready;
    Stage stage(fx);
    const std::string cacheFile = plat::joinPath(fx.data, "DataCache/Photos/Bench  albums.dat");
    double plain = 0, cold = 0, warm = 0, next = 0;
    int albums = 0, cached = 0;
    for (auto _ : state) {
        ReadAll(fx.photos);
        auto t0 = Clock::now();
        const int thumbs = PlainThumbnails(fx.photos);
        auto t1 = Clock::now();
        plain += Seconds(t1 - t0);
        if (thumbs != kAlbums * kPhotosPerAlbum) state.SkipWithError("the plain decode read fewer photos");

        plat::removeFile(cacheFile);
        CPhotoDataProvider& first = stage.Open();
        t0 = Clock::now();
        first.InitData();
        t1 = Clock::now();
        cold += Seconds(t1 - t0);
        albums = Albums(first);
        t0 = Clock::now();
        first.ScanFolder(first.m_sFolder, first.m_arPhotos);
        t1 = Clock::now();
        warm += Seconds(t1 - t0);
        stage.Close();

        CPhotoCacheRecs file;  // what the next run finds in the cache file
        file.Load("Bench: albums", fx.data);
        cached = static_cast<int>(file.size());
        CPhotoDataProvider& second = stage.Open();
        t0 = Clock::now();
        second.InitData();
        t1 = Clock::now();
        next += Seconds(t1 - t0);
        stage.Close();
    }
    if (albums != kAlbums)
        state.SetLabel(plat::strprintf("only %d of %d albums have a picture: the album-picture builder is not on "
                                       "this branch",
                                       albums, kAlbums));
    const double n = static_cast<double>(state.iterations());
    state.counters["albums"] = albums;
    state.counters["plain_ms"] = plain / n * 1000;
    state.counters["cold_ms"] = cold / n * 1000;
    state.counters["warm_ms"] = warm / n * 1000;
    state.counters["next_run_ms"] = next / n * 1000;
    state.counters["cache_file_thumbs"] = cached;
    state.counters["cold_to_plain"] = plain > 0 ? cold / plain : 0;  // goal: at most 1.3
    state.counters["warm_to_plain"] = plain > 0 ? warm / plain : 0;
}

// The cache on its own: 800 thumbnails of the photos' size (250 x 187) added, every one found,
// saved (the 50 most recent) and loaded again.
void ThumbnailCache(benchmark::State& state) {
    const Fixture* ready = Ready(state);
    if (!ready) return;
    const Fixture& fx = *ready;
    const std::string data = plat::joinPath(fx.root, "cache-data");
    auto thumb = std::make_shared<plat::Image>(250, 187);
    thumb->fill(0xFF405060);
    double add = 0, find = 0, save = 0, load = 0;
    int found = 0;
    for (auto _ : state) {
        CPhotoCacheRecs cache;
        cache.Load("Cache", data);
        auto t0 = Clock::now();
        for (size_t k = 0; k < fx.photos.size(); ++k) {
            auto rec = std::make_unique<CPhotoFileRec>();
            rec->m_sPath = fx.photos[k];
            rec->m_nTime = 130000000000000000ull + k;
            rec->m_pPicture = thumb;
            rec->m_nThumbWidth = 250;
            rec->m_nThumbHeight = 187;
            cache.Add(std::move(rec));
        }
        auto t1 = Clock::now();
        found = 0;
        for (size_t k = 0; k < fx.photos.size(); ++k) {
            CPhotoFileRec rec;
            rec.m_sPath = fx.photos[k];
            rec.m_nTime = 130000000000000000ull + k;
            found += cache.FindThumbnail(rec) ? 1 : 0;
        }
        auto t2 = Clock::now();
        cache.Save();
        auto t3 = Clock::now();
        CPhotoCacheRecs again;
        again.Load("Cache", data);
        auto t4 = Clock::now();
        add += Seconds(t1 - t0), find += Seconds(t2 - t1), save += Seconds(t3 - t2), load += Seconds(t4 - t3);
        if (again.size() != 50) state.SkipWithError("the cache file does not hold 50 thumbnails");
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["found"] = found;
    state.counters["add_800_ms"] = add / n * 1000;
    state.counters["find_800_ms"] = find / n * 1000;
    state.counters["save_50_ms"] = save / n * 1000;
    state.counters["load_50_ms"] = load / n * 1000;
}

// The fitted place of a w x h picture in the show's window, centred.
QRect FittedRect(QSize s) {
    const double scale = std::min(double(kShowW) / s.width(), double(kShowH) / s.height());
    const int w = static_cast<int>(s.width() * scale), h = static_cast<int>(s.height() * scale);
    return {(kShowW - w) / 2, (kShowH - h) / 2, w, h};
}

void SlideShowNextPhoto(benchmark::State& state) {
    const Fixture* ready = Ready(state);
    if (!ready) return;
    const Fixture& fx = *ready;
    Stage stage(fx);
    CPhotoDataProvider& photos = stage.Open();
    std::vector<std::string> files;
    for (const plat::DirEntry& e : plat::listFolder(fx.show, "*.jpg")) {
        auto rec = std::make_unique<CPhotoFileRec>();
        rec->m_sPath = plat::joinPath(fx.show, e.name);
        rec->m_sTitle = e.name;
        rec->m_pProvider = &photos;
        files.push_back(rec->m_sPath);
        photos.m_arPhotos.push_back(std::move(rec));
    }
    photos.m_sFolder = fx.show;
    CPhotoPlay& play = photos.m_SlideShow;
    if (!play.exists() && !play.Create(stage.frame.handle(), {0, 0, kShowW, kShowH})) {
        state.SkipWithError("the slide show's window cannot be made");
        return;
    }
    play.show(plat::SW_SHOW);
    play.StartShow(0, false, false);
    QImage target(kShowW, kShowH, QImage::Format_ARGB32_Premultiplied);
    plat::Image window;  // the window's picture, as its backing store holds it
    double show = 0, plain = 0;
    int shown = 0, drawn = 0;
    for (auto _ : state) {
        ReadAll(files);
        auto t0 = Clock::now();
        for (size_t k = 0; k < files.size(); ++k) {
            // Page Up: the next photo, as the remote's key gives it; then its paint.
            play.send(plat::WM_KEYDOWN, plat::VK_PRIOR, 0);
            play.renderInto(window);
            shown += play.m_pPicture ? 1 : 0;
        }
        auto t1 = Clock::now();
        for (const std::string& f : files) {
            QImageReader reader(QString::fromStdString(f));
            const QImage img = reader.read();
            QPainter painter(&target);
            painter.fillRect(target.rect(), Qt::black);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(FittedRect(img.size()), img);
            drawn += img.isNull() ? 0 : 1;
        }
        auto t2 = Clock::now();
        show += Seconds(t1 - t0);
        plain += Seconds(t2 - t1);
    }
    play.destroy();
    if (shown == 0) state.SetLabel("the slide show decodes no photo on this branch");
    const double n = static_cast<double>(state.iterations()) * static_cast<double>(files.size());
    state.counters["photos"] = static_cast<double>(files.size());
    state.counters["show_ms_per_photo"] = show / n * 1000;
    state.counters["plain_ms_per_photo"] = plain / n * 1000;
    state.counters["show_to_plain"] = plain > 0 ? show / plain : 0;  // goal: at most 1.2
    benchmark::DoNotOptimize(drawn);
}

BENCHMARK(AlbumsAgainstScaledDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(ThumbnailCache)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(SlideShowNextPhoto)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    plat::initUi(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
