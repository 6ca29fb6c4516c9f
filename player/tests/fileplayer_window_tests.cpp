// The file player window's lookups, probing, keys, hooks, painting, trace, creation,
// snapshots and teardown.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>

#include "FilePlayer.h"
#include "PictureWindows.h"
#include "KetDVDPlayerApp.h"
#include "ffdshow.h"
#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/dialog/dialog.h"
#include "plat/media/filters.h"
#include "plat/media/proppage.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "ndx_ui.h"

namespace {

using namespace ketdvd;

// The folder is emptied on every call, so pictures, shortcuts and logs of an earlier run cannot
// pass for results of this one.
std::string FreshWindow(const std::string& what) {
    std::string dir = plat::joinPath(ndx::test::home(), "fpw-" + what);
    plat::removeTree(dir);
    plat::makeFolders(dir);
    return dir;
}

// Lookups by name can find ffdshow once its library has registered itself, so tests that need it
// call this first. A library that does not load or lacks the entry point gives E_FAIL.
plat::HResult RegisterFFDShow() {
    void* lib = ::dlopen(FFDSHOW_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!lib) return plat::E_FAIL;
    auto fn = reinterpret_cast<plat::HResult (*)()>(::dlsym(lib, "DllRegisterServer"));
    // The function lives inside the library, so it has to run before dlclose. The registration is
    // used after the handle is closed and must not depend on it.
    const plat::HResult hr = fn ? fn() : plat::E_FAIL;
    ::dlclose(lib);
    return hr;
}

// The install folder is set just for the load, because the lists live in the window afterwards.
// Clearing it keeps the shipped files out of whatever the test does next.
void UseShippedCatalogue(CFilePlayer& w) {
    App().m_sInstallFolder = NDX_STAGE_DIR;
    w.LoadDefCodecs();
    App().m_sInstallFolder.clear();
}

// ---- filter lookup and decoder choice

TEST(FilePlayerLookup, NamesPrefixesAndCatalogue) {
    ASSERT_EQ(RegisterFFDShow(), plat::S_OK);
    CFilePlayer w;
    const plat::Guid& cat = plat::CLSID_LegacyAmFilterCategory;
    // The fourth argument asks for the whole name; without it the beginning is enough. Case is
    // ignored in both modes, and spaces around the name are trimmed.
    auto f = w.EnumerateAndBindFilter(cat, "FFDSHOW", nullptr, false, 0);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->friendlyName(), "ffdshow Video Decoder");
    EXPECT_FALSE(w.EnumerateAndBindFilter(cat, "ffdshow", nullptr, true, 0));
    EXPECT_TRUE(w.EnumerateAndBindFilter(cat, " ffdshow video decoder ", nullptr, true, 0));
    auto first = w.EnumerateAndBindFilter(cat, "Microsoft", nullptr, false, 0);
    // The last argument is the number of matches to pass over, so 0 and 1 give two different
    // filters and 9 runs past the end and gives none.
    auto second = w.EnumerateAndBindFilter(cat, "Microsoft", nullptr, false, 1);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->friendlyName(), second->friendlyName());
    EXPECT_FALSE(w.EnumerateAndBindFilter(cat, "Microsoft", nullptr, false, 9));
    // A blank name must find nothing. Taken as an empty prefix it would match every filter in the
    // category.
    EXPECT_FALSE(w.EnumerateAndBindFilter(cat, "   ", nullptr, false, 0));

    UseShippedCatalogue(w);
    auto dec = w.FindVideoDecoderFilter("MPG2", "   ");  // spaces: no preference
    ASSERT_TRUE(dec);
    EXPECT_EQ(dec->friendlyName(), "Microsoft MPEG-2 Video Decoder");
    // A preferred name goes before the catalogue and may be a beginning too, as in the lookup
    // above. With a blank preference the catalogue's own filters are used.
    dec = w.FindVideoDecoderFilter("XVID", "ffdshow");
    ASSERT_TRUE(dec);
    EXPECT_EQ(dec->friendlyName(), "ffdshow Video Decoder");
    EXPECT_FALSE(w.FindVideoDecoderFilter("MP43", ""));
    auto reader = w.FindReaderFilter(2, "");
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->friendlyName(), "File Source (Async.)");
    EXPECT_EQ(w.FindSplitterFilter(2, "")->friendlyName(), "MPEG-2 Demultiplexer");
    EXPECT_FALSE(w.FindReaderFilter(12, ""));  // a kind the catalogue does not list
    EXPECT_FALSE(w.FindSplitterFilter(12, ""));
    EXPECT_EQ(w.FindAudioDecoderFilter("AC3", "")->friendlyName(), "AC-3 Audio Decoder");
}

TEST(FilePlayerLookup, MPEG2DecodersAndFFDShow) {
    ASSERT_EQ(RegisterFFDShow(), plat::S_OK);
    CFilePlayer w;
    // Row 4 is a choice that is not installed, and the output starts with a placeholder. The call
    // must therefore reset the choice to -1 and clear the output, while its return value still
    // names row 12 as usable.
    int32_t chosen = 4;
    plat::Ref<plat::Filter> out = plat::makeObject<plat::Filter>(plat::Guid(), "placeholder");
    EXPECT_EQ(w.FindMPEG2Decoder(DecoderTable::FileVideo, &chosen, &out), 12);
    EXPECT_EQ(chosen, -1);
    EXPECT_FALSE(out);
    EXPECT_TRUE(DecoderRows(DecoderTable::FileVideo)[12].found);
    EXPECT_FALSE(DecoderRows(DecoderTable::FileVideo)[4].found);
    // With a choice that is present the same call keeps it and hands out the filter.
    chosen = 12;
    EXPECT_EQ(w.FindMPEG2Decoder(DecoderTable::FileVideo, &chosen, &out), 12);
    EXPECT_EQ(chosen, 12);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->friendlyName(), "Microsoft MPEG-2 Video Decoder");

    // ffdshow: parameter 1501 is switched and set back.
    auto probe = plat::Ref<plat::Filter>();
    // A newly made filter supplies the untouched value of the parameter, so the comparison does
    // not rest on a number written into the test.
    ASSERT_EQ(plat::createFilterByName(ffdshow::kFilterName, &probe), plat::S_OK);
    int32_t fresh = -1;
    dynamic_cast<ffdshow::IffdshowBase*>(probe.get())->getParam(ffdshow::kParam1501, &fresh);
    // FindFFDShow changes the parameter for a moment as a trial. If it did not put the old value
    // back, the filter it keeps in m_pFddShow would differ from the fresh one.
    w.FindFFDShow();
    ASSERT_TRUE(w.m_pFddShow);
    int32_t v = -1;
    dynamic_cast<ffdshow::IffdshowBase*>(w.m_pFddShow.get())->getParam(ffdshow::kParam1501, &v);
    EXPECT_EQ(v, fresh) << "switched and set back";
}

// ---- probing and graph operations

std::string RunTool(const std::string& program, const std::vector<std::string>& args) {
    plat::Process p;
    plat::ProcessOptions o;
    o.captureStdout = true;
    if (!p.start(program, args, o)) return "<not started>";
    std::string out;
    // Output is drained between the waits, because a tool that fills the pipe would block and
    // never end. 600 rounds of 100 ms bound the wait to about a minute, and the last read fetches
    // what came after the final round.
    for (int i = 0; i < 600 && !p.wait(100); ++i) out += p.readStdout(0);
    return out + p.readStdout(1000);
}

TEST(FilePlayerProbe, WindowsMediaChannelsShortcutsPinsAndShell) {
    const std::string dir = FreshWindow("asf");
    struct Case {
        const char* name;
        const char* args;
        int channels;
    };
    const Case cases[] = {
        {"stereo.asf", "-f lavfi -i sine=duration=0.2 -ac 2 -c:a wmav2", 2},
        {"six.asf", "-f lavfi -i sine=duration=0.2 -ac 6 -c:a ac3", 6},
        {"silent.asf", "-f lavfi -i testsrc=size=32x32:rate=5:duration=0.4 -c:v wmv2", 0},
    };
    for (const Case& c : cases) {
        // Made once per run and linked into the window's folder; only read here.
        const std::string cmd = std::string("ffmpeg -nostdin -v error -y ") + c.args + " -f asf '{out}'";
        const std::string shared = ndx::test::sharedMedia(c.name, cmd);
        EXPECT_FALSE(shared.empty()) << cmd;
        if (!shared.empty()) plat::renameFile(shared, dir + "/" + c.name);
        ASSERT_TRUE(plat::fileExists(dir + "/" + c.name)) << c.name;
        // The count comes from the file itself: 2 and 6 for the sound streams, 0 for the one that
        // has pictures only. A file that is missing gives 0 too, so 0 does not tell the two cases
        // apart.
        EXPECT_EQ(CFilePlayer::GetMaxAudioChannels(dir + "/" + c.name), c.channels) << c.name;
    }
    EXPECT_EQ(CFilePlayer::GetMaxAudioChannels(dir + "/none.asf"), 0);

    // Both shortcut forms.
    ASSERT_EQ(::symlink("/media/film.avi", (dir + "/film.lnk").c_str()), 0);
    ASSERT_TRUE(plat::writeFileAtomic(dir + "/site.desktop",
        "[Desktop Entry]\nType=Link\nName=Radio\nURL=file:///media/radio.pls\nComment=Live radio\n"));
    std::string path = "x", desc = "x";
    EXPECT_EQ(CFilePlayer::ResolveShortcut(plat::kNoWindow, dir + "/film.lnk", &path, &desc), plat::S_OK);
    EXPECT_EQ(path, "/media/film.avi");
    EXPECT_EQ(desc, "");
    EXPECT_EQ(CFilePlayer::ResolveShortcut(plat::kNoWindow, dir + "/site.desktop", &path, &desc), plat::S_OK);
    EXPECT_EQ(path, "/media/radio.pls");
    EXPECT_EQ(desc, "Live radio");
    // A failed call must clear the path, or a caller would go on with the target of the shortcut
    // resolved before.
    EXPECT_LT(CFilePlayer::ResolveShortcut(plat::kNoWindow, dir + "/none", &path, &desc), 0);
    EXPECT_EQ(path, "");

    // Pins by name, in lower case, anywhere in the name.
    plat::Ref<plat::Filter> tee;
    ASSERT_EQ(plat::createFilterByName("Infinite Pin Tee Filter", &tee), plat::S_OK);
    int32_t index = -1;
    auto pin = CFilePlayer::FindPinByName(tee.get(), "utpu", &index);
    ASSERT_TRUE(pin);
    EXPECT_NE(pin->name().find("utput"), std::string::npos);
    // Pins are counted from 0, and the tee's input comes first.
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(CFilePlayer::FindPinByName(tee.get(), "video/muxed", &index));

    // ffdshow in a graph, its output unconnected: none.
    ASSERT_EQ(RegisterFFDShow(), plat::S_OK);
    CFilePlayer w;
    EXPECT_FALSE(w.GetConnectedFFDShow(true));  // no graph
    w.m_pFileGraph = plat::FilterGraph::create();
    plat::Ref<plat::Filter> ffd;
    ASSERT_EQ(plat::createFilterByName(ffdshow::kFilterName, &ffd), plat::S_OK);
    ASSERT_GE(w.m_pFileGraph->addFilter(ffd, ffdshow::kFilterName), 0);
    // The filter is in the graph but its output leads nowhere, so neither form of the call may
    // report it. FindAnyFFDShow does not ask for a connection and returns this very filter.
    EXPECT_FALSE(w.GetConnectedFFDShow(false));
    EXPECT_FALSE(w.GetConnectedFFDShow(true));
    EXPECT_EQ(w.FindAnyFFDShow(), ffd);
    // The lowest byte is the first letter: 0x58, 0x56, 0x49, 0x44 read from the low end give X, V,
    // I, D.
    EXPECT_STREQ(FourCCText(0x44495658), "XVID");

    // No shell: -1.
    EXPECT_EQ(plat::findWindow("NuvadexClass", {}), plat::kNoWindow);
    // The answer -1 depends on no shell window being open, which the line before makes sure of;
    // with a shell running the question would go there.
    EXPECT_EQ(w.ShowMessage("Is anybody there?", 4), -1);
    w.RemoveFilters(false);
}

// A source that takes its file only through its page: check box 1007 ("from a file") and
// edit 1017 (the path), read when the page is applied.
class TestSource final : public plat::Filter, public plat::SpecifyPropertyPages {
public:
    TestSource() : plat::Filter(plat::Guid(), "Test Page Source") {}
    // Defined after TestPage, since it makes a page and so needs the complete type. The page in
    // turn writes into the members below, which is why the two classes are declared in this order.
    std::vector<plat::Ref<plat::FilterPropertyPage>> propertyPages() override;
    std::string file;
    bool fromFile = false;
    bool sawSite = false;
};

// Plays the page's side of the exchange with the host. The order it needs is setObjects, activate,
// filling the controls, apply, then deactivate; a call that finds the source or the dialog missing
// returns E_UNEXPECTED. The site is merely noted, so the test can tell whether the host supplied
// one.
class TestPage final : public plat::FilterPropertyPage {
public:
    std::string title() const override { return "Source"; }
    plat::HResult setPageSite(const plat::Ref<plat::PropertyPageSite>& site) override {
        if (site) site_ = true;
        return plat::S_OK;
    }
    plat::HResult setObjects(const std::vector<plat::Ref<plat::Filter>>& objects) override {
        // An object of another class gives a null reference here, and activate then refuses. An
        // empty list lets go of the source, which is how a host detaches the page.
        source_ = objects.empty() ? nullptr : plat::Ref<TestSource>(dynamic_cast<TestSource*>(objects[0].get()));
        return plat::S_OK;
    }
    plat::HResult activate(plat::WindowHandle parent) override {
        if (!source_) return plat::E_UNEXPECTED;
        plat::DialogTemplate t;
        t.style = plat::WS_CHILD | plat::WS_VISIBLE;
        t.cx = 100;
        t.cy = 40;
        t.controls = {plat::checkBox(1007, "From a file", 2, 2, 90, 10), plat::editText(1017, 2, 16, 90, 12)};
        // The dialog is a child of the host's window and runs without a loop of its own, so the
        // host can fill the controls while the page is open.
        dlg_ = std::make_unique<plat::Dialog>(t);
        return dlg_->createModeless(parent, true) ? plat::S_OK : plat::E_FAIL;
    }
    plat::HResult deactivate() override {
        // With the dialog gone apply has nothing to read, so a host that deactivates first gets
        // E_UNEXPECTED.
        dlg_.reset();
        return plat::S_OK;
    }
    // No fields are offered and both accessors refuse, which leaves the two controls as the one
    // way to hand over the file.
    std::vector<plat::PropertyInfo> fields() const override { return {}; }
    plat::HResult getField(const std::string&, std::string*) const override { return plat::E_INVALIDARG; }
    plat::HResult setField(const std::string&, const std::string&) override { return plat::E_INVALIDARG; }
    // S_OK means changed, so a host that asks before applying will go on to apply.
    plat::HResult isPageDirty() const override { return plat::S_OK; }
    plat::HResult apply() override {
        if (!dlg_ || !source_) return plat::E_UNEXPECTED;
        // The controls are read at this moment and not while they are edited; text set after apply
        // would never reach the source.
        source_->fromFile = dlg_->isDlgButtonChecked(1007) == 1;
        source_->file = dlg_->getDlgItemText(1017);
        source_->sawSite = site_;
        return plat::S_OK;
    }

private:
    // The page keeps the source alive while it works on it. The source does not store its pages,
    // so the two do not hold each other in a circle.
    plat::Ref<TestSource> source_;
    std::unique_ptr<plat::Dialog> dlg_;
    bool site_ = false;
};

std::vector<plat::Ref<plat::FilterPropertyPage>> TestSource::propertyPages() {
    // Each call makes a new page, so no state is carried over from one use to the next.
    return {plat::makeObject<TestPage>()};
}

TEST(FilePlayerProbe, SourceTakesItsFileThroughItsPage) {
    ndx::test::ensureUi();
    CFilePlayer w;
    // A missing filter is refused with E_FAIL exactly; for a filter without pages any failure code
    // will do.
    EXPECT_EQ(w.SetSourceByPropertyPage(nullptr, "/x"), plat::E_FAIL);
    plat::Ref<plat::Filter> tee;
    ASSERT_EQ(plat::createFilterByName("Infinite Pin Tee Filter", &tee), plat::S_OK);
    EXPECT_LT(w.SetSourceByPropertyPage(tee, "/x"), 0);  // no pages
    auto source = plat::makeObject<TestSource>();
    EXPECT_EQ(w.SetSourceByPropertyPage(source, "/media/clip.mpg"), plat::S_OK);
    // These three together show the whole route: the box was ticked, the path was typed into the
    // edit, and a site was set before apply.
    EXPECT_TRUE(source->fromFile);
    EXPECT_EQ(source->file, "/media/clip.mpg");
    EXPECT_TRUE(source->sawSite);
}

// ---- the window: keys, hooks, painting, trace

TEST(FilePlayerWindow, ComponentExportsTheKeyboardHook) {
    // The component is loaded at run time, so its dynamic symbol table is what counts. The space
    // before and the line end after the name demand a plain C name; a C++ mangled one would not
    // match.
    const std::string symbols =
        RunTool("nm", {"-D", "--defined-only", std::string(NDX_STAGE_DIR) + "/Components/KetDVDPlayer.so"});
    EXPECT_NE(symbols.find(" KeyHookProc\n"), std::string::npos);
}

TEST(FilePlayerWindow, RemoveFiltersKeepsOrReleases) {
    CFilePlayer w;
    w.RemoveFilters(false);  // nothing there: nothing changes
    EXPECT_FALSE(w.m_pFileGraph);
    w.m_pFileGraph = plat::FilterGraph::create();
    plat::Ref<plat::Filter> tee, reader;
    ASSERT_EQ(plat::createFilterByName("Infinite Pin Tee Filter", &tee), plat::S_OK);
    ASSERT_EQ(plat::createFilterByName("File Source (Async.)", &reader), plat::S_OK);
    w.m_pFileGraph->addFilter(tee, "Tee");
    w.m_pFileGraph->addFilter(reader, "Reader");
    w.m_pFileTeeFilter = tee;
    w.m_pFileReader = reader;
    w.m_pFileMediaControl = plat::queryInterface<plat::MediaControl>(w.m_pFileGraph);
    // With true the graph is emptied but the graph and the window's references stay, ready to be
    // filled again. With false everything is released.
    w.RemoveFilters(true);
    EXPECT_TRUE(w.m_pFileGraph->filters().empty());
    EXPECT_TRUE(w.m_pFileGraph && w.m_pFileTeeFilter && w.m_pFileReader && w.m_pFileMediaControl);
    w.RemoveFilters(false);
    EXPECT_FALSE(w.m_pFileGraph || w.m_pFileTeeFilter || w.m_pFileReader || w.m_pFileMediaControl);
    // The local reference must be the last one. A count of 2 or more would mean that the graph or
    // a member still holds the filter.
    EXPECT_EQ(tee->refCount(), 1u);
    EXPECT_EQ(reader->refCount(), 1u);
}

// Gives each window test the same start: an empty install folder, window mode off, the player's
// profile, and a stand-alone notify window that records the Alt keys passed on to it.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ndx::test::ensureUi();
        // An empty install folder means no resource library, so the window draws its fallback logo
        // unless a test points the folder elsewhere.
        App().m_sInstallFolder = FreshWindow("install");
        App().m_bWindowMode = false;
        App().m_profile.setProfileName("KetFilePlayer");
        plat::CreateParams np;
        np.style = plat::WS_POPUP;
        ASSERT_TRUE(notify.create(np));
        notify.onMessage(plat::WM_SYSKEYDOWN, [this](plat::WParam k, plat::LParam) -> plat::LResult {
            notified.push_back(static_cast<int>(k));
            return 0;
        });
        App().m_hNotify = notify.handle();
    }
    void TearDown() override {
        // The handle is withdrawn while the notify window still exists; the fixture's members are
        // destroyed after this and would leave the application with a dead handle.
        App().m_hNotify = plat::kNoWindow;
        App().m_sInstallFolder.clear();
    }
    // The size of 160 by 120 matters to the painting test, whose sample points lie on the edges
    // and in the middle of exactly this area.
    void Create(CFilePlayer& w, bool fullScreen) {
        plat::CreateParams cp;
        cp.className = "KetFileClass";
        cp.title = "Ket File";
        cp.style = plat::WS_POPUP | plat::WS_VISIBLE;
        cp.rect = plat::Rect{0, 0, 160, 120};
        ASSERT_TRUE(w.create(cp));
        if (fullScreen) w.SetFullScreen();
    }
    // Takes the window's queued messages of that id.
    std::vector<plat::Message> Take(plat::WindowHandle h, plat::MessageId id) {
        // Messages are removed without being dispatched, so the window's handlers do not see them
        // and the next check starts with none of that id waiting.
        std::vector<plat::Message> v;
        plat::Message m;
        while (plat::peekMessage(m, h, id, id, true)) v.push_back(m);
        return v;
    }
    plat::Window notify;
    std::vector<int> notified;
};

// Key messages pass the key table 128 before the window: an Alt key is posted as its zoom
// command and consumed, a key the table does not hold goes on.
TEST_F(WindowTest, KeyTableTakesItsKeysFirst) {
    CFilePlayer w;
    Create(w, true);
    plat::Message alt{};
    alt.window = w.handle();
    alt.message = plat::WM_SYSKEYDOWN;
    alt.wParam = plat::VK_RIGHT;
    EXPECT_TRUE(w.preTranslateMessage(alt));
    // Returning true is not enough: exactly one command must be in the queue, since a key that was
    // also passed on would act twice.
    const auto got = Take(w.handle(), plat::WM_COMMAND);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(static_cast<int>(got[0].wParam), 312);
    plat::Message plain = alt;
    plain.message = plat::WM_KEYDOWN;
    plain.wParam = 'N';
    EXPECT_FALSE(w.preTranslateMessage(plain));
    EXPECT_TRUE(Take(w.handle(), plat::WM_COMMAND).empty());
    // Without a table every key goes on.
    w.m_hAccel = 0;
    EXPECT_FALSE(w.preTranslateMessage(alt));
    EXPECT_TRUE(Take(w.handle(), plat::WM_COMMAND).empty());
}

TEST_F(WindowTest, AltKeysHookedKeysAndMouse) {
    CFilePlayer w;
    Create(w, false);
    // Creation publishes the handle here. The keyboard hook is a plain function that is given no
    // window, and this is how it finds the player.
    EXPECT_EQ(g_hFilePlayer, w.handle());
    // Alt+Left outside full screen goes to the notify window, no zoom command.
    w.OnSysKeyDown(plat::VK_LEFT, 0);
    EXPECT_TRUE(Take(w.handle(), plat::WM_COMMAND).empty());
    plat::LoopOptions lo;
    // Bounds the wait, so a message that never comes fails the check instead of hanging the test.
    lo.timeoutMs = 2000;
    plat::runUntil([&] { return !notified.empty(); }, lo);
    EXPECT_EQ(notified, std::vector<int>{static_cast<int>(plat::VK_LEFT)});

    w.SetFullScreen();
    // Keys of the number pad and of the main block share a command, for example both plus keys
    // give 310. Each key must post one command with an empty lParam.
    const std::pair<uint32_t, int> table[] = {{plat::VK_LEFT, 313}, {plat::VK_RIGHT, 312}, {plat::VK_UP, 314},
                                              {plat::VK_DOWN, 315}, {'Z', 322},           {plat::VK_ADD, 310},
                                              {plat::VK_OEM_PLUS, 310}, {plat::VK_SUBTRACT, 311},
                                              {plat::VK_OEM_MINUS, 311}, {plat::VK_DIVIDE, 316}, {plat::VK_OEM_2, 316}};
    for (const auto& [key, cmd] : table) {
        w.OnSysKeyDown(key, 0);
        const auto got = Take(w.handle(), plat::WM_COMMAND);
        ASSERT_EQ(got.size(), 1u) << key;
        EXPECT_EQ(static_cast<int>(got[0].wParam), cmd);
        EXPECT_EQ(got[0].lParam, 0);
    }
    w.OnSysKeyDown('N', 0);
    w.OnSysKeyDown('P', 0);
    const auto apps = Take(w.handle(), plat::WM_APPCOMMAND);
    ASSERT_EQ(apps.size(), 2u);
    // The command sits in the high word: 0xB0000 is 11 shifted by 16, next track, and 0xC0000 is
    // 12, previous track.
    EXPECT_EQ(apps[0].lParam, 0xB0000);
    EXPECT_EQ(apps[1].lParam, 0xC0000);

    // Hooked keys: re-posted in full screen without a panel; not with the zoom panel open,
    // nor while modal, nor outside full screen and window mode.
    EXPECT_EQ(KeyHookProc(plat::HC_ACTION, plat::VK_UP, 7), 1);
    // A hooked key travels in two steps. The hook swallows it by returning 1 and posts a private
    // message; OnHookKey then looks at the window's state and posts an ordinary key press if it
    // may. Here the first message is taken out and the second step called by hand.
    ASSERT_EQ(Take(w.handle(), WM_APP_HOOKKEY).size(), 1u);
    w.OnHookKey(plat::VK_UP, 7);
    auto keys = Take(w.handle(), plat::WM_KEYDOWN);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].wParam, plat::VK_UP);
    EXPECT_EQ(keys[0].lParam, 7);
    CZoomCtrl zoom;
    plat::CreateParams zp;
    zp.style = plat::WS_POPUP;
    ASSERT_TRUE(zoom.create(zp));
    w.m_pZoomCtrl = &zoom;
    w.OnHookKey(plat::VK_UP, 7);
    w.OnHookMouse(plat::WM_LBUTTONDOWN, 5);
    EXPECT_TRUE(Take(w.handle(), plat::WM_KEYDOWN).empty());
    EXPECT_TRUE(Take(w.handle(), plat::WM_LBUTTONDOWN).empty());
    // The panel is destroyed before the window at the end of the test, so the pointer must not
    // outlive this use.
    w.m_pZoomCtrl = nullptr;
    w.m_bModal = true;
    w.OnHookKey(plat::VK_UP, 7);
    EXPECT_TRUE(Take(w.handle(), plat::WM_KEYDOWN).empty());
    w.m_bModal = false;
    // Placing the window by a rectangle ends full screen, so the key is dropped until window mode
    // is switched on below.
    w.SetWindowPos(plat::Rect{0, 0, 160, 120});
    w.OnHookKey(plat::VK_UP, 7);
    EXPECT_TRUE(Take(w.handle(), plat::WM_KEYDOWN).empty());
    App().m_bWindowMode = true;
    w.OnHookKey(plat::VK_UP, 7);
    EXPECT_EQ(Take(w.handle(), plat::WM_KEYDOWN).size(), 1u);
    App().m_bWindowMode = false;

    // The mouse hook forwards presses inside the window, never releases.
    const plat::Rect r = w.windowRect();
    // The hook is given screen positions and must turn them into positions in the window: 20
    // across and 30 down become (30 << 16) | 20. Both records name the player's window, so it is
    // the position that tells inside from outside.
    plat::MouseHookInfo inside{plat::Point{r.left + 20, r.top + 30}, w.handle()};
    plat::MouseHookInfo outside{plat::Point{r.right + 50, r.bottom + 50}, w.handle()};
    MouseHookProc(plat::HC_ACTION, plat::WM_LBUTTONUP, reinterpret_cast<plat::LParam>(&inside));
    MouseHookProc(plat::HC_ACTION, plat::WM_LBUTTONUP, reinterpret_cast<plat::LParam>(&outside));
    MouseHookProc(plat::HC_ACTION, plat::WM_RBUTTONDOWN, reinterpret_cast<plat::LParam>(&outside));
    EXPECT_TRUE(Take(w.handle(), WM_APP_HOOKMOUSE).empty());
    MouseHookProc(plat::HC_ACTION, plat::WM_LBUTTONDOWN, reinterpret_cast<plat::LParam>(&inside));
    const auto fwd = Take(w.handle(), WM_APP_HOOKMOUSE);
    ASSERT_EQ(fwd.size(), 1u);
    EXPECT_EQ(fwd[0].wParam, plat::WM_LBUTTONDOWN);
    EXPECT_EQ(fwd[0].lParam, (30 << 16) | 20);
    w.OnHookMouse(fwd[0].wParam, fwd[0].lParam);
    const auto press = Take(w.handle(), plat::WM_LBUTTONDOWN);
    ASSERT_EQ(press.size(), 1u);
    // The forwarded press carries no button or key flags, while its position is passed on
    // unchanged.
    EXPECT_EQ(press[0].wParam, 0u);
    EXPECT_EQ(press[0].lParam, (30 << 16) | 20);

    // Through the windows layer's chain: a posted press reaches the hook.
    g_hMouseHook = plat::setWindowsHookEx(plat::WH_MOUSE, MouseHookProc);
    ASSERT_NE(g_hMouseHook, 0u);
    plat::postMessage(w.handle(), plat::WM_MBUTTONDOWN, 0, (4 << 16) | 3);
    // The condition looks without removing, because a message consumed here would be missing when
    // it is collected below.
    plat::runUntil([&] { plat::Message m; return plat::peekMessage(m, w.handle(), WM_APP_HOOKMOUSE, WM_APP_HOOKMOUSE, false); }, lo);
    const auto chained = Take(w.handle(), WM_APP_HOOKMOUSE);
    ASSERT_EQ(chained.size(), 1u);
    EXPECT_EQ(chained[0].lParam, (4 << 16) | 3);
    // Destroying the window must also take the hook out of the chain; otherwise later mouse
    // messages would still be sent towards a window that is gone.
    w.destroy();
    EXPECT_EQ(g_hMouseHook, 0u);
}

TEST_F(WindowTest, FocusFrameAndTrace) {
    // Two clearly different colours are set so that the samples show which one was used: the frame
    // has to come out in borderColor.
    App().m_disp.borderColor = plat::rgb(200, 10, 10);
    App().m_disp.selBorderColor = plat::rgb(10, 200, 10);
    CFilePlayer w;
    Create(w, false);
    const plat::Image shot = w.renderToImage();
    // The points are the left edge, the top edge and the middle, so a fill in the frame's colour
    // would be caught as well.
    EXPECT_EQ(shot.colorAt(1, 60), plat::rgb(200, 10, 10));
    EXPECT_EQ(shot.colorAt(80, 1), plat::rgb(200, 10, 10));
    EXPECT_EQ(shot.colorAt(80, 60), plat::rgb(0, 0, 0));
    shot.save(plat::joinPath(ndx::test::home(), "focus-frame.png"));
    w.SetFullScreen();
    // In full screen the same edge point is black, as no frame may show around the picture.
    EXPECT_EQ(w.renderToImage().colorAt(1, 60), plat::rgb(0, 0, 0));

    // The trace: the name after "::", the whole name without one, long lines cut.
    App().m_sDataFolder = FreshWindow("trace");
    plat::makeFolders(App().m_sDataFolder + "/Logs");
    App().EnableTrace(true);
    w.Trace("CFilePlayer::Probe", "one");
    w.Trace("NoClass", "two");
    std::string longText;
    for (int i = 0; i < 200; ++i) longText += "\xC3\xA9";  // 400 bytes of two-byte characters
    w.Trace("CFilePlayer::Long", longText);
    App().EnableTrace(false);
    const std::string log = plat::readFile(App().TracePath()).value_or("");
    // The line break in front of the name proves that the class prefix was cut off and not just
    // that the name occurs somewhere in the line.
    EXPECT_NE(log.find("\nProbe : one\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\nNoClass : two\n"), std::string::npos);
    const size_t at = log.find("Long : ");
    ASSERT_NE(at, std::string::npos);
    const std::string line = log.substr(at, log.find('\n', at) - at);
    // "Long : " takes 7 bytes, which leaves 248 of the 255 for text, or 124 characters of two
    // bytes. An odd number of text bytes would mean that a character was split in half.
    EXPECT_LE(line.size(), 255u);
    EXPECT_EQ((line.size() - 7) % 2, 0u) << "cut at a character boundary";
    App().m_sDataFolder.clear();
}

// ---- creation, teardown and pictures

TEST_F(WindowTest, CreationBackdropAndTeardown) {
    {
        // The braces end this window's life before the next one is created, so two players never
        // compete for the shared handle.
        CFilePlayer w;
        Create(w, true);
        ASSERT_FALSE(w.m_bmpLogo.isNull());
        EXPECT_EQ(w.m_bmpLogo.width(), 30);
        EXPECT_EQ(w.m_bmpLogo.height(), 30);
        EXPECT_EQ(w.m_bmpLogo.colorAt(15, 15), plat::rgb(0, 0, 255));
        EXPECT_EQ(w.m_hAccel, 128);
        // The work area holds four bytes for each pixel of the logo: 30 times 30 times 4 is 3600.
        // Its size follows the logo, as the 160 pixel wide one below shows again.
        EXPECT_EQ(w.m_cbWorkBits, 30 * 30 * 4);
        EXPECT_EQ(w.m_bmpWork.width(), 30);
        EXPECT_TRUE(w.m_pDeinterlace);
        ASSERT_TRUE(w.m_pKeepAwake);
        EXPECT_EQ(w.ShowBackPicture(), 0);
        ASSERT_TRUE(w.m_pPicture);
        w.HidePicture();
        EXPECT_FALSE(w.m_pPicture);
    }
    {
        // The suite's own resource library gives bitmap 101.
        const std::string before = App().m_sInstallFolder;
        App().m_sInstallFolder = NDX_STAGE_DIR;
        CFilePlayer staged;
        Create(staged, true);
        EXPECT_EQ(staged.m_bmpLogo.width(), 160);
        EXPECT_EQ(staged.m_bmpLogo.height(), 90);
        EXPECT_EQ(staged.m_bmpLogo.colorAt(10, 60), plat::rgb(0x10, 0x20, 0x50));
        EXPECT_EQ(staged.m_bmpWork.width(), 160);
        // The next window in this test is meant to get the empty folder back, so the old value is
        // restored before it is created.
        App().m_sInstallFolder = before;
    }
    CFilePlayer w;
    Create(w, true);

    // Teardown leaves no filter of the graph alive.
    w.m_pFileGraph = plat::FilterGraph::create();
    plat::Ref<plat::Filter> tee;
    ASSERT_EQ(plat::createFilterByName("Infinite Pin Tee Filter", &tee), plat::S_OK);
    w.m_pFileGraph->addFilter(tee, "Tee");
    w.m_pFileTeeFilter = tee;
    w.m_pFileMediaControl = plat::queryInterface<plat::MediaControl>(w.m_pFileGraph);
    // This extra reference keeps the filter reachable after the window has let go of it, so that
    // its count can be read.
    plat::Ref<plat::Filter> deint = w.m_pDeinterlace;
    w.ReleaseAll();
    // The tee was held by the graph, by the member and by this test. A count of 1 shows that the
    // first two are gone, whichever order the teardown took.
    EXPECT_EQ(tee->refCount(), 1u);
    EXPECT_EQ(deint->refCount(), 1u);
    EXPECT_FALSE(w.m_pFileGraph);
    EXPECT_TRUE(w.m_AudioRenderers.empty());
}

TEST(FilePlayerSnapshot, BitmapFilesFromPackedFrames) {
    const std::string dir = FreshWindow("snap");
    EXPECT_EQ(CFilePlayer::SnapshotName("/r/show.ts"), "/r/show.bmp");
    // The last part of the path decides: the dot in the folder name is no extension, so the ending
    // is added and nothing is cut.
    EXPECT_EQ(CFilePlayer::SnapshotName("/r.d/show"), "/r.d/show.bmp");
    // Builds a packed frame as a renderer hands it out: a header of 40 bytes, the colour table and
    // the rows, without a file header. The filler 0x5A stands in for the picture.
    auto packed = [](int w, int h, int bits, uint32_t used) {
        // Rows are padded to whole groups of four bytes. 720 pixels of 24 bits are 17280 bits, or
        // 540 groups, which is 2160 bytes; times 576 rows that makes 1244160.
        const uint32_t image = static_cast<uint32_t>(((w * bits + 31) / 32) * 4 * h);
        const uint32_t colours = used ? used : (bits <= 8 ? 1u << bits : 0);
        std::vector<uint8_t> v(40 + colours * 4 + image, 0x5A);
        auto put32 = [&](size_t at, uint32_t x) { std::memcpy(v.data() + at, &x, 4); };
        put32(0, 40);
        put32(4, static_cast<uint32_t>(w));
        put32(8, static_cast<uint32_t>(h));
        v[12] = 1, v[13] = 0;
        v[14] = static_cast<uint8_t>(bits), v[15] = 0;
        put32(16, 0);
        put32(20, image);
        for (size_t i = 24; i < 40; ++i) v[i] = 0;
        // This count stays 0 in the calls below, so the writer has to work out for itself that 8
        // bits mean 256 colours.
        put32(32, used);
        return v;
    };
    auto field = [](const std::string& f, size_t at) {
        uint32_t x;
        // Copied byte by byte because the fields of a bitmap file start at offsets such as 2 and
        // 10, which are not aligned for a 32-bit read.
        std::memcpy(&x, f.data() + at, 4);
        return x;
    };
    ASSERT_TRUE(CFilePlayer::WritePackedBitmap(dir + "/a.bmp", packed(720, 576, 24, 0)));
    std::string f = plat::readFile(dir + "/a.bmp").value_or("");
    EXPECT_EQ(f.size(), 720u * 576 * 3 + 54);
    EXPECT_EQ(f.substr(0, 2), "BM");
    EXPECT_EQ(field(f, 2), f.size());
    // The pixels start after the file header of 14 bytes and the picture header of 40, as a 24-bit
    // frame has no colour table.
    EXPECT_EQ(field(f, 10), 54u);
    ASSERT_TRUE(CFilePlayer::WritePackedBitmap(dir + "/b.bmp", packed(64, 32, 8, 0)));
    f = plat::readFile(dir + "/b.bmp").value_or("");
    // With 8 bits the table comes in between: 14 + 40 + 256 * 4 is 1078.
    EXPECT_EQ(field(f, 10), 1078u);
    EXPECT_EQ(f.size(), 64u * 32 + 1078);
    // 30 bytes cannot hold the header of 40, so the frame must be refused before any of its fields
    // is used.
    EXPECT_FALSE(CFilePlayer::WritePackedBitmap(dir + "/c.bmp", std::vector<uint8_t>(30)));

    // No renderer, no frame: no file.
    CFilePlayer w;
    w.SaveSnapshot(dir + "/none.ts");
    EXPECT_FALSE(plat::fileExists(dir + "/none.bmp"));
}

} // namespace
