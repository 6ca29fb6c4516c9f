#pragma once
// The remote links between programs (the shell's music remote, the shell-to-shell TV
// link, the web server's music link): a fixed 508-byte message header followed by an
// archive payload, carried over sockets whose arrivals are reported on the thread that
// made them (through its message loop). The classes set up the streams and report
// arrivals; what the messages mean is their links' business.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive.h"
#include "plat/net/async.h"

namespace ndx {

constexpr size_t kRemoteHeaderSize = 508;
constexpr std::string_view kMusicLinkTag = "NMSCONN";
constexpr std::string_view kTvLinkTag = "DOZUVAZ";
constexpr int32_t NMS_BYE = 98;
constexpr int32_t NMS_BYE_DONE = 198;
constexpr int32_t kRemoteTemplateCode = 99;
// Default limit of a wait for a peer's bytes (the platform's send limit).
constexpr int kRemoteWaitMs = 30000;

// The message header: code (int32 at 0), tag (7 characters and a zero at 4), an
// argument area at 247 and an operation (int32) at 504; little-endian, unaligned.
class _CRemoteMsgHdr {
public:
    // The template every sender starts from: code 99 and the link's tag.
    explicit _CRemoteMsgHdr(std::string_view tag = kMusicLinkTag, int32_t code = kRemoteTemplateCode);

    int32_t Code() const { return GetInt32(0); }
    void SetCode(int32_t code) { SetInt32(0, code); }
    // True when the 8 tag bytes are tag and its terminating zero.
    bool HasTag(std::string_view tag) const;
    int32_t GetInt32(size_t offset) const;
    void SetInt32(size_t offset, int32_t v);
    int64_t GetInt64(size_t offset) const;
    void SetInt64(size_t offset, int64_t v);

    void Write(CArchiveWriter& out) const { out.WriteRaw(bytes_.data(), bytes_.size()); }
    bool Read(CArchiveReader& in) { return in.ReadRaw(bytes_.data(), bytes_.size()); }
    const std::array<unsigned char, kRemoteHeaderSize>& Bytes() const { return bytes_; }

private:
    std::array<unsigned char, kRemoteHeaderSize> bytes_{};
};
// The same header under the name code written before the rename uses.
using CRemoteMsgHdr = _CRemoteMsgHdr;

// An archive-compatible file over a socket: reads wait for bytes and writes for room,
// each wait bounded by the limit, so a silent or stuck peer ends in an error.
class CSocketFile : public CArchiveStream {
public:
    explicit CSocketFile(plat::net::AsyncSocket& socket, int timeoutMs = kRemoteWaitMs)
        : socket_(socket), timeoutMs_(timeoutMs) {}
    long ReadSome(void* p, size_t n) override;
    bool WriteAll(const void* p, size_t n) override;
    void SetTimeout(int ms) { timeoutMs_ = ms; }

private:
    bool Wait(short events);
    plat::net::AsyncSocket& socket_;
    int timeoutMs_;
};

class CNetConBase;

// The socket of one connection a link accepted, with its file and archives.
class CLocClientSocket : public plat::net::AsyncSocket {
public:
    explicit CLocClientSocket(CNetConBase* owner) : m_pOwner(owner) {}
    // Writes out what the store archive still holds, then closes.
    ~CLocClientSocket() override;

    // The socket file, then the load and the store archive (4096-byte buffers).
    void Init(int timeoutMs = kRemoteWaitMs);

    CNetConBase* m_pOwner;
    std::unique_ptr<CSocketFile> m_pFile;
    std::unique_ptr<CArchiveReader> m_pArchiveIn;
    std::unique_ptr<CArchiveWriter> m_pArchiveOut;

protected:
    void onReceive(int error) override;
    void onClose(int error) override;
};
// The shell's name for the same socket.
using CClientSocket = CLocClientSocket;

// The socket with which a link connects to a host.
class CSendSocket : public plat::net::AsyncSocket {
public:
    explicit CSendSocket(CNetConBase* owner) : m_pOwner(owner) {}
    ~CSendSocket() override;
    // Connects within the limit; arrivals are then reported on this thread's loop.
    bool ConnectBlocking(std::string_view host, int port, int timeoutMs);

    CNetConBase* m_pOwner;

protected:
    void onReceive(int error) override;
};

// The listening socket of a link: a waiting connection is reported to the link.
class CListeningSocket : public plat::net::AsyncSocket {
public:
    explicit CListeningSocket(CNetConBase* owner) : m_pOwner(owner) {}
    CNetConBase* m_pOwner;

protected:
    void onAccept(int error) override;
};

// The base of every link: its four operations, the listening socket and the accepted
// clients (listening side), the connecting socket with its file and archives
// (connecting side).
class CNetConBase {
public:
    CNetConBase() = default;
    // Closes the connecting side and every client still listed.
    virtual ~CNetConBase();
    CNetConBase(const CNetConBase&) = delete;
    CNetConBase& operator=(const CNetConBase&) = delete;

    virtual void OnAccept() {}
    // client: the accepted socket with data, or null for the connecting socket.
    virtual void OnReceive(CLocClientSocket* client) { (void)client; }
    virtual void OnClose(CLocClientSocket* client) { (void)client; }
    virtual bool Connect(const std::string& host) {
        (void)host;
        return false;
    }

    // Listening side. Listen on a numeric bind address and port (0: any free one).
    bool Listen(std::string_view bindAddress, int port, int backlog = 5);
    int ListenPort() const;
    // Takes the waiting connection into a new client with its streams, listed; null when
    // none could be taken.
    CLocClientSocket* AcceptClient();
    // Closes the client, takes it off the list and deletes it.
    void CloseClient(CLocClientSocket* client);
    size_t ClientCount() const { return m_clients.size(); }

    // Connecting side: a CSendSocket connected to host:port with its socket file and
    // archives (4096-byte buffers). Any earlier connection is dropped first.
    bool ConnectTo(std::string_view host, int port, int timeoutMs = kRemoteWaitMs);
    // Frees the archives (the writing one flushes), the file and the socket.
    void Disconnect();
    bool Connected() const { return m_pSocket != nullptr; }

    // Set to 1 when data arrives on the connecting socket.
    uint8_t m_bReply = 0;

    std::unique_ptr<CSendSocket> m_pSocket;
    std::unique_ptr<CSocketFile> m_pFile;
    std::unique_ptr<CArchiveReader> m_pArchiveIn;
    std::unique_ptr<CArchiveWriter> m_pArchiveOut;

protected:
    std::unique_ptr<CListeningSocket> m_pListen;
    std::vector<std::unique_ptr<CLocClientSocket>> m_clients;
};

} // namespace ndx
