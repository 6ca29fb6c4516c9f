#include "media/seldata.h"

#include <utility>

#include "plat/base/file.h"
#include "plat/base/text.h"
#include "plat/xml/dom.h"

CSelData::CSelData() { Reset(); }

CSelData::~CSelData() = default;

void CSelData::Reset() {
    m_nStatus = 0;
    m_nCount1 = m_nCount2 = 0;
    m_bFlag1 = m_bFlag2 = 0;
    m_Prog.m_arCategories.clear();
    m_Prog.m_arCrew.clear();
    for (int32_t& i : m_arIndex) i = -1;
    m_rc = plat::Rect{-1, -1, -1, -1};
    m_nDspRatio = m_nDspPresX = m_nDspPresXLeft = m_nDspPresY = m_nDspPresYTop = -1;
    m_rcDspCrop = plat::Rect{-1, -1, -1, -1};
    m_bVideoSetChanged = false;
}

std::string RecordingInfoPath(const std::string& path) {
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + ".tvrinf";
    return path.substr(0, dot) + ".tvrinf";
}

bool WriteVideoSettings(const std::string& path, CSelData& rec) {
    rec.m_sFile = path;
    rec.m_bVideoSetChanged = false;
    const std::string file = RecordingInfoPath(path);
    if (!plat::fileExists(file)) return false;
    // The recording service and the player change the same file: under its lock, replaced
    // whole.
    plat::FileLock lock;
    if (!lock.lock(file, true, 5000)) return false;
    plat::xml::Document doc;
    if (!doc.load(file)) return false;
    plat::xml::Node root = doc.documentElement();
    if (!root) return false;
    plat::xml::Node set = root.selectSingleNode("videoset");
    if (!set) set = root.appendElement("videoset");
    if (!set) return false;
    const std::pair<const char*, int32_t> presets[] = {{"dsp-ratio", rec.m_nDspRatio},
                                                       {"dsp-presx", rec.m_nDspPresX},
                                                       {"dsp-presxleft", rec.m_nDspPresXLeft},
                                                       {"dsp-presy", rec.m_nDspPresY},
                                                       {"dsp-presytop", rec.m_nDspPresYTop}};
    for (const auto& [name, value] : presets)
        if (value != -1) set.setAttribute(name, plat::strprintf("%d", value));
    if (rec.m_rcDspCrop.left != -1 && rec.m_rcDspCrop.top != -1)
        set.setAttribute("dsp-prescrop", plat::strprintf("%d,%d", rec.m_rcDspCrop.left, rec.m_rcDspCrop.top));
    return doc.save(file);
}
