/*
 * Answers a plug-in's value calls from the table the host supplies through two hooks: reads go to
 * ReadVars, and changes are passed as a callable to ChangeVars. The remaining calls return S_OK
 * and do nothing. No method here reports failure, so the result code tells a plug-in nothing.
 */
#include "pluginhost/servicesbase.h"

using plat::HResult;
using plat::S_OK;

HResult CPluginServicesBase::GetValue(const std::string& sName, std::string* sValue) {
    // Checked before ReadVars, so a call with nowhere to put the value never makes the host load
    // its table.
    if (!sValue) return S_OK;
    if (const CPluginVars* vars = ReadVars())
        if (const std::string* v = vars->Find(sName)) *sValue = *v;
    return S_OK;
}

HResult CPluginServicesBase::SetValue(const std::string& sName, const std::string& sVal) {
    // The lambda holds both strings by reference, so ChangeVars must run it before returning, not
    // store it for later.
    ChangeVars([&](CPluginVars& vars) { vars.Set(sName, sVal); });
    return S_OK;
}

HResult CPluginServicesBase::DeleteValue(const std::string& sName) {
    ChangeVars([&](CPluginVars& vars) { vars.Delete(sName); });
    return S_OK;
}

HResult CPluginServicesBase::ClearAllValues() {
    ChangeVars([](CPluginVars& vars) { vars.clear(); });
    return S_OK;
}

HResult CPluginServicesBase::RunView(const std::string&) { return S_OK; }
// The value and lpRet stay untouched, so a caller must set them beforehand.
HResult CPluginServicesBase::ShowEdit(const std::string&, std::string*, int32_t*) { return S_OK; }
HResult CPluginServicesBase::ShowList(const std::string&, const std::string&, int32_t*) { return S_OK; }
HResult CPluginServicesBase::RefreshView(plat::VariantBool) { return S_OK; }
HResult CPluginServicesBase::RefreshMenu() { return S_OK; }
HResult CPluginServicesBase::OpenWait(const std::string&) { return S_OK; }
HResult CPluginServicesBase::CloseWait() { return S_OK; }
HResult CPluginServicesBase::ShowMessage(const std::string&, const std::string&, int32_t, int32_t*) { return S_OK; }
HResult CPluginServicesBase::PublishData(int32_t) { return S_OK; }
HResult CPluginServicesBase::RunWebBrowser(const std::string&) { return S_OK; }
HResult CPluginServicesBase::RunVideoPlayer(const std::string&) { return S_OK; }
HResult CPluginServicesBase::RunMusicPlayer(const std::string&) { return S_OK; }
HResult CPluginServicesBase::RunPhotosViewer(const std::string&) { return S_OK; }
HResult CPluginServicesBase::RefreshFeed(const std::string&) { return S_OK; }
