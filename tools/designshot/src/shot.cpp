#include "designshot/shot.h"

#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <filesystem>
#include <fstream>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/app.h"
#include "app/details.h"
#include "app/mainframe.h"
#include "app/viewsetup.h"
#include "skin/htpcmenu.h"
#include "design/colors.h"
#include "design/datarec.h"
#include "design/viewpaint.h"
#include "plat/base/text.h"
#include "plat/gfx/canvas.h"
#include "plat/gfx/qt.h"
#include "plat/ui/loop.h"
#include "records/guidetime.h"
#include "skin/popups.h"
#include "skin/srchkeyboard.h"
#include "skin/transbar.h"
#include "shelltv/epgview.h"
#include "skin/tvtransport.h"
#include "tvctrl/ztvctrl_ids.h"
#include "plat/com/variant.h"
#include "store/language.h"

namespace {

struct SampleRec : _CDataRec {
    std::map<std::string, std::string> values;
    std::string FormatText(std::string_view templ, int index) override {
        std::string s = _CDataRec::FormatText(templ, index);
        for (const auto& [k, v] : values) s = plat::replaceAll(s, "[%" + k + "%]", v);
        return s;
    }
    // A picture element whose data names a value ("[%image%]"): the picture file it holds.
    std::shared_ptr<const plat::Image> GetImage(std::string_view name, std::string_view, int, bool& bKept) override {
        bKept = false;
        std::string key(name);
        if (key.size() > 4 && key.starts_with("[%") && key.ends_with("%]")) key = key.substr(2, key.size() - 4);
        const auto it = values.find(key);
        return it == values.end() || it->second.empty() ? nullptr : LoadImageBitmap(it->second);
    }
};

}  // namespace

namespace {
void PinClock(const std::map<std::string, std::string>& rec);
}  // namespace

std::vector<std::map<std::string, std::string>> ReadSampleRecords(const std::string& path) {
    std::vector<std::map<std::string, std::string>> out;
    std::ifstream in(path);
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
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
        std::string value = line.substr(eq + 1);
        // A picture lies beside the file that names it.
        const std::string name = line.substr(0, eq);
        if ((name == "image" || name == "video") && !value.empty() && value[0] != '/') value = folder + value;
        out.back()[line.substr(0, eq)] = std::move(value);
    }
    return out;
}

namespace {

// A frame of the screen's size on the install folder's design list: the chosen design and
// colours loaded (with a base colour when given), the program's built-in logo given to the
// main view as the frame does after every load. No language file is read: every key shows as
// its own English text. False with the reason in error.
bool LoadShotDesign(CMainFrame& frame, const ShotOptions& opt, const std::string& dataFolder, std::string& error) {
    frame.m_sInstallFolder = opt.install;
    frame.m_sDataFolder = dataFolder;
    frame.m_sMainSettingsPath = opt.install + "/Nuvadex.xml";
    const plat::Rect screen{0, 0, opt.width, opt.height};
    frame.m_rcClient = screen;
    frame.m_fontState.rcWindow = screen;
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
    if (plat::Image logo = CKetTVPVRApp::LoadPngResource(202); !logo.isNull()) {
        frame.m_pLogoImage = std::make_unique<plat::Image>(std::move(logo));
        frame.AddMainScreenLogo();
    }
    return true;
}

}  // namespace

bool RenderDesignShot(const ShotOptions& opt, plat::Image& out, std::string& error, plat::Rect* menuRect) {
    if (menuRect) *menuRect = {};
    if (opt.width <= 0 || opt.height <= 0) {
        error = "screen size must be positive";
        return false;
    }
    // The clock texts show the sample record's time (a fixed one without it).
    if (!opt.records.empty()) {
        auto recs = ReadSampleRecords(opt.records);
        PinClock(recs.empty() ? std::map<std::string, std::string>{} : recs.front());
    } else {
        PinClock({});
    }
    struct Unpin {
        ~Unpin() { SetGuideNowForTesting(0); }
    } unpin;
    CMainFrame frame;
    const plat::Rect screen{0, 0, opt.width, opt.height};
    if (!LoadShotDesign(frame, opt, opt.install, error)) return false;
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

namespace {

// The frame of the frame shots: its creation and destruction handling are left out (they
// start the services of a running shell), and its own message boxes answer at once.
class ShotFrame : public CMainFrame {
public:
    int PopMessage(const std::string&, int, plat::WindowHandle) override { return 1; }
};

// The sample records as a list view's provider: its rows, and the record the details show.
class SampleProvider : public CDataProvider {
public:
    SampleProvider(CMainFrame& frame, _CViewPanel& view, const std::vector<std::map<std::string, std::string>>& recs)
        : m_frame(frame), m_view(view) {
        for (const auto& r : recs) {
            auto rec = std::make_unique<SampleRec>();
            rec->values = r;
            m_rows.push_back(std::move(rec));
        }
    }
    int GetDataCount(int) override { return static_cast<int>(m_rows.size()); }
    _CDataRec* GetDataRec(int index, int) override {
        return index >= 0 && index < GetDataCount(0) ? m_rows[static_cast<size_t>(index)].get() : nullptr;
    }
    _CBasicPanelStyle* GetViewPanel() override {
        return m_view.m_mainPanels.empty() ? nullptr : &m_view.m_mainPanels[static_cast<size_t>(m_view.m_nMainPanel)];
    }
    bool OnSelChanged(int index, int) override {
        if (index >= 0 && index < GetDataCount(0)) {
            auto copy = std::make_unique<SampleRec>();
            copy->values = m_rows[static_cast<size_t>(index)]->values;
            m_frame.SetSelectedRecord(copy.release());  // the frame owns its selection
        }
        return true;
    }

private:
    CMainFrame& m_frame;
    _CViewPanel& m_view;
    std::vector<std::unique_ptr<SampleRec>> m_rows;
};

// The clock the clock texts show: the sample record's "systime" ("HH:MM") on 15 December 2026.
void PinClock(const std::map<std::string, std::string>& rec) {
    int h = 20, m = 41;
    if (auto it = rec.find("systime"); it != rec.end()) (void)std::sscanf(it->second.c_str(), "%d:%d", &h, &m);
    SetGuideNowForTesting(GuideTimeFromFields(2026, 12, 15, h, m));
}

// The sample guide of opt.guide loaded into the frame: its line-up (the guide's own channels),
// their programmes on the pinned clock's day, a booking on the first tuner for each "book=rec"
// and a series rule for each "book=series". The id of the channel to open on goes to channel.
bool LoadSampleGuide(CMainFrame& frame, const std::string& path, std::string& channel, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "no sample guide " + path;
        return false;
    }
    // Local midnight of the pinned clock's day: the times are the ones the grid shows.
    plat::LocalTime midnight = GuideToLocal(GuideNow());
    midnight.hour = midnight.minute = midnight.second = midnight.millisecond = 0;
    const GuideTime day = LocalToGuide(midnight);
    int select = 0;
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        line = plat::trim(line);
        if (line.empty() || line[0] == '#') continue;
        const auto bad = [&](const char* what) {
            error = plat::strprintf("%s:%d: %s", path.c_str(), lineNo, what);
            return false;
        };
        int number = 0, used = 0;
        if (std::sscanf(line.c_str(), "select %d", &select) == 1) continue;
        if (std::sscanf(line.c_str(), "channel %d %n", &number, &used) == 1 && used > 0) {
            auto c = std::make_unique<CChannelTrans>();
            c->m_Channel.m_nNumber = number;
            c->m_Channel.m_sId = plat::strprintf("c%d", number);
            c->m_Channel.m_sDesc = line.substr(static_cast<size_t>(used));
            frame.m_arGuideChannels.push_back(std::move(c));
            continue;
        }
        int hh = 0, mm = 0, minutes = 0;
        if (std::sscanf(line.c_str(), "%d:%d %d %n", &hh, &mm, &minutes, &used) != 3 || used == 0 || minutes <= 0)
            return bad("neither a channel nor a programme");
        if (frame.m_arGuideChannels.empty()) return bad("a programme before the first channel");
        CChannelTrans& c = *frame.m_arGuideChannels.back();
        std::vector<std::string> fields = plat::split(line.substr(static_cast<size_t>(used)), '|');
        auto p = std::make_unique<CProgData>();
        p->m_sProgName = plat::trim(fields.front());
        p->m_start = day + (hh * 60 + mm) * 60;
        p->m_end = p->m_start + minutes * 60;
        std::string book;
        for (size_t i = 1; i < fields.size(); ++i) {
            const std::string f = plat::trim(fields[i]);
            const size_t eq = f.find('=');
            const std::string key = f.substr(0, eq), value = eq == std::string::npos ? std::string() : f.substr(eq + 1);
            if (key == "genre") p->m_arCategories.push_back(value);
            else if (key == "episode") p->m_sProgSubTitle = value;
            else if (key == "desc") p->m_sProgDesc = value;
            else if (key == "book" && (value == "rec" || value == "series")) book = value;
            else return bad("an unknown field");
        }
        if (book == "rec") {
            CRecItem r;
            r.m_sChannelID = c.m_Channel.m_sId;
            r.m_sProgName = p->m_sProgName;
            r.m_start = p->m_start;
            r.m_end = p->m_end;
            r.m_nCapIndex = 0;
            r.MakeId();
            frame.m_arTunerSchedules[0].push_back(r);
        } else if (book == "series") {
            CSerItem rule;
            rule.m_sChannelID = c.m_Channel.m_sId;
            rule.m_sProgName = p->m_sProgName;
            rule.m_start = p->m_start;
            rule.m_end = p->m_end;
            frame.m_arSeries.push_back(rule);
        }
        c.m_arProgs.push_back(std::move(p));
    }
    if (frame.m_arGuideChannels.empty()) {
        error = "no channel in the sample guide " + path;
        return false;
    }
    channel.clear();
    for (const auto& c : frame.m_arGuideChannels)
        if (c->m_Channel.m_nNumber == select) channel = c->m_Channel.m_sId;
    frame.m_pCurChannels = &frame.m_arGuideChannels;
    return true;
}

// A top-level popup's picture over the frame's, where it stands.
void DrawOver(plat::Image& out, plat::Window& frame, plat::Window& popup) {
    if (!popup.exists() || !popup.isVisible()) return;
    const plat::Rect fr = frame.windowRect(), pr = popup.windowRect();
    const plat::Image pic = popup.renderToImage();
    plat::Canvas dc(out);
    dc.drawImage(pic, pr.offset(-fr.left, -fr.top), {}, 1.0, false);
}

// Runs what the windows posted themselves (layouts, first rows, keys to their fields).
void RunPosted() {
    for (int round = 0; round < 50; ++round) {
        plat::Message m;
        if (!plat::peekMessage(m)) break;
        plat::dispatchMessage(m);
    }
}

// The TV control of the transport bar's picture: a timeshift buffer from the top of the hour
// of the pinned clock to now, played 90 seconds behind live.
class ShotTVControl final : public plat::Dispatch {
public:
    explicit ShotTVControl(int64_t bufferSeconds) : m_buffer(bufferSeconds) {}
    plat::HResult invoke(plat::DispId id, plat::InvokeKind, std::span<plat::Variant> args,
                         plat::Variant* result) override {
        if ((id != ztvctrl_id::kGetTimeshiftPosition && id != ztvctrl_id::kGetFilePosition) || args.size() != 4)
            return plat::DISP_E_MEMBERNOTFOUND;
        constexpr int64_t kUnits = 10'000'000;
        const int64_t latest = m_buffer * kUnits, current = std::max<int64_t>(m_buffer - 90, 0) * kUnits;
        const int64_t v[] = {0, latest, current, latest};
        for (size_t i = 0; i < 4; ++i) args[i].deref() = plat::Variant(v[i]);
        if (result) *result = plat::Variant(int16_t(0));
        return plat::S_OK;
    }

private:
    int64_t m_buffer;
};

// The TV view as the transport bar asks it: its full-screen window (the video, black here)
// and its TV control; the bar's actions do nothing in a picture.
class ShotTV final : public CTVTransport {
public:
    ShotTV(plat::Window& window, plat::DispatchRef control) : m_window(window), m_control(std::move(control)) {}
    plat::Window* GetWindow() override { return &m_window; }
    CTVOsdSink* OsdSink() override { return nullptr; }
    bool ComposesOsd() override { return false; }
    plat::DispatchRef TVControl() override { return m_control; }
    bool PlaysFile() override { return false; }
    void PlayPause() override {}
    void ReturnToLive() override {}
    void SkipBack() override {}
    void SkipForward() override {}
    void ChannelUp() override {}
    void ChannelDown() override {}
    const CChannelTransArray* Channels() override { return nullptr; }
    const CChannelData* CurrentChannel() override { return nullptr; }
    void SetChannel(int, const CChannelData&) override {}
    void StoreCurrentChannel(int) override {}
    void ShowProgramInfo(int) override {}

private:
    plat::Window& m_window;
    plat::DispatchRef m_control;
};

// Live TV full screen with the transport bar the TV view opens after a transport action: the
// TV view's window over the frame (black where the video plays), the bar's own window at its
// bottom as the view places it, playing, the fade-in over.
bool DrawTransportBar(plat::Image& out, CMainFrame& frame, const std::map<std::string, std::string>& rec,
                      std::string& error) {
    const plat::Rect screen = frame.windowRect();
    plat::Window tvWnd;
    plat::CreateParams tc;
    tc.className = "NuvadexDesignShotTV";
    tc.style = plat::WS_POPUP | plat::WS_VISIBLE;
    tc.rect = screen;
    tc.parent = frame.handle();
    tc.background = 0;
    if (!tvWnd.create(tc)) {
        error = "the TV view's window could not be made";
        return false;
    }
    int minutes = 41;
    if (auto it = rec.find("systime"); it != rec.end()) {
        int hh = 0, mm = 0;
        if (std::sscanf(it->second.c_str(), "%d:%d", &hh, &mm) == 2) minutes = mm;
    }
    ShotTV tv(tvWnd, plat::makeObject<ShotTVControl>(std::max(minutes, 2) * 60));
    bool ok = false;
    {
        CProgBar bar(&tv);
        plat::Size size;
        bar.CalcSize(size, &tvWnd);
        plat::CreateParams cp;
        cp.className = "NuvadexProgBar";
        cp.style = plat::WS_POPUP;
        cp.rect = {screen.left, screen.bottom - size.cy, screen.right, screen.bottom};
        cp.parent = tvWnd.handle();
        cp.background = 0;
        if (bar.create(cp)) {
            bar.m_bFading = false;
            bar.Show(10000, kIconPlay, false);
            bar.show(plat::SW_SHOWNA);
            RunPosted();
            out = tvWnd.renderToImage();
            // The video: a still of the record's "video" picture over the whole screen, cut to
            // its shape.
            if (auto it = rec.find("video"); it != rec.end())
                if (const std::shared_ptr<const plat::Image> still = LoadImageBitmap(it->second); still && !still->isNull()) {
                    plat::Rect from = still->rect();
                    const int64_t w = from.width(), h = from.height();
                    if (w * out.height() > h * out.width()) {
                        const int cut = static_cast<int>((w - h * out.width() / out.height()) / 2);
                        from = {from.left + cut, from.top, from.right - cut, from.bottom};
                    } else {
                        const int cut = static_cast<int>((h - w * out.height() / out.width()) / 2);
                        from = {from.left, from.top + cut, from.right, from.bottom - cut};
                    }
                    plat::Canvas dc(out);
                    dc.drawImage(*still, out.rect(), from);
                }
            // Over video the bar's picture is composed with its own alpha (its rounded corners
            // show the video), as the TV view's on-screen display draws it.
            {
                plat::Canvas dc(out);
                const plat::Rect at = bar.windowRect().offset(-tvWnd.windowRect().left, -tvWnd.windowRect().top);
                dc.drawImage(bar.Picture(), plat::Rect::fromSize(at.left, at.top, bar.Picture().width(),
                                                                 bar.Picture().height()), {}, 1.0, false);
            }
            bar.destroy();
            ok = true;
        } else {
            error = "the transport bar's window could not be made";
        }
    }
    tvWnd.destroy();
    return ok;
}

}  // namespace

bool RenderFrameShot(const ShotOptions& opt, plat::Image& out, std::string& error) {
    if (opt.width <= 0 || opt.height <= 0) {
        error = "screen size must be positive";
        return false;
    }
    std::map<std::string, std::string> rec;
    if (!opt.records.empty()) {
        auto recs = ReadSampleRecords(opt.records);
        if (!recs.empty()) rec = recs.front();
    }
    PinClock(rec);
    CKetTVPVRApp app;
    app.m_bWindowMode = false;
    const plat::Rect screen{0, 0, opt.width, opt.height};
    app.m_rcFrame = screen;
    // The frame writes its command menu to its data folder: a folder of its own, removed after.
    const char* tmp = std::getenv("TMPDIR");
    std::string dataTemplate = std::string(tmp && *tmp ? tmp : "/tmp") + "/designshot-XXXXXX";
    if (!mkdtemp(dataTemplate.data())) {
        error = "no data folder could be made";
        return false;
    }
    struct RemoveAfter {
        std::string path;
        ~RemoveAfter() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    } removeData{dataTemplate};
    ShotFrame frame;
    // The command menu keeps the live TV lines only with a tuner in use.
    if (opt.onNow) {
        auto tuner = std::make_unique<CCaptureDevice>();
        tuner->m_sDeviceName = "Tuner";
        tuner->m_bInUse = true;
        frame.m_capDevices.Add(std::move(tuner));
    }
    if (!LoadShotDesign(frame, opt, dataTemplate, error)) return false;
    frame.LoadCommandsXml();
    frame.onMessage(plat::WM_CREATE, {});
    frame.onMessage(plat::WM_DESTROY, {});
    frame.onMessage(plat::WM_CLOSE, {});
    plat::CreateParams cp;
    cp.className = "NuvadexDesignShot";
    cp.style = plat::WS_POPUP;
    cp.rect = screen;
    if (!frame.create(cp)) {
        error = "the frame's window could not be made";
        return false;
    }
    frame.show(plat::SW_SHOW);
    frame.InitMainView(true);
    if (opt.onNow && !rec.empty()) {
        auto now = std::make_unique<SampleRec>();
        now->values = rec;
        frame.SetSelectedRecord(now.release());  // the frame owns its selection
        frame.RefreshDetails();
    }
    // A list view over the main view, as a module opens it: its windows, the sample records
    // in its list, the first of them selected and shown in its details.
    std::unique_ptr<SampleProvider> provider;
    if (!opt.guide.empty()) {
        // The guide grid as the guide command opens it, on the sample guide's channel at the
        // pinned time; a guide list view ("_guide_airings_" …) opened from its selection.
        std::string channel;
        if (!LoadSampleGuide(frame, opt.guide, channel, error)) {
            frame.m_pMenuWnd.reset();
            frame.destroy();
            return false;
        }
        const GuideTime start = GuideNow();
        frame.InitGuideView(&channel, &start, {});
        if (!frame.m_pEPGView || !frame.m_pEPGView->exists()) {
            error = "the guide grid's window could not be made";
            frame.m_pMenuWnd.reset();
            frame.destroy();
            return false;
        }
        // Its first paint selects the programme on now and hands it to the frame, whose
        // details panel shows it in the picture.
        (void)frame.m_pEPGView->renderToImage();
        if (opt.view != "_guide_") {
            frame.InitGuideView(opt.view);
            if (!frame.m_pCurrentView || frame.m_pCurrentView->m_sModule != opt.view) {
                error = "no guide view \"" + opt.view + "\" opened";
                frame.m_pMenuWnd.reset();
                frame.destroy();
                return false;
            }
            // The list's first row selected, its programme in the details.
            if (frame.m_pViewList && frame.m_pViewList->exists()) frame.m_pViewList->setFocus();
            if (frame.m_pCurProvider && frame.m_pCurProvider->GetDataCount(-1) > 0) {
                frame.m_pCurProvider->OnSelChanged(0, 0);
                frame.RefreshDetails();
            }
        }
    } else if (!opt.view.empty() && opt.view != "_mainview_") {
        _CViewPanel* view = frame.FindView(opt.view);
        if (!view) {
            error = "no view \"" + opt.view + "\" in the design";
            frame.m_pMenuWnd.reset();
            frame.destroy();
            return false;
        }
        provider = std::make_unique<SampleProvider>(frame, *view, ReadSampleRecords(opt.records));
        frame.m_pCurrentView = view;
        frame.m_pCurProvider = provider.get();
        frame.m_pViewList = std::make_unique<CViewListWnd>(provider.get(), &frame);
        frame.m_pListWnd = frame.m_pViewList.get();
        if (frame.m_pMenuWnd && frame.m_pMenuWnd->exists()) frame.m_pMenuWnd->show(plat::SW_HIDE);
        frame.BeginNewView(view, true);
        frame.OpenViewWindows(view, 0, 0, false);
        frame.PlaceListWindow(view);
        frame.PlaceTitleWindows(view);
        if (frame.m_pViewList->exists()) frame.m_pViewList->setFocus();
        frame.RepaintNewView(view->m_bShowsTV);
        provider->OnSelChanged(0, 0);
    }
    if (frame.m_pMenuWnd && opt.menuLine > 0)
        for (int i = 0; i < opt.menuLine; ++i) frame.m_pMenuWnd->send(plat::WM_KEYDOWN, plat::VK_DOWN, 0);
    // What the windows posted themselves (layouts, the list's first rows) runs before the picture.
    RunPosted();
    out = frame.renderToImage();
    if (opt.popup == "menu") {
        CPopMenu menu(frame.handle(), frame.FindPanelStyle("popMenu"), true,
                      opt.popupTitle.empty() ? nullptr : opt.popupTitle.c_str());
        for (const std::string& t : opt.popupLines) menu.AddItem(1, t);
        plat::postThreadTask(plat::currentThreadId(), [&] {
            menu.m_wndList.send(plat::WM_KEYDOWN, plat::VK_HOME, 0);
            menu.m_wndList.send(plat::WM_KEYDOWN, plat::VK_DOWN, 0);
            DrawOver(out, frame, menu.m_wndList);
            menu.m_wndList.send(plat::WM_KEYDOWN, plat::VK_ESCAPE, 0);
        });
        (void)menu.DoModal();
    } else if (opt.popup == "message") {
        CPopMessage msg(frame.handle(), opt.popupText, 4);
        plat::postThreadTask(plat::currentThreadId(), [&] {
            DrawOver(out, frame, msg.m_wndMessage);
            msg.m_wndMessage.send(plat::WM_KEYDOWN, plat::VK_ESCAPE, 0);
        });
        (void)msg.DoModal();
    } else if (opt.popup == "keyboard") {
        // The search keyboard as a list view opens it: over the menu window, its entry holding
        // the text typed so far.
        CGenSearch keyboard(opt.popupTitle.empty() ? nullptr : opt.popupTitle.c_str(), opt.popupText.c_str(), 0);
        plat::Window* over = frame.m_pMenuWnd && frame.m_pMenuWnd->exists() ? static_cast<plat::Window*>(frame.m_pMenuWnd.get())
                                                                            : static_cast<plat::Window*>(&frame);
        if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
            error = "the search keyboard's entry fields need a widget application";
        } else if (!keyboard.CreateEx(0, over->windowRect(), frame.handle())) {
            error = "the search keyboard's window could not be made";
        } else {
            keyboard.show(plat::SW_SHOW);
            keyboard.setWindowPos(plat::HWND_TOP, 0, 0, 0, 0, plat::SWP_NOMOVE | plat::SWP_NOSIZE);
            RunPosted();
            DrawOver(out, frame, keyboard);
            // The entry fields are widgets of their own, drawn by Qt: their pictures go over
            // the window's where the fields stand.
            for (plat::Edit* field : {static_cast<plat::Edit*>(&keyboard.m_edit), static_cast<plat::Edit*>(&keyboard.m_edit2)})
                if (field->exists() && field->face()) {
                    const plat::Rect fr = frame.windowRect(), er = field->windowRect();
                    const QImage pic = field->face()->grab().toImage();
                    QPainter p(&plat::toQImage(out));
                    p.drawImage(QRect(er.left - fr.left, er.top - fr.top, er.width(), er.height()), pic);
                }
            keyboard.DestroyWindow();
        }
    } else if (opt.popup == "transport") {
        if (!DrawTransportBar(out, frame, rec, error)) error = error.empty() ? "no transport bar" : error;
    } else if (!opt.popup.empty()) {
        error = "no popup \"" + opt.popup + "\"";
    }
    frame.m_arDetails.clear();
    frame.m_pMenuWnd.reset();
    frame.m_pListWnd = nullptr;
    frame.m_pViewList.reset();
    frame.m_pCurProvider = nullptr;
    frame.destroy();
    SetGuideNowForTesting(0);
    return error.empty();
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
