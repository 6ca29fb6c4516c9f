// The file browser shown by the real list window: the window's cursor is the browser's,
// keys the window does not use reach the browser, and a paint hands the frame the row
// under the cursor.
#include <gtest/gtest.h>

#include <QtGui/QGuiApplication>

#include "listfixture.h"
#include "machine_fixture.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "providers/filebrowser.h"
#include "store/events.h"

namespace {

// The windows need the application object (with the pinned fonts of the list tests).
class GuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        setenv("FONTCONFIG_FILE", NDX_DATA("fonts.conf").c_str(), 1);
        static int argc = 1;
        static char arg0[] = "filebrowser_tests";
        static char* argv[] = {arg0, nullptr};
        if (!QCoreApplication::instance()) new QGuiApplication(argc, argv);
    }
};
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

// The list window half of the frame's side, over a CGenDataWnd; the rest is recorded.
struct WndHost : CFilesHost {
    CGenDataWnd* wnd = nullptr;
    std::unique_ptr<_CDataRec> selected;
    const CCatModules* GetCatalogs() override { return nullptr; }
    bool GetListPos(CListPos& p) override {
        if (!wnd) return false;
        p = CListPos{wnd->m_nCurIndex, wnd->m_nTopRow, wnd->m_nCursorRow, wnd->m_nCursorCol};
        return true;
    }
    void SetListPos(const CListPos& p) override {
        wnd->m_nCurIndex = p.nCurIndex;
        wnd->m_nTopRow = p.nTopRow;
        wnd->m_nCursorRow = p.nCursorRow;
        wnd->m_nCursorCol = p.nCursorCol;
    }
    CListMetrics GetListMetrics() override {
        return CListMetrics{wnd->clientRect().width(), wnd->m_nCellWidth, wnd->m_nRowHeight, wnd->m_nListHeight};
    }
    void ResetListView() override { wnd->ResetView(); }
    void RepaintList() override { wnd->PaintList(nullptr); }
    void FocusList() override {}
    bool HasMainView() override { return false; }
    void FocusMainView() override {}
    void RepaintMainView() override {}
    void SetSelectedRecord(std::unique_ptr<_CDataRec> rec) override { selected = std::move(rec); }
    void OpenWait(const std::string&) override {}
    void CloseWait() override {}
    void ShowWaitCursor(bool) override {}
    void RunExternalPlayer(const CEventActionRec&, const std::vector<CParamValue>&) override {}
    void PlayFiles(const CModuleEventRec&, const std::vector<CParamValue>&, const std::vector<std::string>&) override {}
    bool ImportFiles(int, const std::vector<std::string>&) override { return false; }
    void SaveViewState(const CFilesViewState&) override {}
};

// The browser's own panel: the list fixture's, the browser as the window's provider.
struct BrowserInWindow {
    WndHost host;
    std::unique_ptr<CFilesDataProvider> browser;  // outlives the window
    listtest::ListFixture list{0, plat::Rect{0, 0, 400, 100}, "400", "20"};  // one column, five rows
    struct PanelProvider : CFilesDataProvider {
        using CFilesDataProvider::CFilesDataProvider;
        _CBasicPanelStyle* GetViewPanel() override { return panel; }
        _CBasicPanelStyle* panel = nullptr;
    };
    BrowserInWindow() {
        auto p = std::make_unique<PanelProvider>(&host, FixtureDrives());
        p->panel = list.panel.get();
        browser = std::move(p);
        list.wnd->m_pProvider = browser.get();
        host.wnd = list.wnd.get();
    }
    std::string Title(int i) { return browser->GetDataRec(i, -1)->FormatText("[%title%]", i); }
};

}  // namespace

TEST(FileBrowserWindow, KeysAndCursorGoThroughTheListWindow) {
    const std::string root = ndx::test::home() + "/disk";
    plat::makeFolders(root + "/wnd/Folder");
    for (const char* n : {"Apple", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot", "Golf", "Hotel"})
        ASSERT_TRUE(plat::writeFileAtomic(root + "/wnd/" + n, "x"));
    BrowserInWindow t;
    t.browser->InitData();
    const int count = t.browser->GetDataCount(-1);
    int disk = -1;
    for (int i = 0; i < count; ++i)
        if (t.Title(i) == "Local Drive -  (" + root + ")") disk = i;
    ASSERT_GE(disk, 0);
    // The window's own keys move its cursor; Enter is not the window's and opens the drive.
    t.list.Key(plat::VK_HOME);
    for (int i = 0; i < disk; ++i) t.list.Key(plat::VK_DOWN);
    EXPECT_EQ(t.list.wnd->m_nCurIndex, disk);
    t.list.Key(plat::VK_RETURN);
    ASSERT_EQ(t.browser->CurFolder(), root);
    EXPECT_EQ(t.list.wnd->m_nCurIndex, 0);
    EXPECT_TRUE(t.list.frameKeys.empty());
    t.list.Key('W');
    ASSERT_EQ(t.Title(t.list.wnd->m_nCurIndex), "wnd");
    t.list.Key(plat::VK_RETURN);
    ASSERT_EQ(t.browser->CurFolder(), root + "/wnd");
    // A letter jumps; below the five rows of the page the row becomes the page's last.
    t.list.Paint();
    t.list.Key('G');
    EXPECT_EQ(t.Title(t.list.wnd->m_nCurIndex), "Golf");
    EXPECT_EQ(t.list.wnd->m_nTopRow, t.list.wnd->m_nCurIndex - 4);
    EXPECT_EQ(t.list.wnd->m_nCursorRow, 4);
    // The paint hands the frame a copy of the row under the cursor.
    t.list.Paint();
    ASSERT_NE(t.host.selected, nullptr);
    EXPECT_EQ(t.host.selected->FormatText("[%title%]", 0), "Golf");
    // Backspace goes back to the drive at the row it was left on.
    t.list.Key(plat::VK_BACK);
    EXPECT_EQ(t.browser->CurFolder(), root);
    EXPECT_EQ(t.Title(t.list.wnd->m_nCurIndex), "wnd");
    t.list.Key(plat::VK_BACK);
    EXPECT_EQ(t.browser->CurFolder(), "");
    EXPECT_EQ(t.list.wnd->m_nTopRow + t.list.wnd->m_nCursorRow, disk);
    // Keys the browser does not take reach the frame.
    t.list.Key(plat::VK_F12);
    EXPECT_EQ(t.list.frameKeys, std::vector<uint32_t>{plat::VK_F12});
}
