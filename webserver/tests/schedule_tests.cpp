#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "ndx_test.h"
#include "plat/base/guid.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/com/runtime.h"
#include "plat/com/variant.h"
#include "plat/net/url.h"
#include "records/schedules.h"
#include "pages.h"
#include "schedule_pages.h"
#include "tv/CaptureDevices.h"
#include "tv/TunerSettings.h"
#include "web_server.h"
#include "webtest.h"

using namespace webtest;

namespace {

// A recording service that keeps its calls, each with the number of schedules the file
// held at the moment of the call (so the order of call and file write shows).
class Recorder : public plat::Dispatch {
public:
    struct Call {
        int dispId, cap;
        std::string id;
        size_t fileCount;
    };
    std::string guideFolder;
    std::mutex m;
    std::vector<Call> calls;
    // Accepts ids 3 to 5 with at least one argument and rejects the rest as unknown members. Ids 3
    // and 4 are recorded and answered with 0.
    plat::HResult invoke(plat::DispId id, plat::InvokeKind, std::span<plat::Variant> args, plat::Variant* result) override {
        if (id < 3 || id > 5 || args.empty())
            return plat::DISP_E_MEMBERNOTFOUND;
        std::string sid;
        plat::Variant s;
        // The second argument is optional. When it is missing or does not convert to text, sid
        // stays empty and the call is still recorded.
        if (args.size() > 1 && args[1].changeType(plat::VT_BSTR, s) == plat::S_OK)
            sid = s.rawString();
        int16_t answer = 0;
        // Id 5 is answered but not recorded, so drawing a page between two actions does not
        // disturb the call counts the tests check.
        if (id == 5) {
            answer = 1;  // every schedule waits
        } else {
            // The file is loaded before the lock is taken, so m is held only for the push.
            std::vector<CRecItem> file;
            CScheduleFiles(guideFolder).LoadSchedules(file);
            std::lock_guard lock(m);
            calls.push_back({static_cast<int>(id), args[0].toInt32(), sid, file.size()});
        }
        if (result)
            *result = plat::Variant(answer);
        return plat::S_OK;
    }
    // Returns a copy made under the lock, so a test can walk it while further calls arrive.
    std::vector<Call> Calls() {
        std::lock_guard lock(m);
        return calls;
    }
};

class Schedules : public ::testing::Test {
protected:
    void SetUp() override {
        UseUtc();
        data_ = plat::dataFolder();
        root_ = ndx::test::home() + "/web/Pages";
        CopyPages(root_);
        const int64_t now = plat::now();
        // The next full hour, strictly after now: 7300 gives 7300 - 100 + 3600 = 10800, and so
        // does 7200. No programme of the guide has started when the tests book it.
        h_ = now - now % 3600 + 3600;
        std::vector<Chan> chans{{1, "One", {{"Tom & Jerry <b>bold</b>", "", h_, h_ + 1800}, {"Ärger über Öl", "", h_ + 1800, h_ + 3600}}},
                                {2, "Two", {{"Second", "", h_, h_ + 3600}}},
                                {3, "Many", {}}};
        // Ten-minute programmes with distinct names and start times, so that each concurrent
        // booking can be told from the others.
        for (int p = 0; p < 130; ++p)
            chans[2].progs.push_back({"M" + std::to_string(p), "", h_ + p * 600, h_ + (p + 1) * 600});
        ASSERT_TRUE(WriteGuide(data_, chans));
        // Device 0 "Card: A/B" (folder with a colon and a slash), device 1 without settings.
        std::vector<CCaptureDef> defs(2);
        // The position in defs is the number the pages take as Cap.
        defs[0].m_sDeviceName = "Card: A/B";
        defs[0].m_sDisplayName = "Tuner <1>";
        defs[0].m_bInUse = true;
        defs[0].m_nRecPriority = 0;
        defs[1].m_sDeviceName = "Other";
        defs[1].m_sDisplayName = "Tuner 2";
        defs[1].m_bInUse = true;
        defs[1].m_nRecPriority = 1;
        plat::makeFolders(data_ + "/TV");
        ASSERT_TRUE(WriteCaptureDefs(data_ + "/TV/CapDefs.dat", defs));
        CTunerSettings ts;
        // The folder name is the device name with colon and slash turned into blanks. "Card: A/B"
        // becomes "Card  A B", with two blanks after Card because the one behind the colon stays.
        ts.Load(data_ + "/TV/Tuners/Card  A B/Settings.xml");
        // These two values must come back as the before and after gaps of a booking on device 0.
        // Device 1 has no settings file and gets 0 for both.
        ts.m_nRecLeadIn = 120;
        ts.m_nRecLeadOut = 300;
        plat::makeFolders(data_ + "/TV/Tuners/Card  A B");
        ASSERT_TRUE(ts.Save(data_ + "/TV/Tuners/Card  A B/Settings.xml"));
    }
    // The server stops first, so that no request is still calling the service when it is revoked.
    // Either step is skipped when the test did not start that part.
    void TearDown() override {
        if (server_)
            server_->Stop();
        if (cookie_)
            plat::revokeActiveObject(cookie_);
    }
    void StartRecorder() {
        const std::string clsid = "{5A1E7C1D-2B9E-4C61-9D3A-7E5F0B1C2D3F}";
        plat::ModuleInfo info;
        plat::ClassInfo c;
        c.clsid = clsid;
        c.progId = "ZTVRec.Ctrl";
        info.classes.push_back(c);
        // The registered program path does not exist, so the object made active below is the one
        // that has to answer for this class.
        ASSERT_EQ(plat::registerModule(info, ndx::test::home() + "/no-such-program"), plat::S_OK);
        recorder_ = plat::Ref<Recorder>(new Recorder);
        // Set before the object becomes active, since a call may arrive from then on and reads the
        // file in this folder.
        recorder_->guideFolder = data_ + "/Guide";
        ASSERT_EQ(plat::registerActiveObject(recorder_.get(), plat::Guid::parse(clsid).value(), &cookie_), plat::S_OK);
    }
    void StartServer() {
        ndxweb::ServerSettings s;
        s.bindAddress = "127.0.0.1";
        // Port 0 picks a free port, so port_ is valid only after Start.
        s.port = 0;
        s.documentRoot = root_;
        server_ = ndxweb::WebServer::Create(s, ndxweb::GuidePaths{data_}, nullptr);
        ASSERT_TRUE(server_->Start());
        port_ = server_->Port();
    }
    // The target goes into the request line as it is, so callers pass it already encoded.
    std::string Get(const std::string& target) { return Fetch(port_, "GET " + target + " HTTP/1.0\r\n\r\n"); }
    // Reads the file from disk at each call, so it shows what was really stored and not what the
    // server holds in memory.
    std::vector<CRecItem> File() {
        std::vector<CRecItem> l;
        CScheduleFiles(data_ + "/Guide").LoadSchedules(l);
        return l;
    }
    // Every href of the page that contains what (entities undone).
    static std::vector<std::string> Links(const std::string& page, const std::string& what) {
        std::vector<std::string> out;
        size_t at = 0;
        while ((at = page.find("href=\"", at)) != std::string::npos) {
            // Skips the six characters of href=" to reach the value, which also moves the next
            // search past this match.
            at += 6;
            std::string href = page.substr(at, page.find('"', at) - at);
            // A browser would undo the entity before sending the link. For example,
            // Schedules.ndx?Action=Delete&amp;Index=0 is returned as
            // /Schedules.ndx?Action=Delete&Index=0, ready for Get.
            ndxweb::ReplaceAll(href, "&amp;", "&");
            if (href.find(what) != std::string::npos)
                out.push_back("/" + href);
        }
        return out;
    }

    std::string data_, root_;
    int64_t h_ = 0;
    std::shared_ptr<ndxweb::WebServer> server_;
    int port_ = 0;
    plat::Ref<Recorder> recorder_;
    uint32_t cookie_ = 0;
};

TEST_F(Schedules, BookFromTheGridAndCancelFromTheList) {
    StartRecorder();
    StartServer();
    // Follows the links the page itself offers instead of building them here, so the positions the
    // grid writes are tested along with the action that reads them.
    const auto adds = Links(BodyOf(Get("/EPG.ndx")), "Action=Add");
    ASSERT_FALSE(adds.empty());
    EXPECT_NE(adds[0].find("Channel=0&Prog=0&Cap=0"), std::string::npos) << adds[0];

    const std::string answer = Get(adds[0]);
    EXPECT_EQ(StatusOf(answer), 302);
    const std::string location = HeaderOf(answer, "Location");
    // rfind with position 0 tests for a prefix.
    EXPECT_EQ(location.rfind("/EPG.ndx?Hours=", 0), 0u) << location;
    EXPECT_EQ(location.find(' '), std::string::npos) << location;  // the time text is encoded
    EXPECT_NE(location.find("&Time="), std::string::npos);

    auto file = File();
    ASSERT_EQ(file.size(), 1u);
    EXPECT_EQ(file[0].m_sProgName, "Tom & Jerry <b>bold</b>");
    // The id is the channel's number and name joined by a blank.
    EXPECT_EQ(file[0].m_sChannelID, "1 One");
    EXPECT_EQ(file[0].m_nCapIndex, 0);
    EXPECT_EQ(file[0].m_nBeforeGap, 120);
    EXPECT_EQ(file[0].m_nAfterGap, 300);
    EXPECT_EQ(file[0].m_sProfile, "Default");
    EXPECT_EQ(file[0].m_start, h_);
    EXPECT_EQ(file[0].m_Prog.m_sProgName, file[0].m_sProgName);
    auto calls = recorder_->Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].dispId, 4);  // Update, after the file was written
    EXPECT_EQ(calls[0].cap, 0);
    // The new booking was already in the file when the service was told.
    EXPECT_EQ(calls[0].fileCount, 1u);

    const std::string grid = BodyOf(Get("/EPG.ndx"));
    EXPECT_NE(grid.find("  Waiting"), std::string::npos);
    // The booked programme now offers its cancellation, and no other programme does.
    EXPECT_EQ(Links(grid, "Action=Delete").size(), 1u);

    const std::string list = BodyOf(Get("/Schedules.ndx"));
    EXPECT_NE(list.find("Tom &amp; Jerry &lt;b&gt;bold&lt;/b&gt;"), std::string::npos);
    EXPECT_EQ(list.find("<b>bold"), std::string::npos);
    EXPECT_NE(list.find(">Waiting<"), std::string::npos);
    const auto cancels = Links(list, "Action=Delete&Index=");
    ASSERT_EQ(cancels.size(), 1u);
    EXPECT_EQ(cancels[0], "/Schedules.ndx?Action=Delete&Index=0");

    const std::string gone = Get(cancels[0]);
    EXPECT_EQ(StatusOf(gone), 302);
    // The list's link carries no Hours or Chans, so nothing stands between the question mark and
    // the time.
    EXPECT_EQ(HeaderOf(gone, "Location").rfind("/Schedules.ndx?&Time=", 0), 0u);
    EXPECT_TRUE(File().empty());
    calls = recorder_->Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].dispId, 3);  // Cancel, before the file changed
    EXPECT_EQ(calls[1].cap, 0);
    EXPECT_EQ(calls[1].id, file[0].m_sID);
    // The schedule was still in the file when the service was told to cancel it, the reverse of
    // the order for a booking.
    EXPECT_EQ(calls[1].fileCount, 1u);
}

TEST_F(Schedules, CancelFromTheGridAndDoubleBookings) {
    StartRecorder();
    StartServer();
    // The second programme of channel 0 on device 1 (no tuner settings: gaps 0), twice.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(StatusOf(Get("/Schedules.ndx?Action=Add&Channel=0&Prog=1&Cap=1&Hours=0&Chans=0")), 302);
    EXPECT_EQ(StatusOf(Get("/Schedules.ndx?Action=Add&Channel=1&Prog=0")), 302);  // Cap missing: 0
    auto file = File();  // in start order: "Second" first
    ASSERT_EQ(file.size(), 3u);
    // It starts at h_, half an hour before the programme booked twice, although it was booked
    // last.
    EXPECT_EQ(file[0].m_sProgName, "Second");
    EXPECT_EQ(file[0].m_nCapIndex, 0);
    EXPECT_EQ(file[1].m_sProgName, "Ärger über Öl");
    // The same programme on the same device is stored twice, neither refused nor merged.
    EXPECT_EQ(file[1], file[2]);
    EXPECT_EQ(file[1].m_nCapIndex, 1);
    EXPECT_EQ(file[1].m_nBeforeGap, 0);

    const std::string list = BodyOf(Get("/Schedules.ndx"));
    EXPECT_NE(list.find("Ärger über Öl"), std::string::npos);
    EXPECT_EQ(Links(list, "Index=").size(), 3u);

    // The grid's cancel for that programme removes one of the two.
    const std::string answer = Get("/Schedules.ndx?Action=Delete&Channel=0&Prog=1&Hours=2&Chans=0");
    EXPECT_EQ(StatusOf(answer), 302);
    // Hours and Chans of the request come back in the redirect, so the user returns to the same
    // part of the grid.
    EXPECT_EQ(HeaderOf(answer, "Location").rfind("/EPG.ndx?Hours=2&Chans=0&Time=", 0), 0u);
    file = File();
    ASSERT_EQ(file.size(), 2u);
    EXPECT_EQ(file[1].m_sProgName, "Ärger über Öl");
    const auto calls = recorder_->Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().dispId, 3);
    EXPECT_EQ(calls.back().cap, 1);
    // The two bookings were equal, so the one left has the same id as the one cancelled.
    EXPECT_EQ(calls.back().id, file[1].m_sID);
    EXPECT_EQ(calls.back().fileCount, 3u);
}

TEST_F(Schedules, PositionsOutsideTheirListsAndIncompleteActionsChangeNothing) {
    StartRecorder();
    StartServer();
    // The guide has channels 0 to 2, channel 0 has programmes 0 and 1, and there are devices 0 and
    // 1, so each Add misses by one of its positions. The Deletes find an empty schedule file. All
    // of them still answer with a redirect.
    for (const char* q : {"Action=Add&Channel=9&Prog=0&Cap=0", "Action=Add&Channel=0&Prog=7&Cap=0",
                          "Action=Add&Channel=0&Prog=0&Cap=5", "Action=Add&Channel=-1&Prog=0",
                          "Action=Delete&Index=0", "Action=Delete&Index=-3", "Action=Delete&Channel=0&Prog=0"})
        EXPECT_EQ(StatusOf(Get(std::string("/Schedules.ndx?") + q)), 302) << q;
    // No Prog, another word, no key: the list page.
    for (const char* q : {"Action=Add&Channel=3", "Action=Edit&Channel=0&Prog=0", "Action=Delete", "Action=add&Channel=0&Prog=0"})
        EXPECT_EQ(StatusOf(Get(std::string("/Schedules.ndx?") + q)), 200) << q;
    // Checked after both loops: no request got as far as the file or the service.
    EXPECT_TRUE(File().empty());
    EXPECT_TRUE(recorder_->Calls().empty());
}

TEST_F(Schedules, WithoutARecordingServiceNothingLastingChanges) {
    StartServer();
    // A booking that cannot be made says so and why, instead of a grid as if booked.
    const std::string booked = Get("/Schedules.ndx?Action=Add&Channel=0&Prog=0&Cap=0");
    EXPECT_EQ(StatusOf(booked), 503);
    EXPECT_NE(BodyOf(booked).find("The recording was not booked: the recording service is not running."), std::string::npos)
        << booked;
    EXPECT_NE(BodyOf(booked).find("There are no schedules."), std::string::npos);
    // No template placeholder is left in the error page.
    EXPECT_EQ(BodyOf(booked).find("{#"), std::string::npos);
    EXPECT_TRUE(File().empty());
    CRecItem rec;
    // Channel id, start and device match the first programme of channel 1, so both the list's form
    // of Delete and the grid's form below point at this record.
    rec.m_sChannelID = "2 Two";
    rec.m_start = h_;
    rec.m_end = h_ + 3600;
    rec.m_nCapIndex = 0;
    std::vector<CRecItem> l{rec};
    ASSERT_TRUE(CScheduleFiles(data_ + "/Guide").SaveSchedules(l).ok());
    EXPECT_EQ(StatusOf(Get("/Schedules.ndx?Action=Delete&Index=0")), 302);
    EXPECT_EQ(StatusOf(Get("/Schedules.ndx?Action=Delete&Channel=1&Prog=0")), 302);
    // Both cancellations were answered with a redirect, yet the record stays, because no service
    // was there to take the cancel.
    EXPECT_EQ(File().size(), 1u);
}

TEST_F(Schedules, ListPageRowsStatesAndEscaping) {
    std::vector<CRecItem> list(4);
    const char* names[] = {"A & B", "<script>x</script>", "Plain", "Quote \" '"};
    for (int i = 0; i < 4; ++i) {
        list[i].m_sProgName = names[i];
        list[i].m_sChannelName = i == 1 ? "Ch <i>" : "Ch";
        list[i].m_nChannelNumber = 7;
        list[i].m_start = h_;
        list[i].m_end = h_ + 60;
        // One row for each state 0 to 3, shown as Processing, Waiting, Recording and Done.
        list[i].m_nStatus = i;
    }
    // The server is not needed here: the template, the rows and the time text are passed in
    // directly.
    const std::string page = ndxweb::ShowSchedules("[{#CurTime#}]{#DataTable#}", list, 42);
    EXPECT_EQ(page.rfind("[42]<table width=\"95%\" CellSpacing=\"2\" align=center><tr>", 0), 0u);
    // The visible row numbers run from 1 to 4 while the links count from Index=0 to Index=3, so
    // the two must not be mixed up.
    for (const char* s : {">Processing<", ">Waiting<", ">Recording<", ">Done<", "A &amp; B", "&lt;script&gt;x&lt;/script&gt;",
                          "Quote &quot; &#39;", "7 Ch &lt;i&gt;", ">1</td>", ">4</td>", "Index=0\"", "Index=3\""})
        EXPECT_NE(page.find(s), std::string::npos) << s;
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    EXPECT_EQ(page.find("Index=4"), std::string::npos);
    EXPECT_EQ(page.find(">0</td>"), std::string::npos);
    // An empty template gives an empty page even when there are rows.
    EXPECT_TRUE(ndxweb::ShowSchedules("", list, 42).empty());
    // Nothing to list: the page says so.
    const std::string none = ndxweb::ShowSchedules("[{#CurTime#}]{#DataTable#}", {}, 42);
    EXPECT_NE(none.find("There are no schedules."), std::string::npos) << none;
    EXPECT_EQ(none.find("<table"), std::string::npos);
}

TEST_F(Schedules, GapsFromTheDeviceFolderMadeSafe) {
    // Start values that no result uses, so a gap the function left unset would show.
    int before = -1, after = -1;
    ndxweb::ReadRecordingGaps(data_, "Card: A/B", before, after);
    EXPECT_EQ(before, 120);
    EXPECT_EQ(after, 300);
    ndxweb::ReadRecordingGaps(data_, "  Card: A/B.  ", before, after);  // ends trimmed
    EXPECT_EQ(before, 120);
    // The leading dots and slashes turn into six blanks, which trimming removes. What is left is
    // "Card  A B", so the name cannot lead out of the tuner folder.
    ndxweb::ReadRecordingGaps(data_, "../../Card: A/B", before, after);  // dots and slashes are blanks too
    EXPECT_EQ(before, 120);
    // Without the blank behind the colon the name becomes "Card A B", a folder that does not
    // exist. The 120 of the call before must be overwritten with 0.
    ndxweb::ReadRecordingGaps(data_, "Card:A/B", before, after);
    EXPECT_EQ(before, 0);
    ndxweb::ReadRecordingGaps(data_, "Other", before, after);
    EXPECT_EQ(before, 0);
    EXPECT_EQ(after, 0);
    plat::makeFolders(data_ + "/TV/Tuners/Broken");
    // The file breaks off inside the element, and the 5 read so far must not be used.
    plat::writeFileAtomic(data_ + "/TV/Tuners/Broken/Settings.xml", "<Settings><RecLeadIn>5");
    ndxweb::ReadRecordingGaps(data_, "Broken", before, after);
    EXPECT_EQ(before, 0);
}

// Bookings each writer makes in the two tests below: enough for the writers to overlap
// many times over. Each booking rewrites the whole file, so the cost grows with the square.
constexpr int kEach = 20;

// Two clients book kEach programmes each while another program's writer appends kEach of
// its own through the shared lock: no booking is lost.
TEST_F(Schedules, ConcurrentWritersKeepEveryBooking) {
    StartRecorder();
    StartServer();
    std::atomic<int> finished{0};
    std::atomic<int> redirects{0};
    // Books the programmes first to first + kEach - 1, one connection each. A failed connect or
    // send leaves out empty, which is not counted as a redirect.
    auto client = [&](int first) {
        for (int p = first; p < first + kEach; ++p) {
            plat::net::Socket s;
            std::string out;
            const std::string req = "GET /Schedules.ndx?Action=Add&Channel=2&Prog=" + std::to_string(p) + "&Cap=0 HTTP/1.0\r\n\r\n";
            // Limits a loaded machine keeps: each booking goes through the recording service.
            if (s.connect("127.0.0.1", port_, 30000) && s.sendAll(req, 30000)) {
                char buf[4096];
                long n;
                while ((n = s.receive(buf, sizeof buf, 60000)) > 0)
                    out.append(buf, static_cast<size_t>(n));
            }
            if (StatusOf(out) == 302)
                redirects++;
        }
        // Counted whether or not the bookings succeeded, so the wait below also ends when some
        // fail.
        finished++;
    };
    std::vector<std::thread> threads;
    // The ranges 0 to 19 and 20 to 39 do not overlap, so each booking is unique.
    threads.emplace_back(client, 0);
    threads.emplace_back(client, kEach);
    threads.emplace_back([&] {
        CScheduleFiles files(data_ + "/Guide");
        for (int i = 0; i < kEach; ++i) {
            CRecItem rec;
            rec.m_sChannelID = "Writer";
            // These records have no programme name; their start times, a minute apart, tell them
            // from one another.
            rec.m_start = h_ + i * 60;
            rec.m_end = rec.m_start + 60;
            rec.m_nCapIndex = 1;
            // Reading, changing and writing happen as one step under the lock. A separate load and
            // save could overwrite a booking made in between.
            files.UpdateSchedules([&](std::vector<CRecItem>& l) {
                l.push_back(rec);
                return true;
            });
        }
        finished++;
    });
    plat::LoopOptions o;
    o.timeoutMs = 120000;
    o.pollMs = 2;
    plat::runUntil([&] { return finished.load() == 3; }, o);
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(redirects.load(), 2 * kEach);
    const auto file = File();
    EXPECT_EQ(file.size(), 3u * kEach);
    std::set<std::string> progs;
    // Channel, name and start identify a booking. With the file size checked as well, a duplicate
    // cannot hide a lost one: both counts must be 3 * 20 = 60.
    for (const auto& r : file)
        progs.insert(r.m_sChannelID + "/" + r.m_sProgName + std::to_string(r.m_start));
    EXPECT_EQ(progs.size(), 3u * kEach);
}

// Two server processes book kEach programmes each through their pages while this process
// writes kEach through the shared lock and serves as their recording service.
TEST_F(Schedules, TwoServerProcessesAndAWriterKeepEveryBooking) {
    StartRecorder();
    plat::Process a, b;
    plat::ProcessOptions opt;
    opt.captureStdout = true;
    const std::string each = std::to_string(kEach);
    // The two processes get 0 and 20, then 20 and 20, as first programme and count, so together
    // they cover programmes 0 to 39 of channel 2.
    ASSERT_TRUE(a.start(std::string(NDX_TEST_BIN_DIR) + "/ndx-web-book", {root_, "2", "0", each}, opt));
    ASSERT_TRUE(b.start(std::string(NDX_TEST_BIN_DIR) + "/ndx-web-book", {root_, "2", each, each}, opt));
    // Only tells whether a process has ended; it does not end it.
    const auto stop = [&](plat::Process& p) { return !p.running(); };
    std::atomic<bool> written{false};
    std::thread writer([&] {
        CScheduleFiles files(data_ + "/Guide");
        // The writer may queue behind many bookings of the two servers, so it gets a long limit
        // for the lock; an update that gave up would fail the check below.
        files.SetLockTimeout(110000);
        for (int i = 0; i < kEach; ++i) {
            CRecItem rec;
            rec.m_sChannelID = "Writer";
            rec.m_start = h_ + i * 60;
            rec.m_end = rec.m_start + 60;
            rec.m_nCapIndex = 1;
            EXPECT_TRUE(files.UpdateSchedules([&](std::vector<CRecItem>& l) {
                l.push_back(rec);
                return true;
            }).ok());
        }
        written = true;
    });
    // This thread serves the recording service's calls meanwhile.
    const int64_t until = plat::monotonicMilliseconds() + 240000;
    // The bookings in the other processes need answers from the service registered here, so this
    // thread keeps pumping until the writer and both processes are done. Joining or waiting first
    // would leave those calls unanswered.
    while (!(written.load() && stop(a) && stop(b)) && plat::monotonicMilliseconds() < until)
        plat::pumpCalls(20);
    writer.join();
    ASSERT_TRUE(a.wait(1000));
    ASSERT_TRUE(b.wait(1000));
    EXPECT_EQ(a.exitCode(), 0) << a.readStdout(100);
    EXPECT_EQ(b.exitCode(), 0) << b.readStdout(100);
    const auto file = File();
    EXPECT_EQ(file.size(), 3u * kEach);
    std::set<std::string> progs;
    for (const auto& r : file)
        progs.insert(r.m_sChannelID + "/" + r.m_sProgName + std::to_string(r.m_start));
    EXPECT_EQ(progs.size(), 3u * kEach);
    // Each booking reached the service as an Update for its capture device.
    int updates = 0;
    // Counts only calls with id 4 for device 0. The writer changes the file without calling the
    // service, so 40 calls are expected for 60 records.
    for (const auto& c : recorder_->Calls())
        updates += c.dispId == 4 && c.cap == 0;
    EXPECT_EQ(updates, 2 * kEach);
}

} // namespace
