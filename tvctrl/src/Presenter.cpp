/*
 * Loads the control's built-in bitmap from its fixed place below the suite's folder.
 */
#include "Presenter.h"

#include "plat/base/paths.h"

plat::Image LoadBuiltinPicture(const std::string& suiteFolder) {
    return plat::Image::load(plat::joinPath(plat::joinPath(suiteFolder, "Components"), "ZTVCtrl/2062.bmp"));
}
