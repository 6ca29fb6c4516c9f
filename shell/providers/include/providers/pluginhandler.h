#pragma once
// The plug-in host: one CPluginHandler per plug-in of "Plugins.xml", a data provider that
// loads its plug-in library (without registration), hands it its services object, keeps
// its settings table ("Vars.xml"), turns its rows into records, expands page variables and
// pictures from its values and serves the design's feed panels.
//
// A plug-in loads only from a regular file below the install folder's "Plugins" folder that
// neither group nor others may write; "Plugins.xml" is written by the configuration program
// and may name any path.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "design/datarec.h"
#include "plat/base/process.h"
#include "plat/com.h"
#include "providers/dataprovider.h"
#include "store/pluginvars.h"

namespace ndx {
class INDXPlugin;
class INDXServices;
} // namespace ndx

class CMainFrame;
class CPluginHandler;
class CNDXServices;
class CFeedInfo;
class _CBasicPanelStyle;
struct CFeedMap;

// A plug-in's record: a row of its list (the plug-in's real index) or its page values (-1).
// A feed panel's record also names the plug-in feed it shows.
class CPluginDataRec : public _CDataRec {
public:
    explicit CPluginDataRec(CPluginHandler* handler, int index = -1) : m_pHandler(handler), m_nIndex(index) {}
    std::string GetRecType() override { return "PluginDataRec"; }
    std::string FormatText(std::string_view templ, int index) override;
    std::shared_ptr<const plat::Image> GetImage(std::string_view name, std::string_view arg, int value,
                                                bool& bKept) override;
    CPluginHandler* m_pHandler;  // not owned
    int m_nIndex = -1;
    std::string m_sFeedId;  // the plug-in feed of a feed panel's record; empty for rows
};

class CPluginHandler : public CDataProvider {
public:
    CPluginHandler();
    ~CPluginHandler() override;

    // --- provider operations (the list number is ignored) ---
    int GetDataCount(int nList) override;
    _CDataRec* GetDataRec(int nIndex, int nList) override;
    _CBasicPanelStyle* GetViewPanel() override;
    void InitData() override;
    bool OnKey(uint32_t nKey, int nList) override;
    bool OnCommand(std::string_view sCommand, int nParam) override;
    bool OnSelChanged(int nIndex, int nList) override;
    void ChangePickList(std::string_view sFunc, std::string_view sID) override;
    std::string GetPickListId(std::string_view sFunc) override;
    std::string FormatText(std::string_view sText, CFeedInfo* pContext) override;
    std::shared_ptr<const plat::Image> GetImage(std::string_view sName, CFeedInfo* pContext, bool bCopy,
                                                bool& bCached) override;
    void GetRecTypes(std::vector<std::string>& arTypes) override;

    // The panel style of the plug-in's feed view for a plug-in feed id (the "feedview" of its
    // design file with that id), or null; the caller owns it.
    virtual std::unique_ptr<_CBasicPanelStyle> FeedViewStyle(const std::string& feedId);
    // Asks the plug-in for the feed's data: stage 0 a new item, 1 a further step. Feed
    // updates of every handler (and process) take turns; one that cannot get its turn within
    // s_nFeedWaitMs (20 s) is skipped and logged.
    virtual void UpdateFeedData(const std::string& feedId, int stage);
    static inline int s_nFeedWaitMs = 20000;
    static constexpr const char* kFeedMutexName = "CPluginHandler::UpdateFeedData";

    // True when the plug-in object exists afterwards and this call made it.
    virtual bool LoadPlugin();
    void UnloadPlugin();
    bool IsLoaded() const { return bool(m_pPlugin); }
    // An export of the loaded library ("CallFunc", "CallEvent"), or null.
    void* GetExport(const char* name) const { return m_lib.loaded() ? m_lib.symbol(name) : nullptr; }

    // The settings table from and to the plug-in's "Vars.xml" (CPluginVars: under the file's
    // lock, replaced atomically, an unparsable file kept aside).
    void LoadVars();
    void SaveVars();
    std::string VarsPath() const;
    // A read-modify-write of "Vars.xml" under its lock; the table becomes the result.
    void ChangeVars(const std::function<void(CPluginVars&)>& change);

    // Feed subscriptions, under m_feedLock: a window subscribes once (its first feed id
    // stays); RemoveFeedSub drops its last subscription.
    void AddFeedSub(plat::WindowHandle wnd, const std::string& data);
    void RemoveFeedSub(plat::WindowHandle wnd);
    size_t FeedSubCount(plat::WindowHandle wnd) const;
    // Posts the feed refresh to the subscribed windows that still exist (every one, or those
    // of feed id sID).
    void NotifyFeedSubs(const std::string* sID);

    // The folder of the plug-in library (its pictures and design file lie there).
    std::string PluginFolder() const;
    // The value of variable sName: the feed's value when pContext shows a feed, else the
    // row's (index; -1 the page). False when the call into the plug-in failed.
    bool AskValue(int index, const std::string& feedId, const std::string& sName, std::string& value);
    // The template's variables replaced for a row (index) or the page (-1); feedId: the feed
    // a feed panel shows, or empty.
    std::string Expand(std::string_view templ, int index, const std::string& feedId, bool record);
    std::shared_ptr<const plat::Image> ImageFor(std::string_view name, int index, const std::string& feedId,
                                                bool bCopy, bool& bCached);

    // Where the frame is reached: set for tests, else the application's main window.
    CMainFrame* Frame() const;
    CMainFrame* m_pFrame = nullptr;

    // --- what "Plugins.xml" says of the plug-in ---
    std::string m_sId, m_sName, m_sDirName, m_sDesc, m_sLibPath, m_sDesignFile, m_sImages, m_sCopyright;
    double m_dVersion = 1.0;
    int m_nNumber = 0;  // its position in "Plugins.xml", from 1
    unsigned char m_bFlag = 0;

    std::vector<std::unique_ptr<CPluginDataRec>> m_arRecords;
    CPluginVars m_vars;
    mutable std::mutex m_feedLock;
    std::vector<std::pair<plat::WindowHandle, std::string>> m_arFeedSubs;
    std::string m_sPickListId;  // the last answer of GetPickListId

    plat::Ref<plat::ComLibrary> m_pLibrary;
    plat::Ref<plat::ClassFactory> m_pFactory;
    plat::Ref<ndx::INDXPlugin> m_pPlugin;
    plat::Ref<CNDXServices> m_pServices;
    plat::Library m_lib;  // the same library, for its plain exports
};

// Whether path may be loaded as a plug-in: it resolves to a regular file below the install
// folder's "Plugins" folder that neither group nor others may write. why: the reason of a
// refusal.
bool IsAllowedPluginPath(const std::string& path, std::string* why = nullptr);

// The handlers of "Plugins.xml" (numbered from 1 in document order; nothing loaded). A
// missing or unparsable file gives none.
std::vector<std::unique_ptr<CPluginHandler>> ReadPluginList(const std::string& path);

