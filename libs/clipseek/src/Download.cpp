// The video and thumbnail downloads: straight from the video sites, not through the
// maker's services.
#include "clipseek/ClipSeek.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Settings.h"
#include "plat/base/file.h"
#include "plat/base/text.h"
#include "plat/net/http.h"
#include "plat/ui/window.h"

namespace clipseek {

namespace {

constexpr size_t kChunk = 65536;
// The hosted-video page is searched in its first 64 KB less the terminator's byte.
constexpr size_t kPageLimit = kChunk - 1;
constexpr int kConnectRetries = 10;
constexpr int kRetryBackoffMs = 1000;
constexpr int kImageOpenMs = 10000;
constexpr int64_t kImageLimit = 128000;
constexpr size_t kImageUrlLimit = 255;
constexpr size_t kPathBuffer = 260;
constexpr int kImageNames = 19;

const char kVideoAgent[] = "Nuvadex ZOrozo Download";
const char kImageAgent[] = "NDX ZOrozo";
const char kMarker[] = "%2Fvideodownload";
const char kMarkerEnd[] = "&messagesUrl";

void Notify(int32_t window, uint32_t msg) {
    if (window != plat::kNoWindow) plat::sendMessage(window, msg, 0, 0);
}

void ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

// Only a connection that could not be made is tried again; an answer of any kind is not.
bool Retryable(plat::net::NetError e) {
    return e == plat::net::NetError::Refused || e == plat::net::NetError::Unreachable ||
           e == plat::net::NetError::Closed;
}

// Opens the address, trying the connection again after a pause when it fails. A status
// of 400 or more is an error page, not the file asked for.
bool OpenAddress(plat::net::HttpStream& stream, const std::string& url, const plat::net::HttpOptions& options,
                 int retries) {
    for (int attempt = 0;; ++attempt) {
        if (stream.open(url, options)) return stream.httpStatus() < 400;
        stream.close();
        if (attempt >= retries || !Retryable(stream.status().error)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(WaitLimitMs(kRetryBackoffMs)));
    }
}

// Fills the buffer unless the body ends first: the chunks a caller sees do not depend on
// how the bytes happened to arrive. -1 on a read error.
long ReadChunk(plat::net::HttpStream& stream, char* buffer, size_t size) {
    size_t got = 0;
    while (got < size) {
        const long n = stream.read(buffer + got, size - got);
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return static_cast<long>(got);
}

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

int CreateFile(const std::string& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The video's download path in the hosted-video page, decoded; empty when the page has
// no marker.
std::string FindDownloadPath(const std::string& page) {
    const size_t at = page.find(kMarker);
    if (at == std::string::npos) return {};
    const size_t end = page.find(kMarkerEnd, at);
    std::string path = page.substr(at, end == std::string::npos ? std::string::npos : end - at);
    ReplaceAll(path, "%2F", "/");
    ReplaceAll(path, "%3F", "?");
    ReplaceAll(path, "%3D", "=");
    ReplaceAll(path, "%26", "&");
    return path;
}

// Thumbnails share one lock: the shell may ask from more than one thread.
std::mutex g_imageLock;

} // namespace

} // namespace clipseek

using namespace clipseek;

extern "C" {

bool DownloadVideo(const char* url, const char* destPath, int32_t sourceType, int32_t notifyWindow,
                   uint32_t notifyMsg) {
    if (!url || !destPath) return false;
    std::string address = url;
    if (sourceType == 2) {
        const size_t docid = address.find("docid=");
        if (docid != std::string::npos) address = VideoSiteBase() + "/videohosted?" + address.substr(docid);
    }
    Notify(notifyWindow, notifyMsg);

    plat::net::HttpOptions options;
    options.userAgent = kVideoAgent;
    options.acceptEncoding = false;
    options.maxBytes = 0;
    plat::net::HttpStream stream;
    if (!OpenAddress(stream, address, options, kConnectRetries)) return false;

    const std::string dest = destPath;
    const size_t slash = dest.rfind('/');
    if (dest.find('.') != std::string::npos && slash != std::string::npos && slash > 0)
        ::mkdir(dest.substr(0, slash).c_str(), 0755);  // one level; the file's creation tells

    std::vector<char> buffer(kChunk);
    if (sourceType == 2) {
        std::string page;
        for (;;) {
            const long n = ReadChunk(stream, buffer.data(), buffer.size());
            if (n < 0) return false;
            if (n == 0) break;
            // Whatever passes the limit is not searched; the part of the chunk that fits is.
            const size_t keep = std::min(static_cast<size_t>(n), kPageLimit - page.size());
            Notify(notifyWindow, notifyMsg);
            page.append(buffer.data(), keep);
            if (page.size() >= kPageLimit) break;
        }
        stream.close();
        const std::string path = FindDownloadPath(page);
        if (path.empty()) return false;
        if (!OpenAddress(stream, VideoDownloadBase() + path, options, kConnectRetries)) return false;
    }

    const int fd = CreateFile(dest);
    if (fd < 0) return false;
    bool ok = true;
    for (;;) {
        const long n = ReadChunk(stream, buffer.data(), buffer.size());
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) break;
        Notify(notifyWindow, notifyMsg);
        if (!WriteAll(fd, buffer.data(), static_cast<size_t>(n))) {
            ok = false;
            break;
        }
    }
    if (::close(fd) != 0) ok = false;
    return ok;
}

bool DownloadVideoImage(const char* pictureUrl, int32_t firstNumber, const char* baseFolder, char* pathBuffer) {
    if (!pictureUrl || !baseFolder) return false;
    std::lock_guard lk(g_imageLock);
    std::string address = pictureUrl;
    ReplaceAll(address, "&amp;", "&");
    address = plat::truncateUtf8(address, kImageUrlLimit);

    plat::net::HttpOptions options;
    options.userAgent = kImageAgent;
    options.acceptEncoding = false;
    options.connectTimeoutMs = WaitLimitMs(kImageOpenMs);
    options.noDataTimeoutMs = WaitLimitMs(kImageOpenMs);
    // A larger picture is refused, not cut: an announced size fails the open already.
    options.maxBytes = kImageLimit;
    plat::net::HttpStream stream;
    if (!OpenAddress(stream, address, options, 0)) return false;

    const std::string folder = std::string(baseFolder) + "/ImageCache";
    ::mkdir(folder.c_str(), 0755);  // one level; the file's creation tells
    std::string path;
    int fd = -1;
    for (int n = 1; n <= kImageNames && fd < 0; ++n) {
        path = folder + "/ZOrozoImage" + std::to_string(static_cast<int64_t>(firstNumber) + n) + ".jpg";
        if (path.size() < kPathBuffer) fd = CreateFile(path);
    }
    if (fd < 0) return false;

    std::vector<char> buffer(kChunk);
    bool ok = true;
    for (;;) {
        const long n = stream.read(buffer.data(), buffer.size());
        if (n == 0) break;
        if (n < 0 || !WriteAll(fd, buffer.data(), static_cast<size_t>(n))) {
            ok = false;
            break;
        }
    }
    if (::close(fd) != 0) ok = false;
    if (!ok) {
        plat::removeFile(path);
        return false;
    }
    if (pathBuffer) std::memcpy(pathBuffer, path.c_str(), path.size() + 1);
    return true;
}

} // extern "C"
