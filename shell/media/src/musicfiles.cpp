// The music provider's played files and CD drives: file tags through the disc library and
// the discs that come and go.
#include <cstdio>

#include "discmeta/discmeta.h"
#include "media/musicprovider.h"

void CMusicDataProvider::ReadFileDetails(const std::string& path, CMusicFileRec& rec) {
    ReadTags(path, rec.m_sArtist, rec.m_sAlbum, rec.m_sGenre, rec.m_sTitle, rec.m_sYear);
    if (!m_hDiscMeta.loaded()) return;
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
    // The played file is on that drive when it is one of the drive's tracks or lies below
    // the drive (drives compare as whole paths).
    if (m_pDevice && PathOnDrive(m_pDevice->m_sPlaying, drive)) {
        if (m_stopPlaying) m_stopPlaying();
        m_pDevice->m_sPlaying.clear();
    }
    OnDriveRemoved(drive);
    // The state of that drive now: no disc.
    m_sCDDrive = drive;
    m_bCDPresent = false;
}
