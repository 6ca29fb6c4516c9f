// The file player's small stores: the bookmark store of a media folder (resume entry,
// further bookmarks, picture layout and colours), the ffdshow preset file of a media file
// and the marks file (".pll", XML) of a play list entry. Files are replaced atomically;
// readers take only what a file holds.
#include <cstdlib>

#include "FilePlayer.h"
#include "KetDVDPlayerApp.h"
#include "StoreBytes.h"
#include "ffdshow.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/xml/dom.h"

namespace ketdvd {

namespace {

std::string DataFolder() { return App().m_sDataFolder.empty() ? plat::dataFolder() : App().m_sDataFolder; }

// The folder part of a path (up to its last "/"); none when it has no "/".
std::optional<std::string> FolderPart(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return std::nullopt;
    return path.substr(0, slash);
}

std::string FileNamePart(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder of the "LocalStore" files, made when missing.
std::string MovieStore() {
    const std::string folder = plat::joinPath(DataFolder(), "MovieStore");
    plat::makeFolders(folder);  // an existing folder is the normal case
    return folder;
}

} // namespace

std::string CFilePlayer::LocalStoreName(const std::string& folder) {
    std::string name = !folder.empty() && folder[0] == '/' ? folder.substr(1) : folder;
    for (char& c : name)
        if (c == '/' || c == ':') c = '_';
    return name;
}

std::string CFilePlayer::BookmarkStorePath() const {
    const std::optional<std::string> folder = FolderPart(m_sStartPath);
    if (!folder) return {};
    if (m_bLocalStore) return plat::joinPath(MovieStore(), LocalStoreName(*folder) + ".dat");
    return *folder + "/VideoBookmarks.dat";
}

std::string CFilePlayer::PresetFilePath(const std::string& media) const {
    const std::optional<std::string> folder = FolderPart(m_sStartPath);
    if (!folder) return {};
    if (!m_bLocalStore) return store::WithExtension(media, ".ffds");
    // In the store folder, named after the start path's folder and the media file's name.
    const std::string file = FileNamePart(media);
    return plat::joinPath(MovieStore(), LocalStoreName(*folder) + "_" + store::WithExtension(file, ".ffds"));
}

std::string CFilePlayer::MarksFilePath(const std::string& file) { return store::WithExtension(file, ".pll"); }

void CFilePlayer::SaveVideoBookmarks() {
    const std::string path = BookmarkStorePath();
    if (path.empty() || !m_pMediaSeek) return;
    plat::RefTime position = 0;
    if (m_pMediaSeek->getCurrentPosition(&position) < 0) position = 0;
    std::string out;
    auto putEntry = [&out](const std::string& file, int64_t at) {
        const std::string name = store::CutName(FileNamePart(file), store::kMaxPresetName);
        store::PutInt(out, static_cast<int32_t>(name.size() + 1));
        out += name;
        out.push_back('\0');
        store::PutInt64(out, at);
    };
    store::PutInt(out, static_cast<int32_t>(m_VideoBooks.size() + 1));
    putEntry(m_sPlayingFile, position);
    for (const CVideoBook& b : m_VideoBooks) putEntry(b.name, b.position);
    for (int32_t v : {m_nAspectMode, m_nZoomX, m_nZoomXLeft, m_nZoomY, m_nZoomYTop, m_rcCrop.left, m_rcCrop.top,
                      m_rcCrop.right, m_rcCrop.bottom})
        store::PutInt(out, v);
    store::PutWords(out, m_ColorControl);
    store::PutWords(out, m_ProcAmp9);
    plat::writeFileAtomic(path, out);
}

void CFilePlayer::LoadVideoBookmarks() {
    m_ResumeMark = {};
    const std::string path = BookmarkStorePath();
    if (path.empty()) return;
    const std::optional<std::string> bytes = store::ReadBounded(path);
    if (!bytes) return;
    const std::string folder = FolderPart(m_sStartPath).value_or("");
    store::Reader r(*bytes);
    int32_t count = 0;
    if (!r.Int(&count)) return;
    // The count and the lengths are only claims: entries end where the file does, a name
    // is cut at its zero and at the longest a stored name can be.
    bool whole = true;
    for (int32_t i = 0; i < count; ++i) {
        int32_t length = 0;
        std::string name;
        int64_t position = 0;
        if (!r.Int(&length) || length < 0 || !r.Bytes(size_t(length), &name) || !r.Int64(&position)) {
            whole = false;
            break;
        }
        CVideoBook book{folder + "/" + store::CutName(name, store::kMaxPresetName), position};
        if (i == 0)
            m_ResumeMark = std::move(book);
        else
            m_VideoBooks.push_back(std::move(book));
    }
    if (!whole) return;
    int32_t layout[9];
    if (r.Remaining() < sizeof layout) return;
    for (int32_t& v : layout) r.Int(&v);
    m_nAspectMode = layout[0];
    m_nZoomX = layout[1];
    m_nZoomXLeft = layout[2];
    m_nZoomY = layout[3];
    m_nZoomYTop = layout[4];
    m_rcCrop = {layout[5], layout[6], layout[7], layout[8]};
    DDColorControl cc;
    if (!store::GetWords(r, &cc)) return;
    m_ColorControl = cc;
    VMR9ProcAmpControl pa;
    if (!store::GetWords(r, &pa)) return;
    m_ProcAmp9 = pa;
}

void CFilePlayer::LoadFFDPreset(const std::string& media) {
    m_ResumeMark = {};  // the resume entry serves only the first item started
    const std::string path = PresetFilePath(media);
    if (path.empty() || !m_pFddShow) return;
    auto base = plat::queryInterface<ffdshow::IffdshowBase>(m_pFddShow);
    auto dec = plat::queryInterface<ffdshow::IffdshowDecVideo>(m_pFddShow);
    if (!base || !dec) return;
    const std::optional<std::string> bytes = store::ReadBounded(path);
    if (!bytes) return;
    const std::optional<std::string> name = store::PresetFileName(*bytes);
    if (!name) return;
    base->putParam(ffdshow::kParam1009, name->empty() ? 0 : 1);
    dec->setActivePreset(*name, 0);
    base->saveGlobalSettings();
}

void CFilePlayer::SaveFFDPreset(const std::string& media) {
    const std::string path = PresetFilePath(media);
    auto dec = m_pFddShow ? plat::queryInterface<ffdshow::IffdshowDecVideo>(m_pFddShow) : nullptr;
    if (path.empty() || !dec) return;
    std::string name;
    dec->getActivePresetName(&name);
    plat::writeFileAtomic(path, store::PresetFileBytes(name));
}

void CFilePlayer::SavePlayItems(const CPlayListRec& rec) {
    const std::string path = MarksFilePath(rec.file);
    plat::xml::Document doc;
    if (!doc.loadXml("<playItems/>")) return;
    plat::xml::Node root = doc.documentElement();
    for (const CFileMark& m : rec.marks) {
        plat::xml::Node e = root.appendElement("playItem");
        e.setAttribute("name", m.name);
        e.setAttribute("position", plat::strprintf("%llu", static_cast<unsigned long long>(m.position)));
    }
    std::string bytes;
    if (!doc.saveToString(bytes)) return;
    plat::writeFileAtomic(path, bytes);
}

void CFilePlayer::LoadPlayItems(CPlayListRec& rec) {
    rec.marks.clear();
    const std::string path = MarksFilePath(rec.file);
    if (plat::fileSize(path) > store::kMaxStoreFile) return;
    plat::xml::Document doc;
    if (!doc.load(path)) return;
    const plat::xml::Node root = doc.documentElement();
    if (!root) return;
    for (const plat::xml::Node& e : root.childElements("playItem")) {
        CFileMark m;
        if (auto v = e.attribute("name")) m.name = *v;
        // Leading digits; text that is no number gives 0.
        if (auto v = e.attribute("position")) m.position = static_cast<uint64_t>(std::strtoll(v->c_str(), nullptr, 10));
        rec.marks.push_back(std::move(m));
    }
}

} // namespace ketdvd
