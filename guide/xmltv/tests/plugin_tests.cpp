// The plug-in as the guide service loads it: ImportToNDX on the service's object, either
// the in-process store (called directly) or any object answering the dispatch ids.
#include <gtest/gtest.h>

#include <cstdlib>

#include "guide/epgstore.h"
#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/base/process.h"
#include "plat/base/time.h"
#include "plat/com/object.h"
#include "plat/com/variant.h"

namespace {

using ImportFn = int (*)(const char*, plat::Dispatch*);

// The store object itself; a call by id would fail.
class DirectEpg : public plat::Dispatch, public CEpgStore {
public:
    // Since this refuses each call by id, a zero result from ImportToNDX with this object can only
    // come from calls made straight on its CEpgStore base.
    plat::HResult invoke(plat::DispId, plat::InvokeKind, std::span<plat::Variant>, plat::Variant*) override {
        return plat::E_NOTIMPL;
    }
};

// A remote-looking object: every call arrives as variants by dispatch id.
class ByIdEpg : public plat::Dispatch {
public:
    // Only a reference is kept, so the store must outlive this object.
    explicit ByIdEpg(CEpgStore& s) : m_s(s) {}
    int calls = 0;
    // The default -1 never equals the count, which starts at 0 and goes up, so no call fails.
    int failAt = -1;  // this call (counting from 0) fails

    plat::HResult invoke(plat::DispId id, plat::InvokeKind kind, std::span<plat::Variant> a,
                         plat::Variant* result) override {
        if (kind != plat::InvokeKind::Method) return plat::DISP_E_MEMBERNOTFOUND;
        // The count goes up even for the refused call, and the store never sees that call. With
        // failAt 20, the 21st method call fails and later ones pass again.
        if (calls++ == failAt) return plat::DISP_E_EXCEPTION;
        // Arguments sit in the order of the method's own parameters, the first at index 0.
        auto s = [&](size_t i) { return a[i].toString(); };
        auto n = [&](size_t i) { return a[i].toInt32(); };
        int16_t r = 0;
        switch (id) {
        case 9: r = m_s.EPGOpen(n(0)); break;
        case 10: r = m_s.EPGWriteChannelsNumber(n(0)); break;
        case 11: r = m_s.EPGWriteChannelId(s(0)); break;
        case 12: r = m_s.EPGWriteProgsNumber(s(0), n(1)); break;
        case 13:
            r = m_s.EPGWriteProgData(s(0), s(1), s(2), s(3), s(4), s(5), s(6), s(7), s(8), n(9), n(10), n(11), n(12));
            break;
        case 14: r = m_s.EPGWriteProgCategoriesNumber(s(0), n(1)); break;
        case 15: r = m_s.EPGWriteProgCategory(s(0), s(1)); break;
        case 16: r = m_s.EPGWriteProgCrewNumber(s(0), n(1)); break;
        case 17: r = m_s.EPGWriteProgCrewData(s(0), s(1), s(2), s(3)); break;
        case 18: r = m_s.EPGClose(); break;
        case 19: r = m_s.ChansOpen(); break;
        case 20: r = m_s.ChansWriteData(s(0), s(1), s(2), s(3), n(4), n(5), n(6)); break;
        case 21: r = m_s.ChansClose(); break;
        case 22: r = m_s.EPGImagesOpen(); break;
        case 23: r = m_s.EPGImagesAdd(s(0), s(1)); break;
        case 24: r = m_s.EPGImagesClose(); break;
        default: return plat::DISP_E_MEMBERNOTFOUND;
        }
        // The store's own result travels as the return value while the call itself reports S_OK,
        // so a store that refuses and a call that breaks stay two separate kinds of failure.
        if (result) *result = r;
        return plat::S_OK;
    }

private:
    CEpgStore& m_s;
};

// No logo is ever found, so these tests need no network and no run gets image files that another
// lacks.
class NoLogos : public ILogoFetcher {
public:
    std::optional<std::string> Fetch(const std::string&) override { return std::nullopt; }
};

class XmltvPluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        plat::resetTimeZone();
        ASSERT_TRUE(m_lib.load(NDX_XMLTV_PLUGIN)) << m_lib.error();
        m_import = m_lib.function<ImportFn>("ImportToNDX");
        ASSERT_TRUE(m_import);
        // A folder named after the running test keeps the tests' stores apart.
        m_dir = ndx::test::home() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        ASSERT_TRUE(plat::makeFolders(m_dir));
        m_source = m_dir + "/guide.xml";
        ASSERT_TRUE(plat::copyFile(NDX_DATA("guide.xml"), m_source));
    }
    // Only the output folder differs between jobs. The source path stays the same because the
    // store header records it, and two stores could not be byte-equal if it differed.
    void Prepare(CEpgStore& s, const std::string& sub) {
        plat::makeFolders(m_dir + "/" + sub);
        s.SetJob(m_source, m_dir + "/" + sub + "/EpgData.db", 1);
        s.SetFetcherFactory([] { return std::make_unique<NoLogos>(); });
    }
    // A missing file reads as "", which is why the store is checked for being non-empty before two
    // of them are compared.
    std::string Read(const std::string& sub, const char* name) {
        return plat::readFile(m_dir + "/" + sub + "/" + name).value_or("");
    }

    plat::Library m_lib;
    ImportFn m_import = nullptr;
    std::string m_dir, m_source;
};

} // namespace

TEST_F(XmltvPluginTest, DirectAndByIdWriteTheSameGuide) {
    DirectEpg direct;
    Prepare(direct, "direct");
    EXPECT_EQ(m_import(m_source.c_str(), &direct), 0);

    CEpgStore store;
    Prepare(store, "byid");
    ByIdEpg byId(store);
    EXPECT_EQ(m_import(m_source.c_str(), &byId), 0);
    // Shows that the guide really travelled call by call through invoke.
    EXPECT_GT(byId.calls, 50);

    ASSERT_FALSE(Read("direct", "EpgData.db").empty());
    EXPECT_EQ(Read("direct", "EpgData.db"), Read("byid", "EpgData.db"));
    EXPECT_EQ(Read("direct", "channels.xml"), Read("byid", "channels.xml"));
    // The object lives on the stack, so a reference still held after the import would point at a
    // dead object.
    EXPECT_EQ(direct.refCount(), 0u);  // no reference taken
}

TEST_F(XmltvPluginTest, FailuresAreReported) {
    CEpgStore store;
    Prepare(store, "fail");
    ByIdEpg byId(store);
    // A good run comes first, to have a complete store that each later failure must leave
    // untouched.
    ASSERT_EQ(m_import(m_source.c_str(), &byId), 0);
    const std::string before = Read("fail", "EpgData.db");

    // A call that fails half-way: the half store is not put in place.
    byId.calls = 0;
    // With the count back at 0, call 20 falls among the programme writes: two opening calls, two
    // for each of five channels and at least one for each of nine programmes come before EPGClose.
    byId.failAt = 20;
    EXPECT_EQ(m_import(m_source.c_str(), &byId), 4);
    EXPECT_EQ(Read("fail", "EpgData.db"), before);

    // Turns the forced failure off, so the results of 1 below come from the files alone.
    byId.failAt = -1;
    std::string broken = m_dir + "/broken.xml";
    ASSERT_TRUE(plat::writeFileAtomic(broken, "<tv><channel id=\"x\">"));
    EXPECT_EQ(m_import(broken.c_str(), &byId), 1);
    EXPECT_EQ(m_import((m_dir + "/none.xml").c_str(), &byId), 1);
    // A null service gives the same result as a store that cannot be written, although the source
    // file is good.
    EXPECT_EQ(m_import(m_source.c_str(), nullptr), 4);
    EXPECT_EQ(Read("fail", "EpgData.db"), before);
}
