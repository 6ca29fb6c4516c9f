// The search, directory, row reader, details and playback-address exports.
#include "clipseek/ClipSeek.h"

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Services.h"
#include "plat/base/text.h"

namespace clipseek {

namespace {

// Size every caller must give each text buffer; CopyOut fills at most 255 bytes of text and adds
// the terminator.
constexpr size_t kTextBuffer = 256;

// The library's one application object: the result store of the last search or listing.
class CClipSeekApp {
public:
    // Taking the rows by value lets callers build them without the lock; only the final move
    // happens under it.
    void Replace(std::vector<CSrchRes> rows) {
        std::lock_guard lk(m_);
        m_results = std::move(rows);
    }
    int32_t Count() {
        std::lock_guard lk(m_);
        return static_cast<int32_t>(m_results.size());
    }
    // Runs f on the row while the lock is held, so f must not call back into this object: the
    // mutex is not recursive. For a row outside the store f is not run, which is why a caller's
    // buffers stay as they were.
    template <class F> bool WithRow(int32_t row, F&& f) {
        std::lock_guard lk(m_);
        if (row < 0 || static_cast<size_t>(row) >= m_results.size()) return false;
        f(m_results[static_cast<size_t>(row)]);
        return true;
    }

private:
    // The store is shared by every caller; the lock only keeps a reader from meeting a
    // half-replaced store (no call holds it while it waits for the network).
    std::mutex m_;
    // A row number is simply the index here. The next search or listing, even a failed one,
    // replaces everything, so row numbers are good only until then.
    std::vector<CSrchRes> m_results;
};

// Static storage ties the rows to the loaded library: unloading destroys them and a new load
// starts empty.
CClipSeekApp theApp;

// A text into a caller buffer of 256 bytes: at most 255 bytes, never half a character.
void CopyOut(char* buffer, const std::string& text) {
    // A null buffer means the caller does not want this text.
    if (!buffer) return;
    const std::string cut = plat::truncateUtf8(text, kTextBuffer - 1);
    // The extra byte is the terminator that c_str() supplies; with cut at 255 bytes or less, the
    // copy never exceeds 256.
    std::memcpy(buffer, cut.c_str(), cut.size() + 1);
}

// Shared body of the three search exports. It runs the exchange on local values, then puts the
// rows, or none after a failure, into the store and returns the count. A failed search and a
// search without hits therefore both return 0; only the paging values tell them apart.
int32_t Search(const char* operation, const char* key, const char* query, int32_t sortType, int32_t* page,
               int32_t* totalPages) {
    // Null paging pointers are allowed and send 0. The locals are copied back only after success,
    // so a failed call leaves the caller's numbers alone.
    int32_t p = page ? *page : 0;
    int32_t t = totalPages ? *totalPages : 0;
    std::vector<CSrchRes> rows;
    RovOdivi::CRovOdivi svc(kSearchTimeoutMs);
    if (svc.Search(operation, key, query, sortType, p, t, rows)) {
        if (page) *page = p;
        if (totalPages) *totalPages = t;
    } else {
        rows.clear();
    }
    // Done after a failure too; otherwise GetSearchResult would go on serving the rows of the
    // search before.
    theApp.Replace(std::move(rows));
    return theApp.Count();
}

// Fits both countries and categories because their records have the same three fields. The rows
// keep an empty title and zero ratings.
int32_t ListCountries(const char* operation, const char* key) {
    std::vector<DovER::CTVCountryRes> got;
    std::vector<CSrchRes> rows;
    DovER::CNetTV svc(kShortTimeoutMs);
    if (svc.GetList(operation, key, got)) {
        // The reference is not const so that the texts can be moved out; got is not used
        // afterwards.
        for (DovER::CTVCountryRes& c : got) {
            CSrchRes r;
            r.m_sDesc = std::move(c.m_sDesc);
            r.m_sURL = std::move(c.m_sURL);
            r.m_iViews = c.m_iViews;
            rows.push_back(std::move(r));
        }
    }
    // When the listing fails rows is still empty, so the store is emptied and 0 returned.
    theApp.Replace(std::move(rows));
    return theApp.Count();
}

} // namespace

} // namespace clipseek

using namespace clipseek;

extern "C" {

int32_t SearchYouTube(const char* clientKey, const char* query, int32_t sortType, int32_t* page,
                      int32_t* totalPages) {
    // The operation string goes out in the request and also names the expected result element,
    // "SearchYoutTubeResult", so its spelling must stay as the service has it.
    return Search("SearchYoutTube", clientKey, query, sortType, page, totalPages);
}

int32_t SearchGoogle(const char* clientKey, const char* query, int32_t sortType, int32_t* page,
                     int32_t* totalPages) {
    return Search("SearchGoogle", clientKey, query, sortType, page, totalPages);
}

int32_t SearchMySpace(const char* clientKey, const char* query, int32_t sortType, int32_t* page,
                      int32_t* totalPages) {
    return Search("SearchMySpace", clientKey, query, sortType, page, totalPages);
}

int32_t GetDovERCountries(const char* clientKey) { return ListCountries("GetDovERCountries", clientKey); }

int32_t GetDovERCategories(const char* clientKey) { return ListCountries("GetDovERCategories", clientKey); }

// Same course as ListCountries, but channel records bring a title, a picture and a user name and
// no view count, so m_iViews stays 0.
int32_t GetDovERChannels(const char* clientKey, const char* listUrl) {
    std::vector<DovER::CTVChannelRes> got;
    std::vector<CSrchRes> rows;
    DovER::CNetTV svc(kShortTimeoutMs);
    if (svc.GetDovERChannels(clientKey, listUrl, got)) {
        for (DovER::CTVChannelRes& c : got) {
            CSrchRes r;
            r.m_sTitle = std::move(c.m_sTitle);
            r.m_sDesc = std::move(c.m_sDesc);
            r.m_sURL = std::move(c.m_sURL);
            r.m_sPhotoURL = std::move(c.m_sPhotoURL);
            r.m_sUserName = std::move(c.m_sUserName);
            rows.push_back(std::move(r));
        }
    }
    theApp.Replace(std::move(rows));
    return theApp.Count();
}

// Copies one stored row out. Each text buffer must hold 256 bytes, and any pointer may be null to
// skip that value.
bool GetSearchResult(int32_t row, char* title, char* desc, char* url, char* photoUrl, char* time, char* addTime,
                     char* userName, char* userId, int32_t* views, double* rating, int32_t* numRatings) {
    return theApp.WithRow(row, [&](CSrchRes& r) {
        // The two arrays are matched by position: texts[3] goes to buffers[3], the photo address.
        // A new field has to be added to both at the same place, and the loop's 8 raised.
        std::string* texts[] = {&r.m_sTitle, &r.m_sDesc,     &r.m_sURL,      &r.m_sPhotoURL,
                                &r.m_sTime,  &r.m_sAddTime, &r.m_sUserName, &r.m_sUserId};
        char* buffers[] = {title, desc, url, photoUrl, time, addTime, userName, userId};
        for (size_t i = 0; i < 8; ++i) {
            // The cut stays in the store, so every read gives the same text.
            if (texts[i]->size() > kTextBuffer - 1) *texts[i] = plat::truncateUtf8(*texts[i], kTextBuffer - 1);
            CopyOut(buffers[i], *texts[i]);
        }
        if (views) *views = r.m_iViews;
        if (rating) *rating = r.m_dRating;
        if (numRatings) *numRatings = r.m_iNumRatings;
    });
}

// There are three outcomes: a failed exchange changes nothing, a reply of false updates only
// rating and numRatings, and a reply of true fills the texts as well.
bool FillYouTubeInfo(const char* videoUrl, char* desc, char* userName, char* addTime, double* rating,
                     int32_t* numRatings) {
    double rt = rating ? *rating : 0;
    int32_t n = numRatings ? *numRatings : 0;
    VideoInfo info;
    bool result = false;
    RovOdivi::CRovOdivi svc(kSearchTimeoutMs);
    if (!svc.FillInfo("FillYouTubeInfo", videoUrl, rt, n, info, result)) return false;
    // Written before result is looked at, because the numbers count even when the service answers
    // false.
    if (rating) *rating = rt;
    if (numRatings) *numRatings = n;
    if (!result) return false;
    CopyOut(desc, info.sDesc);
    CopyOut(userName, info.sUserName);
    CopyOut(addTime, info.sAddTime);
    return true;
}

// Differs from FillYouTubeInfo in its outputs: the reply's user name is read by the proxy but not
// handed on, and views is left as the caller set it.
bool FillGoogleInfo(const char* videoUrl, char* desc, char* addTime, int32_t* views, double* rating,
                    int32_t* numRatings) {
    (void)views;  // part of the call's shape only
    double rt = rating ? *rating : 0;
    int32_t n = numRatings ? *numRatings : 0;
    VideoInfo info;
    bool result = false;
    RovOdivi::CRovOdivi svc(kSearchTimeoutMs);
    if (!svc.FillInfo("FillGoogleInfo", videoUrl, rt, n, info, result)) return false;
    if (rating) *rating = rt;
    if (numRatings) *numRatings = n;
    if (!result) return false;
    CopyOut(desc, info.sDesc);
    CopyOut(addTime, info.sAddTime);
    return true;
}

// Here views is sent and returned like the rating, and all five texts of VideoInfo are used.
bool FillMySpaceInfo(const char* videoUrl, char* desc, char* time, char* userName, char* userId, char* addTime,
                     int32_t* views, double* rating) {
    int32_t v = views ? *views : 0;
    double rt = rating ? *rating : 0;
    VideoInfo info;
    bool result = false;
    RovOdivi::CRovOdivi svc(kSearchTimeoutMs);
    if (!svc.FillMySpaceInfo(videoUrl, v, rt, info, result)) return false;
    if (views) *views = v;
    if (rating) *rating = rt;
    if (!result) return false;
    CopyOut(desc, info.sDesc);
    CopyOut(time, info.sTime);
    CopyOut(userName, info.sUserName);
    CopyOut(userId, info.sUserId);
    CopyOut(addTime, info.sAddTime);
    return true;
}

bool GetYouTubeVideoPlaybackURL(const char* videoUrl, char* playbackUrl, const char* login, const char* password) {
    std::string dst;
    bool result = false;
    RovOdivi::CRovOdivi svc(kShortTimeoutMs);
    // The first test covers a failed exchange, the second a reply of false; either way playbackUrl
    // keeps its content.
    if (!svc.GetYouTubeVideoPlaybackURL(videoUrl, login, password, dst, result) || !result) return false;
    CopyOut(playbackUrl, dst);
    return true;
}

} // extern "C"
