// The music provider's played files and CD drives: file tags through the disc library and
// the discs that come and go.
#include <array>
#include <cstdio>
#include <cstring>

#include "discmeta/discmeta.h"
#include "media/mediaproviders.h"
#include "plat/base/paths.h"

void CMusicDataProvider::ReadFileDetails(const std::string& path, CMusicFileRec& rec) {
    if (!m_discLib.loaded()) {
        const std::string folder = m_sComponents.empty() ? plat::installPath("Components") : m_sComponents;
        if (!m_discLib.load(folder + "/DiscMeta.so")) return;
    }
    const auto get = m_discLib.function<GetFileDetailsFn>("GetFileDetails");
    if (!get) return;
    // The library copies whole tags; its buffers are generous.
    std::array<std::array<char, 8192>, 5> tags{};
    get(path.c_str(), tags[0].data(), tags[1].data(), tags[2].data(), tags[3].data(), tags[4].data());
    auto text = [&](int i) { return std::string(tags[i].data(), strnlen(tags[i].data(), tags[i].size())); };
    rec.m_sArtist = text(0);
    rec.m_sAlbum = text(1);
    rec.m_sGenre = text(2);
    rec.m_sTitle = text(3);
    rec.m_sYear = text(4);
    if (const auto duration = m_discLib.function<GetFileDurationFn>("GetFileDuration"))
        if (const int seconds = duration(path.c_str()); seconds > 0) {
            rec.m_nTime = seconds;
            char buf[32];
            std::snprintf(buf, sizeof buf, "%d:%02d", seconds / 60, seconds % 60);
            rec.m_sDuration = buf;
        }
}

void CMusicDataProvider::OnDiscArrival(const std::string& drive) {
    m_sCDDrive = drive;
    m_bCDPresent = true;
}

void CMusicDataProvider::OnDiscRemoval(const std::string& drive) {
    // The played file is on that drive when its path is the drive's or below its mount.
    if (!m_sPlayingFile.empty() && m_sPlayingFile.rfind(drive, 0) == 0) {
        if (m_stopPlaying) m_stopPlaying();
        m_sPlayingFile.clear();
    }
    if (m_sCDDrive == drive) m_bCDPresent = false;
    m_sCDDrive = drive;
}
