#pragma once
// The configuration program's two automation classes: the logger handed to the guide
// service and the services object handed to plug-ins while they are configured
// (confplugins/NDXServices.h).
#include <string>

#include "confplugins/NDXServices.h"
#include "plat/com/binding.h"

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
