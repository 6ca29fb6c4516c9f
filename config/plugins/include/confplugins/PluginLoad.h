#pragma once
// Loading a plug-in library without any registration: the library is loaded by path, an
// object of its first class is made and used, then released and the library freed.
#include <functional>
#include <string>

#include "plat/base/guid.h"
#include "plat/com.h"

// Runs use with the plug-in object of the library at path and the class id of the
// library's first class. Refused (false, nothing loaded) unless the library passes
// IsTrustedPluginLibrary against installFolder; false too when it does not load, has no
// class or its class makes no object.
bool UsePluginLibrary(const std::string& installFolder, const std::string& path,
                      const std::function<void(plat::Dispatch* plugin, const plat::Guid& clsid)>& use);

// What INDXPlugin::RegisterNDXPlugin reports.
struct CPluginSelfDesc {
    std::string name, desc, design, images, copyright;
    float version = 0;
};
// Calls RegisterNDXPlugin on a plug-in object; false when the call fails.
bool CallRegisterNDXPlugin(plat::Dispatch* plugin, CPluginSelfDesc& out);
// Calls ConfigPlugin with the services object; the result is ignored.
void CallConfigPlugin(plat::Dispatch* plugin, plat::Dispatch* services);
