/*
 * Drives the media-player control by dispatch id and turns its events into notifications. Init
 * creates the hidden dialog, whose OnInitDialog makes the control and installs the hooks, and then
 * takes the control's dispatch reference; from there Part fetches the controls, settings, playlist
 * or media object anew for each call. Events run the other way: the control's site calls the
 * dialog's handlers, which reach the engine through m_pEngine, and the engine posts them on. Get,
 * Put and Call absorb null objects and failed calls, so without a control a read through them
 * gives a default and a command does nothing.
 */
#include "WMPEngine.h"

#include <cmath>

#include "plat/base/text.h"

namespace ketmusic {

namespace {
using plat::InvokeKind;

// The control's members.
constexpr plat::DispId kURL = 1, kClose = 3, kControls = 4, kSettings = 5, kCurrentMedia = 6, kNetwork = 7,
                       kPlayState = 10, kCurrentPlaylist = 13, kFullScreen = 21, kEnableContextMenu = 22,
                       kUiMode = 23, kNewMedia = 42;
// The ids are grouped by the object that answers them: this line goes to the object from
// Part(kControls), the next to Part(kSettings), then come media items and the playlist. An id sent
// to another object would not reach the member meant here.
constexpr plat::DispId kPlay = 51, kStop = 52, kPause = 53, kCurrentPosition = 56, kPlayItem = 63;
constexpr plat::DispId kMute = 104, kVolume = 107;
constexpr plat::DispId kSourceURL = 751, kDuration = 757, kGetItemInfo = 761, kName = 764;
constexpr plat::DispId kCount = 201, kClear = 205, kAppendItem = 207, kRemoveItem = 208, kMoveItem = 209,
                       kItem = 212;
// The network object (`IWMPNetwork`).
constexpr plat::DispId kBufferingProgress = 808, kFrameRate = 810, kBitRate = 812;
// Its events.
constexpr plat::DispId kPlayStateChange = 5101, kClick = 6505, kDoubleClick = 6506, kKeyDown = 6507, kKeyUp = 6508;

constexpr plat::MessageId kGetDlgCode = 0x0087;
constexpr plat::LResult kWantAllKeys = 4;
// Position units in one second, so one unit is 100 ns and 90 seconds are 900,000,000.
constexpr int64_t kSecond = 10'000'000;
constexpr double kStepSeconds = 5;

// Returns the fallback itself on failure, not v, since a failed call may have left something in v.
// A missing control therefore reads as 0, false or an empty string.
template <class T>
T Get(plat::Dispatch* p, plat::DispId id, T fallback = T{}) {
    T v = fallback;
    if (!p || plat::failed(plat::invokeHelper<T>(p, id, InvokeKind::PropertyGet, &v))) return fallback;
    return v;
}
template <class V>
void Put(plat::Dispatch* p, plat::DispId id, V&& v) {
    if (p) plat::invokeHelper<plat::Variant>(p, id, InvokeKind::PropertyPut, nullptr, std::forward<V>(v));
}
template <class... A>
void Call(plat::Dispatch* p, plat::DispId id, A&&... a) {
    if (p) plat::invokeHelper<plat::Variant>(p, id, InvokeKind::Method, nullptr, std::forward<A>(a)...);
}

// Built in memory, so the dialog needs no resource. Sizes are in dialog units, which depend on the
// font set below, and WS_POPUP without a caption or border leaves just the client area.
plat::DialogTemplate PlayerTemplate() {
    plat::DialogTemplate t;
    t.id = CWMWindow::IDD;
    t.cx = 326;
    t.cy = 94;
    t.style = plat::WS_POPUP | plat::DS_SETFONT;
    t.fontFace = "MS Shell Dlg";
    t.fontPoints = 8;
    return t;
}

// An argument that is absent reads as 0. deref() is needed because an event may pass its argument
// by reference.
int16_t ShortArg(std::span<plat::Variant> a, size_t i) {
    int16_t v = 0;
    if (i < a.size()) plat::VariantTraits<int16_t>::read(a[i].deref(), v);
    return v;
}
} // namespace

// Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole string comes
// back. In C:\Music\a.mp3 the last separator is at 8 and the result is a.mp3; a path ending in a
// separator gives an empty string.
std::string MediaFileName(const std::string& sPath) { return sPath.substr(sPath.find_last_of("/\\") + 1); }

// ---- COcx1 ----

bool COcx1::Create(plat::Window& parent, int nId, const plat::Rect& r) {
    // The site wants a width and height where Rect holds edges: 10, 20, 110, 70 becomes 10, 20,
    // 100, 50.
    return plat::succeeded(m_Site.create(kClsid, parent.handle(), nId, {r.left, r.top, r.width(), r.height()}));
}

void COcx1::DestroyWindow() { m_Site.destroy(); }

void COcx1::MoveWindow(const plat::Rect& r) {
    if (plat::Window* w = plat::Window::fromHandle(Handle())) w->move(r);
}

bool COcx1::GetFullScreen() const { return Get<bool>(m_Site.control(), kFullScreen); }
void COcx1::SetFullScreen(bool bOn) { Put(m_Site.control(), kFullScreen, bOn); }
void COcx1::SetEnableContextMenu(bool bOn) { Put(m_Site.control(), kEnableContextMenu, bOn); }
void COcx1::SetUiMode(const std::string& sMode) { Put(m_Site.control(), kUiMode, sMode); }

// ---- CWMWindow ----

CWMWindow::CWMWindow() : plat::Dialog(PlayerTemplate()) {
    onMessage(plat::WM_SIZE, &CWMWindow::OnSize);
    onMessage(plat::WM_TIMER, &CWMWindow::OnTimer);
    // A non-zero answer says the background is already erased, which avoids a flash behind the
    // control.
    onMessage(plat::WM_ERASEBKGND, [](plat::WParam, plat::LParam) { return plat::LResult(1); });
    onMessage(kGetDlgCode, [](plat::WParam, plat::LParam) { return kWantAllKeys; });
    onMessage(plat::WM_KEYDOWN, [this](plat::WParam w, plat::LParam) {
        if (m_pEngine) m_pEngine->OnKeyDown(int(w));
        return plat::LResult(0);
    });
    // Handlers are attached before the control exists, so events raised during its creation have
    // somewhere to go. m_pEngine is still null then, hence the test in each handler.
    plat::ControlSite& site = m_Player.Site();
    site.onEvent(kPlayStateChange, [this](std::span<plat::Variant> a) {
        int32_t s = 0;
        if (!a.empty()) plat::VariantTraits<int32_t>::read(a[0].deref(), s);
        OnPlayStateChange(s);
    });
    // Serves both key down and key up, so a press and release reported by the control reach the
    // engine as two key notifications.
    const auto key = [this](std::span<plat::Variant> a) {
        if (m_pEngine) m_pEngine->OnKeyDown(ShortArg(a, 0));
    };
    site.onEvent(kKeyDown, key);
    site.onEvent(kKeyUp, key);
    site.onEvent(kClick, [this](std::span<plat::Variant>) {
        if (m_pEngine) m_pEngine->OnClick();
    });
    site.onEvent(kDoubleClick, [this](std::span<plat::Variant>) {
        if (m_pEngine) m_pEngine->OnDoubleClick();
    });
}

CWMWindow::~CWMWindow() { DestroyWindow(); }

bool CWMWindow::Create() { return createModeless(plat::kNoWindow); }

bool CWMWindow::OnInitDialog() {
    plat::Dialog::OnInitDialog();
    m_Player.Create(*this, IDC_PLAYER, mapDialogRect({0, 0, 325, 94}));
    m_Player.SetUiMode("none");
    m_Player.SetEnableContextMenu(true);
    // The hooks come last because they ask this window about the control's full-screen state,
    // which needs the control in place.
    InstallHooks(this);
    return true;
}

// The hooks go first so that none acts on a window being torn down, then the control, then the
// dialog around it. Close and both destructors lead here, so it must bear being called again;
// exists() guards the repeated destroy.
void CWMWindow::DestroyWindow() {
    RemoveHooks(this);
    m_Player.DestroyWindow();
    if (exists()) destroy();
}

bool CWMWindow::preTranslateMessage(plat::Message& msg) {
    // The dialog wants every key: none is taken by the dialog manager (Enter, Escape, Tab).
    return plat::Window::preTranslateMessage(msg);
}

// The flag falls first, so FullScreenArmed() already answers false while the steps below change
// windows and focus. Focus can be given back only to a window that has a plat::Window object.
void CWMWindow::EndFullScreen() {
    m_bFullScreen = false;
    m_Player.SetFullScreen(false);
    show(plat::SW_HIDE);
    if (m_hSavedActive) plat::setForegroundWindow(m_hSavedActive);
    if (m_hSavedFocus)
        if (plat::Window* w = plat::Window::fromHandle(m_hSavedFocus)) w->setFocus();
}

// The active and focused windows are recorded before anything is shown, since showing could change
// them. The flag stays false until kArmTimer fires 1000 ms later, so the hooks do not count the
// window as full screen while the control is still switching.
void CWMWindow::BeginFullScreen() {
    m_hSavedActive = plat::getForegroundWindow();
    m_hSavedFocus = plat::getFocus();
    m_bFullScreen = false;
    show(plat::SW_SHOWNOACTIVATE);
    m_Player.SetFullScreen(true);
    m_Player.SetEnableContextMenu(true);
    setTimer(kArmTimer, kArmMs);
}

// The engine hears of the change before the window is hidden. The test is for visibility, not full
// screen, so a stop also hides a window shown at a rectangle.
void CWMWindow::OnPlayStateChange(int32_t nState) {
    if (m_pEngine) m_pEngine->OnPlayStateChange(nState);
    if (nState == CWMPEngine::kStateStopped && isVisible()) EndFullScreen();
}

plat::LResult CWMWindow::OnSize(plat::WParam, plat::LParam) {
    m_Player.MoveWindow(clientRect());
    return 0;
}

plat::LResult CWMWindow::OnTimer(plat::WParam w, plat::LParam l) {
    if (w != kArmTimer) return defaultProc(plat::WM_TIMER, w, l);
    // A window timer repeats until it is killed, so it is removed after its first tick.
    m_bFullScreen = true;
    killTimer(kArmTimer);
    return 0;
}

// ---- CWMPEngine ----

CWMPEngine::~CWMPEngine() { m_Window.DestroyWindow(); }

plat::DispatchRef CWMPEngine::Part(plat::DispId id) const { return Get<plat::DispatchRef>(m_Player.get(), id); }

// The control's live state, unlike the remembered m_bPlaying. Without a control it is 0, which
// equals none of the three state constants.
int CWMPEngine::PlayState() const { return Get<int32_t>(m_Player.get(), kPlayState); }

double CWMPEngine::Position() const { return Get<double>(Part(kControls).get(), kCurrentPosition); }

void CWMPEngine::SetPosition(double dSeconds) const { Put(Part(kControls).get(), kCurrentPosition, dSeconds); }

// Focus is saved because creating the dialog can take it. The engine pointer is set only after
// Create, so events during creation are dropped, and m_Player comes last because the control is
// made inside Create.
void CWMPEngine::Init() {
    const plat::WindowHandle hFocus = plat::getFocus();
    m_Window.Create();
    m_Window.m_pEngine = this;
    m_Window.show(plat::SW_HIDE);
    if (hFocus)
        if (plat::Window* w = plat::Window::fromHandle(hFocus)) w->setFocus();
    m_Player = m_Window.m_Player.GetControlUnknown();
}

// Clearing and stopping need m_Player, so they come first; the reference is then released before
// the window that hosts the control goes.
void CWMPEngine::Close() {
    Call(Part(kCurrentPlaylist).get(), kClear);
    if (PlayState() != kStateStopped) Call(Part(kControls).get(), kStop);
    m_Player = nullptr;
    m_Window.DestroyWindow();
}

int CWMPEngine::FindItem(const std::string& sPath, plat::DispatchRef* pItem) const {
    const std::string file = MediaFileName(plat::trim(NormalizeMediaPath(sPath)));
    const plat::DispatchRef list = Part(kCurrentPlaylist);
    const int32_t n = Get<int32_t>(list.get(), kCount);
    for (int32_t i = 0; i < n; ++i) {
        plat::DispatchRef item;
        if (plat::failed(plat::invokeHelper(list.get(), kItem, InvokeKind::PropertyGet, &item, i)) || !item) continue;
        const std::string name = Get<std::string>(item.get(), kName);
        // The item's name has to occur inside the file name, with matching case: an item named
        // Blue is found for C:\Music\Blue.mp3. The empty-name test is needed because an empty
        // string is found in any text.
        if (!name.empty() && file.find(name) != std::string::npos) {
            if (pItem) *pItem = item;
            return i;
        }
    }
    return -1;
}

void CWMPEngine::OnQueueAdd(const std::string& sPath) {
    const std::string p = plat::trim(NormalizeMediaPath(sPath));
    if (p.empty()) return;
    plat::DispatchRef media;
    // The playlist takes media objects, not paths, so the control first makes one from the path.
    plat::invokeHelper(m_Player.get(), kNewMedia, InvokeKind::Method, &media, p);
    Call(Part(kCurrentPlaylist).get(), kAppendItem, media);
}

void CWMPEngine::OnQueueRemove(const std::string& sPath) {
    plat::DispatchRef item;
    if (FindItem(sPath, &item) >= 0) Call(Part(kCurrentPlaylist).get(), kRemoveItem, item);
}

void CWMPEngine::MoveFile(const std::string& sPath, int nIndex) {
    const int at = FindItem(sPath, nullptr);
    if (at >= 0) Call(Part(kCurrentPlaylist).get(), kMoveItem, int32_t(at), int32_t(nIndex));
}

// Empties the list and stops as Close does, but keeps the control and window for further use.
void CWMPEngine::OnQueueEmpty() {
    Call(Part(kCurrentPlaylist).get(), kClear);
    if (PlayState() != kStateStopped) Call(Part(kControls).get(), kStop);
}

// Finds the current item by comparing names, so of two items with equal names the first one's
// index is returned. -1 means there is no current media or no match.
int CWMPEngine::GetCurrentIndex() {
    const plat::DispatchRef current = Part(kCurrentMedia);
    if (!current) return -1;
    const std::string name = Get<std::string>(current.get(), kName);
    const plat::DispatchRef list = Part(kCurrentPlaylist);
    const int32_t n = Get<int32_t>(list.get(), kCount);
    for (int32_t i = 0; i < n; ++i) {
        plat::DispatchRef item;
        if (plat::succeeded(plat::invokeHelper(list.get(), kItem, InvokeKind::PropertyGet, &item, i)) && item &&
            Get<std::string>(item.get(), kName) == name)
            return i;
    }
    return -1;
}

void CWMPEngine::PlayFile(const std::string& sPath) {
    const std::string p = plat::trim(NormalizeMediaPath(sPath));
    if (p.empty()) return;
    const std::string file = MediaFileName(p);
    const plat::DispatchRef list = Part(kCurrentPlaylist);
    const plat::DispatchRef controls = Part(kControls);
    plat::DispatchRef chosen;
    const int32_t n = Get<int32_t>(list.get(), kCount);
    for (int32_t i = 0; i < n && !chosen; ++i) {
        plat::DispatchRef item;
        if (plat::failed(plat::invokeHelper(list.get(), kItem, InvokeKind::PropertyGet, &item, i)) || !item) continue;
        // Compares file names without folder or case, so D:\x\Song.MP3 matches a queued song.mp3.
        // Reusing the queued item keeps its place in the list, and the control runs on from there.
        if (plat::iequals(MediaFileName(Get<std::string>(item.get(), kSourceURL)), file)) chosen = item;
    }
    if (!chosen) {
        plat::invokeHelper(m_Player.get(), kNewMedia, InvokeKind::Method, &chosen, p);
        // A file that was not queued is appended, so GetCurrentIndex can find it in the list
        // afterwards.
        Call(list.get(), kAppendItem, chosen);
    }
    Call(controls.get(), kPlayItem, chosen);
    m_bPlaying = true;
    PostNotify(kNotifyPlaying, 0);
}

// kPauseResume plays from whatever state, and kPausePause pauses a control that is stopped as well
// as one that is playing. A mode that is neither acts as a toggle between playing and paused and
// does nothing when stopped.
void CWMPEngine::Pause(int nMode) {
    const int s = PlayState();
    if (s != kStatePaused && nMode != kPauseResume) {
        if (s == kStatePlaying || nMode == kPausePause) {
            Call(Part(kControls).get(), kPause);
            PostNotify(kNotifyPaused, 0);
        }
    } else {
        Call(Part(kControls).get(), kPlay);
        PostNotify(kNotifyPlaying, 0);
    }
}

void CWMPEngine::Stop(bool bNotify) {
    if (PlayState() != kStateStopped) {
        Call(Part(kControls).get(), kStop);
        m_bPlaying = false;
    }
    // Sent even when nothing was playing, so the control lets go of its media in either case. With
    // bNotify false the listener is not told.
    Call(m_Player.get(), kClose);
    if (bNotify) PostNotify(kNotifyStopped, 0);
}

int64_t CWMPEngine::GetPos(int64_t& nTotal) {
    // Whole seconds, as the control counts them.
    nTotal = int64_t(Get<double>(Part(kCurrentMedia).get(), kDuration)) * kSecond;
    // The cast cuts the fraction before the multiplication: 63.9 seconds become 63, then
    // 630,000,000.
    return int64_t(Position()) * kSecond;
}

// Divides as double, so fractions survive: 25,000,000 becomes 2.5 seconds.
void CWMPEngine::SetPos(int64_t nPos) { SetPosition(double(nPos) / double(kSecond)); }
void CWMPEngine::Forward() { SetPosition(Position() + kStepSeconds); }
// From 3 seconds a step back would give -2; max holds it at 0.
void CWMPEngine::Backward() { SetPosition(std::max(0.0, Position() - kStepSeconds)); }

void CWMPEngine::SetVolume(int nVolume) { Put(Part(kSettings).get(), kVolume, int32_t(nVolume)); }
int CWMPEngine::GetVolume() { return Get<int32_t>(Part(kSettings).get(), kVolume); }
void CWMPEngine::SetMute(bool bMute) { Put(Part(kSettings).get(), kMute, bMute); }
bool CWMPEngine::IsMute() { return Get<bool>(Part(kSettings).get(), kMute); }

void CWMPEngine::OnKeyDown(int nKey) { PostNotify(kNotifyKey, nKey); }
void CWMPEngine::OnClick() { PostNotify(kNotifyClick, 0); }
void CWMPEngine::OnDoubleClick() { PostNotify(kNotifyDoubleClick, 0); }

void CWMPEngine::OnPlayStateChange(int nState) {
    if (nState == kStateStopped) {
        // The end of the file: told like the pollers tell it. A stop the engine asked for
        // itself (Stop cleared the flag first) is no end of a file.
        const bool wasPlaying = m_bPlaying;
        // Cleared once the old value is copied, so a second stopped event posts no second end.
        m_bPlaying = false;
        if (wasPlaying) PostNotify(kNotifyEnded, kNotifyEnded);
        return;
    }
    // Set for any state but stopped, paused included, so IsPlaying() stays true through a pause.
    m_bPlaying = true;
    if (nState == kStatePlaying) PostNotify(kNotifyPlaying, 0);
}

// A width and height of 0 together mean hide. Otherwise the window is raised without taking
// activation, and the size change reaches the control through OnSize.
void CWMPEngine::ShowWindow(int x, int y, int w, int h) {
    m_Window.m_bFullScreen = false;
    if (w == 0 && h == 0) {
        m_Window.show(plat::SW_HIDE);
        return;
    }
    m_Window.setWindowPos(plat::HWND_TOP, x, y, w, h, plat::SWP_NOACTIVATE | plat::SWP_SHOWWINDOW);
}

void CWMPEngine::FullScreen() { m_Window.BeginFullScreen(); }

// Asks the control and not the armed flag, so the answer does not wait for the timer.
bool CWMPEngine::IsFullScreen() { return m_Window.m_Player.GetFullScreen(); }

bool CWMPEngine::CheckEventComplete() { return PlayState() == kStateStopped; }

std::string CWMPEngine::GetAttribute(const std::string& sName) {
    std::string value;
    if (plat::failed(plat::invokeHelper(Part(kCurrentMedia).get(), kGetItemInfo, InvokeKind::Method, &value, sName)))
        return {};
    return value;
}

// Neither sets m_bPlaying nor posts anything; both follow when the control reports its state.
void CWMPEngine::PlayURL(const std::string& sUrl) { Put(m_Player.get(), kURL, NormalizeMediaPath(sUrl)); }

long CWMPEngine::GetNetBitRate() { return Get<int32_t>(Part(kNetwork).get(), kBitRate); }
long CWMPEngine::GetNetBufferState() { return Get<int32_t>(Part(kNetwork).get(), kBufferingProgress); }
long CWMPEngine::GetNetFrameRate() { return Get<int32_t>(Part(kNetwork).get(), kFrameRate); }

} // namespace ketmusic
