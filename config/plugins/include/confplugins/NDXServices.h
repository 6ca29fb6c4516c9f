#pragma once
// The services object handed to a plug-in while its settings dialog runs: the plug-in's
// value table is its "Vars.xml" (store/pluginvars.h); the shell's views, players and boxes
// do not exist here, so those methods do nothing (CPluginServicesBase) and leave their outs
// as they are.
#include <string>

#include "plat/com/binding.h"
#include "pluginhost/servicesbase.h"
#include "store/pluginvars.h"

struct CPluginRec;

class CNDXServices final : public plat::AutoObject<CNDXServices, CPluginServicesBase> {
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

protected:
    const CPluginVars* ReadVars() override { return &Vars(); }
    // Applies change to the bound record's file (read-modify-write) or to the own table.
    void ChangeVars(const std::function<void(CPluginVars&)>& change) override;

private:
    CPluginVars& Vars();

    CPluginRec* m_pRec = nullptr;
    std::string m_sVarsPath;
    CPluginVars m_own;
};
