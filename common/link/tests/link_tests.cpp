// The link classes over loopback: a listening link and a connecting link on the test
// thread's loop, as the shell and its clients use them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "link/link.h"
#include "plat/net/socket.h"
#include "plat/ui/loop.h"

namespace {

using namespace ndx;

bool RunUntil(const std::function<bool()>& done) {
    plat::LoopOptions o;
    o.timeoutMs = 10000;
    o.pollMs = 5;
    return plat::runUntil(done, o) == plat::LoopResult::Done;
}

// Answers every request with its code + 500 and the request's int32 payload doubled;
// NMS_BYE closes the sending client, a wrong tag is dropped.
class EchoLink : public CNetConBase {
public:
    void OnAccept() override { AcceptClient(); }
    void OnReceive(CLocClientSocket* c) override {
        do {
            _CRemoteMsgHdr h;
            if (!h.Read(*c->m_pArchiveIn))
                return CloseClient(c);
            if (!h.HasTag(kMusicLinkTag)) {
                ++dropped;
                continue;
            }
            codes.push_back(h.Code());
            if (h.Code() == NMS_BYE)
                return CloseClient(c);
            const int32_t v = c->m_pArchiveIn->Read<int32_t>();
            _CRemoteMsgHdr reply(kMusicLinkTag, h.Code() + 500);
            reply.Write(*c->m_pArchiveOut);
            *c->m_pArchiveOut << int32_t(v * 2);
            c->m_pArchiveOut->Flush();
        } while (c->m_pArchiveIn->Buffered() > 0);
        // (the quiet link's flag below shows arrivals reported though its OnReceive does nothing)
    }
    void OnClose(CLocClientSocket* c) override { CloseClient(c); }
    std::vector<int32_t> codes;
    int dropped = 0;
};

// A connecting link that does nothing with arrivals.
class QuietLink : public CNetConBase {};

TEST(RemoteHeader, LayoutIsFixedLittleEndianAndUnaligned) {
    _CRemoteMsgHdr h(kTvLinkTag, 2009);
    h.SetInt32(247, 0x01020304);
    h.SetInt64(251, -2);
    h.SetInt32(504, 7);
    const auto& b = h.Bytes();
    EXPECT_EQ(b.size(), 508u);
    EXPECT_EQ(b[0], 0xD9);
    EXPECT_EQ(b[1], 0x07);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data()) + 4, 8), std::string("DOZUVAZ\0", 8));
    EXPECT_EQ(b[247], 0x04);
    EXPECT_EQ(b[250], 0x01);
    EXPECT_EQ(h.GetInt64(251), -2);
    EXPECT_EQ(h.GetInt32(504), 7);
    EXPECT_TRUE(h.HasTag(kTvLinkTag));
    EXPECT_FALSE(h.HasTag(kMusicLinkTag));
    EXPECT_EQ(_CRemoteMsgHdr().Code(), 99);
    EXPECT_EQ(h.GetInt32(506), 0);  // out of range reads nothing
}

TEST(LinkSockets, RequestsRepliesByeAndDroppedTags) {
    EchoLink server;
    ASSERT_TRUE(server.Listen("127.0.0.1", 0));
    QuietLink client;
    ASSERT_TRUE(client.ConnectTo("127.0.0.1", server.ListenPort(), 5000));
    ASSERT_TRUE(RunUntil([&] { return server.ClientCount() == 1; }));

    // A wrong tag first, then two requests in one write: both are answered.
    _CRemoteMsgHdr(kTvLinkTag, 2002).Write(*client.m_pArchiveOut);
    for (int32_t v : {21, 5}) {
        _CRemoteMsgHdr(kMusicLinkTag, 2002).Write(*client.m_pArchiveOut);
        *client.m_pArchiveOut << v;
    }
    ASSERT_TRUE(client.m_pArchiveOut->Flush());
    // The dropped header's 508 bytes were read as one header: the next two are the requests.
    ASSERT_TRUE(RunUntil([&] { return server.codes.size() == 2 && client.m_bReply == 1; }));
    for (int32_t want : {42, 10}) {
        _CRemoteMsgHdr r;
        ASSERT_TRUE(r.Read(*client.m_pArchiveIn));
        EXPECT_EQ(r.Code(), 2502);
        EXPECT_EQ(client.m_pArchiveIn->Read<int32_t>(), want);
    }
    EXPECT_EQ(server.dropped, 1);

    _CRemoteMsgHdr(kMusicLinkTag, NMS_BYE).Write(*client.m_pArchiveOut);
    ASSERT_TRUE(client.m_pArchiveOut->Flush());
    ASSERT_TRUE(RunUntil([&] { return server.ClientCount() == 0; }));
    EXPECT_EQ(server.codes, (std::vector<int32_t>{2002, 2002, NMS_BYE}));
}

TEST(LinkSockets, DeletedClientSendsWhatItsStoreArchiveHeld) {
    EchoLink server;
    ASSERT_TRUE(server.Listen("127.0.0.1", 0));
    plat::net::Socket peer;
    ASSERT_TRUE(peer.connect("127.0.0.1", server.ListenPort(), 5000));
    ASSERT_TRUE(RunUntil([&] { return server.ClientCount() == 1; }));

    // A client accepted by hand: bytes left in its store archive go out when it is deleted.
    CNetConBase base;
    ASSERT_TRUE(base.Listen("127.0.0.1", 0));
    plat::net::Socket peer2;
    ASSERT_TRUE(peer2.connect("127.0.0.1", base.ListenPort(), 5000));
    CLocClientSocket* c = nullptr;
    ASSERT_TRUE(RunUntil([&] { return (c = base.AcceptClient()) != nullptr; }));
    c->m_pArchiveOut->WriteString("unflushed");
    base.CloseClient(c);
    char buf[64] = {};
    const long n = peer2.receive(buf, sizeof buf, 5000, plat::net::Socket::WaitAll);
    ASSERT_EQ(n, 10);
    EXPECT_EQ(std::string(buf + 1, 9), "unflushed");
    EXPECT_EQ(peer2.receive(buf, sizeof buf, 5000), 0);  // then closed
}

// A failed client's reply is dropped: after AbortOutput nothing of what its store archive
// held reaches the peer, a second AbortOutput does nothing, and a socket never given its
// archives is deleted without them.
TEST(LinkSockets, AbortedOutputIsNeverSent) {
    CNetConBase base;
    ASSERT_TRUE(base.Listen("127.0.0.1", 0));
    plat::net::Socket peer;
    ASSERT_TRUE(peer.connect("127.0.0.1", base.ListenPort(), 5000));
    CLocClientSocket* c = nullptr;
    ASSERT_TRUE(RunUntil([&] { return (c = base.AcceptClient()) != nullptr; }));
    c->m_pArchiveOut->WriteString("half a reply");
    c->AbortOutput();
    EXPECT_EQ(c->m_pArchiveOut, nullptr);
    c->AbortOutput();
    EXPECT_EQ(c->m_pArchiveOut, nullptr);
    base.CloseClient(c);
    char buf[64] = {};
    EXPECT_EQ(peer.receive(buf, sizeof buf, 5000), 0);  // closed, nothing before it

    CLocClientSocket bare(&base);
    EXPECT_EQ(bare.m_pArchiveIn, nullptr);
    bare.AbortOutput();
}

TEST(LinkSockets, ConnectToNothingFailsAndSilentPeerEndsWithinTheLimit) {
    plat::net::Socket listener;
    ASSERT_TRUE(listener.listen("127.0.0.1", 0));
    const int port = listener.localAddress().port();
    QuietLink client;
    ASSERT_TRUE(client.ConnectTo("127.0.0.1", port, 5000));
    client.m_pFile->SetTimeout(50);
    _CRemoteMsgHdr h;
    EXPECT_FALSE(h.Read(*client.m_pArchiveIn));
    listener.close();
    QuietLink none;
    EXPECT_FALSE(none.ConnectTo("127.0.0.1", port, 2000));
    EXPECT_FALSE(none.Connected());
}

// --- gathering whole messages, peer lists, signatures ---------------------------------------

// Code 1: an int32, answered doubled. Code 2: a count (at most 100) and that many texts,
// answered with the texts joined. Code 3: nothing, no answer.
class GatherLink : public CNetConBase {
public:
    GatherLink() {
        m_sName = "test link";
        m_log = [this](const std::string& line) { log.push_back(line); };
    }
    void OnAccept() override { AcceptClient(); }
    void OnReceive(CLocClientSocket* c) override { ServeArrivals(c); }
    void OnClose(CLocClientSocket* c) override { CloseClient(c); }
    bool MeasurePayload(const _CRemoteMsgHdr& h, CArchiveReader& in) override {
        if (h.Code() == 1)
            in.Skip(4);
        if (h.Code() == 2) {
            int32_t n = 0;
            if (!ScanCount(in, 100, n))
                return false;
            for (int32_t i = 0; i < n; ++i)
                in.SkipString();
        }
        return true;
    }
    void OnMessage(CLocClientSocket* c, const _CRemoteMsgHdr& h, CArchiveReader& in, CArchiveWriter& out) override {
        (void)c;
        codes.push_back(h.Code());
        if (h.Code() == 1) {
            WriteHeader(out, _CRemoteMsgHdr(m_tag, 501));
            out << int32_t(in.Read<int32_t>() * 2);
        } else if (h.Code() == 4) {
            WriteHeader(out, _CRemoteMsgHdr(m_tag, 504));
            const std::string big(1u << 20, 'b');
            out.WriteRaw(big.data(), big.size());
        } else if (h.Code() == 2) {
            std::string all;
            for (int32_t i = 0, n = ReadBoundedCount(in, 100, 1); i < n; ++i)
                all += in.ReadString();
            WriteHeader(out, _CRemoteMsgHdr(m_tag, 502));
            out.WriteString(all);
        }
        EXPECT_TRUE(in.AtEnd()) << "the payload holds exactly the message's bytes";
    }
    std::vector<int32_t> codes;
    std::vector<std::string> log;
};

// A peer on a plain blocking socket.
struct Peer {
    plat::net::Socket s;
    bool Open(int port) { return s.connect("127.0.0.1", port, 5000); }
    bool Send(const std::string& bytes) { return s.sendAll(bytes, 5000); }
    static std::string Header(int32_t code, std::string_view tag = kMusicLinkTag, const CLinkSecret* key = nullptr) {
        _CRemoteMsgHdr h(tag, code);
        if (key)
            key->Sign(h);
        return std::string(reinterpret_cast<const char*>(h.Bytes().data()), kRemoteHeaderSize);
    }
    static std::string Int32(int32_t v) {
        std::string b;
        CArchiveWriter w(b);
        w << v;
        return b;
    }
    // A reply read on the suite's loop: its code and its int32 (or text length).
    bool ReadHeader(int32_t& code) {
        char b[kRemoteHeaderSize];
        if (s.receive(b, sizeof b, 10000, plat::net::Socket::WaitAll) != static_cast<long>(sizeof b))
            return false;
        code = _CRemoteMsgHdr::FromBytes(b).Code();
        return true;
    }
    // True when the link closed this connection (end of stream), waiting on the loop.
    bool ClosedByLink() {
        char b[600];
        long n = 0;
        RunUntil([&] {
            n = s.receive(b, sizeof b, 0);
            return n == 0 || (n < 0 && s.status().error != plat::net::NetError::Timeout);
        });
        return n == 0 || n < 0;
    }
};

// Two peers connected to a listening link, both accepted.
bool ConnectTwo(GatherLink& link, Peer& a, Peer& b) {
    return a.Open(link.ListenPort()) && b.Open(link.ListenPort()) &&
           RunUntil([&] { return link.ClientCount() == 2; });
}

TEST(LinkGathering, HalfMessagesWaitWhileOthersAreServedAndWholeOnesAnswerOnce) {
    GatherLink link;
    ASSERT_TRUE(link.Listen("127.0.0.1", 0));
    Peer slow, quick;
    ASSERT_TRUE(ConnectTwo(link, slow, quick));

    // Half a header from the slow peer: nothing is served, the quick one goes on.
    const std::string msg = Peer::Header(1) + Peer::Int32(21);
    ASSERT_TRUE(slow.Send(msg.substr(0, 200)));
    ASSERT_TRUE(quick.Send(Peer::Header(1) + Peer::Int32(4)));
    int32_t code = 0;
    ASSERT_TRUE(RunUntil([&] { return link.codes.size() == 1; }));
    ASSERT_TRUE(quick.ReadHeader(code));  // replies go out as they are written
    EXPECT_EQ(code, 501);
    char v[4];
    ASSERT_EQ(quick.s.receive(v, 4, 5000, plat::net::Socket::WaitAll), 4);
    EXPECT_EQ(v[0], 8);

    // The rest of the header, then the payload byte by byte piece: served once, whole.
    ASSERT_TRUE(slow.Send(msg.substr(200, kRemoteHeaderSize - 200)));
    ASSERT_TRUE(RunUntil([&] { return link.ClientCount() == 2; }));
    ASSERT_TRUE(slow.Send(msg.substr(kRemoteHeaderSize, 2)));
    ASSERT_TRUE(slow.Send(msg.substr(kRemoteHeaderSize + 2)));
    ASSERT_TRUE(RunUntil([&] { return link.codes.size() == 2; }));
    ASSERT_TRUE(slow.ReadHeader(code));
    EXPECT_EQ(code, 501);

    // Texts with a count, several messages in one write, a wrong tag in between dropped.
    std::string texts = Peer::Header(2) + Peer::Int32(2);
    {
        CArchiveWriter w(texts);
        w.WriteString("ab");
        w.WriteString(std::string(300, 'x'));  // the longer length form
    }
    ASSERT_TRUE(quick.Send(texts + Peer::Header(2, kTvLinkTag) + Peer::Header(3) + texts));
    ASSERT_TRUE(RunUntil([&] { return link.codes.size() == 5; }));
    EXPECT_EQ(link.codes, (std::vector<int32_t>{1, 1, 2, 3, 2}));
    EXPECT_EQ(link.ClientCount(), 2u);
}

TEST(LinkGathering, MalformedMessagesCloseOnlyTheirConnection) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* logged;
    };
    const std::string overCap = Peer::Header(2) + Peer::Int32(101);
    const std::string huge = Peer::Header(2) + Peer::Int32(INT32_MIN);  // 2^31 as a count
    const std::string bigText = Peer::Header(2) + Peer::Int32(1) + std::string("\xFF\xFF\xFF\xF0\xFF\xFF\x7F", 7);
    const Case cases[] = {
        {"count over the cap", overCap, "malformed message 2"},
        {"count of 2^31", huge, "malformed message 2"},
        {"text longer than a message may be", bigText + std::string(600, 'y'), "too long"},
    };
    for (const Case& c : cases) {
        GatherLink link;
        link.m_nMaxMessage = 4096;
        ASSERT_TRUE(link.Listen("127.0.0.1", 0));
        Peer bad, good;
        ASSERT_TRUE(ConnectTwo(link, bad, good)) << c.name;
        std::string bytes = c.bytes;
        if (std::string(c.logged) == "too long")
            bytes += std::string(5000, 'z');
        ASSERT_TRUE(bad.Send(bytes)) << c.name;
        ASSERT_TRUE(RunUntil([&] { return link.ClientCount() == 1; })) << c.name;
        EXPECT_TRUE(bad.ClosedByLink()) << c.name;
        ASSERT_EQ(link.log.size(), 1u) << c.name;
        EXPECT_NE(link.log[0].find(c.logged), std::string::npos) << link.log[0];
        EXPECT_NE(link.log[0].find("test link"), std::string::npos) << link.log[0];
        // The other connection is still served.
        ASSERT_TRUE(good.Send(Peer::Header(3))) << c.name;
        ASSERT_TRUE(RunUntil([&] { return !link.codes.empty(); })) << c.name;
        EXPECT_EQ(link.codes, std::vector<int32_t>{3}) << c.name;
    }
}

TEST(LinkPeers, ListsOfAddressesAndRanges) {
    std::vector<std::string> problems;
    const CPeerList mixed =
        CPeerList::Parse("192.168.1.7, 10.1.0.0/16;2001:db8::/32 ::ffff:172.20.0.0/112 nonsense, 10.0.0.1/33, 1.2.3.4/", &problems);
    const CPeerList def = CPeerList::Default();
    const CPeerList blank = CPeerList::Parse(" , ");
    struct Case {
        const char* ip;
        bool mixed, def;
    };
    const Case cases[] = {
        {"192.168.1.7", true, true},   {"192.168.1.8", false, true},  {"10.1.99.9", true, true},
        {"10.2.0.1", false, true},     {"2001:db8:1::5", true, false}, {"2001:db9::1", false, false},
        {"172.20.0.9", true, true},    {"::ffff:10.1.2.3", true, true}, {"127.0.0.1", false, true},
        {"127.9.0.1", false, true},  {"::1", false, true},          {"172.15.0.1", false, false},
        {"172.31.0.1", false, true}, {"172.32.0.0", false, false}, {"169.254.3.3", false, true},
        {"fe80::1", false, true},      {"fd12::1", false, true},      {"8.8.8.8", false, false},
        {"2a00::1", false, false},     {"localhost", false, false},   {"", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mixed.Allows(c.ip), c.mixed) << c.ip;
        EXPECT_EQ(def.Allows(c.ip), c.def) << c.ip;
        EXPECT_EQ(blank.Allows(c.ip), c.def) << c.ip;  // an empty setting is the default
    }
    EXPECT_EQ(problems, (std::vector<std::string>{"bad entry \"nonsense\": not a numeric address",
                                                  "bad entry \"10.0.0.1/33\": not a prefix length within the address",
                                                  "bad entry \"1.2.3.4/\": not a prefix length within the address"}));
    // Nothing valid: nobody is let in (never everybody).
    const CPeerList none = CPeerList::Parse("garbage");
    EXPECT_TRUE(none.Empty());
    EXPECT_FALSE(none.Allows("127.0.0.1"));
}

TEST(LinkPeers, PeerOutsideTheListIsClosedAtAccept) {
    GatherLink link;
    link.m_peers = CPeerList::Parse("192.168.0.0/16");
    ASSERT_TRUE(link.Listen("127.0.0.1", 0));
    Peer p;
    ASSERT_TRUE(p.Open(link.ListenPort()));
    ASSERT_TRUE(RunUntil([&] { return !link.log.empty(); }));
    EXPECT_EQ(link.ClientCount(), 0u);
    EXPECT_EQ(link.log[0], "test link: connection from 127.0.0.1 refused (not among the allowed peers)");
    p.Send(Peer::Header(3));
    EXPECT_TRUE(p.ClosedByLink());
    EXPECT_TRUE(link.codes.empty());
}

TEST(LinkSecrets, SignedHeadersPassOthersCloseTheConnection) {
    const CLinkSecret key("kitchen-42"), other("kitchen-43");
    _CRemoteMsgHdr h(kTvLinkTag, 20);
    h.SetInt64(247, 123456789);
    h.SetInt32(504, 2);
    key.Sign(h);
    EXPECT_TRUE(key.Check(h));
    EXPECT_FALSE(other.Check(h));
    EXPECT_TRUE(CLinkSecret().Check(h));  // no secret: no check
    // Any signed field changed breaks it: the code, the argument area, the operation.
    for (size_t at : {size_t(0), size_t(247), size_t(502), size_t(504)}) {
        _CRemoteMsgHdr t = h;
        t.Bytes()[at] ^= 1;
        EXPECT_FALSE(key.Check(t)) << at;
    }
    EXPECT_TRUE(h.HasTag(kTvLinkTag));  // the tag stays where it was
    EXPECT_EQ(h.Bytes().size(), 508u);

    GatherLink link;
    link.m_secret = key;
    ASSERT_TRUE(link.Listen("127.0.0.1", 0));
    Peer signer, forger;
    ASSERT_TRUE(ConnectTwo(link, signer, forger));
    ASSERT_TRUE(forger.Send(Peer::Header(3, kMusicLinkTag, &other)));
    ASSERT_TRUE(RunUntil([&] { return link.ClientCount() == 1; }));
    EXPECT_TRUE(forger.ClosedByLink());
    ASSERT_TRUE(signer.Send(Peer::Header(1, kMusicLinkTag, &key) + Peer::Int32(5)));
    ASSERT_TRUE(RunUntil([&] { return link.codes.size() == 1; }));
    // The reply is signed with the same key.
    char b[kRemoteHeaderSize];
    ASSERT_EQ(signer.s.receive(b, sizeof b, 10000, plat::net::Socket::WaitAll), static_cast<long>(sizeof b));
    EXPECT_TRUE(key.Check(_CRemoteMsgHdr::FromBytes(b)));
    EXPECT_FALSE(other.Check(_CRemoteMsgHdr::FromBytes(b)));
    ASSERT_EQ(link.log.size(), 1u);
    EXPECT_EQ(link.log[0].find("kitchen"), std::string::npos);  // the secret is never logged
}

TEST(LinkCounts, BoundedByCapAndBytesPresent) {
    struct Case {
        int32_t n;
        size_t present;  // bytes after the count
        int32_t want;    // -1: the reader fails
    };
    const Case cases[] = {{0, 0, 0}, {3, 12, 3}, {3, 11, -1}, {101, 4000, -1}, {-1, 100, -1}, {INT32_MIN, 100, -1}, {100, 400, 100}};
    for (const Case& c : cases) {
        std::string bytes = Peer::Int32(c.n) + std::string(c.present, '\0');
        CArchiveReader in(bytes);
        const int32_t got = ReadBoundedCount(in, 100, 4);
        EXPECT_EQ(in.Ok(), c.want >= 0) << c.n;
        EXPECT_EQ(got, std::max(c.want, 0)) << c.n;
    }
}

TEST(LinkGathering, ConnectingSideGathersRepliesToo) {
    GatherLink server;
    ASSERT_TRUE(server.Listen("127.0.0.1", 0));
    struct Client : GatherLink {
        bool MeasurePayload(const _CRemoteMsgHdr& h, CArchiveReader& in) override {
            if (h.Code() == 501)
                in.Skip(4);
            if (h.Code() == 502)
                in.SkipString();
            return true;
        }
        void OnMessage(CLocClientSocket*, const _CRemoteMsgHdr& h, CArchiveReader& in, CArchiveWriter&) override {
            codes.push_back(h.Code());
            values.push_back(h.Code() == 501 ? std::to_string(in.Read<int32_t>()) : in.ReadString());
        }
        std::vector<std::string> values;
    } client;
    ASSERT_TRUE(client.ConnectTo("127.0.0.1", server.ListenPort(), 5000));
    ASSERT_TRUE(RunUntil([&] { return server.ClientCount() == 1; }));
    // Two requests; the replies (code 501 and 502) arrive on the connecting side whole.
    client.WriteHeader(*client.m_pArchiveOut, _CRemoteMsgHdr(kMusicLinkTag, 1));
    *client.m_pArchiveOut << int32_t(7);
    client.WriteHeader(*client.m_pArchiveOut, _CRemoteMsgHdr(kMusicLinkTag, 2));
    *client.m_pArchiveOut << int32_t(1);
    client.m_pArchiveOut->WriteString("hi");
    ASSERT_TRUE(client.m_pArchiveOut->Flush());
    ASSERT_TRUE(RunUntil([&] { return client.codes.size() == 2; }));
    EXPECT_EQ(client.codes, (std::vector<int32_t>{501, 502}));
    EXPECT_EQ(client.values, (std::vector<std::string>{"14", "hi"}));
}

TEST(LinkCounts, TextLengthsWhileMeasuring) {
    auto text = [](size_t n, bool wideForm) {
        std::string b;
        CArchiveWriter w(b);
        if (wideForm)
            w.WriteWideString(std::string(n, 'w'));
        else
            w.WriteString(std::string(n, 't'));
        return b;
    };
    struct Case {
        const char* name;
        std::string bytes;
        bool ok;        // not malformed
        bool whole;     // the reader got through it
    };
    const std::string longOne = text(70000, false);
    const Case cases[] = {
        {"short", text(3, false), true, true},
        {"two-byte length", text(300, false), true, true},
        {"four-byte length", longOne, true, true},
        {"wide", text(10, true), true, true},
        {"cut in its bytes", text(300, false).substr(0, 100), true, false},
        {"cut in its length", std::string("\xFF\x2C", 2), true, false},
        {"over the limit", text(150000, false).substr(0, 7), false, false},
        {"wide over the limit", text(60000, true).substr(0, 12), false, false},
        {"marker twice", std::string("\xFF\xFE\xFF\xFF\xFE\xFF", 6), false, false},
        {"2^31 bytes claimed", std::string("\xFF\xFF\xFF\x00\x00\x00\x80", 7), false, false},
    };
    for (const Case& c : cases) {
        CArchiveReader in(c.bytes);
        EXPECT_EQ(ScanString(in, 100000), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(in.Ok() && in.AtEnd(), c.whole) << c.name;
        }
    }
}

// A peer that asks and never reads: its replies wait in memory up to a bound, then it loses
// its connection; the thread never waits on it and the other peer goes on being served.
TEST(LinkGathering, PeerThatNeverReadsIsDroppedWithoutHoldingTheThread) {
    GatherLink link;
    ASSERT_TRUE(link.Listen("127.0.0.1", 0));
    Peer stuck, good;
    ASSERT_TRUE(ConnectTwo(link, stuck, good));
    std::string asks;
    for (int i = 0; i < 40; ++i)  // 40 MiB of replies asked for
        asks += Peer::Header(4);
    ASSERT_TRUE(stuck.Send(asks));
    ASSERT_TRUE(RunUntil([&] { return link.ClientCount() == 1; }));
    EXPECT_LT(link.codes.size(), 40u);
    ASSERT_TRUE(good.Send(Peer::Header(1) + Peer::Int32(3)));
    const size_t before = link.codes.size();
    ASSERT_TRUE(RunUntil([&] { return link.codes.size() == before + 1; }));
    int32_t code = 0;
    ASSERT_TRUE(good.ReadHeader(code));
    EXPECT_EQ(code, 501);
}

} // namespace

