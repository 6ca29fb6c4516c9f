// The Menus page and each of its dialogs on a private X server, kept as screenshots.
#include <gtest/gtest.h>

#include <QtWidgets/QWidget>

#include "menus/MenuDialogs.h"
#include "menus/Menus.h"
#include "ndx_test.h"
#include "ndx_xvfb.h"
#include "plat/base/paths.h"
#include "plat/dialog.h"
#include "plat/registry/profile.h"
#include "plat/registry/registry.h"
#include "plat/ui/loop.h"
#include "store/plugins.h"
#include "ui_env.h"

using namespace plat;

namespace {

const auto* const g_env = ndx::test::useXvfb("config_menus_xvfb_tests");
using conftest::keep;
using conftest::settle;
const std::string kInstall = NDX_DATA("install");

DialogTemplate HostTemplate() { return conftest::hostTemplate("Menus", 460, 292); }

// DoModal returns only when the dialog ends, so the picture is taken by a task posted beforehand,
// which runs from the dialog's own loop. The task ends with a cancel click; without it DoModal
// would not return and the test would hang. The dialog is captured by reference, as it outlives
// the call, and the name by value.
void Shoot(CMenuLineDlg& dlg, WindowHandle owner, const std::string& name) {
    postMainTask([&dlg, name] {
        settle();
        keep(dlg.widget(), name);
        dlg.send(WM_COMMAND, makeWParam(IDCANCEL, BN_CLICKED), 0);
    });
    dlg.DoModal(owner);
}

TEST(MenusScreens, PageAndDialogs) {
    if (!ndx::test::haveX()) GTEST_SKIP() << "Xvfb is not installed";
    // The value names a program in the folder, not the folder itself: ReadInstallFolder cuts it at
    // the last slash, which leaves kInstall.
    writeRegString(Hive::CurrentUser, "Software\\Nuvadex", "Installation", kInstall + "/Nuvadex");
    Dialog host(HostTemplate());
    ASSERT_TRUE(host.createModeless(kNoWindow));
    host.show(SW_SHOW);
    CMenus page(host.handle());
    page.m_sInstallFolder = kInstall;
    page.m_sDataFolder = ndx::test::home();
    ASSERT_TRUE(page.CreatePage());
    page.show(SW_SHOW);
    auto* tree = page.controlAs<TreeView>(CMenus::IDC_TREE);
    TreeItem item = tree->getChildItem(tree->getRootItem());
    // Three steps from the root's first child lead to its fourth. With fewer children the item
    // becomes 0 and the loop stops, so the assertion below reports it.
    for (int i = 0; i < 3 && item; ++i) item = tree->getNextSiblingItem(item);
    ASSERT_NE(item, 0u);
    tree->selectItem(item);  // the system line with its command
    settle();
    keep(page.widget(), "menus_page.png");

    CPluginRecs plugins;
    auto rec = std::make_unique<CPluginRec>();
    rec->m_sId = "{A}";
    rec->m_sName = "News";
    rec->m_sDesc = "News Plugin";
    rec->m_sDesign = "main.xml";
    rec->m_sImages = "images";
    rec->m_sCopyright = "(c) Nuvadex";
    rec->m_fVersion = 1.5f;
    plugins.push_back(std::move(rec));
    _CMenuLine line;
    line.m_sText = "New Title";
    // This command gets index 0, which the program dialog is opened on below. The title, system
    // and plug-in dialogs point to the same line, so it has to outlive them.
    LineProgram(line).m_commands.push_back({"_sys_run_prog_", "/usr/bin/env", "-i", "/usr/bin", "", 3, 1, 5});
    {
        CMenuTitle d;
        d.m_pLine = &line;
        Shoot(d, host.handle(), "menus_dlg_title.png");
    }
    {
        _CMenuLine sub;
        sub.m_sText = "Extras";
        LineMenu(sub).m_sDesignFile = kInstall + "/Designs/small/views.xml";
        LineMenu(sub).m_sDesignView = "_photos_";
        CMenuParams d;
        d.m_pLine = &sub;
        Shoot(d, host.handle(), "menus_dlg_menu.png");
    }
    {
        CSysParams d;
        d.m_pLine = &line;
        // Unlike the 0 given to the program dialog, -1 is no position in m_commands.
        d.m_nIndex = -1;
        Shoot(d, host.handle(), "menus_dlg_system.png");
    }
    {
        CProgParams d;
        d.m_pLine = &line;
        d.m_nIndex = 0;
        Shoot(d, host.handle(), "menus_dlg_program.png");
    }
    {
        CPluginParams d(&plugins);
        d.m_pLine = &line;
        d.m_nFlag = 0;
        Shoot(d, host.handle(), "menus_dlg_plugin.png");
    }
}

}  // namespace
