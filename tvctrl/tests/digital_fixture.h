#pragma once
// Set-up shared by the digital graph tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TVCont.h"
#include "ZTVCtrl.h"
#include "plat/base.h"
#include "plat/media/devices.h"
#include "plat/media/filters.h"
#include "plat/media/graph.h"

namespace tvtest {

// A virtual tuner of the scan table, networks and name.
inline plat::MediaDevice VirtualTuner(const std::string& table, const char* networks, const char* name) {
    plat::MediaDevice d;
    d.category = plat::DeviceCategory::Tuner;
    d.friendlyName = name;
    d.virtualKind = "digital";
    d.networks = plat::parseNetworks(networks);
    d.virtualOptions = {{"scantable", table}, {"rate", "31670000"}};
    return d;
}

// A new control in ctrl whose selected device is one virtual tuner (its scan table,
// networks and name), in digital mode, with a video renderer and a null audio output in a
// new graph; the digital graph is not built yet. Further tuners, listed before it, may
// share the machine.
inline void PrepareDigitalControl(plat::DispatchRef& ctrl, const std::string& table, const char* networks,
                                  const char* name, std::vector<plat::MediaDevice> others = {}) {
    others.push_back(VirtualTuner(table, networks, name));
    plat::makeFolders(plat::parentPath(plat::deviceListPath()));
    ASSERT_TRUE(plat::writeDeviceList(plat::deviceListPath(), others, false));

    ctrl = plat::makeObject<CZTVCtrl>();
    CTVCont& tv = *static_cast<CZTVCtrl*>(ctrl.get())->Controller();
    tv.m_aCaptureDevices.Enumerate();
    for (int i = 0; i < tv.m_aCaptureDevices.GetCount(); ++i)
        if (tv.m_aCaptureDevices.GetAt(i)->m_bDigital) tv.m_nCaptureIndex = i;
    ASSERT_GE(tv.m_nCaptureIndex, 0);
    tv.m_sCaptureName = name;
    tv.m_bDigitalMode = true;
    tv.m_pGraph = plat::FilterGraph::create();
    ASSERT_EQ(plat::createFilter(plat::CLSID_VideoRenderer, &tv.m_pVideoFilter), plat::S_OK);
    ASSERT_EQ(plat::createFilter(plat::CLSID_NullAudioRenderer, &tv.m_pAudioFilter), plat::S_OK);
    ASSERT_EQ(tv.m_pGraph->addFilter(tv.m_pVideoFilter, "Video Out"), plat::S_OK);
    ASSERT_EQ(tv.m_pGraph->addFilter(tv.m_pAudioFilter, "Audio Out"), plat::S_OK);
}

} // namespace tvtest
