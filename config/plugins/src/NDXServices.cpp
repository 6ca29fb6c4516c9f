/*
 * Gives a plug-in access to its variables: Bind ties the object to a record and a file, and until
 * then reads and changes go to a list of its own.
 */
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

// The record is only borrowed, so it must outlive its use through this object.
void CNDXServices::Bind(CPluginRec* rec, std::string varsPath) {
    m_pRec = rec;
    m_sVarsPath = std::move(varsPath);
}

CPluginVars& CNDXServices::Vars() { return m_pRec ? m_pRec->m_vars : m_own; }

void CNDXServices::ChangeVars(const std::function<void(CPluginVars&)>& change) {
    // Without a path there is no file to write, and the change is made in memory alone.
    if (m_pRec && !m_sVarsPath.empty()) {
        // A write that fails is silent: the list in memory keeps the change.
        m_pRec->m_vars.Change(m_sVarsPath, change);
        return;
    }
    change(Vars());
}
