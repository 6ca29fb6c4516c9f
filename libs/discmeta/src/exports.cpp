// The library's exports. No exception leaves them: the shell calls them as plain C
// functions.
#include <sqlite3.h>

#include <cstring>
#include <new>

#include "cdcopy.h"
#include "cddb.h"
#include "coverart.h"
#include "discmeta/discmeta.h"
#include "discmetaapp.h"
#include "filetags.h"
#include "musicdb.h"
#include "musicscan.h"

namespace discmeta {

// Built on the first call and shared by the exports, which is how the addresses stored by
// FindCoverArts reach GetCoverArtURL and how StopEncoding reaches the job started by CopyCDTrack.
CDiscMetaApp& theApp() {
    static CDiscMetaApp app;
    return app;
}

namespace {

// An empty value leaves the buffer as it was, so a caller should clear it beforehand to tell
// missing from found. The extra byte copied is the terminator. No length is passed in: limits are
// applied earlier, by kMaxTagBytes in fromTagLib and kMaxCoverArtUrl in addressesOf.
void copyOut(char* buffer, const std::string& value) {
    if (!buffer || value.empty()) return;
    std::memcpy(buffer, value.c_str(), value.size() + 1);
}

} // namespace
} // namespace discmeta

using namespace discmeta;

extern "C" {

void SetFileDetails(const char* path, const char* artist, const char* album, const char* genre,
                    const char* title, const char* year) {
    if (!path) return;
    try {
        writeFileDetails(path, artist, album, genre, title, year);
    } catch (...) {
    }
}

void GetFileDetails(const char* path, char* artist, char* album, char* genre, char* title, char* year) {
    if (!path) return;
    try {
        FileDetails d;
        if (!readFileDetails(path, d)) return;
        copyOut(artist, d.artist);
        copyOut(album, d.album);
        copyOut(genre, d.genre);
        copyOut(title, d.title);
        copyOut(year, d.year);
    } catch (...) {
    }
}

int GetFileDuration(const char* path) {
    if (!path) return 0;
    try {
        return fileDuration(path);
    } catch (...) {
        return 0;
    }
}

// There is no return value to carry an error, so an exception of any kind is handed to failScan as
// SQLITE_NOMEM.
void StartMusicScan(const char* dataFolder, const char* catalog, int32_t notifyWindow, uint32_t notifyMessage) {
    try {
        startMusicScan(dataFolder, catalog, notifyWindow, notifyMessage);
    } catch (...) {
        failScan(SQLITE_NOMEM);
    }
}

void DoMusicScan(const char* folder, const char* include, const char* exclude) {
    try {
        doMusicScan(folder, include, exclude);
    } catch (...) {
        failScan(SQLITE_NOMEM);
    }
}

int EndMusicScan() {
    try {
        return endMusicScan();
    } catch (...) {
        return SQLITE_NOMEM;
    }
}

int FindCoverArts(const char* clientKey, const char* artist, const char* album, int firstOnly) {
    CDiscMetaApp& app = theApp();
    // Cleared before the search, so a failure cannot leave the addresses of an earlier search
    // behind. The returned count bounds the index for GetCoverArtURL: 3 means 0 to 2. With the
    // mask below, a flag of 0x100 counts as false and 0x101 as true.
    app.m_CoverArtURLs.clear();
    try {
        // Only the low byte of the flag counts.
        app.m_CoverArtURLs = findCoverArts(clientKey, artist, album, (firstOnly & 0xFF) != 0);
    } catch (...) {
        app.m_CoverArtURLs.clear();
    }
    return static_cast<int>(app.m_CoverArtURLs.size());
}

bool GetCDTracks(const char* drive, _CDiscInfoRec* rec) {
    if (!rec) return false;
    try {
        return getCDTracks(drive, *rec);
    } catch (...) {
        return false;
    }
}

bool GetDiscMeta(const char* drive, _CDiscInfoRec* rec) {
    if (!rec) return false;
    try {
        return getDiscMeta(drive, *rec);
    } catch (...) {
        return false;
    }
}

// A nonzero skip reports success without starting a job. Otherwise the result is that of StartJob,
// or false if an exception stopped the job from being set up.
bool CopyCDTrack(int skip, const char* drive, int track, const char* destPath, int format, int bitRate,
                 const char* artist, const char* album, const char* title, const char* genre, const char* year,
                 int32_t notifyWindow, uint32_t notifyMessage) {
    if (skip) return true;
    // Building a std::string from a null pointer is undefined, so null texts become empty ones
    // here.
    auto text = [](const char* s) { return std::string(s ? s : ""); };
    try {
        CopyJob job;
        job.m_sDrive = driveText(drive);
        job.m_nTrack = track;
        job.m_sDestPath = text(destPath);
        job.m_nFormat = format;
        job.m_nBitRate = bitRate;
        job.m_sArtist = text(artist);
        job.m_sAlbum = text(album);
        job.m_sTitle = text(title);
        job.m_sGenre = text(genre);
        job.m_sYear = text(year);
        job.m_hNotifyWnd = notifyWindow;
        job.m_nNotifyMsg = notifyMessage;
        return theApp().m_CopyThread.StartJob(job);
    } catch (...) {
        return false;
    }
}

void StopEncoding() { theApp().m_CopyThread.StopEncoding(); }

bool CheckIfStopTheGraph() { return false; }

void GetCoverArtURL(int index, char* url) {
    const CDiscMetaApp& app = theApp();
    // The sign is tested before the cast, since a negative index would turn into a huge size_t. A
    // refused index leaves the buffer untouched.
    if (!url || index < 0 || static_cast<size_t>(index) >= app.m_CoverArtURLs.size()) return;
    copyOut(url, app.m_CoverArtURLs[static_cast<size_t>(index)]);
}

}
