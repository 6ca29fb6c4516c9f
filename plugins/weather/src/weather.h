#pragma once
// NDXWeather: the weather plug-in object. One forecast document per fetch from the weather
// data service, read value by value; a worker refreshes it for the feed windows.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "feedcore/worker.h"
#include "ndxplugin/plugin.h"
#include "plat/xml/dom.h"

namespace ndx::weather {

class INDX3Weather : public INDXPlugin {
public:
    static const plat::DispatchTable& dispatchTable() { return INDXPlugin::dispatchTable(); }
};

// One match of a location search.
struct CLocRec {
    std::string sId;
    int32_t iType = 0;
    std::string sName;
};

// The forecast reading rules, apart from the plug-in: the value of a name at an index in
// a forecast document. referenceHour (0-23) decides between the day and the night half;
// values that are not found leave out untouched (false).
int forecastReferenceHour(const plat::xml::Document& doc, int localHour);
bool forecastValue(const plat::xml::Document& doc, int32_t index, const std::string& name, int referenceHour,
                   std::string& out);

class CNDX3Weather final : public plat::AutoObject<CNDX3Weather, INDX3Weather> {
public:
    CNDX3Weather();
    ~CNDX3Weather() override;

    HResult RegisterNDXPlugin(std::string* sName, std::string* sDesc, std::string* sDesign, std::string* sImages,
                              std::string* sCopyright, float* pdVersion) override;
    HResult InitPlugin(int32_t iId, INDXServices* pSrvc) override;
    HResult TermPlugin() override;
    HResult InitData() override;
    HResult ClearData() override { return plat::S_OK; }
    HResult GetDataCount(int32_t* lVal) override;
    HResult GetDataValue(int32_t iIndex, const std::string& sName, std::string* sValue) override;
    HResult GetDataRealIndex(int32_t iIndex, int32_t* iRet) override;
    HResult OnKey(int32_t, VariantBool* bRet) override;
    HResult OnCommand(const std::string& sName, VariantBool* bRet) override;
    HResult OnSelChanged(int32_t, VariantBool* bRet) override;
    HResult ClearSelected() override { return plat::S_OK; }
    HResult IsSelected(int32_t, VariantBool* bRet) override;
    HResult AddToSelected(int32_t) override { return plat::S_OK; }
    HResult RemoveFromSelected(int32_t) override { return plat::S_OK; }
    HResult ChangePickList(const std::string&, const std::string&) override { return plat::S_OK; }
    HResult GetPickListId(const std::string&, std::string*) override { return plat::S_OK; }
    HResult UpdateFeedData(const std::string& sID, int32_t iStage) override;
    HResult ClearFeedData(const std::string&) override { return plat::S_OK; }
    HResult GetFeedValue(const std::string& sID, const std::string& sName, std::string* sValue) override;
    HResult ConfigPlugin(INDXServices* pSrvc) override;

    // The service requests (on the calling thread).
    bool FetchForecast(const std::string& id);
    bool SearchLocations(const std::string& text, std::vector<CLocRec>& matches);
    bool FetchLastLocation();

    // Settings read through the services this object was given.
    std::string Value(const std::string& name) const;
    void SetValue(const std::string& name, const std::string& value);

    static constexpr int kConnectTimeoutMs = 10000;
    static constexpr int kTransferTimeoutMs = 20000;
    static constexpr size_t kMaxUrl = 255;

private:
    INDXServices* Services() const;
    // A bounded GET of the service; the document of a 2xx reply.
    bool Request(const std::string& url, bool xmlHeader, plat::xml::Document& doc);

    int32_t m_iPluginId = 0;
    plat::Ref<INDXServices> m_pSrvc;        // from InitPlugin, counted
    INDXServices* m_pConfigSrvc = nullptr;  // from ConfigPlugin, not counted
    std::mutex m_forecastLock;
    std::shared_ptr<const plat::xml::Document> m_pForecast;
    std::string m_sLastSearch;
    std::unique_ptr<feed::CFeedWorker> m_worker;
};

} // namespace ndx::weather
