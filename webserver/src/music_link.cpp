/*
 * Builds requests for the shell's music remote, sends them through one of two carriers and reads
 * the replies into lists. A query goes through BeginRequest, its payload, SendRequest, OpenReply
 * and EndRequest; a command leaves out OpenReply. EndRequest must run even when no reply came,
 * because the window carrier holds a process-wide lock until then. Without a reply the lists keep
 * what they had. A carrier whose send has failed stays silent, so later requests return at once.
 */
#include "music_link.h"

#include <poll.h>

#include "plat/ui/window.h"

namespace ndxweb {

namespace {

// How long the rest of a reply may lag behind its header on the port.
constexpr int kHeaderAloneMs = 250;

// Exchanges of the whole process with the shell's window: the shell keeps one reply
// block at a time, so no two may interleave.
std::mutex& WindowExchangeLock() {
    static std::mutex m;
    return m;
}

// The archive holds no field names, so the order of these reads is the format. On false the record
// may be half filled, and the caller drops it.
bool ReadArtist(ndx::CArchiveReader& in, CRemoteArtist& a) {
    in.ReadString(a.m_sDataPath);
    in.ReadString(a.m_sDataFolder);
    in.ReadString(a.m_sDataText);
    in.ReadString(a.m_sTitle);
    in.ReadString(a.m_sImage);
    a.m_bFileMode = in.Read<uint8_t>() != 0;
    a.m_nIndex = in.Read<int32_t>();
    return in.Ok();
}

bool ReadAlbum(ndx::CArchiveReader& in, CRemoteAlbum& a) {
    in.ReadString(a.m_sDataPath);
    in.ReadString(a.m_sDataFolder);
    in.ReadString(a.m_sDataText);
    in.ReadString(a.m_sTitle);
    in.ReadString(a.m_sImage);
    in.ReadString(a.m_sArtist);
    a.m_bFileMode = in.Read<uint8_t>() != 0;
    a.m_nArtistIndex = in.Read<int32_t>();
    a.m_nAlbumIndex = in.Read<int32_t>();
    return in.Ok();
}

bool ReadFile(ndx::CArchiveReader& in, CRemoteFile& f) {
    in.ReadString(f.m_sPath);
    f.m_nSize = in.Read<int32_t>();
    in.Skip(8);  // time stamp
    in.ReadString(f.m_sDataText);
    in.ReadString(f.m_sImage);
    in.ReadString(f.m_sArtist);
    in.ReadString(f.m_sAlbum);
    in.ReadString(f.m_sGenre);
    in.ReadString(f.m_sYear);
    in.ReadString(f.m_sDuration);
    return in.Ok();
}

// A count from a reply: negative counts mean none.
int32_t ReadCount(ndx::CArchiveReader& in) {
    const int32_t n = in.Read<int32_t>();
    return in.Ok() && n > 0 ? n : 0;
}

} // namespace

// ---- carriers --------------------------------------------------------------------------

ndx::CArchiveReader* WindowMusicCarrier::Send(const std::string& message, bool query) {
    // The reader was built over reply_, so it goes before the text it reads.
    reader_.reset();
    reply_.clear();
    if (silent_)
        return nullptr;
    // Held until End(), also when this call returns null below. The mutex is not recursive, so
    // End() must come before the next Send on this carrier.
    lock_ = std::unique_lock(WindowExchangeLock());
    // A window that is not found does not set silent_, so the next request looks for it again.
    window_ = static_cast<uint32_t>(plat::findWindow(kShellWindowClass, ""));
    if (!window_)
        return nullptr;
    // The block is a 4-byte length, lowest byte first, then the message: 300 bytes (0x12C) give 2C
    // 01 00 00 before the text.
    std::string block(4 + message.size(), '\0');
    const uint32_t n = static_cast<uint32_t>(message.size());
    for (int i = 0; i < 4; ++i)
        block[static_cast<size_t>(i)] = static_cast<char>(n >> (8 * i));
    std::copy(message.begin(), message.end(), block.begin() + 4);
    plat::SendOptions o;
    o.timeoutMs = limitMs_;
    o.serveIncoming = false;
    plat::LResult result = 0;
    std::string reply;
    if (!plat::sendCopyData(static_cast<plat::WindowHandle>(window_), plat::kNoWindow, WM_NDX_REMOTE_DATA,
                            block.data(), block.size(), &result, &reply, o)) {
        // Gone or not answering: every later exchange of this client goes without it.
        silent_ = true;
        // With no window, End() sends nothing and only gives the lock back.
        window_ = 0;
        return nullptr;
    }
    if (!query || reply.size() < 4)
        return nullptr;
    // The cast to unsigned char keeps bytes of 0x80 and above from being sign-extended into the
    // higher bits. A length of 100 in a 14-byte reply keeps 10 bytes.
    uint32_t len = 0;
    for (int i = 0; i < 4; ++i)
        len |= static_cast<uint32_t>(static_cast<unsigned char>(reply[static_cast<size_t>(i)])) << (8 * i);
    // A count beyond the block keeps what the block holds.
    const size_t take = std::min<size_t>(len, reply.size() - 4);
    if (take == 0)
        return nullptr;
    reply_.assign(reply, 4, take);
    reader_ = std::make_unique<ndx::CArchiveReader>(reply_);
    return reader_.get();
}

// The lock is released last, so no other carrier can start while the shell is still being told
// that this exchange is over. A Send that returned early as silent took no lock, hence the test.
void WindowMusicCarrier::End() {
    reader_.reset();
    reply_.clear();
    if (window_ && !silent_ && plat::isWindow(static_cast<plat::WindowHandle>(window_))) {
        plat::SendOptions o;
        o.timeoutMs = limitMs_;
        o.serveIncoming = false;
        plat::LResult r = 0;
        if (!plat::sendMessageTimeout(static_cast<plat::WindowHandle>(window_), WM_NDX_REMOTE_DATA, 1, 0, &r, o))
            silent_ = true;
    }
    window_ = 0;
    if (lock_.owns_lock())
        lock_.unlock();
}

// The bye goes out only on a stream that is still in step; after a failure the connection is just
// closed.
CRemoteConnection::~CRemoteConnection() {
    if (Connected() && !failed_) {
        ndx::_CRemoteMsgHdr(ndx::kMusicLinkTag, ndx::NMS_BYE).Write(*m_pArchiveOut);
        m_pArchiveOut->Flush();
    }
    Disconnect();
}

bool CRemoteConnection::Connect(const std::string& host) {
    return ConnectTo(host, options_.port, options_.sendLimitMs);
}

void CRemoteConnection::OnAccept() { AcceptClient(); }

void CRemoteConnection::OnClose(ndx::CLocClientSocket* client) { CloseClient(client); }

// Writes the message without the length prefix the window carrier uses. Any failure sets failed_
// for good, so later calls do not try to connect again. The returned reader is the live stream:
// nothing of the reply has been waited for yet.
ndx::CArchiveReader* CRemoteConnection::Send(const std::string& message, bool query) {
    if (failed_)
        return nullptr;
    if (!Connected() && !Connect(options_.host)) {
        failed_ = true;
        return nullptr;
    }
    m_pArchiveOut->WriteRaw(message.data(), message.size());
    if (!m_pArchiveOut->Flush()) {
        failed_ = true;
        Disconnect();
        return nullptr;
    }
    return query ? m_pArchiveIn.get() : nullptr;
}

bool CRemoteConnection::PayloadFollows() {
    if (!Connected())
        return false;
    // Bytes read along with the header settle it at once; otherwise the socket gets 250 ms to show
    // more. A poll that times out or fails counts as no payload.
    if (m_pArchiveIn->Buffered() > 0)
        return true;
    pollfd p{m_pSocket->fd(), POLLIN, 0};
    return ::poll(&p, 1, kHeaderAloneMs) > 0;
}

void CRemoteConnection::End() {
    // A reply that could not be read whole leaves the stream out of step: drop it.
    if (Connected() && !m_pArchiveIn->Ok()) {
        failed_ = true;
        Disconnect();
    }
}

std::unique_ptr<MusicCarrier> MakeMusicCarrier(const MusicLinkOptions& options) {
    if (options.carrier == "tcp")
        return std::make_unique<CRemoteConnection>(options);
    return std::make_unique<WindowMusicCarrier>(options.sendLimitMs);
}

// ---- client ----------------------------------------------------------------------------

CMusicRemoteClient::CMusicRemoteClient(std::unique_ptr<MusicCarrier> carrier) : carrier_(std::move(carrier)) {}

CMusicRemoteClient::~CMusicRemoteClient() = default;

// Leaves writer_ open over request_, so the caller appends its payload right behind the header.
void CMusicRemoteClient::BeginRequest(int32_t code) {
    request_.clear();
    request_.reserve(1024);
    writer_ = std::make_unique<ndx::CArchiveWriter>(request_);
    ndx::_CRemoteMsgHdr(ndx::kMusicLinkTag, code).Write(*writer_);
}

void CMusicRemoteClient::SendRequest(bool query) {
    // The writer is finished before the text it wrote is handed over.
    writer_.reset();
    reply_ = carrier_ ? carrier_->Send(request_, query) : nullptr;
    request_.clear();
}

// Hands the reply out once: a second call gives null. A header without payload gives a reader over
// nothing rather than null, and the difference matters: LoadArtists then empties its list, while
// null leaves the old one in place.
ndx::CArchiveReader* CMusicRemoteClient::OpenReply() {
    ndx::CArchiveReader* in = reply_;
    reply_ = nullptr;
    if (!in)
        return nullptr;
    // The reply's header is read and dropped.
    ndx::_CRemoteMsgHdr h;
    if (!h.Read(*in))
        return nullptr;
    if (!carrier_->PayloadFollows()) {
        noPayload_ = std::make_unique<ndx::CArchiveReader>(std::string_view());
        return noPayload_.get();
    }
    return in;
}

// reply_ is dropped first because the carrier's reader is not valid after End().
void CMusicRemoteClient::EndRequest() {
    reply_ = nullptr;
    if (carrier_)
        carrier_->End();
    writer_.reset();
    request_.clear();
}

// The payload is the sub-code, the numbers, then the text: AddFile(2, 5, path) sends 1, 2, 5 and
// the path. The caller is not told whether it arrived.
void CMusicRemoteClient::Command(int32_t sub, std::initializer_list<int32_t> ints, const std::string* text) {
    BeginRequest(NMS_MUSIC_COMMAND);
    *writer_ << sub;
    for (int32_t v : ints)
        *writer_ << v;
    if (text)
        writer_->WriteString(*text);
    SendRequest(false);
    EndRequest();
}

void CMusicRemoteClient::SetCatalog(int catalog) {
    BeginRequest(NMS_SET_CATALOG);
    *writer_ << int32_t(catalog);
    SendRequest(false);
    EndRequest();
}

void CMusicRemoteClient::GetPlayState(int& state, int& index) {
    BeginRequest(NMS_MUSIC_COMMAND);
    *writer_ << int32_t(9);
    SendRequest(true);
    if (ndx::CArchiveReader* in = OpenReply()) {
        // Both numbers are read before either is stored, so a reply cut short changes neither
        // output.
        const int32_t s = in->Read<int32_t>();
        const int32_t i = in->Read<int32_t>();
        if (in->Ok()) {
            state = s;
            index = i;
        }
    }
    EndRequest();
}

void CMusicRemoteClient::LoadArtists() {
    BeginRequest(NMS_GET_ARTISTS);
    SendRequest(true);
    if (ndx::CArchiveReader* in = OpenReply()) {
        // The shown list holds plain pointers into m_arArtists and must be emptied before their
        // owners go.
        m_arShownArtists.clear();
        m_arArtists.clear();
        const int32_t n = ReadCount(*in);
        for (int32_t i = 0; i < n && in->Ok(); ++i) {
            auto a = std::make_unique<CRemoteArtist>();
            if (!ReadArtist(*in, *a))
                break;
            // The position in this list, which the page links use; m_nIndex is the number the
            // reply gave.
            a->m_nPos = static_cast<int32_t>(m_arArtists.size());
            m_arArtists.push_back(std::move(a));
        }
        FilterArtists();
    }
    EndRequest();
}

CRemoteArtist* CMusicRemoteClient::CurArtist() {
    if (m_nCurArtist < 0 || static_cast<size_t>(m_nCurArtist) >= m_arArtists.size())
        return nullptr;
    return m_arArtists[static_cast<size_t>(m_nCurArtist)].get();
}

CRemoteAlbum* CMusicRemoteClient::CurAlbum() {
    CRemoteArtist* a = CurArtist();
    if (!a || m_nCurAlbum < 0 || static_cast<size_t>(m_nCurAlbum) >= a->m_arAlbums.size())
        return nullptr;
    return a->m_arAlbums[static_cast<size_t>(m_nCurAlbum)].get();
}

// The reply is stored under CurArtist(), not under the artist asked for, so m_nCurArtist must be
// set to the same number first. Replacing the albums makes earlier CurAlbum() pointers dangle.
void CMusicRemoteClient::LoadAlbums(int artist) {
    BeginRequest(NMS_GET_ALBUMS);
    *writer_ << int32_t(artist);
    SendRequest(true);
    if (ndx::CArchiveReader* in = OpenReply()) {
        // The reply is read whole even when there is nowhere to keep it (a stream stays in step).
        std::vector<std::unique_ptr<CRemoteAlbum>> albums;
        const int32_t n = ReadCount(*in);
        for (int32_t i = 0; i < n && in->Ok(); ++i) {
            auto a = std::make_unique<CRemoteAlbum>();
            if (!ReadAlbum(*in, *a))
                break;
            albums.push_back(std::move(a));
        }
        if (CRemoteArtist* a = CurArtist())
            a->m_arAlbums = std::move(albums);
    }
    EndRequest();
}

// Appends to out. Entries read whole before the reply breaks off are kept, even when the result is
// false.
bool CMusicRemoteClient::ReadFiles(ndx::CArchiveReader& in, std::vector<CRemoteFile>& out) {
    const int32_t n = ReadCount(in);
    for (int32_t i = 0; i < n && in.Ok(); ++i) {
        CRemoteFile f;
        if (!ReadFile(in, f))
            break;
        out.push_back(std::move(f));
    }
    return in.Ok();
}

// Needs m_nCurArtist and m_nCurAlbum set to these numbers and the albums loaded, otherwise the
// files read are discarded.
void CMusicRemoteClient::LoadAlbumFiles(int artist, int album) {
    BeginRequest(NMS_GET_ALBUM_FILES);
    *writer_ << int32_t(artist) << int32_t(album);
    SendRequest(true);
    if (ndx::CArchiveReader* in = OpenReply()) {
        std::vector<CRemoteFile> files;
        ReadFiles(*in, files);
        if (CRemoteAlbum* a = CurAlbum())
            a->m_arFiles = std::move(files);
        m_nListType = 2;
    }
    EndRequest();
}

void CMusicRemoteClient::LoadSelected(int device) {
    BeginRequest(NMS_GET_SELECTED);
    *writer_ << int32_t(device);
    SendRequest(true);
    if (ndx::CArchiveReader* in = OpenReply()) {
        m_arSelected.clear();
        ReadFiles(*in, m_arSelected);
        m_nListType = 3;
    }
    EndRequest();
}

void CMusicRemoteClient::LoadDevices() {
    BeginRequest(NMS_GET_DEVICES);
    SendRequest(true);
    if (ndx::CArchiveReader* in = OpenReply()) {
        const int32_t n = ReadCount(*in);
        for (int32_t i = 0; i < n && in->Ok(); ++i) {
            auto d = std::make_unique<CRemoteDevice>();
            in->ReadString(d->m_sName);
            in->ReadString(d->m_sDisplayName);
            if (!in->Ok())
                break;
            m_arDevices.push_back(std::move(d));
        }
    }
    EndRequest();
}

void CMusicRemoteClient::LoadCatalogs() {
    BeginRequest(NMS_GET_CATALOGS);
    SendRequest(true);
    if (ndx::CArchiveReader* in = OpenReply()) {
        // Count and current number are both read before the old list is touched. A negative count
        // runs no loop, and one too large ends at the first name the reply cannot supply.
        const int32_t n = in->Read<int32_t>();
        const int32_t cur = in->Read<int32_t>();
        if (in->Ok()) {
            m_nCurCatalog = cur;
            m_arCatalogs.clear();
            for (int32_t i = 0; i < n; ++i) {
                std::string name;
                if (!in->ReadString(name))
                    break;
                m_arCatalogs.push_back(std::move(name));
            }
        }
    }
    EndRequest();
}

// The first file with a genre in an artist's first album decides. With the filter "Rock" and file
// genres "", "rock", "Jazz" the artist is shown; when no file has a genre it is hidden. An artist
// whose first album has no files loaded passes.
void CMusicRemoteClient::FilterArtists() {
    m_arShownArtists.clear();
    for (auto& a : m_arArtists) {
        bool show = true;
        if (!m_sGenreFilter.empty() && !a->m_arAlbums.empty() && !a->m_arAlbums.front()->m_arFiles.empty()) {
            show = false;
            for (const CRemoteFile& f : a->m_arAlbums.front()->m_arFiles) {
                if (f.m_sGenre.empty())
                    continue;
                // Lengths are compared first because this form of std::equal would read past a
                // shorter filter.
                show = f.m_sGenre.size() == m_sGenreFilter.size() &&
                       std::equal(f.m_sGenre.begin(), f.m_sGenre.end(), m_sGenreFilter.begin(),
                                  [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) ==
                                                              std::tolower(static_cast<unsigned char>(y)); });
                break;
            }
        }
        if (show)
            m_arShownArtists.push_back(a.get());
    }
}

} // namespace ndxweb
