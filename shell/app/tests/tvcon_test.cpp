// The TV link's request handler over memory archives, byte for byte: each code's request
// and reply against bytes built here by hand (little-endian integers, texts with a one-byte
// length, 508-byte headers tagged "DOZUVAZ"), a client taking the replies over, the web
// server's requests through the frame, and the hostile cases (files outside the recording
// folders, counts no message can carry, unknown capture devices).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/mainframe.h"
#include "app/tvcon.h"
#include "archive/archive.h"
#include "frame_fixture.h"
#include "link/link.h"
#include "media/seldata.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/net/socket.h"
#include "plat/ui/loop.h"
#include "plat/registry/profile.h"
#include "records/guidetime.h"
#include "records/schedules.h"
#include "shelltv/reclist.h"
#include "tv/TunerSettings.h"

namespace {

// Bytes as the archive encoding lays them down, written independently of the link's code.
struct B {
    std::string s;
    B& i32(int32_t v) {
        for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF));
        return *this;
    }
    B& i64(int64_t v) {
        for (int i = 0; i < 8; ++i) s.push_back(static_cast<char>((static_cast<uint64_t>(v) >> (8 * i)) & 0xFF));
        return *this;
    }
    B& u8(int v) {
        s.push_back(static_cast<char>(v));
        return *this;
    }
    B& text(const std::string& t) {
        s.push_back(static_cast<char>(t.size()));
        s += t;
        return *this;
    }
    // A header: code, the tag, then the argument area's values (offset, int32 or int64).
    B& hdr(int32_t code, std::vector<std::pair<size_t, int64_t>> i32s = {},
           std::vector<std::pair<size_t, int64_t>> i64s = {}) {
        std::string h(508, '\0');
        for (int i = 0; i < 4; ++i) h[i] = static_cast<char>((static_cast<uint32_t>(code) >> (8 * i)) & 0xFF);
        std::memcpy(&h[4], "DOZUVAZ", 8);
        for (auto [at, v] : i32s)
            for (int i = 0; i < 4; ++i) h[at + i] = static_cast<char>((static_cast<uint64_t>(v) >> (8 * i)) & 0xFF);
        for (auto [at, v] : i64s)
            for (int i = 0; i < 8; ++i) h[at + i] = static_cast<char>((static_cast<uint64_t>(v) >> (8 * i)) & 0xFF);
        s += h;
        return *this;
    }
    B& raw(const std::string& r) {
        s += r;
        return *this;
    }
};

const GuideTime kNow = GuideTimeFromFields(2026, 12, 16, 20, 0);

// A plain listener that takes connections and leaves their bytes unread.
struct Listener : ndx::CNetConBase {
    void OnAccept() override { AcceptClient(); }
    using ndx::CNetConBase::m_clients;
};

std::unique_ptr<CProgData> Prog(const std::string& title, GuideTime a, GuideTime b) {
    auto p = std::make_unique<CProgData>();
    p->m_sProgName = title;
    p->m_sProgSubTitle = "sub " + title;
    p->m_sProgDesc = "about " + title;
    p->m_sProgRating = "TV-G";
    p->m_sProgYear = "2001";
    p->m_iRunTime = 30;
    p->m_iFlags = 4;
    p->m_arCategories = {"News"};
    p->m_arCrew = {CProgCrew{"Host", "Ann", "Lee"}};
    p->m_start = a;
    p->m_end = b;
    return p;
}

// The programme record as the link lays it down.
B& ChanProg(B& b, int index, const std::string& id, const std::string& name, const CProgData& p, int number) {
    b.i32(index).text(id).text(name).text(p.m_sProgName).text(p.m_sProgSubTitle).text(p.m_sProgDesc);
    b.text(p.m_sProgMpaaRating).text(p.m_sProgStarRating).text(p.m_sProgYear).text(p.m_sProgSeriesID);
    b.text(p.m_sProgRating).i32(p.m_iRunTime).i32(p.m_iFlags).i64(p.m_start).i64(p.m_end).i32(number);
    b.i32(static_cast<int32_t>(p.m_arCategories.size()));
    for (const auto& g : p.m_arCategories) b.text(g);
    b.i32(static_cast<int32_t>(p.m_arCrew.size()));
    for (const auto& c : p.m_arCrew) b.text(c.m_sFirstName).text(c.m_sLastName).text(c.m_sRole);
    return b;
}

class TVConGolden : public ::testing::Test {
protected:
    void SetUp() override {
        SetGuideNowForTesting(kNow);
        f_.m_sDataFolder = plat::joinPath(plat::dataFolder(), "tvcon");
        plat::makeFolders(plat::joinPath(f_.m_sDataFolder, "Guide"));
        plat::removeFile(plat::joinPath(f_.m_sDataFolder, "Guide/Schedules.xml"));
        f_.m_sCurLineup = "Home";
        f_.m_sCurDevice = "Tuner A";
        auto dev = std::make_unique<CCaptureDevice>();
        dev->m_sFriendlyName = "Friendly";
        dev->m_sTunerName = "TunerName";
        dev->m_sDeviceName = "Tuner A";
        dev->m_sDisplayName = "Living";
        dev->m_nType = 4;
        dev->m_bDigital = true;
        dev->m_nNamesake = 1;
        dev->m_nSpare = -1;
        dev->m_bInUse = true;
        dev->m_nRecPriority = 0;
        dev->m_nIndex = 3;
        f_.m_capDevices.Add(std::move(dev));
        // The guide: "G2" (channel 2's map id) and "C5"; the line-up also has 9, whose
        // guide id the guide does not know.
        for (const char* id : {"G2", "C5"}) {
            auto c = std::make_unique<CChannelTrans>();
            c->m_Channel.m_sId = id;
            c->m_Channel.m_sDesc = std::string("Guide ") + id;
            c->m_arProgs.push_back(Prog(std::string("Early ") + id, kNow - 3600, kNow - 1800));
            c->m_arProgs.push_back(Prog(std::string("Now ") + id, kNow - 1800, kNow + 1800));
            f_.m_arGuideChannels.push_back(std::move(c));
        }
        for (int n : {2, 5, 9}) {
            auto c = std::make_unique<CChannelTrans>();
            c->m_Channel.m_nNumber = n;
            c->m_Channel.m_sId = "C" + std::to_string(n);
            c->m_Channel.m_sDesc = "Line " + std::to_string(n);
            if (n == 2) c->m_Channel.m_sMapId = "G2";
            if (n == 9) c->m_Channel.m_sMapId = "Nowhere";
            lineup_.push_back(std::move(c));
        }
        f_.m_pCurChannels = &lineup_;
        settings_.m_arTuneProfiles.resize(1);
        settings_.m_arTuneProfiles[0].m_sName = "P";
        settings_.SelectProfile("P");
        settings_.GetCurProfile()->m_nDefaultChannel = 5;
        settings_.GetCurProfile()->m_sDefaultChannelID = "C5";
        tv_.m_pFrame = &f_;
        tv_.m_pSettings = &settings_;
        link_ = std::make_unique<CTVCon>(&tv_);
    }
    void TearDown() override {
        link_.reset();
        tv_.m_pSettings = nullptr;
        SetGuideNowForTesting(0);
    }
    // The reply to a request (header then payload).
    std::string Serve(const std::string& request, CTVCon* link = nullptr) {
        ndx::CArchiveReader head(std::string_view(request).substr(0, 508));
        ndx::_CRemoteMsgHdr hdr(ndx::kTvLinkTag);
        EXPECT_TRUE(hdr.Read(head));
        ndx::CArchiveReader in(std::string_view(request).substr(508));
        std::string out;
        ndx::CArchiveWriter w(out);
        (link ? link : link_.get())->HandleRequest(hdr.Code(), in, w, hdr);
        return out;
    }
    // The schedule record of a booking as the link lays it down.
    static B& Schedule(B& b, const CRecItem& r) {
        b.text(r.m_sID).i64(r.m_start).i64(r.m_end).text(r.m_sChannelID).text(r.m_sProfile).text(r.m_sChannelName);
        return b.text(r.m_sProgName).i32(0).i32(r.m_nChannelNumber).i32(r.m_nCapIndex).u8(r.m_bCanceled ? 1 : 0)
            .i32(r.m_nBeforeGap).i32(r.m_nAfterGap);
    }
    static B Devices() {
        B b;
        b.hdr(114).i32(1).text("Friendly").text("TunerName").text("Tuner A").text("Living");
        b.i32(1).i32(-1).u8(1).i32(0).i32(3).i32(4);
        return b;
    }
    const CProgData& GuideProg(size_t channel, size_t i) { return *f_.m_arGuideChannels[channel]->m_arProgs[i]; }

    frame_test::TestFrame f_;
    CChannelTransArray lineup_;
    CTunerSettings settings_;
    CTVView tv_;
    std::unique_ptr<CTVCon> link_;
};

// The server's replies, byte for byte.
TEST_F(TVConGolden, ServerRepliesByteForByte) {
    struct Case {
        const char* name;
        std::string request;
        std::string reply;
    };
    B none;
    std::vector<Case> cases;
    {
        // Channel 2 at now: the line-up channel, the guide channel's name, the programme
        // airing with its position.
        B r;
        r.hdr(104).i32(5).text("C5");
        ChanProg(r, 1, "C2", "Guide G2", GuideProg(0, 1), 2).i32(0);
        cases.push_back({"channel 2 now", B().hdr(4, {{247, 2}}).s, r.s});
    }
    {
        // No channel and no time: the start channel at the present moment.
        B r;
        r.hdr(104).i32(5).text("C5");
        ChanProg(r, 1, "C5", "Guide C5", GuideProg(1, 1), 5).i32(0);
        cases.push_back({"start channel", B().hdr(4).s, r.s});
    }
    {
        // A guide id the guide does not have: the first guide channel's programme then.
        B r;
        r.hdr(104).i32(5).text("C5");
        ChanProg(r, 0, "C9", "Guide G2", GuideProg(0, 0), 9).i32(0);
        cases.push_back({"unknown guide id", B().hdr(4, {{247, 9}}, {{251, kNow - 2000}}).s, r.s});
    }
    {
        // A channel not in the line-up: an empty record, its number the start channel.
        B r;
        r.hdr(104).i32(5).text("C5");
        ChanProg(r, -1, "", "", CProgData(), 5).i32(0);
        cases.push_back({"not in the line-up", B().hdr(4, {{247, 77}}).s, r.s});
    }
    cases.push_back({"devices", B().hdr(14).s, Devices().s});
    cases.push_back({"no schedules", B().hdr(15).s, B().hdr(115).i32(0).s});
    cases.push_back({"lookup known", B().hdr(17).text("C5").s, B().hdr(117).text("C5").i32(2).s});
    cases.push_back({"lookup unknown", B().hdr(17).text("C7").s, B().hdr(117).text("C7").i32(0).s});
    {
        const CProgData& p = GuideProg(1, 1);
        B r;
        r.hdr(118).text("c5").i32(1).text(p.m_sProgName).text(p.m_sProgDesc).text(p.m_sProgSubTitle).i32(1).text("News");
        r.text(p.m_sProgRating).i64(p.m_start).i64(p.m_end).text("").text("").text("2001").text("").i32(30).i32(4);
        r.i32(1).text("Ann").text("Lee").text("Host").i32(1);
        cases.push_back({"programme (id ignoring case)", B().hdr(18).text("c5").i32(1).s, r.s});
    }
    cases.push_back({"programme of a channel the guide lacks", B().hdr(18).text("C7").i32(0).s, ""});
    cases.push_back({"hello (the header alone)", B().hdr(99).s, ""});
    cases.push_back({"status", B().hdr(105).s, ""});
    {
        // Connect with channel 0 tunes nothing and still answers the three replies in order.
        B r;
        r.hdr(121).text(f_.m_sDataFolder).text("Home").text("Tuner A");
        r.hdr(104).i32(5).text("C5");
        ChanProg(r, -1, "", "", CProgData(), 5).i32(0);
        r.raw(Devices().s);
        cases.push_back({"connect with 0", B().hdr(90).s, r.s});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Serve(c.request), c.reply);
    }
    EXPECT_TRUE(std::none_of(tv_.m_arCalls.begin(), tv_.m_arCalls.end(),
                             [](const std::string& s) { return s.rfind("SetChannel", 0) == 0; }));
}

// The recordings answer carries no header: the count, then each shown recording.
TEST_F(TVConGolden, RecordingsWithoutHeader) {
    const std::string folder = plat::joinPath(f_.m_sDataFolder, "Recorded TV");
    plat::makeFolders(folder);
    ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(folder, "Evening.mpg"), std::string(4096, 'x')));
    const std::string reply = Serve(B().hdr(6).s);
    // The frame had no list: one was made for the answer and went again.
    EXPECT_EQ(f_.m_pRecListProvider, nullptr);
    CRecListDataProvider list(&f_);
    list.InitData();
    ASSERT_EQ(list.m_arShown.size(), 1u);
    const CSelData& r = *list.m_arShown[0];
    B b;
    b.i32(1).u8(r.m_bNameParsed ? 1 : 0).text(r.m_sPath).text("Evening.mpg").i32(4).i32(r.m_nPart);
    b.text(r.m_Channel.m_sId).i32(r.m_Channel.m_nNumber).text(r.m_Channel.m_sDesc).text(r.m_Prog.m_sProgName);
    b.text(r.m_Prog.m_sProgDesc).text(r.m_Prog.m_sProgSubTitle).i64(r.m_Prog.m_start).i64(r.m_Prog.m_end);
    b.i64(static_cast<int64_t>(r.m_ftCreated)).i64(static_cast<int64_t>(r.m_ftModified))
        .i64(static_cast<int64_t>(r.m_ftAccessed));
    EXPECT_EQ(reply, b.s);
    EXPECT_EQ(r.m_sPath, plat::joinPath(folder, "Evening.mpg"));
    // Read back by a client, the record is the same.
    ndx::CArchiveReader in(std::string_view(reply).substr(4));
    CSelData back;
    ASSERT_TRUE(CTVCon::ReadRecording(in, back));
    EXPECT_EQ(back.m_sPath, r.m_sPath);
    EXPECT_EQ(back.m_nSizeKB, 4);
    EXPECT_EQ(back.m_ftModified, r.m_ftModified);
    plat::removeFile(plat::joinPath(folder, "Evening.mpg"));
}

// The client's requests as they go on the wire.
TEST_F(TVConGolden, ClientRequestsByteForByte) {
    Listener server;
    ASSERT_TRUE(server.Listen("127.0.0.1", 0));
    plat::appProfile().writeInt("Settings", "TVLinkPort", server.ListenPort());
    CTVCon client(&tv_);
    ASSERT_TRUE(client.ConnectToServer("127.0.0.1", 7));
    ASSERT_TRUE(client.SendRequest(CTVCon::ZTV_CHANNEL_UP, 0));
    client.RequestSchedules();
    const GuideTime start = kNow + 600;
    ASSERT_TRUE(client.SendBooking(0, "C5", &start));
    ASSERT_TRUE(client.SendBooking(1, "C2", nullptr));
    ASSERT_TRUE(client.SendCancel("id1", "C5", kNow, kNow + 1800));
    B want;
    want.hdr(90, {{247, 7}}).hdr(2).hdr(15);
    want.hdr(20, {{504, 1}}, {{247, start}}).i32(0).text("C5");
    want.hdr(20, {{504, 1}}).i32(1).text("C2");
    want.hdr(20, {{504, 2}}, {{247, kNow}, {255, kNow + 1800}}).text("id1").text("C5");
    // What the server side reads off its accepted connection.
    plat::LoopOptions o;
    o.timeoutMs = 20000;
    o.pollMs = 5;
    plat::runUntil([&] { return server.ClientCount() > 0; }, o);
    ASSERT_EQ(server.m_clients.size(), 1u);
    ndx::CLocClientSocket* peer = server.m_clients.front().get();
    std::string got(want.s.size(), '\0');
    ASSERT_TRUE(peer->m_pArchiveIn->ReadRaw(got.data(), got.size()));
    EXPECT_EQ(got, want.s);
    plat::appProfile().writeInt("Settings", "TVLinkPort", CTVCon::kDefaultPort);
}

// A client takes the server's replies over: the start channel, the programme, the state
// and a further header skipped; the devices with their tuner order; the schedule list.
TEST_F(TVConGolden, ClientTakesRepliesOver) {
    tv_.m_bClientMode = true;
    struct Case {
        const char* name;
        int32_t flags;
        int mode;
    };
    const Case cases[] = {{"live", 0, 0}, {"recording", 1, 2}, {"playing", 2, 1}, {"further header", 199, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f_.m_nTVPlayMode = 7;
        B m;
        m.i32(2).text("C2");
        ChanProg(m, 1, "C2", "Guide G2", GuideProg(0, 1), 2).i32(c.flags);
        if (c.flags > 100) m.raw(std::string(504, 'z'));
        m.i32(12345);  // what follows the message stays unread
        ndx::CArchiveReader in(m.s);
        std::string out;
        ndx::CArchiveWriter w(out);
        ndx::_CRemoteMsgHdr hdr(ndx::kTvLinkTag, CTVCon::ZTV_CHANNEL_PROG);
        link_->HandleRequest(CTVCon::ZTV_CHANNEL_PROG, in, w, hdr);
        EXPECT_EQ(in.Read<int32_t>(), 12345);
        EXPECT_EQ(f_.m_nTVPlayMode, c.mode);
        EXPECT_EQ(settings_.GetCurProfile()->m_nDefaultChannel, 2);
        EXPECT_EQ(settings_.GetCurProfile()->m_sDefaultChannelID, "C2");
        EXPECT_EQ(tv_.m_nCurChannel, 2);
        EXPECT_EQ(tv_.m_curProg.m_Prog.m_sProgName, "Now G2");
        EXPECT_EQ(tv_.m_curProg.m_Prog.m_arCrew, GuideProg(0, 1).m_arCrew);
        EXPECT_TRUE(out.empty());
    }

    // Devices: the disabled one loses its slot; the order is by slot without gaps.
    B d;
    d.i32(3);
    d.text("").text("").text("One").text("One").i32(0).i32(-1).u8(1).i32(4).i32(0).i32(0);
    d.text("").text("").text("Two").text("Two").i32(0).i32(-1).u8(0).i32(0).i32(1).i32(3);
    d.text("").text("").text("Three").text("Three").i32(0).i32(-1).u8(1).i32(1).i32(2).i32(0);
    {
        ndx::CArchiveReader in(d.s);
        std::string out;
        ndx::CArchiveWriter w(out);
        link_->HandleRequest(CTVCon::ZTV_DEVICES, in, w, ndx::_CRemoteMsgHdr(ndx::kTvLinkTag));
    }
    ASSERT_EQ(f_.m_capDevices.GetCount(), 3);
    EXPECT_EQ(f_.m_capDevices.GetAt(1)->m_sDeviceName, "Two");
    EXPECT_TRUE(f_.m_capDevices.GetAt(1)->m_bDigital);
    EXPECT_FALSE(f_.m_capDevices.GetAt(0)->m_bDigital);
    EXPECT_EQ(f_.m_arCapRecs[1].m_nRecPriority, -1);
    EXPECT_EQ(f_.m_arTunerOrder[0], 2);
    EXPECT_EQ(f_.m_arTunerOrder[1], 0);
    EXPECT_EQ(f_.m_arTunerOrder[2], -1);

    // Schedules replace the client's whole list.
    CRecItem own;
    own.m_sID = "mine";
    own.m_nCapIndex = 0;
    f_.SetSchedules({own});
    CRecItem r;
    r.m_sID = "202612162000C51";
    r.m_start = kNow;
    r.m_end = kNow + 1800;
    r.m_sChannelID = "C5";
    r.m_sProfile = "Home";
    r.m_sChannelName = "Line 5";
    r.m_sProgName = "Now C5";
    r.m_nChannelNumber = 5;
    r.m_nCapIndex = 1;
    r.m_nBeforeGap = 60;
    r.m_nAfterGap = 120;
    B s;
    s.i32(1);
    Schedule(s, r);
    {
        ndx::CArchiveReader in(s.s);
        std::string out;
        ndx::CArchiveWriter w(out);
        link_->HandleRequest(CTVCon::ZTV_SCHEDULES, in, w, ndx::_CRemoteMsgHdr(ndx::kTvLinkTag));
    }
    EXPECT_TRUE(f_.m_arTunerSchedules[0].empty());
    ASSERT_EQ(f_.m_arTunerSchedules[1].size(), 1u);
    const CRecItem& got = f_.m_arTunerSchedules[1][0];
    EXPECT_EQ(got.m_sID, r.m_sID);
    EXPECT_EQ(got.m_sProgName, "Now C5");
    EXPECT_EQ(got.m_nAfterGap, 120);
    // And written back, the same bytes.
    std::string again;
    ndx::CArchiveWriter w(again);
    CTVCon::WriteSchedule(w, got);
    EXPECT_EQ(again, s.s.substr(4));
}

// A booking through the link: the schedule file gains the entry in the recording service's
// form, the reply is the whole list; an unknown capture device, channel or programme books
// nothing and gets no reply; a cancel takes the entry out again.
TEST_F(TVConGolden, BookingAndCancelChangeTheScheduleFile) {
    const std::string file = plat::joinPath(f_.m_sDataFolder, "Guide/Schedules.xml");
    struct Refused {
        const char* name;
        int32_t device;
        std::string channel;
        GuideTime start;
    };
    const Refused refused[] = {{"unknown capture device", 5, "C5", kNow},
                               {"negative capture device", -1, "C5", kNow},
                               {"channel not in the line-up", 0, "C7", kNow},
                               {"no programme at that time", 0, "C5", kNow + 7200}};
    for (const Refused& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Serve(B().hdr(20, {{504, 1}}, {{247, c.start}}).i32(c.device).text(c.channel).s), "");
        EXPECT_FALSE(plat::fileExists(file));
        EXPECT_FALSE(link_->m_sLastRefusal.empty());
    }

    const std::string reply = Serve(B().hdr(20, {{504, 1}}, {{247, kNow}}).i32(0).text("C5").s);
    std::vector<CRecItem> inFile;
    ASSERT_TRUE(CScheduleFiles(plat::joinPath(f_.m_sDataFolder, "Guide")).LoadSchedules(inFile).ok());
    ASSERT_EQ(inFile.size(), 1u);
    const CRecItem& booked = inFile[0];
    EXPECT_EQ(booked.m_sChannelID, "C5");
    EXPECT_EQ(booked.m_sChannelName, "Line 5");
    EXPECT_EQ(booked.m_nChannelNumber, 5);
    EXPECT_EQ(booked.m_sProgName, "Now C5");
    EXPECT_EQ(booked.m_start, kNow - 1800);
    EXPECT_EQ(booked.m_end, kNow + 1800);
    EXPECT_EQ(booked.m_sProfile, "Home");
    EXPECT_EQ(booked.m_nCapIndex, 0);
    EXPECT_EQ(booked.m_sID, CRecItem::MakeId(kNow - 1800, "C5", 0));
    B want;
    want.hdr(115).i32(1);
    Schedule(want, f_.m_arTunerSchedules[0].at(0));
    EXPECT_EQ(reply, want.s);

    // Cancelled by channel, start and an end the booking covers.
    const std::string after =
        Serve(B().hdr(20, {{504, 2}}, {{247, kNow - 1800}, {255, kNow + 1800}}).text(booked.m_sID).text("C5").s);
    EXPECT_EQ(after, B().hdr(115).i32(0).s);
    inFile.clear();
    ASSERT_TRUE(CScheduleFiles(plat::joinPath(f_.m_sDataFolder, "Guide")).LoadSchedules(inFile).ok());
    EXPECT_TRUE(inFile.empty());
}

// Hostile requests: a file outside the recording folders (also through a link placed in
// one) is not played; counts no message can carry fail the reader instead of allocating.
TEST_F(TVConGolden, HostileRequestsRefused) {
    const std::string folder = plat::joinPath(f_.m_sDataFolder, "Recorded TV");
    plat::makeFolders(folder);
    const std::string ok = plat::joinPath(folder, "Show.mpg");
    ASSERT_TRUE(plat::writeFileAtomic(ok, "x"));
    const std::string escape = plat::joinPath(folder, "escape.mpg");
    plat::removeFile(escape);
    ASSERT_EQ(::symlink("/etc/passwd", escape.c_str()), 0);
    struct Case {
        std::string path;
        bool allowed;
    };
    const Case cases[] = {{"/etc/passwd", false},
                          {escape, false},
                          {folder + "/../../../../etc/passwd", false},
                          {folder + "_other/Show.mpg", false},
                          {"", false},
                          {ok, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(!link_->AllowedPlayFile(c.path).empty(), c.allowed);
    }
    // The request itself: refused, nothing played, no reply.
    B req;
    req.hdr(7);
    std::string h = req.s;
    std::memcpy(&h[247], "/etc/passwd", 12);
    tv_.m_arCalls.clear();
    EXPECT_EQ(Serve(h), "");
    EXPECT_NE(link_->m_sLastRefusal.find("/etc/passwd"), std::string::npos);
    EXPECT_TRUE(tv_.m_arCalls.empty());

    // Counts: 2^31 - 1 records, or more than the bytes can hold, fail the read.
    for (int32_t n : {INT32_MAX, -1, 1000}) {
        SCOPED_TRACE(n);
        B b;
        b.i32(n).text("a");
        ndx::CArchiveReader in(b.s);
        EXPECT_EQ(CTVCon::ReadCount(in, 20), -1);
        EXPECT_FALSE(in.Ok());
    }
    plat::removeFile(escape);
    plat::removeFile(ok);
}

// The web server's requests reach the TV view's link through the frame: the reply block is
// the link's reply with its length before it.
TEST_F(TVConGolden, WebServerRequestsThroughTheFrame) {
    f_.m_pTVView = std::make_unique<CTVView>();
    CTVView& tv = *f_.m_pTVView;
    tv.m_pFrame = &f_;
    tv.m_pSettings = &settings_;
    // A request as the web server sends it: its length, then header and payload.
    B req;
    req.hdr(17).text("C5");
    std::string block = req.s;
    std::memcpy(&block[4], "NMSCONN", 8);  // the web server's messages carry its own tag
    B framed;
    framed.i32(static_cast<int32_t>(block.size())).raw(block);
    const std::vector<uint8_t>* reply =
        f_.OnRemoteData(reinterpret_cast<const uint8_t*>(framed.s.data()), framed.s.size());
    ASSERT_NE(reply, nullptr);
    const std::string want = B().hdr(117).text("C5").i32(2).s;
    ASSERT_EQ(reply->size(), 4 + want.size());
    EXPECT_EQ(std::string(reply->begin() + 4, reply->end()), want);
    tv.m_pSettings = nullptr;
}

// On the link's own port: a peer whose message announces 2^31 - 1 devices loses its
// connection at once; a peer that sent half a header, a header of another tag and then the
// rest of its request is served as if nothing happened.
TEST_F(TVConGolden, HostilePeerClosesOnlyItsConnection) {
    plat::appProfile().writeInt("Settings", "TVLinkPort", 0);
    CTVCon server(&tv_);
    ASSERT_TRUE(server.StartServer());
    plat::appProfile().writeInt("Settings", "TVLinkPort", CTVCon::kDefaultPort);
    plat::net::Socket bad, good;
    ASSERT_TRUE(bad.connect("127.0.0.1", server.ListenPort(), 5000));
    ASSERT_TRUE(good.connect("127.0.0.1", server.ListenPort(), 5000));
    plat::LoopOptions o;
    o.timeoutMs = 20000;
    o.pollMs = 2;
    ASSERT_EQ(plat::runUntil([&] { return server.ClientCount() == 2; }, o), plat::LoopResult::Done);

    const std::string request = B().hdr(14).s;
    ASSERT_TRUE(good.sendAll(request.substr(0, 254), 5000));
    ASSERT_TRUE(bad.sendAll(B().hdr(114).i32(INT32_MAX).s, 5000));
    char c = 0;
    EXPECT_EQ(plat::runUntil([&] { return bad.receive(&c, 1, 0) == 0; }, o), plat::LoopResult::Done);
    EXPECT_EQ(server.ClientCount(), 1u);

    std::string other = B().hdr(14).s;
    std::memcpy(&other[4], "NMSCONN", 8);
    ASSERT_TRUE(good.sendAll(request.substr(254), 5000));
    ASSERT_TRUE(good.sendAll(other, 5000));
    ASSERT_TRUE(good.sendAll(request, 5000));
    // Two answers: the request split in two, and the one after the foreign header.
    const std::string want = Devices().s + Devices().s;
    std::string got;
    plat::runUntil(
        [&] {
            char buf[4096];
            const long n = good.receive(buf, sizeof buf, 0);
            if (n > 0) got.append(buf, static_cast<size_t>(n));
            return got.size() >= want.size();
        },
        o);
    EXPECT_EQ(got, want);
    EXPECT_EQ(server.ClientCount(), 1u);
}

// The client's side of the link goes when the server says it is done (198) and when the
// server goes away; the view stays usable and the next connect works again.
TEST_F(TVConGolden, ClientSideFreedOnByeDoneAndOnBreak) {
    Listener server;
    ASSERT_TRUE(server.Listen("127.0.0.1", 0));
    plat::appProfile().writeInt("Settings", "TVLinkPort", server.ListenPort());
    CTVCon client(&tv_);
    plat::LoopOptions o;
    o.timeoutMs = 20000;
    o.pollMs = 2;
    for (const char* how : {"bye done", "server gone"}) {
        SCOPED_TRACE(how);
        ASSERT_TRUE(client.ConnectToServer("127.0.0.1", 0));
        ASSERT_EQ(plat::runUntil([&] { return server.m_clients.size() == 1; }, o), plat::LoopResult::Done);
        ndx::CLocClientSocket* peer = server.m_clients.front().get();
        if (std::string(how) == "bye done") {
            ndx::_CRemoteMsgHdr(ndx::kTvLinkTag, CTVCon::ZTV_BYE_DONE).Write(*peer->m_pArchiveOut);
            ASSERT_TRUE(peer->m_pArchiveOut->Flush());
        }
        EXPECT_EQ(plat::runUntil(
                      [&] {
                          if (std::string(how) == "server gone" && !server.m_clients.empty())
                              server.CloseClient(server.m_clients.front().get());
                          return !client.Connected();
                      },
                      o),
                  plat::LoopResult::Done);
        EXPECT_FALSE(client.m_pArchiveOut);
        server.m_clients.clear();
    }
    plat::appProfile().writeInt("Settings", "TVLinkPort", CTVCon::kDefaultPort);
}

}  // namespace
