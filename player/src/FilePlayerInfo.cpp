// Recording and movie information of the playing item: the recording information file
// (".tvrinf", read and written through the recording service's own reader and writer) or the
// movie information file (".dvdinf"); the picture layout kept for a recording in its
// `videoset` element; the information text.
#include <cstdlib>

#include "FilePlayer.h"
#include "StoreBytes.h"
#include "plat/base/file.h"
#include "plat/base/text.h"
#include "plat/xml/dom.h"
#include "records/guidetime.h"
#include "records/recinfo.h"
#include "records/records.h"
#include "store/dvdinf.h"

namespace ketdvd {

// Reads what is known about the playing item from the information file beside it, and turns it
// into display text. ReadMediaInfo tries the recording file first and the movie file second; for a
// recording it also restores the player's aspect, zoom, shift and crop. SaveVideoSet writes that
// layout back to the recording file, and FormatMediaInfo builds the text from the filled
// structure.
std::string FormatDayText(int64_t time) { return FormatShortDate(time); }

// Besides filling info, this changes the player's own layout members when a recording carries a
// saved layout, so it should run before the picture is sized.
void CFilePlayer::ReadMediaInfo(const std::string& path, CMediaInfo& info) {
    info.path = path;
    const size_t slash = path.rfind('/');
    info.fileName = slash == std::string::npos ? path : path.substr(slash + 1);
    info.hasInfo = info.isRecording = false;

    const std::string recording = store::WithExtension(path, ".tvrinf");
    CRecordingInfo rec;
    rec.m_Channel.m_nSubChannel = 0;
    // Starts from the current layout. The crop starts at -1, which the test further down takes as
    // no crop stored.
    rec.m_VideoSet = {m_nAspectMode, m_nZoomX, m_nZoomXLeft, m_nZoomY, m_nZoomYTop, -1, -1};
    if (plat::fileSize(recording) <= store::kMaxStoreFile && ReadRecordingInfoFile(recording, rec)) {
        info.hasInfo = info.isRecording = true;
        info.channel = rec.m_Channel.m_sDesc;
        info.channelNumber = rec.m_Channel.m_nNumber;
        info.subChannel = rec.m_Channel.m_nSubChannel < 0 ? 0 : rec.m_Channel.m_nSubChannel;
        info.programNumber = rec.m_Channel.m_nProgramNumber;
        info.title = rec.m_Prog.m_sProgName;
        info.description = rec.m_Prog.m_sProgDesc;
        info.subtitle = rec.m_Prog.m_sProgSubTitle;
        info.start = rec.m_Prog.m_start > 0 ? rec.m_Prog.m_start : 0;
        info.end = rec.m_Prog.m_end > 0 ? rec.m_Prog.m_end : 0;
        if (!rec.m_bHasVideoSet) {
            // The recording has no layout of its own yet. Marking the geometry as changed makes
            // ReleaseAll write the current one into it.
            m_bGeometryChanged = true;
        } else {
            const CRecordingVideoSet& v = rec.m_VideoSet;
            m_nAspectMode = v.nRatio;
            m_nZoomX = v.nPresX;
            m_nZoomXLeft = v.nPresXLeft;
            m_nZoomY = v.nPresY;
            m_nZoomYTop = v.nPresYTop;
            // Only one horizontal and one vertical crop are stored, and each serves both opposite
            // edges: 2 and 3 give left 2, top 3, right 2, bottom 3.
            if (v.nCropX != -1 || v.nCropY != -1) m_rcCrop = {v.nCropX, v.nCropY, v.nCropX, v.nCropY};
        }
    } else {
        const std::string movie = store::WithExtension(path, ".dvdinf");
        if (plat::fileSize(movie) <= store::kMaxStoreFile) info.title = ReadDvdInfoTitle(movie);
        info.hasInfo = !info.title.empty();
    }

    // Without a title there is nothing to show, so hasInfo goes back to false even for a recording
    // that was read. isRecording and the other fields keep their values.
    if (info.title.empty()) {
        info.hasInfo = false;
        return;
    }
    if (!info.subtitle.empty()) info.title += ": " + info.subtitle;
    // In a list of several movies the file name tells apart items that share a title. Recordings
    // don't get it.
    if (!info.isRecording && m_FilesToPlay.size() > 1) info.title += "\r\n" + info.fileName;
}

// Stores just the left and top crop, which is enough because the crop commands move all four edges
// together. ReadMediaInfo mirrors them again on loading.
void CFilePlayer::SaveVideoSet(const std::string& path) {
    const std::string file = store::WithExtension(path, ".tvrinf");
    if (plat::fileSize(file) > store::kMaxStoreFile) return;
    // Changed under the file's lock, replaced whole: the recording service and the shell
    // write the same file.
    WriteRecordingVideoSet(file, {m_nAspectMode, m_nZoomX, m_nZoomXLeft, m_nZoomY, m_nZoomYTop, m_rcCrop.left,
                                  m_rcCrop.top});
}

// The heading depends on the channel: number 0 gives only the time, a known name is shown as it
// is, and a number without a name becomes, say, "Channel 7". Title and description follow on their
// own lines when present.
std::string CFilePlayer::FormatMediaInfo(const CMediaInfo& info) {
    if (!info.hasInfo) return info.fileName;
    const std::string day = FormatDayText(info.start);
    const std::string at = FormatShortTime(info.start);
    std::string text;
    if (info.channelNumber == 0)
        text = plat::strprintf("        [$t%s %s ", day.c_str(), at.c_str());
    else if (!info.channel.empty())
        text = plat::strprintf("%s        [$t%s %s", info.channel.c_str(), day.c_str(), at.c_str());
    else
        text = plat::strprintf("Channel %d        [$t%s %s   ", info.channelNumber, day.c_str(), at.c_str());
    if (!info.title.empty()) text += "\n" + info.title;
    if (!info.description.empty()) text += "\n" + info.description;
    return text;
}

} // namespace ketdvd
