// The music provider's played files and CD drives: file tags through the disc library and
// the discs that come and go.
#include <array>
#include <cstdio>
#include <cstring>

#include "discmeta/discmeta.h"
#include "media/musicprovider.h"
#include "plat/base/paths.h"

void CMusicDataProvider::ReadFileDetails(const std::string& path, CMusicFileRec& rec) {
    if (!LoadDiscMeta()) return;
    const auto get = m_hDiscMeta.function<GetFileDetailsFn>("GetFileDetails");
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
    if (const auto duration = m_hDiscMeta.function<GetFileDurationFn>("GetFileDuration"))
        if (const int seconds = duration(path.c_str()); seconds > 0) {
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
    if (m_pDevice && !m_pDevice->m_sPlaying.empty() && m_pDevice->m_sPlaying.rfind(drive, 0) == 0) {
        if (m_stopPlaying) m_stopPlaying();
        m_pDevice->m_sPlaying.clear();
    }
    if (m_sCDDrive == drive) m_bCDPresent = false;
    m_sCDDrive = drive;
}
