// Outside media brought into the shell: the open dialog "Open Media Files" and files dropped
// on the frame. Both sort the chosen files into movies, music and photos, keep the files of
// the first one's kind and play them.
#include "app/mainframe.h"
#include "plat/base/text.h"
#include "plat/dialog/common.h"
#include "providers/filebrowserrec.h"

namespace {

constexpr const char* kDefaultTypes[3] = {
    "mpg;mpeg;avi;asx;wmv;tp;ts;mkv;mp4;ogm;qt;mov;asf;flv;video_ts.ifo;iso;cue;ccd;bwt;mds;cdi;nrg;pdi;b5t;ram;rm;m2ts;bsf",
    "mp3;wma;wav;cda;ape",
    "jpg;bmp;gif;png",
};
// The open dialog's flags: read-only box hidden, current folder kept, multiple selection,
// explorer style, resizable.
constexpr uint32_t kOpenMediaFlags = 0x80020F;

void AppendPieces(std::string& collection, std::string_view list) {
    for (const std::string& piece : plat::split(list, ';', false)) {
        bool present = false;
        for (const std::string& have : plat::split(collection, ';', false))
            if (have == piece) present = true;
        if (present) continue;
        if (!collection.empty()) collection += ';';
        collection += piece;
    }
}

}  // namespace

std::array<std::string, 3> CMainFrame::MediaFileTypes() const {
    std::array<std::string, 3> types;
    for (const auto& module : m_catalogs) {
        if (!module) continue;
        const int kind = module->m_nModule;
        if (kind != CCatModule::modVideos && kind != CCatModule::modMusic && kind != CCatModule::modPhotos) continue;
        for (const CCatRec& cat : module->m_arCatalogs) AppendPieces(types[static_cast<size_t>(kind)], cat.m_sExt);
        AppendPieces(types[static_cast<size_t>(kind)], kDefaultTypes[kind]);
    }
    for (size_t i = 0; i < types.size(); ++i)
        if (types[i].empty()) types[i] = kDefaultTypes[i];
    return types;
}

std::vector<std::pair<std::string, std::string>> CMainFrame::MediaFileFilter(const std::array<std::string, 3>& types) {
    static constexpr const char* kNames[3] = {"Movie Files ", "Music Files ", "Photo Files "};
    std::vector<std::pair<std::string, std::string>> filter;
    for (size_t k = 0; k < types.size(); ++k) {
        std::string description, pattern;
        for (const std::string& piece : plat::split(types[k], ';', false)) {
            // A piece that is a whole file name ("video_ts.ifo") stands as it is (movies).
            const bool whole = k == 0 && piece.find('.') != std::string::npos;
            if (!description.empty()) description += ',', pattern += ';';
            description += whole ? piece : "." + piece;
            pattern += whole ? piece : "*." + piece;
        }
        filter.emplace_back(std::string(kNames[k]) + "(" + description + ")", pattern);
    }
    filter.emplace_back("All Files", "*.*");
    return filter;
}

bool CMainFrame::PlayChosenFiles(const std::vector<std::string>& paths) {
    const std::array<std::string, 3> types = MediaFileTypes();
    std::array<std::vector<std::string>, 3> sorted;
    int first = 0;  // 1 movies, 2 music, 3 photos
    for (const std::string& path : paths) {
        for (size_t k = 0; k < types.size(); ++k) {
            if (!MatchFileTypes(path, types[k])) continue;
            sorted[k].push_back(path);
            if (first == 0) first = static_cast<int>(k) + 1;
            break;
        }
    }
    if (first == 0 || sorted[static_cast<size_t>(first - 1)].empty()) return false;
    const std::vector<std::string>& chosen = sorted[static_cast<size_t>(first - 1)];
    auto action = std::make_unique<CInternalActionRec>();
    CParamValue play;
    play.m_sName = "playFile";
    play.m_sValue = chosen.front();
    return PlayFiles(*action, {play}, chosen);
}

void CMainFrame::OpenMediaFiles() {
    plat::FileDialog dialog(true, {}, {}, kOpenMediaFlags, {}, handle());
    plat::FileRequest& request = dialog.request();
    request.title = "Open Media Files";
    request.filters = MediaFileFilter(MediaFileTypes());
    request.filterIndex = 1;
    if (dialog.DoModal() != plat::IDOK) return;
    // Every chosen path, however many (no fixed buffer cuts the selection).
    PlayChosenFiles(dialog.pathNames());
}

void CMainFrame::OnDropFiles(plat::WParam drop) {
    const uint32_t count = plat::dragQueryFile(drop, 0xFFFFFFFFu);
    std::vector<std::string> paths;
    for (uint32_t i = 0; i < count; ++i) {
        std::string name;
        if (plat::dragQueryFile(drop, i, &name) > 0) paths.push_back(name);
    }
    PlayChosenFiles(paths);
    plat::dragFinish(drop);
}
