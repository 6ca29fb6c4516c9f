// Report descriptors, and reading virtual devices as the machine's receivers are read.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>

#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/input/hid_descriptor.h"
#include "plat/input/raw_input.h"
#include "virtual_input.h"

using namespace plat;

namespace {

// Taking ints lets byte values above 0x7F be written in the braces without a narrowing error. Zero
// bytes are kept, because the string grows by push_back and not from a C string.
std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int v : b) s.push_back(static_cast<char>(v));
    return s;
}

// A failed read is recorded with EXPECT, since ASSERT needs a function returning void. The caller
// then gets an empty descriptor, and its own ASSERT on the number of collections ends the test
// before anything is indexed.
HidDescriptor parseFile(const std::string& path) {
    auto d = readFile(path);
    EXPECT_TRUE(d.has_value()) << path;
    return d ? parseHidDescriptor(reinterpret_cast<const uint8_t*>(d->data()), d->size()) : HidDescriptor{};
}

// Inputs handed over by the reader's thread.
class Inbox {
public:
    void put(RawInput&& in) {
        std::lock_guard<std::mutex> g(m_);
        q_.push_back(std::move(in));
        cv_.notify_all();
    }
    // Hands out inputs in order of arrival. The predicate is checked before waiting, so an input
    // queued earlier is taken at once and a spurious wake-up does no harm. On a timeout it returns
    // false and leaves out as it was.
    bool take(RawInput& out, int limitMs = 30000) {
        std::unique_lock<std::mutex> g(m_);
        if (!cv_.wait_for(g, std::chrono::milliseconds(limitMs), [&] { return !q_.empty(); })) return false;
        out = std::move(q_.front());
        q_.pop_front();
        return true;
    }
    // A snapshot only: zero means nothing is waiting now, not that nothing is still on its way
    // from the reader.
    size_t size() {
        std::lock_guard<std::mutex> g(m_);
        return q_.size();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<RawInput> q_;
};

// Gives each test a devices file with one capture entry, two hid entries and one rc entry. The
// last three name sockets under run_, but SetUp creates none of them: a test decides which devices
// exist by listening at those paths.
class VirtualInput : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(makeFolders(dataFolder()));
        run_ = joinPath(ndx::test::home(), "dev");
        ASSERT_TRUE(makeFolders(run_));
        ASSERT_TRUE(copyFile(NDX_DATA("tinyusb-mit-consumer-control-id1.rdesc"), dataPath("cc.rdesc")));
        ASSERT_TRUE(copyFile(NDX_DATA("vendor-remote-40-noid.rdesc"), dataPath("vendor.rdesc")));
        ASSERT_TRUE(writeFileAtomic(dataPath("Devices.xml"),
            "<Devices system='0'>"
            "<Device category='capture' name='Card' path='/dev/video99'/>"
            "<Device category='hid' name='Remote' descriptor='cc.rdesc' socket='" + run_ + "/cc'/>"
            "<Device category='hid' name='Vendor' descriptor='vendor.rdesc' socket='" + run_ + "/vendor'/>"
            "<Device category='rc' name='IR' socket='" + run_ + "/ir'/>"
            "</Devices>"));
    }
    // The log callback keeps a pointer to the fixture, so a reader started with these options must
    // not outlive it. The tests hold the reader as a local, which is destroyed first.
    RawInputOptions options() {
        RawInputOptions o;
        // Pairs of usage page and usage, matching the top-level collections of the two descriptors
        // copied in SetUp.
        o.hidUsages = {{0x0C, 0x01}, {0xFFBC, 0x88}};
        o.systemDevices = false;
        o.log = [this](const std::string& s) {
            std::lock_guard<std::mutex> g(logM_);
            log_.push_back(s);
        };
        return o;
    }
    std::string run_;
    std::mutex logM_;
    std::vector<std::string> log_;
};

} // namespace

TEST(HidDescriptorParse, ConsumerControlWithReportId) {
    HidDescriptor d = parseFile(NDX_DATA("tinyusb-mit-consumer-control-id1.rdesc"));
    ASSERT_EQ(d.collections.size(), 1u);
    EXPECT_TRUE(d.usesReportIds);
    EXPECT_EQ(d.collections[0].usagePage, 0x0C);
    EXPECT_EQ(d.collections[0].usage, 0x01);
    EXPECT_EQ(d.collections[0].reportIds, std::vector<uint8_t>{1});
    // One id byte and two data bytes.
    EXPECT_EQ(d.collections[0].inputReportLength, 3u);
    EXPECT_EQ(d.reportLength(1), 3u);
    // An id the descriptor lacks gives length 0 and collection -1, not an error.
    EXPECT_EQ(d.reportLength(2), 0u);
    EXPECT_EQ(d.collectionOf(1), 0);
    EXPECT_EQ(d.collectionOf(2), -1);
}

TEST(HidDescriptorParse, WithoutReportIdsTheIdByteIsAdded) {
    HidDescriptor d = parseFile(NDX_DATA("vendor-remote-40-noid.rdesc"));
    ASSERT_EQ(d.collections.size(), 1u);
    EXPECT_FALSE(d.usesReportIds);
    EXPECT_EQ(d.collections[0].usagePage, 0xFFBC);
    EXPECT_EQ(d.collections[0].usage, 0x88);
    // The two lengths differ on purpose: reportLength(0) counts the 40 bytes the device sends,
    // while inputReportLength includes the 00 byte put in front, so 41.
    EXPECT_EQ(d.reportLength(0), 40u);
    EXPECT_EQ(d.collections[0].inputReportLength, 41u);
}

TEST(HidDescriptorParse, SeveralCollectionsNestingPushPopAndDamage) {
    // Keyboard (id 1: 8 modifier bits, 8 padding, 6 keys; LED output not counted), a
    // mouse with a nested physical collection (id 2), a consumer control with two ids of
    // different sizes, a 4-byte usage carrying its own page, and a long item.
    const std::string desc = bytes({
        0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x85, 0x01,
        0x05, 0x07, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0x75, 0x08, 0x95, 0x01, 0x81, 0x01,
        0x95, 0x06, 0x81, 0x00, 0x05, 0x08, 0x95, 0x05, 0x75, 0x01, 0x91, 0x02, 0xC0,
        0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x85, 0x02, 0x09, 0x01, 0xA1, 0x00,
        0xA4, 0x75, 0x01, 0x95, 0x03, 0x81, 0x02, 0xB4, 0x75, 0x05, 0x95, 0x01, 0x81, 0x01,
        0x75, 0x08, 0x95, 0x02, 0x81, 0x06, 0xC0, 0xC0,
        0x0B, 0x01, 0x00, 0x0C, 0x00, 0xA1, 0x01, 0x85, 0x03, 0x75, 0x10, 0x95, 0x01, 0x81, 0x00,
        0x85, 0x04, 0x95, 0x04, 0x81, 0x00, 0xC0,
        0xFE, 0x02, 0x10, 0xAA, 0xBB});
    HidDescriptor d = parseHidDescriptor(reinterpret_cast<const uint8_t*>(desc.data()), desc.size());
    ASSERT_EQ(d.collections.size(), 3u);
    EXPECT_EQ(d.collections[0].usagePage, 0x01);
    EXPECT_EQ(d.collections[0].usage, 0x06);
    // 8 + 8 + 6 x 8 = 64 bits, which is 8 bytes, and the id byte makes 9.
    EXPECT_EQ(d.reportLength(1), 9u);
    EXPECT_EQ(d.collections[1].usage, 0x02);
    EXPECT_EQ(d.reportLength(2), 4u);  // id, 3+5 button bits, x, y
    // The usage item holds 0x000C0001: its upper half gives page 0x0C in place of page 0x01, still
    // in force from the mouse.
    EXPECT_EQ(d.collections[2].usagePage, 0x0C);
    EXPECT_EQ(d.collections[2].usage, 0x01);
    EXPECT_EQ(d.collections[2].reportIds, (std::vector<uint8_t>{3, 4}));
    // Id 3 has one 16-bit field, 1 + 2 = 3 bytes. Id 4 keeps the 16-bit size but has four fields,
    // 1 + 8 = 9 bytes.
    EXPECT_EQ(d.collections[2].inputReportLength, 9u);  // the longest of its reports
    EXPECT_EQ(d.collectionOf(4), 2);

    // Cut in the middle of an item: what came before still counts.
    HidDescriptor cut = parseHidDescriptor(reinterpret_cast<const uint8_t*>(desc.data()), 42);
    // The 42 bytes end on the mouse's 0x85 prefix, without its data byte. Its collection item came
    // just before, so the mouse counts as a collection although none of its reports was read.
    ASSERT_EQ(cut.collections.size(), 2u);
    EXPECT_EQ(cut.reportLength(1), 9u);
    EXPECT_EQ(parseHidDescriptor(nullptr, 0).collections.size(), 0u);
}

TEST_F(VirtualInput, ReportsAreSplitPaddedAndFiltered) {
    ndx::test::VirtualInputSocket cc, vendor;
    ASSERT_TRUE(cc.listen(run_ + "/cc"));
    ASSERT_TRUE(vendor.listen(run_ + "/vendor"));
    Inbox inbox;
    RawInputReader reader;
    ASSERT_TRUE(reader.start(options(), [&](RawInput&& in) { inbox.put(std::move(in)); }));
    // The socket sends only to connections it has accepted, so a send before this wait would reach
    // nobody and return false.
    ASSERT_TRUE(cc.waitForReaders(1));
    ASSERT_TRUE(vendor.waitForReaders(1));

    // Two reports in one input arrive as one input of two reports.
    ASSERT_TRUE(cc.send(bytes({0x01, 0x00, 0x00, 0x01, 0xCD, 0x00})));
    RawInput in;
    ASSERT_TRUE(inbox.take(in));
    EXPECT_EQ(in.type, RawInput::Type::Hid);
    EXPECT_EQ(in.device, run_ + "/cc");
    EXPECT_EQ(in.usagePage, 0x0C);
    EXPECT_EQ(in.reportSize, 3u);
    EXPECT_EQ(in.reportCount, 2u);
    EXPECT_EQ(in.data, (std::vector<uint8_t>{0x01, 0x00, 0x00, 0x01, 0xCD, 0x00}));

    // A report of an id the descriptor does not name goes nowhere; a short one is padded.
    ASSERT_TRUE(cc.sendBytes({0x07, 0x11}));
    ASSERT_TRUE(cc.sendBytes({0x01, 0xE9}));
    // Both packets went through the same socket in order, so getting 01 E9 00 here shows that 07
    // 11 produced no input.
    ASSERT_TRUE(inbox.take(in));
    EXPECT_EQ(in.data, (std::vector<uint8_t>{0x01, 0xE9, 0x00}));

    // Without report ids the report gets a 00 first.
    std::string forty(40, '\0');
    // Bytes 1 to 40 make a shift visible: after the added 00, the last value, 40, must stand at
    // index 40.
    for (int i = 0; i < 40; ++i) forty[i] = static_cast<char>(i + 1);
    ASSERT_TRUE(vendor.send(forty));
    ASSERT_TRUE(inbox.take(in));
    EXPECT_EQ(in.usagePage, 0xFFBC);
    EXPECT_EQ(in.usage, 0x88);
    ASSERT_EQ(in.data.size(), 41u);
    EXPECT_EQ(in.data[0], 0);
    EXPECT_EQ(in.data[40], 40);
    EXPECT_EQ(inbox.size(), 0u);

    // A collection nobody asked for is not even opened.
    reader.stop();
    RawInputOptions only = options();
    only.hidUsages = {{0xFFBC, 0x88}};
    only.scancodes = false;
    ASSERT_TRUE(reader.start(only, [&](RawInput&& r) { inbox.put(std::move(r)); }));
    // The socket still holds the connection from the first start, as no send has failed and
    // dropped it. Waiting for 2 therefore means one new connection.
    ASSERT_TRUE(vendor.waitForReaders(2));
    // The cc socket is still listening, so its absence from the list comes from the usage filter
    // and not from a failed connection.
    EXPECT_EQ(reader.openDevices(), std::vector<std::string>{run_ + "/vendor"});
}

TEST_F(VirtualInput, ScancodesAndHotPlug) {
    Inbox inbox;
    RawInputReader reader;
    // Nothing listens yet: logged, and the reader runs all the same.
    ASSERT_TRUE(reader.start(options(), [&](RawInput&& in) { inbox.put(std::move(in)); }));
    {
        // The reader is still running and may log at any time, so the list is read under its lock.
        std::lock_guard<std::mutex> g(logM_);
        // At least one line for each of the three sockets that cannot be reached.
        EXPECT_GE(log_.size(), 3u);
    }
    EXPECT_TRUE(reader.openDevices().empty());

    // The receiver appears: the reader connects by itself.
    ndx::test::VirtualInputSocket ir;
    ASSERT_TRUE(ir.listen(run_ + "/ir"));
    ASSERT_TRUE(ir.waitForReaders(1));
    // The top bit is set, so the code travels as a negative event value and must come back
    // unsigned and unchanged.
    ASSERT_TRUE(ir.sendScancode(0x800F041E));
    RawInput in;
    ASSERT_TRUE(inbox.take(in));
    EXPECT_EQ(in.type, RawInput::Type::Scancode);
    EXPECT_EQ(in.scancode, 0x800F041Eu);
    EXPECT_EQ(scancodeText(in.scancode), "RC800F041E");
    // Short codes are padded with zeros to eight hex digits.
    EXPECT_EQ(scancodeText(7), "RC00000007");

    // Unplugged, then back: the second connection delivers as the first did.
    ir.close();
    // A new object starts with no connections, so the wait for one reader below can only be met by
    // a reconnect.
    ndx::test::VirtualInputSocket again;
    ASSERT_TRUE(again.listen(run_ + "/ir"));
    ASSERT_TRUE(again.waitForReaders(1));
    ASSERT_TRUE(again.sendScancode(0x1234));
    ASSERT_TRUE(inbox.take(in));
    EXPECT_EQ(in.scancode, 0x1234u);
    reader.stop();
    EXPECT_FALSE(reader.running());
}
