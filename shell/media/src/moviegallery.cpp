// The gallery upload workers of the movie and music libraries.
#include <algorithm>

#include "media/mediagallery.h"
#include "media/movieprovider.h"
#include "media/musicdata.h"
#include "plat/base/testclock.h"
#include "plat/gfx/image.h"
#include "plat/net/cancel.h"
#include "webservice/UserMedia.h"

// Sends one cover picture and its texts to the gallery web service on a worker thread, one call
// per start. StartUpload of a derived class waits for the previous worker, fills the members that
// worker was reading, and then has StartWorker launch the thread. On the thread, DoWork encodes
// the picture as JPEG and passes it to the derived Send, which picks the web call. The members are
// written without a lock, so the order wait, set, start is what keeps both threads apart.
CGalleryThread::CGalleryThread() = default;

// Derived classes stop the worker in their own destructors as well, because it calls their Send,
// and that part of the object is already gone when this destructor runs.
CGalleryThread::~CGalleryThread() { StopUpload(); }

// Returns true once the worker has ended and been collected, false if it still runs at the limit;
// the flag and the thread are then left as they are. The cancel comes first so that a call in
// progress breaks off before the wait begins.
bool CGalleryThread::StopUpload() {
    if (m_pCancel) m_pCancel->cancel();
    RequestStop();
    Wake();
    // A cancelled call ends at once; the limit only guards against a worker that does not.
    const int64_t deadline = plat::clockMilliseconds() + kWaitLimitMs;
    const bool ended = !plat::waitForClock(deadline, [this] { return !IsRunning(); });
    // The second look at IsRunning accepts a worker that ended just as the limit passed.
    if (!ended && IsRunning()) return false;
    Stop();  // collects the ended worker
    m_bUploading = false;
    return true;
}

// Lets a running upload finish by itself for up to the limit, and only then cancels it through
// StopUpload, so a caller can wait for two limits in the worst case.
bool CGalleryThread::WaitForUpload() {
    if (IsRunning()) {
        const int64_t deadline = plat::clockMilliseconds() + kWaitLimitMs;
        plat::waitForClock(deadline, [this] { return !IsRunning(); });
    }
    return StopUpload();
}

bool CGalleryThread::StartWorker() {
    if (IsRunning()) return false;
    // Each start gets its own token, so a cancel given to the last upload does not carry over. It
    // can be replaced here because no worker is running that still points to it.
    m_pCancel = std::make_unique<plat::net::CancelToken>();
    // Set before Start: a short worker may reach OnThreadEnd at once, and setting the flag
    // afterwards would leave it true with nothing running.
    m_bUploading = true;
    if (!Start(-1, kBelowNormal)) {
        m_bUploading = false;
        return false;
    }
    Wake();
    return true;
}

void CGalleryThread::OnThreadEnd() { m_bUploading = false; }

void CGalleryThread::DoWork() {
    // One call per start, whatever happens in it.
    struct EndAfterThis {
        CGalleryThread& t;
        // Runs on every return below, so the early exits end the worker too.
        ~EndAfterThis() { t.RequestStop(); }
    } end{*this};
    const std::shared_ptr<const plat::Image> cover = m_pImage;  // the worker's own reference
    if (!cover || cover->isNull() || cover->width() <= 0 || !HasUpload()) return;
    const std::string url = UserMedia::GalleryUrl();
    if (url.empty()) return;
    std::vector<uint8_t> jpeg;
    if (cover->width() > kCoverWidth) {
        // Keeps the proportions: a picture twice kCoverWidth wide and 1001 high becomes 500 high.
        // The product is formed in 64 bits so it cannot overflow an int, and the lower bound of 1
        // keeps a very flat picture from getting height 0.
        const int height = std::max(1, static_cast<int>(static_cast<int64_t>(cover->height()) * kCoverWidth / cover->width()));
        jpeg = cover->scaled(kCoverWidth, height).encode("JPEG", kJpegQuality);
    } else {
        jpeg = cover->encode("JPEG", kJpegQuality);
    }
    // Last chance to leave before the network call; encoding may have taken long enough for a stop
    // to arrive.
    if (jpeg.empty() || StopRequested()) return;
    UserMedia::CUserMediaT client;
    client.SetUrl(url);
    client.SetCancel(m_pCancel.get());
    client.SetTimeout(kWaitLimitMs);
    Send(client, jpeg);  // the result is not looked at
}

// --- movies ---------------------------------------------------------------------------------

CMoviesGalleryThread::~CMoviesGalleryThread() { StopUpload(); }

// Old values are cleared first, so a null record leaves no image and the worker then returns
// without sending the previous movie again.
void CMoviesGalleryThread::SetMovie(const std::string& user, CMovieData* rec) {
    m_sUser = user;
    m_sTitle.clear();
    m_pImage.reset();
    if (!rec) return;
    bool kept = false;
    m_pImage = rec->GetImage("[%image%]", {}, 0, kept);
    m_sTitle = rec->GetValue("Title");
}

bool CMoviesGalleryThread::StartUpload(const std::string& user, CMovieData* rec) {
    // While the old worker still runs, the members must not change under it, so the new upload is
    // dropped.
    if (!WaitForUpload()) return false;
    SetMovie(user, rec);
    return StartWorker();
}

void CMoviesGalleryThread::Send(UserMedia::CUserMediaT& client, const std::vector<uint8_t>& jpeg) {
    client.AddMovieInfo(m_sUser, m_sTitle, jpeg.data(), jpeg.size());
}

// --- music ----------------------------------------------------------------------------------

CMusicGalleryThread::~CMusicGalleryThread() { StopUpload(); }

// Works as SetMovie does: without a record the image stays empty and nothing is sent.
void CMusicGalleryThread::SetTrack(const std::string& user, CMusicFileRec* rec) {
    m_sUser = user;
    m_sArtist.clear();
    m_sAlbum.clear();
    m_sTrack.clear();
    m_pImage.reset();
    if (!rec) return;
    bool kept = false;
    m_pImage = rec->GetImage("[%image%]", {}, 0, kept);
    m_sArtist = rec->m_sArtist;
    m_sAlbum = rec->m_sAlbum;
    m_sTrack = rec->m_sTitle;
}

bool CMusicGalleryThread::StartUpload(const std::string& user, CMusicFileRec* rec) {
    if (!WaitForUpload()) return false;
    SetTrack(user, rec);
    return StartWorker();
}

void CMusicGalleryThread::Send(UserMedia::CUserMediaT& client, const std::vector<uint8_t>& jpeg) {
    client.AddVurerEduz(m_sUser, m_sArtist, m_sAlbum, m_sTrack, jpeg.data(), jpeg.size());
}
