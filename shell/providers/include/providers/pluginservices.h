#pragma once
// The services object each loaded plug-in receives (INDXServices of the plug-in contract).
#include <string>

#include "pluginhost/servicesbase.h"
#include "providers/pluginhandler.h"

// The services object a loaded plug-in receives: its settings (every call starts from the
// file), the shell's popups, its list and feed refreshes, the browser and the players.
class CNDXServices final : public plat::AutoObject<CNDXServices, CPluginServicesBase> {
public:
    explicit CNDXServices(CPluginHandler* handler = nullptr) : m_pHandler(handler) {}
    CPluginHandler* m_pHandler;  // not counted; the handler releases this object on unload

    plat::HResult ShowEdit(const std::string& sTitle, std::string* sValue, int32_t* lpRet) override;
    plat::HResult ShowList(const std::string& sTitle, const std::string& sStrings, int32_t* lpRet) override;
    plat::HResult RefreshView(plat::VariantBool bRefresh) override;
    plat::HResult RefreshMenu() override;
    plat::HResult OpenWait(const std::string& sMsg) override;
    plat::HResult CloseWait() override;
    plat::HResult ShowMessage(const std::string& sTitle, const std::string& sMsg, int32_t lType,
                              int32_t* lpRet) override;
    plat::HResult PublishData(int32_t lIndex) override;
    plat::HResult RunWebBrowser(const std::string& sURL) override;
    plat::HResult RunVideoPlayer(const std::string& sStrings) override;
    plat::HResult RunMusicPlayer(const std::string& sStrings) override;
    plat::HResult RunPhotosViewer(const std::string& sStrings) override;
    plat::HResult RefreshFeed(const std::string& sID) override;

protected:
    const CPluginVars* ReadVars() override;
    void ChangeVars(const std::function<void(CPluginVars&)>& change) override;

private:
    CMainFrame* Frame() const;
    bool InPluginView() const;
    plat::HResult RunPlayer(const std::string& sStrings);
};
