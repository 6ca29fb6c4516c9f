/*
 * Carries fixed 508-byte headers and their payloads over TCP for a side that listens and a side
 * that connects. Socket notifications reach the owning CNetConBase, where ServeArrivals gathers
 * bytes, measures each message, checks its signature and hands whole messages to OnMessage.
 * Replies go through an archive writer into a CSocketFile, which queues them for accepted clients
 * and waits with a time limit on the connecting side. A null client pointer stands for the
 * connecting side throughout. Handlers may delete the socket they were called for, so code after a
 * callback first has to learn whether it still exists.
 */
#include "link/link.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "plat/net/socket.h"
#include "plat/registry/profile.h"

namespace ndx {

// ---- header ----------------------------------------------------------------------------

_CRemoteMsgHdr::_CRemoteMsgHdr(std::string_view tag, int32_t code) {
    // At most seven tag characters are copied, to bytes 4 to 10, so a longer tag cannot overwrite
    // byte 11, the zero that HasTag requires.
    SetCode(code);
    std::copy_n(tag.begin(), std::min<size_t>(tag.size(), 7), bytes_.begin() + 4);
}

// Reads a full header's worth of bytes with no length check of its own; the caller must have them,
// as ServeArrivals makes sure before calling.
_CRemoteMsgHdr _CRemoteMsgHdr::FromBytes(const void* p) {
    _CRemoteMsgHdr h;
    std::memcpy(h.bytes_.data(), p, h.bytes_.size());
    return h;
}

// Only a tag of exactly seven characters can match, followed by a zero at byte 11.
bool _CRemoteMsgHdr::HasTag(std::string_view tag) const {
    if (tag.size() != 7)
        return false;
    return std::equal(tag.begin(), tag.end(), bytes_.begin() + 4) && bytes_[11] == 0;
}

// Builds the value byte by byte, lowest first, so neither the machine's byte order nor the
// offset's alignment matters: 0x01020304 at 247 has 04 in byte 247. The last usable offset is 504;
// 506 would run past byte 507 and gives 0.
int32_t _CRemoteMsgHdr::GetInt32(size_t offset) const {
    if (offset + 4 > bytes_.size())
        return 0;
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(bytes_[offset + i]) << (8 * i);
    return static_cast<int32_t>(v);
}

// Mirror of GetInt32; a write that would not fit whole is ignored and leaves the header unchanged.
void _CRemoteMsgHdr::SetInt32(size_t offset, int32_t v) {
    if (offset + 4 > bytes_.size())
        return;
    for (size_t i = 0; i < 4; ++i)
        bytes_[offset + i] = static_cast<unsigned char>(static_cast<uint32_t>(v) >> (8 * i));
}

// Same layout as GetInt32 over eight bytes, so the last usable offset is 500.
int64_t _CRemoteMsgHdr::GetInt64(size_t offset) const {
    if (offset + 8 > bytes_.size())
        return 0;
    uint64_t v = 0;
    for (size_t i = 0; i < 8; ++i)
        v |= static_cast<uint64_t>(bytes_[offset + i]) << (8 * i);
    return static_cast<int64_t>(v);
}

void _CRemoteMsgHdr::SetInt64(size_t offset, int64_t v) {
    if (offset + 8 > bytes_.size())
        return;
    for (size_t i = 0; i < 8; ++i)
        bytes_[offset + i] = static_cast<unsigned char>(static_cast<uint64_t>(v) >> (8 * i));
}

// ---- socket file -----------------------------------------------------------------------

bool CSocketFile::Wait(short events) {
    // The deadline is fixed once, so a poll interrupted by a signal resumes with the time left
    // instead of starting over. A negative timeout waits without limit.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs_, 0));
    for (;;) {
        // The cast truncates towards zero, so with a timeout of 0 the first pass normally still
        // polls once without waiting.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (timeoutMs_ >= 0 && left.count() < 0)
            return false;
        pollfd p{socket_.fd(), events, 0};
        const int r = ::poll(&p, 1, timeoutMs_ < 0 ? -1 : static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR)
            continue;
        return r > 0;
    }
}

// Pushes queued output until it is gone or the socket takes no more. Returns false only when the
// connection is broken; true may still leave bytes in pending_ for the next onSend.
bool CSocketFile::SendPending() {
    while (!broken_ && !pending_.empty()) {
        if (!socket_.isOpen()) {
            broken_ = true;
            break;
        }
        const long w = socket_.send(pending_.data(), pending_.size());
        if (w > 0) {
            // A send may take only part of the queue; what it took is cut off the front so the
            // order of bytes holds.
            pending_.erase(0, static_cast<size_t>(w));
            continue;
        }
        // Timeout here means no room at present; other errors are final.
        if (socket_.status().error != plat::net::NetError::Timeout)
            broken_ = true;
        break;  // the socket's send notification comes when there is room
    }
    return !broken_;
}

// Tries to receive first and waits only when nothing is there. A result of 0 is passed on as the
// peer's end of stream, -1 is an error or an expired wait.
long CSocketFile::ReadSome(void* p, size_t n) {
    for (;;) {
        if (!socket_.isOpen())
            return -1;
        const long r = socket_.receive(p, n);
        if (r >= 0)
            return r;
        if (socket_.status().error != plat::net::NetError::Timeout || !Wait(POLLIN))
            return -1;
    }
}

bool CSocketFile::WriteAll(const void* p, size_t n) {
    const char* c = static_cast<const char*>(p);
    if (broken_)
        return false;
    if (queued_) {
        // In queued mode the caller never waits. A write that would push the backlog past the
        // bound is refused whole, which makes the archive's Flush fail and ServeArrivals drop a
        // peer that does not read.
        if (broken_ || pending_.size() + n > kMaxPendingOutput)
            return false;
        pending_.append(c, n);
        return SendPending();
    }
    while (n > 0) {
        if (!socket_.isOpen())
            return false;
        const long w = socket_.send(c, n);
        if (w > 0) {
            c += w;
            n -= static_cast<size_t>(w);
            continue;
        }
        // Without queueing the call blocks, and the time limit applies to each wait for room, not
        // to the whole write.
        if (socket_.status().error != plat::net::NetError::Timeout || !Wait(POLLOUT))
            return false;
    }
    return true;
}

// ---- sockets ---------------------------------------------------------------------------

CLocClientSocket::~CLocClientSocket() {
    // The order matters: deleting the writer still sends what it holds, so the file and the socket
    // must be alive at that point.
    m_pArchiveOut.reset();
    m_pArchiveIn.reset();
    m_pFile.reset();
    close();
    // Tells a ServeArrivals call still on the stack that this socket is gone.
    if (m_pGone)
        *m_pGone = true;
}

void CLocClientSocket::Init(int timeoutMs) {
    m_pFile = std::make_unique<CSocketFile>(*this, timeoutMs);
    m_pArchiveIn = std::make_unique<CArchiveReader>();
    m_pArchiveIn->OpenStream(*m_pFile, 4096);
    m_pArchiveOut = std::make_unique<CArchiveWriter>(*m_pFile, 4096);
}

void CLocClientSocket::AbortOutput() {
    if (!m_pArchiveOut)
        return;
    // The file refuses every write from now on, so the archive's buffer goes nowhere.
    if (m_pFile)
        m_pFile->Abort();
    // The pointer stays null from here on, so users of a client must test it before writing, as
    // ServeArrivals does.
    m_pArchiveOut.reset();
}

void CLocClientSocket::onReceive(int error) {
    (void)error;
    // The owner may delete this socket inside the call, so nothing may touch a member after it.
    if (m_pOwner)
        m_pOwner->OnReceive(this);
}

void CLocClientSocket::onSend(int error) {
    (void)error;
    // Room in the socket drains the queue; if that shows the connection is broken, the owner drops
    // the client.
    if (m_pFile && !m_pFile->SendPending() && m_pOwner)
        m_pOwner->AbortConnection(this);
}

void CLocClientSocket::onClose(int error) {
    (void)error;
    if (m_pOwner)
        m_pOwner->OnClose(this);
}

CSendSocket::~CSendSocket() {
    if (isOpen())
        close();
    if (m_pGone)
        *m_pGone = true;
}

bool CSendSocket::ConnectBlocking(std::string_view host, int port, int timeoutMs) {
    plat::net::Socket s;
    if (!s.connect(host, port, timeoutMs))
        return false;
    // The connection is made on a plain blocking socket, and its descriptor then passes to this
    // asynchronous one, which owns it from here.
    return attach(s.release());
}

void CSendSocket::onReceive(int error) {
    (void)error;
    if (!m_pOwner)
        return;
    // Set before the callback, so the flag reports an arrival even when the owner's OnReceive does
    // nothing.
    m_pOwner->m_bReply = 1;
    m_pOwner->OnReceive(nullptr);
}

void CSendSocket::onClose(int error) {
    (void)error;
    if (m_pOwner)
        m_pOwner->OnClose(nullptr);
}

void CListeningSocket::onAccept(int error) {
    (void)error;
    if (m_pOwner)
        m_pOwner->OnAccept();
}

// ---- link base -------------------------------------------------------------------------

CNetConBase::~CNetConBase() {
    Disconnect();
    m_clients.clear();
    m_pListen.reset();
}

bool CNetConBase::Listen(std::string_view bindAddress, int port, int backlog) {
    auto l = std::make_unique<CListeningSocket>(this);
    if (!l->listen(bindAddress, port, backlog))
        return false;
    // The previous listener is replaced only once the new one is open; a failed call leaves it in
    // place.
    m_pListen = std::move(l);
    return true;
}

// Gives the port really bound, which matters after listening on port 0, where the system picks
// one.
int CNetConBase::ListenPort() const { return m_pListen ? m_pListen->localPort() : 0; }

// Returns null when there is no listener, nothing to accept or the peer is not allowed. Otherwise
// the pointer is owned by m_clients and stays valid until CloseClient.
CLocClientSocket* CNetConBase::AcceptClient() {
    if (!m_pListen)
        return nullptr;
    auto c = std::make_unique<CLocClientSocket>(this);
    if (!m_pListen->accept(*c))
        return nullptr;
    const plat::net::SocketAddress peer = c->peerAddress();
    if (!m_peers.Allows(peer)) {
        Log(m_sName + ": connection from " + (peer.valid() ? peer.ip() : std::string("an unknown address")) +
            " refused (not among the allowed peers)");
        c->close();
        return nullptr;
    }
    c->Init();
    // Accepted clients queue their output, so one slow reader cannot hold up the thread that
    // serves the others.
    c->m_pFile->SetQueued(true);
    m_clients.push_back(std::move(c));
    return m_clients.back().get();
}

void CNetConBase::CloseClient(CLocClientSocket* client) {
    // The pointer is only compared, not followed, so closing a client that is already gone does
    // nothing.
    auto it = std::find_if(m_clients.begin(), m_clients.end(), [client](const auto& c) { return c.get() == client; });
    if (it == m_clients.end())
        return;
    // The client leaves the list before it is destroyed, so whatever its destructor triggers no
    // longer finds it there.
    std::unique_ptr<CLocClientSocket> gone = std::move(*it);
    m_clients.erase(it);
    // A broken peer must not hold the close: what is left to write goes only if it can.
    if (gone->m_pFile)
        gone->m_pFile->SetTimeout(0);
    gone.reset();
}

bool CNetConBase::ConnectTo(std::string_view host, int port, int timeoutMs) {
    Disconnect();
    plat::net::Socket s;
    if (!s.connect(host, port, timeoutMs))
        return false;
    // The same limit that bounded the connect goes on to bound each wait of the file's reads and
    // writes.
    return AdoptConnection(s.release(), timeoutMs);
}

bool CNetConBase::AdoptConnection(int fd, int timeoutMs) {
    // The old connection is dropped even if attaching the new descriptor then fails, in which case
    // the link ends up unconnected.
    Disconnect();
    auto s = std::make_unique<CSendSocket>(this);
    if (!s->attach(fd))
        return false;
    m_pSocket = std::move(s);
    m_pFile = std::make_unique<CSocketFile>(*m_pSocket, timeoutMs);
    m_pArchiveIn = std::make_unique<CArchiveReader>();
    m_pArchiveIn->OpenStream(*m_pFile, 4096);
    m_pArchiveOut = std::make_unique<CArchiveWriter>(*m_pFile, 4096);
    return true;
}

void CNetConBase::Disconnect() {
    // The writer goes first because it may still send through the file and the socket below it.
    m_pArchiveOut.reset();
    m_pArchiveIn.reset();
    m_pFile.reset();
    m_pSocket.reset();
    m_bReply = 0;
    // Half a message from the old connection must not be put in front of the next one's bytes.
    m_gathered.clear();
}

// ---- gathering and serving messages -----------------------------------------------------

void CNetConBase::WriteHeader(CArchiveWriter& out, _CRemoteMsgHdr h) const {
    // The header came by value, so the signature goes into this copy. All fields must be set
    // before the call, since signing covers them.
    m_secret.Sign(h);
    h.Write(out);
}

// Ends a connection without sending what is left. For a client the removal itself is left to
// OnClose, whose override has to call CloseClient; the caller must not use the client afterwards.
void CNetConBase::AbortConnection(CLocClientSocket* client) {
    if (!client) {
        Disconnect();
        return;
    }
    // What was not sent is dropped: the peer is gone or not reading.
    if (client->m_pFile)
        client->m_pFile->SetTimeout(0);
    client->AbortOutput();
    OnClose(client);
}

// Takes what has arrived and serves each whole message in order, keeping a partial one for the
// next call. With a 4-byte payload, 200 bytes are too few for a header, 508 give a header whose
// payload is missing, and 512 make one message. Returns false when there is no connection or it
// ended during the call; the client pointer is then not to be used.
bool CNetConBase::ServeArrivals(CLocClientSocket* client) {
    plat::net::AsyncSocket* sock = client ? static_cast<plat::net::AsyncSocket*>(client) : m_pSocket.get();
    if (!sock)
        return false;
    std::string& gathered = client ? client->m_gathered : m_gathered;
    bool gone = false;
    if (client)
        client->m_pGone = &gone;
    else
        m_pSocket->m_pGone = &gone;
    struct Unhook {
        bool& gone;
        CLocClientSocket* client;
        CNetConBase* link;
        // Takes the flag's address back out of the socket on every return, since it points into
        // this stack frame. If the socket is gone, the client or even the link may be too, so
        // neither is touched.
        ~Unhook() {
            if (gone)
                return;
            if (client)
                client->m_pGone = nullptr;
            else if (link->m_pSocket)
                link->m_pSocket->m_pGone = nullptr;
        }
    } unhook{gone, client, this};

    // Everything there now (this also re-enables the next notification).
    bool ended = false;
    char buf[65536];
    for (;;) {
        const long n = sock->receive(buf, sizeof buf);
        if (n > 0) {
            gathered.append(buf, static_cast<size_t>(n));
            // Bounds the memory one call can gather, however fast the peer sends.
            if (gathered.size() > m_nMaxMessage + sizeof buf)
                break;  // measured below: more than a message may hold
            continue;
        }
        // Zero is the peer's end of stream and Timeout means nothing more for now; another error
        // also ends the connection, though only after the messages already gathered are served.
        if (n == 0 || sock->status().error != plat::net::NetError::Timeout)
            ended = true;
        break;
    }

    CArchiveWriter* out = client ? client->m_pArchiveOut.get() : m_pArchiveOut.get();
    while (gathered.size() >= kRemoteHeaderSize) {
        const _CRemoteMsgHdr hdr = _CRemoteMsgHdr::FromBytes(gathered.data());
        // A header with a foreign tag is dropped without closing the connection, and the bytes
        // right after it are taken as the next header.
        if (!hdr.HasTag(m_tag)) {
            gathered.erase(0, kRemoteHeaderSize);
            continue;
        }
        if (!m_secret.Check(hdr)) {
            Log(m_sName + ": a message without the right signature, connection closed");
            AbortConnection(client);
            return false;
        }
        // The measuring pass reads from gathered in place and consumes nothing, so it can be
        // repeated from the start when more bytes arrive.
        CArchiveReader scan(std::string_view(gathered).substr(kRemoteHeaderSize));
        // Three outcomes: false means malformed and closes the connection, a reader that ran out
        // means the message is incomplete, and a good reader's position is the payload's length.
        if (!MeasurePayload(hdr, scan)) {
            Log(m_sName + ": malformed message " + std::to_string(hdr.Code()) + ", connection closed");
            AbortConnection(client);
            return false;
        }
        if (!scan.Ok()) {
            if (gathered.size() > m_nMaxMessage) {
                Log(m_sName + ": message " + std::to_string(hdr.Code()) + " too long, connection closed");
                AbortConnection(client);
                return false;
            }
            break;  // the rest has not arrived yet
        }
        const size_t total = kRemoteHeaderSize + static_cast<size_t>(scan.Position());
        // The payload is copied out and removed from gathered before the handler runs, because the
        // handler may delete the client and gathered with it.
        const std::string payload = gathered.substr(kRemoteHeaderSize, total - kRemoteHeaderSize);
        gathered.erase(0, total);
        CArchiveReader in(payload);
        // Takes the handler's reply when the client's writer has been aborted; the text is simply
        // discarded.
        std::string sink;
        CArchiveWriter none(sink);
        OnMessage(client, hdr, in, out ? *out : none);
        // This must come before any other use of client, gathered or the link itself.
        if (gone)
            return false;
        // Fetched again because the handler may have aborted the output or made a new connection.
        out = client ? client->m_pArchiveOut.get() : m_pArchiveOut.get();
        if (!client && !m_pSocket)
            return false;  // the handler freed the connecting side
        if (out && !out->Flush()) {
            AbortConnection(client);
            return false;
        }
    }
    // Reached with only an incomplete message left, so a peer that sends a request and closes at
    // once still has it served.
    if (ended || gathered.size() > m_nMaxMessage) {
        if (!ended)
            Log(m_sName + ": message too long, connection closed");
        AbortConnection(client);
        return false;
    }
    return true;
}

// ---- peer lists ------------------------------------------------------------------------

namespace {

bool ParseIp(std::string_view text, bool& v6, std::array<unsigned char, 16>& out) {
    const std::string s(text);
    out.fill(0);
    in_addr a4{};
    if (::inet_pton(AF_INET, s.c_str(), &a4) == 1) {
        v6 = false;
        std::memcpy(out.data(), &a4, 4);
        return true;
    }
    in6_addr a6{};
    if (::inet_pton(AF_INET6, s.c_str(), &a6) == 1) {
        if (IN6_IS_ADDR_V4MAPPED(&a6)) {
            v6 = false;
            std::memcpy(out.data(), a6.s6_addr + 12, 4);
        } else {
            v6 = true;
            std::memcpy(out.data(), a6.s6_addr, 16);
        }
        return true;
    }
    return false;
}

bool InRange(const std::array<unsigned char, 16>& net, int prefix, const std::array<unsigned char, 16>& ip) {
    int bits = prefix;
    for (size_t i = 0; bits > 0; ++i, bits -= 8) {
        const unsigned char mask = bits >= 8 ? 0xFF : static_cast<unsigned char>(0xFF << (8 - bits));
        if ((net[i] & mask) != (ip[i] & mask))
            return false;
    }
    return true;
}

} // namespace

CPeerList CPeerList::Parse(std::string_view text, std::vector<std::string>* problems) {
    auto isSep = [](char c) { return c == ',' || c == ';' || c == ' ' || c == '\t'; };
    // An empty text or one of separators alone counts as not set and takes the default. A text
    // whose entries are all bad does not: its list stays empty and refuses everyone.
    if (std::all_of(text.begin(), text.end(), isSep))
        text = kDefault;
    CPeerList list;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isSep(text[i]))
            ++i;
        size_t j = i;
        while (j < text.size() && !isSep(text[j]))
            ++j;
        if (j == i)
            break;
        const std::string_view entry = text.substr(i, j - i);
        i = j;
        auto bad = [&](const char* why) {
            if (problems)
                problems->push_back("bad entry \"" + std::string(entry) + "\": " + why);
        };
        const size_t slash = entry.find('/');
        Range r;
        if (!ParseIp(entry.substr(0, slash), r.v6, r.net)) {
            bad("not a numeric address");
            continue;
        }
        const int width = r.v6 ? 128 : 32;
        // Without a slash the entry stands for a single address.
        r.prefix = width;
        if (slash != std::string_view::npos) {
            const std::string_view bits = entry.substr(slash + 1);
            int p = 0;
            bool ok = !bits.empty() && bits.size() <= 3;
            for (char c : bits)
                ok = ok && c >= '0' && c <= '9' && (p = p * 10 + (c - '0')) >= 0;
            // A mapped IPv4 range ("::ffff:10.0.0.0/104") counts its prefix in IPv6 bits.
            if (ok && !r.v6 && entry.find(':') != std::string_view::npos)
                p -= 96;
            // After the shift for mapped ranges, "/112" has become 16, while "/64" has become -32
            // and is refused here.
            if (!ok || p < 0 || p > width) {
                bad("not a prefix length within the address");
                continue;
            }
            r.prefix = p;
        }
        list.ranges_.push_back(r);
    }
    return list;
}

bool CPeerList::Allows(std::string_view ip) const {
    bool v6 = false;
    std::array<unsigned char, 16> a{};
    if (!ParseIp(ip, v6, a))
        return false;
    // The families must agree first, because an IPv4 address and an IPv6 one share the same byte
    // array.
    for (const Range& r : ranges_)
        if (r.v6 == v6 && InRange(r.net, r.prefix, a))
            return true;
    return false;
}

bool CPeerList::Allows(const plat::net::SocketAddress& peer) const {
    return peer.valid() && Allows(peer.ip());
}

// ---- signatures and bounded counts ---------------------------------------------------------

namespace {

bool SodiumReady() {
    // The static makes initialisation run once, on first use; sodium_init gives 1 if it had
    // already run, which counts as ready.
    static const bool ok = sodium_init() >= 0;
    return ok;
}

} // namespace

// Computes HMAC-SHA256 over the code in bytes 0 to 3 and over bytes 247 to 507. The signature
// field lies outside both stretches, so Check can recompute the value from a header that is
// already signed.
void CLinkSecret::Mac(const _CRemoteMsgHdr& h, unsigned char* out) const {
    crypto_auth_hmacsha256_state st;
    crypto_auth_hmacsha256_init(&st, reinterpret_cast<const unsigned char*>(secret_.data()), secret_.size());
    const auto& b = h.Bytes();
    crypto_auth_hmacsha256_update(&st, b.data(), 4);
    crypto_auth_hmacsha256_update(&st, b.data() + 247, kRemoteHeaderSize - 247);
    crypto_auth_hmacsha256_final(&st, out);
}

void CLinkSecret::Sign(_CRemoteMsgHdr& h) const {
    if (!IsSet() || !SodiumReady())
        return;
    Mac(h, h.Bytes().data() + kMacOffset);
}

bool CLinkSecret::Check(const _CRemoteMsgHdr& h) const {
    // Without a secret every header passes; with one, a library that fails to start refuses them
    // all.
    if (!IsSet())
        return true;
    if (!SodiumReady())
        return false;
    unsigned char mac[kMacSize];
    Mac(h, mac);
    // Compares in constant time, so the duration does not tell how many bytes matched.
    return sodium_memcmp(mac, h.Bytes().data() + kMacOffset, kMacSize) == 0;
}

// Reads a count that is about to drive a loop or an allocation. With records of at least 4 bytes,
// a count of 3 needs 12 bytes still present; with 11 the reader is failed and 0 returned, so the
// caller's loop does not run. The product is taken in 64 bits and cannot wrap.
int32_t ReadBoundedCount(CArchiveReader& in, int32_t cap, size_t minRecordBytes) {
    const int32_t n = in.Read<int32_t>();
    if (!in.Ok())
        return 0;
    if (n < 0 || n > cap || static_cast<uint64_t>(n) * std::max<size_t>(minRecordBytes, 1) > in.Buffered()) {
        // Buffered() is what a reader over memory still holds.
        in.Fail();
        return 0;
    }
    return n;
}

// The measuring counterpart of ReadBoundedCount: bytes still missing are no error here. It then
// returns true with n at 0, and the failed reader tells ServeArrivals to wait. False means the
// count itself is out of range.
bool ScanCount(CArchiveReader& in, int32_t cap, int32_t& n) {
    n = in.Read<int32_t>();
    if (!in.Ok()) {
        n = 0;
        return true;  // not there yet
    }
    if (n < 0 || n > cap) {
        n = 0;
        return false;
    }
    return true;
}

// Reads a length that grows by escapes: one byte, then 16, 32 and 64 bits, each taken when the one
// before is all ones. So 300 is FF 2C 01. The bytes FF FE FF mark a wide text, whose length
// follows in the same form and counts 16-bit units.
bool ReadStringPrefix(CArchiveReader& in, bool& wide, uint64_t& len) {
    auto wider = [&in](uint16_t w) -> uint64_t {
        if (w < 0xFFFF)
            return w;
        const uint32_t d = in.Read<uint32_t>();
        return d < 0xFFFFFFFFu ? d : in.Read<uint64_t>();
    };
    wide = false;
    len = in.Read<uint8_t>();
    if (len == 0xFF) {
        uint16_t w = in.Read<uint16_t>();
        if (w == 0xFFFE) {
            wide = true;
            len = in.Read<uint8_t>();
            if (len == 0xFF) {
                w = in.Read<uint16_t>();
                if (in.Ok() && w == 0xFFFE)
                    return false;  // the marker cannot come twice
                len = wider(w);
            }
        } else {
            len = wider(w);
        }
    }
    return true;
}

bool ScanString(CArchiveReader& in, uint64_t maxBytes) {
    bool wide = false;
    uint64_t len = 0;
    if (!ReadStringPrefix(in, wide, len))
        return false;
    // Tested before the limit, since a length read from a reader that ran out means nothing.
    if (!in.Ok())
        return true;  // the prefix has not arrived yet
    // Halving the limit rather than doubling the length avoids overflow. With a limit of 100000, a
    // wide text of 60000 units is refused because it takes 120000 bytes.
    if (len > maxBytes || (wide && len > maxBytes / 2))
        return false;
    in.Skip(wide ? len * 2 : len);
    return true;
}

// ---- settings ------------------------------------------------------------------------------

CLinkSettings ReadLinkSettings(const plat::Profile& profile, std::string_view name, int defaultPort, bool withSecret,
                               const std::function<void(const std::string&)>& log) {
    const std::string n(name);
    CLinkSettings s;
    s.name = n;
    s.port = profile.getInt("Settings", n + "Port", defaultPort);
    s.address = profile.getString("Settings", n + "Address", "");
    std::vector<std::string> problems;
    // Bad entries are skipped and reported below, while the good ones in the same setting still
    // apply.
    s.peers = CPeerList::Parse(profile.getString("Settings", n + "Peers", ""), &problems);
    if (log) {
        for (const std::string& p : problems)
            log(n + "Peers: " + p);
        if (s.peers.Empty())
            log(n + "Peers: no valid entry, every connection is refused");
    }
    // Without this the secret stays empty, and a link set up from these settings neither signs nor
    // checks.
    if (withSecret)
        s.secret = profile.getString("Settings", n + "Secret", "");
    return s;
}

bool ListenAsSet(CNetConBase& link, const CLinkSettings& settings) {
    // Name, peers and secret are in place before the port opens, so the first connection already
    // meets them.
    link.m_sName = settings.name;
    link.m_peers = settings.peers;
    link.m_secret = CLinkSecret(settings.secret);
    // Port 0 is allowed and lets the system choose; the line logged on success shows the port
    // obtained.
    if (settings.port < 0 || settings.port > 65535 || !link.Listen(settings.address, settings.port)) {
        link.Log(settings.name + ": port " + std::to_string(settings.port) +
                 (settings.address.empty() ? std::string() : " on " + settings.address) + " cannot be opened");
        return false;
    }
    // Only the fact that a secret is set goes into the log, not its text.
    link.Log(settings.name + ": listening on port " + std::to_string(link.ListenPort()) +
             (settings.secret.empty() ? std::string() : ", signed messages only"));
    return true;
}

} // namespace ndx

