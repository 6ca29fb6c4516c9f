// The Menus page's initialisation (design, Commands.xml of 500 lines, plug-ins, tree) on the
// default design, beside the design engine loading the same design and menu file alone.
// Goal: the page within 1.3 times the engine.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <string>

#include "design/commandsfile.h"
#include "menus/MenuDesign.h"
#include "menus/Menus.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/dialog.h"
#include "plat/ui/loop.h"

namespace {

constexpr int kLines = 500;

// The static's initialiser makes initUi run once however often this is called. argc and argv are
// static too, so they stay valid if the UI library keeps pointers to them; the array ends in null
// like the one main receives.
void EnsureUi() {
    static bool done = [] {
        static int argc = 1;
        static char arg0[] = "bench_menus_page";
        static char* argv[] = {arg0, nullptr};
        return plat::initUi(argc, argv);
    }();
    (void)done;
}

// A data folder holding a Commands.xml of kLines lines: modules, system lines with
// commands, and sub-menus of a few lines each.
const std::string& DataFolder() {
    static const std::string dir = [] {
        const std::string d = plat::joinPath(plat::tempFolder(), "bench_menus_page." + std::to_string(getpid()));
        plat::makeFolders(d);
        const char* modules[] = {"Movies", "Music", "Photos", "TV", "Net Radio", "Web Places"};
        std::string xml = "<commands><menu direction=\"ver\">";
        int n = 0;
        while (n < kLines) {
            // The last digit picks the kind of line: 0 to 5 a module line, 6 and 7 a system line,
            // 8 and 9 a sub-menu. The sub-menu at 8 takes 9 to 12 as inner lines, so the next
            // outer line is 13.
            const int k = n % 10;
            if (k < 6) {
                xml += "<menuline style=\"imageMenuStyleMain\" text=\"Line " + std::to_string(n) + "\" module=\"" +
                       modules[k] + "\" align=\"center\"/>";
                ++n;
            } else if (k < 8) {
                xml += "<menuline text=\"System " + std::to_string(n) +
                       "\" module=\"System\"><program><command function=\"_sys_run_prog_\" command=\"/bin/true\"/>"
                       "<command function=\"_back_\" waittime=\"2\"/></program></menuline>";
                ++n;
            } else {
                xml += "<menuline text=\"Menu " + std::to_string(n) + "\" module=\"\"><submenu title=\"Sub\">";
                ++n;
                for (int i = 0; i < 4 && n < kLines; ++i, ++n)
                    xml += "<menuline text=\"Inner " + std::to_string(n) + "\" module=\"Music\"/>";
                xml += "</submenu></menuline>";
            }
        }
        xml += "</menu></commands>";
        plat::writeFileAtomic(CommandsFilePath(d), xml);
        return d;
    }();
    return dir;
}

plat::DialogTemplate HostTemplate() {
    plat::DialogTemplate t;
    t.cx = 460;
    t.cy = 292;
    return t;
}

void BM_MenusPageInit(benchmark::State& state) {
    EnsureUi();
    const std::string& data = DataFolder();
    plat::Dialog host(HostTemplate());
    // The host window is created once, outside the loop, so its cost is not in the page's time.
    host.createModeless(plat::kNoWindow);
    for (auto _ : state) {
        CMenus page(host.handle());
        // Both folders have to be set before CreatePage, which loads the design and the menu file
        // from them.
        page.m_sInstallFolder = NDX_RESOURCE_DIR;
        page.m_sDataFolder = data;
        page.CreatePage();
        benchmark::DoNotOptimize(page.m_root.m_lines.size());
        // Taking the page down is inside the loop and so part of the measured time.
        page.destroy();
    }
}

void BM_DesignEngineLoad(benchmark::State& state) {
    // Called before the loop so that writing the menu file is not timed.
    const std::string& data = DataFolder();
    for (auto _ : state) {
        // The design, the document and the menu are new in each iteration, so every pass loads and
        // parses again.
        CMenusDesign design;
        design.Load(NDX_RESOURCE_DIR, data, "", "");
        plat::xml::Document doc;
        LoadCommandsFile(data, doc);
        _CMenuStyle menu;
        // Comes after Load because it needs the design folder that Load sets. The element is the
        // "menu" that DataFolder writes directly under the root.
        menu.ReadStyle(doc.documentElement().firstChildElement("menu"), design.m_sDesignFolder, nullptr, 0);
        benchmark::DoNotOptimize(menu.m_lines.size());
    }
}

BENCHMARK(BM_MenusPageInit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DesignEngineLoad)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
