// The component as its hosts use it: self-registration writes and removes exactly its keys;
// a host creates the object by its ProgID and calls every member by dispatch id; the State
// property through a play and a close; two objects drive one player.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ndx_test.h"
#include "plat/base.h"
#include "plat/com/binding.h"
#include "plat/com/runtime.h"
#include "plat/registry/registry.h"
#include "plat/ui/loop.h"
#include "plat/ui/window.h"
#include "ndx_ui.h"

namespace {

// The module is loaded from this path and, once registered, must write the same string under
// InprocServer32, so the load and the registry check share one constant.
const std::string kLibrary = std::string(NDX_STAGE_DIR) + "/Components/KetDVDPlayer.so";
// Spelled with braces and capitals because the registry value is compared with it as plain text,
// and it also forms the CLSID key path.
const std::string kClsid = "{97FA8F2E-3F9B-4779-8EE2-4D86010C38D4}";
const std::string kLibId = "{867A46FD-AE74-45DF-B951-FAD44B09A741}";

void EnsureUi() {
    ndx::test::ensureUi();
}

// Walks the classes root depth first and stores the full path of each subkey. The root is the
// empty path, so its children get no leading backslash: "CLSID" first, then "CLSID\{...}". A key
// that cannot be opened just ends its branch. Values are not collected, only keys.
void AllKeys(const std::string& path, std::set<std::string>& out) {
    auto key = plat::RegKey::open(plat::Hive::ClassesRoot, path);
    if (!key) return;
    for (const std::string& sub : key->subKeyNames()) {
        std::string full = path.empty() ? sub : path + "\\" + sub;
        out.insert(full);
        AllKeys(full, out);
    }
}
std::set<std::string> Keys() {
    std::set<std::string> s;
    AllKeys("", s);
    return s;
}

// Compares a snapshot of the key paths before registration with one after it, so a stray key fails
// the test as surely as a missing one.
TEST(PlayerModule, RegistrationWritesAndRemovesExactlyItsKeys) {
    plat::Library lib(kLibrary);
    ASSERT_TRUE(lib.loaded()) << lib.error();
    auto reg = lib.function<plat::HResult (*)()>("DllRegisterServer");
    auto unreg = lib.function<plat::HResult (*)()>("DllUnregisterServer");
    ASSERT_TRUE(reg && unreg);
    // Must be taken before reg() runs: a key that already exists here can never count as added.
    const std::set<std::string> before = Keys();
    ASSERT_EQ(reg(), plat::S_OK);
    std::set<std::string> added;
    for (const std::string& k : Keys())
        if (!before.count(k)) added.insert(k);
    const std::string cls = "CLSID\\" + kClsid;
    const std::string tl = "TypeLib\\" + kLibId;
    // Parent keys are listed as well, because AllKeys stores each level: "1.0\0\win32" also brings
    // "1.0\0" and "1.0".
    std::set<std::string> expected = {"KetDVDPlayer.Ctrl", "KetDVDPlayer.Ctrl\\CLSID", "CLSID", cls,
                                      cls + "\\ProgID", cls + "\\InprocServer32", "TypeLib", tl, tl + "\\1.0",
                                      tl + "\\1.0\\0", tl + "\\1.0\\0\\win32", tl + "\\1.0\\FLAGS",
                                      tl + "\\1.0\\HELPDIR"};
    // Keys such as CLSID and TypeLib may already exist through other components. They are then
    // missing from added, so they must leave the expected set too.
    for (const std::string& k : before) expected.erase(k);
    EXPECT_EQ(added, expected);
    using plat::Hive;
    // The ProgID must lead to the class id, and the class id back to the ProgID and on to the
    // library file.
    EXPECT_EQ(plat::readRegString(Hive::ClassesRoot, "KetDVDPlayer.Ctrl\\CLSID", ""), kClsid);
    EXPECT_EQ(plat::readRegString(Hive::ClassesRoot, cls + "\\ProgID", ""), "KetDVDPlayer.Ctrl");
    EXPECT_EQ(plat::readRegString(Hive::ClassesRoot, cls + "\\InprocServer32", ""), kLibrary);

    // The data provider's class is listed, never registered nor made from outside.
    plat::DispatchRef provider;
    // The class is tried two ways: by class id through the runtime here, then straight from the
    // loaded library below. Both must fail and leave the reference empty.
    EXPECT_TRUE(plat::failed(plat::createInstance("{C6EE96B7-E6F3-418B-924D-4BA552114EB8}", &provider)));
    plat::Ref<plat::ComLibrary> com;
    ASSERT_EQ(plat::loadComLibrary(kLibrary, &com), plat::S_OK);
    const plat::Guid providerClass = *plat::Guid::parse("{C6EE96B7-E6F3-418B-924D-4BA552114EB8}");
    EXPECT_TRUE(plat::failed(com->createInstance(&providerClass, &provider)));
    EXPECT_FALSE(provider);

    // After removal the names are searched as substrings rather than compared with the first
    // snapshot, so shared parents such as CLSID may stay behind.
    ASSERT_EQ(unreg(), plat::S_OK);
    for (const std::string& k : Keys()) {
        EXPECT_EQ(k.find("KetDVDPlayer"), std::string::npos) << k;
        EXPECT_EQ(k.find("97FA8F2E"), std::string::npos) << k;
        EXPECT_EQ(k.find("867A46FD"), std::string::npos) << k;
    }
    // Unregistering with nothing left to remove still succeeds, so an uninstall can be repeated.
    EXPECT_EQ(unreg(), plat::S_OK);
}

// A registered component, a host window and an object made by ProgID.
class Host : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureUi(); }
    void SetUp() override {
        plat::Library lib(kLibrary);
        ASSERT_TRUE(lib.loaded()) << lib.error();
        auto reg = lib.function<plat::HResult (*)()>("DllRegisterServer");
        // Registration comes before createInstance, which finds the class by its ProgID through
        // the keys written here.
        ASSERT_EQ(reg(), plat::S_OK);
        plat::CreateParams cp;
        cp.className = "PlayerTestHost";
        cp.style = plat::WS_POPUP;
        cp.rect = plat::Rect{0, 0, 640, 480};
        ASSERT_TRUE(host.create(cp));
        ASSERT_EQ(plat::createInstance("KetDVDPlayer.Ctrl", &obj), plat::S_OK);
        ASSERT_TRUE(obj);
    }
    // Runs even when SetUp failed half-way, hence the test for a null obj. The player is shared by
    // all objects, so it is closed through id 3 while the host window still exists; otherwise an
    // open player could carry over into the next test.
    void TearDown() override {
        int16_t r = 0;
        if (obj) plat::invokeHelper(obj.get(), 3, plat::InvokeKind::Method, &r);
        obj = nullptr;
    }
    int32_t Get(plat::Dispatch* o, plat::DispId id) {
        // Starts at a value no test expects, so a call that succeeds without storing a result is
        // not taken for a real 0. EXPECT is used because ASSERT cannot stand in a function that
        // returns a value.
        int32_t v = -99;
        EXPECT_EQ(plat::invokeHelper(o, id, plat::InvokeKind::PropertyGet, &v), plat::S_OK) << id;
        return v;
    }
    // The members take the parent window as a 32-bit integer, so the handle is narrowed here.
    int32_t HostHandle() const { return int32_t(host.handle()); }

    plat::Window host;
    plat::DispatchRef obj;
};

// One object is taken through the dispatch ids in an order that matters: counts before the checked
// rows, files before the window, close at the end. Most calls check only that dispatch accepts the
// arguments; r is looked at just once. Reading id 20 is left to the next test.
TEST_F(Host, EveryIdAnswersByDispatch) {
    using K = plat::InvokeKind;
    plat::Dispatch* o = obj.get();
    int16_t r = -1;
    std::string name;
    plat::VariantBool supported;
    // Before its count a row is not checked; the count checks every row against the
    // installed filters (the media layer has its own MPEG-2 video decoder).
    EXPECT_EQ(plat::invokeHelper(o, 5, K::Method, &r, int32_t(9), &name, &supported), plat::S_OK);
    EXPECT_EQ(name, "Microsoft MPEG-2 Video Decoder");
    EXPECT_FALSE(bool(supported));
    // This read is what runs the check: row 9, the last of 10, reports unsupported before it and
    // supported after it.
    EXPECT_EQ(Get(o, 4), 10);
    EXPECT_EQ(Get(o, 11), 11);
    EXPECT_EQ(Get(o, 13), 13);
    EXPECT_EQ(Get(o, 15), 13);
    EXPECT_EQ(plat::invokeHelper(o, 5, K::Method, &r, int32_t(9), &name, &supported), plat::S_OK);
    EXPECT_EQ(name, "Microsoft MPEG-2 Video Decoder");
    EXPECT_TRUE(bool(supported));
    EXPECT_EQ(plat::invokeHelper(o, 5, K::Method, &r, int32_t(0), &name, &supported), plat::S_OK);
    EXPECT_FALSE(bool(supported));
    EXPECT_EQ(plat::invokeHelper(o, 12, K::Method, &r, int32_t(8), &name, &supported), plat::S_OK);
    EXPECT_EQ(name, "AC3Filter");
    EXPECT_EQ(plat::invokeHelper(o, 14, K::Method, &r, int32_t(0), &name, &supported), plat::S_OK);
    EXPECT_EQ(name, "InterVideo NonCSS Video Decoder for Hauppauge");
    // Id 15 counted 13 rows, so the last index is 12. Index 13 and index -1 are both out of range
    // and must give an empty name, not a failed call.
    EXPECT_EQ(plat::invokeHelper(o, 16, K::Method, &r, int32_t(13), &name, &supported), plat::S_OK);
    EXPECT_EQ(name, "");
    EXPECT_EQ(plat::invokeHelper(o, 16, K::Method, &r, int32_t(-1), &name, &supported), plat::S_OK);
    EXPECT_EQ(name, "");

    EXPECT_EQ(plat::invokeHelper(o, 24, K::Method, &r, plat::VariantBool(false)), plat::S_OK);
    EXPECT_EQ(plat::invokeHelper(o, 25, K::Method, &r, plat::DispatchRef()), plat::S_OK);
    EXPECT_EQ(plat::invokeHelper(o, 6, K::Method, &r, std::string("Arial"), int32_t(20), int32_t(1), int32_t(1),
                                 int32_t(2), int32_t(3), int32_t(4), int32_t(5), int32_t(6), int32_t(7)),
              plat::S_OK);
    EXPECT_EQ(r, 0);
    const int32_t windowed = 0x8302;
    EXPECT_EQ(plat::invokeHelper(o, 9, K::Method, &r), plat::S_OK);
    EXPECT_EQ(plat::invokeHelper(o, 8, K::Method, &r, std::string("/a.mpg"), plat::DispatchRef(), std::string(),
                                 HostHandle(), windowed),
              plat::S_OK);
    EXPECT_EQ(Get(o, 19), 0);  // no window before the empty AddFile
    // The same id with an empty path opens the player for the file added above. The calls that
    // follow rely on this window being there.
    EXPECT_EQ(plat::invokeHelper(o, 8, K::Method, &r, std::string(), plat::DispatchRef(), std::string(),
                                 HostHandle(), windowed),
              plat::S_OK);
    EXPECT_NE(Get(o, 19), 0);
    EXPECT_EQ(plat::invokeHelper(o, 26, K::Method, &r), plat::S_OK);
    EXPECT_EQ(plat::invokeHelper(o, 18, K::Method, &r, int32_t(10), int32_t(20), int32_t(300), int32_t(200)),
              plat::S_OK);
    EXPECT_EQ(plat::invokeHelper(o, 17, K::Method, &r), plat::S_OK);
    EXPECT_EQ(plat::invokeHelper(o, 27, K::Method, &r, int32_t(5), int32_t(6)), plat::S_OK);
    EXPECT_EQ(plat::invokeHelper(o, 10, K::Method, &r, std::string("Global\\KetTVPVR_Image"), int32_t(0), int32_t(0),
                                 int32_t(0), int32_t(16), int32_t(16), int32_t(0)),
              plat::S_OK);
    // A null object reference must be accepted as an argument, just as for id 25 above.
    EXPECT_EQ(plat::invokeHelper(o, 22, K::Method, &r, plat::DispatchRef(), std::string("x"), int32_t(0), int32_t(0),
                                 int32_t(0), int32_t(1), int32_t(1), int32_t(0)),
              plat::S_OK);
    plat::VariantBool mode;
    EXPECT_EQ(plat::invokeHelper(o, 21, K::PropertyGet, &mode), plat::S_OK);
    EXPECT_TRUE(bool(mode));
    // A property write has no result, and the result type cannot be deduced from nullptr, so it is
    // spelled out.
    EXPECT_EQ(plat::invokeHelper<plat::Variant>(o, 21, K::PropertyPut, nullptr, plat::VariantBool(false)), plat::S_OK);
    EXPECT_EQ(plat::invokeHelper(o, 21, K::PropertyGet, &mode), plat::S_OK);
    EXPECT_FALSE(bool(mode));
    // The outputs start with non-empty values to prove that a failed analysis clears them instead
    // of leaving them alone.
    std::string type = "x", video = "x", audio = "x";
    int32_t channels = 5, hr = 0;
    EXPECT_EQ(plat::invokeHelper(o, 23, K::Method, &hr, std::string("/no/such/file"), &type, &video, &audio, &channels),
              plat::S_OK);
    // The dispatch call itself succeeds; the failure travels in the member's own return value. The
    // cast is needed because 0x80004005 is negative as an int32_t.
    EXPECT_EQ(uint32_t(hr), 0x80004005u);
    // The joined string is empty only if all three parts are.
    EXPECT_EQ(type + video + audio, "");
    EXPECT_EQ(channels, 0);
    // Ids 1, 2 and 7 get paths that the test never creates, one of them in quotes. Only the
    // dispatch result is checked, not whether anything plays.
    EXPECT_EQ(plat::invokeHelper(o, 1, K::Method, &r, std::string("/nodisc"), plat::DispatchRef(), std::string(),
                                 HostHandle(), windowed),
              plat::S_OK);
    EXPECT_EQ(plat::invokeHelper(o, 2, K::Method, &r, std::string("\"/a folder\""), plat::DispatchRef(),
                                 std::string(), HostHandle(), windowed),
              plat::S_OK);
    EXPECT_EQ(plat::invokeHelper(o, 7, K::Method, &r, std::string("/b.avi"), plat::DispatchRef(), std::string(),
                                 HostHandle(), windowed),
              plat::S_OK);
    EXPECT_EQ(plat::invokeHelper(o, 3, K::Method, &r), plat::S_OK);
    EXPECT_EQ(Get(o, 19), 0);

    // Read-only properties refuse a write; ids outside 1-27 are not members.
    EXPECT_TRUE(plat::failed(plat::invokeHelper<plat::Variant>(o, 19, K::PropertyPut, nullptr, int32_t(1))));
    EXPECT_TRUE(plat::failed(plat::invokeHelper<plat::Variant>(o, 20, K::PropertyPut, nullptr, int32_t(1))));
    EXPECT_EQ(plat::invokeHelper(o, 28, K::Method, &r), plat::DISP_E_MEMBERNOTFOUND);
    plat::DispId id = 0;
    // The name is given in lower case because dispatch names are matched without regard to case.
    EXPECT_EQ(o->getIdOfName("analyzefile", &id), plat::S_OK);
    EXPECT_EQ(id, 23);
}

// Commands go through one object and the result is read through the other, which shows that the
// state belongs to the shared player and not to the object that gave the command.
TEST_F(Host, StateThroughPlayAndCloseAndTwoObjectsShareOnePlayer) {
    using K = plat::InvokeKind;
    // Created before anything is opened, so it cannot have picked up the player's state at
    // creation; it has to ask for it.
    plat::DispatchRef second;
    ASSERT_EQ(plat::createInstance("KetDVDPlayer.Ctrl", &second), plat::S_OK);
    int16_t r = 0;
    EXPECT_EQ(Get(obj.get(), 20), 0);  // no player window yet
    // A short film the player can really play (silent: the test has no sound output).
    // Made once per run and linked into this test's home.
    const std::string film = ndx::test::home() + "/c.mkv";
    if (!plat::fileExists(film)) {
        // Three seconds at 10 frames a second, a small picture and no sound stream: long enough to
        // be still playing while the states below are read.
        const std::string shared = ndx::test::sharedMedia(
            "c.mkv", "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=160x120:rate=10:duration=3 -c:v mpeg4 "
                     "-f matroska '{out}'");
        ASSERT_FALSE(shared.empty());
        ASSERT_TRUE(plat::renameFile(shared, film));
    }
    // ASSERT, because every state below depends on the film being open.
    ASSERT_EQ(plat::invokeHelper(obj.get(), 7, K::Method, &r, film, plat::DispatchRef(),
                                 std::string("/data"), HostHandle(), int32_t(0x8302)),
              plat::S_OK);
    EXPECT_EQ(Get(obj.get(), 20), 2);     // open, not started: stopped
    EXPECT_EQ(Get(second.get(), 20), 2);  // the other object sees the same player
    // Equal window handles show that there is one player window, not one for each object.
    EXPECT_EQ(Get(second.get(), 19), Get(obj.get(), 19));
    ASSERT_EQ(plat::invokeHelper(second.get(), 26, K::Method, &r), plat::S_OK);
    EXPECT_EQ(Get(obj.get(), 20), 0);  // playing
    // Id 17 switches to full screen without stopping the film, so State goes from 0 to 4.
    ASSERT_EQ(plat::invokeHelper(obj.get(), 17, K::Method, &r), plat::S_OK);
    EXPECT_EQ(Get(second.get(), 20), 4);  // playing, full screen
    ASSERT_EQ(plat::invokeHelper(second.get(), 3, K::Method, &r), plat::S_OK);
    EXPECT_EQ(Get(obj.get(), 20), 0);
    // State 0 stands both for playing and for no player window, so 0 alone does not prove the
    // close. The window handle going back to 0 does.
    EXPECT_EQ(Get(obj.get(), 19), 0);
}

} // namespace
