#include "confplugins/NDXServices.h"

#include <new>

#include "store/plugins.h"

using plat::HResult;
using plat::S_OK;

CNDXServices::CNDXServices() = default;
CNDXServices::~CNDXServices() = default;

HResult CNDXServices::CreateInstance(CNDXServices** out) {
    if (!out) return plat::E_POINTER;
    *out = new (std::nothrow) CNDXServices;
    return *out ? S_OK : plat::E_OUTOFMEMORY;
}

void CNDXServices::Bind(CPluginRec* rec, std::string varsPath) {
    m_pRec = rec;
    m_sVarsPath = std::move(varsPath);
}

CPluginVars& CNDXServices::Vars() { return m_pRec ? m_pRec->m_vars : m_own; }

void CNDXServices::Change(const std::function<void(CPluginVars&)>& change) {
    if (m_pRec && !m_sVarsPath.empty()) {
        // A write that fails is silent: the list in memory keeps the change.
        m_pRec->m_vars.Change(m_sVarsPath, change);
        return;
    }
    change(Vars());
}

HResult CNDXServices::GetValue(const std::string& sName, std::string* sValue) {
    if (const std::string* v = Vars().Find(sName); v && sValue) *sValue = *v;
    return S_OK;
}

HResult CNDXServices::SetValue(const std::string& sName, const std::string& sVal) {
    Change([&](CPluginVars& vars) { vars.Set(sName, sVal); });
    return S_OK;
}

HResult CNDXServices::DeleteValue(const std::string& sName) {
    Change([&](CPluginVars& vars) { vars.Delete(sName); });
    return S_OK;
}

HResult CNDXServices::ClearAllValues() {
    Change([](CPluginVars& vars) { vars.clear(); });
    return S_OK;
}

// The configuration program has none of the shell's views, players, boxes or feeds.
HResult CNDXServices::RunView(const std::string&) { return S_OK; }
HResult CNDXServices::ShowEdit(const std::string&, std::string*, int32_t*) { return S_OK; }
HResult CNDXServices::ShowList(const std::string&, const std::string&, int32_t*) { return S_OK; }
HResult CNDXServices::RefreshView(plat::VariantBool) { return S_OK; }
HResult CNDXServices::RefreshMenu() { return S_OK; }
HResult CNDXServices::OpenWait(const std::string&) { return S_OK; }
HResult CNDXServices::CloseWait() { return S_OK; }
HResult CNDXServices::ShowMessage(const std::string&, const std::string&, int32_t, int32_t*) { return S_OK; }
HResult CNDXServices::PublishData(int32_t) { return S_OK; }
HResult CNDXServices::RunWebBrowser(const std::string&) { return S_OK; }
HResult CNDXServices::RunVideoPlayer(const std::string&) { return S_OK; }
HResult CNDXServices::RunMusicPlayer(const std::string&) { return S_OK; }
HResult CNDXServices::RunPhotosViewer(const std::string&) { return S_OK; }
HResult CNDXServices::RefreshFeed(const std::string&) { return S_OK; }
