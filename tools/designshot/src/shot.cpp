#include "designshot/shot.h"

#include <fstream>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/app.h"
#include "app/mainframe.h"
#include "design/colors.h"
#include "design/viewpaint.h"
#include "plat/base/text.h"
#include "plat/gfx/canvas.h"
#include "plat/gfx/qt.h"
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

bool RenderDesignShot(const ShotOptions& opt, plat::Image& out, std::string& error, plat::Rect* menuRect) {
    if (menuRect) *menuRect = {};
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
    // The program's built-in logo, which the frame gives the main view after every load.
    if (plat::Image logo = CKetTVPVRApp::LoadPngResource(202); !logo.isNull()) {
        frame.m_pLogoImage = std::make_unique<plat::Image>(std::move(logo));
        frame.AddMainScreenLogo();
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
    if (menuRect && view->m_menu.m_bVisible) *menuRect = view->m_menu.m_rcItem;
    frame.m_pCurrentView = nullptr;
    return true;
}

ShotDiff CompareShots(const plat::Image& actual, const plat::Image& reference) {
    ShotDiff out;
    out.sameSize = !actual.isNull() && !reference.isNull() && actual.size() == reference.size();
    if (!out.sameSize) return out;
    const int w = actual.width(), h = actual.height();
    out.allowed = static_cast<long>(w) * h / 200;
    // Read in place, row by row: full-screen renders are compared many times in a run, and
    // copies of them would cost far more than the comparison. Both hold premultiplied pixels,
    // so a pixel stored alike is alike; others are told apart by the largest distance of a
    // channel (A, R, G, B) of their plain colours.
    const QImage& a = plat::toQImage(actual);
    const QImage& b = plat::toQImage(reference);
    const auto distance = [](QRgb pa, QRgb pb) {
        if (pa == pb) return 0;
        const QRgb ua = qUnpremultiply(pa), ub = qUnpremultiply(pb);
        int d = 0;
        for (int shift = 0; shift < 32; shift += 8)
            d = std::max(d, std::abs(int((ua >> shift) & 0xFF) - int((ub >> shift) & 0xFF)));
        return d;
    };
    const auto row = [](const QImage& img, int y) { return reinterpret_cast<const QRgb*>(img.constScanLine(y)); };
    const size_t rowBytes = static_cast<size_t>(w) * sizeof(QRgb);
    for (int y = 0; y < h; ++y) {
        const QRgb *ra = row(a, y), *rb = row(b, y);
        if (std::memcmp(ra, rb, rowBytes) == 0) continue;
        for (int x = 0; x < w; ++x)
            if (distance(ra[x], rb[x]) > 8) ++out.differing;
    }
    if (out.matches()) return out;
    out.picture = plat::Image(w, h);
    QImage& pic = plat::toQImage(out.picture);
    for (int y = 0; y < h; ++y) {
        const QRgb *ra = row(a, y), *rb = row(b, y);
        auto* rp = reinterpret_cast<QRgb*>(pic.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int d = distance(ra[x], rb[x]);
            const int grey = std::min(255, d * 16);
            rp[x] = d > 8 ? qRgb(255, 0, 0) : qRgb(grey, grey, grey);  // opaque: stored as it is
        }
    }
    return out;
}
