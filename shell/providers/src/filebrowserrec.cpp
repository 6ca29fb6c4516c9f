/*
 * Matches file names against type lists, formats sizes and dates, and fills the placeholders in
 * the text of a file-browser record. CFileDataRec::FormatText lets its base class work on the
 * template first, then replaces what is left with values from the record and its view. The size,
 * date and page title come from the free functions here, which hold no state.
 */
#include "providers/filebrowserrec.h"

#include <charconv>
#include <clocale>
#include <ctime>
#include <locale.h>

#include "plat/base/text.h"

// Only the lowercased last path component is compared. A piece with a dot must equal the whole
// name; one without is an extension. For "C:\Films\A.MKV" and "mkv", the name becomes "a.mkv",
// ".mkv" is found at 1, and 1 + 3 + 1 equals the length 5, so it matches.
bool MatchFileTypes(std::string_view name, std::string_view list) {
    std::string n = plat::toLower(name);
    size_t slash = n.rfind('\\');
    if (slash == std::string::npos) slash = n.rfind('/');
    if (slash != std::string::npos) n.erase(0, slash + 1);
    n = plat::trim(n);
    const std::string l = plat::toLower(list);
    for (const std::string& piece : plat::split(l, ';', false)) {
        if (piece.find('.') != std::string::npos) {
            if (piece == n) return true;
        } else if (piece == "*") {
            return true;
        } else {
            const size_t at = n.find("." + piece);
            if (at != std::string::npos && at + piece.size() + 1 == n.size()) return true;
        }
    }
    return false;
}

namespace {
// "%4.2f" without the locale's decimal mark.
std::string Fixed2(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
    std::string s(buf, r.ptr);
    while (s.size() < 4) s.insert(s.begin(), ' ');
    return s;
}
}  // namespace

std::string FormatFileSize(uint64_t size) {
    // The comparisons are strict, so a size exactly on a limit stays in the smaller unit: 1024
    // gives "1024 bytes", while 1536 gives "1.50 KB".
    if (size > 1073741824ull) return Fixed2(static_cast<double>(size) / 1073741824.0) + " GB";
    if (size > 1048576ull) return Fixed2(static_cast<double>(size) / 1048576.0) + " MB";
    if (size > 1024ull) return Fixed2(static_cast<double>(size) / 1024.0) + " KB";
    return std::to_string(size) + " bytes";
}

std::string FormatFileTime(int64_t time) {
    if (time < 0) return {};
    const time_t t = static_cast<time_t>(time);
    struct tm tm {};
    if (!localtime_r(&t, &tm)) return {};
    // The date follows the user's LC_TIME whatever locale the program runs in.
    locale_t loc = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
    if (!loc) loc = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
    char buf[256];
    // The locale is passed to the call instead of being set for the process, so number formatting
    // elsewhere is unaffected. If neither locale could be made, strftime uses the current one.
    const size_t n = loc ? strftime_l(buf, sizeof buf, "%c", &tm, loc) : strftime(buf, sizeof buf, "%c", &tm);
    if (loc) freelocale(loc);
    return std::string(buf, n);
}

std::string FilesPageTitle(int importKind) {
    switch (importKind) {
    case 0: return "Import Movies";
    case 1: return "Import Music";
    case 2: return "Import Photos";
    default: return "Browse Media";
    }
}

std::string CFileDataRec::FormatText(std::string_view templ, int index) {
    // The painter marks the template and resolves its optional blocks around this call
    // (FormatTemplate); the record only substitutes.
    std::string s = _CDataRec::FormatText(templ, index);
    if (s.find("[%PageTitle%]") != std::string::npos)
        s = plat::replaceAll(s, "[%PageTitle%]", FilesPageTitle(m_pView ? m_pView->nImportKind : -1));
    if (s.find("[%path%]") != std::string::npos) {
        std::string path;
        if (m_pView && !m_pView->bBookmarks) {
            path = m_pView->sCurFolder;
        } else {
            // Without a view, or among bookmarks, there is no common folder, so the record's own
            // path is cut at its last separator.
            size_t cut = m_sPath.find_last_of("\\/");
            path = cut == std::string::npos ? m_sPath : m_sPath.substr(0, cut);
        }
        s = plat::replaceAll(s, "[%path%]", path);
    }
    if (s.find("[%title%]") != std::string::npos) {
        std::string title = m_sTitle;
        if (title.empty()) {
            size_t cut = m_sPath.find_last_of("\\/");
            title = cut == std::string::npos ? m_sPath : m_sPath.substr(cut + 1);
        }
        s = plat::replaceAll(s, "[%title%]", title);
    }
    // A time of 0 counts as unknown and leaves the date blank, not 1970.
    if (s.find("[%date%]") != std::string::npos)
        s = plat::replaceAll(s, "[%date%]", m_nTime != 0 ? FormatFileTime(m_nTime) : std::string());
    if (s.find("[%size%]") != std::string::npos)
        s = plat::replaceAll(s, "[%size%]",
                             (IsMarkableKind(m_nType) || m_nType == kFileProgram) ? FormatFileSize(m_nSize)
                                                                                   : std::string());
    s = plat::replaceAll(s, "[%rectype%]", std::to_string(m_nType));
    return plat::replaceAll(s, "[%isselected%]", m_bSelected ? "1" : "0");
}
