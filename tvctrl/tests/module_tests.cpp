// The component library: its registration, its unloading rule, calls by name and calls
// from another program, and a settings document held by another program.
#include <gtest/gtest.h>

#include <set>

#include "SettingsAccess.h"
#include "TVCont.h"
#include "ZTVCtrl.h"
#include "plat/base.h"
#include "plat/com/runtime.h"
#include "plat/registry/registry.h"
#include "plat/xml/dom.h"
#include "tv/SettingsDoc.h"
#include "tvctrl_fixture.h"

namespace {

// Loaded by the first three tests, and compared as a string with the registered InprocServer32
// value, so registration has to write this exact spelling of the path.
const std::string kLibrary = std::string(NDX_STAGE_DIR) + "/Components/ZTVCtrl.so";
// A helper program whose first argument picks its role: "ctrl" calls a control registered by the
// test, "doc" holds a settings document for it.
const std::string kPeer = std::string(NDX_TEST_BIN_DIR) + "/tvctrl_test_peer";

// Walks the tree depth first, adding each subkey's path relative to the root, such as "CLSID",
// then "CLSID\{...}", then "CLSID\{...}\ProgID". An empty path stands for the root itself, which
// is not added. A key that cannot be opened ends its branch quietly; its own path is already in
// the set, put there by the caller.
void AllKeys(const std::string& path, std::set<std::string>& out) {
    auto key = path.empty() ? plat::RegKey::open(plat::Hive::ClassesRoot, "")
                            : plat::RegKey::open(plat::Hive::ClassesRoot, path);
    if (!key) return;
    for (const std::string& sub : key->subKeyNames()) {
        std::string full = path.empty() ? sub : path + "\\" + sub;
        out.insert(full);
        AllKeys(full, out);
    }
}

// A snapshot of the key paths at this moment. Two of them are compared to find what a registration
// added; values are not part of it.
std::set<std::string> Keys() {
    std::set<std::string> s;
    AllKeys("", s);
    return s;
}

TEST(TvModule, RegistrationWritesAndRemovesExactlyItsKeys) {
    plat::Library lib(kLibrary);
    ASSERT_TRUE(lib.loaded()) << lib.error();
    // Both pointers lead into the loaded library, so lib has to outlive every call made through
    // them.
    auto reg = lib.function<plat::HResult (*)()>("DllRegisterServer");
    auto unreg = lib.function<plat::HResult (*)()>("DllUnregisterServer");
    ASSERT_TRUE(reg && unreg);
    // Taken before registering, so that keys which already existed are not counted as the
    // library's work.
    const std::set<std::string> before = Keys();
    ASSERT_EQ(reg(), plat::S_OK);
    std::set<std::string> added;
    for (const std::string& k : Keys())
        if (!before.count(k)) added.insert(k);
    const std::string cls = "CLSID\\{E268C2CF-D5EB-47D7-A6BE-B5E654218C73}";
    // The key name is compared case-sensitively and has "445E", while the TypeLib value checked
    // further down has "445e". The two spellings differ on purpose in these expectations; making
    // them alike breaks one of the checks.
    const std::string lib1 = "TypeLib\\{8FCA4FBE-5F94-445E-9550-93074201DDE3}";
    std::set<std::string> expected = {
        "AppID", "AppID\\{A3AEDF58-CA39-4E8A-A99D-80EF23B8A7B1}", "AppID\\ZTVCtrl.DLL",
        "ZTVCtrl.1", "ZTVCtrl.1\\CLSID", "ZTVCtrl", "ZTVCtrl\\CLSID", "ZTVCtrl\\CurVer",
        "CLSID", cls, cls + "\\ProgID", cls + "\\VersionIndependentProgID", cls + "\\Programmable",
        cls + "\\InprocServer32", cls + "\\TypeLib",
        "TypeLib", lib1, lib1 + "\\1.0", lib1 + "\\1.0\\409", lib1 + "\\1.0\\409\\win32",
        lib1 + "\\1.0\\FLAGS", lib1 + "\\1.0\\HELPDIR"};
    // Parents such as "CLSID" or "TypeLib" may have existed already. They cannot appear in added
    // then, so they leave expected too, and the comparison still catches both a missing and a
    // surplus key.
    for (const std::string& k : before) expected.erase(k);
    EXPECT_EQ(added, expected);

    using plat::Hive;
    using plat::readRegString;
    EXPECT_EQ(readRegString(Hive::ClassesRoot, "AppID\\{A3AEDF58-CA39-4E8A-A99D-80EF23B8A7B1}", ""), "ZTVCtrl");
    EXPECT_EQ(readRegString(Hive::ClassesRoot, "AppID\\ZTVCtrl.DLL", "AppID"), "{A3AEDF58-CA39-4E8A-A99D-80EF23B8A7B1}");
    EXPECT_EQ(readRegString(Hive::ClassesRoot, "ZTVCtrl.1", ""), "ZTVCtrl Class");
    EXPECT_EQ(readRegString(Hive::ClassesRoot, "ZTVCtrl.1\\CLSID", ""), "{E268C2CF-D5EB-47D7-A6BE-B5E654218C73}");
    EXPECT_EQ(readRegString(Hive::ClassesRoot, "ZTVCtrl", ""), "ZTVCtrl Class");
    EXPECT_EQ(readRegString(Hive::ClassesRoot, "ZTVCtrl\\CurVer", ""), "ZTVCtrl.1");
    EXPECT_EQ(readRegString(Hive::ClassesRoot, cls, ""), "ZTVCtrl Object");
    EXPECT_EQ(readRegString(Hive::ClassesRoot, cls, "AppID"), "{A3AEDF58-CA39-4E8A-A99D-80EF23B8A7B1}");
    EXPECT_EQ(readRegString(Hive::ClassesRoot, cls + "\\ProgID", ""), "ZTVCtrl.1");
    EXPECT_EQ(readRegString(Hive::ClassesRoot, cls + "\\VersionIndependentProgID", ""), "ZTVCtrl");
    EXPECT_EQ(readRegString(Hive::ClassesRoot, cls + "\\InprocServer32", ""), kLibrary);
    EXPECT_EQ(readRegString(Hive::ClassesRoot, cls + "\\InprocServer32", "ThreadingModel"), "Apartment");
    EXPECT_EQ(readRegString(Hive::ClassesRoot, cls + "\\TypeLib", ""), "{8FCA4FBE-5F94-445e-9550-93074201DDE3}");
    EXPECT_EQ(readRegString(Hive::ClassesRoot, lib1 + "\\1.0", ""), "KetTV.ZTVCtrl 1.0 Type Library");

    ASSERT_EQ(unreg(), plat::S_OK);
    std::set<std::string> left = Keys();
    // Looks for fragments of the library's names and ids instead of comparing with the first
    // snapshot, since shared parents created by the registration may stay behind.
    for (const std::string& k : left) {
        EXPECT_EQ(k.find("ZTVCtrl"), std::string::npos) << k;
        EXPECT_EQ(k.find("E268C2CF"), std::string::npos) << k;
        EXPECT_EQ(k.find("A3AEDF58"), std::string::npos) << k;
        EXPECT_EQ(k.find("8FCA4FBE"), std::string::npos) << k;
    }
    // The shared parents must survive: other components register below them.
    EXPECT_TRUE(left.count("AppID"));
    EXPECT_TRUE(left.count("CLSID"));
    // Unregistering again, with the keys gone, still succeeds.
    EXPECT_EQ(unreg(), plat::S_OK);
}

TEST(TvModule, UnloadsOnlyWithoutLiveObjectsAndAnswersByName) {
    plat::Ref<plat::ComLibrary> lib;
    ASSERT_EQ(plat::loadComLibrary(kLibrary, &lib), plat::S_OK);
    // Asks the library afresh at each use, so the same check serves before and after the object is
    // released.
    auto canUnload = [&] { return lib->canUnloadNow(); };
    auto clsid = plat::Guid::parse(kZTVCtrlClsid);
    ASSERT_TRUE(clsid);
    plat::DispatchRef obj;
    ASSERT_EQ(lib->createInstance(&*clsid, &obj), plat::S_OK);
    EXPECT_FALSE(canUnload());

    // Late binding by name, the ids of the type library.
    struct Name {
        const char* name;
        plat::DispId id;
    } names[] = {{"Init", 1}, {"GetVideoCapName", 7}, {"State", 16}, {"EnableTrace", 54}, {"AddToMsgHost", 77},
                 {"LastError", 93}, {"CheckIfLegal", 115}, {"CallTunerFunc", 122}, {"lasterror", 93}};
    // The id starts at 0 in each round, so a failed lookup cannot pass with the previous name's
    // id. "lasterror" finds 93 just as "LastError" does: case does not matter.
    for (const Name& n : names) {
        plat::DispId id = 0;
        EXPECT_EQ(obj->getIdOfName(n.name, &id), plat::S_OK) << n.name;
        EXPECT_EQ(id, n.id) << n.name;
    }
    // The ids run from 1 without gaps, in table order: index 0 has id 1, and index 121 has id 122,
    // that of CallTunerFunc. The size is asserted first, so a shorter table cannot pass the loop.
    const auto entries = IZTVCtrl::dispatchTable().entries();
    ASSERT_EQ(entries.size(), 122u);
    for (size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].id, plat::DispId(i + 1));

    // A call by name goes to the method; one not built yet answers S_OK and does nothing.
    std::string error = "x";
    // The string starts as "x", so finding it empty shows that the call really wrote its result.
    EXPECT_EQ(plat::invokeByName(obj.get(), "LastError", plat::InvokeKind::PropertyGet, &error), plat::S_OK);
    EXPECT_EQ(error, "");
    EXPECT_EQ(plat::invokeByName<plat::Variant>(obj.get(), "SetVolume", plat::InvokeKind::Method, nullptr, 5),
              plat::S_OK);
    int32_t state = 0;
    // Both kinds are given at once, and state serves as the place for the result and as the
    // argument. The status alone is checked.
    EXPECT_EQ(plat::invokeByName(obj.get(), "State", plat::InvokeKind::PropertyGet | plat::InvokeKind::Method,
                                 &state, &state),
              plat::S_OK);

    // Drops the test's reference to the object; while it is held, the library must refuse to
    // unload.
    obj = nullptr;
    EXPECT_TRUE(canUnload());
}

TEST(TvModule, AnotherProgramCallsTheControl) {
    plat::Ref<plat::ComLibrary> lib;
    ASSERT_EQ(plat::loadComLibrary(kLibrary, &lib), plat::S_OK);
    auto clsid = plat::Guid::parse(kZTVCtrlClsid);
    plat::DispatchRef obj;
    ASSERT_EQ(lib->createInstance(&*clsid, &obj), plat::S_OK);
    // The id under which the control is published; the peer gets it as text on its command line.
    const plat::Guid running = *plat::Guid::parse("{6C1D3E2A-8B4F-4A57-9E21-3F0B5D7C9A11}");
    uint32_t cookie = 0;
    ASSERT_EQ(plat::registerActiveObject(obj.get(), running, &cookie), plat::S_OK);
    tvtest::Recorder host;

    plat::Process peer;
    plat::ProcessOptions opt;
    opt.captureStdout = true;
    ASSERT_TRUE(peer.start(kPeer, {"ctrl", running.toString(), std::to_string(host.handle())}, opt));
    bool ended = false;
    // The peer's calls are served in this process, so the test has to keep pumping them; a plain
    // blocking wait would leave the peer without answers. The 3000 rounds of 10 ms put the limit
    // at about 30 seconds, and wait(0) just polls.
    for (int i = 0; i < 3000 && !ended; ++i) {
        plat::pumpCalls(10);
        ended = peer.wait(0);
    }
    // Terminating and revoking come before the assertion, because a failed ASSERT returns at once
    // and would leave the peer running and the object published.
    if (!ended) peer.terminate();
    plat::revokeActiveObject(cookie);
    ASSERT_TRUE(ended);
    EXPECT_EQ(peer.exitCode(), 0);
    EXPECT_EQ(peer.readStdout(1000), "STATE 1 ERROR []\n");

    // The host it registered hears the next build, which fails for want of a device; the
    // trace it switched on has its header.
    ASSERT_EQ(plat::call<&IZTVCtrl::Init>(obj, 0, plat::VariantBool(false), 40, nullptr), plat::S_OK);
    ASSERT_TRUE(host.waitFor(2));
    // Comparing whole vectors demands exactly these two messages, in this order.
    EXPECT_EQ(host.got, (std::vector<std::pair<uint32_t, int64_t>>{{0x8122, 1}, {99, 1}}));
    auto log = plat::readFile(plat::dataPath("\\Logs\\NDXTV.log"));
    ASSERT_TRUE(log);
    EXPECT_NE(log->find("Starts Trace at "), std::string::npos);
    EXPECT_NE(log->find("InitAll : Initializing\r\n"), std::string::npos);
    obj = nullptr;
}

TEST(TvModule, SettingsOfADocumentInAnotherProgram) {
    const std::string file = plat::joinPath(plat::dataFolder(), "Settings.xml");
    plat::makeFolders(plat::dataFolder());
    ASSERT_TRUE(plat::writeFileAtomic(
        file, "<TV><SBESize>33</SBESize><CurrentTuneProfile>Other</CurrentTuneProfile><TuneProfiles>"
              "<Profile name=\"Other\"><DefaultChannel>21</DefaultChannel></Profile></TuneProfiles></TV>"));
    const std::string running = "{0D6E6F55-2D27-4C3B-A0E4-6B1F1B2E5C77}";
    plat::Process peer;
    plat::ProcessOptions opt;
    opt.captureStdout = true;
    ASSERT_TRUE(peer.start(kPeer, {"doc", file, running}, opt));
    // The peer's start (a program under the address checker, its window and object
    // registered): a limit for a loaded machine; the line ends the wait.
    std::string line = peer.readStdout(120000);
    // A prefix test: rfind from position 0 matches at the start of the line or nowhere.
    ASSERT_EQ(line.rfind("READY ", 0), 0u) << line;
    // Skips the six characters of "READY ", so "READY 41" would give window handle 41.
    const plat::WindowHandle peerWnd = std::atoi(line.c_str() + 6);

    plat::DispatchRef dom;
    ASSERT_EQ(plat::getActiveObject(running, &dom), plat::S_OK);
    // Makes sure the calls below really cross the process boundary; a local document would prove
    // nothing here.
    ASSERT_TRUE(plat::isRemoteObject(dom.get()));
    auto ctrl = plat::makeObject<CZTVCtrl>();
    CTVCont& c = *ctrl->Controller();
    ASSERT_EQ(plat::call<&IZTVCtrl::AddToMsgHost>(ctrl, peerWnd, 0x8120), plat::S_OK);
    ASSERT_EQ(plat::call<&IZTVCtrl::Init>(ctrl, 0, plat::VariantBool(false), 40, dom.get()), plat::S_OK);
    EXPECT_EQ(c.m_sCurrentTuneProfile, "Other");
    EXPECT_EQ(c.m_nSBESize, 33);
    // The file has one profile, yet the control's list holds two after Init. The current one is
    // "Other", whose channel 21 is checked next.
    ASSERT_EQ(c.m_aTuneProfiles.size(), 2u);
    EXPECT_EQ(c.m_pCurProfile->m_nDefaultChannel, 21);

    c.SetSettingInt("TV", "SBESize", 44);
    c.SetSettingString("TV", "FFDPreset", "Night");
    c.SetSettingInt("TV", "DefaultChannel", 22, nullptr);
    // The result must be the new 44, neither the 33 loaded at first nor the default 0.
    EXPECT_EQ(c.GetSettingInt("TV", "SBESize", 0), 44);

    // Ends the peer's run; its exit is awaited before the file is read, so the read cannot
    // overtake the saving.
    ASSERT_TRUE(plat::postMessage(peerWnd, 0x8121, 0, 0));
    bool ended = peer.wait(60000);
    if (!ended) peer.terminate();
    ASSERT_TRUE(ended);
    EXPECT_EQ(peer.exitCode(), 0);
    EXPECT_EQ(peer.readStdout(1000), "EVENTS 3\n");
    // A fresh document loaded from disk, so the values checked come from what was saved and not
    // from the control's memory.
    plat::xml::Document saved;
    ASSERT_TRUE(saved.load(file));
    EXPECT_EQ(ReadXmlInt(&saved, "TV", "SBESize", 0), 44);
    EXPECT_EQ(ReadXmlString(&saved, "TV", "FFDPreset", ""), "Night");
    EXPECT_EQ(ReadXmlInt(&saved, "TV", "DefaultChannel", 0), 22);

    // The document's program has gone: reads give the defaults at once.
    EXPECT_EQ(c.GetSettingInt("TV", "SBESize", 5), 5);
    EXPECT_EQ(c.GetSettingString("TV", "FFDPreset", "none"), "none");
}

} // namespace
