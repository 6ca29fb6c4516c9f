// The internet radio provider (see radioprovider.h): its records, the saved-stations file,
// the outputs, the display order, the list interface, pick lists and page variables, the
// output controls and the worker. The commands are in radiocommands.cpp.
#include "media/radioprovider.h"

#include <algorithm>
#include <cstdlib>

#include "app/app.h"
#include "app/mainframe.h"
#include "app/musicview.h"
#include "design/frame.h"
#include "design/templates.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/dialog/common.h"
#include "plat/registry/profile.h"
#include "plat/ui/messages.h"
#include "plat/xml/dom.h"
#include "plat/xml/writer.h"
#include "providers/datawnd.h"
#include "providers/dispatch.h"
#include "skin/srchkeyboard.h"
#include "stationseek/StationSeek.h"
#include "store/audiodevdefs.h"

namespace {

constexpr const char* kStationsFile = "ZidOraza.xml";
// These two describe the single output that LoadDevices falls back to when no usable definition is
// found.
constexpr const char* kDefaultDevice = "DirectSound Default";
constexpr const char* kDefaultDisplay = "Default";

std::string Dec(int32_t v) { return plat::strprintf("%d", v); }

// Replaces each occurrence of the variable. The value is worked out by the caller even when the
// template does not use it, so costly values need their own test first, as [%selstatus%] has in
// FormatText.
void Put(std::string& s, std::string_view var, const std::string& value) {
    if (s.find(var) != std::string::npos) s = plat::replaceAll(s, var, value);
}

// The part before the first hyphen without trailing blanks and the part after it without
// leading blanks; without a hyphen nothing and the whole title.
std::pair<std::string, std::string> SplitTitle(const std::string& title) {
    // Only the first hyphen splits: "Artist - Song" gives "Artist" and "Song", while "A-B - C"
    // gives "A" and "B - C".
    const size_t dash = title.find('-');
    if (dash == std::string::npos) return {std::string(), title};
    std::string artist = title.substr(0, dash), rest = title.substr(dash + 1);
    while (!artist.empty() && (artist.back() == ' ' || artist.back() == '\t')) artist.pop_back();
    // When only blanks follow the hyphen, find_first_not_of gives npos and the erase empties the
    // whole rest.
    rest.erase(0, rest.find_first_not_of(" \t"));
    return {artist, rest};
}

}  // namespace

// --- the record -------------------------------------------------------------------------------

std::string CRadioRec::FormatText(std::string_view templ, int index) {
    std::string s(templ);
    // A marker already in the text means the caller marked the template and resolves its optional
    // blocks too; doing either here again would process the same text twice.
    const bool wasMarked = s.find("^s[%") != std::string::npos;
    if (!wasMarked) MarkTemplateVariables(s);
    s = _CDataRec::FormatText(s, index);
    CRadioProvider* p = CRadioProvider::FrameRadio();
    Put(s, "[%name%]", m_sName);
    if (s.find("[%selstatus%]") != std::string::npos) {
        // "2" is the playing station and wins over the rest; "1" is a search result that is also
        // among the saved stations; "0" is anything else. In the saved list a station is therefore
        // "0" or "2", never "1".
        std::string state = "0";
        if (p && p->m_hStationLib.loaded() && !m_sURL.empty() && m_sURL == p->PlayingURL()) state = "2";
        else if (p && !p->m_bSavedList && p->FindSaved(m_sURL) >= 0) state = "1";
        Put(s, "[%selstatus%]", state);
    }
    // The playing station's title follows the stream.
    if (p && !m_sURL.empty() && m_sURL == p->PlayingURL()) {
        // An MSN station shows its name as the title, any other asks the library. The answer is
        // stored in the record, so it stays there after the station stops; when the library has no
        // answer the old title remains.
        if (p->PlaysMSN()) {
            m_sTitle = m_sName;
        } else if (auto title = p->Export<stationseek::GetCurTitleFn>("GetCurTitle")) {
            // The zeroed buffer and strnlen bound the text even when the library fills all 256
            // bytes without a terminator.
            char buffer[256] = {};
            if (title(p->m_nDevice, buffer)) m_sTitle = std::string(buffer, strnlen(buffer, sizeof buffer));
        }
    }
    // Split only now, since the lines above may just have changed the title.
    const auto [artist, titleOnly] = SplitTitle(m_sTitle);
    Put(s, "[%title%]", m_sTitle);
    Put(s, "[%artistonly%]", artist);
    Put(s, "[%titleonly%]", titleOnly);
    Put(s, "[%filename%]", titleOnly);
    Put(s, "[%position%]", m_sPosition);
    Put(s, "[%total%]", m_sTotal);
    Put(s, "[%bitrate%]", plat::strprintf("%dkbps", m_iBitrate));
    // A page number or count of 0 is shown as 1 here, so a record reads "1" of "1" before there
    // are pages.
    Put(s, "[%curpage%]", Dec(p && p->m_nPage ? p->m_nPage : 1));
    Put(s, "[%numpages%]", Dec(p && p->m_nPages ? p->m_nPages : 1));
    if (!wasMarked) ResolveOptionalBlocks(s);
    return s;
}

// --- the worker -------------------------------------------------------------------------------

CRadioWorker::~CRadioWorker() { Stop(); }

// Carries out the work on the worker thread while the calling thread keeps serving messages, and
// returns only once the work is done. The work may therefore capture the caller's locals by
// reference. If the thread can't be started, the work runs directly on the caller.
void CRadioWorker::Run(const std::function<void()>& work) {
    if (!IsRunning() && !Start(-1)) {
        work();
        return;
    }
    {
        // The flag is cleared before the wake: cleared afterwards, it could wipe out the "done" of
        // a quick task and the loop below would wait forever. The thread id tells DoWork whom to
        // wake.
        std::lock_guard lock(m_lock);
        m_task = work;
        m_uiThread = plat::currentThreadId();
        m_bDone = false;
    }
    Wake();
    plat::LoopOptions o;
    // Keys and mouse messages are thrown away during the wait, so the user can't start a second
    // command on top of this one; all other messages are dispatched, which keeps the windows
    // painting.
    o.filter = [](const plat::Message& m) {
        const bool input = (m.message >= plat::WM_KEYFIRST && m.message <= plat::WM_KEYLAST) ||
                           (m.message >= plat::WM_MOUSEFIRST && m.message <= plat::WM_MOUSELAST);
        return input ? plat::FilterAction::Drop : plat::FilterAction::Dispatch;
    };
    // The library's own limits end every call (the network's time-outs); the loop goes on
    // meanwhile. A loop that is ending waits without serving.
    while (!m_bDone.load())
        if (plat::runUntil([this] { return m_bDone.load(); }, o) == plat::LoopResult::Quit)
            while (!m_bDone.load()) PauseUnlessStopped(5);
}

// Takes the task out under the lock but runs it without the lock, so a long library call holds
// nobody up.
void CRadioWorker::DoWork() {
    std::function<void()> task;
    plat::ThreadId ui{};
    {
        std::lock_guard lock(m_lock);
        task = std::move(m_task);
        m_task = nullptr;
        ui = m_uiThread;
    }
    // A wake without a task leaves the flag as it is, since nobody's work has been finished.
    if (!task) return;
    task();
    ++m_nTasks;
    // Set before the wake, so that the waiting loop finds its condition true when it looks again.
    m_bDone = true;
    plat::wakeThread(ui);
}

// --- construction -----------------------------------------------------------------------------

CRadioProvider::CRadioProvider(std::string componentsFolder, std::string dataFolder)
    : m_sComponents(std::move(componentsFolder)), m_sDataFolder(std::move(dataFolder)) {
    // The setting is stored as 0 for name order and 1 for bitrate order, the reverse of the flag;
    // the destructor writes it back the same way.
    m_bSortByName = plat::appProfile().getInt("Settings", "RadioSort", 0) == 0;
    // LoadDevices leaves at least one output in the list, which is what makes front() valid below.
    LoadDevices();
    m_nDevice = 0;
    m_pDevice = &m_aDevices.front();
}

CRadioProvider::~CRadioProvider() {
    // The worker goes first, so that no task is still using the library or this object while they
    // are taken apart.
    m_worker.Stop();
    if (m_pKeyboard && m_pKeyboard->exists()) m_pKeyboard->DestroyWindow();
    m_pKeyboard.reset();
    plat::appProfile().writeInt("Settings", "RadioSort", m_bSortByName ? 0 : 1);
    if (m_hStationLib.loaded()) {
        // Playback must end while the library is still loaded, as the function called here lives
        // inside it.
        if (auto stop = Export<stationseek::StopFn>("Stop")) stop(m_nDevice);
        m_hStationLib.unload();
    }
}

CMainFrame* CRadioProvider::Frame() const {
    // A frame set on the provider takes precedence over the application's design frame. The result
    // may be null, so callers test it.
    return m_pFrame ? m_pFrame : dynamic_cast<CMainFrame*>(GetDesignFrame());
}

CRadioProvider* CRadioProvider::FrameRadio() {
    // Records hold no pointer to their provider and find it this way when they format themselves;
    // null when there is no main frame or it holds another kind of provider.
    auto* f = dynamic_cast<CMainFrame*>(GetDesignFrame());
    return f ? dynamic_cast<CRadioProvider*>(f->m_pRadioProvider.get()) : nullptr;
}

bool CRadioProvider::LoadLibrary() {
    // Repeated calls are cheap: a library that is loaded stays loaded until the destructor.
    if (m_hStationLib.loaded()) return true;
    if (m_sComponents.empty()) return false;
    // The file's name may be spelled in another case on disk, which matters on a case-sensitive
    // file system.
    const std::string path = plat::resolveCaseInsensitive(plat::joinPath(m_sComponents, "StationSeek.so"));
    return m_hStationLib.load(path);
}

std::string CRadioProvider::ClientKey() {
    // The frame's client key: the application's two values joined by "#"; none while both are
    // empty (nothing is built in).
    const CKetTVPVRApp* app = GetApp();
    if (!app || (app->m_sClientKeyName.empty() && app->m_sClientKeyCode.empty())) return {};
    return app->m_sClientKeyName + "#" + app->m_sClientKeyCode;
}

// Rebuilds the outputs from the definitions file, taking only those marked for use, and selects
// the first. A missing file, or one with nothing in use, still ends with one default output.
void CRadioProvider::LoadDevices() {
    std::vector<CAudioDevDef> defs;
    if (!m_sDataFolder.empty() && ReadAudioDevDefs(AudioDevDefsPath(m_sDataFolder), &defs)) {
        m_aDevices.clear();
        for (const CAudioDevDef& d : defs)
            if (d.m_bUse) m_aDevices.push_back({d.m_sDevice, d.m_sName, {}});
    }
    if (m_aDevices.empty()) m_aDevices.push_back({kDefaultDevice, kDefaultDisplay, {}});
    // A blank display name is filled in only when exactly one output lacks it; with two or more
    // blank ones all stay blank, as the same name would not tell them apart.
    int unnamed = 0;
    for (const CRadioDeviceRec& d : m_aDevices) unnamed += d.m_sDisplay.empty() ? 1 : 0;
    if (unnamed == 1)
        for (CRadioDeviceRec& d : m_aDevices)
            if (d.m_sDisplay.empty()) d.m_sDisplay = kDefaultDisplay;
    // The pointer refers into the vector, so it has to be set again after the vector was rebuilt.
    m_nDevice = 0;
    m_pDevice = &m_aDevices.front();
}

// --- the saved stations -----------------------------------------------------------------------

std::string CRadioProvider::StationsPath() const { return plat::joinPath(m_sDataFolder, kStationsFile); }

// Reads into a local list first, so a missing or unreadable file returns false and leaves the
// stations in memory untouched.
bool CRadioProvider::LoadStations() {
    if (m_sDataFolder.empty()) return false;
    plat::xml::Document doc;
    if (!doc.load(plat::resolveCaseInsensitive(StationsPath()))) return false;
    std::vector<CRadioRec> stations;
    for (const plat::xml::Node& n : doc.documentElement().childElements("station")) {
        CRadioRec r;
        r.m_sName = n.attributeOr("name");
        r.m_sTitle = n.attributeOr("title");
        r.m_sURL = n.attributeOr("url");
        // Any source other than "msn", including a missing one, counts as 0, and StationsText
        // writes that back as "shoutcast".
        r.m_nSource = n.attributeOr("source") == "msn" ? 1 : 0;
        const std::string rate = n.attributeOr("bitrate");
        char* end = nullptr;
        const long v = std::strtol(rate.c_str(), &end, 10);
        // The whole text must be a number that fits 32 bits: "128" gives 128, while "128k", an
        // empty text or an overflowing value gives 0.
        r.m_iBitrate = !rate.empty() && end && *end == 0 && v >= INT32_MIN && v <= INT32_MAX ? static_cast<int32_t>(v) : 0;
        stations.push_back(std::move(r));
    }
    // The view points into the old records, so it is emptied before they are replaced. It stays
    // empty until SortStations runs, which the caller has to see to.
    m_aSavedView.clear();
    m_aSaved = std::move(stations);
    return true;
}

// Writes the attributes that LoadStations reads, in the order of the stored records and not in the
// displayed order, so sorting the list never changes the file's sequence.
std::string CRadioProvider::StationsText() const {
    plat::xml::TextWriter w;
    w.declaration().line("<stations>");
    for (const CRadioRec& r : m_aSaved)
        w.raw("\t<station")
            .raw(" name=\"").escaped(r.m_sName).raw("\"")
            .raw(" title=\"").escaped(r.m_sTitle).raw("\"")
            .raw(" url=\"").escaped(r.m_sURL).raw("\"")
            .raw(" source=\"").raw(r.m_nSource == 1 ? "msn" : "shoutcast").raw("\"")
            .raw(plat::strprintf(" bitrate=\"%d\" />", r.m_iBitrate))
            .newline();
    w.line("</stations>");
    return w.latin1();
}

// Without a data folder nothing is written and nothing is logged; a failed write is logged. Either
// way the stations in memory stay as they are.
bool CRadioProvider::SaveStations() {
    if (m_sDataFolder.empty()) return false;
    // Other programs may read the file at any time: it is replaced whole.
    if (!plat::writeFileAtomic(StationsPath(), StationsText())) {
        if (CMainFrame* f = Frame()) f->LogMessage("The saved radio stations could not be written to " + StationsPath());
        return false;
    }
    return true;
}

// The URL identifies a station and is compared exactly, case included; the first match counts.
int CRadioProvider::FindSaved(const std::string& url) const {
    for (size_t i = 0; i < m_aSaved.size(); ++i)
        if (m_aSaved[i].m_sURL == url) return static_cast<int>(i);
    return -1;
}

// Builds the displayed order as pointers and leaves the records where they are. It must run again
// after records are added or removed, because that can move them and leave the pointers dangling.
void CRadioProvider::SortStations() {
    auto build = [this](std::vector<CRadioRec>& records, std::vector<CRadioRec*>& view) {
        view.clear();
        for (CRadioRec& r : records) {
            auto at = view.end();
            if (m_bSortByName) {
                at = std::find_if(view.begin(), view.end(),
                                  [&](const CRadioRec* x) { return plat::icompare(x->m_sName, r.m_sName) > 0; });
            } else {
                // A record goes before the first one with a lower bitrate, so equals keep their
                // stored order: 64, 128a, 128b becomes 128a, 128b, 64. The name order treats equal
                // names the same way.
                at = std::find_if(view.begin(), view.end(), [&](const CRadioRec* x) { return x->m_iBitrate < r.m_iBitrate; });
            }
            view.insert(at, &r);
        }
    };
    // Both views are rebuilt together, so switching between saved and found stations needs no new
    // sort.
    build(m_aSaved, m_aSavedView);
    build(m_aFound, m_aFoundView);
}

// --- the list interface -----------------------------------------------------------------------

int CRadioProvider::GetDataCount(int) { return static_cast<int>(CurrentList().size()); }

// The provider keeps ownership of the record; the pointer holds only until the stations are loaded
// or searched anew.
_CDataRec* CRadioProvider::GetDataRec(int nIndex, int) {
    std::vector<CRadioRec*>& list = CurrentList();
    if (nIndex < 0 || static_cast<size_t>(nIndex) >= list.size()) return nullptr;
    return list[static_cast<size_t>(nIndex)];
}

int CRadioProvider::GetItemState(int nIndex) {
    auto* r = static_cast<CRadioRec*>(GetDataRec(nIndex, -1));
    if (!r) return kItemPlain;
    const std::string playing = PlayingURL();
    // In the saved list only the playing station stands out. Among search results a playing
    // station and a saved one get the same mark. The test for an empty URL keeps a station without
    // a URL from counting as playing when nothing is.
    if (m_bSavedList) return !playing.empty() && r->m_sURL == playing ? kItemCurrent : kItemPlain;
    return (!playing.empty() && r->m_sURL == playing) || FindSaved(r->m_sURL) >= 0 ? kItemMarked : kItemPlain;
}

void CRadioProvider::InitData() {
    if (!LoadLibrary()) {
        if (CMainFrame* f = Frame()) f->LogMessage("The internet radio library could not be loaded: " + m_hStationLib.error());
        return;
    }
    if (m_bSavedList) {
        plat::WaitCursor wait;
        // The result is not needed: if loading fails, the list shows the stations already in
        // memory. Search results are not reloaded, only sorted.
        LoadStations();
    }
    SortStations();
    ResetList();
}

bool CRadioProvider::OnSelChanged(int nIndex, int) {
    auto* r = static_cast<CRadioRec*>(GetDataRec(nIndex, -1));
    if (!r) return false;
    // The frame gets a copy of its own, since the record in the list disappears when the stations
    // are reloaded.
    if (CMainFrame* f = Frame()) f->SetSelectedRecord(new CRadioRec(*r));
    return true;
}

void CRadioProvider::GetRecTypes(std::vector<std::string>& arTypes) { arTypes.push_back("IRadioDataRec"); }

std::string CRadioProvider::FormatText(std::string_view sText, CFeedInfo*) {
    std::string s(sText);
    // Page variables outside the records show the plain numbers, so 0 appears as "0" here.
    Put(s, "[%curpage%]", Dec(m_nPage));
    Put(s, "[%numpages%]", Dec(m_nPages));
    Put(s, "[%device_name%]", m_pDevice ? m_pDevice->m_sDisplay : std::string());
    return s;
}

std::string CRadioProvider::GetPickListId(std::string_view sFunc) {
    // The ids run opposite to the flag: "_radio_playing_" stands for not playing. ChangePickList
    // reads them the same way round, so both must be changed together.
    if (sFunc == "_radio_play_mode_") return m_bPlaying ? "_radio_stopped_" : "_radio_playing_";
    if (sFunc == "_radio_items_sort_type_") return m_bSortByName ? "_title_" : "_bitrate_";
    if (sFunc == "_page_action_prev_") return m_nPage < 2 ? "_page_no_prev_" : "_page_prev_";
    // On page 2 of 5 there is a next page, on page 5 of 5 there is none, and neither is there
    // while either number is still 0.
    if (sFunc == "_page_action_next_")
        return m_nPage < m_nPages && m_nPage != 0 && m_nPages != 0 ? "_page_next_" : "_page_no_next_";
    return {};
}

void CRadioProvider::ChangePickList(std::string_view sFunc, std::string_view sID) {
    if (sFunc == "_radio_play_mode_") {
        // By the reversed ids this choice stops the radio. The output's station URL is cleared as
        // well, so it no longer names a station.
        if (sID == "_radio_playing_") {
            StopPlaying();
            if (m_pDevice) m_pDevice->m_rStation.m_sURL.clear();
        } else {
            // Only the flag is set here; this branch starts no playback itself.
            m_bPlaying = true;
        }
    } else if (sFunc == "_radio_items_sort_type_") {
        m_bSortByName = sID == "_title_";
        // The view has to be rebuilt before the list window returns to its top, or it would show
        // the old order.
        SortStations();
        ResetList();
    } else if (sFunc == "_page_action_prev_") {
        // The page never goes below 1, and the same source is searched again for the new page.
        if (m_nPage > 1) {
            --m_nPage;
            SearchStations(m_nSearchSource, {}, false);
        }
    } else if (sFunc == "_page_action_next_") {
        if (m_nPage < m_nPages) {
            ++m_nPage;
            SearchStations(m_nSearchSource, {}, false);
        }
    }
}

// --- the frame's windows ----------------------------------------------------------------------

CGenDataWnd* CRadioProvider::ListWindow() const {
    // Null when there is no frame or when its list window is of another kind.
    CMainFrame* f = Frame();
    return f ? dynamic_cast<CGenDataWnd*>(f->m_pListWnd) : nullptr;
}

int CRadioProvider::ListCursor() const {
    // Without a list window the cursor counts as 0, so CursorRecord then gives the first record,
    // or null for an empty list.
    CGenDataWnd* l = ListWindow();
    return l ? l->m_nCurIndex : 0;
}

CRadioRec* CRadioProvider::CursorRecord() { return static_cast<CRadioRec*>(GetDataRec(ListCursor(), -1)); }

void CRadioProvider::RepaintList() {
    if (CGenDataWnd* l = ListWindow(); l && l->exists()) {
        l->invalidate();
        l->update();
    }
}

void CRadioProvider::ResetList() {
    if (CGenDataWnd* l = ListWindow()) {
        if (l->exists()) {
            l->ResetView();
        } else {
            // A list without a real window has no view to reset, so its positions are zeroed
            // directly; ListCursor then starts at the first record.
            l->m_nTopRow = l->m_nCurIndex = l->m_nCursorRow = l->m_nCursorCol = 0;
        }
    }
}

CMusicView* CRadioProvider::NowPlaying() const {
    CMainFrame* f = Frame();
    // Needs an existing window, while NowPlayingPlayer below needs only an attached player; one
    // can be there without the other.
    return f && f->m_pMusicView && f->m_pMusicView->HasWindow() ? f->m_pMusicView.get() : nullptr;
}

CMusicDispatch* CRadioProvider::NowPlayingPlayer() const {
    CMainFrame* f = Frame();
    return f && f->m_pMusicView && f->m_pMusicView->m_Player.IsAttached() ? &f->m_pMusicView->m_Player : nullptr;
}

// --- the output controls ----------------------------------------------------------------------

namespace {

// The shared output controls over the current output: an MSN station through the
// now-playing window's music player, any other through the library's player of the output.
template <class Fn, class R>
R WithOutput(CRadioProvider& p, R none, Fn fn) {
    // Put together afresh for each call, so the control always reaches the output and kind of
    // station that are current at that moment.
    CRadioOutput out;
    out.m_pLibrary = &p.m_hStationLib;
    out.m_nRadioDevice = out.m_nMusicDevice = p.m_nDevice;
    out.m_nStationType = p.PlaysMSN() ? 1 : 0;
    out.m_pMusic = p.NowPlayingPlayer();
    // An MSN station without the window's player has nothing to answer.
    if (out.m_nStationType == 1 && !out.m_pMusic) return none;
    return fn(out);
}

}  // namespace

std::optional<int16_t> CRadioProvider::AddDevice(const std::string& device) {
    auto add = Export<stationseek::AddDeviceFn>("AddDevice");
    // No value means that the library does not offer the function, which callers can tell from any
    // number the library itself returns.
    if (!add) return std::nullopt;
    return add(device.c_str());
}

void CRadioProvider::ToggleMute() {
    // The comma turns the call's result into the 0 that WithOutput needs as a return type; it
    // carries no meaning.
    WithOutput(*this, 0, [](CRadioOutput& o) { return o.ToggleMute(), 0; });
}

void CRadioProvider::VolumeUp() {
    WithOutput(*this, 0, [](CRadioOutput& o) { return o.VolumeUp(), 0; });
}

void CRadioProvider::VolumeDown() {
    WithOutput(*this, 0, [](CRadioOutput& o) { return o.VolumeDown(), 0; });
}

void CRadioProvider::PlayCurrent() {
    if (m_hStationLib.loaded()) OnCommand("_radio_play_", 0);
}

bool CRadioProvider::GetPosition(int64_t* position, int64_t* total) {
    // Zeroed first, so the caller has defined values even when no output answers.
    if (position) *position = 0;
    if (total) *total = 0;
    return WithOutput(*this, false, [&](CRadioOutput& o) { return o.GetLocation(position, total); });
}

int32_t CRadioProvider::GetBufferState() {
    return WithOutput(*this, 0, [](CRadioOutput& o) { return o.GetBufferState(); });
}
