/*
 * Runs one player window at a time for a host: App starts the object on first use, one of the Show
 * methods replaces any existing player with a new window, and Start then begins playback in it.
 * The host's notify message decides between full screen and a place inside the shell's frame, and
 * the later calls act on whichever player has a window. Menu drawing borrows the shell's design
 * manager for one call at a time, and the red-keyed images go through MakeMask before
 * DrawTransparent can use them. Only the trace file's writers take a lock.
 */
#include "KetDVDPlayerApp.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/base/time.h"
#include "plat/gfx/canvas.h"
#include "plat/registry/registry.h"
#include "plat/media/filters.h"
#include "plat/ui/loop.h"
#include "plat/ui/shared_memory.h"
#include "plat/xml/dom.h"
#include "plat/xml/dom_dispatch.h"
#include "store/language.h"
#include "trace/tracelog.h"
#include "video/OsdBlock.h"
#include "FilterUtil.h"

namespace ketdvd {

namespace {

// Counted in bytes, without the line feed that Trace adds after the cut.
constexpr size_t kMaxTraceLine = 255;
constexpr int32_t kFrameMargin = 4;  // the sizing frame's width and height

// One lock for every writer of the trace file.
std::mutex& TraceLock() {
    // A local static is built on the first call, and the language makes that safe between threads,
    // so the lock exists however early the first trace comes.
    static std::mutex m;
    return m;
}

std::string TrimBlanks(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

} // namespace

// An id other than 373 and 374 gives a null image, which InitInstance tests for before it makes a
// mask.
plat::Image IndicatorImage(int id) {
    // Pure red is the transparent colour; the marks are white.
    constexpr plat::Argb kRed = 0xFFFF0000, kWhite = 0xFFFFFFFF;
    if (id == 373) {  // 15 x 25: a right-pointing triangle (a line opens a sub-menu)
        plat::Image img(15, 25);
        img.fill(kRed);
        for (int y = 2; y <= 22; ++y) {
            // reach is the first column not painted. Row 2 gives 3, so nothing is drawn; row 12
            // gives 13, so columns 3 to 12 are white; row 22 is back at 3. The marks therefore
            // cover rows 3 to 21.
            const int reach = 3 + (y <= 12 ? y - 2 : 22 - y);
            for (int x = 3; x < std::min(15, reach); ++x) img.setArgb(x, y, kWhite);
        }
        return img;
    }
    if (id == 374) {  // 25 x 32: an up and a down triangle (a line opens a pick list)
        plat::Image img(25, 32);
        img.fill(kRed);
        // Both triangles grow from their tips: r = 0 sets one pixel in rows 3 and 28, and r = 10
        // sets columns 2 to 22 in rows 13 and 18.
        for (int r = 0; r < 11; ++r)
            for (int x = 12 - r; x <= 12 + r; ++x) {
                img.setArgb(x, 3 + r, kWhite);
                img.setArgb(x, 28 - r, kWhite);
            }
        return img;
    }
    return {};
}

// ---- on-screen bitmaps and the data provider ----

CBitmapHolder* CBitmapHolders::Find(const std::string& name) const {
    // The pointer handed out is borrowed. Each holder is allocated on its own, so it stays valid
    // when the list grows, and it ends with Clear or with the list.
    for (const auto& h : m_items)
        if (h->name == name) return h.get();
    return nullptr;
}

// A holder is added only after Find has failed, and that is what keeps the names unique. A new
// holder has just its name set; the caller fills in the rest.
CBitmapHolder& CBitmapHolders::Get(const std::string& name) {
    if (CBitmapHolder* h = Find(name)) return *h;
    m_items.push_back(std::make_unique<CBitmapHolder>());
    m_items.back()->name = name;
    return *m_items.back();
}

plat::HResult CDVDDataProvider::GetDataValue(std::string sName, std::string* sValue) {
    if (!sValue) return plat::E_POINTER;
    // Outside a drawing call there is no panel to ask: every value is empty.
    *sValue = m_pSource ? m_pSource->GetDataValue(sName) : std::string();
    return plat::S_OK;
}

// The block is opened once just to see whether it exists, because a missing block and an
// unreadable one are treated differently. A missing block leaves an earlier bitmap of that name as
// it was. An unreadable one still updates the holder, whose old image is replaced by a null one.
void CKetDVDPlayerApp::SetBitmap(const std::string& name, int32_t len, int32_t x, int32_t y, int32_t w, int32_t h,
                                 int32_t trans) {
    COsdBitmapBits bits;
    plat::SharedMemory probe;
    if (!probe.open(name, false)) return;  // no such block: nothing changes
    probe.close();
    plat::Image image;
    if (ReadOsdBlock(name, len, &bits)) image = ImageFromOsdBits(bits);
    CBitmapHolder& holder = m_bitmaps.Get(name);
    holder.bitmap = std::move(image);
    holder.length = len;
    // Kept as edges, not as a size: x 10 and w 100 give left 10 and right 110.
    holder.rect = plat::Rect{x, y, x + w, y + h};
    holder.transparency = trans;
}

void CKetDVDPlayerApp::SetBitmapEx(plat::Dispatch* picture, const std::string& name, int32_t len, int32_t x,
                                   int32_t y, int32_t w, int32_t h, int32_t trans) {
    // The picture's image is taken over; a picture object of another kind gives no bitmap.
    plat::Image image;
    // The cast also gives null for a null picture. Unlike SetBitmap, nothing returns early here,
    // so the holder is created or updated in every case.
    if (auto* p = dynamic_cast<CNDXPicture*>(picture)) image = p->Take();
    CBitmapHolder& holder = m_bitmaps.Get(name);
    holder.bitmap = std::move(image);
    holder.length = len;
    holder.rect = plat::Rect{x, y, x + w, y + h};
    holder.transparency = trans;
}

// ---- decoder catalogues ----

namespace {

// The position of a row is the index that DecoderData takes, so moving rows changes what a
// caller's index means. The found flags are written by CheckDecoders and shared by the whole
// process. The closing row with null names must stay last, because RowCount stops there.
CDecoderRow g_dvdVideo[] = {
    {"Sonic Cinemaster Decoder", "Sonic Cinemaster® DS Video Decoder", false},
    {"Ulead MPEG Decoder", "Ulead MPEG Video Decoder", false},
    {"NVidia Decoder", "NVIDIA Video Decoder", false},
    {"CyberLink Decoder", "CyberLink Video/SP Decoder", false},
    {"InterVideo Decoder", "InterVideo Video Decoder", false},
    {"Moonlight Elecard Decoder", "Moonlight-Elecard MPEG2 Video Decoder", false},
    {"Sony Decoder", "Sony Mpeg Video Decoder", false},
    {"DScaler Video Decoder", "DScaler Mpeg2 Video Decoder", false},
    {"Elecard Decoder", "Elecard MPEG-2 Video Decoder", false},
    {"Microsoft Decoder", "Microsoft MPEG-2 Video Decoder", false},
    {nullptr, nullptr, false},
};
CDecoderRow g_dvdAudio[] = {
    {"Sonic Cinemaster Decoder", "Sonic Cinemaster® DS Audio Decoder", false},
    {"Ulead MPEG Decoder", "Ulead MPEG Audio Decoder", false},
    {"NVidia Decoder", "NVIDIA Audio Decoder", false},
    {"CyberLink Decoder", "CyberLink Audio Decoder", false},
    {"InterVideo Decoder", "InterVideo Audio Decoder", false},
    {"Moonlight Elecard Decoder", "Moonlight Odio Dekoda", false},
    {"Sony Decoder", "Sony Mpeg Audio Decoder", false},
    {"DScaler Audio Decoder", "DScaler Audio Decoder", false},
    {"AC3Filter", "AC3Filter", false},
    {"Elecard Decoder", "Elecard Audio Decoder", false},
    {"Microsoft Decoder", "Microsoft MPEG-1/DD Audio Decoder", false},
    {nullptr, nullptr, false},
};
// Short names are not unique in this table: "Elecard MPEG2 Video Decoder" stands at index 2 and at
// index 11. The filter names tell the two rows apart.
CDecoderRow g_fileVideo[] = {
    {"Hauppauge Video Decoder", "InterVideo NonCSS Video Decoder for Hauppauge", false},
    {"Sonic Cinemaster Decoder", "Sonic Cinemaster® DS Video Decoder", false},
    {"Elecard MPEG2 Video Decoder", "Elecard MPEG2 Video Decoder", false},
    {"Ulead MPEG Video Decoder", "Ulead MPEG Video Decoder", false},
    {"NVidia Video Decoder", "NVIDIA Video Decoder", false},
    {"InterVideo Video Decoder", "InterVideo Video Decoder", false},
    {"CyberLink Video Decoder", "CyberLink Video/SP Decoder", false},
    {"Sony Video Decoder", "Sony Mpeg Video Decoder", false},
    {"Dvico MPEG2 Video Decoder", "Dvico MPEG2 Video Decoder", false},
    {"Moonlight-Elecard MPEG2 Video Decoder", "Moonlight-Elecard MPEG2 Video Decoder", false},
    {"DScaler Video Decoder", "DScaler Mpeg2 Video Decoder", false},
    {"Elecard MPEG2 Video Decoder", "Elecard MPEG-2 Video Decoder", false},
    {"Microsoft Decoder", "Microsoft MPEG-2 Video Decoder", false},
    {nullptr, nullptr, false},
};
CDecoderRow g_fileAudio[] = {
    {"Hauppauge Audio Decoder", "InterVideo NonCSS Audio Decoder for Hauppauge", false},
    {"Sonic Cinemaster Decoder", "Sonic Cinemaster® DS Audio Decoder", false},
    {"Elecard Moonlight Odio Dekoda", "Moonlight Odio Dekoda", false},
    {"Ulead MPEG Audio Decoder", "Ulead MPEG Audio Decoder", false},
    {"NVidia Audio Decoder", "NVIDIA Audio Decoder", false},
    {"InterVideo Audio Decoder", "InterVideo Audio Decoder", false},
    {"CyberLink Audio Decoder", "CyberLink Audio Decoder", false},
    {"Sony Audio Decoder", "Sony Mpeg Audio Decoder", false},
    {"Dvico AC3 Decoder", "Dvico AC3 Decoder", false},
    {"AC3Filter", "AC3Filter", false},
    {"DScaler Audio Decoder", "DScaler Audio Decoder", false},
    {"Elecard Audio Decoder", "Elecard Audio Decoder", false},
    {"Microsoft Decoder", "Microsoft MPEG-1/DD Audio Decoder", false},
    {nullptr, nullptr, false},
};

// The end row is not counted, so the ten decoders of g_dvdVideo give 10 and valid indexes run from
// 0 to 9.
int32_t RowCount(const CDecoderRow* rows) {
    int32_t n = 0;
    while (rows[n].filterName) ++n;
    return n;
}

} // namespace

CDecoderRow* DecoderRows(DecoderTable table) {
    switch (table) {
    case DecoderTable::DvdVideo: return g_dvdVideo;
    case DecoderTable::DvdAudio: return g_dvdAudio;
    case DecoderTable::FileVideo: return g_fileVideo;
    case DecoderTable::FileAudio: return g_fileAudio;
    }
    // Every enumerator returns above; this line is reached only by a value cast from outside the
    // enumeration.
    return g_dvdVideo;
}

// Both conditions must hold for the same registration, so a filter with a fitting name in another
// category does not count. The whole filter list may be walked on each call, and CheckDecoders
// makes one call for each row.
bool FindFilterInCategory(const std::string& name) {
    for (const plat::FilterRegistration& r : plat::FilterMapper::allFilters())
        if (r.category == plat::CLSID_LegacyAmFilterCategory && FriendlyNameMatches(name, r.friendlyName))
            return true;
    return false;
}

int32_t CheckDecoders(DecoderTable table) {
    CDecoderRow* rows = DecoderRows(table);
    const int32_t n = RowCount(rows);
    for (int32_t i = 0; i < n; ++i) {
        // Cleared before the lookup, so a filter that has gone since the last check does not keep
        // its old flag.
        rows[i].found = false;
        if (FindFilterInCategory(rows[i].filterName)) rows[i].found = true;
    }
    return n;
}

// Reads the flag left by the last CheckDecoders and looks nothing up itself, so before the first
// check every row reports false. The name is filled in for a decoder that was not found as well,
// and a null filterName is accepted.
bool DecoderData(DecoderTable table, int32_t index, std::string* filterName) {
    const CDecoderRow* rows = DecoderRows(table);
    // The upper bound also keeps out the end row, whose null name must never be assigned to a
    // string.
    if (index < 0 || index >= RowCount(rows)) {
        if (filterName) filterName->clear();
        return false;
    }
    if (filterName) *filterName = rows[index].filterName;
    return rows[index].found;
}

// ---- the application ----

CKetDVDPlayerApp::CKetDVDPlayerApp() = default;

CKetDVDPlayerApp::~CKetDVDPlayerApp() {
    // ExitInstance clears the flag, so an explicit end followed by destruction does not run the
    // clean-up twice.
    if (m_bStarted) ExitInstance();
}

// Reads the shell's settings first, then works out the folders, then loads the language, which
// needs both folders. m_profile is shared and its name is switched on the way, so the position of
// each read decides whose settings it sees.
bool CKetDVDPlayerApp::InitInstance() {
    m_bTrace = false;
    m_profile.setProfileName("Nuvadex");
    const int fullLeft = m_profile.getInt("Settings", "FullLeft", 0);
    const int fullTop = m_profile.getInt("Settings", "FullTop", 0);
    const int fullWidth = m_profile.getInt("Settings", "FullWidth", 0);
    const int fullHeight = m_profile.getInt("Settings", "FullHeight", 0);
    // Any stored value other than 1 turns fading off; a missing one counts as 1.
    m_bUseFade = m_profile.getInt("Settings", "UseFade", 1) == 1;
    m_nScrSvrMinutes = m_profile.getInt("Settings", "ScrSvrMinutes", 1);
    m_nFontZoom = m_profile.getInt("Settings", "FontZoom", 0);

    const plat::Size screen = plat::screenSize();
    int left, top, width, height;
    // One non-zero Full value is enough to choose this branch, and then the OverScan and App
    // values are not read at all.
    if (fullLeft || fullTop || fullWidth || fullHeight) {
        left = fullLeft;
        top = fullTop;
        // Zero or less is taken relative to the screen: on a screen 1024 wide, 0 gives 1024 and
        // -24 gives 1000. A positive value is used as it stands.
        width = fullWidth <= 0 ? fullWidth + screen.cx : fullWidth;
        height = fullHeight <= 0 ? fullHeight + screen.cy : fullHeight;
    } else {
        const int osLeft = m_profile.getInt("Settings", "OverScanLeft", 0);
        const int osTop = m_profile.getInt("Settings", "OverScanTop", 0);
        const int osRight = m_profile.getInt("Settings", "OverScanRight", 0);
        const int osBottom = m_profile.getInt("Settings", "OverScanBottom", 0);
        const int appLeft = m_profile.getInt("Settings", "AppLeft", 0);
        const int appTop = m_profile.getInt("Settings", "AppTop", 0);
        int appWidth = m_profile.getInt("Settings", "AppWidth", 0);
        int appHeight = m_profile.getInt("Settings", "AppHeight", 0);
        // Same rule as for the Full sizes: zero means the whole screen and a negative value means
        // that much less.
        if (appWidth <= 0) appWidth += screen.cx;
        if (appHeight <= 0) appHeight += screen.cy;
        left = osLeft + appLeft;
        top = osTop + appTop;
        width = appWidth + appLeft + osRight;
        height = appHeight + appTop + osBottom;
    }
    m_rcFullScreen = plat::Rect{left, top, left + width, top + height};
    m_rcWindow = m_rcFullScreen;

    // The install folder: "Installation" cut before its last separator, else our own.
    std::string installation;
    if (auto key = plat::RegKey::open(plat::Hive::CurrentUser, "Software\\Nuvadex"))
        if (auto v = key->getString("Installation"); v && v->size() <= 260) installation = *v;
    // Either kind of slash counts, and only the last one matters: "C:/Nuvadex/Player" becomes
    // "C:/Nuvadex". A value without a separator falls back to plat::installFolder, as an empty one
    // does.
    const size_t cut = installation.find_last_of("/\\");
    m_sInstallFolder = !installation.empty() && cut != std::string::npos ? installation.substr(0, cut)
                                                                          : plat::installFolder();
    m_sDataFolder = plat::dataFolder();

    m_pLanguage = std::make_unique<CLanguage>();
    // The language gets m_shellProfile, a separate object, so the later name changes of m_profile
    // do not touch it.
    m_pLanguage->Load(m_sDataFolder, m_sInstallFolder, m_shellProfile);

    // The shell's values have been read by now; from here on m_profile stands for the player's own
    // settings, until one of the Show methods names it again.
    m_profile.setProfileName("KetDVDPlayer");
    m_indicators[0] = IndicatorImage(373);
    m_indicators[1] = IndicatorImage(374);
    // The key 0x0000FF is red in blue-green-red order and matches the 0xFFFF0000 fill. MakeMask
    // also changes the indicator itself, turning its red pixels black, so it must run once on the
    // fresh image.
    for (int i = 0; i < 2; ++i)
        if (!m_indicators[i].isNull()) m_indicatorMasks[i] = MakeMask(m_indicators[i], 0x0000FF);

    m_disp = CDispParams{};
    m_pUIMgr = nullptr;
    m_pDataProvider = plat::makeObject<CDVDDataProvider>();
    m_bStarted = true;
    return true;
}

int CKetDVDPlayerApp::ExitInstance() {
    // The players go first, while the language, the data provider and the design manager are still
    // in place. In the other branch release gives up ownership without running the destructors,
    // which would otherwise work on windows that no longer exist.
    if (plat::uiAvailable()) {
        DestroyPlayers();
    } else {
        // The windows layer is gone (the process ends): the windows go with it.
        (void)m_pDVDPlayer.release();
        (void)m_pFilePlayer.release();
    }
    m_pLanguage.reset();
    m_pDataProvider = nullptr;
    m_pUIMgr = nullptr;
    m_pDetails = nullptr;
    m_playerImages[0] = plat::Image();
    m_playerImages[1] = plat::Image();
    m_bStarted = false;
    return 0;
}

void CKetDVDPlayerApp::DestroyPlayers() {
    // While the players go, the notify window is forgotten: a closing player tells nobody.
    const plat::WindowHandle notify = std::exchange(m_hNotify, plat::kNoWindow);
    m_pDVDPlayer.reset();
    m_pFilePlayer.reset();
    m_hNotify = notify;
}

void CKetDVDPlayerApp::HideCursor() {
    // Each call lowers a display count, and the pointer disappears once the count is below zero,
    // so one call may not be enough. The limit of 64 ends the loop if the count never gets there.
    for (int i = 0; i < 64 && plat::showCursor(false) >= 0; ++i) {
    }
}

// Starts from the full-screen rectangle and replaces it with one inside the shell's frame when
// windowed. If no frame is found, the full-screen rectangle stays, enlarged or not; if one is
// found, enlarge has no effect.
plat::Rect CKetDVDPlayerApp::PlayerRect(bool enlarge, bool fullScreen) {
    plat::Rect r = m_rcFullScreen;
    // Pushes the sizing frame off the visible area: 0, 0, 1024, 768 becomes -4, -4, 1028, 772.
    if (enlarge) r = plat::Rect{r.left - kFrameMargin, r.top - kFrameMargin, r.right + kFrameMargin, r.bottom + kFrameMargin};
    if (!fullScreen) {
        // The shell's frame lives in this process.
        if (plat::Window* frame = plat::Window::fromHandle(plat::findWindow("NuvadexClass", {}))) {
            plat::Rect f = frame->windowRect();
            f.top += 32;
            // A frame that is not maximized loses a little more on each side: 100, 100, 900, 700
            // gives 112, 136, 888, 688. Maximized, only the top moves, by 32.
            if (!(frame->style() & plat::WS_MAXIMIZE)) {
                f.top += 4;
                f.left += 12;
                f.right -= 12;
                f.bottom -= 12;
            }
            r = f;
        }
    }
    return r;
}

void CKetDVDPlayerApp::ShowDVDPlayer() {
    m_bFilePlayerActive = false;
    m_profile.setProfileName("KetDVDPlayer");
    // Both kinds are destroyed, not just the DVD player, so the file player cannot stay open
    // beside the new window.
    DestroyPlayers();
    m_pDVDPlayer = std::make_unique<CDVDPlayer>();
    m_pDVDPlayer->SetDataPath(m_sDataPath);
    // Only this message means full screen. Any other value, including the initial 0, gives window
    // mode, so the host's message has to be stored before this call.
    const bool fullScreen = m_uNotifyMsg == WM_NDX_PLAYER_NOTIFY;
    m_bWindowMode = !fullScreen;
    const plat::Rect r = PlayerRect(true, fullScreen);
    HideCursor();
    plat::CreateParams cp;
    cp.className = "KetDVDClass";
    cp.title = "Ket DVD";
    cp.classStyle = plat::CS_DBLCLKS;
    cp.style = plat::WS_POPUP | plat::WS_CLIPSIBLINGS;
    // A window of this style does not become the active one when it is clicked, so the focus is
    // set explicitly at the end.
    cp.exStyle = plat::WS_EX_NOACTIVATE;
    cp.rect = r;
    cp.parent = m_hNotify;
    cp.background = 0;
    // On failure the object stays in m_pDVDPlayer. The other methods therefore test the handle as
    // well as the pointer before they use a player.
    if (!m_pDVDPlayer->create(cp)) return;
    m_pDVDPlayer->show(plat::SW_SHOW);
    m_pDVDPlayer->SizeVideo();
    if (fullScreen) m_pDVDPlayer->SetFullScreen();
    m_pDVDPlayer->SizeVideo();
    // The condition is never true, so the loop always runs to its 200 ms limit and lets pending
    // window messages be handled before the video is sized again.
    plat::LoopOptions o;
    o.timeoutMs = 200;
    plat::runUntil([] { return false; }, o);
    m_pDVDPlayer->SizeVideo();
    m_pDVDPlayer->show(plat::SW_SHOW);
    m_pDVDPlayer->update();
    m_pDVDPlayer->setFocus();
}

void CKetDVDPlayerApp::ShowFilePlayer() {
    m_bFilePlayerActive = true;
    m_profile.setProfileName("KetFilePlayer");
    DestroyPlayers();
    m_pFilePlayer = std::make_unique<CFilePlayer>();
    m_pFilePlayer->SetDataPath(m_sDataPath);
    const bool fullScreen = m_uNotifyMsg == WM_NDX_PLAYER_NOTIFY;
    m_bWindowMode = !fullScreen;
    plat::Rect r = PlayerRect(false, fullScreen);
    // Full screen keeps the size but moves to the origin: 20, 10, 1044, 778 becomes 0, 0, 1024,
    // 768.
    if (fullScreen) r = plat::Rect{0, 0, r.width(), r.height()};
    HideCursor();
    // Keeps the window's own record in step with the pointer that HideCursor has just hidden.
    m_pFilePlayer->m_bPointerShown = false;
    plat::CreateParams cp;
    cp.className = "KetFileClass";
    cp.title = "Ket File";
    cp.classStyle = plat::CS_DBLCLKS;
    cp.style = plat::WS_POPUP | plat::WS_CLIPSIBLINGS;
    cp.exStyle = plat::WS_EX_NOACTIVATE;
    cp.rect = r;
    cp.parent = m_hNotify;
    cp.background = 0;
    if (!m_pFilePlayer->create(cp)) return;
    m_pFilePlayer->show(plat::SW_SHOW);
}

void CKetDVDPlayerApp::CloseDVDPlayer() {
    if (m_pDVDPlayer && m_pDVDPlayer->handle() != plat::kNoWindow)
        plat::postMessage(m_pDVDPlayer->handle(), plat::WM_CLOSE, 0, 0);
    // Unlike DestroyPlayers, this leaves m_hNotify set while the player is destroyed.
    m_pDVDPlayer.reset();
}

void CKetDVDPlayerApp::CloseFilePlayer() {
    if (m_pFilePlayer && m_pFilePlayer->handle() != plat::kNoWindow)
        plat::postMessage(m_pFilePlayer->handle(), plat::WM_CLOSE, 0, 0);
    m_pFilePlayer.reset();
}

// The pointer is borrowed and ends when the player is closed or replaced, so ask again instead of
// keeping it.
CPlayerWindow* CKetDVDPlayerApp::ActivePlayer() const {
    if (m_pDVDPlayer && m_pDVDPlayer->handle() != plat::kNoWindow) return m_pDVDPlayer.get();
    if (m_pFilePlayer && m_pFilePlayer->handle() != plat::kNoWindow) return m_pFilePlayer.get();
    return nullptr;
}

int32_t CKetDVDPlayerApp::State() const {
    const CPlayerWindow* p = ActivePlayer();
    if (!p) return 0;
    // Paused is tested before playing: 1 is paused, 0 playing and 2 neither. Full screen adds 4,
    // so a paused full-screen player gives 5. Having no player also gives 0, the same as one
    // playing in a window.
    int32_t v = p->IsPaused() ? 1 : p->IsPlaying() ? 0 : 2;
    if (p->IsFullScreen()) v |= 4;
    return v;
}

void CKetDVDPlayerApp::SetFullscreen() {
    // The two classes spell their method differently, which is why ActivePlayer is not used. The
    // DVD player also has a SetFullScreen, called by ShowDVDPlayer; the two names are separate
    // methods.
    if (m_pDVDPlayer && m_pDVDPlayer->handle() != plat::kNoWindow) m_pDVDPlayer->SetFullscreen();
    else if (m_pFilePlayer && m_pFilePlayer->handle() != plat::kNoWindow) m_pFilePlayer->SetFullScreen();
}

void CKetDVDPlayerApp::SetWindowPos(int32_t x, int32_t y, int32_t w, int32_t h) {
    // Stored even when no player has a window.
    m_rcWindow = plat::Rect{x, y, x + w, y + h};
    if (m_pDVDPlayer && m_pDVDPlayer->handle() != plat::kNoWindow) m_pDVDPlayer->DoSetWindowPos(m_rcWindow);
    else if (m_pFilePlayer && m_pFilePlayer->handle() != plat::kNoWindow) m_pFilePlayer->SetWindowPos(m_rcWindow);
}

void CKetDVDPlayerApp::CheckMouseMove(int32_t x, int32_t y) {
    if (CPlayerWindow* p = ActivePlayer()) p->CheckMouseMove(x, y);
}

void CKetDVDPlayerApp::Start() {
    // Keys and mouse messages queued before the start are dropped.
    plat::Message msg;
    // The count limits the work if new messages keep arriving while the queue is being emptied.
    for (int i = 0; i < 4096 && plat::peekMessage(msg, plat::kNoWindow, plat::WM_KEYDOWN, 0x108, true); ++i) {
    }
    for (int i = 0; i < 4096 && plat::peekMessage(msg, plat::kNoWindow, plat::WM_MOUSEMOVE, 0x20D, true); ++i) {
    }
    if (m_pDVDPlayer && m_pDVDPlayer->handle() != plat::kNoWindow) {
        // An exception from Init ends here, so Start returns normally either way.
        try {
            m_pDVDPlayer->Init();
        } catch (...) {
        }
    } else if (m_pFilePlayer && m_pFilePlayer->handle() != plat::kNoWindow) {
        m_pFilePlayer->StartBackdrop();
        m_pFilePlayer->setFocus();
        // m_playList is read at this moment, so it has to be filled before Start is called.
        m_pFilePlayer->PlayFiles(m_playList);
        plat::LoopOptions o;
        o.timeoutMs = 100;
        plat::runUntil([] { return false; }, o);
        // Messages handled during the wait can close the player, so the pointer is tested again
        // before it is used.
        if (!m_pFilePlayer) return;
        m_pFilePlayer->UpdateVideoRect();
        m_pFilePlayer->show(plat::SW_SHOW);
        m_pFilePlayer->update();
        m_pFilePlayer->setFocus();
    }
}

// ---- trace ----

std::string CKetDVDPlayerApp::TracePath() const {
    // An empty m_sDataFolder, as before InitInstance has set it, falls back to the platform's data
    // folder.
    return plat::joinPath(plat::joinPath(m_sDataFolder.empty() ? plat::dataFolder() : m_sDataFolder, "Logs"),
                          "NDXPlayer.log");
}

// Each switching on writes a new heading, even if the trace was already on; switching off writes
// nothing.
void CKetDVDPlayerApp::EnableTrace(bool on) {
    m_bTrace = on;
    if (!on) return;
    const std::string dashes = std::string(49, '-') + " \n";
    const plat::LocalTime t = plat::toLocal(plat::now());
    static const char* const days[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    static const char* const months[] = {"January", "February", "March",     "April",   "May",      "June",
                                         "July",    "August",   "September", "October", "November", "December"};
    // Months count from 1, so month 3 takes index 2, March. The clamps keep an odd clock value
    // from reading past the arrays.
    const std::string when = plat::strprintf("%s, %s %02d, %04d  %02d:%02d ", days[std::clamp(t.dayOfWeek, 0, 6)],
                                             months[std::clamp(t.month - 1, 0, 11)], t.day, t.year, t.hour, t.minute);
    std::lock_guard l(TraceLock());
    ndx::trace::appendTrimmed(TracePath(), dashes + plat::strprintf("Starts Debug Trace at %s \n", when.c_str()) + dashes);
}

void CKetDVDPlayerApp::Trace(const std::string& line) {
    if (!m_bTrace) return;
    // A line has room for 255 characters; a longer one is cut (never inside a character).
    std::string text = line.size() > kMaxTraceLine ? plat::truncateUtf8(line, kMaxTraceLine) : line;
    std::lock_guard l(TraceLock());
    // The line feed is added after the cut, so a shortened line still ends properly.
    ndx::trace::appendTrimmed(TracePath(), text + "\n");
}

void CKetDVDPlayerApp::TraceFn(const std::string& function, const std::string& message) {
    // Only the part after the last "::" is kept: "ketdvd::CFilePlayer::Init" with "ok" gives "Init
    // : ok". The length limit applies to the joined line.
    const size_t sep = function.rfind("::");
    Trace((sep == std::string::npos ? function : function.substr(sep + 2)) + " : " + message);
}

// ---- texts ----

std::string CKetDVDPlayerApp::Translate(const std::string& text) {
    // A text without a key comes back trimmed.
    if (!m_pLanguage || text.find('@') == std::string::npos) return TrimBlanks(text);
    // Reached only by a text containing '@' while the language is loaded; after ExitInstance every
    // text just comes back trimmed.
    return m_pLanguage->Translate(text);
}

// A name without a slash gives the text of the root's first child of that name. A name with a
// slash selects a list of nodes, one line for each, optionally shaped by a template. Missing
// details, or a name that matches nothing, give an empty string.
std::string CKetDVDPlayerApp::GetDetail(const std::string& name) const {
    plat::xml::Document* doc = m_pDetails ? plat::xml::localDocument(m_pDetails.get()) : nullptr;
    if (!doc) return {};
    plat::xml::Node root = doc->documentElement();
    if (!root) return {};
    if (name.find('/') == std::string::npos) {
        plat::xml::Node n = root.firstChildElement(name);
        return n ? n.text() : std::string();
    }
    std::string path = name, templ;
    // The template starts at the first bracket and includes it, so the path itself cannot contain
    // one. "cast/actor[%name%] ([%role%])" splits into "cast/actor" and "[%name%] ([%role%])"; a
    // node with name Ann and role Eve gives "Ann (Eve)".
    if (const size_t b = name.find('['); b != std::string::npos) {
        path = name.substr(0, b);
        templ = TrimBlanks(name.substr(b));
    }
    std::string out;
    for (const plat::xml::Node& n : root.selectNodes(path)) {
        std::string item;
        if (templ.empty()) {
            item = n.text();
        } else {
            item = templ;
            for (const plat::xml::Node& c : n.childElements()) {
                const std::string key = "[%" + c.name() + "%]";
                for (size_t p = item.find(key); p != std::string::npos; p = item.find(key, p)) {
                    const std::string value = c.text();
                    item.replace(p, key.size(), value);
                    // Moving past the inserted text keeps a value that contains its own key from
                    // being replaced for ever. If a node has two children of the same name, the
                    // first uses up the key and the second finds nothing.
                    p += value.size();
                }
            }
            // Variables the node does not have are dropped.
            for (size_t a = item.find("[%"); a != std::string::npos; a = item.find("[%", a)) {
                // The search starts behind the opening mark, so the '%' in "[%]" cannot serve as
                // both ends. A mark that is never closed stays in the text and ends the loop.
                const size_t e = item.find("%]", a + 2);
                if (e == std::string::npos) break;
                item.erase(a, e + 2 - a);
            }
        }
        // Leading empty items leave no blank lines, but an empty one after some text does: "A",
        // "", "B" gives A, a blank line, then B.
        if (!out.empty()) out += "\r\n";
        out += item;
    }
    return out;
}

// ---- the design manager ----

plat::Rect CKetDVDPlayerApp::ScaleRect() const {
    // The file player's pointer is tried first here, the reverse of ActivePlayer. A chosen player
    // without a window gives an empty rectangle.
    const CPlayerWindow* w = m_pFilePlayer ? static_cast<const CPlayerWindow*>(m_pFilePlayer.get())
                                           : static_cast<const CPlayerWindow*>(m_pDVDPlayer.get());
    return w && w->handle() != plat::kNoWindow ? w->clientRect() : plat::Rect{};
}

void CKetDVDPlayerApp::GetUIScale(int32_t* numerator, int32_t* denominator) {
    // The scale stays 1/1 when there is no design manager or no player, so callers can divide by
    // it without a test of their own.
    int32_t n = 1, d = 1;
    if (m_pUIMgr && (m_pDVDPlayer || m_pFilePlayer)) {
        const plat::Rect r = ScaleRect();
        m_pUIMgr->SetUIScaleRect(r.left, r.top, r.width(), r.height());
        m_pUIMgr->GetUIScale(&n, &d);
        // The rectangle is state inside the shared manager, so it is set only around the query and
        // cleared afterwards. DrawMenuLine keeps to the same pairing.
        m_pUIMgr->ClearUIScaleRect();
    }
    if (numerator) *numerator = n;
    if (denominator) *denominator = d;
}

plat::Image CKetDVDPlayerApp::DrawMenuLine(const std::string& text, const std::string& value, int32_t width,
                                           int32_t height, int32_t kind, bool selected) {
    if (!m_pUIMgr || !(m_pDVDPlayer || m_pFilePlayer)) return {};
    const plat::Rect r = ScaleRect();
    m_pUIMgr->SetUIScaleRect(r.left, r.top, r.width(), r.height());
    // Any kind other than 1, 2 and 3 is drawn as a normal line.
    const int32_t type = kind == 1 ? mnMenu : kind == 2 ? mnPick : kind == 3 ? mnLeftRight : mnNormal;
    plat::DispatchRef pict;
    m_pUIMgr->DrawMenuLine(text, value, width, height, type, plat::VariantBool(selected), &pict);
    m_pUIMgr->ClearUIScaleRect();
    // The caller owns what comes back: the picture's image is taken over.
    if (auto* p = dynamic_cast<CNDXPicture*>(pict.get())) return p->Take();
    return {};
}

// ---- bitmap helpers ----

plat::Image MakeMask(plat::Image& image, uint32_t keyColor) {
    // keyColor is 0x00BBGGRR; pixels are 0x00RRGGBB.
    const uint32_t key = (keyColor & 0xFF) << 16 | (keyColor & 0xFF00) | (keyColor >> 16 & 0xFF);
    plat::Image mask(image.width(), image.height());
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const plat::Argb p = image.argbAt(x, y);
            // The alpha byte is left out of the comparison, so a pixel matches by colour alone.
            const bool keyed = (p & 0xFFFFFF) == key;
            mask.setArgb(x, y, keyed ? 0xFFFFFFFF : 0xFF000000);
            // Black adds nothing when DrawTransparent ORs the image on, so the target shows
            // through there.
            if (keyed) image.setArgb(x, y, 0xFF000000);
        }
    return mask;
}

void DrawTransparent(plat::Image& target, const plat::Rect& dst, const plat::Image& image, const plat::Rect& src,
                     const plat::Image& mask) {
    // Also keeps the divisions by the target rectangle's size below from dividing by zero.
    if (dst.width() <= 0 || dst.height() <= 0 || src.width() <= 0 || src.height() <= 0) return;
    // The mask ANDed on, then the image ORed on, nearest pixel (colour on colour).
    for (int y = std::max(0, dst.top); y < std::min(target.height(), dst.bottom); ++y)
        for (int x = std::max(0, dst.left); x < std::min(target.width(), dst.right); ++x) {
            // Integer scaling: with a source 15 wide and a target 30 wide, target offset 7 gives 7
            // * 15 / 30 = 3, so each source column is used twice.
            const int sx = src.left + (x - dst.left) * src.width() / dst.width();
            const int sy = src.top + (y - dst.top) * src.height() / dst.height();
            // Target pixels whose source falls outside the image or the mask are left as they
            // were.
            if (sx < 0 || sy < 0 || sx >= image.width() || sy >= image.height() || sx >= mask.width() ||
                sy >= mask.height())
                continue;
            const plat::Argb m = mask.argbAt(sx, sy) & 0xFFFFFF;
            const plat::Argb t = target.argbAt(x, y) & 0xFFFFFF;
            const plat::Argb i = image.argbAt(sx, sy) & 0xFFFFFF;
            // White mask and black image keep the target pixel; black mask gives the image pixel.
            // This holds only for an image that MakeMask has prepared, as a key colour left in it
            // would be ORed into the target.
            target.setArgb(x, y, 0xFF000000 | ((t & m) | i));
        }
}

std::vector<plat::Rect> BitmapToRegion(const plat::Image& image, uint32_t keyColor) {
    const uint32_t key = (keyColor & 0xFF) << 16 | (keyColor & 0xFF00) | (keyColor >> 16 & 0xFF);
    std::vector<plat::Rect> rects;
    // Room for one run a row is only a first guess; rows with several runs make the list grow.
    rects.reserve(size_t(std::max(0, image.height())));
    for (int y = 0; y < image.height(); ++y) {
        int x = 0;
        while (x < image.width()) {
            while (x < image.width() && (image.argbAt(x, y) & 0xFFFFFF) == key) ++x;
            // In a row of two key pixels, three others and one key pixel, x0 is 2 and x stops at
            // 5, giving columns 2 up to but not including 5. Runs in neighbouring rows are not
            // joined.
            const int x0 = x;
            while (x < image.width() && (image.argbAt(x, y) & 0xFFFFFF) != key) ++x;
            // Both are equal when the row ends in key pixels, and then there is no run to add.
            if (x > x0) rects.push_back(plat::Rect{x0, y, x, y + 1});
        }
    }
    return rects;
}

CKetDVDPlayerApp& App() {
    static CKetDVDPlayerApp app;
    // The static makes InitInstance run once, on the first call, with other threads waiting for
    // it. Nothing reached from InitInstance may call App, because entering this initialization
    // again is undefined behaviour.
    static const bool started = app.InitInstance();
    (void)started;
    return app;
}

} // namespace ketdvd
