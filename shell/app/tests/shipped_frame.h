#pragma once
// A frame window on the staged installation's default design, for tests of the windows that
// paint the shipped design's panels.
#include <memory>
#include <string>

#include "frame_fixture.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/registry/profile.h"
#include "store/language.h"

namespace frame_test {

// The frame at rc (without fades) on the default design of NDX_STAGE_DIR, its data in the
// folder dataName of the test's own data folder; with english, the installation's English
// texts are read first, as the shell starts. True when the design loaded and the window was
// made; the window is shown.
inline bool OpenShippedFrame(TestFrame& frame, const plat::Rect& rc, const std::string& dataName,
                             bool english = false) {
    plat::appProfile().writeInt("Settings", "UseFade", 0);
    frame.m_sInstallFolder = NDX_STAGE_DIR;
    frame.m_sDataFolder = plat::joinPath(plat::dataFolder(), dataName);
    if (!plat::makeFolders(frame.m_sDataFolder)) return false;
    if (english) {
        frame.m_pLanguage = std::make_unique<CLanguage>();
        frame.m_pLanguage->Load(frame.m_sDataFolder, frame.m_sInstallFolder, plat::appProfile());
    }
    frame.m_rcClient = rc;
    frame.LoadDesignList();
    if (!frame.LoadDesign("Default", "") || !CreateFrameWindow(frame, rc)) return false;
    frame.show(plat::SW_SHOW);
    return true;
}

}  // namespace frame_test
