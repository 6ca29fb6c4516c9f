/*
 * Connects to the shell, sends it requests and keeps its answers as the artists, chosen tracks and
 * zones that the pages show. ConnectTo tries on a worker thread and posts the descriptor back to
 * the calling thread, where the link adopts it. Requests are written without waiting; an answer
 * arrives later through OnReceive, is measured by MeasureAnswer and then read by ApplyAnswer,
 * which stores it and refreshes the pages. Measuring and reading walk the same byte layout, so
 * they must change together.
 */
#include "musctrldoc.h"

#include <algorithm>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "musctrldlg.h"
#include "musctrlsettings.h"
#include "nowplayingpage.h"
#include "plat/base/testclock.h"
#include "plat/gfx/image.h"
#include "plat/net/socket.h"
#include "plat/ui/loop.h"
#include "selectmusicpage.h"

namespace {

// How long a header may wait alone before it counts as a whole answer (the shell writes an
// answer in one piece; a query it has nothing for is answered with the header alone).
constexpr int kHeaderAloneMs = 250;
constexpr uintptr_t kHeaderAloneTimer = 1;

// The least bytes a record of each list takes (an empty text is one byte).
constexpr size_t kArtistBytes = 5 + 1 + 4;
// Six texts, the flag byte and the artist and album indexes: 15 bytes at least.
constexpr size_t kAlbumBytes = 6 + 1 + 4 + 4;
// The path, a 4-byte size, 8 bytes that are passed over and seven more texts: 20 bytes at least.
constexpr size_t kTrackBytes = 1 + 4 + 8 + 7;
constexpr size_t kZoneBytes = 2;
// Two skipped 4-byte fields, width and height of 4 each, planes and bits of 2 each: 20 bytes. The
// size number in front isn't counted.
constexpr size_t kPictureHeaderBytes = 20;

size_t AnswerCap(int32_t code) { return code == NMS_IMAGE ? kMaxPictureAnswer : kMaxOtherAnswer; }

// The largest count an answer within its cap could hold, so a wild count is refused before it can
// size a list. With a cap of 1000 bytes, 10-byte records would allow 100. The limit of INT32_MAX
// keeps the cast in range.
int32_t CountCap(int32_t code, size_t recordBytes) {
    return static_cast<int32_t>(std::min<size_t>(AnswerCap(code) / recordBytes, INT32_MAX));
}

// Passes over n texts; false when one is longer than an answer may be.
bool ScanStrings(ndx::CArchiveReader& in, int n) {
    for (int i = 0; i < n && in.Ok(); ++i)
        if (!ndx::ScanString(in, kMaxOtherAnswer))
            return false;
    return true;
}

// A list answer: a count, then records of the given texts and fixed bytes around them.
bool ScanList(ndx::CArchiveReader& in, int32_t code, size_t recordBytes,
              const std::function<bool(ndx::CArchiveReader&)>& record) {
    int32_t n = 0;
    if (!ndx::ScanCount(in, CountCap(code, recordBytes), n))
        return false;
    for (int32_t i = 0; i < n && in.Ok(); ++i)
        if (!record(in))
            return false;
    return true;
}

bool ScanTrack(ndx::CArchiveReader& in) {
    if (!ndx::ScanString(in, kMaxOtherAnswer))
        return false;
    // The size and the 8 bytes ReadTrack skips. The order here has to stay that of ReadTrack.
    in.Skip(4 + 8);
    return ScanStrings(in, 7);
}

// The bytes of a picture's rows its header asks for; false when the header is not one a
// picture can have or the rows would pass the cap.
bool PictureRowBytes(int32_t width, int32_t height, uint16_t planes, uint16_t bits, uint64_t& bytes) {
    if (width <= 0 || height <= 0 || planes == 0 || bits == 0 || bits > 32)
        return false;
    // Rows are padded to whole 4-byte units: 5 pixels of 24 bits are 120 bits, 120 + 31 = 151, 151
    // / 32 = 4 units, so 16 bytes.
    const uint64_t stride = (uint64_t(bits) * planes * uint64_t(width) + 31) / 32 * 4;
    bytes = stride * uint64_t(height);
    // The stride is checked on its own because a huge one times the height could wrap to a small
    // product. The 4 leaves room for the size number before the header.
    return stride <= kMaxPictureAnswer && bytes <= kMaxPictureAnswer - kPictureHeaderBytes - 4;
}

// Returns false only for a malformed picture. Running out of bytes returns true with the reader no
// longer Ok, which means more has to arrive. A size of 0 is a whole answer without a picture.
bool ScanPicture(ndx::CArchiveReader& in) {
    const int32_t size = in.Read<int32_t>();
    if (!in.Ok() || size == 0)
        return true;
    if (size < 0 || static_cast<uint64_t>(size) < kPictureHeaderBytes ||
        static_cast<uint64_t>(size) > kMaxPictureAnswer - 4)
        return false;
    in.Skip(4);
    const int32_t width = in.Read<int32_t>();
    const int32_t height = in.Read<int32_t>();
    in.Skip(4);
    const uint16_t planes = in.Read<uint16_t>();
    const uint16_t bits = in.Read<uint16_t>();
    if (!in.Ok())
        return true;
    uint64_t rows = 0;
    // The stated size must be exactly header plus rows: 5 by 2 pixels at 24 bits take 2 rows of 16
    // bytes, so 32 + 20 = 52.
    if (!PictureRowBytes(width, height, planes, bits, rows) || rows + kPictureHeaderBytes != uint64_t(size))
        return false;
    in.Skip(rows);
    return true;
}

// The fields come in the order they are sent; moving a line shifts every later field of the
// record.
void ReadTrack(ndx::CArchiveReader& in, CRemoteTrack& t) {
    in.ReadString(t.m_sPath);
    in >> t.m_nSize;
    in.Skip(8);
    in.ReadString(t.m_sData);
    in.ReadString(t.m_sImage);
    in.ReadString(t.m_sArtist);
    in.ReadString(t.m_sAlbum);
    in.ReadString(t.m_sGenre);
    in.ReadString(t.m_sYear);
    in.ReadString(t.m_sDuration);
}

// A counted list of a measured answer (the count is backed by its bytes).
template <class T, class F>
std::vector<T> ReadList(ndx::CArchiveReader& in, F readOne) {
    const int32_t n = in.Read<int32_t>();
    std::vector<T> out;
    // A negative count reserves nothing and gives an empty list.
    out.reserve(static_cast<size_t>(std::max(n, 0)));
    for (int32_t i = 0; i < n && in.Ok(); ++i) readOne(in, out.emplace_back());
    return out;
}

std::vector<CRemoteTrack> ReadTracks(ndx::CArchiveReader& in) { return ReadList<CRemoteTrack>(in, ReadTrack); }

std::string Trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos)
        return {};
    const size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

} // namespace

// ---- the link ---------------------------------------------------------------------------------

CMusicLink::CMusicLink(CMusCtrlDoc& doc) : m_hdr(ndx::kMusicLinkTag), doc_(doc) {
    m_sName = "music link";
    m_nMaxMessage = ndx::kRemoteHeaderSize + kMaxPictureAnswer;
}

// The timer handler captures this link, so its window goes before the link's fields do.
CMusicLink::~CMusicLink() {
    if (timerWnd_.exists())
        timerWnd_.destroy();
}

bool CMusicLink::Adopt(int fd, const std::string& address) {
    // Requests are small: a shell that takes none of them for this long has gone.
    if (!AdoptConnection(fd, kConnectTryMs))
        return false;
    // Set only after the connection is taken. The dialog compares this address with the setting to
    // decide on a new document.
    m_sAddress = address;
    headerAlone_ = false;
    return true;
}

void CMusicLink::OnReceive(ndx::CLocClientSocket* client) {
    (void)client;
    // New bytes have come, so an earlier verdict that the header stands alone no longer holds.
    headerAlone_ = false;
    if (!ServeArrivals(nullptr)) {
        doc_.LinkBroken();
        // The link is closed by now, so there is nothing left to time.
        return;
    }
    CheckHeaderAlone();
}

void CMusicLink::OnClose(ndx::CLocClientSocket* client) {
    // Only a call without a client counts as the loss of the shell.
    if (!client)
        doc_.LinkBroken();
}

// A header whose answer has a payload, with no byte after it: the shell may have nothing
// to send for the query. When nothing follows within a moment, it is taken as whole.
void CMusicLink::CheckHeaderAlone() {
    // The timer is needed only when exactly one header is gathered. With part of a header, more
    // than one or nothing at all, a running timer is stopped.
    if (m_gathered.size() != ndx::kRemoteHeaderSize) {
        if (timerWnd_.exists())
            timerWnd_.killTimer(kHeaderAloneTimer);
        return;
    }
    // A window that is never shown is made on first need, just to receive WM_TIMER, and is kept
    // for later waits.
    if (!timerWnd_.exists()) {
        plat::CreateParams p;
        p.style = plat::WS_POPUP;
        timerWnd_.create(p);
        timerWnd_.onMessage(plat::WM_TIMER, [this](plat::WParam id, plat::LParam) -> plat::LResult {
            if (id != kHeaderAloneTimer)
                return 0;
            // The timer would repeat, so it is stopped at its first tick.
            timerWnd_.killTimer(kHeaderAloneTimer);
            // Checked again because bytes may have come or the link may have closed since the
            // timer was set.
            if (m_pSocket && m_gathered.size() == ndx::kRemoteHeaderSize) {
                // The flag is up only during this one call: it lets MeasurePayload accept an empty
                // payload, and the next header must wait its own time.
                headerAlone_ = true;
                if (!ServeArrivals(nullptr))
                    doc_.LinkBroken();
                headerAlone_ = false;
            }
            return 0;
        });
    }
    timerWnd_.setTimer(kHeaderAloneTimer, kHeaderAloneMs);
}

// Returning true with the reader still Ok means the payload is whole; true with the reader not Ok
// means wait for more; false means malformed, which breaks the link.
bool CMusicLink::MeasurePayload(const ndx::_CRemoteMsgHdr& hdr, ndx::CArchiveReader& in) {
    const size_t have = in.Buffered();
    // Nothing after the header and nothing more came: the answer is the header alone. The
    // next answer's header right after it says the same.
    if (have == 0 && headerAlone_)
        return true;
    // A following header carries the text "NMSCONN" 4 bytes in. The 8 bytes compared include its
    // closing zero, hence 4 + 8 = 12 bytes needed. The payload is then empty and the reader stays
    // where it is, so those bytes are left for the next message.
    if (have >= 12 && m_gathered.size() >= ndx::kRemoteHeaderSize + 12 &&
        std::memcmp(m_gathered.data() + ndx::kRemoteHeaderSize + 4, "NMSCONN", 8) == 0)
        return true;
    if (!CMusCtrlDoc::MeasureAnswer(hdr, in))
        return false;
    // Still gathering: larger than the answer may be is malformed.
    if (!in.Ok() && have > AnswerCap(hdr.Code()))
        return false;
    return true;
}

void CMusicLink::OnMessage(ndx::CLocClientSocket* client, const ndx::_CRemoteMsgHdr& hdr, ndx::CArchiveReader& in,
                           ndx::CArchiveWriter& out) {
    (void)client;
    (void)out;
    doc_.ApplyAnswer(hdr, in);
}

// ---- the connecting worker ---------------------------------------------------------------------

struct CMusCtrlDoc::Worker {
    std::thread thread;
    std::atomic<bool> stop{false};
    std::atomic<int> tries{0};
    plat::net::Socket socket;
};

// Also 0 once the attempt is over, as the worker is gone by then.
int CMusCtrlDoc::ConnectTries() const { return worker_ ? worker_->tries.load() : 0; }

CMusCtrlDoc::CMusCtrlDoc(CMusCtrlDlg* owner) : m_link(*this), owner_(owner) {}

CMusCtrlDoc::~CMusCtrlDoc() {
    // After this no thread uses the document, and a result still queued finds its weak pointer
    // expired and leaves the document alone.
    StopWorker();
    Close();
}

// Blocks until the thread has ended. An attempt stopped this way never calls its done function.
void CMusCtrlDoc::StopWorker() {
    if (!worker_)
        return;
    // The flag is set before the waits are broken: a connect ended by cancel then sees it and
    // doesn't try again. The clock waiters are woken to cut short the pause between tries.
    worker_->stop = true;
    worker_->socket.cancel();
    plat::wakeClockWaiters();
    if (worker_->thread.joinable())
        worker_->thread.join();
    worker_.reset();
    SetTitleConnecting(false);
}

void CMusCtrlDoc::Connect(bool startupRequest, std::function<void(bool)> done) {
    // Two ports are in play: the music port for the link, and musctrl::Port for the start-up
    // request.
    ConnectTo(musctrl::Address(), musctrl::MusicPort(), startupRequest, std::move(done));
}

// Must be called on the thread whose message loop is to deliver the result: the link, the title
// and done are touched only there. A new call gives up an attempt that is still running.
void CMusCtrlDoc::ConnectTo(const std::string& host, int port, bool startupRequest, std::function<void(bool)> done) {
    StopWorker();
    // The link drops any earlier connection first.
    Close();
    SetTitleConnecting(true);
    auto w = std::make_shared<Worker>();
    worker_ = w;
    // Read here, before the thread starts, so the worker doesn't touch the settings for it.
    const std::string webPort = musctrl::Port();
    const plat::ThreadId ui = plat::currentThreadId();
    std::weak_ptr<Worker> weak = w;
    Worker* raw = w.get();
    w->thread = std::thread([this, raw, weak, ui, host, port, webPort, startupRequest, done = std::move(done)]() mutable {
        // The stop flag is looked at before each slow step, so StopWorker waits at most for the
        // step under way to break off.
        if (startupRequest && !raw->stop)
            musctrl::StartupRequest(host, webPort, &raw->stop);
        bool ok = !raw->stop && raw->socket.connect(host, port, kConnectTryMs);
        const int64_t failedAt = plat::clockMilliseconds();
        ++raw->tries;
        // At most one more try follows. The pause is made only when the connection was refused;
        // after another error the second try comes at once.
        if (!ok && !raw->stop) {
            // A shell the start-up request has just started may not listen yet.
            if (raw->socket.status().error == plat::net::NetError::Refused)
                plat::waitForClock(failedAt + kConnectRetryPauseMs, &raw->stop);
            ok = !raw->stop && raw->socket.connect(host, port, kConnectTryMs);
            ++raw->tries;
        }
        // Taking the descriptor out of the socket keeps it open when the Worker is destroyed. From
        // here it must reach the link or be closed: by the task if the attempt was given up, or
        // below if the task couldn't be posted.
        const int fd = ok ? raw->socket.release() : -1;
        const bool posted = plat::postThreadTask(ui, [this, weak, fd, host, done = std::move(done)] {
            // The document that asked is still there and still waits for this worker.
            if (weak.expired()) {
                if (fd >= 0)
                    ::close(fd);
                return;
            }
            // Destroying a std::thread that is still joinable ends the program, so it is joined
            // before the reset. The thread has little left to do after posting, so the wait is
            // short.
            if (worker_ && worker_->thread.joinable())
                worker_->thread.join();
            worker_.reset();
            // Connected runs only for a real descriptor, and the comma then yields m_bConnected,
            // since the link may still refuse to adopt it.
            const bool connected = fd >= 0 && (Connected(fd, host), m_bConnected);
            SetTitleConnecting(false);
            // Runs last, with the worker gone and the title restored, so it may start a new
            // connection itself.
            if (done)
                done(connected);
        });
        if (!posted && fd >= 0)
            ::close(fd);
    });
}

void CMusCtrlDoc::Connected(int fd, const std::string& address) { m_bConnected = m_link.Adopt(fd, address); }

void CMusCtrlDoc::SetTitleConnecting(bool on) {
    if (!owner_)
        return;
    if (on) {
        // Saved only once: a second call while connecting would otherwise store "Connecting..." as
        // the title to restore.
        if (savedTitle_.empty())
            savedTitle_ = owner_->GetTitle();
        owner_->SetTitle("Connecting...");
    } else if (!savedTitle_.empty()) {
        owner_->SetTitle(savedTitle_);
        savedTitle_.clear();
    }
}

void CMusCtrlDoc::SayGoodbye() {
    if (m_link.m_pArchiveOut) {
        // A copy, so the link's own header keeps its code for later requests.
        ndx::_CRemoteMsgHdr bye = m_link.m_hdr;
        bye.SetCode(ndx::NMS_BYE);
        bye.Write(*m_link.m_pArchiveOut);
        m_link.m_pArchiveOut->Flush();
    }
    Close();
}

// Safe order for callers to repeat: with m_bConnected false, Send drops requests until a new link
// is adopted.
void CMusCtrlDoc::Close() {
    m_link.Disconnect();
    m_bConnected = false;
}

void CMusCtrlDoc::LinkBroken() {
    // The pages keep what they show; "Connect" connects again.
    Close();
}

// ---- requests ------------------------------------------------------------------------------------

void CMusCtrlDoc::Send(int32_t code, const std::function<void(ndx::CArchiveWriter&)>& payload) {
    // Without a connection the request is dropped, not queued, and the caller isn't told.
    if (!m_bConnected || !m_link.m_pArchiveOut)
        return;
    // The message is put together whole, so m_fnSent sees exactly the bytes that are written to
    // the link.
    std::string bytes;
    {
        ndx::CArchiveWriter w(bytes);
        ndx::_CRemoteMsgHdr h = m_link.m_hdr;
        h.SetCode(code);
        h.Write(w);
        if (payload)
            payload(w);
    }
    if (m_fnSent)
        m_fnSent(bytes);
    m_link.m_pArchiveOut->WriteRaw(bytes.data(), bytes.size());
    // A failed write closes the link, so the requests after it are dropped by the check at the
    // top.
    if (!m_link.m_pArchiveOut->Flush())
        LinkBroken();
}

// Music commands share one header code; the payload starts with the sub-code, and the arguments
// follow it.
void CMusCtrlDoc::Command(int32_t sub, const std::function<void(ndx::CArchiveWriter&)>& args) {
    Send(NMS_MUSIC_COMMAND, [&](ndx::CArchiveWriter& w) {
        w << sub;
        if (args)
            args(w);
    });
}

// These requests return nothing. ApplyAnswer receives the artists later and rebuilds the tree.
void CMusCtrlDoc::GetArtists() { Send(NMS_GET_ARTISTS); }
void CMusCtrlDoc::GetAlbums(int32_t artist) {
    Send(NMS_GET_ALBUMS, [&](ndx::CArchiveWriter& w) { w << artist; });
}
// The artist comes before the album on the wire, here and in AddFile and SelectAll.
void CMusCtrlDoc::GetAlbumFiles(int32_t artist, int32_t album) {
    Send(NMS_GET_ALBUM_FILES, [&](ndx::CArchiveWriter& w) { w << artist << album; });
}
void CMusCtrlDoc::GetSelected(int32_t zone) {
    Send(NMS_GET_SELECTED, [&](ndx::CArchiveWriter& w) { w << zone; });
}
void CMusCtrlDoc::GetDevices() { Send(NMS_GET_DEVICES); }
void CMusCtrlDoc::SetDevice(int32_t zone) {
    Send(NMS_SET_DEVICE, [&](ndx::CArchiveWriter& w) { w << zone; });
}
void CMusCtrlDoc::GetImage(const std::string& picturePath) {
    Send(NMS_GET_IMAGE, [&](ndx::CArchiveWriter& w) { w.WriteWideString(picturePath); });
}
void CMusCtrlDoc::AddFile(int32_t artist, int32_t album, const std::string& path) {
    Command(NMS_MC_ADD_FILE, [&](ndx::CArchiveWriter& w) {
        w << artist << album;
        w.WriteWideString(path);
    });
}
void CMusCtrlDoc::RemoveFile(const std::string& path) {
    Command(NMS_MC_REMOVE_FILE, [&](ndx::CArchiveWriter& w) { w.WriteWideString(path); });
}
// The position is a row of the Now Playing list, as MoveSelected passes it.
void CMusCtrlDoc::MoveUp(int32_t position) {
    Command(NMS_MC_MOVE_UP, [&](ndx::CArchiveWriter& w) { w << position; });
}
void CMusCtrlDoc::MoveDown(int32_t position) {
    Command(NMS_MC_MOVE_DOWN, [&](ndx::CArchiveWriter& w) { w << position; });
}
void CMusCtrlDoc::ClearSelected() { Command(NMS_MC_CLEAR); }
void CMusCtrlDoc::PlayFile(const std::string& path) {
    Command(NMS_MC_PLAY_FILE, [&](ndx::CArchiveWriter& w) { w.WriteWideString(path); });
}
void CMusCtrlDoc::Stop() { Command(NMS_MC_STOP); }
void CMusCtrlDoc::GetState() { Command(NMS_MC_GET_STATE); }
void CMusCtrlDoc::Forward() { Command(NMS_MC_FORWARD); }
void CMusCtrlDoc::Backward() { Command(NMS_MC_BACKWARD); }
void CMusCtrlDoc::GetPosition() { Command(NMS_MC_GET_POSITION); }
void CMusCtrlDoc::NextTrack() { Command(NMS_MC_NEXT_TRACK); }
void CMusCtrlDoc::PrevTrack() { Command(NMS_MC_PREV_TRACK); }
void CMusCtrlDoc::SelectAll(int32_t artist, int32_t album) {
    Command(NMS_MC_SELECT_ALL, [&](ndx::CArchiveWriter& w) { w << artist << album; });
}

// ---- answers -------------------------------------------------------------------------------------

bool CMusCtrlDoc::MeasureAnswer(const ndx::_CRemoteMsgHdr& hdr, ndx::CArchiveReader& in) {
    // Walks over the payload without storing anything. False means malformed; true with the reader
    // not Ok means the answer isn't complete yet.
    const int32_t code = hdr.Code();
    bool ok = true;
    switch (code) {
    case NMS_ARTISTS:
        ok = ScanList(in, code, kArtistBytes, [](ndx::CArchiveReader& r) {
            if (!ScanStrings(r, 5))
                return false;
            // The flag byte and the 4-byte index that ApplyAnswer reads after the five texts.
            r.Skip(1 + 4);
            return true;
        });
        break;
    case NMS_ALBUMS:
        ok = ScanList(in, code, kAlbumBytes, [](ndx::CArchiveReader& r) {
            if (!ScanStrings(r, 6))
                return false;
            r.Skip(1 + 4 + 4);
            return true;
        });
        break;
    case NMS_ALBUM_FILES:
    case NMS_SELECTED_FILES:
        ok = ScanList(in, code, kTrackBytes, ScanTrack);
        break;
    case NMS_MUSIC_STATUS:
        // A byte in the header tells which command is answered, and with it the length: state is
        // two 4-byte numbers, position two 8-byte ones.
        switch (hdr.Bytes()[kMusicStatusByte]) {
        case NMS_MC_GET_STATE: in.Skip(8); break;
        case NMS_MC_GET_POSITION: in.Skip(16); break;
        default: in.Skip(4); break;  // the other status answers carry one number
        }
        break;
    case NMS_DEVICES:
        ok = ScanList(in, code, kZoneBytes, [](ndx::CArchiveReader& r) { return ScanStrings(r, 2); });
        break;
    // Three codes share the picture layout. ApplyAnswer uses only NMS_IMAGE; the other two are
    // measured so that the next answer is found behind them.
    case NMS_IMAGE:
    case NMS_IMAGE - 6:  // an artist's picture
    case NMS_IMAGE - 5:  // an album's picture
        ok = ScanPicture(in);
        break;
    case NMS_IGNORED_ANSWER:
        in.Skip(4);
        break;
    default:
        // Answers the handheld never asks for carry nothing it could measure: the header alone.
        break;
    }
    // Each text is limited on its own, but many of them could still add up past the cap, so the
    // whole is checked too.
    if (ok && in.Ok() && in.Position() > AnswerCap(code))
        return false;
    return ok;
}

// Null when nothing is selected or the index lies beyond the list, as can happen after a shorter
// list arrives. The pointer is good only until m_arArtists is replaced.
CRemoteArtist* CMusCtrlDoc::SelectedArtist() {
    if (m_nSelArtist < 0 || static_cast<size_t>(m_nSelArtist) >= m_arArtists.size())
        return nullptr;
    return &m_arArtists[static_cast<size_t>(m_nSelArtist)];
}

CRemoteAlbum* CMusCtrlDoc::SelectedAlbum() {
    CRemoteArtist* a = SelectedArtist();
    // An album index counts within the selected artist, so without an artist there is no album
    // either.
    if (!a || m_nSelAlbum < 0 || static_cast<size_t>(m_nSelAlbum) >= a->m_arAlbums.size())
        return nullptr;
    return &a->m_arAlbums[static_cast<size_t>(m_nSelAlbum)];
}

// One name for each zone in the same order, so a combo row is the zone's index. Display names ""
// and " Kitchen " become "Default" and "Kitchen"; an empty list gives a lone "Default".
std::vector<std::string> CMusCtrlDoc::ZoneNames(const std::vector<CRemoteDevice>& zones) {
    std::vector<std::string> names;
    for (const CRemoteDevice& z : zones) {
        std::string name = Trim(z.m_sDisplayName);
        names.push_back(name.empty() ? "Default" : name);
    }
    if (names.empty())
        names.emplace_back("Default");
    return names;
}

void CMusCtrlDoc::ApplyAnswer(const ndx::_CRemoteMsgHdr& hdr, ndx::CArchiveReader& in) {
    const int32_t code = hdr.Code();
    // A header alone (the shell had nothing to send) changes nothing.
    if (in.AtEnd()) {
        // The answer still counts for whoever listens, even though no data came.
        if (m_fnAnswered)
            m_fnAnswered(code);
        return;
    }
    // A document without a dialog has no pages: it stores the lists and skips the refreshing.
    CSelectMusicPage* select = owner_ ? owner_->GetSelectMusicPage() : nullptr;
    CNowPlayingPage* playing = owner_ ? owner_->GetNowPlayingPage() : nullptr;
    switch (code) {
    case NMS_ARTISTS:
        // The whole list is replaced, so albums and tracks loaded under the old artists go with it
        // and have to be asked for again.
        m_arArtists = ReadList<CRemoteArtist>(in, [](ndx::CArchiveReader& r, CRemoteArtist& a) {
            r.ReadString(a.m_sDataPath);
            r.ReadString(a.m_sDataFolder);
            r.ReadString(a.m_sData);
            r.ReadString(a.m_sTitle);
            r.ReadString(a.m_sImage);
            r >> a.m_nFlag >> a.m_nIndex;
        });
        if (select)
            select->RebuildTree();
        break;
    case NMS_ALBUMS: {
        std::vector<CRemoteAlbum> albums = ReadList<CRemoteAlbum>(in, [](ndx::CArchiveReader& r, CRemoteAlbum& a) {
            r.ReadString(a.m_sDataPath);
            r.ReadString(a.m_sDataFolder);
            r.ReadString(a.m_sData);
            r.ReadString(a.m_sTitle);
            r.ReadString(a.m_sImage);
            r.ReadString(a.m_sArtist);
            r >> a.m_nFlag >> a.m_nArtistIndex >> a.m_nAlbumIndex;
        });
        // Only the selected artist's albums are kept.
        std::erase_if(albums, [this](const CRemoteAlbum& a) { return a.m_nArtistIndex != m_nSelArtist; });
        // With artist 2 selected, only records whose artist index is 2 are left, and they become
        // the albums of m_arArtists[2]. With no valid selection they are dropped.
        if (CRemoteArtist* a = SelectedArtist()) {
            a->m_arAlbums = std::move(albums);
            if (select)
                select->RebuildArtist();
        }
        break;
    }
    case NMS_ALBUM_FILES: {
        std::vector<CRemoteTrack> tracks = ReadTracks(in);
        // Track records name no album index, so they go to the album selected when the answer
        // arrives.
        if (CRemoteAlbum* a = SelectedAlbum()) {
            a->m_arTracks = std::move(tracks);
            if (select)
                select->RebuildTracks();
        }
        break;
    }
    case NMS_SELECTED_FILES:
        m_arSelected = ReadTracks(in);
        if (playing)
            playing->RebuildList();
        // Asked for after the list is rebuilt, so that the state and position apply to the new
        // rows. Their answers ask for nothing more, so this doesn't go round in a circle.
        GetState();
        GetPosition();
        if (select && select->HasTracks())
            select->RenewChecks();
        break;
    case NMS_MUSIC_STATUS:
        // Other status answers change nothing here and only reach m_fnAnswered.
        if (hdr.Bytes()[kMusicStatusByte] == NMS_MC_GET_STATE) {
            const int32_t state = in.Read<int32_t>();
            const int32_t pos = in.Read<int32_t>();
            if (playing && in.Ok())
                playing->UpdateState(state, pos);
        } else if (hdr.Bytes()[kMusicStatusByte] == NMS_MC_GET_POSITION) {
            const int64_t pos = in.Read<int64_t>();
            const int64_t length = in.Read<int64_t>();
            if (playing && in.Ok())
                playing->StorePosition(pos, length);
        }
        break;
    case NMS_DEVICES:
        // Replaces the zones, then fills the combo from them, which also moves its choice back to
        // the first item.
        m_arDevices = ReadList<CRemoteDevice>(in, [](ndx::CArchiveReader& r, CRemoteDevice& z) {
            r.ReadString(z.m_sName);
            r.ReadString(z.m_sDisplayName);
        });
        if (owner_)
            owner_->FillZones();
        break;
    case NMS_IMAGE: {
        const int32_t size = in.Read<int32_t>();
        // No picture came: the page keeps the one it shows. The breaks below do the same and still
        // report the answer at the end.
        if (size < 1)
            break;
        in.Skip(4);
        const int32_t width = in.Read<int32_t>();
        const int32_t height = in.Read<int32_t>();
        in.Skip(4);
        const uint16_t planes = in.Read<uint16_t>();
        const uint16_t bits = in.Read<uint16_t>();
        uint64_t bytes = 0;
        // Works out the byte count again before the buffer is made, so its size stays under the
        // picture cap.
        if (!in.Ok() || !PictureRowBytes(width, height, planes, bits, bytes))
            break;
        std::string rows(static_cast<size_t>(bytes), '\0');
        if (!in.ReadRaw(rows.data(), rows.size()))
            break;
        // Depths a picture can be made of: one plane of 8, 16, 24 or 32 bits.
        if (planes != 1 || (bits != 8 && bits != 16 && bits != 24 && bits != 32))
            break;
        // Gives back the padded row length: 32 bytes over 2 rows are 16. The height can't be 0, as
        // PictureRowBytes has refused that.
        const int stride = static_cast<int>(bytes / static_cast<uint64_t>(height));
        plat::Image picture = plat::Image::fromBits(width, height, bits, rows.data(), stride);
        if (playing && !picture.isNull())
            playing->SetPicture(picture);
        break;
    }
    default: break;
    }
    if (m_fnAnswered)
        m_fnAnswered(code);
}
