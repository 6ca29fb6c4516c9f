// The file browser's listing: the root, folders, media-kind lists, filter and sort.
#include "providers/filebrowser.h"

#include <sys/stat.h>

#include <algorithm>

#include <QStandardPaths>

#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "store/catalogs.h"

namespace {

// The user's special folders of the root, in their order.
const QStandardPaths::StandardLocation kSpecialFolders[] = {
    QStandardPaths::PicturesLocation, QStandardPaths::MoviesLocation, QStandardPaths::MusicLocation,
    QStandardPaths::DocumentsLocation};

// True for a regular file with at least one of the three execute bits. Folders often carry those
// bits too, hence the test for a regular file; a failed stat counts as not executable.
bool IsExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

// Accepts both separators: "/home/u/Music" gives "Music". A path without a separator is returned
// whole, and one that ends in a separator gives an empty string.
std::string LastName(const std::string& path) {
    const size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

// Collects the file types per media kind and loads the bookmarks. The host may be null. Every
// record gets the same shared m_pView, so the loaded bookmarks are tied to it here, just as
// NewRecord does for new entries.
CFilesDataProvider::CFilesDataProvider(CFilesHost* host, CDriveSources drives)
    : m_drives(std::move(drives)), m_pHost(host), m_pView(std::make_shared<CFilesViewInfo>()) {
    if (const CCatModules* modules = m_pHost ? m_pHost->GetCatalogs() : nullptr) {
        for (const auto& module : *modules) {
            std::string* list = nullptr;
            const char* builtIn = nullptr;
            switch (module->m_nModule) {
            case CCatModule::modVideos: list = &m_sVideoTypes, builtIn = kVideoTypes; break;
            case CCatModule::modMusic: list = &m_sMusicTypes, builtIn = kMusicTypes; break;
            case CCatModule::modPhotos: list = &m_sPhotoTypes, builtIn = kPhotoTypes; break;
            // This continue belongs to the loop over the modules, so list and builtIn are both set
            // whenever the code below the switch runs.
            default: continue;
            }
            // The catalogs' own types go in first and the built-in ones after them, so the
            // built-in list adds only what is missing.
            for (const CCatRec& cat : module->m_arCatalogs) MergeTypes(*list, cat.m_sExt);
            MergeTypes(*list, builtIn);
        }
    }
    // Covers a null host and a host without a module of this kind; otherwise the list would stay
    // empty.
    if (m_sVideoTypes.empty()) m_sVideoTypes = kVideoTypes;
    if (m_sMusicTypes.empty()) m_sMusicTypes = kMusicTypes;
    if (m_sPhotoTypes.empty()) m_sPhotoTypes = kPhotoTypes;
    m_sBookmarksFile = FileBookmarksPath(plat::dataFolder());
    m_arBookmarks = LoadFileBookmarks(m_sBookmarksFile);
    for (auto& b : m_arBookmarks) b->m_pView = m_pView;
}

CFilesDataProvider::~CFilesDataProvider() = default;

// Appends the pieces that are not in the list yet and keeps the order: "a;b" merged with "b;c"
// gives "a;b;c". The comparison is case-sensitive.
void CFilesDataProvider::MergeTypes(std::string& list, std::string_view pieces) {
    std::vector<std::string> have = plat::split(list, ';', false);
    for (const std::string& piece : plat::split(pieces, ';', false)) {
        if (std::find(have.begin(), have.end(), piece) != have.end()) continue;
        if (!list.empty()) list += ';';
        list += piece;
        // Remembered as well, so a piece that occurs twice in the same input is added once.
        have.push_back(piece);
    }
}

std::unique_ptr<CFileDataRec> CFilesDataProvider::NewRecord() const {
    auto rec = std::make_unique<CFileDataRec>();
    rec->m_pView = m_pView;
    return rec;
}

_CBasicPanelStyle* CFilesDataProvider::GetViewPanel() { return m_pHost ? m_pHost->GetViewPanel() : nullptr; }

int CFilesDataProvider::GetDataCount(int) {
    return static_cast<int>(CurList().size());
}

// Returns null for an index outside the list. The record stays owned by the provider, and
// rescanning a folder destroys its records, so a caller should not hold the pointer across
// navigation.
_CDataRec* CFilesDataProvider::GetDataRec(int nIndex, int) {
    std::vector<CFileDataRec*>& list = CurList();
    if (nIndex < 0 || nIndex >= static_cast<int>(list.size())) return nullptr;
    return list[static_cast<size_t>(nIndex)];
}

bool CFilesDataProvider::OnSelChanged(int, int) {
    // The list window's cursor counts, not the row it reports.
    if (CFileDataRec* rec = CursorEntry()) m_pHost->SetSelectedRecord(std::make_unique<CFileDataRec>(*rec));
    return true;
}

// Gives null without a host, without a list position, or when the cursor lies outside the list. A
// non-null result therefore also tells callers that m_pHost is set.
CFileDataRec* CFilesDataProvider::CursorEntry() {
    CListPos pos;
    if (!m_pHost || !m_pHost->GetListPos(pos)) return nullptr;
    std::vector<CFileDataRec*>& list = CurList();
    if (pos.nCurIndex < 0 || pos.nCurIndex >= static_cast<int>(list.size())) return nullptr;
    return list[static_cast<size_t>(pos.nCurIndex)];
}

std::string CFilesDataProvider::FormatText(std::string_view sText, CFeedInfo*) {
    std::string s = plat::replaceAll(sText, "[%PageTitle%]", FilesPageTitle(ImportKind()));
    // The path is looked up only when the text asks for it.
    if (s.find("[%path%]") == std::string::npos) return s;
    std::string path;
    // Bookmarks can come from many folders, so in that mode the path is that of the entry under
    // the cursor, or empty when there is none.
    if (m_pView->bBookmarks) {
        if (CFileDataRec* rec = CursorEntry()) path = rec->m_sPath;
    } else {
        path = m_pView->sCurFolder;
    }
    return plat::replaceAll(s, "[%path%]", path);
}

void CFilesDataProvider::GetRecTypes(std::vector<std::string>& arTypes) { arTypes.push_back("FilesDataRec"); }

// --- listing ------------------------------------------------------------------------------

void CFilesDataProvider::ScanFolder(const std::string& pathArg) {
    // The path may be an entry of the listing that is cleared here.
    const std::string path = pathArg;
    // The shown list holds bare pointers into m_arEntries, so it is emptied before the records are
    // destroyed. It stays empty until the caller runs ApplyFilter, which has to follow each scan.
    m_arShown.clear();
    m_arEntries.clear();
    // An empty path stands for the root. This branch returns before OpenWait, so the wait notice
    // is neither opened nor closed for it.
    if (path.empty()) {
        const std::string home = plat::homeFolder();
        for (QStandardPaths::StandardLocation where : kSpecialFolders) {
            const std::string folder = QStandardPaths::writableLocation(where).toStdString();
            // A folder the user has not got (or that the user-dirs file sets to the home
            // folder itself, which switches it off) is left out.
            if (folder.empty() || folder == home || !plat::folderExists(folder)) continue;
            auto rec = NewRecord();
            rec->m_sPath = folder;
            rec->m_sTitle = LastName(folder);
            rec->m_nType = kFileFolder;
            m_arEntries.push_back(std::move(rec));
        }
        // One call per kind, so the drives are grouped in this order whatever order the system
        // lists them in.
        for (int type : {DRIVE_FIXED, DRIVE_REMOVABLE, DRIVE_CDROM, DRIVE_REMOTE}) AddDrives(type);
        return;
    }
    if (m_pHost) m_pHost->OpenWait("Reading...");
    // With "*" among the names each file is taken; otherwise a file must equal one of them,
    // ignoring case. Folders are listed either way.
    const bool allFiles = std::find(m_arNames.begin(), m_arNames.end(), "*") != m_arNames.end();
    for (const plat::DirEntry& e : plat::listFolder(path, "*", true)) {
        if (e.name == "." || e.name == "..") continue;
        auto rec = NewRecord();
        rec->m_sPath = plat::joinPath(path, e.name);
        rec->m_sTitle = e.name;
        rec->m_nTime = e.modified > 0 ? e.modified : 0;
        // A negative size becomes 0; cast to unsigned directly, it would turn into a huge number
        // and sort as the largest file.
        rec->m_nSize = e.size > 0 ? static_cast<uint64_t>(e.size) : 0;
        if (e.isFolder) {
            rec->m_nType = kFileFolder;
        } else {
            if (!allFiles) {
                bool named = false;
                for (const std::string& n : m_arNames)
                    if (plat::iequals(n, e.name)) named = true;
                if (!named) continue;
            }
            // A fixed import kind decides the type of every file without a look at its name.
            // Otherwise the name decides: the first matching list wins, in the order video, music,
            // photo, program, and the execute bits are read only for files that matched none of
            // them.
            switch (ImportKind()) {
            case 0: rec->m_nType = kFileVideo; break;
            case 1: rec->m_nType = kFileMusic; break;
            case 2: rec->m_nType = kFilePhoto; break;
            case 5: rec->m_nType = kFileProgram; break;
            default:
                rec->m_nType = kFileOther;
                if (e.name.empty()) break;
                if (MatchFileTypes(e.name, m_sVideoTypes)) rec->m_nType = kFileVideo;
                else if (MatchFileTypes(e.name, m_sMusicTypes)) rec->m_nType = kFileMusic;
                else if (MatchFileTypes(e.name, m_sPhotoTypes)) rec->m_nType = kFilePhoto;
                else if (MatchFileTypes(e.name, kProgramTypes) || IsExecutableFile(rec->m_sPath))
                    rec->m_nType = kFileProgram;
            }
        }
        m_arEntries.push_back(std::move(rec));
    }
    if (m_pHost) m_pHost->CloseWait();
}

// Adds the mounted drives of one kind. The title names the kind, the label and the mount point,
// except for CD drives, which show the mount point alone.
void CFilesDataProvider::AddDrives(int driveType) {
    for (const CMountedDrive& d : ListMountedDrives(m_drives)) {
        if (d.nType != driveType) continue;
        auto rec = NewRecord();
        rec->m_sPath = d.sMountPoint;
        switch (driveType) {
        case DRIVE_CDROM:
            rec->m_nType = kFileCDDrive;
            rec->m_sTitle = plat::strprintf("CD Drive - %s", d.sMountPoint.c_str());
            break;
        case DRIVE_FIXED:
            rec->m_nType = kFileLocalDrive;
            rec->m_sTitle = plat::strprintf("Local Drive - %s (%s)", d.sLabel.c_str(), d.sMountPoint.c_str());
            break;
        case DRIVE_REMOVABLE:
            rec->m_nType = kFileRemovableDrive;
            rec->m_sTitle = plat::strprintf("Removable Drive - %s (%s)", d.sLabel.c_str(), d.sMountPoint.c_str());
            break;
        case DRIVE_REMOTE:
            rec->m_nType = kFileNetworkDrive;
            rec->m_sTitle = plat::strprintf("Network Drive - %s (%s)", d.sLabel.c_str(), d.sMountPoint.c_str());
            break;
        default: continue;
        }
        m_arEntries.push_back(std::move(rec));
    }
}

// Rebuilds the visible list of the current mode from its records without reading the disk. The
// target borrows pointers and the source keeps ownership, so the target must be rebuilt or trimmed
// whenever a source record goes away.
void CFilesDataProvider::ApplyFilter() {
    const bool bookmarks = m_pView->bBookmarks;
    std::vector<CFileDataRec*>& target = bookmarks ? m_arShownBookmarks : m_arShown;
    std::vector<std::unique_ptr<CFileDataRec>>& source = bookmarks ? m_arBookmarks : m_arEntries;
    target.clear();
    // The root keeps its order: special folders first, then the drives by kind.
    if (!bookmarks && m_pView->sCurFolder.empty()) {
        for (auto& e : source) target.push_back(e.get());
        return;
    }
    // Stays null for filter -1, and then no file is tested by name.
    const char* list = nullptr;
    switch (m_nFilter) {
    case 0: list = m_sVideoTypes.c_str(); break;
    case 1: list = m_sMusicTypes.c_str(); break;
    case 2: list = m_sPhotoTypes.c_str(); break;
    case 5: list = kProgramTypes; break;
    default: break;
    }
    // Whether a new entry a goes before b in the direction of the sort.
    auto goesBefore = [this](const CFileDataRec& a, const CFileDataRec& b) {
        int c;
        switch (m_nSortKey) {
        case 0: c = plat::icompare(a.m_sTitle, b.m_sTitle); break;
        case 1: c = a.m_nTime < b.m_nTime ? -1 : a.m_nTime > b.m_nTime ? 1 : 0; break;
        case 2: c = a.m_nSize < b.m_nSize ? -1 : a.m_nSize > b.m_nSize ? 1 : 0; break;
        // With an unknown sort key no entry goes before another, so the scan order remains.
        default: return false;
        }
        // Equal entries give false in both directions, as std::stable_sort requires of its
        // comparison.
        return m_bAscending ? c < 0 : c > 0;
    };
    // Two groups, each taken in scan order: ascending lists folders then files, descending
    // files then folders. Within a group an entry goes before the first one it sorts
    // before, so equal keys keep their scan order: a stable sort.
    for (int pass = 0; pass < 2; ++pass) {
        // Ascending, pass 0 takes folders and pass 1 files; descending, pass 0 compares true with
        // false and so takes files first.
        const bool takeFolders = (pass == 0) == m_bAscending;
        // Marks where this group starts, so the sort below leaves the group before it alone.
        const size_t first = target.size();
        for (auto& e : source) {
            // Only kFileFolder counts as a folder here. A bookmarked drive is grouped with the
            // files and has to pass the filter like them.
            const bool folder = e->m_nType == kFileFolder;
            if (folder != takeFolders) continue;
            if (!folder) {
                if (m_nFilter != -1 && e->m_sPath.empty()) continue;
                if (list && !MatchFileTypes(e->m_sPath, list)) continue;
            }
            target.push_back(e.get());
        }
        std::stable_sort(target.begin() + static_cast<std::ptrdiff_t>(first), target.end(),
                         [&](const CFileDataRec* a, const CFileDataRec* b) { return goesBefore(*a, *b); });
    }
}
