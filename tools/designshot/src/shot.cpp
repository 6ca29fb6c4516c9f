#include "designshot/shot.h"

#include <fstream>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "app/mainframe.h"
#include "design/colors.h"
#include "design/viewpaint.h"
#include "plat/base/text.h"
#include "plat/gfx/canvas.h"
#include "store/language.h"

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
    // No language file is read: every key shows as its own English text.
    frame.m_pLanguage = std::make_unique<CLanguage>();
    if (!opt.baseColor.empty() && !ColorFromText(opt.baseColor, frame.m_arBaseColors[0])) {
        error = "base colour \"" + opt.baseColor + "\" is not r,g,b";
        return false;
    }
    frame.LoadDesignList();
    const std::string design = opt.design.empty() ? frame.m_sDefaultDesign : opt.design;
    if (!frame.LoadDesign(design, opt.colors)) {
        error = "design \"" + design + "\" could not be loaded";
        return false;
    }
    _CViewPanel* view = opt.style.empty() ? frame.FindView(opt.view) : frame.FindPanelStyle(opt.style);
    if (!view) {
        error = opt.style.empty() ? "no view \"" + opt.view + "\" in the design"
                                  : "no style \"" + opt.style + "\" in the design";
        return false;
    }
    if (opt.selected >= 0 && !view->m_details.empty())
        view->m_details.front().m_buttons.m_nCurrent = opt.selected;
    if (!opt.colors.empty() && !plat::iequals(frame.m_sDesignColor, opt.colors)) {
        error = "no colour set \"" + opt.colors + "\" in the design";
        return false;
    }
    frame.m_pCurrentView = view;
    view->m_sCurTitle = frame.Translate(view->m_sTitle);  // the page title, as the frame sets it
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

ShotDiff CompareShots(const plat::Image& actual, const plat::Image& reference) {
    ShotDiff out;
    out.sameSize = !actual.isNull() && !reference.isNull() && actual.size() == reference.size();
    if (!out.sameSize) return out;
    // Whole rows of 32-bit pixels (B, G, R, A), compared channel by channel.
    const std::vector<uint8_t> a = actual.toBits(32), b = reference.toBits(32);
    std::vector<uint8_t> diff(a.size());
    for (size_t p = 0; p + 3 < a.size(); p += 4) {
        int d = 0;
        for (size_t c = 0; c < 4; ++c) d = std::max(d, std::abs(int(a[p + c]) - int(b[p + c])));
        const uint8_t grey = static_cast<uint8_t>(std::min(255, d * 16));
        if (d > 8) ++out.differing;
        diff[p] = d > 8 ? 0 : grey;
        diff[p + 1] = d > 8 ? 0 : grey;
        diff[p + 2] = d > 8 ? 255 : grey;
        diff[p + 3] = 255;
    }
    out.picture = plat::Image::fromBits(actual.width(), actual.height(), 32, diff.data());
    out.allowed = static_cast<long>(actual.width()) * actual.height() / 200;
    return out;
}
