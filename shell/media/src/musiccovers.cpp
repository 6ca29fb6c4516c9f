// Music cover art: cover addresses found through DiscMeta, a cover downloaded into the image
// cache, and the picture of a disc in the drive with its cover drawn on it.
#include <array>
#include <exception>

#include "app/app.h"
#include "app/mainframe.h"
#include "design/designloader.h"
#include "discmeta/discmeta.h"
#include "media/musicprovider.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/gfx/canvas.h"
#include "plat/gfx/image.h"
#include "plat/net/http.h"

namespace {

constexpr int kCoverFiles = 10;         // CDCover0.jpg to CDCover9.jpg
constexpr int kCoverTimeoutMs = 10000;
constexpr int64_t kCoverMaxBytes = 16ll << 20;

// The key the music information service knows the system by: the two values the
// application keeps (none is built in), joined by "#".
std::string CoverClientKey() {
    const CKetTVPVRApp* app = GetApp();
    return app ? app->m_sClientKeyName + "#" + app->m_sClientKeyCode : std::string("#");
}

bool IsWebAddress(const std::string& url) {
    const std::string lower = plat::toLower(url.substr(0, 8));
    return lower.starts_with("http://") || lower.starts_with("https://");
}

}  // namespace

bool CMusicDataProvider::FindCoverArtURLs(const std::string& artist, const std::string& album,
                                          std::vector<std::string>& urls, bool firstOnly) {
    try {
        if (!LoadDiscMeta()) return !urls.empty();
        const auto find = m_hDiscMeta.function<FindCoverArtsFn>("FindCoverArts");
        const auto get = m_hDiscMeta.function<GetCoverArtURLFn>("GetCoverArtURL");
        if (!find || !get) return !urls.empty();
        const std::string key = CoverClientKey();
        const int count = find(key.c_str(), artist.c_str(), album.c_str(), firstOnly ? 1 : 0);
        for (int i = 0; i < count; ++i) {
            std::array<char, 256> buffer{};
            get(i, buffer.data());
            buffer.back() = '\0';
            if (buffer[0] != '\0') urls.emplace_back(buffer.data());
        }
    } catch (const std::exception&) {
        // The addresses found so far stand.
    }
    return !urls.empty();
}

bool CMusicDataProvider::DownloadCover(const std::string& url, std::string& path) {
    try {
        // 1. The address is opened first: one that does not open (or answers other than 2xx)
        // touches nothing on disk. The picture is read whole before any name is taken, so a
        // cut transfer leaves every cover as it was.
        if (!IsWebAddress(url)) return false;
        plat::net::HttpRequest request;
        request.url = url;
        request.options.userAgent = "Nuvadex Music";
        request.options.connectTimeoutMs = kCoverTimeoutMs;
        request.options.noDataTimeoutMs = kCoverTimeoutMs;
        request.options.totalTimeoutMs = kCoverTimeoutMs;
        request.options.maxBytes = kCoverMaxBytes;
        plat::net::HttpStream stream;
        if (!stream.open(request) || stream.httpStatus() < 200 || stream.httpStatus() >= 300) return false;
        std::string picture;
        const bool whole = stream.readAll(picture);
        stream.close();
        if (!whole) return false;
        // 2.
        const std::string data = DataFolder();
        if (data.empty()) return false;
        const std::string folder = plat::joinPath(data, "ImageCache");
        if (!plat::makeFolders(folder)) return false;
        // 3-5. The first of the ten names that takes the picture.
        CMainFrame* frame = MusicFrame();
        for (int n = 0; n < kCoverFiles; ++n) {
            const std::string name = plat::joinPath(folder, plat::strprintf("CDCover%d.jpg", n));
            // A cover the frame still shows is in use; so is a name taken by what is not a file.
            if (frame && frame->HoldsCachedImage(name)) continue;
            if (!plat::isReplaceablePath(name)) continue;
            if (!plat::writeFileAtomic(name, picture)) continue;
            path = name;
            return true;
        }
    } catch (const std::exception&) {
    }
    return false;
}

std::string CMusicDataProvider::DefaultDiscPicture() {
    CMainFrame* frame = MusicFrame();
    if (!frame) return {};
    for (const bool other : {false, true}) {
        const std::string folder = frame->GetDesignFolder(other);
        if (folder.empty()) continue;
        const std::string path = DesignPath(folder, "images/dvd.png");
        if (IsRegularFile(path)) return path;
    }
    return {};
}

void CMusicDataProvider::ComposeDiscImage() {
    m_pDiscImage.reset();
    try {
        CMainFrame* frame = MusicFrame();
        if (!frame) return;
        const std::string picture = DefaultDiscPicture();
        if (picture.empty()) return;
        std::unique_ptr<plat::Image> disc = frame->GetCachedImage(picture);  // a copy of our own
        if (!disc || disc->isNull()) return;
        m_pDiscImage = std::shared_ptr<plat::Image>(std::move(disc));
        if (!m_pDiscArtist || m_pDiscArtist->m_sImage.empty()) return;
        const std::shared_ptr<const plat::Image> cover = frame->GetSharedImage(m_pDiscArtist->m_sImage, false);
        if (!cover || cover->isNull() || cover->width() <= 0 || cover->height() <= 0) return;

        // The cover fits a box of 80 % of the disc picture, keeping its shape.
        const int boxWidth = m_pDiscImage->width() * 8 / 10;
        const int boxHeight = m_pDiscImage->height() * 8 / 10;
        const double ratio = static_cast<double>(cover->width()) / cover->height();
        int width = 0, height = 0;
        if (cover->width() > cover->height()) {
            width = boxWidth;
            height = static_cast<int>(width / ratio);
            if (height > boxHeight) {
                height = boxHeight;
                width = static_cast<int>(height * ratio);
            }
        } else {
            height = boxHeight;
            width = static_cast<int>(height * ratio);
            if (width > boxWidth) {
                width = boxWidth;
                height = static_cast<int>(width / ratio);
            }
        }
        if (width <= 0 || height <= 0) return;
        plat::Canvas canvas(*m_pDiscImage);
        canvas.drawImage(*cover, plat::Rect::fromSize((boxWidth - width) / 2, (boxHeight - height) / 2, width, height));
    } catch (const std::exception&) {
        // The disc picture stays as far as it was drawn.
    }
}
