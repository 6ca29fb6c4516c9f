// The per-disc store of the DVD player window: the disc store (".dat": resume point,
// bookmarks, picture layout and colours), the ffdshow preset file (".ffds") and the chapter
// names (".chp", XML). Files are replaced atomically; readers take only what a file holds.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "KetDVDPlayerApp.h"
#include "PlayerWindows.h"
#include "StoreBytes.h"
#include "ffdshow.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/xml/dom.h"

namespace ketdvd {

namespace {

using store::GetWords;
using store::PutInt;
using store::PutWords;
using store::ReadBounded;
using store::Reader;

// A playback location: title, chapter, the four time code bytes and the time code flags.
bool GetLocation(Reader& r, plat::DvdPlaybackLocation* loc) {
    int32_t title = 0, chapter = 0, flags = 0;
    uint8_t tc[4];
    // A record is 16 bytes: three 4-byte numbers and four time code bytes. One check up front
    // covers the reads below, so a cut record leaves *loc untouched.
    if (r.Remaining() < 16) return false;
    r.Int(&title);
    r.Int(&chapter);
    r.Get(tc, 4);
    r.Int(&flags);
    loc->titleNum = static_cast<uint32_t>(title);
    loc->chapterNum = static_cast<uint32_t>(chapter);
    // The bytes stand in the order hours, minutes, seconds, frames, as PutLocation writes them.
    loc->timeCode = {tc[0], tc[1], tc[2], tc[3]};
    loc->timeCodeFlags = static_cast<uint32_t>(flags);
    return true;
}

// Must write the same fields in the same order and width as GetLocation reads, since the file
// carries no field names.
void PutLocation(std::string& out, const plat::DvdPlaybackLocation& loc) {
    PutInt(out, static_cast<int32_t>(loc.titleNum));
    PutInt(out, static_cast<int32_t>(loc.chapterNum));
    const char tc[4] = {char(loc.timeCode.hours), char(loc.timeCode.minutes), char(loc.timeCode.seconds),
                        char(loc.timeCode.frames)};
    // The length is given because time code bytes are often 0, which would end a plain C string
    // early.
    out.append(tc, 4);
    PutInt(out, static_cast<int32_t>(loc.timeCodeFlags));
}

} // namespace

// Picks the folder in three steps: "DVDData" when there is no data path, "DVDStore" when
// LocalStore is 1, otherwise the folder that holds the data. The file name is the disc id, a plain
// letter l and the extension, so id 1234 with ".dat" gives "1234l.dat". m_ullDiscID must therefore
// be read before anything is loaded or saved.
std::string CDVDPlayer::StorePath(const char* extension) const {
    const std::string dataFolder = App().m_sDataFolder.empty() ? plat::dataFolder() : App().m_sDataFolder;
    const std::string& dataPath = DataPath();
    std::string folder;
    if (dataPath.empty()) {
        folder = plat::joinPath(dataFolder, "DVDData");
        plat::makeFolders(folder);
    } else if (Profile().getInt("Player", "LocalStore", 0) == 1) {
        folder = plat::joinPath(dataFolder, "DVDStore");
        plat::makeFolders(folder);
    } else {
        const size_t slash = dataPath.find_last_of('/');
        if (slash == std::string::npos) return {};  // no folder: nothing is stored
        // The last path part is cut off: "/films/one/VIDEO_TS" stores in "/films/one". That folder
        // is not created here, unlike the two above.
        folder = dataPath.substr(0, slash);
    }
    return plat::joinPath(folder, plat::strprintf("%llul%s", static_cast<unsigned long long>(m_ullDiscID), extension));
}

// The file is a plain sequence without tags, read in the order SaveDiscStore writes it. Reading
// ends at the first part that is missing; what was taken before stays, and the rest of the members
// keep their values.
void CDVDPlayer::LoadDiscStore() {
    const std::string path = StorePath(".dat");
    if (path.empty()) return;
    const std::optional<std::string> bytes = ReadBounded(path);
    if (!bytes) return;
    Reader r(*bytes);
    int32_t count = 0;
    if (!r.Int(&count) || count < 0) return;  // a negative count is no store
    // The count is only a claim: records end where the file does.
    for (int32_t i = 0; i < count; ++i) {
        plat::DvdPlaybackLocation loc;
        if (!GetLocation(r, &loc)) return;
        // The first record is the resume point and the others are bookmarks, so a count of 3 means
        // one place to resume and two bookmarks.
        if (i == 0)
            m_Restore = loc;
        else
            m_aBookmarks.push_back(loc);
    }
    int32_t layout[9];
    // All nine numbers go to a local array first, so a file that ends among them changes none of
    // the layout members.
    for (int32_t& v : layout)
        if (!r.Int(&v)) return;
    m_nAspectMode = layout[0];
    m_nZoomX = layout[1];
    m_nZoomXLeft = layout[2];
    m_nZoomY = layout[3];
    m_nZoomYTop = layout[4];
    m_nCropLeft = layout[5];
    m_nCropTop = layout[6];
    m_nCropRight = layout[7];
    m_nCropBottom = layout[8];
    // Read into a local for the same reason: half a set of colours must not reach the member.
    DDColorControl cc;
    if (!GetWords(r, &cc)) return;
    m_ColorControl = cc;
    VMR9ProcAmpControl pa;
    if (!GetWords(r, &pa)) return;
    m_ProcAmp = pa;
}

// Needs the navigator for the current place, so teardown calls it before pDvdInfo is let go.
void CDVDPlayer::SaveDiscStore() {
    const std::string path = StorePath(".dat");
    if (path.empty() || !pDvdInfo) return;
    plat::DvdPlaybackLocation current;
    pDvdInfo->getCurrentLocation(&current);
    std::string out;
    // One more than the bookmarks, because the current place is written ahead of them as the first
    // record.
    PutInt(out, static_cast<int32_t>(m_aBookmarks.size() + 1));
    PutLocation(out, current);
    for (const plat::DvdPlaybackLocation& b : m_aBookmarks) PutLocation(out, b);
    // This order is the layout array of LoadDiscStore, index 0 to 8. Moving one value here without
    // the other side would mix up the picture settings of stored discs.
    for (int32_t v : {m_nAspectMode, m_nZoomX, m_nZoomXLeft, m_nZoomY, m_nZoomYTop, m_nCropLeft, m_nCropTop,
                      m_nCropRight, m_nCropBottom})
        PutInt(out, v);
    PutWords(out, m_ColorControl);
    PutWords(out, m_ProcAmp);
    plat::writeFileAtomic(path, out);
}

// Both decoder interfaces are needed before anything is touched, so a filter with just one of them
// is left as it was.
void CDVDPlayer::ApplyFFDPreset(const std::string& name, bool selectEmpty) {
    auto base = m_pFddShow ? plat::queryInterface<ffdshow::IffdshowBase>(m_pFddShow) : nullptr;
    auto dec = m_pFddShow ? plat::queryInterface<ffdshow::IffdshowDecVideo>(m_pFddShow) : nullptr;
    if (!base || !dec) return;
    base->putParam(ffdshow::kParam1009, name.empty() ? 0 : 1);
    // selectEmpty decides what an empty name does. With true the empty name is passed on as the
    // active preset; with false only the parameter above goes to 0 and the active preset stays.
    if (!name.empty() || selectEmpty) dec->setActivePreset(name, 0);
    base->saveGlobalSettings();
}

void CDVDPlayer::LoadFFDPreset() {
    const std::string path = StorePath(".ffds");
    if (path.empty() || !m_pFddShow || !plat::queryInterface<ffdshow::IffdshowDecVideo>(m_pFddShow)) return;
    const std::optional<std::string> bytes = ReadBounded(path);
    if (!bytes) return;
    const std::optional<std::string> name = store::PresetFileName(*bytes);
    // Contents that are no preset file give no value and change nothing, whereas a stored empty
    // name goes on to the call below.
    if (!name) return;
    // True, so a disc stored without a preset also gets that choice back.
    ApplyFFDPreset(*name, true);
}

// The name is asked from the decoder, so the file records what is active there at this moment.
// Without the decoder nothing is written and an existing file stays.
void CDVDPlayer::SaveFFDPreset() {
    const std::string path = StorePath(".ffds");
    auto dec = m_pFddShow ? plat::queryInterface<ffdshow::IffdshowDecVideo>(m_pFddShow) : nullptr;
    if (path.empty() || !dec) return;
    std::string name;
    dec->getActivePresetName(&name);
    const std::string out = store::PresetFileBytes(name);
    plat::writeFileAtomic(path, out);
}

void CDVDPlayer::LoadChapterNames() {
    // Emptied before the early returns, so a disc without a names file does not show those of the
    // disc before.
    m_aChapters.clear();
    const std::string path = StorePath(".chp");
    if (path.empty()) return;
    // The size is checked before the XML is parsed, so an oversized file is not loaded into
    // memory.
    if (plat::fileSize(path) > store::kMaxStoreFile) return;
    plat::xml::Document doc;
    if (!doc.load(path)) return;
    const plat::xml::Node root = doc.documentElement();
    if (!root) return;
    for (const plat::xml::Node& e : root.childElements("chapter")) {
        CDVDChapter c;
        // A missing attribute leaves the field as CDVDChapter starts it. The numbers go through
        // atoi, where text without leading digits gives 0.
        if (auto v = e.attribute("name")) c.name = *v;
        if (auto v = e.attribute("title")) c.title = std::atoi(v->c_str());
        if (auto v = e.attribute("chapter")) c.chapter = std::atoi(v->c_str());
        m_aChapters.push_back(std::move(c));
    }
}

void CDVDPlayer::SaveChapterNames() {
    const std::string path = StorePath(".chp");
    if (path.empty()) return;
    plat::xml::Document doc;
    // The document starts from an empty root, so an empty list still writes a file, and names
    // removed since the last save are gone from it.
    if (!doc.loadXml("<chapters/>")) return;
    plat::xml::Node root = doc.documentElement();
    for (const CDVDChapter& c : m_aChapters) {
        plat::xml::Node e = root.appendElement("chapter");
        e.setAttribute("name", c.name);
        e.setAttribute("title", plat::strprintf("%d", c.title));
        e.setAttribute("chapter", plat::strprintf("%d", c.chapter));
    }
    std::string bytes;
    // The text is completed in memory first; if that fails, the existing file is not touched.
    if (!doc.saveToString(bytes)) return;
    plat::writeFileAtomic(path, bytes);
}

} // namespace ketdvd
