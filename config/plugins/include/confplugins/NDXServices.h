#pragma once
// The services object handed to a plug-in while its settings dialog runs: the plug-in's
// value table is its "Vars.xml" (store/pluginvars.h); the shell's views, players and boxes
// do not exist here, so those methods do nothing and leave their outs as they are.
#include <string>

#include "ndxplugin/plugin.h"
#include "plat/com/binding.h"
#include "store/pluginvars.h"

struct CPluginRec;

class CNDXServices final : public plat::AutoObject<CNDXServices, ndx::INDXServices> {
public:
    CNDXServices();
    ~CNDXServices() override;

    // Serves the values of rec (not owned; it outlives the configuration) from the file
    // varsPath. An object made through the class factory is unbound and keeps its values
    // in memory only.
    void Bind(CPluginRec* rec, std::string varsPath);
    // A new unbound object without references: E_POINTER for a null out pointer,
    // E_OUTOFMEMORY when it cannot be made.
    static plat::HResult CreateInstance(CNDXServices** out);

    plat::HResult GetValue(const std::string& sName, std::string* sValue) override;
    plat::HResult SetValue(const std::string& sName, const std::string& sVal) override;
    plat::HResult RunView(const std::string& sView) override;
    plat::HResult ShowEdit(const std::string& sTitle, std::string* sValue, int32_t* lpRet) override;
    plat::HResult ShowList(const std::string& sTitle, const std::string& sStrings, int32_t* lpRet) override;
    plat::HResult RefreshView(plat::VariantBool bRefresh) override;
    plat::HResult RefreshMenu() override;
    plat::HResult OpenWait(const std::string& sMsg) override;
    plat::HResult CloseWait() override;
    plat::HResult ShowMessage(const std::string& sTitle, const std::string& sMsg, int32_t lType, int32_t* lpRet) override;
    plat::HResult PublishData(int32_t lIndex) override;
    plat::HResult RunWebBrowser(const std::string& sURL) override;
    plat::HResult RunVideoPlayer(const std::string& sStrings) override;
    plat::HResult RunMusicPlayer(const std::string& sStrings) override;
    plat::HResult RunPhotosViewer(const std::string& sStrings) override;
    plat::HResult DeleteValue(const std::string& sName) override;
    plat::HResult ClearAllValues() override;
    plat::HResult RefreshFeed(const std::string& sID) override;

private:
    CPluginVars& Vars();
    // Applies change to the bound record's file (read-modify-write) or to the own table.
    void Change(const std::function<void(CPluginVars&)>& change);

    CPluginRec* m_pRec = nullptr;
    std::string m_sVarsPath;
    CPluginVars m_own;
};
