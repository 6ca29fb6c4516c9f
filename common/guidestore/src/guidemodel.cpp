#include "guidestore/guidemodel.h"

#include <algorithm>

#include "guidestore/channellist.h"
#include "guidestore/guidestore.h"
#include "plat/base/file.h"
#include "plat/base/text.h"
#include "plat/base/time.h"

using namespace ndx;

namespace {

constexpr std::string_view kQueryRoot = "recordedindo";

int findIn(const CChannelTransArray& arr, std::string_view id, size_t hint) {
    if (hint < arr.size() && arr[hint]->m_Channel.m_sId == id) return static_cast<int>(hint);
    for (size_t i = 0; i < arr.size(); ++i)
        if (arr[i]->m_Channel.m_sId == id) return static_cast<int>(i);
    return -1;
}

// Reads the channel sections after the header. bReplace: the stored programmes replace
// a channel's list; else they are appended.
bool readChannels(CGuideStoreReader& rd, CChannelTransArray& arr, bool bReplace) {
    uint32_t nChannels = 0;
    if (!rd.ReadChannelCount(nChannels)) return false;
    for (uint32_t i = 0; i < nChannels; ++i) {
        std::string id;
        uint32_t nProgs = 0;
        rd.Archive().ReadString(id);
        if (!rd.Ok()) return false;
        int at = findIn(arr, id, i);
        if (at < 0) return false;
        CProgDataArray& progs = arr[static_cast<size_t>(at)]->m_arProgs;
        if (bReplace) progs.clear();
        rd.Archive() >> nProgs;
        for (uint32_t p = 0; p < nProgs; ++p) {
            auto prog = std::make_unique<CProgData>();
            if (!rd.ReadProgramme(*prog)) return false;
            progs.push_back(std::move(prog));
        }
        if (!rd.Ok()) return false;
    }
    return true;
}

} // namespace

int CChannelDataArray::FindChannel(std::string_view id) const { return findIn(*this, id, size()); }

bool CChannelDataArray::ReadStore(const std::string& sStore, const std::string& sSource, bool bCheckOnly) {
    if (bCheckOnly) return IsGuideStoreCurrent(sStore, sSource);
    uint32_t high = 0, low = 0;
    if (!FileWriteTime(sSource, high, low)) return false;
    CGuideStoreReader rd;
    if (!rd.Open(sStore, 204800)) return false;
    CGuideStoreHeader h;
    if (!rd.ReadHeader(h)) return false;
    if (!plat::iequals(h.sSource, sSource) || h.nSourceTimeHigh != high || h.nSourceTimeLow != low) return false;
    return readChannels(rd, *this, false);
}

bool CChannelDataArray::WriteStore(const std::string& sStore, const std::string& sSource, uint32_t nKind,
                                   int64_t tStart, int64_t tEnd, const std::array<uint8_t, 80>& abBlock) {
    if (!plat::fileExists(sSource)) return false;
    CGuideStoreWriter wr;
    if (!wr.Create(sStore, 1 << 18)) return false;
    wr.WriteHeader(tStart, tEnd, nKind, sSource, &abBlock);
    CArchiveWriter& ar = wr.Archive();
    ar << static_cast<uint32_t>(size());
    for (auto& t : *this) {
        CChannelData& c = t->m_Channel;
        if (c.m_nNumber != 0 && !c.m_sDesc.empty()) c.m_sId = plat::strprintf("%d %s", c.m_nNumber, c.m_sDesc.c_str());
        ar.WriteString(c.m_sId);
        ar << static_cast<uint32_t>(t->m_arProgs.size());
        for (const auto& p : t->m_arProgs) wr.WriteProgramme(*p);
    }
    return wr.Commit();
}

bool CChannelDataArray::WriteChannelList(const std::string& sPath) const {
    std::vector<const CChannelData*> order;
    order.reserve(size());
    for (const auto& t : *this) order.push_back(&t->m_Channel);
    std::stable_sort(order.begin(), order.end(),
                     [](const CChannelData* a, const CChannelData* b) { return a->m_nNumber < b->m_nNumber; });
    CChannelListWriter w;
    if (!w.Open(sPath)) return false;
    for (const CChannelData* c : order) w.Add(*c);
    return w.Close();
}

plat::xml::Document CChannelDataArray::GetEPGData(std::string_view sChannel, int32_t lIndex) const {
    plat::xml::Document doc;
    int at = FindChannel(sChannel);
    if (at < 0) return doc;
    const CChannelTrans& t = *(*this)[static_cast<size_t>(at)];
    if (lIndex < 0 || static_cast<size_t>(lIndex) >= t.m_arProgs.size()) return doc;
    t.m_Channel.WriteXml(doc, {}, kQueryRoot);
    t.m_arProgs[static_cast<size_t>(lIndex)]->WriteXml(doc, {}, kQueryRoot);
    return doc;
}

plat::xml::Document CChannelDataArray::GetEPGDataByDate(std::string_view sChannel, double dtDate) const {
    plat::xml::Document doc;
    int at = FindChannel(sChannel);
    if (at < 0) return doc;
    const CChannelTrans& t = *(*this)[static_cast<size_t>(at)];
    t.m_Channel.WriteXml(doc, {}, kQueryRoot);
    GuideTime when = LocalToGuide(plat::fromOleDate(dtDate));
    for (const auto& p : t.m_arProgs) {
        if (p->m_start <= when && when < p->m_end) {
            p->WriteXml(doc, {}, kQueryRoot);
            break;
        }
    }
    return doc;
}

int32_t CChannelDataArray::GetEPGDataCount(std::string_view sChannel) const {
    int at = FindChannel(sChannel);
    return at < 0 ? 0 : static_cast<int32_t>((*this)[static_cast<size_t>(at)]->m_arProgs.size());
}

std::unique_ptr<CChannelTrans> CopyWithProgrammes(const CChannelTrans& src) {
    auto t = std::make_unique<CChannelTrans>();
    t->m_Channel = src.m_Channel;
    t->m_arProgs.reserve(src.m_arProgs.size());
    for (const auto& p : src.m_arProgs) t->m_arProgs.push_back(std::make_unique<CProgData>(*p));
    return t;
}

bool LoadGuideStore(CChannelTransArray& arr, const std::string& sStore, size_t nBufSize) {
    CGuideStoreReader rd;
    if (!rd.Open(sStore, nBufSize)) return false;
    CGuideStoreHeader h;
    if (!rd.ReadHeader(h)) return false;
    return readChannels(rd, arr, true);
}

bool LoadGuide(CChannelDataArray& arr, const std::string& sStore, const std::string& sChannelList) {
    arr.clear();
    if (!ReadChannelList(sChannelList, arr)) return false;
    bool ok = arr.empty() || LoadGuideStore(arr, sStore);
    std::erase_if(arr, [](const std::unique_ptr<CChannelTrans>& t) { return t->m_arProgs.empty(); });
    return ok;
}
