/*
 * Builds the request for each remote operation, sends it through a SOAP client and turns the reply
 * tree into plain records. A method asks client_ for a request, writes the parameters in a fixed
 * order, calls, and then reads the reply by element name. The two class templates take the client
 * as a parameter and differ in endpoint, action prefix and operations. A false return means that
 * the exchange failed or a required value could not be read; the service's own yes or no comes
 * separately in a result argument. Except for that argument, outputs are assigned only once the
 * required values have been read.
 */
#pragma once
// Client proxies of the maker's internet video (RovOdivi) and internet TV directory
// (DovER) services. One proxy serves one call: every operation makes its own client.
#include <cstdint>
#include <string>
#include <vector>

#include "Settings.h"
#include "SoapCall.h"

namespace clipseek {

// A search result row; also the RovOdivi record of the same name.
struct CSrchRes {
    // Search reads the reply by these very member names, passed as strings, so renaming a member
    // does not change the message but makes the two disagree.
    std::string m_sTitle;
    std::string m_sDesc;
    std::string m_sURL;
    std::string m_sPhotoURL;
    std::string m_sTime;
    std::string m_sAddTime;
    std::string m_sUserName;
    std::string m_sUserId;
    // The zeros matter for directory rows, whose sources have no ratings and, for channels, no
    // views.
    int32_t m_iViews = 0;
    int32_t m_iNumRatings = 0;
    double m_dRating = 0;
};

// Call limits of the services.
constexpr int kSearchTimeoutMs = 200000;
// Used for the directory listings and the playback address, where searches and details may take
// ten times as long.
constexpr int kShortTimeoutMs = 20000;

// The texts of a details call: sent nil, returned by the service.
struct VideoInfo {
    // FillInfo leaves sTime and sUserId empty; only FillMySpaceInfo reads all five.
    std::string sDesc, sTime, sUserName, sUserId, sAddTime;
};

namespace detail {

// Takes each child of the result element as a record whatever its name. An absent result element
// is a failure, an empty one a success with no records. The pointers lead into response, which
// must outlive out and stay unchanged.
inline bool ReadRecords(const XNode& response, const std::string& resultName, std::vector<const XNode*>& out) {
    const XNode* result = response.Child(resultName);
    if (!result) return false;
    for (const XNode& k : result->kids) out.push_back(&k);
    return true;
}

} // namespace detail

} // namespace clipseek

namespace RovOdivi {

using clipseek::CSrchRes;
using clipseek::VideoInfo;
using clipseek::XNode;

// TClient is built from an address, an action prefix and a time limit, and must offer Request and
// Call as used below.
template <class TClient>
class CRovOdiviT {
public:
    // The base address is read at each construction. As a proxy is made for every call, a changed
    // setting works from the next call on, without reloading the library.
    explicit CRovOdiviT(int timeoutMs)
        : client_(clipseek::ServiceBase() + "/Infosrvcs/RovOdivi.asmx", clipseek::ServiceBase() + "/RovOdivi/",
                  clipseek::WaitLimitMs(timeoutMs)) {}

    // SearchYoutTube, SearchGoogle, SearchMySpace: the same message under three names.
    bool Search(const std::string& operation, const char* key, const char* query, int32_t sortType, int32_t& page,
                int32_t& totalPages, std::vector<CSrchRes>& rows) {
        auto w = client_.Request(operation);
        // The Google search has its own element name for the key; the rest of the message is the
        // same for all three operations.
        clipseek::WriteText(w, operation == "SearchGoogle" ? "sProgKey" : "sProdKey", key);
        clipseek::WriteText(w, "sSrch", query);
        w.value("nSearchSortType", sortType).value("iPage", page).value("iTotalPages", totalPages);
        // Declared before recs and kept to the end of the method, since recs holds pointers into
        // it.
        XNode r;
        if (!client_.Call(operation, w, r)) return false;
        // Everything is read into locals first, so a failure at the last record still leaves page,
        // totalPages and rows as they came in.
        int32_t newPage = 0, newTotal = 0;
        std::vector<const XNode*> recs;
        if (!clipseek::ReadInt(r, "iPage", newPage) || !clipseek::ReadInt(r, "iTotalPages", newTotal) ||
            !clipseek::detail::ReadRecords(r, operation + "Result", recs))
            return false;
        std::vector<CSrchRes> got;
        got.reserve(recs.size());
        for (const XNode* rec : recs) {
            CSrchRes s;
            s.m_sTitle = clipseek::ReadText(*rec, "m_sTitle");
            s.m_sDesc = clipseek::ReadText(*rec, "m_sDesc");
            s.m_sURL = clipseek::ReadText(*rec, "m_sURL");
            s.m_sPhotoURL = clipseek::ReadText(*rec, "m_sPhotoURL");
            s.m_sTime = clipseek::ReadText(*rec, "m_sTime");
            s.m_sAddTime = clipseek::ReadText(*rec, "m_sAddTime");
            s.m_sUserName = clipseek::ReadText(*rec, "m_sUserName");
            s.m_sUserId = clipseek::ReadText(*rec, "m_sUserId");
            // One unreadable number rejects the whole reply, including the rows already built; a
            // search never delivers part of its result.
            if (!clipseek::ReadFieldInt(*rec, "m_iViews", s.m_iViews) ||
                !clipseek::ReadFieldInt(*rec, "m_iNumRatings", s.m_iNumRatings) ||
                !clipseek::ReadFieldDouble(*rec, "m_dRating", s.m_dRating))
                return false;
            got.push_back(std::move(s));
        }
        // Nothing can fail from here on, so the three outputs change together.
        page = newPage;
        totalPages = newTotal;
        rows = std::move(got);
        return true;
    }

    // FillYouTubeInfo and FillGoogleInfo: rating and number of ratings in and out.
    bool FillInfo(const std::string& operation, const char* url, double& rating, int32_t& numRatings,
                  VideoInfo& info, bool& result) {
        auto w = client_.Request(operation);
        // An empty view writes an empty element, <sProdKey></sProdKey>, which is different on the
        // wire from the nil element that WriteText gives for a null pointer.
        w.value("sProdKey", std::string_view());
        clipseek::WriteText(w, "sURL", url);
        w.nil("sDesc").nil("sUserName").nil("sAddTime");
        // The caller's present numbers travel with the request, and the reply's numbers take their
        // place.
        w.value("dRating", rating).value("iNumRatings", numRatings);
        XNode r;
        if (!client_.Call(operation, w, r)) return false;
        double newRating = 0;
        int32_t newNum = 0;
        // result carries the service's answer, while the return value only says that a readable
        // reply came. A caller has to check both.
        if (!clipseek::ReadDouble(r, "dRating", newRating) || !clipseek::ReadInt(r, "iNumRatings", newNum) ||
            !clipseek::ReadBool(r, operation + "Result", result))
            return false;
        info.sDesc = clipseek::ReadText(r, "sDesc");
        info.sUserName = clipseek::ReadText(r, "sUserName");
        info.sAddTime = clipseek::ReadText(r, "sAddTime");
        rating = newRating;
        numRatings = newNum;
        return true;
    }

    bool FillMySpaceInfo(const char* url, int32_t& views, double& rating, VideoInfo& info, bool& result) {
        const std::string op = "FillMySpaceInfo";
        auto w = client_.Request(op);
        w.value("sProdKey", std::string_view());
        clipseek::WriteText(w, "sURL", url);
        // sTime and sUserId are asked for here in addition to the three texts of FillInfo.
        w.nil("sDesc").nil("sTime").nil("sUserName").nil("sUserId").nil("sAddTime");
        w.value("iViews", views).value("dRating", rating);
        XNode r;
        if (!client_.Call(op, w, r)) return false;
        // Held back until both numbers and the answer are read, so a broken reply does not change
        // the caller's views or rating.
        int32_t newViews = 0;
        double newRating = 0;
        if (!clipseek::ReadInt(r, "iViews", newViews) || !clipseek::ReadDouble(r, "dRating", newRating) ||
            !clipseek::ReadBool(r, op + "Result", result))
            return false;
        info.sDesc = clipseek::ReadText(r, "sDesc");
        info.sTime = clipseek::ReadText(r, "sTime");
        info.sUserName = clipseek::ReadText(r, "sUserName");
        info.sUserId = clipseek::ReadText(r, "sUserId");
        info.sAddTime = clipseek::ReadText(r, "sAddTime");
        views = newViews;
        rating = newRating;
        return true;
    }

    bool GetYouTubeVideoPlaybackURL(const char* url, const char* login, const char* password, std::string& dstUrl,
                                    bool& result) {
        const std::string op = "GetYouTubeVideoPlaybackURL";
        auto w = client_.Request(op);
        w.value("sProdKey", std::string_view());
        clipseek::WriteText(w, "sURL", url);
        w.value("pDstURL", std::string_view());
        // Null login data is sent as empty text, not as nil; the conditional also keeps a null
        // pointer out of string_view's constructor.
        w.value("sLogin", std::string_view(login ? login : ""));
        w.value("sPass", std::string_view(password ? password : ""));
        XNode r;
        if (!client_.Call(op, w, r) || !clipseek::ReadBool(r, op + "Result", result)) return false;
        // Copied whatever result says; it is the caller that ignores the address after an answer
        // of false.
        dstUrl = clipseek::ReadText(r, "pDstURL");
        return true;
    }

private:
    TClient client_;
};

using CRovOdivi = CRovOdiviT<clipseek::CSoapHttpClient>;

} // namespace RovOdivi

namespace DovER {

using clipseek::XNode;

// Texts only, so no single field of a channel record can make GetDovERChannels fail.
struct CTVChannelRes {
    std::string m_sTitle, m_sDesc, m_sURL, m_sPhotoURL, m_sUserName;
};

// Used for categories as well as countries.
struct CTVCountryRes {
    std::string m_sDesc, m_sURL;
    int32_t m_iViews = 0;
};

template <class TClient>
class CNetTVT {
public:
    explicit CNetTVT(int timeoutMs)
        : client_(clipseek::ServiceBase() + "/Infosrvcs/DovER.asmx", clipseek::ServiceBase() + "/DovER/",
                  clipseek::WaitLimitMs(timeoutMs)) {}

    // GetDovERCountries and GetDovERCategories.
    bool GetList(const std::string& operation, const char* key, std::vector<CTVCountryRes>& out) {
        // The operation name picks both the request and the result element, e.g.
        // "GetDovERCountries" and "GetDovERCountriesResult".
        auto w = client_.Request(operation);
        clipseek::WriteText(w, "sProdKey", key);
        XNode r;
        std::vector<const XNode*> recs;
        if (!client_.Call(operation, w, r) || !clipseek::detail::ReadRecords(r, operation + "Result", recs))
            return false;
        // A bad m_iViews in a later record returns false with out untouched, because the records
        // gather here first.
        std::vector<CTVCountryRes> got;
        for (const XNode* rec : recs) {
            CTVCountryRes c;
            c.m_sDesc = clipseek::ReadText(*rec, "m_sDesc");
            c.m_sURL = clipseek::ReadText(*rec, "m_sURL");
            if (!clipseek::ReadFieldInt(*rec, "m_iViews", c.m_iViews)) return false;
            got.push_back(std::move(c));
        }
        out = std::move(got);
        return true;
    }

    bool GetDovERChannels(const char* key, const char* listUrl, std::vector<CTVChannelRes>& out) {
        const std::string op = "GetDovERChannels";
        auto w = client_.Request(op);
        clipseek::WriteText(w, "sProdKey", key);
        clipseek::WriteText(w, "sURL", listUrl);
        XNode r;
        std::vector<const XNode*> recs;
        if (!client_.Call(op, w, r) || !clipseek::detail::ReadRecords(r, op + "Result", recs)) return false;
        // Clearing waits until the reply is known to be good. After that no step returns false, so
        // out can be filled directly.
        out.clear();
        for (const XNode* rec : recs) {
            CTVChannelRes c;
            c.m_sTitle = clipseek::ReadText(*rec, "m_sTitle");
            c.m_sDesc = clipseek::ReadText(*rec, "m_sDesc");
            c.m_sURL = clipseek::ReadText(*rec, "m_sURL");
            c.m_sPhotoURL = clipseek::ReadText(*rec, "m_sPhotoURL");
            c.m_sUserName = clipseek::ReadText(*rec, "m_sUserName");
            out.push_back(std::move(c));
        }
        return true;
    }

private:
    TClient client_;
};

using CNetTV = CNetTVT<clipseek::CSoapHttpClient>;

} // namespace DovER
