#pragma once
// The part of a plug-in's services object every host answers alike: the plug-in's value
// table, its "Vars.xml" (store/pluginvars.h). A host supplies the table; the view, popup,
// player and feed methods do nothing here and leave their outs as they are, which is what a
// host without the shell's windows (the configuration program) answers. The shell's object
// overrides them.
#include <functional>
#include <string>

#include "ndxplugin/plugin.h"
#include "store/pluginvars.h"

class CPluginServicesBase : public ndx::INDXServices {
public:
    // Leaves sValue as it is when the table has no such name.
    plat::HResult GetValue(const std::string& sName, std::string* sValue) final;
    plat::HResult SetValue(const std::string& sName, const std::string& sVal) final;
    plat::HResult DeleteValue(const std::string& sName) final;
    plat::HResult ClearAllValues() final;

    plat::HResult RunView(const std::string& sView) override;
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
    // The table to read, as the host has it now (it may read its file first); null when the
    // object serves no plug-in.
    virtual const CPluginVars* ReadVars() = 0;
    // Runs change on the table and keeps the result (the host writes its file).
    virtual void ChangeVars(const std::function<void(CPluginVars&)>& change) = 0;
};
