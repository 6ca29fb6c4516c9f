#pragma once
// The "Use Design View:" lists of the Media Settings tabs: the views of type 1 of the
// current design's view file ("movies.xml", "music.xml", "photos.xml"), each shown by its
// description and stored by its module.
#include <string>
#include <vector>

#include "plat/ui/window.h"

namespace plat {
class ComboBox;
}

struct CDesignView {
    std::string desc;
    std::string module;
};

// The views of the current design (profile Settings/Design, else the first design
// installed) in document order: type 1 with a module and a non-empty desc. installFolder
// empty: the registered one; when none is registered, "Cannot find Nuvadex settings." is
// shown over owner and the list is empty.
std::vector<CDesignView> ListDesignViews(const std::string& viewFile, const std::string& installFolder,
                                         plat::WindowHandle owner);

// A tab's list: fills the combo box with the views (or "Default" when none) and selects
// the one whose module is initView (else the first). modules parallels the entries.
void FillDesignViewList(plat::ComboBox* list, const std::vector<CDesignView>& views, const std::string& initView,
                        std::vector<std::string>& modules);
// The module to store: the selected entry's, empty for "Default" or no selection.
std::string SelectedDesignView(const plat::ComboBox* list, const std::vector<std::string>& modules);

// The registry value Installation cut before its last separator; empty when missing.
std::string RegisteredInstallFolder();

constexpr const char* kConfCaption = "Nuvadex Configuration";
