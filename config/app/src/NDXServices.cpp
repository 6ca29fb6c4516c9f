#include "app/NDXServices.h"

#include "app/WaitDlg.h"
#include "plat/dialog/common.h"
#include "plat/ui/window.h"

using plat::HResult;
using plat::S_OK;

HResult CNDXLogger::Log(const std::string& sText) {
    (void)sText;
    return S_OK;
}

CNDXServices::CNDXServices() = default;
CNDXServices::~CNDXServices() = default;

HResult CNDXServices::GetValue(const std::string& sName, std::string* sValue) {
    auto it = m_values.find(sName);
    if (it != m_values.end() && sValue) *sValue = it->second;
    return S_OK;
}

HResult CNDXServices::SetValue(const std::string& sName, const std::string& sVal) {
    m_values[sName] = sVal;
    return S_OK;
}

HResult CNDXServices::DeleteValue(const std::string& sName) {
    m_values.erase(sName);
    return S_OK;
}

HResult CNDXServices::ClearAllValues() {
    m_values.clear();
    return S_OK;
}

HResult CNDXServices::OpenWait(const std::string& sMsg) {
    m_pWait = std::make_unique<CWaitDlg>(plat::getForegroundWindow());
    m_pWait->Show(sMsg);
    return S_OK;
}

HResult CNDXServices::CloseWait() {
    m_pWait.reset();
    return S_OK;
}

HResult CNDXServices::ShowMessage(const std::string& sTitle, const std::string& sMsg, int32_t lType, int32_t* lpRet) {
    const int r = plat::messageBox(plat::getForegroundWindow(), sMsg, sTitle, static_cast<uint32_t>(lType));
    if (lpRet) *lpRet = r;
    return S_OK;
}

// The configuration program shows none of the shell's views or players.
HResult CNDXServices::RunView(const std::string&) { return S_OK; }
HResult CNDXServices::ShowEdit(const std::string&, std::string*, int32_t* lpRet) {
    if (lpRet) *lpRet = 0;
    return S_OK;
}
HResult CNDXServices::ShowList(const std::string&, const std::string&, int32_t* lpRet) {
    if (lpRet) *lpRet = -1;
    return S_OK;
}
HResult CNDXServices::RefreshView(plat::VariantBool) { return S_OK; }
HResult CNDXServices::RefreshMenu() { return S_OK; }
HResult CNDXServices::PublishData(int32_t) { return S_OK; }
HResult CNDXServices::RunWebBrowser(const std::string&) { return S_OK; }
HResult CNDXServices::RunVideoPlayer(const std::string&) { return S_OK; }
HResult CNDXServices::RunMusicPlayer(const std::string&) { return S_OK; }
HResult CNDXServices::RunPhotosViewer(const std::string&) { return S_OK; }
HResult CNDXServices::RefreshFeed(const std::string&) { return S_OK; }
