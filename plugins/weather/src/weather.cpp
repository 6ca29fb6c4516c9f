/*
 * Fetches forecast XML over HTTP, keeps the latest as one shared document and answers value
 * queries out of it. Requests run on the calling thread for InitData, commands and the settings
 * dialog, or through the feed worker that InitPlugin starts; both ways end in FetchForecast, which
 * parses first and then swaps the document in under m_forecastLock. Readers copy the pointer under
 * the same lock, so a swap cannot free what they are reading. The service host and the last
 * location are settings, so a fetch needs a services object from InitPlugin or ConfigPlugin first.
 */
#include "weather.h"

#include <chrono>
#include <ctime>
#include <regex>

#include "config.h"
#include "feedcore/fetch.h"
#include "plat/base/text.h"

namespace ndx::weather {

using plat::S_OK;
using plat::xml::Node;

namespace {

plat::DispatchRef createWeather() { return plat::makeObject<CNDX3Weather>(); }

const plat::ModuleInfo& moduleInfo() {
    // Built once, on the first call; later calls return the same object, so the reference stays
    // valid.
    static const plat::ModuleInfo info = [] {
        plat::ModuleInfo m;
        m.kind = plat::ServerKind::InProcess;
        m.appId = "{7C06164D-9D2D-47E5-89C0-BC2579DB7E56}";
        m.appIdName = "NDXWeather3";
        m.moduleKeyName = "NDXWeather3.DLL";
        plat::ClassInfo c;
        c.clsid = "{4C48C584-EA87-4D26-9FA7-123D71EDF4E9}";
        c.progId = "NDXWeather3.NDX3Weather";
        c.versionedProgId = "NDXWeather3.NDX3Weather.1";
        c.description = "NDX3Weather Class";
        // Must be the same id as libId below, since it links the class to its type library.
        c.typeLib = "{A783C9BA-5C92-40B0-B43B-32BB3FE45585}";
        c.threadingModel = "Apartment";
        c.create = &createWeather;
        m.classes.push_back(c);
        plat::TypeLibInfo t;
        t.libId = "{A783C9BA-5C92-40B0-B43B-32BB3FE45585}";
        t.helpString = "NDXWeather3 1.0 Type Library";
        m.typeLib = t;
        return m;
    }();
    return info;
}

// Defaults of the service account values, kept as settings rather than built in.
constexpr const char* kDefaultPar = "2093847265";
constexpr const char* kDefaultKey = "a1f7093ec2b5d478";

int localHourNow() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    // localtime_r fills the caller's buffer, where localtime would share a static one between
    // threads.
    localtime_r(&t, &tm);
    return tm.tm_hour;
}

// The milliseconds since start-up as the signed 32-bit tick count the request carries.
int32_t tickCount() {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now().time_since_epoch())
                  .count();
    // Going through uint32_t keeps the low 32 bits, so the count wraps instead of overflowing.
    // From 2147483648 ms (about 24.9 days) the result is negative, and the request then carries a
    // minus sign.
    return static_cast<int32_t>(static_cast<uint32_t>(ms));
}

// A null node gives an empty string, so the result of a node search can be passed in unchecked.
std::string nodeText(const Node& n) { return n ? n.text() : std::string(); }

} // namespace

// The observation time in the service's form ("10/25/07 6:50 AM", 12 or 24 hours);
// -1 when it is no date and time.
static int hourOfObservation(std::string text) {
    // The pattern below is anchored at both ends, so the suffix and outer blanks have to go first.
    text = plat::trim(plat::replaceAll(text, "Local Time", ""));
    // Groups: 1 month, 2 day, 3 year, 4 hour, 5 minute, 6 optional seconds, 7 optional AM/PM. The
    // year and the seconds have to fit the pattern but their values are not used.
    static const std::regex re(R"(^(\d{1,2})/(\d{1,2})/(\d{2,4})\s+(\d{1,2}):(\d{2})(?::(\d{2}))?\s*([AaPp][Mm])?$)");
    std::smatch m;
    if (!std::regex_match(text, m, re)) return -1;
    // Each of these groups is one or two digits, so stoi can neither throw nor overflow.
    int month = std::stoi(m[1]), day = std::stoi(m[2]), hour = std::stoi(m[4]), minute = std::stoi(m[5]);
    if (month < 1 || month > 12 || day < 1 || day > 31 || minute > 59) return -1;
    if (m[7].matched) {
        if (hour < 1 || hour > 12) return -1;
        const bool pm = m[7].str()[0] == 'P' || m[7].str()[0] == 'p';
        // The remainder turns 12 into 0 before the afternoon is added: 12 AM gives 0, 12 PM gives
        // 12 and 7 PM gives 19.
        hour = hour % 12 + (pm ? 12 : 0);
    } else if (hour > 23) {
        return -1;
    }
    return hour;
}

// Prefers the hour at which the service observed the weather, so the day or night choice follows
// the place's own clock: "10/25/07 6:50 AM" gives 6. A missing root, a missing cc/lsup or text
// that does not parse falls back to localHour.
int forecastReferenceHour(const plat::xml::Document& doc, int localHour) {
    Node root = doc.documentElement();
    if (Node lsup = root ? root.selectSingleNode("cc/lsup") : Node()) {
        int h = hourOfObservation(lsup.text());
        if (h >= 0) return h;
    }
    return localHour;
}

// Resolves the name in order: units from the head, the part of day, the special names at index -1,
// then a day of the forecast. It returns false only when the document has no root; a name or day
// that is not there sets out to an empty string and returns true.
bool forecastValue(const plat::xml::Document& doc, int32_t index, const std::string& sName, int hour,
                   std::string& out) {
    Node root = doc.documentElement();
    if (!root) return false;
    std::string name = sName;
    std::string result;
    if (name.starts_with("unt_")) {
        // The index plays no part here: "unt_ut" reads head/ut for any row.
        out = nodeText(root.selectSingleNode("head/" + name.substr(4)));
        return true;
    }
    // The switch is at seven: hour 6 still shows the day half, hour 7 the night half.
    const bool late = hour >= 7;
    if (name == "nextpart") {
        out = late ? "Night" : "Day";
        return true;
    }
    // Rows 0, 1 and 2 read the days numbered 1, 2 and 3; day 0 is reached only through index -1.
    int day = index + 1;
    if (index == -1) {
        if (name == "icon1") {
            // At hour 7 icon1 becomes n_icon of day 0, at hour 6 d_icon of day 1. tmp1 and t1
            // follow the same rule, and all three go on to the day lookup below.
            name = late ? "n_icon" : "d_icon";
            day = late ? 0 : 1;
        } else if (name == "tmp1") {
            name = late ? "low" : "hi";
            day = late ? 0 : 1;
        } else if (name == "t1") {
            name = late ? "n_t" : "d_t";
            day = late ? 0 : 1;
        } else {
            // A name with a leading slash is a path from the top of the document; others are
            // looked up below cc, the current conditions.
            out = name.starts_with("/") ? nodeText(doc.selectSingleNode(name))
                                        : nodeText(root.selectSingleNode("cc/" + name));
            return true;
        }
    }
    Node d = root.selectSingleNode(plat::strprintf("dayf/day[@d='%d']", day));
    if (d) {
        if (name.starts_with("@")) {
            result = d.attributeOr(name.substr(1));
        } else if (name == "d_icon" || name == "n_icon" || name == "d_t" || name == "n_t") {
            // The first letter of the name picks the part and the ending picks the child: "n_t"
            // reads t in the part with p='n', "d_icon" reads icon in the one with p='d'.
            Node part = d.selectSingleNode(plat::strprintf("part[@p='%c']", name[0]));
            if (part) result = nodeText(part.selectSingleNode(name.ends_with("icon") ? "icon" : "t"));
        } else {
            result = nodeText(d.selectSingleNode(name));
        }
    }
    out = result;
    return true;
}

CNDX3Weather::CNDX3Weather() = default;

CNDX3Weather::~CNDX3Weather() {
    // The worker's callbacks use this object, so it is stopped before the members go away.
    if (m_worker) m_worker->Stop();
}

HResult CNDX3Weather::RegisterNDXPlugin(std::string* sName, std::string* sDesc, std::string* sDesign,
                                        std::string* sImages, std::string* sCopyright, float* pdVersion) {
    // Each out pointer is optional and is skipped when null.
    if (sName) *sName = "Weather";
    if (sDesc) *sDesc = "Weather Plugin";
    if (sDesign) *sDesign = "main.xml";
    if (sImages) *sImages = "images";
    if (sCopyright) *sCopyright = "Copyright (C) Corvane";
    if (pdVersion) *pdVersion = 7.0f;
    return S_OK;
}

// The services from InitPlugin win over those from ConfigPlugin. The result is null when neither
// was given; Value then returns an empty string and SetValue does nothing.
INDXServices* CNDX3Weather::Services() const { return m_pSrvc ? m_pSrvc.get() : m_pConfigSrvc; }

std::string CNDX3Weather::Value(const std::string& name) const {
    std::string v;
    if (INDXServices* s = Services()) s->GetValue(name, &v);
    return v;
}

void CNDX3Weather::SetValue(const std::string& name, const std::string& value) {
    if (INDXServices* s = Services()) s->SetValue(name, value);
}

bool CNDX3Weather::Request(const std::string& url, bool xmlHeader, plat::xml::Document& doc) {
    // An over-long URL fails here, before any connection is made.
    if (url.size() > kMaxUrl) return false;
    plat::net::HttpRequest req;
    req.url = url;
    if (xmlHeader) req.headers.emplace_back("Content-Type", "text/xml");
    req.options.userAgent = "NDX ZOrozo";
    req.options.connectTimeoutMs = kConnectTimeoutMs;
    req.options.noDataTimeoutMs = kTransferTimeoutMs;
    // Bounds the whole exchange at 10000 + 20000 = 30000 ms, however slowly the data trickles in.
    req.options.totalTimeoutMs = kConnectTimeoutMs + kTransferTimeoutMs;
    // 8 shifted left by 20 is 8388608 bytes, the largest body accepted.
    req.options.maxBytes = 8ll << 20;
    req.options.maxRedirects = 5;
    // Lets a stopping worker end a transfer early. The worker is null when only the settings
    // dialog is used, hence the test.
    req.options.stopRequested = [this] { return m_worker && m_worker->Stopping(); };
    plat::net::HttpResponse r = plat::net::httpRequest(req);
    if (!r.succeeded()) return false;
    // A body that parses but has no root element counts as a failure, so callers may use the root
    // unchecked.
    return feed::loadXmlBody(r.body, r.header("Content-Type").value_or(""), doc) && doc.documentElement();
}

bool CNDX3Weather::FetchForecast(const std::string& id) {
    const std::string host = Value("ServiceHost");
    if (host.empty()) return false;
    std::string unit = Value("Units");
    if (unit.empty()) unit = "s";
    std::string par = Value("ServicePar");
    if (par.empty()) par = kDefaultPar;
    std::string key = Value("ServiceKey");
    if (key.empty()) key = kDefaultKey;
    // The id, unit, par and key are percent-encoded so that a character such as & in a setting
    // cannot start a new parameter.
    const std::string url = "http://" + host + "/weather/local/" + feed::percentEncode(id) +
                            "?cc=*&unit=" + feed::percentEncode(unit) + "&prod=xoap&par=" + feed::percentEncode(par) +
                            "&dayf=4&key=" + feed::percentEncode(key) + "&tm=" + std::to_string(tickCount());
    // The reply goes into a new document, so a failed request leaves the current forecast in
    // place.
    auto doc = std::make_shared<plat::xml::Document>();
    if (!Request(url, false, *doc)) return false;
    // Taken only for the pointer swap; holding it during the request could block readers for the
    // full timeout.
    std::lock_guard<std::mutex> hold(m_forecastLock);
    m_pForecast = std::move(doc);
    return true;
}

// Appends to matches without clearing it, so callers pass an empty vector. False covers a missing
// host, a failed request and a search with no hits alike.
bool CNDX3Weather::SearchLocations(const std::string& text, std::vector<CLocRec>& matches) {
    const std::string host = Value("ServiceHost");
    if (host.empty()) return false;
    plat::xml::Document doc;
    if (!Request("http://" + host + "/search/search?where=" + feed::percentEncode(text), true, doc)) return false;
    for (const Node& n : doc.documentElement().childElements("loc")) {
        CLocRec r;
        r.sId = n.attributeOr("id");
        r.iType = static_cast<int32_t>(plat::leadingInt(n.attributeOr("type")));
        r.sName = n.text();
        matches.push_back(std::move(r));
    }
    return !matches.empty();
}

// Reads LastID at the time of the fetch, so a queued feed update uses the location stored by then.
bool CNDX3Weather::FetchLastLocation() {
    const std::string id = Value("LastID");
    if (id.empty()) return false;
    return FetchForecast(id);
}

HResult CNDX3Weather::InitPlugin(int32_t iId, INDXServices* pSrvc) {
    m_iPluginId = iId;
    m_pSrvc = pSrvc;
    m_sLastSearch.clear();
    // A repeated call takes over the new id and services but keeps the existing worker.
    if (m_worker) return S_OK;
    // The fetch callback ignores the feed id because all feeds show the same last location; the
    // second callback passes the id to the host so that it redraws that feed.
    m_worker = std::make_unique<feed::CFeedWorker>([this](const std::string&) { return FetchLastLocation(); },
                                                   [this](const std::string& id) {
                                                       if (m_pSrvc) m_pSrvc->RefreshFeed(id);
                                                   });
    m_worker->Start();
    return S_OK;
}

HResult CNDX3Weather::TermPlugin() {
    // Stopped before m_pSrvc is cleared, because the refresh callback uses that pointer.
    if (m_worker) m_worker->Stop();
    {
        std::lock_guard<std::mutex> hold(m_forecastLock);
        m_pForecast.reset();
    }
    m_pSrvc = nullptr;
    return S_OK;
}

HResult CNDX3Weather::InitData() {
    const std::string id = Value("LastID");
    INDXServices* s = Services();
    if (id.empty() || !s) return S_OK;
    s->OpenWait("Loading...");
    // The view is redrawn only for a new forecast, while the wait display is closed either way.
    // The caller gets S_OK in both cases.
    if (FetchForecast(id)) s->RefreshView(true);
    s->CloseWait();
    return S_OK;
}

HResult CNDX3Weather::GetDataCount(int32_t* lVal) {
    std::lock_guard<std::mutex> hold(m_forecastLock);
    // The rows are indexes 0 to 2; the current conditions at index -1 are not counted.
    if (lVal) *lVal = m_pForecast ? 3 : 0;
    return S_OK;
}

HResult CNDX3Weather::GetDataValue(int32_t iIndex, const std::string& sName, std::string* sValue) {
    std::shared_ptr<const plat::xml::Document> doc;
    {
        std::lock_guard<std::mutex> hold(m_forecastLock);
        // The copied pointer keeps this document alive while it is read outside the lock, even if
        // a fetch replaces it meanwhile.
        doc = m_pForecast;
    }
    // Without a forecast the caller's string is left as it was, not emptied.
    if (!doc || !sValue) return S_OK;
    std::string v;
    if (forecastValue(*doc, iIndex, sName, forecastReferenceHour(*doc, localHourNow()), v)) *sValue = v;
    return S_OK;
}

HResult CNDX3Weather::GetDataRealIndex(int32_t iIndex, int32_t* iRet) {
    if (iRet) *iRet = iIndex;
    return S_OK;
}

HResult CNDX3Weather::OnKey(int32_t, VariantBool* bRet) {
    if (bRet) *bRet = plat::VARIANT_FALSE;
    return S_OK;
}

HResult CNDX3Weather::OnSelChanged(int32_t, VariantBool* bRet) {
    if (bRet) *bRet = plat::VARIANT_FALSE;
    return S_OK;
}

HResult CNDX3Weather::IsSelected(int32_t, VariantBool* bRet) {
    if (bRet) *bRet = plat::VARIANT_FALSE;
    return S_OK;
}

HResult CNDX3Weather::OnCommand(const std::string& sName, VariantBool* bRet) {
    bool handled = false;
    INDXServices* s = Services();
    if (sName == "_refresh_") {
        // Runs the refresh but leaves handled false, so the host is told the command was not
        // taken.
        InitData();
    } else if (sName == "_sel_units_" && s) {
        std::string unit = Value("Units");
        if (unit.empty()) unit = "s";
        // Preselects the current unit; a stored value other than "s" shows as Metric.
        int32_t sel = unit == "s" ? 0 : 1;
        if (s->ShowList("Select Units", "English;Metric", &sel) == S_OK && sel != -1) {
            // Stored before the fetch, because FetchForecast reads Units to build its URL.
            SetValue("Units", sel == 1 ? "m" : "s");
            const std::string id = Value("LastID");
            if (!id.empty()) {
                s->OpenWait("Loading...");
                FetchForecast(id);
                // Redraws even if the fetch failed; the view then shows the forecast kept from
                // before.
                s->RefreshView(true);
                s->CloseWait();
            }
        }
        handled = true;
    } else if (sName == "_sel_location_" && s) {
        std::string text = m_sLastSearch;
        int32_t result = 0;
        s->ShowEdit("Search Zip-Code or City", &text, &result);
        if (result == 1) {
            // Kept even if the search finds nothing, so the next prompt offers the same text for
            // correction.
            m_sLastSearch = text;
            s->OpenWait("Searching...");
            std::vector<CLocRec> matches;
            int32_t ignored = 0;
            auto fetchAndStore = [&](const CLocRec& loc) {
                s->OpenWait("Loading...");
                const bool ok = FetchForecast(loc.sId);
                s->CloseWait();
                if (ok) {
                    // Stored only after a successful fetch, so an unusable match does not replace
                    // the last good location.
                    SetValue("LastID", loc.sId);
                    s->RefreshView(true);
                } else {
                    s->ShowMessage("", "No weather info available for this location.", 0, &ignored);
                }
            };
            if (!SearchLocations(text, matches)) {
                s->CloseWait();
                s->ShowMessage("", "No results were found.", 0, &ignored);
            } else if (matches.size() == 1) {
                s->CloseWait();
                fetchAndStore(matches.front());
            } else {
                std::vector<std::string> names;
                for (const CLocRec& m : matches) names.push_back(m.sName);
                s->CloseWait();
                int32_t sel = 0;
                // The names are listed in match order, so the selected row is the index into
                // matches; the range check rejects a cancelled list.
                if (s->ShowList("Select Location", plat::join(names, ";"), &sel) == S_OK && sel >= 0 &&
                    static_cast<size_t>(sel) < matches.size())
                    fetchAndStore(matches[sel]);
            }
            s->CloseWait();
        }
        handled = true;
    }
    if (bRet) *bRet = handled;
    return S_OK;
}

HResult CNDX3Weather::UpdateFeedData(const std::string& sID, int32_t iStage) {
    // Only queues the work and returns; the host learns of new data through RefreshFeed.
    if (m_worker) m_worker->Queue(sID, iStage);
    return S_OK;
}

HResult CNDX3Weather::GetFeedValue(const std::string&, const std::string& sName, std::string* sValue) {
    // Feeds share the one forecast, so the id is ignored and index -1 gives the current
    // conditions.
    return GetDataValue(-1, sName, sValue);
}

HResult CNDX3Weather::ConfigPlugin(INDXServices* pSrvc) {
    // Set before the dialog opens, because the dialog reads Units while it initialises and this
    // may be the only services object there is.
    m_pConfigSrvc = pSrvc;
    RunSettingsDialog(*this);
    return S_OK;
}

} // namespace ndx::weather

NDX_COM_MODULE(ndx::weather::moduleInfo)
