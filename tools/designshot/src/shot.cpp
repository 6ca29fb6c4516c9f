#include "designshot/shot.h"

#include <fstream>

#include "app/mainframe.h"
#include "design/viewpaint.h"
#include "plat/base/text.h"
#include "plat/gfx/canvas.h"

namespace {

struct SampleRec : _CDataRec {
    std::map<std::string, std::string> values;
    std::string FormatText(std::string_view templ, int index) override {
        std::string s = _CDataRec::FormatText(templ, index);
        for (const auto& [k, v] : values) s = plat::replaceAll(s, "[%" + k + "%]", v);
        return s;
    }
};

}  // namespace

std::vector<std::map<std::string, std::string>> ReadSampleRecords(const std::string& path) {
    std::vector<std::map<std::string, std::string>> out;
    std::ifstream in(path);
    std::string line;
    bool open = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') {
            open = open && !line.empty();
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        if (!open) out.emplace_back();
        open = true;
        out.back()[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
}

bool RenderDesignShot(const ShotOptions& opt, plat::Image& out, std::string& error) {
    if (opt.width <= 0 || opt.height <= 0) {
        error = "screen size must be positive";
        return false;
    }
    CMainFrame frame;
    frame.m_sInstallFolder = opt.install;
    frame.m_sDataFolder = opt.install;
    frame.m_sMainSettingsPath = opt.install + "/Nuvadex.xml";
    const plat::Rect screen{0, 0, opt.width, opt.height};
    frame.m_rcClient = screen;
    frame.m_fontState.rcWindow = screen;
    frame.LoadDesignList();
    const std::string design = opt.design.empty() ? frame.m_sDefaultDesign : opt.design;
    if (!frame.LoadDesign(design, "")) {
        error = "design \"" + design + "\" could not be loaded";
        return false;
    }
    _CViewPanel* view = frame.FindView(opt.view);
    if (!view) {
        error = "no view \"" + opt.view + "\" in the design";
        return false;
    }
    frame.m_pCurrentView = view;
    SampleRec rec;
    if (!opt.records.empty()) {
        auto recs = ReadSampleRecords(opt.records);
        if (!recs.empty()) rec.values = recs.front();
    }
    out = plat::Image(opt.width, opt.height);
    plat::Canvas dc(out);
    PaintView(dc, *view, screen, opt.records.empty() ? nullptr : &rec);
    frame.m_pCurrentView = nullptr;
    return true;
}
