/*
 * Keeps the list of installed designs and puts new ones on disk from zip packages. When the page
 * opens, the list is read from its XML file, reconciled with the folders on disk and shown with
 * one row per record; row i and record i stay paired through inserts and removals. Installing
 * reads and checks the package's root file first, then picks a folder and extracts everything into
 * it, cleaning up on failure. Installing and removing change the list in memory; Apply writes it
 * back together with the check marks.
 */
#include "confplugins/Designs.h"

#include <minizip/unzip.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "menus/MenuDesign.h"
#include "plat/base/confine.h"
#include "plat/base/file.h"
#include "plat/base/guid.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/dialog/common.h"
#include "plat/dialog/consts.h"
#include "plat/xml/dom.h"
#include "store/plugins.h"
#include "tv/TvPaths.h"

using namespace plat;

namespace {

constexpr const char* kDesignsCaption = "Nuvadex Configuration";
// Also the message for an entry name that is refused, a target folder that cannot be made and a
// failed extraction.
constexpr const char* kCannotOpen = "Cannot open the design archive.";
constexpr const char* kNoRoot = "Root design file was not found.";
constexpr const char* kInvalidRoot = "Invalid root design file.";
constexpr const char* kRegistered = "This design is already registered.";
constexpr const char* kRootName = "design.xml";
// A root design file larger than this is not a design.
constexpr uint64_t kMaxRootSize = 16u << 20;

// Owns the zip handle for its lifetime. The handle has one current entry, and reading or
// extracting works on that entry, so callers must position it first.
class ZipReader {
public:
    // A failed open leaves the handle null; test the object as a bool before using it.
    explicit ZipReader(const std::string& path) : z_(unzOpen64(path.c_str())) {}
    ~ZipReader() {
        if (z_) unzClose(z_);
    }
    // A copy would close the same handle twice.
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;
    explicit operator bool() const { return z_ != nullptr; }
    unzFile get() const { return z_; }

    struct Entry {
        std::string name;
        // The unpacked size as the archive's directory states it; the bytes really read may
        // differ.
        uint64_t size = 0;
        bool link = false;
    };
    // The current entry; false when its header cannot be read.
    bool current(Entry& e) const {
        unz_file_info64 info{};
        char name[1024];
        if (unzGetCurrentFileInfo64(z_, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
        // minizip leaves out the terminator when the name fills the buffer, so the length is
        // bounded by the buffer size.
        e.name.assign(name, strnlen(name, sizeof name));
        e.size = info.uncompressed_size;
        // Archives made on Unix carry the file mode in the high half of the attributes.
        const unsigned mode = static_cast<unsigned>(info.external_fa >> 16);
        // The high byte of the version field names the system that made the entry; 3 is Unix, and
        // only then are the mode bits meaningful.
        e.link = (info.version >> 8) == 3 && S_ISLNK(mode);
        return true;
    }

private:
    unzFile z_;
};

// Whether an entry's stored name stays below the folder it is extracted into. Runs for
// every entry, so it looks at the name in place.
bool SafeEntryName(const ZipReader::Entry& e) {
    if (e.link || e.name.empty()) return false;
    const std::string& n = e.name;
    const auto sep = [](char c) { return c == '/' || c == '\\'; };
    // Refuses absolute paths and drive prefixes such as "C:x".
    if (sep(n[0]) || (n.size() > 1 && n[1] == ':')) return false;
    size_t start = 0;
    // Runs one step past the end so that the last component is tested too. In "a/../b" the
    // separator at i = 4 closes the component that began at 2; its length is 2 and both characters
    // are dots, so the name is refused. A name such as "a..b" passes.
    for (size_t i = 0; i <= n.size(); ++i) {
        if (i < n.size() && !sep(n[i])) continue;
        if (i - start == 2 && n[start] == '.' && n[start + 1] == '.') return false;
        start = i + 1;
    }
    return true;
}

// Writes the current entry to target through buf, which the caller shares between entries to avoid
// an allocation for each. On failure a partly written file can remain; removing it is the caller's
// job.
bool ExtractCurrent(unzFile z, const std::string& target, std::vector<char>& buf) {
    if (unzOpenCurrentFile(z) != UNZ_OK) return false;
    FILE* f = std::fopen(target.c_str(), "wb");
    bool ok = f != nullptr;
    // Skipped when the file could not be opened, but the zip entry is still closed below.
    while (ok) {
        const int n = unzReadCurrentFile(z, buf.data(), static_cast<unsigned>(buf.size()));
        // A negative count is a read error, zero is the end of the entry.
        if (n < 0) ok = false;
        if (n <= 0) break;
        ok = std::fwrite(buf.data(), 1, static_cast<size_t>(n), f) == static_cast<size_t>(n);
    }
    // Buffered data may reach the disk only on closing, so a failure here counts as a failed
    // write.
    if (f && std::fclose(f) != 0) ok = false;
    // A damaged entry fails its check here.
    if (unzCloseCurrentFile(z) != UNZ_OK) ok = false;
    return ok;
}

// Extracts every entry of zip (count of them, from the current one on) below folder; false
// at the first entry that cannot be placed or written. created (when given) collects what
// was made, so a failure can take it away again.
//
// Each entry is confined below the folder. An entry's sub-folder is confined, checked and
// made the first time an entry names it; later entries of the same sub-folder are
// confined below it by their file name alone, which spares the lookups of every
// component again (a package lists thousands of files in a few folders, often not in
// folder order).
bool ExtractAll(ZipReader& zip, uint64_t count, const std::string& folder, std::vector<std::string>* created) {
    std::vector<char> buf(256 * 1024);
    std::unordered_map<std::string, std::string> placed;  // an entry's folder part -> its folder
    for (uint64_t i = 0; i < count; ++i) {
        // Steps before reading, except for the first entry, so count entries need count - 1 steps.
        if (i > 0 && unzGoToNextFile(zip.get()) != UNZ_OK) return false;
        ZipReader::Entry e;
        if (!zip.current(e) || !SafeEntryName(e)) return false;
        const bool isFolder = e.name.back() == '/' || e.name.back() == '\\';
        std::string target;
        if (!isFolder) {
            const size_t slash = e.name.find_last_of("/\\");
            const std::string part = slash == std::string::npos ? std::string() : e.name.substr(0, slash);
            // Without a slash the position is npos, and npos + 1 wraps to 0, so the leaf is the
            // whole name and the folder part is empty. For "img/a.png" the part is "img" and the
            // leaf "a.png".
            const std::string_view leaf = std::string_view(e.name).substr(slash + 1);
            // A file name of "." names its folder part itself, not a file in it.
            const auto known = leaf == "." ? placed.end() : placed.find(part);
            if (known != placed.end()) {
                const std::optional<std::string> t = confinedPath(known->second, leaf);
                if (!t) return false;
                target = *t;
            } else {
                const std::optional<std::string> t = confinedPath(folder, e.name);
                if (!t) return false;
                target = *t;
                const std::string dir = parentPath(target);
                if (!folderExists(dir)) {
                    if (!makeFolders(dir)) return false;
                    if (created) created->push_back(dir);
                }
                if (leaf != ".") placed.emplace(part, dir);
            }
            // Noted before the extraction, so that a file left half written is also removed after
            // a failure.
            if (created) created->push_back(target);
            if (!ExtractCurrent(zip.get(), target, buf)) return false;
            continue;
        }
        // Folder entries carry no data; they are made here so that empty folders of the package
        // exist too.
        const std::optional<std::string> t = confinedPath(folder, e.name);
        if (!t) return false;
        if (!folderExists(*t)) {
            if (!makeFolders(*t)) return false;
            if (created) created->push_back(*t);
        }
    }
    return true;
}

}  // namespace

// The suffixes pile up: with "Blue" and "Blue_1" both taken the result is "Blue_1_2". The loop
// ends only when taken returns false.
std::string UniqueFolderName(std::string name, const std::function<bool(const std::string&)>& taken) {
    for (int n = 1; taken(name); ++n) name += "_" + std::to_string(n);
    return name;
}

std::unique_ptr<CDesignRec> RegisterDesignHeader(const xml::Node& root, bool enabled) {
    auto rec = std::make_unique<CDesignRec>();
    rec->m_sName = root.attributeOr("name");
    rec->m_sDesc = root.attributeOr("desc");
    rec->m_sCopyright = root.attributeOr("copyright");
    rec->m_fVersion = static_cast<float>(leadingDouble(root.attributeOr("version")));
    if (rec->m_sName.empty()) rec->m_sName = "Design";
    if (rec->m_sDesc.empty()) rec->m_sDesc = "Unknown";
    if (rec->m_sCopyright.empty()) rec->m_sCopyright = "Unknown";
    // Zero counts as no version given, so a design stating 0 is recorded as 1.0 and compared under
    // that version when a package is installed.
    if (rec->m_fVersion == 0) rec->m_fVersion = 1.0f;
    rec->m_bEnabled = enabled ? 1 : 0;
    // The id is new at each registration, so a design that is dropped and later found again comes
    // back under another id.
    rec->m_sId = Guid::create().toString();
    return rec;
}

void CDesigns::SyncWithFolder(CDesignRecs& recs, const std::string& dataFolder) {
    const std::string designs = joinPath(dataFolder, "Designs");
    // New records wait here until the stale ones are gone; they are then appended, so the existing
    // records keep their order.
    std::vector<std::unique_ptr<CDesignRec>> pending;
    for (const DirEntry& e : listFolder(designs)) {
        if (e.name == "." || e.name == ".." || !e.isFolder) continue;
        // Record paths use a backslash, as in "Blue\design.xml", and are turned into slashes
        // before they are looked up on disk.
        const std::string rel = e.name + "\\" + kRootName;
        bool known = false;
        for (const auto& r : recs)
            if (iequals(r->m_sPath, rel)) known = true;
        if (known) continue;
        xml::Document doc;
        if (!doc.load(resolveCaseInsensitive(joinPath(joinPath(designs, e.name), kRootName))) || doc.empty())
            continue;
        auto rec = RegisterDesignHeader(doc.documentElement(), false);
        rec->m_sDirName = e.name;
        rec->m_sPath = rel;
        pending.push_back(std::move(rec));
    }
    // Goes backwards so that erasing an element does not shift those still to be visited. Records
    // with an empty path, or whose full path has 4096 bytes or more, are dropped as well.
    for (size_t i = recs.size(); i-- > 0;) {
        const std::string file = joinPath(designs, replaceAll(recs[i]->m_sPath, "\\", "/"));
        if (recs[i]->m_sPath.empty() || file.size() >= 4096 || !fileExists(resolveCaseInsensitive(file)))
            recs.erase(recs.begin() + static_cast<std::ptrdiff_t>(i));
    }
    for (auto& r : pending) recs.push_back(std::move(r));
}

void ListInstalledDesigns(const std::string& installFolder, std::vector<std::string>& names,
                          std::vector<std::string>& paths, std::string& defaultName) {
    // Cleared first, so that a missing settings file leaves all three results empty.
    names.clear();
    paths.clear();
    defaultName.clear();
    CMenusDesign catalogue;
    catalogue.m_sInstallFolder = installFolder.empty() ? std::string(".") : installFolder;
    catalogue.m_sMainSettingsPath = joinPath(catalogue.m_sInstallFolder, "Nuvadex.xml");
    if (!fileExists(catalogue.m_sMainSettingsPath)) return;
    catalogue.LoadDesignList();
    // Taken before the entries are filtered, so the default name need not appear in names.
    defaultName = catalogue.m_sDefaultDesign;
    for (const _CDesignHeader& h : catalogue.m_arDesigns) {
        // The loader's stand-in when the folder has none is no file; a colour table at the
        // top of the folder is not a design.
        xml::Document doc;
        if (!IsRegularFile(h.m_sPath) || !doc.load(h.m_sPath) || doc.documentElement().name() != "design") continue;
        // names and paths are filled together; the same index means the same design.
        names.push_back(h.m_sName);
        paths.push_back(h.m_sPath);
    }
}

std::unique_ptr<CDesignRec> InstallDesignPackage(const std::string& archive, const CDesignRecs& recs,
                                                 const std::string& dataFolder, std::string& error) {
    // 1-3. The root entry, read into memory.
    // The archive stays open for the extraction.
    std::string root;
    // Declared outside the block below because its handle is used again for the extraction.
    ZipReader zip(archive);
    unz_global_info64 gi{};
    {
        if (!zip || unzGetGlobalInfo64(zip.get(), &gi) != UNZ_OK) {
            error = kCannotOpen;
            return nullptr;
        }
        bool found = false, rootTooLarge = false;  // found: the first "design.xml"
        for (uint64_t i = 0; i < gi.number_entry; ++i) {
            ZipReader::Entry e;
            if ((i > 0 && unzGoToNextFile(zip.get()) != UNZ_OK) || !zip.current(e)) {
                error = kCannotOpen;
                return nullptr;
            }
            // Nothing is installed from an archive with an entry that would leave the folder
            // (entries after the root are checked while they are extracted).
            if (!SafeEntryName(e)) {
                error = kCannotOpen;
                return nullptr;
            }
            // The whole stored name is compared, ignoring case: "Design.XML" matches,
            // "sub/design.xml" does not.
            if (!iequals(e.name, kRootName)) continue;
            found = true;
            if (e.size > kMaxRootSize) {
                rootTooLarge = true;
                break;
            }
            // The spare byte keeps the buffer non-empty for an entry of size 0. The size limit has
            // been applied before this allocation.
            std::vector<char> buf(static_cast<size_t>(e.size) + 1, 0);
            if (unzOpenCurrentFile(zip.get()) != UNZ_OK) {
                error = kInvalidRoot;
                return nullptr;
            }
            size_t got = 0;
            int n = 0;
            // One read may return fewer bytes than asked for, so reading goes on until the stated
            // size is reached, the data ends or an error occurs.
            while (got < e.size &&
                   (n = unzReadCurrentFile(zip.get(), buf.data() + got, static_cast<unsigned>(e.size - got))) > 0)
                got += static_cast<size_t>(n);
            const bool crcOk = unzCloseCurrentFile(zip.get()) == UNZ_OK;
            if (n < 0 || got != e.size || !crcOk) rootTooLarge = true;  // unreadable: not a design
            root.assign(buf.data(), got);
            break;
        }
        if (!found) {
            error = kNoRoot;
            return nullptr;
        }
        if (rootTooLarge) {
            error = kInvalidRoot;
            return nullptr;
        }
    }
    xml::Document doc;
    if (!doc.loadMemory(root.data(), root.size()) || doc.empty()) {
        error = kInvalidRoot;
        return nullptr;
    }
    // 4-5. Its header, unless the same design is installed already.
    std::unique_ptr<CDesignRec> rec = RegisterDesignHeader(doc.documentElement(), true);
    // Both name and version must match, so another version of an installed design is accepted as a
    // design of its own.
    for (const auto& r : recs)
        if (iequals(r->m_sName, rec->m_sName) && r->m_fVersion == rec->m_fVersion) {
            error = kRegistered;
            return nullptr;
        }
    // 6-9. Its id and folder.
    rec->m_sId = Guid::create().toString();
    // The version is part of the folder name: if it is formatted as "1.5", a design "Blue" gets
    // "Blue1_5".
    std::string dir = trim(rec->m_sName + replaceAll(FormatPluginVersion(rec->m_fVersion), ".", "_"));
    if (dir.empty()) dir = rec->m_sId;
    MakeSafeFileName(dir);
    // Looks only at the folders named by records. A folder that exists on disk without a record is
    // not avoided here, which is why its existence is checked separately below.
    dir = UniqueFolderName(dir, [&recs](const std::string& n) {
        for (const auto& r : recs)
            if (iequals(r->m_sDirName, n)) return true;
        return false;
    });
    rec->m_sDirName = dir;
    rec->m_sPath = dir + "\\" + kRootName;
    // 10-11. Every entry below the folder; a failure takes away what was extracted.
    const std::string designs = joinPath(dataFolder, "Designs");
    makeFolders(designs);
    const std::string folder = joinPath(designs, dir);
    // Decides how a failure is undone: a folder made here is removed whole, while in one that was
    // there before only the paths noted during extraction are removed.
    const bool existed = folderExists(folder);
    std::vector<std::string> created;
    if (!existed && !makeFolders(folder)) {
        error = kCannotOpen;
        return nullptr;
    }
    // The search for the root file stopped at that entry, so the archive is set back to its first
    // entry before all of them are extracted.
    if (unzGoToFirstFile(zip.get()) != UNZ_OK || !ExtractAll(zip, gi.number_entry, folder, existed ? &created : nullptr)) {
        if (!existed) {
            removeTree(folder);
        } else {
            // Newest first, so that files go before the folders that were made for them.
            for (auto it = created.rbegin(); it != created.rend(); ++it)
                if (folderExists(*it)) removeTree(*it);
                else removeFile(*it);
        }
        error = kCannotOpen;
        return nullptr;
    }
    return rec;
}

// --- the page ------------------------------------------------------------------------------

DialogTemplate CDesigns::Template() {
    DialogTemplate t = PageTemplate(IDD, 450, 306);
    t.controls = {
        ltext(IDC_STATIC, "Custom Designs:", 15, 3, 90, 8),
        ctl("SysListView32", IDC_LIST, "", 15, 14, 415, 250,
            LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_BORDER | WS_TABSTOP | WS_CHILD | WS_VISIBLE),
        pushButton(IDC_INSTALL, "Install Design Package...", 15, 268, 101, 14, WS_TABSTOP),
        pushButton(IDC_REMOVE, "Remove", 129, 268, 45, 14, WS_TABSTOP),
        pushButton(IDC_APPLY, "Apply", 384, 286, 50, 16, WS_TABSTOP),
    };
    return t;
}

CDesigns::CDesigns(WindowHandle parent) : CConfigPage(IDD, "Designs", parent) {
    // Replaces the template without controls that the base constructor was given.
    tmpl_ = Template();
    onCommand(IDC_INSTALL, [this] { OnInstallPackage(); });
    onCommand(IDC_REMOVE, [this] { OnRemove(); });
    onCommand(IDC_APPLY, [this] { OnApply(); });
    onMessage(WM_NOTIFY, [this](WParam w, LParam l) -> LResult {
        auto* hdr = reinterpret_cast<NMHDR*>(l);
        if (!hdr || hdr->idFrom != IDC_LIST) return defaultProc(WM_NOTIFY, w, l);
        // Item changes are also reported while rows are being filled in; the handler ignores them
        // as long as no row is selected.
        if (hdr->code == NM_CLICK || hdr->code == LVN_KEYDOWN || hdr->code == LVN_ITEMCHANGED) OnListClick();
        return 0;
    });
}

std::string CDesigns::DesignsXml() const { return joinPath(m_sDataFolder, "Designs.xml"); }

bool CDesigns::OnInitDialog() {
    CConfigPage::OnInitDialog();
    // A folder set beforehand is kept. This must come before the list's file path is built from
    // it.
    if (m_sDataFolder.empty()) m_sDataFolder = dataFolder();
    m_designs.LoadDesignsXml(DesignsXml());
    // No row is selected yet; selecting one enables the button.
    if (Control* c = control(IDC_REMOVE)) c->enable(false);
    auto* list = controlAs<ListView>(IDC_LIST);
    if (!list) return true;
    list->insertColumn(0, "Name", LVCFMT_LEFT, 116);
    list->insertColumn(1, "Description", LVCFMT_LEFT, 200);
    list->insertColumn(2, "Version", LVCFMT_LEFT, 100);
    list->insertColumn(3, "Copyright", LVCFMT_LEFT, 200);
    list->setExtendedStyle(list->getExtendedStyle() | LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES | LVS_EX_GRIDLINES);
    // Must run before the rows are added, because later code uses the row number as the index into
    // the records. What it changes reaches the file only with Apply.
    SyncWithFolder(m_designs, m_sDataFolder);
    for (size_t i = 0; i < m_designs.size(); ++i) {
        const CDesignRec& r = *m_designs[i];
        const int row = list->insertItem(static_cast<int>(i), r.m_sName);
        list->setItemText(row, 1, r.m_sDesc);
        list->setItemText(row, 2, FormatPluginVersion(r.m_fVersion));
        list->setItemText(row, 3, r.m_sCopyright);
        list->setCheck(row, r.m_bEnabled != 0);
    }
    return true;
}

void CDesigns::OnListClick() {
    auto* list = controlAs<ListView>(IDC_LIST);
    if (list && list->getNextItem(-1, LVNI_SELECTED) >= 0)
        if (Control* c = control(IDC_REMOVE)) c->enable(true);
}

void CDesigns::OnRemove() {
    auto* list = controlAs<ListView>(IDC_LIST);
    const int row = list ? list->getNextItem(-1, LVNI_SELECTED) : -1;
    if (row < 0 || row >= static_cast<int>(m_designs.size())) return;
    const std::string text = strprintf("Are you sure you want to remove the '%s' design ?",
                                       m_designs[static_cast<size_t>(row)]->m_sName.c_str());
    if (messageBox(handle(), text, kDesignsCaption, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    // Record and row go together to keep the numbering equal. The design's files stay on disk.
    m_designs.erase(m_designs.begin() + row);
    list->deleteItem(row);
    // The selection went away with the row, so the button waits for a new one.
    if (Control* c = control(IDC_REMOVE)) c->enable(false);
}

bool CDesigns::InstallPackage(const std::string& path) {
    std::string error;
    std::unique_ptr<CDesignRec> rec = InstallDesignPackage(path, m_designs, m_sDataFolder, error);
    if (!rec) {
        messageBox(handle(), error, kDesignsCaption, MB_OK | MB_ICONERROR);
        return false;
    }
    if (auto* list = controlAs<ListView>(IDC_LIST)) {
        // Added at the end, matching the place the record takes in the list below.
        const int row = list->insertItem(list->getItemCount(), rec->m_sName);
        list->setItemText(row, 1, rec->m_sDesc);
        list->setItemText(row, 2, FormatPluginVersion(rec->m_fVersion));
        list->setCheck(row, true);
    }
    // Comes last because the row texts are read from rec, which is empty after the move. The files
    // are already on disk; without Apply the record is not saved, and the next opening of the page
    // finds the folder and registers it disabled.
    m_designs.push_back(std::move(rec));
    return true;
}

void CDesigns::OnInstallPackage() {
    FileDialog fd(true, {}, {}, OFN_HIDEREADONLY | OFN_NOCHANGEDIR,
                  "Nuvadex Design Packages (.zip,.nds)|*.zip;*.nds|All Files|*.*|", handle());
    if (fd.DoModal() != IDOK) return;
    InstallPackage(fd.pathName());
}

void CDesigns::OnApply() {
    auto* list = controlAs<ListView>(IDC_LIST);
    // The check marks are read only here; ticking a row does not touch its record before that.
    for (size_t i = 0; i < m_designs.size(); ++i)
        m_designs[i]->m_bEnabled = list && list->getCheck(static_cast<int>(i)) ? 1 : 0;
    m_designs.SaveDesignsXml(DesignsXml());
}
