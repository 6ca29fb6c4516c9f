/*
 * Gathers the texts a programme offers for one filter type into a list kept sorted and free of
 * duplicates regardless of case, and tests programmes against a chosen value. AddFilterTexts can
 * be called for many programmes on one list, while CGuideFilter::Passes builds a fresh list for
 * the single programme it tests and searches each entry for the upper-cased value.
 */
#include "shelltv/guidefilter.h"

#include "plat/base/text.h"
#include "records/records.h"

bool InsertSortedUnique(std::vector<std::string>& list, std::string_view text) {
    const std::string t = plat::trimLeft(text, " \t");
    if (t.empty()) return false;
    // Narrow the range by halving while more than two entries remain, then scan it.
    size_t lo = 0, hi = list.size();
    while (hi - lo > 2) {
        const size_t mid = lo + (hi - lo) / 2;
        const int c = plat::icompare(list[mid], t);
        if (c == 0) return false;
        if (c < 0) lo = mid + 1;
        else hi = mid;
    }
    // The list must already be sorted by icompare: entries before lo are then smaller than t and
    // the one at hi, if present, greater, so the scan goes no further than hi.
    size_t at = lo;
    for (; at < list.size(); ++at) {
        const int c = plat::icompare(list[at], t);
        if (c == 0) return false;
        if (c > 0) break;
    }
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), t);
    return true;
}

void AddFilterTexts(std::vector<std::string>& list, const CProgData& prog, std::string_view filterType) {
    if (filterType == kGuideFilterGenre) {
        for (const std::string& c : prog.m_arCategories) InsertSortedUnique(list, c);
    } else if (filterType == kGuideFilterRating) {
        InsertSortedUnique(list, prog.m_sProgRating);
    } else if (filterType == kGuideFilterActor || filterType == kGuideFilterDirector) {
        const bool actors = filterType == kGuideFilterActor;
        for (const CProgCrew& m : prog.m_arCrew) {
            const bool actor = plat::iequals(m.m_sRole, "Actor");
            // A member without a role is listed under neither type.
            if (actors ? actor : (!actor && !m.m_sRole.empty()))
                InsertSortedUnique(list, m.m_sFirstName + " " + m.m_sLastName);
        }
    }
}

std::vector<std::string> ProgrammeFilterTexts(const CProgData& prog, std::string_view filterType) {
    std::vector<std::string> list;
    AddFilterTexts(list, prog, filterType);
    return list;
}

CGuideFilter::CGuideFilter(std::string_view filterType, std::string_view value)
    : m_sType(filterType), m_sUpperValue(plat::toUpper(value)) {}

bool CGuideFilter::Passes(const CProgData& prog) const {
    const std::vector<std::string> texts = ProgrammeFilterTexts(prog, m_sType);
    // Tested before the empty value, so a programme without texts of this type fails even then.
    if (texts.empty()) return false;
    if (m_sUpperValue.empty()) return true;
    for (const std::string& t : texts)
        if (plat::toUpper(t).find(m_sUpperValue) != std::string::npos) return true;
    return false;
}

std::vector<std::string> SplitSearchWords(std::string_view text) { return plat::splitAny(text, "_-,.:; ", false); }
