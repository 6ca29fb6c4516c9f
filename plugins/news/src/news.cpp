/*
 * Gives the host a list of news sites filtered by category, and feeds that show messages from
 * chosen sites. The catalogue is read once from sites.xml, and the visible rows point into it.
 * InitPlugin starts a worker; UpdateFeedData queues a feed id for it, UpdateFeed downloads and
 * fills that feed's record, and the host reads the result through GetFeedValue. Rows are guarded
 * by m_lock and feed records by m_csFeeds, as calls from the host and the worker can overlap.
 * TermPlugin stops the worker before it drops what the worker uses.
 */
#include "news.h"

#include "config.h"
#include "feedcore/fetch.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/xml/dom.h"
#include "rss.h"

namespace ndx::news {

using plat::S_OK;

namespace {

plat::DispatchRef createNews() { return plat::makeObject<CNDXNews>(); }

// Built on the first call and shared afterwards. The class entry's typeLib must stay equal to the
// libId of the type library below.
const plat::ModuleInfo& moduleInfo() {
    static const plat::ModuleInfo info = [] {
        plat::ModuleInfo m;
        m.kind = plat::ServerKind::InProcess;
        m.appId = "{EFB533B0-8B02-4D4F-87CC-BDBD445E0DCE}";
        m.appIdName = "NDXNews2";
        m.moduleKeyName = "NDXNews2.DLL";
        plat::ClassInfo c;
        c.clsid = "{F3F72CC6-7A36-46D4-84C8-130219EAD9BB}";
        c.progId = "NDXNews2.NDXNews";
        c.versionedProgId = "NDXNews2.NDXNews.1";
        c.description = "NDXNews Class";
        c.typeLib = "{019C59DE-5F24-4FEC-AFEA-7DBF37E79100}";
        c.threadingModel = "Apartment";
        c.create = &createNews;
        m.classes.push_back(c);
        plat::TypeLibInfo t;
        t.libId = "{019C59DE-5F24-4FEC-AFEA-7DBF37E79100}";
        t.helpString = "NDXNews2 1.0 Type Library";
        m.typeLib = t;
        return m;
    }();
    return info;
}

// Where this library lies: the catalogue sits beside it.
std::string ownFolder() {
    // The address of a function in this library leads to the library's own path, not to that of
    // the host program.
    return plat::parentPath(plat::detail::modulePathOf(reinterpret_cast<const void*>(&moduleInfo)));
}

// Addresses are opened with their first 255 bytes, never cutting a character.
std::string cutAddress(const std::string& url) {
    if (url.size() <= 255) return url;
    // Index 255 is the first byte to be dropped. If it continues a UTF-8 character, the cut moves
    // back to that character's first byte: for a three-byte character at 254 to 256, n becomes 254
    // and the whole character is left out.
    size_t n = 255;
    while (n > 0 && (static_cast<unsigned char>(url[n]) & 0xC0) == 0x80) --n;
    return url.substr(0, n);
}

} // namespace

CNDXNews::CNDXNews() = default;

CNDXNews::~CNDXNews() {
    // A host that releases the object without TermPlugin must not leave the worker on it.
    if (m_worker) m_worker->Stop();
}

HResult CNDXNews::RegisterNDXPlugin(std::string* sName, std::string* sDesc, std::string* sDesign,
                                    std::string* sImages, std::string* sCopyright, float* pdVersion) {
    if (sName) *sName = "News";
    if (sDesc) *sDesc = "News Plugin";
    if (sDesign) *sDesign = "main.xml";
    if (sImages) *sImages = "images";
    if (sCopyright) *sCopyright = "Copyright (C) Corvane";
    if (pdVersion) *pdVersion = 1.0f;
    return S_OK;
}

// Tells a missing value from an empty one. The value goes in as a single NUL: if it comes back
// unchanged the host had none, while a stored empty string comes back empty and is returned as a
// value.
std::optional<std::string> CNDXNews::StoredValue(INDXServices* srv, const std::string& name) const {
    // The host leaves the out value as passed when it has no such value; a value read from
    // its table never holds a NUL.
    static const std::string kNone(1, '\0');
    std::string v = kNone;
    if (!srv) return std::nullopt;
    srv->GetValue(name, &v);
    if (v == kNone) return std::nullopt;
    return v;
}

std::string CNDXNews::Value(INDXServices* srv, const std::string& name) const {
    return StoredValue(srv, name).value_or(std::string());
}

void CNDXNews::LoadSites() {
    if (m_bSitesLoaded) return;
    // Set before reading, so a catalogue that fails to load is not tried again and the lists stay
    // empty. It also keeps m_sites from growing later, which would break the pointers held in
    // m_visible.
    m_bSitesLoaded = true;
    plat::xml::Document doc;
    if (!doc.load(plat::joinPath(ownFolder(), "sites.xml"))) return;
    for (const plat::xml::Node& n : doc.documentElement().childElements("site")) {
        CSite s;
        s.sName = n.attributeOr("name");
        s.sUrl = n.attributeOr("url");
        s.sCategory = n.attributeOr("category");
        // Each category is kept once, in the order in which the catalogue first names it.
        if (std::find(m_categories.begin(), m_categories.end(), s.sCategory) == m_categories.end())
            m_categories.push_back(s.sCategory);
        m_sites.push_back(std::move(s));
    }
}

// "All" lets every site through. An empty filter is not the same: it matches only sites whose
// category is empty.
void CNDXNews::FilterSites(const std::string& filter) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_visible.clear();
    for (const CSite& s : m_sites)
        if (filter == "All" || s.sCategory == filter) m_visible.push_back(&s);
}

HResult CNDXNews::InitPlugin(int32_t iId, INDXServices* pSrvc) {
    m_iPluginId = iId;
    m_pSrvc = pSrvc;
    LoadSites();
    // The host reference and the catalogue are set up before the worker starts, because its
    // callbacks use both. The callbacks capture this, so the worker must be stopped before the
    // object goes.
    if (!m_worker) {
        m_worker = std::make_unique<feed::CFeedWorker>(
            [this](const std::string& id) { return UpdateFeed(id); },
            [this](const std::string& id) {
                if (m_pSrvc) m_pSrvc->RefreshFeed(id);
            });
        m_worker->Start();
    }
    return S_OK;
}

HResult CNDXNews::TermPlugin() {
    // The worker stops first because UpdateFeed uses the records and the host reference. The lock
    // is not held during Stop, so an update that is waiting for it can still finish.
    if (m_worker) m_worker->Stop();
    {
        plat::CriticalSectionLock hold(m_csFeeds);
        m_feeds.clear();
    }
    m_pSrvc = nullptr;
    return S_OK;
}

HResult CNDXNews::InitData() {
    // The selected index refers to the rows of the old filter, so it is dropped before they are
    // rebuilt.
    m_iSelected = -1;
    if (m_categories.empty()) return S_OK;
    // A stored category, the empty one included, is shown; without one the first.
    const std::optional<std::string> stored = StoredValue(m_pSrvc.get(), "category");
    std::string filter = m_categories.front();
    if (stored) {
        m_sCategory = *stored;
        filter = *stored;
    }
    FilterSites(filter);
    if (m_pSrvc) m_pSrvc->RefreshView(true);
    return S_OK;
}

HResult CNDXNews::GetDataCount(int32_t* lVal) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (lVal) *lVal = static_cast<int32_t>(m_visible.size());
    return S_OK;
}

// Within the rows, an unknown name is handed back as the value. Outside them only feed_category is
// answered, for the list as a whole; for other names the caller's string stays as it was.
HResult CNDXNews::GetDataValue(int32_t iIndex, const std::string& sName, std::string* sValue) {
    if (!sValue) return S_OK;
    std::lock_guard<std::mutex> hold(m_lock);
    if (iIndex >= 0 && static_cast<size_t>(iIndex) < m_visible.size()) {
        const CSite& s = *m_visible[iIndex];
        if (sName == "name") *sValue = s.sName;
        else if (sName == "url") *sValue = s.sUrl;
        else if (sName == "category") *sValue = s.sCategory;
        else *sValue = sName;
    } else if (sName == "feed_category") {
        *sValue = m_sCategory.empty() ? "All" : m_sCategory;
    }
    return S_OK;
}

HResult CNDXNews::GetDataRealIndex(int32_t iIndex, int32_t* iRet) {
    if (iRet) *iRet = iIndex;
    return S_OK;
}

HResult CNDXNews::OnKey(int32_t iKey, VariantBool* bRet) {
    // Key 13 does the same as the _play_ command, including what it reports in bRet.
    if (iKey == 13) return OnCommand("_play_", bRet);
    if (bRet) *bRet = plat::VARIANT_FALSE;
    return S_OK;
}

HResult CNDXNews::OnCommand(const std::string& sName, VariantBool* bRet) {
    bool handled = false;
    if (sName == "_play_") {
        std::string url;
        bool valid = false;
        {
            // The address is copied and the lock released before the host is called. The mutex is
            // not recursive, so a host that asked for rows during the browser call would otherwise
            // block.
            std::lock_guard<std::mutex> hold(m_lock);
            if (m_iSelected >= 0 && static_cast<size_t>(m_iSelected) < m_visible.size()) {
                url = m_visible[m_iSelected]->sUrl;
                valid = true;
            }
        }
        if (valid && m_pSrvc) {
            m_pSrvc->OpenWait("@Reading...");
            m_pSrvc->RunWebBrowser(url);
            m_pSrvc->CloseWait();
            handled = true;
        }
    } else if (sName == "_category_") {
        // The list starts with "All" at position 0, so category i is at i + 1: if the second
        // category is stored, pos is 2. A stored name that is not in the catalogue leaves pos at
        // 0.
        std::string list = "All";
        int32_t pos = 0;
        std::string stored = Value(m_pSrvc.get(), "category");
        for (size_t i = 0; i < m_categories.size(); ++i) {
            if (m_categories[i] == stored) pos = static_cast<int32_t>(i + 1);
            list += ";" + m_categories[i];
        }
        // pos passes the current choice in and brings the new one back. It may equal the number of
        // categories, because "All" adds an entry; the negative case is ruled out before the cast
        // to unsigned.
        if (m_pSrvc && m_pSrvc->ShowList("Select Category", list, &pos) == S_OK && pos >= 0 &&
            static_cast<size_t>(pos) <= m_categories.size()) {
            std::string chosen = pos == 0 ? std::string("All") : m_categories[pos - 1];
            m_sCategory = chosen;
            m_pSrvc->SetValue("category", chosen);
            // The rows are rebuilt before the refresh, so that the host reads the new ones.
            FilterSites(chosen);
            m_pSrvc->RefreshView(true);
        }
        // The command counts as handled even when the user chose nothing.
        handled = true;
    }
    if (bRet) *bRet = handled;
    return S_OK;
}

HResult CNDXNews::OnSelChanged(int32_t iIndex, VariantBool* bRet) {
    // Stored without a check; _play_ tests the range when it uses the index.
    m_iSelected = iIndex;
    if (bRet) *bRet = plat::VARIANT_FALSE;
    return S_OK;
}

HResult CNDXNews::IsSelected(int32_t, VariantBool* bRet) {
    if (bRet) *bRet = plat::VARIANT_FALSE;
    return S_OK;
}

// ---- feeds ----

HResult CNDXNews::UpdateFeedData(const std::string& sID, int32_t iStage) {
    // Only queues the request and returns; the download runs on the worker.
    if (m_worker) m_worker->Queue(sID, iStage);
    return S_OK;
}

// An empty id drops the records of all feeds. Dropping a record also forgets its place among the
// sites, so that feed's next update starts at the first site again.
HResult CNDXNews::ClearFeedData(const std::string& sID) {
    plat::CriticalSectionLock hold(m_csFeeds);
    if (sID.empty()) {
        m_feeds.clear();
        return S_OK;
    }
    for (size_t i = m_feeds.size(); i-- > 0;) {
        if (m_feeds[i]->sID == sID) {
            m_feeds.erase(m_feeds.begin() + static_cast<std::ptrdiff_t>(i));
            // UpdateFeed adds a record only when the id has none, so there is no second match to
            // look for.
            break;
        }
    }
    return S_OK;
}

HResult CNDXNews::GetFeedValue(const std::string& sID, const std::string& sName, std::string* sValue) {
    if (!sValue) return S_OK;
    plat::CriticalSectionLock hold(m_csFeeds);
    // Cleared first, so an unknown feed or an unknown name gives an empty string.
    sValue->clear();
    for (const auto& f : m_feeds) {
        if (f->sID != sID) continue;
        if (sName == "feed_text") *sValue = f->sText;
        else if (sName == "feed_title") *sValue = f->sTitle;
        else if (sName == "feed_source") *sValue = f->sSource;
        else if (sName == "feed_category") *sValue = f->sCategory;
        else if (sName == "feed_site") *sValue = f->sSite;
        break;
    }
    return S_OK;
}

// Both parts must match exactly. The result points into m_sites, or is null for a stored site that
// the catalogue does not have.
const CSite* CNDXNews::FindSite(const std::string& name, const std::string& category) const {
    for (const CSite& s : m_sites)
        if (s.sCategory == category && s.sName == name) return &s;
    return nullptr;
}

// Moves the feed on to its next chosen site, downloads that site's RSS and stores the message. The
// feed lock is taken only for short steps and not during the download, so the host can read feeds
// meanwhile.
bool CNDXNews::UpdateFeed(const std::string& id) {
    INDXServices* srv = m_pSrvc.get();
    int pos = -1;
    {
        plat::CriticalSectionLock hold(m_csFeeds);
        CFeedData* rec = nullptr;
        for (const auto& f : m_feeds)
            if (f->sID == id) { rec = f.get(); break; }
        if (!rec) {
            m_feeds.push_back(std::make_unique<CFeedData>());
            rec = m_feeds.back().get();
            rec->sID = id;
        }
        // The old text goes at once, so after a failed update the feed has no text, though its
        // title and source remain.
        rec->sText.clear();
        pos = rec->iSitePos;
    }

    // The choice is read from the host again on each update, so changes in the stored settings
    // count from the next one. Entries that are not in the catalogue are passed over.
    std::vector<const CSite*> chosen;
    const long long n = plat::leadingInt(Value(srv, "recsnum"));
    for (long long k = 0; k < n; ++k) {
        std::string v = Value(srv, plat::strprintf("site%lld", k));
        size_t semi = v.find(';');
        if (semi == std::string::npos) continue;
        if (const CSite* s = FindSite(v.substr(0, semi), v.substr(semi + 1))) chosen.push_back(s);
    }
    long long m = plat::leadingInt(Value(srv, "feedsnum"));
    if (m < 1) m = 1;
    // With no usable choice, the first sites of the catalogue stand in, at most 20.
    if (chosen.empty())
        for (size_t i = 0; i < m_sites.size() && i < kDefaultSites; ++i) chosen.push_back(&m_sites[i]);
    if (chosen.empty()) return false;

    // A new record has position -1 and so starts at 0; with three sites the updates go 0, 1, 2, 0.
    // If the list has shrunk from five sites to two, an old position of 4 gives 5 and wraps to 0.
    ++pos;
    if (pos >= static_cast<int>(chosen.size()) || pos < 0) pos = 0;
    const CSite& site = *chosen[pos];
    // Looks the record up by id each time instead of keeping a pointer, because ClearFeedData may
    // erase it during the download. The result is then dropped.
    auto withRecord = [&](auto&& fn) {
        plat::CriticalSectionLock hold(m_csFeeds);
        for (const auto& f : m_feeds)
            if (f->sID == id) { fn(*f); return; }
    };
    // Saved before the download, so a site that fails is passed over next time and does not hold
    // up the feed.
    withRecord([&](CFeedData& r) { r.iSitePos = pos; });

    feed::FetchLimits limits;
    limits.userAgent = "NDX ZOrozo";
    limits.connectMs = kOpenTimeoutMs;
    limits.noDataMs = kOpenTimeoutMs;
    // Lets a running download end early when the worker is told to stop, so that TermPlugin need
    // not wait for the time-outs.
    limits.stopRequested = [this] { return m_worker && m_worker->Stopping(); };
    plat::net::HttpResponse r = feed::fetchUrl(cutAddress(site.sUrl), limits);
    if (!r.succeeded() || r.body.empty()) return false;
    // Set as soon as a body has arrived, so the feed names the site even if its XML cannot be
    // read.
    withRecord([&](CFeedData& rec) {
        rec.sCategory = site.sCategory;
        rec.sSite = site.sName;
    });

    plat::xml::Document doc;
    if (!feed::loadXmlBody(r.body, r.header("Content-Type").value_or(""), doc)) return false;
    RssMessage msg;
    // The stored count may exceed an int, so it is capped before the cast: 5000000000 becomes
    // 1073741824.
    bool ok = readRssMessage(doc, static_cast<int>(std::min<long long>(m, 1 << 30)), msg);
    withRecord([&](CFeedData& rec) {
        // Title and source can be taken over even when no message was read; the text needs ok. The
        // update counts as successful only if that text is not empty.
        if (msg.walked) {
            rec.sTitle = msg.title;
            rec.sSource = msg.source;
        }
        if (ok) rec.sText = msg.text;
    });
    return ok && !msg.text.empty();
}

HResult CNDXNews::ConfigPlugin(INDXServices* pSrvc) {
    m_pConfigSrvc = pSrvc;
    // The host may open the settings without InitPlugin having run, and the dialog's tree needs
    // the catalogue. If it has been loaded already, this returns at once.
    LoadSites();
    RunFeedSourcesDialog(*this, pSrvc);
    return S_OK;
}

} // namespace ndx::news

NDX_COM_MODULE(ndx::news::moduleInfo)
