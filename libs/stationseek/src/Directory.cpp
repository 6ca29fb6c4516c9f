/*
 * Builds the address of a result page in the radio directory and picks the stations out of the
 * returned HTML by plain text search. DirectoryUrl turns a page number into the number of its
 * first row, and ParseDirectoryPage turns the row number shown on the page back into a page
 * number, both with 80 rows a page. Rows are appended to the caller's vector. The page counters
 * change only when the page shows them, so the caller must fill them in beforehand.
 */
#include "Store.h"

#include "plat/base/text.h"
#include "plat/net/url.h"

namespace stationseek {

namespace {

constexpr size_t npos = std::string_view::npos;
constexpr int32_t kRowsPerPage = 80;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Digits after blanks from pos; pos moves past them. -1 when there are none.
long long ReadNumber(std::string_view s, size_t& pos) {
    while (pos < s.size() && IsBlank(s[pos])) ++pos;
    const size_t start = pos;
    // The value stops growing once it reaches 1,000,000,000, so it stays below ten billion and
    // cannot overflow; further digits are only skipped.
    long long v = 0;
    while (pos < s.size() && IsDigit(s[pos]) && v < 1000000000) v = v * 10 + (s[pos++] - '0');
    while (pos < s.size() && IsDigit(s[pos])) ++pos;
    return pos == start ? -1 : v;
}

} // namespace

std::string DirectoryUrl(const std::string& base, const std::string& query, int32_t page) {
    std::string url = base + "/radio/search/?ss=" + plat::net::percentEncode(query);
    // Page 1 starts at row 80 - 79 = 1 and page 2 at 160 - 79 = 81. Page 0 sends no start row at
    // all.
    if (page != 0) url += "&mpc=" + std::to_string(static_cast<int64_t>(page) * kRowsPerPage - (kRowsPerPage - 1));
    return url;
}

void ParseDirectoryPage(std::string_view s, std::vector<CSrchRes>& rows, int32_t& pageNo, int32_t& totalPages) {
    static constexpr std::string_view kLink = "javascript:LINT";
    size_t pos = 0;
    size_t scanEnd = 0;
    for (;;) {
        const size_t first = s.find(kLink, pos);
        if (first == npos) break;
        // A row carries two script links. The search resumes inside the first one so that it finds
        // the second, whose quoted argument is the station address.
        const size_t second = s.find(kLink, first + 5);
        if (second == npos) break;
        size_t p = s.find('\'', second);
        p = p == npos ? s.size() : p + 1;
        size_t e = s.find('\'', p);
        if (e == npos) e = s.size();
        CSrchRes row;
        row.url = std::string(s.substr(p, e - p));
        row.title = row.url;
        p = s.find('>', e);
        p = p == npos ? s.size() : p + 1;
        e = s.find('<', p);
        if (e == npos) e = s.size();
        row.name = std::string(s.substr(p, e - p));
        // The cell counts only before the next row's links: a row without one must not
        // take the next row's bit rate.
        size_t cell = s.find("class=\"lnk1\"", e);
        if (cell != npos && s.substr(e, cell - e).find(kLink) != npos) cell = npos;
        size_t k = s.size();
        if (cell != npos) {
            size_t q = s.find('>', cell);
            q = q == npos ? s.size() : q + 1;
            k = s.find('k', q);
            if (k == npos) k = s.size();
            size_t d = q;
            // Cutting the text at the "k" keeps the number inside the cell, so ">128k" gives 128;
            // a cell without a number gives 0.
            const long long rate = ReadNumber(s.substr(0, k), d);
            row.bitrate = rate > 0 ? static_cast<int32_t>(rate) : 0;
        }
        rows.push_back(std::move(row));
        // The row is already stored here; without a bit rate cell or its "k" there is no position
        // to go on from, so it is the last.
        if (cell == npos || k >= s.size()) break;
        pos = scanEnd = k;
    }

    size_t nav = s.find(">Next</a>");
    if (nav == npos) nav = s.find(">Previous</a>");
    if (nav == npos) return;
    const size_t counter = s.substr(0, nav).rfind("Results ");
    // A "Results " in front of the last scanned bit rate belongs to the station rows and is not
    // the counter.
    if (counter == npos || counter < scanEnd) return;
    size_t p = counter + 8;
    const long long first = ReadNumber(s, p);
    if (first < 0) return;
    // "Results 81" gives 81 / 80 + 1 = page 2; a total of 200 gives 3 pages.
    pageNo = static_cast<int32_t>(first / kRowsPerPage + 1);
    const size_t of = s.find("of", p);
    if (of == npos) return;
    p = of + 2;
    const long long total = ReadNumber(s, p);
    if (total >= 0) totalPages = static_cast<int32_t>(total / kRowsPerPage + 1);
}

} // namespace stationseek
