// The link classes over loopback: a listening link and a connecting link on the test
// thread's loop, as the shell and its clients use them.
#include <gtest/gtest.h>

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

} // namespace
