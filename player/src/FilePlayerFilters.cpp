// Filter lookup by friendly name, the choosers of readers, splitters and decoders over the
// codec catalogue, the MPEG-2 decoder tables, ffdshow, and the renderer's deinterlace modes.
#include <strings.h>

#include <cstdlib>

#include "FilePlayer.h"
#include "FilterUtil.h"
#include "KetDVDPlayerApp.h"
#include "ffdshow.h"
#include "plat/base/text.h"
#include "plat/media/deinterlace.h"
#include "plat/media/mediatype.h"

namespace ketdvd {

namespace {

// Finds installed filters by friendly name and picks the ones the player uses to read, split and
// decode a file. The choosers share one pattern: the user's preferred name first, then the
// catalogue's names for the file type or format in order, with null when nothing is installed.
// They all rest on EnumerateAndBindFilter, which walks a device category and binds the match asked
// for. The MPEG-2 tables and ffdshow are probed through the same lookup, while the deinterlace
// methods query the video renderer instead.
std::string TrimSpaces(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

} // namespace

// Returns the filter for match number n, counted from zero among the matching names, or null. When
// list is given, it receives the monikers visited up to the return, matching or not: if the first
// match is third in the category and n is 0, it gains three entries.
plat::Ref<plat::Filter> CFilePlayer::EnumerateAndBindFilter(const plat::Guid& category, const std::string& nameIn,
                                                            std::vector<plat::DeviceMoniker>* list, bool exact,
                                                            int32_t n) {
    static const char* const kMethod = "CFilePlayer::EnumerateAndBindFilter";
    const std::string name = TrimSpaces(nameIn);
    // A blank name must stop here, because a prefix comparison of length zero would match the
    // first named filter.
    if (name.empty()) return nullptr;
    const std::vector<plat::DeviceMoniker> monikers = plat::enumerateCategory(category);
    if (monikers.empty()) {
        Trace(kMethod, "CreateClassEnumerator Failed");
        return nullptr;
    }
    int32_t matches = 0;
    for (const plat::DeviceMoniker& m : monikers) {
        if (list) list->push_back(m);
        const std::string friendly = m.property("FriendlyName");
        if (friendly.empty()) continue;
        // Case is ignored both ways. Without exact, the name need only begin the friendly name, so
        // "ffdshow Video Decoder" also finds "FFDShow video decoder (raw)".
        const bool match = exact ? strcasecmp(friendly.c_str(), name.c_str()) == 0
                                 : strncasecmp(friendly.c_str(), name.c_str(), name.size()) == 0;
        if (!match) continue;
        // Earlier matches are bound too and dropped. If match n can't be bound the result is null,
        // whether the bind throws or just hands back nothing; the next filter of the same name
        // isn't tried in its place.
        try {
            plat::Ref<plat::Filter> f;
            const plat::HResult hr = m.bindToObject(&f);
            if (!f) Trace(kMethod, plat::strprintf("BindToObject Failed (%0x)", static_cast<unsigned>(hr)));
            if (matches == n) return f;
        } catch (...) {
        }
        ++matches;
    }
    return nullptr;
}

namespace {
// The order of names is the order of preference: the first one that binds wins and the rest aren't
// looked up.
template <class Names>
plat::Ref<plat::Filter> FirstOf(CFilePlayer& w, const Names& names) {
    for (const std::string& name : names)
        if (auto f = w.EnumerateAndBindFilter(plat::CLSID_LegacyAmFilterCategory, name, nullptr, false, 0)) return f;
    return nullptr;
}
} // namespace

// A preferred filter that isn't installed is no error; the catalogue's readers for this kind are
// tried instead. A kind without a catalogue entry gives null.
plat::Ref<plat::Filter> CFilePlayer::FindReaderFilter(int32_t kind, const std::string& preferred) {
    if (!TrimSpaces(preferred).empty())
        if (auto f = EnumerateAndBindFilter(plat::CLSID_LegacyAmFilterCategory, preferred, nullptr, false, 0)) return f;
    const CDefFileType* t = FindDefFileType(FileTypeKey(kind));
    return t ? FirstOf(*this, t->readers) : nullptr;
}

// Same search as for readers, over the splitter names of the same file type entry.
plat::Ref<plat::Filter> CFilePlayer::FindSplitterFilter(int32_t kind, const std::string& preferred) {
    if (!TrimSpaces(preferred).empty())
        if (auto f = EnumerateAndBindFilter(plat::CLSID_LegacyAmFilterCategory, preferred, nullptr, false, 0)) return f;
    const CDefFileType* t = FindDefFileType(FileTypeKey(kind));
    return t ? FirstOf(*this, t->splitters) : nullptr;
}

// Decoders are looked up by video format name instead of file kind; the preferred filter is used
// without checking that it handles the format.
plat::Ref<plat::Filter> CFilePlayer::FindVideoDecoderFilter(const std::string& format, const std::string& preferred) {
    if (!TrimSpaces(preferred).empty())
        if (auto f = EnumerateAndBindFilter(plat::CLSID_LegacyAmFilterCategory, preferred, nullptr, false, 0)) return f;
    const CDefVideoType* t = FindDefVideoType(format);
    return t ? FirstOf(*this, t->filters) : nullptr;
}

plat::Ref<plat::Filter> CFilePlayer::FindAudioDecoderFilter(const std::string& format, const std::string& preferred) {
    if (!TrimSpaces(preferred).empty())
        if (auto f = EnumerateAndBindFilter(plat::CLSID_LegacyAmFilterCategory, preferred, nullptr, false, 0)) return f;
    const CDefAudioType* t = FindDefAudioType(format);
    return t ? FirstOf(*this, t->filters) : nullptr;
}

// Marks which decoders in a table are installed and returns the index of the first, or -1. On
// entry chosen holds the wanted row; it becomes -1 if that row isn't installed. With rows 1 and 2
// installed and 2 chosen, the result is 1 and out gets row 2; with 0 chosen, chosen becomes -1 and
// out stays null.
int32_t CFilePlayer::FindMPEG2Decoder(DecoderTable table, int32_t* chosen, plat::Ref<plat::Filter>* out) {
    if (out) *out = nullptr;
    int32_t first = -1;
    CDecoderRow* rows = DecoderRows(table);
    // A row without a filter name ends the table. The loop doesn't stop at the first hit, because
    // each row's found flag has to be refreshed.
    for (int32_t i = 0; rows[i].filterName; ++i) {
        rows[i].found = false;
        plat::Ref<plat::Filter> f =
            EnumerateAndBindFilter(plat::CLSID_LegacyAmFilterCategory, rows[i].filterName, nullptr, false, 0);
        if (f) {
            if (first < 0) first = i;
            if (chosen && *chosen == i && out) *out = f;
            rows[i].found = true;
        } else if (chosen && *chosen == i) {
            *chosen = -1;
        }
    }
    return first;
}

// Keeps the ffdshow decoder in m_pFddShow, or null when neither name is installed or a call
// throws.
void CFilePlayer::FindFFDShow() {
    try {
        plat::Ref<plat::Filter> f =
            EnumerateAndBindFilter(plat::CLSID_LegacyAmFilterCategory, "ffdshow MPEG-4 Video Decoder", nullptr, false, 0);
        if (!f) f = EnumerateAndBindFilter(plat::CLSID_LegacyAmFilterCategory, "ffdshow Video Decoder", nullptr, false, 0);
        m_pFddShow = f;
        if (!f) return;
        auto* base = dynamic_cast<ffdshow::IffdshowBase*>(f.get());
        auto* dec = dynamic_cast<ffdshow::IffdshowDecVideo*>(f.get());
        // A filter without both ffdshow interfaces is still kept; only the parameter test is
        // skipped.
        if (!dec || !base) return;
        int32_t v = 0;
        base->getParam(ffdshow::kParam1501, &v);
        // Flips the parameter, reads it back and restores the old value if the change took. With 0
        // stored it writes 1, reads 1 and writes 0 again.
        base->putParam(ffdshow::kParam1501, 1 - v);
        int32_t back = 0;
        base->getParam(ffdshow::kParam1501, &back);
        if (back == 1 - v) base->putParam(ffdshow::kParam1501, v);
    } catch (...) {
        m_pFddShow = nullptr;
    }
}

// The renderer's modes for the connected picture (listed the same way for both player
// windows); the one named wanted becomes the mode to use.
bool CFilePlayer::SelectDeinterlaceMode(const std::string& wanted) {
    return ListRendererDeinterlaceModes(m_pFileVideoFilter, m_nRendererType == 1, wanted, &m_DeintRecs,
                                        &m_guidDeinterlace);
}

// Asks about the renderer's first stream. Empty text means the renderer has no deinterlace control
// or refused to answer.
std::string CFilePlayer::GetDeinterlaceModeText() {
    auto control = plat::queryInterface<plat::VmrDeinterlaceControl>(m_pFileVideoFilter);
    if (!control) return {};
    plat::Guid mode;
    if (control->getDeinterlaceMode(0, &mode) < 0) return {};
    return mode.toString();
}

} // namespace ketdvd
