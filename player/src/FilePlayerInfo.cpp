// Recording and movie information of the playing item: the recording information file
// (".tvrinf", the recording service's, read through the guide records' own reader) or the
// movie information file (".dvdinf"); the picture layout kept for a recording in its
// `videoset` element; the information text.
#include <cstdlib>

#include "FilePlayer.h"
#include "StoreBytes.h"
#include "plat/base/file.h"
#include "plat/base/text.h"
#include "plat/xml/dom.h"
#include "records/guidetime.h"
#include "records/records.h"
#include "store/dvdinf.h"

namespace ketdvd {

std::string FormatDayText(int64_t time) { return FormatShortDate(time); }

void CFilePlayer::ReadMediaInfo(const std::string& path, CMediaInfo& info) {
    info.path = path;
    const size_t slash = path.rfind('/');
    info.fileName = slash == std::string::npos ? path : path.substr(slash + 1);
    info.hasInfo = info.isRecording = false;

    plat::xml::Document doc;
    const std::string recording = store::WithExtension(path, ".tvrinf");
    if (plat::fileSize(recording) <= store::kMaxStoreFile && doc.load(recording) && doc.documentElement()) {
        info.hasInfo = info.isRecording = true;
        const plat::xml::Node root = doc.documentElement();
        if (root.selectSingleNode("channel")) {
            CChannelData ch;
            ch.ReadXml(doc, {}, ChannelAttrs::All);
            info.channel = ch.m_sDesc;
            info.channelNumber = ch.m_nNumber;
            info.subChannel = ch.m_nSubChannel < 0 ? 0 : ch.m_nSubChannel;
            info.programNumber = ch.m_nProgramNumber;
        }
        if (root.selectSingleNode("program")) {
            CProgData prog;
            prog.ReadXml(doc);
            info.title = prog.m_sProgName;
            info.description = prog.m_sProgDesc;
            info.subtitle = prog.m_sProgSubTitle;
            info.start = prog.m_start > 0 ? prog.m_start : 0;
            info.end = prog.m_end > 0 ? prog.m_end : 0;
        }
        const plat::xml::Node set = root.selectSingleNode("videoset");
        if (!set) {
            m_bGeometryChanged = true;
        } else {
            auto number = [&set](const char* name, int32_t* out) {
                if (auto v = set.attribute(name)) *out = std::atoi(v->c_str());
            };
            number("dsp-ratio", &m_nAspectMode);
            number("dsp-presx", &m_nZoomX);
            number("dsp-presxleft", &m_nZoomXLeft);
            number("dsp-presy", &m_nZoomY);
            number("dsp-presytop", &m_nZoomYTop);
            if (auto v = set.attribute("dsp-prescrop")) {
                const size_t comma = v->find(',');
                if (comma != std::string::npos) {
                    const int32_t h = std::atoi(v->substr(0, comma).c_str());
                    const int32_t vert = std::atoi(v->substr(comma + 1).c_str());
                    m_rcCrop = {h, vert, h, vert};
                }
            }
        }
    } else {
        const std::string movie = store::WithExtension(path, ".dvdinf");
        if (plat::fileSize(movie) <= store::kMaxStoreFile) info.title = ReadDvdInfoTitle(movie);
        info.hasInfo = !info.title.empty();
    }

    if (info.title.empty()) {
        info.hasInfo = false;
        return;
    }
    if (!info.subtitle.empty()) info.title += ": " + info.subtitle;
    if (!info.isRecording && m_FilesToPlay.size() > 1) info.title += "\r\n" + info.fileName;
}

void CFilePlayer::SaveVideoSet(const std::string& path) {
    const std::string file = store::WithExtension(path, ".tvrinf");
    if (!plat::fileExists(file)) return;
    // The recording service and other players share the file: changed under its lock,
    // replaced whole.
    plat::FileLock lock;
    if (!lock.lock(file, true, 5000)) return;
    plat::xml::Document doc;
    if (plat::fileSize(file) > store::kMaxStoreFile || !doc.load(file)) return;
    plat::xml::Node root = doc.documentElement();
    if (!root) return;
    plat::xml::Node set = root.selectSingleNode("videoset");
    if (!set) set = root.appendElement("videoset");
    if (!set) return;
    set.setAttribute("dsp-ratio", plat::strprintf("%d", m_nAspectMode));
    set.setAttribute("dsp-presx", plat::strprintf("%d", m_nZoomX));
    set.setAttribute("dsp-presxleft", plat::strprintf("%d", m_nZoomXLeft));
    set.setAttribute("dsp-presy", plat::strprintf("%d", m_nZoomY));
    set.setAttribute("dsp-presytop", plat::strprintf("%d", m_nZoomYTop));
    set.setAttribute("dsp-prescrop", plat::strprintf("%d,%d", m_rcCrop.left, m_rcCrop.top));
    doc.save(file);
}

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
