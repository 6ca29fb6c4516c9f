// What brings a laid-out view to life besides its menus: the button windows of the view, the
// element scripts of its data panels, and playing the disc of an optical drive.
#include <algorithm>
#include <fstream>
#include <span>

#include "app/mainframe.h"
#include "design/commands.h"
#include "design/elemscript.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/com/variant.h"
#include "plat/media/devices.h"
#include "plat/registry/profile.h"
#include "plat/dialog/common.h"
#include "plat/ui/messages.h"

namespace {

// The player's notifications to the frame.
constexpr plat::MessageId WM_NDX_PLAYER_NOTIFY = 0x8172;
// Dispatch ids of the player's methods. Call() invokes by number alone, so a changed value would
// reach another method or none.
constexpr plat::DispId kDispPlayDrive = 1, kDispClose = 3, kDispAddFile = 8;

// Runs one player method by id and drops whatever it returns. A null reference gives E_POINTER
// without a call. The arguments come by value, so the span points into a vector that lives until
// invoke() returns.
plat::HResult Call(const plat::DispatchRef& disp, plat::DispId id, std::vector<plat::Variant> args) {
    if (!disp) return plat::E_POINTER;
    plat::Variant result;
    return disp->invoke(id, plat::InvokeKind::Method, std::span<plat::Variant>(args.data(), args.size()), &result);
}

// A file of the disc that can be opened for reading (its name in any letter case).
std::string ReadableFile(const std::string& folder, const std::string& relative) {
    const std::string path = plat::resolveCaseInsensitive(plat::joinPath(folder, relative));
    // Opening a folder for reading can succeed on Linux, so a good stream alone does not prove a
    // file; the folder test after it rules that case out. Failure of one test gives an empty
    // string.
    std::ifstream in(path, std::ios::binary);
    return in.good() && plat::fileExists(path) && !plat::folderExists(path) ? path : std::string();
}

}  // namespace

// --- button windows ---------------------------------------------------------------------------

void CMainFrame::CreateViewButtons(_CViewPanel* view) {
    // The windows of the previous view go first, so a call with a null view just removes the
    // buttons.
    for (auto& button : m_viewButtonWnds)
        if (button && button->exists()) {
            button->show(plat::SW_HIDE);
            button->destroy();
        }
    m_viewButtonWnds.clear();
    if (!view || !exists()) return;
    for (_CBasicPanelStyle& style : view->m_viewButtons) {
        if (!style.m_bVisible) continue;
        auto button = std::make_unique<CButtonWnd>();
        // The button points at the style inside the view's own list, so the view must outlive the
        // button and m_viewButtons must not be rebuilt while it exists.
        button->m_pStyle = &style;
        // On failure the unique_ptr frees the button at the end of this pass, before m_pWnd is set
        // or the list gets it. The other buttons are still made.
        if (!button->CreateEx(0, handle(), style.m_rcItem, 0)) {
            LogMessage("A button window could not be made: " + style.m_sId);
            continue;
        }
        button->move(style.m_rcItem, true);
        // SW_SHOWNA shows the window without activating it, so the buttons do not take activation
        // from the frame.
        button->show(plat::SW_SHOWNA);
        // A plain pointer without ownership: m_viewButtonWnds owns the window. Moving the
        // unique_ptr into the list leaves the object's address as it is.
        style.m_pWnd = button.get();
        m_viewButtonWnds.push_back(std::move(button));
    }
}

bool CMainFrame::IsHoverLocked() { return m_bHoverLock || (m_pTVView && m_pTVView->IsVisible()); }

// --- element scripts --------------------------------------------------------------------------

void CMainFrame::RunElementCommand(std::string_view script, int index, _CDataRec* rec) {
    // The callbacks are the script's way into the frame. They capture this, so the frame must
    // exist as long as the script can call them.
    CElementScriptHost host;
    host.lookupCommand = [](std::string_view word) { return LookupCommandId(word); };
    // Posted, not sent: the command is handled later by the message loop and not in the middle of
    // the script. Without a frame window it is dropped.
    host.postCommand = [this](int command, int item) {
        if (exists()) post(plat::WM_COMMAND, static_cast<plat::WParam>(command), static_cast<plat::LParam>(item));
    };
    host.log = [this](const std::string& line) { LogMessage(line); };
    host.designFolder = [this] { return GetDesignFolder(false); };
    host.loadImage = [this](const std::string& path) { return GetCachedImage(path); };
    host.addKnownImage = [this](const std::string& path) {
        if (!IsKnownImage(path)) AddKnownImage(path);
    };
    RunElementScript(m_pCurrentView, script, index, rec, host);
}

// --- playing a disc drive -----------------------------------------------------------------

std::string CMainFrame::DiscDriveFolder(const std::string& name) {
    // The name is tried as a drive first and then as a mount point. An empty result means it is
    // neither, which PlayDiscDrive treats like a drive without a disc.
    const std::string drive = plat::trim(name);
    if (drive.empty()) return {};
    if (std::string folder = plat::opticalDriveFolder(drive); !folder.empty()) return folder;
    // The mount point of a drive names it too.
    std::string wanted = drive;
    while (wanted.size() > 1 && wanted.back() == '/') wanted.pop_back();
    // The comparison is exact once the trailing slashes are gone: "/media/dvd/" was cut to
    // "/media/dvd" and matches a drive with that folder. A lone "/" stays.
    for (const std::string& d : plat::opticalDrives())
        if (const std::string folder = plat::opticalDriveFolder(d); !folder.empty() && folder == wanted) return folder;
    return {};
}

// Everything that can be refused is checked before playback is touched: a cancelled chooser or a
// missing disc leaves the current playback running. After that the old player goes, a new one is
// connected, and details and dataPath are handed to it unchanged.
void CMainFrame::PlayDiscDrive(plat::DispatchRef details, std::string_view dataPath, std::string_view drive) {
    // 1-2. The drive: given, else the profile's; several are offered in a chooser.
    std::string text(drive);
    if (text.empty()) {
        text = plat::appProfile().getString("DVD", "Drive", "");
        if (plat::trim(text).empty()) {
            const std::vector<std::string> drives = plat::opticalDrives();
            if (!drives.empty()) text = drives.front();
        }
    }
    std::string name = plat::trim(text);
    // A comma marks a list: "/dev/sr0, /dev/sr1" gives two trimmed names with the ids 1 and 2. The
    // ids start at 1 so that 0 or less can mean no choice.
    if (text.find(',') != std::string::npos) {
        std::vector<std::string> names;
        for (const std::string& piece : plat::split(text, ',', false))
            if (!plat::trim(piece).empty()) names.push_back(plat::trim(piece));
        std::vector<std::pair<int, std::string>> items;
        for (size_t i = 0; i < names.size(); ++i) items.emplace_back(static_cast<int>(i) + 1, names[i]);
        const int chosen = RunChoiceMenu("@Select Drive", items, 0);
        if (chosen < 1 || static_cast<size_t>(chosen) > names.size()) return;
        name = names[static_cast<size_t>(chosen) - 1];
    }
    // 3. Only a drive of this machine (or its mount point) with a disc the player knows.
    const std::string folder = DiscDriveFolder(name);
    // The first match decides: 0 is a DVD-Video, 1 a Video CD, 2 a Super Video CD. It stays -1
    // both when the drive has no folder and when none of the three files can be read.
    int kind = -1;
    if (!folder.empty()) {
        if (!ReadableFile(folder, "VIDEO_TS/VIDEO_TS.IFO").empty()) kind = 0;
        else if (!ReadableFile(folder, "MPEGAV/AVSEQ01.DAT").empty()) kind = 1;
        else if (!ReadableFile(folder, "MPEG2/AVSEQ01.MPG").empty()) kind = 2;
    }
    if (kind < 0) {
        LogMessage("No disc to play in " + name);
        PopMessage("@DVD disk is not available", 0);
        return;
    }
    LogMessage(plat::strprintf("Play disc %s (%s, kind %d)", name.c_str(), folder.c_str(), kind));
    // 4-5. Live TV, the video holder, the now-playing view and the player before go.
    PrepareTVForPlay(true);
    if (m_pVideoHolder && m_pVideoHolder->exists()) m_pVideoHolder->destroy();
    StopNowPlaying();
    // Close is called while the reference is still held; only then is it dropped, and
    // ConnectPlayer supplies the next one.
    if (m_player) {
        Call(m_player, kDispClose, {});
        m_player = nullptr;
    }
    if (!ConnectPlayer()) {
        LogMessage("No player for the disc in " + name);
        return;
    }
    // 6-7.
    std::string path = plat::trim(folder);
    if (path.empty() || path.back() != '/') path += '/';
    {
        // The inner block ends the wait cursor as soon as the display parameters are sent.
        plat::WaitCursor wait;
        SendPlayerDisplayParams();
    }
    const plat::Variant docArg = plat::Variant::unknown(details);
    const plat::Variant data{std::string(dataPath)};
    // The window and the message number go along with each call, so that the player can notify
    // this frame.
    const int32_t hWnd = static_cast<int32_t>(handle());
    const int32_t uMsg = static_cast<int32_t>(WM_NDX_PLAYER_NOTIFY);
    if (kind == 0) {
        // 8.
        m_hPlayerFocus = plat::getFocus();
        // The player gets the whole disc as a folder ending in "/", for example "/media/dvd/", and
        // not its single files.
        Call(m_player, kDispPlayDrive, {plat::Variant(path), docArg, data, plat::Variant(hWnd), plat::Variant(uMsg)});
    } else {
        // 9. The video CD's tracks, in the folder's order.
        const std::string tracks = plat::resolveCaseInsensitive(plat::joinPath(folder, kind == 1 ? "MPEGAV" : "MPEG2"));
        std::vector<plat::DirEntry> entries = plat::listFolder(tracks, "*", false);
        // Names are compared byte by byte, so AVSEQ01 comes before AVSEQ02 and zero-padded track
        // numbers play in order.
        std::sort(entries.begin(), entries.end(), [](const plat::DirEntry& a, const plat::DirEntry& b) { return a.name < b.name; });
        int added = 0;
        for (const plat::DirEntry& e : entries) {
            if (e.name == "." || e.name == ".." || e.isFolder) continue;
            const std::string file = plat::joinPath(tracks, e.name);
            const std::string upper = plat::toUpper(file);
            // The text may stand anywhere in the upper-cased path, not just at its end, so a name
            // like "avseq01.dat;1" passes too.
            if (upper.find(".DAT") == std::string::npos && upper.find(".MPG") == std::string::npos &&
                upper.find(".MPEG") == std::string::npos)
                continue;
            Call(m_player, kDispAddFile, {plat::Variant(file), docArg, data, plat::Variant(hWnd), plat::Variant(uMsg)});
            ++added;
        }
        // One more call without a file name follows the last track; it is left out when no track
        // was added.
        if (added > 0)
            Call(m_player, kDispAddFile,
                 {plat::Variant(std::string()), docArg, data, plat::Variant(hWnd), plat::Variant(uMsg)});
    }
    // 10.
    m_bPlayerActive = true;
    m_bPlayerOpen = true;
}
