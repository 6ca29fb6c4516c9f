#pragma once
// NDXNews: the news plug-in object. A list view of the catalogue's sites by category and
// news feeds that show one RSS message at a time from the sites the user chose.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "feedcore/worker.h"
#include "ndxplugin/plugin.h"
#include "plat/base/sync.h"

namespace ndx::news {

// The object's own interface: no methods beyond the plug-in's.
class INDXNews : public INDXPlugin {
public:
    static const plat::DispatchTable& dispatchTable() { return INDXPlugin::dispatchTable(); }
};

struct CSite {
    std::string sCategory;
    std::string sName;
    std::string sUrl;
};

// One record per feed id.
struct CFeedData {
    std::string sID;
    int iSitePos = -1;
    std::string sSource, sTitle, sText, sCategory, sSite;
};

class CNDXNews final : public plat::AutoObject<CNDXNews, INDXNews> {
public:
    CNDXNews();
    ~CNDXNews() override;

    HResult RegisterNDXPlugin(std::string* sName, std::string* sDesc, std::string* sDesign, std::string* sImages,
                              std::string* sCopyright, float* pdVersion) override;
    HResult InitPlugin(int32_t iId, INDXServices* pSrvc) override;
    HResult TermPlugin() override;
    HResult InitData() override;
    HResult ClearData() override { return plat::S_OK; }
    HResult GetDataCount(int32_t* lVal) override;
    HResult GetDataValue(int32_t iIndex, const std::string& sName, std::string* sValue) override;
    HResult GetDataRealIndex(int32_t iIndex, int32_t* iRet) override;
    HResult OnKey(int32_t iKey, VariantBool* bRet) override;
    HResult OnCommand(const std::string& sName, VariantBool* bRet) override;
    HResult OnSelChanged(int32_t iIndex, VariantBool* bRet) override;
    HResult ClearSelected() override { return plat::S_OK; }
    HResult IsSelected(int32_t, VariantBool* bRet) override;
    HResult AddToSelected(int32_t) override { return plat::S_OK; }
    HResult RemoveFromSelected(int32_t) override { return plat::S_OK; }
    HResult ChangePickList(const std::string&, const std::string&) override { return plat::S_OK; }
    HResult GetPickListId(const std::string&, std::string*) override { return plat::S_OK; }
    HResult UpdateFeedData(const std::string& sID, int32_t iStage) override;
    HResult ClearFeedData(const std::string& sID) override;
    HResult GetFeedValue(const std::string& sID, const std::string& sName, std::string* sValue) override;
    HResult ConfigPlugin(INDXServices* pSrvc) override;

    // For the settings dialog.
    const std::vector<CSite>& Sites() const { return m_sites; }
    const std::vector<std::string>& Categories() const { return m_categories; }

    // The open time-out of a feed download.
    static constexpr int kOpenTimeoutMs = 8000;
    static constexpr size_t kDefaultSites = 20;

private:
    void LoadSites();
    void FilterSites(const std::string& filter);
    bool UpdateFeed(const std::string& id);
    const CSite* FindSite(const std::string& name, const std::string& category) const;
    // The host's value; none when the host has no such value (an empty one is a value).
    std::optional<std::string> StoredValue(INDXServices* srv, const std::string& name) const;
    // The host's value; empty when missing.
    std::string Value(INDXServices* srv, const std::string& name) const;

    int32_t m_iPluginId = 0;
    plat::Ref<INDXServices> m_pSrvc;   // from InitPlugin, counted
    INDXServices* m_pConfigSrvc = nullptr;  // from ConfigPlugin, not counted
    bool m_bSitesLoaded = false;
    std::vector<CSite> m_sites;
    std::vector<std::string> m_categories;
    std::vector<const CSite*> m_visible;
    int m_iSelected = -1;
    std::string m_sCategory;
    std::mutex m_lock;            // the object lock around row reads

    plat::CriticalSection m_csFeeds;  // the feed records, shared with the worker
    std::vector<std::unique_ptr<CFeedData>> m_feeds;
    std::unique_ptr<feed::CFeedWorker> m_worker;
};

} // namespace ndx::news
