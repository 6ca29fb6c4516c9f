#pragma once
// The element scripts of data panels ("onset" when the selection moves onto an item,
// "onselect" when one is chosen): statements separated by ";", each "run(" a command word
// ")" (the word's command number posted to the main window with the item index), or an
// element name, ".", a property and "=" with a value, which changes a panel of the current
// view, or "name.setdata()" which hands the panel the current data record.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "plat/gfx/image.h"

class _CViewPanel;
class _CBasicPanelStyle;
class _CDataRec;

// What a script reaches outside the view.
struct CElementScriptHost {
    // The built-in command number of a word (0 when unknown).
    std::function<int(std::string_view word)> lookupCommand;
    // Posts WM_COMMAND with the command number and the item index to the main window.
    std::function<void(int command, int index)> postCommand;
    // A line for the shell's log (statements that are skipped).
    std::function<void(const std::string& line)> log;
    // The current design's folder ("~" of a fill picture name).
    std::function<std::string()> designFolder;
    // A copy of the picture of a path, owned by the caller; null when there is none.
    std::function<std::unique_ptr<plat::Image>(const std::string& path)> loadImage;
    // The frame's list of design pictures: add the path when it does not hold it yet.
    std::function<void(const std::string& path)> addKnownImage;
};

// Runs script against the panels of view. A malformed statement (one that begins with "."
// or names a text the element does not have) is logged and skipped; the rest still run.
// A property other than "setdata()" without "=" ends the script.
void RunElementScript(_CViewPanel* view, std::string_view script, int index, _CDataRec* rec,
                      const CElementScriptHost& host);

// One property of an element set to value; false when the property matches no row.
// Throws std::invalid_argument for a text index beyond the element's texts.
bool ApplyElementProperty(_CBasicPanelStyle& el, std::string_view property, std::string_view value,
                          const _CViewPanel* view, const CElementScriptHost& host);
