#pragma once
// The remote links between programs (the shell's music remote, the shell-to-shell TV
// link, the web server's music link): a fixed 508-byte message header followed by an
// archive payload, carried over sockets whose arrivals are reported on the thread that
// made them (through its message loop). The classes set up the streams and report
// arrivals; what the messages mean is their links' business.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive.h"
#include "plat/net/async.h"

namespace plat {
class Profile;
}

namespace ndx {

constexpr size_t kRemoteHeaderSize = 508;
constexpr std::string_view kMusicLinkTag = "NMSCONN";
constexpr std::string_view kTvLinkTag = "DOZUVAZ";
constexpr int32_t NMS_BYE = 98;
constexpr int32_t NMS_BYE_DONE = 198;
constexpr int32_t kRemoteTemplateCode = 99;
// Default limit of a wait for a peer's bytes (the platform's send limit).
constexpr int kRemoteWaitMs = 30000;
// A message (header and payload) a peer may send at most; one that grows beyond it
// without becoming whole closes its connection.
constexpr size_t kMaxRemoteMessage = 16u << 20;
// Bytes waiting to go to one accepted peer at most; a peer that reads slower than that
// loses its connection rather than holding the thread.
constexpr size_t kMaxPendingOutput = 8u << 20;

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
    std::array<unsigned char, kRemoteHeaderSize>& Bytes() { return bytes_; }
    // The header in the first kRemoteHeaderSize bytes at p.
    static _CRemoteMsgHdr FromBytes(const void* p);

private:
    std::array<unsigned char, kRemoteHeaderSize> bytes_{};
};
// The same header under the name code written before the rename uses.
using CRemoteMsgHdr = _CRemoteMsgHdr;

// An archive-compatible file over a socket: reads wait for bytes and writes for room,
// each wait bounded by the limit, so a silent or stuck peer ends in an error.
//
// In queued mode writes never wait: what the socket cannot take now is kept and sent as
// room comes (SendPending from the socket's send notification), up to kMaxPendingOutput.
class CSocketFile : public CArchiveStream {
public:
    explicit CSocketFile(plat::net::AsyncSocket& socket, int timeoutMs = kRemoteWaitMs)
        : socket_(socket), timeoutMs_(timeoutMs) {}
    long ReadSome(void* p, size_t n) override;
    bool WriteAll(const void* p, size_t n) override;
    void SetTimeout(int ms) { timeoutMs_ = ms; }
    void SetQueued(bool on) { queued_ = on; }
    // Sends what was kept while the socket takes it; false once the socket failed.
    bool SendPending();
    size_t Pending() const { return pending_.size(); }
    // Drops what waits to be sent; later writes fail at once.
    void Abort() {
        broken_ = true;
        pending_.clear();
    }

private:
    bool Wait(short events);
    plat::net::AsyncSocket& socket_;
    int timeoutMs_;
    bool queued_ = false;
    bool broken_ = false;
    std::string pending_;
};

// Peer addresses a listener takes connections from: single addresses and CIDR ranges,
// IPv4 and IPv6 (an IPv4-mapped IPv6 peer is matched as IPv4).
class CPeerList {
public:
    // Loopback, the private ranges and link-local: the home network.
    static constexpr std::string_view kDefault =
        "127.0.0.0/8, ::1, 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16, 169.254.0.0/16, fc00::/7, fe80::/10";
    // Entries separated by commas (blanks and semicolons also separate); a bad entry is
    // left out and described in problems ("bad entry "x": ..."). Empty text: kDefault.
    static CPeerList Parse(std::string_view text, std::vector<std::string>* problems = nullptr);
    static CPeerList Default() { return Parse(kDefault); }

    bool Allows(const plat::net::SocketAddress& peer) const;
    // A numeric address; false for anything else.
    bool Allows(std::string_view ip) const;
    bool Empty() const { return ranges_.empty(); }

private:
    struct Range {
        bool v6 = false;
        std::array<unsigned char, 16> net{};
        int prefix = 0;
    };
    std::vector<Range> ranges_;
};

// The shared secret of a link: when set, each header carries an HMAC-SHA256 of its code,
// argument area and operation (bytes 0-3 and 247-507) with the secret as key, in the
// reserved bytes from 12 on. The secret is never written anywhere.
class CLinkSecret {
public:
    static constexpr size_t kMacOffset = 12;
    static constexpr size_t kMacSize = 32;
    CLinkSecret() = default;
    explicit CLinkSecret(std::string secret) : secret_(std::move(secret)) {}
    bool IsSet() const { return !secret_.empty(); }
    // Puts the signature into h (nothing without a secret).
    void Sign(_CRemoteMsgHdr& h) const;
    // True without a secret or when h carries the right signature.
    bool Check(const _CRemoteMsgHdr& h) const;

private:
    void Mac(const _CRemoteMsgHdr& h, unsigned char* out) const;
    std::string secret_;
};

// Payload checks shared by the links. A count a peer sent, bounded by cap and by the bytes
// the reader still holds (minRecordBytes each): in range it is returned; otherwise the
// reader fails and 0 comes back. For readers over a whole message in memory.
int32_t ReadBoundedCount(CArchiveReader& in, int32_t cap, size_t minRecordBytes);
// The count while measuring a message still gathering: false (malformed) over cap or
// below 0; bytes not there yet are the reader's failure (incomplete) as usual.
bool ScanCount(CArchiveReader& in, int32_t cap, int32_t& n);
// Passes over a text (either form) while measuring: false (malformed) when its length is
// over maxBytes; bytes not there yet are the reader's failure as above.
// Reads the length prefix of a text as the archive writes it (a byte, or 0xFF and a wider
// length; a wide text has the marker 0xFF 0xFFFE before its length, in UTF-16 units). False
// when it is malformed (the marker twice); when the bytes end inside it, in.Ok() is false.
bool ReadStringPrefix(CArchiveReader& in, bool& wide, uint64_t& len);
bool ScanString(CArchiveReader& in, uint64_t maxBytes);

class CNetConBase;

// The socket of one connection a link accepted, with its file and archives.
class CLocClientSocket : public plat::net::AsyncSocket {
public:
    explicit CLocClientSocket(CNetConBase* owner) : m_pOwner(owner) {}
    // Writes out what the store archive still holds, then closes.
    ~CLocClientSocket() override;

    // The socket file, then the load and the store archive (4096-byte buffers).
    void Init(int timeoutMs = kRemoteWaitMs);
    // Drops the store archive unwritten (with what the file still holds to send) before a
    // failed client is closed; nothing when it is already gone.
    void AbortOutput();

    CNetConBase* m_pOwner;
    std::unique_ptr<CSocketFile> m_pFile;
    std::unique_ptr<CArchiveReader> m_pArchiveIn;
    std::unique_ptr<CArchiveWriter> m_pArchiveOut;
    // Bytes received and not yet part of a whole message (CNetConBase::ServeArrivals).
    std::string m_gathered;
    // Set true when the socket is deleted (a handler may close its own client).
    bool* m_pGone = nullptr;

protected:
    void onReceive(int error) override;
    void onSend(int error) override;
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
    bool* m_pGone = nullptr;

protected:
    void onReceive(int error) override;
    // The host closed the connection: the owner hears it as OnClose(nullptr).
    void onClose(int error) override;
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
//
// Serving without waiting: a link's OnReceive calls ServeArrivals, which gathers what
// arrived per connection and, once a message is whole, hands it to OnMessage with a
// reader over exactly its payload. Messages carry no length: MeasurePayload reads (skips)
// the payload the code implies from a reader over the bytes gathered so far; running out
// of bytes means "wait for more", a false result means malformed (the connection closes).
// Before that, a header without the link's tag is dropped (508 bytes) and, with a secret
// set, a header without the right signature closes the connection. Only peers in
// m_peers are accepted.
class CNetConBase {
public:
    CNetConBase() = default;
    // Closes the connecting side and every client still listed.
    virtual ~CNetConBase();
    CNetConBase(const CNetConBase&) = delete;
    CNetConBase& operator=(const CNetConBase&) = delete;

    virtual void OnAccept() {}
    // client: the accepted socket with data (or closed by its peer), or null for the
    // connecting socket.
    virtual void OnReceive(CLocClientSocket* client) { (void)client; }
    virtual void OnClose(CLocClientSocket* client) { (void)client; }
    virtual bool Connect(const std::string& host) {
        (void)host;
        return false;
    }

    // Listening side. Listen on a numeric bind address and port (0: any free one).
    bool Listen(std::string_view bindAddress, int port, int backlog = 5);
    int ListenPort() const;
    // Takes the waiting connection into a new client with its streams (writes queued,
    // never waiting), listed; null when none could be taken or the peer is not in m_peers
    // (then it is closed at once and logged).
    CLocClientSocket* AcceptClient();
    // Closes the client, takes it off the list and deletes it.
    void CloseClient(CLocClientSocket* client);
    size_t ClientCount() const { return m_clients.size(); }

    // Connecting side: a CSendSocket connected to host:port with its socket file and
    // archives (4096-byte buffers). Any earlier connection is dropped first.
    bool ConnectTo(std::string_view host, int port, int timeoutMs = kRemoteWaitMs);
    // The same over a descriptor connected elsewhere (a worker thread), which the link takes
    // over (closed on failure); arrivals are reported on the calling thread.
    bool AdoptConnection(int fd, int timeoutMs = kRemoteWaitMs);
    // Frees the archives (the writing one flushes), the file and the socket.
    void Disconnect();
    bool Connected() const { return m_pSocket != nullptr; }

    // Set to 1 when data arrives on the connecting socket.
    uint8_t m_bReply = 0;

    // --- message gathering, peers, signatures -------------------------------------------
    // The payload's length for hdr: read it from in (the bytes after the header gathered so
    // far); false when the message is malformed. The base: no payload.
    virtual bool MeasurePayload(const _CRemoteMsgHdr& hdr, CArchiveReader& in) {
        (void)hdr;
        (void)in;
        return true;
    }
    // One whole message of a connection (client, or null for the connecting side): in
    // holds exactly its payload, out is the connection's output. The base does nothing.
    virtual void OnMessage(CLocClientSocket* client, const _CRemoteMsgHdr& hdr, CArchiveReader& in,
                           CArchiveWriter& out) {
        (void)client;
        (void)hdr;
        (void)in;
        (void)out;
    }
    // Reads what arrived on the connection (client, or null: the connecting side) and
    // serves each whole message; closes the connection on a malformed or unsigned message,
    // a broken output, or the peer's end. Returns false when the connection is gone.
    bool ServeArrivals(CLocClientSocket* client);
    // Writes h, signed when the link has a secret.
    void WriteHeader(CArchiveWriter& out, _CRemoteMsgHdr h) const;
    // Closes a connection after a failure: a client's output is dropped unsent and the
    // client closed (OnClose); the connecting side is freed.
    void AbortConnection(CLocClientSocket* client);

    std::string_view m_tag = kMusicLinkTag;   // the link's tag
    std::string m_sName = "link";              // the link's name in log lines
    CPeerList m_peers = CPeerList::Default();  // who may connect
    CLinkSecret m_secret;                      // empty: headers are not signed
    size_t m_nMaxMessage = kMaxRemoteMessage;
    std::function<void(const std::string&)> m_log;  // log lines (none when empty)
    void Log(const std::string& line) const {
        if (m_log)
            m_log(line);
    }
    // Bytes gathered on the connecting side.
    std::string m_gathered;

    std::unique_ptr<CSendSocket> m_pSocket;
    std::unique_ptr<CSocketFile> m_pFile;
    std::unique_ptr<CArchiveReader> m_pArchiveIn;
    std::unique_ptr<CArchiveWriter> m_pArchiveOut;

protected:
    std::unique_ptr<CListeningSocket> m_pListen;
    std::vector<std::unique_ptr<CLocClientSocket>> m_clients;
};

// A listening link's settings in the profile's section "Settings", for name "MusicLink" or
// "TVLink": <name>Port (defaultPort), <name>Address (numeric bind address; empty: all),
// <name>Peers (a CPeerList text; empty: the home network) and, withSecret, <name>Secret
// (empty: headers unsigned). Bad peer entries are logged.
struct CLinkSettings {
    std::string name;
    int port = 0;
    std::string address;
    CPeerList peers;
    std::string secret;
};
CLinkSettings ReadLinkSettings(const plat::Profile& profile, std::string_view name, int defaultPort, bool withSecret,
                               const std::function<void(const std::string&)>& log);
// Gives link the settings' peers, secret and name and listens as they say; a port that
// cannot be opened is logged and false returned.
bool ListenAsSet(CNetConBase& link, const CLinkSettings& settings);

} // namespace ndx

