/*
 * Answers programme queries by channel and by index or time, in two ways. CChannelDataArray holds
 * every programme in memory, and also writes the store and the channel list it can be loaded from.
 * CStoredGuide keeps only the channels and the file offsets of their programmes, and reads records
 * from the open store when asked. In both, the channel list is read first and decides which
 * channels exist; the store then supplies programmes by channel id. Loads that fail midway keep
 * what was read up to that point.
 */
#include "guidestore/guidemodel.h"

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iterator>

#include "guidestore/channellist.h"
#include "guidestore/guidestore.h"
#include "plat/base/file.h"
#include "plat/base/text.h"
#include "plat/base/time.h"

using namespace ndx;

namespace {

constexpr std::string_view kQueryRoot = "recordedindo";

// Tries the hinted place first, then takes the first match. The hint matters when ids repeat: with
// ids b, empty, a, a and hint 3 the second a is found, where a plain search would stop at index 2.
// A hint of size() or more means no hint.
int findIn(const CChannelTransArray& arr, std::string_view id, size_t hint) {
    if (hint < arr.size() && arr[hint]->m_Channel.m_sId == id) return static_cast<int>(hint);
    for (size_t i = 0; i < arr.size(); ++i)
        if (arr[i]->m_Channel.m_sId == id) return static_cast<int>(i);
    return -1;
}

// Reads the channel sections after the header. bReplace: the stored programmes replace
// a channel's list; else they are appended. A stored channel the array lacks ends the
// reading, unless skipped is given: then its programmes are passed over, its id is added
// to skipped and the reading goes on.
bool readChannels(CGuideStoreReader& rd, CChannelTransArray& arr, bool bReplace,
                  std::vector<std::string>* skipped = nullptr) {
    uint32_t nChannels = 0;
    if (!rd.ReadChannelCount(nChannels)) return false;
    for (uint32_t i = 0; i < nChannels; ++i) {
        std::string id;
        uint32_t nProgs = 0;
        rd.Archive().ReadString(id);
        if (!rd.Ok()) return false;
        // WriteStore writes channels in array order, so the stored position is a good hint when
        // the array still has that order.
        int at = findIn(arr, id, i);
        if (at < 0) {
            if (!skipped) return false;
            rd.Archive() >> nProgs;
            // The records carry no length, so each one must be walked to reach the next channel.
            // Testing Ok stops a damaged count from looping on after the data has ended.
            for (uint32_t p = 0; p < nProgs && rd.Ok(); ++p) SkipGuideProgramme(rd.Archive());
            if (!rd.Ok()) return false;
            skipped->push_back(std::move(id));
            continue;
        }
        CProgDataArray& progs = arr[static_cast<size_t>(at)]->m_arProgs;
        // Cleared before the count is read, so a channel whose data then fails ends up with the
        // new programmes read so far, not with its old ones.
        if (bReplace) progs.clear();
        rd.Archive() >> nProgs;
        for (uint32_t p = 0; p < nProgs; ++p) {
            auto prog = std::make_unique<CProgData>();
            // A record that fails to decode is dropped with prog; the whole ones before it stay in
            // the list.
            if (!rd.ReadProgramme(*prog)) return false;
            progs.push_back(std::move(prog));
        }
        if (!rd.Ok()) return false;
    }
    return true;
}

} // namespace

// Passing size() as the hint rules out the shortcut, so the first channel with the id is returned.
int CChannelDataArray::FindChannel(std::string_view id) const { return findIn(*this, id, size()); }

// With bCheckOnly the array is not touched, and a missing source counts as current; a real load
// fails without the source. The load needs the channels in place beforehand and appends to their
// programmes, so a second call would add them again.
bool CChannelDataArray::ReadStore(const std::string& sStore, const std::string& sSource, bool bCheckOnly) {
    if (bCheckOnly) return IsGuideStoreCurrent(sStore, sSource);
    uint32_t high = 0, low = 0;
    if (!FileWriteTime(sSource, high, low)) return false;
    CGuideStoreReader rd;
    if (!rd.Open(sStore, 204800)) return false;
    CGuideStoreHeader h;
    if (!rd.ReadHeader(h)) return false;
    // The store must come from this very source: the path is compared without regard to case, the
    // write time exactly.
    if (!plat::iequals(h.sSource, sSource) || h.nSourceTimeHigh != high || h.nSourceTimeLow != low) return false;
    return readChannels(rd, *this, false);
}

// Also changes the model: a channel with a number and a name gets both as its new id, so 5 and
// WABC become "5 WABC". Write the channel list after the store, or its ids will not match the
// stored ones. Repeating the call gives the same ids, since the old id plays no part.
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
    // Pointers are sorted rather than the channels, so the model keeps its own order. The sort is
    // stable: numbers 9, 2, 9, 0 come out as 0, 2, 9, 9 with the two nines in their former order.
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
    // Both checks come before any output, so a bad channel or index gives an empty document, never
    // a channel without its programme.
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
    // The channel is written before the search: a known channel with nothing on at that time still
    // answers with the channel alone.
    t.m_Channel.WriteXml(doc, {}, kQueryRoot);
    GuideTime when = LocalToGuide(plat::fromOleDate(dtDate));
    for (const auto& p : t.m_arProgs) {
        // The end is exclusive, so at 21:30 a programme starting then is chosen over one ending
        // then. If programmes overlap, the first in the list wins.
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

// The programme list owns its entries through unique_ptr, so each programme is copied into a new
// object and the two channels share none.
std::unique_ptr<CChannelTrans> CopyWithProgrammes(const CChannelTrans& src) {
    auto t = std::make_unique<CChannelTrans>();
    t->m_Channel = src.m_Channel;
    t->m_arProgs.reserve(src.m_arProgs.size());
    for (const auto& p : src.m_arProgs) t->m_arProgs.push_back(std::make_unique<CProgData>(*p));
    return t;
}

bool LoadGuideStore(CChannelTransArray& arr, const std::string& sStore, size_t nBufSize,
                    std::vector<std::string>* pSkipped) {
    CGuideStoreReader rd;
    if (!rd.Open(sStore, nBufSize)) return false;
    CGuideStoreHeader h;
    if (!rd.ReadHeader(h)) return false;
    std::vector<std::string> skipped;
    // Replacing keeps a repeated load from doubling the programmes. Ids passed over are reported
    // below even when the reading fails later on.
    const bool ok = readChannels(rd, arr, true, &skipped);
    if (!pSkipped) {
        // Nobody takes the list: the mismatch still leaves a line behind.
        for (const std::string& id : skipped)
            std::fprintf(stderr, "Guide store %s: channel \"%s\" is not in the channel list; skipped\n",
                         sStore.c_str(), id.c_str());
    } else {
        pSkipped->insert(pSkipped->end(), std::make_move_iterator(skipped.begin()),
                         std::make_move_iterator(skipped.end()));
    }
    return ok;
}

bool LoadGuide(CChannelDataArray& arr, const std::string& sStore, const std::string& sChannelList) {
    arr.clear();
    if (!ReadChannelList(sChannelList, arr)) return false;
    // With no channels listed the store is not opened at all, and the load counts as a success.
    bool ok = arr.empty() || LoadGuideStore(arr, sStore);
    // Runs after a failed store read too, so the caller may get false together with the channels
    // that did receive programmes.
    std::erase_if(arr, [](const std::unique_ptr<CChannelTrans>& t) { return t->m_arProgs.empty(); });
    return ok;
}

// ---- the stored guide -------------------------------------------------------------------

CStoredGuide::~CStoredGuide() { clear(); }

void CStoredGuide::clear() {
    m_channels.clear();
    m_channels.shrink_to_fit();
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

// Counts capacity, not size, as that is what the vectors hold allocated; text inside the channel
// data is left out.
size_t CStoredGuide::IndexBytes() const {
    size_t n = m_channels.capacity() * sizeof(Channel_);
    for (const Channel_& c : m_channels) n += c.offsets.capacity() * sizeof(uint64_t);
    return n;
}

int CStoredGuide::Find(std::string_view id) const {
    for (size_t i = 0; i < m_channels.size(); ++i)
        if (m_channels[i].data.m_sId == id) return static_cast<int>(i);
    return -1;
}

bool CStoredGuide::Load(const std::string& sStore, const std::string& sChannelList) {
    clear();
    CChannelTransArray list;
    if (!ReadChannelList(sChannelList, list)) return false;
    m_channels.reserve(list.size());
    for (auto& t : list) m_channels.push_back(Channel_{std::move(t->m_Channel), {}});
    list.clear();
    bool ok = true;
    if (!m_channels.empty()) {
        ok = false;
        // Opened without blocking (a FIFO in its place must not hang the service).
        const int fd = ::open(sStore.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        struct stat st{};
        if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            // The descriptor belongs to the guide from here on, even if Index fails, and clear
            // closes it. It stays open after loading because queries read from it; a store file
            // put in place of this one later does not affect them.
            m_fd = fd;
            ok = Index();
        } else if (fd >= 0) {
            ::close(fd);
        }
    }
    // A channel with n programmes has n + 1 offsets, the last being the end of its final record,
    // so fewer than two means no programmes.
    std::erase_if(m_channels, [](const Channel_& c) { return c.offsets.size() < 2; });
    for (Channel_& c : m_channels) c.offsets.shrink_to_fit();
    return ok;
}

// Walks the store once without decoding programmes and notes where each record starts. The walk
// must follow the same layout as CGuideStoreReader and SkipGuideProgramme.
bool CStoredGuide::Index() {
    CArchiveReader ar;
    if (!ar.OpenFd(m_fd, 1 << 18)) return false;
    // The header as the store reader takes it.
    std::string first;
    if (!ar.ReadString(first)) return false;
    if (first.compare(0, 5, "ZTEPG") == 0) {
        // Start time, end time and the 80-byte block, then the source path. Without the tag, the
        // string just read was the source path itself.
        ar.Skip(8 + 8 + 80);
        ar.SkipString();
    }
    // The two 32-bit halves of the source's write time.
    ar.Skip(8);
    uint32_t nChannels = ar.Read<uint32_t>();
    if (!ar.Ok()) return false;
    std::string id;
    for (uint32_t i = 0; i < nChannels; ++i) {
        ar.ReadString(id);
        if (!ar.Ok()) return false;
        // The channel at the same place when its id matches, else the first with that id.
        int at = i < m_channels.size() && m_channels[i].data.m_sId == id ? static_cast<int>(i) : Find(id);
        if (at < 0) return false;
        std::vector<uint64_t>& offs = m_channels[static_cast<size_t>(at)].offsets;
        offs.clear();
        const uint32_t nProgs = ar.Read<uint32_t>();
        for (uint32_t p = 0; p < nProgs; ++p) {
            const uint64_t start = ar.Position();
            if (!SkipGuideProgramme(ar)) {
                // The failed record's start is also the end of the last whole one, so it closes
                // the list. Starts 200 and 260 with a failure at 330 give 200, 260, 330: two
                // readable programmes.
                if (!offs.empty()) offs.push_back(start);
                return false;
            }
            offs.push_back(start);
        }
        if (!offs.empty()) offs.push_back(ar.Position());
        if (!ar.Ok()) return false;
    }
    return true;
}

bool CStoredGuide::ReadRange(uint64_t from, uint64_t to, std::string& out) const {
    out.resize(static_cast<size_t>(to - from));
    size_t done = 0;
    while (done < out.size()) {
        // pread takes its own offset and leaves the descriptor's position alone. It may return
        // less than asked, hence the loop; zero means the file ends before the range does.
        ssize_t n = ::pread(m_fd, out.data() + done, out.size() - done, static_cast<off_t>(from + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool CStoredGuide::ReadProgramme(size_t c, size_t i, CProgData& p) const {
    if (c >= m_channels.size() || i + 1 >= m_channels[c].offsets.size()) return false;
    const auto& offs = m_channels[c].offsets;
    std::string rec;
    if (!ReadRange(offs[i], offs[i + 1], rec)) return false;
    CArchiveReader ar(rec);
    return ReadGuideProgramme(ar, p);
}

plat::xml::Document CStoredGuide::GetEPGData(std::string_view sChannel, int32_t lIndex) const {
    plat::xml::Document doc;
    int at = Find(sChannel);
    if (at < 0) return doc;
    const Channel_& c = m_channels[static_cast<size_t>(at)];
    // The negative test has to come first: -1 cast to size_t plus 1 wraps to 0 and would pass the
    // range check.
    if (lIndex < 0 || static_cast<size_t>(lIndex) + 1 >= c.offsets.size()) return doc;
    CProgData p;
    // Read before anything is written to doc, so a failed read gives an empty document.
    if (!ReadProgramme(static_cast<size_t>(at), static_cast<size_t>(lIndex), p)) return doc;
    c.data.WriteXml(doc, {}, kQueryRoot);
    p.WriteXml(doc, {}, kQueryRoot);
    return doc;
}

plat::xml::Document CStoredGuide::GetEPGDataByDate(std::string_view sChannel, double dtDate) const {
    plat::xml::Document doc;
    int at = Find(sChannel);
    if (at < 0) return doc;
    const Channel_& c = m_channels[static_cast<size_t>(at)];
    c.data.WriteXml(doc, {}, kQueryRoot);
    GuideTime when = LocalToGuide(plat::fromOleDate(dtDate));
    // The channel's records lie together: one read, decoded in turn.
    std::string block;
    if (c.offsets.size() < 2 || !ReadRange(c.offsets.front(), c.offsets.back(), block)) return doc;
    CArchiveReader ar(block);
    for (size_t i = 0; i + 1 < c.offsets.size(); ++i) {
        // A fresh object each time, because ReadGuideProgramme appends categories and crew to what
        // is there.
        CProgData p;
        if (!ReadGuideProgramme(ar, p)) break;
        if (p.m_start <= when && when < p.m_end) {
            p.WriteXml(doc, {}, kQueryRoot);
            break;
        }
    }
    return doc;
}

int32_t CStoredGuide::GetEPGDataCount(std::string_view sChannel) const {
    int at = Find(sChannel);
    // Load dropped the channels with fewer than two offsets, so the subtraction cannot wrap.
    return at < 0 ? 0 : static_cast<int32_t>(m_channels[static_cast<size_t>(at)].offsets.size() - 1);
}
