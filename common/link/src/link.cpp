#include "link/link.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "plat/net/socket.h"

namespace ndx {

// ---- header ----------------------------------------------------------------------------

_CRemoteMsgHdr::_CRemoteMsgHdr(std::string_view tag, int32_t code) {
    SetCode(code);
    std::copy_n(tag.begin(), std::min<size_t>(tag.size(), 7), bytes_.begin() + 4);
}

bool _CRemoteMsgHdr::HasTag(std::string_view tag) const {
    if (tag.size() != 7)
        return false;
    return std::equal(tag.begin(), tag.end(), bytes_.begin() + 4) && bytes_[11] == 0;
}

int32_t _CRemoteMsgHdr::GetInt32(size_t offset) const {
    if (offset + 4 > bytes_.size())
        return 0;
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(bytes_[offset + i]) << (8 * i);
    return static_cast<int32_t>(v);
}

void _CRemoteMsgHdr::SetInt32(size_t offset, int32_t v) {
    if (offset + 4 > bytes_.size())
        return;
    for (size_t i = 0; i < 4; ++i)
        bytes_[offset + i] = static_cast<unsigned char>(static_cast<uint32_t>(v) >> (8 * i));
}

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
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs_, 0));
    for (;;) {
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
    while (n > 0) {
        if (!socket_.isOpen())
            return false;
        const long w = socket_.send(c, n);
        if (w > 0) {
            c += w;
            n -= static_cast<size_t>(w);
            continue;
        }
        if (socket_.status().error != plat::net::NetError::Timeout || !Wait(POLLOUT))
            return false;
    }
    return true;
}

// ---- sockets ---------------------------------------------------------------------------

CLocClientSocket::~CLocClientSocket() {
    m_pArchiveOut.reset();
    m_pArchiveIn.reset();
    m_pFile.reset();
    close();
}

void CLocClientSocket::Init(int timeoutMs) {
    m_pFile = std::make_unique<CSocketFile>(*this, timeoutMs);
    m_pArchiveIn = std::make_unique<CArchiveReader>();
    m_pArchiveIn->OpenStream(*m_pFile, 4096);
    m_pArchiveOut = std::make_unique<CArchiveWriter>(*m_pFile, 4096);
}

void CLocClientSocket::onReceive(int error) {
    (void)error;
    if (m_pOwner)
        m_pOwner->OnReceive(this);
}

void CLocClientSocket::onClose(int error) {
    (void)error;
    if (m_pOwner)
        m_pOwner->OnClose(this);
}

CSendSocket::~CSendSocket() {
    if (isOpen())
        close();
}

bool CSendSocket::ConnectBlocking(std::string_view host, int port, int timeoutMs) {
    plat::net::Socket s;
    if (!s.connect(host, port, timeoutMs))
        return false;
    return attach(s.release());
}

void CSendSocket::onReceive(int error) {
    (void)error;
    if (!m_pOwner)
        return;
    m_pOwner->m_bReply = 1;
    m_pOwner->OnReceive(nullptr);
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
    m_pListen = std::move(l);
    return true;
}

int CNetConBase::ListenPort() const { return m_pListen ? m_pListen->localPort() : 0; }

CLocClientSocket* CNetConBase::AcceptClient() {
    if (!m_pListen)
        return nullptr;
    auto c = std::make_unique<CLocClientSocket>(this);
    if (!m_pListen->accept(*c))
        return nullptr;
    c->Init();
    m_clients.push_back(std::move(c));
    return m_clients.back().get();
}

void CNetConBase::CloseClient(CLocClientSocket* client) {
    auto it = std::find_if(m_clients.begin(), m_clients.end(), [client](const auto& c) { return c.get() == client; });
    if (it == m_clients.end())
        return;
    std::unique_ptr<CLocClientSocket> gone = std::move(*it);
    m_clients.erase(it);
    // A broken peer must not hold the close: what is left to write goes only if it can.
    if (gone->m_pFile)
        gone->m_pFile->SetTimeout(0);
    gone.reset();
}

bool CNetConBase::ConnectTo(std::string_view host, int port, int timeoutMs) {
    Disconnect();
    auto s = std::make_unique<CSendSocket>(this);
    if (!s->ConnectBlocking(host, port, timeoutMs))
        return false;
    m_pSocket = std::move(s);
    m_pFile = std::make_unique<CSocketFile>(*m_pSocket, timeoutMs);
    m_pArchiveIn = std::make_unique<CArchiveReader>();
    m_pArchiveIn->OpenStream(*m_pFile, 4096);
    m_pArchiveOut = std::make_unique<CArchiveWriter>(*m_pFile, 4096);
    return true;
}

void CNetConBase::Disconnect() {
    m_pArchiveOut.reset();
    m_pArchiveIn.reset();
    m_pFile.reset();
    m_pSocket.reset();
    m_bReply = 0;
}

} // namespace ndx
