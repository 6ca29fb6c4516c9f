/*
 * Lets the tests drive real dialogs without a user. An Answers object, once installed with
 * setAnswerSource, replies to message boxes and choosers from what a test has queued and records
 * what was asked. Click, Pick and Type send the dialog the WM_COMMAND that a user's action would
 * cause, so its handlers run before the test checks the result. WhenShown has to be called before
 * the click that opens a modal dialog, because that click returns only after the dialog closes.
 * MakeInstall writes the design files and the registry value by which the tabs find them.
 */
#pragma once
// What the Media Settings tests share: a host dialog for a tab, a design with view files,
// the answers to the program's message boxes and file dialogs, and running a modal dialog
// from inside its loop.
#include <QtCore/QTimer>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/dialog/common.h"
#include "plat/dialog/consts.h"
#include "plat/dialog/control.h"
#include "plat/registry/profile.h"
#include "plat/registry/registry.h"


namespace mediatest {

using namespace plat;

struct Answers : AnswerSource {
    std::optional<int> messageBox(std::string_view text, std::string_view, uint32_t) override {
        texts.emplace_back(text);
        return IDOK;
    }
    std::optional<std::vector<std::string>> fileDialog(const FileRequest& r) override {
        requests.push_back(r);
        // An empty list stands for a cancelled chooser. With files holding a and b, the first
        // request gets a, the second b and the third is cancelled.
        if (files.empty()) return std::vector<std::string>{};
        std::vector<std::string> one = {files.front()};
        files.erase(files.begin());
        return one;
    }
    std::optional<std::string> folder(std::string_view title, std::string_view) override {
        folderTitles.emplace_back(title);
        // Not used up like files: each folder request gets the same answer until the test changes
        // it.
        return chosenFolder;
    }
    std::vector<std::string> texts;
    std::vector<FileRequest> requests;
    std::vector<std::string> files;
    std::vector<std::string> folderTitles;
    std::string chosenFolder;
};

inline DialogTemplate HostTemplate() {
    DialogTemplate t;
    t.caption = "Host";
    t.cx = 460;
    t.cy = 300;
    return t;
}

// Runs fn on the modal dialog of that caption once it shows.
inline void WhenShown(const std::string& caption, std::function<void(Dialog&)> fn) {
    // Shared, so that each timer can hold the function while it waits to run again. The lambda
    // also holds itself, and clearing the function after fn has run breaks that cycle.
    auto step = std::make_shared<std::function<void()>>();
    *step = [caption, fn, step] {
        // Tried again every 10 ms until the window exists, is a Dialog and runs modally. One that
        // is not yet in its modal loop is left alone, as fn may end it by clicking OK.
        auto* d = dynamic_cast<Dialog*>(Window::fromHandle(findWindow("", caption)));
        if (!d || !d->isModal()) {
            QTimer::singleShot(10, [step] { (*step)(); });
            return;
        }
        fn(*d);
        *step = nullptr;
    };
    QTimer::singleShot(0, [step] { (*step)(); });
}

inline void Click(Dialog& d, int id) {
    d.send(WM_COMMAND, makeWParam(id, BN_CLICKED), LParam(d.control(id)->handle()));
}
inline void Pick(Dialog& d, int id, int sel) {
    // Setting the selection from code sends no CBN_SELCHANGE in Win32, so the notification follows
    // by hand.
    d.controlAs<ComboBox>(id)->setCurSel(sel);
    d.send(WM_COMMAND, makeWParam(id, CBN_SELCHANGE), LParam(d.control(id)->handle()));
}
inline void PickText(Dialog& d, int id, const std::string& text) {
    Pick(d, id, d.controlAs<ComboBox>(id)->findStringExact(-1, text));
}
inline void Type(Dialog& d, int id, const std::string& text) {
    d.setDlgItemText(id, text);
    d.send(WM_COMMAND, makeWParam(id, EN_CHANGE), LParam(d.control(id)->handle()));
}
inline std::string Sel(Dialog& d, int id) {
    auto* c = d.controlAs<ComboBox>(id);
    // No selection gives an empty string instead of a request for the text of index -1.
    return c->getCurSel() < 0 ? std::string() : c->getLBText(c->getCurSel());
}
inline std::vector<std::string> Items(Dialog& d, int id) {
    std::vector<std::string> out;
    auto* c = d.controlAs<ComboBox>(id);
    for (int i = 0; i < c->getCount(); ++i) out.push_back(c->getLBText(i));
    return out;
}
inline bool Enabled(Dialog& d, int id) { return d.control(id)->isEnabled(); }
inline bool Checked(Dialog& d, int id) { return d.isDlgButtonChecked(id) == BST_CHECKED; }

#ifdef KETDVDPLAYER_LIBRARY
// The player component, registered from its library.
inline void RegisterPlayer() {
    // The ASSERT macros return from this helper only: after a failure here the calling test still
    // runs on, without a registered player.
    Library lib(KETDVDPLAYER_LIBRARY);
    ASSERT_TRUE(lib.loaded()) << lib.error();
    auto reg = lib.function<HResult (*)()>("DllRegisterServer");
    ASSERT_TRUE(reg);
    ASSERT_EQ(reg(), S_OK);
}
#endif

// An install folder with one design "Test" whose view files list views of types 1 and 2.
inline std::string MakeInstall(const std::string& root) {
    namespace fs = std::filesystem;
    const std::string install = joinPath(root, "install");
    fs::create_directories(install + "/Designs/Test");
    fs::create_directories(install + "/Designs/Other");
    writeFileAtomic(install + "/Nuvadex.xml", "<nuvadex><settings designs=\"Designs\" default=\"Test\"/></nuvadex>");
    writeFileAtomic(install + "/Designs/Test.xml", "<design name=\"Test\"/>");
    writeFileAtomic(install + "/Designs/Other.xml", "<design name=\"Other\"/>");
    // The root element is not a design, so a listing has to pass over this file although it lies
    // beside the others.
    writeFileAtomic(install + "/Designs/NotADesign.xml", "<views name=\"Nope\"/>");
    for (const char* file : {"movies.xml", "music.xml", "photos.xml"}) {
        const std::string stem = std::string(file).substr(0, std::string(file).find('.'));
        // Of these four views a list should offer two. For movies.xml they are "movies list" and
        // "movies wall", with the modules "_movies_list_" and "_movies_wall_".
        writeFileAtomic(install + "/Designs/Test/" + file,
                        "<views><view type=\"1\" desc=\"" + stem + " list\" module=\"_" + stem + "_list_\"/>"
                        "<view type=\"2\" desc=\"" + stem + " hidden\" module=\"_" + stem + "_hidden_\"/>"
                        "<view type=\"1\" module=\"_" + stem + "_nodesc_\"/>"
                        "<view type=\"1\" desc=\"" + stem + " wall\" module=\"_" + stem + "_wall_\"/></views>");
        writeFileAtomic(install + "/Designs/Other/" + file,
                        "<views><view type=\"1\" desc=\"other " + stem + "\" module=\"_other_\"/></views>");
    }
    // A path ending in a name, not the bare folder; nothing is created at that path here. Tests
    // write an empty value over it to act as if no install folder were registered.
    writeRegString(Hive::CurrentUser, "Software\\Nuvadex", "Installation", install + "/Nuvadex");
    return install;
}

} // namespace mediatest
