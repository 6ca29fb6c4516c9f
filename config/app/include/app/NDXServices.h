#pragma once
// The configuration program's two automation classes: the logger handed to the guide
// service and the services object handed to plug-ins while they are configured.
#include <map>
#include <memory>
#include <string>

#include "ndxplugin/plugin.h"
#include "plat/com/binding.h"

class CWaitDlg;

// The logger's interface: its one method takes the trace text.
class INDXLogger : public plat::Dispatch {
public:
    virtual plat::HResult Log(const std::string& sText) = 0;
    static const plat::DispatchTable& dispatchTable() {
        static const plat::DispatchTable table{plat::method<&INDXLogger::Log>(1, "Log")};
        return table;
    }
};

class CNDXLogger final : public plat::AutoObject<CNDXLogger, INDXLogger> {
public:
    // The configuration program keeps no trace of the guide service.
    plat::HResult Log(const std::string& sText) override;
};

// What a plug-in's configuration may ask of the configuration program: its value table,
// message boxes and the wait box; the shell's views do not exist here.
class CNDXServices final : public plat::AutoObject<CNDXServices, ndx::INDXServices> {
public:
    CNDXServices();
    ~CNDXServices() override;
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
    std::map<std::string, std::string> m_values;
    std::unique_ptr<CWaitDlg> m_pWait;
};
