#pragma once
// Message boxes, the open/save file, folder and colour dialogs, and popup menus. Every one
// first asks the answer source, so programs under test never block on a real dialog; with no
// source (or one that has no answer) the real dialog shows on the main thread.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plat/dialog/consts.h"
#include "plat/ui/window.h"

namespace plat {

// Message box types: buttons, icons, default button.
constexpr uint32_t MB_OK = 0x0;
constexpr uint32_t MB_OKCANCEL = 0x1;
constexpr uint32_t MB_ABORTRETRYIGNORE = 0x2;
constexpr uint32_t MB_YESNOCANCEL = 0x3;
constexpr uint32_t MB_YESNO = 0x4;
constexpr uint32_t MB_RETRYCANCEL = 0x5;
constexpr uint32_t MB_TYPEMASK = 0xF;
constexpr uint32_t MB_ICONHAND = 0x10;
constexpr uint32_t MB_ICONERROR = MB_ICONHAND;
constexpr uint32_t MB_ICONSTOP = MB_ICONHAND;
constexpr uint32_t MB_ICONQUESTION = 0x20;
constexpr uint32_t MB_ICONEXCLAMATION = 0x30;
constexpr uint32_t MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr uint32_t MB_ICONASTERISK = 0x40;
constexpr uint32_t MB_ICONINFORMATION = MB_ICONASTERISK;
constexpr uint32_t MB_ICONMASK = 0xF0;
constexpr uint32_t MB_DEFBUTTON1 = 0x0;
constexpr uint32_t MB_DEFBUTTON2 = 0x100;
constexpr uint32_t MB_DEFBUTTON3 = 0x200;
constexpr uint32_t MB_DEFMASK = 0xF00;
constexpr uint32_t MB_APPLMODAL = 0x0;
constexpr uint32_t MB_SYSTEMMODAL = 0x1000;
constexpr uint32_t MB_TASKMODAL = 0x2000;
constexpr uint32_t MB_SETFOREGROUND = 0x10000;
constexpr uint32_t MB_TOPMOST = 0x40000;

// File dialog flags.
constexpr uint32_t OFN_READONLY = 0x1;
constexpr uint32_t OFN_OVERWRITEPROMPT = 0x2;
constexpr uint32_t OFN_HIDEREADONLY = 0x4;
constexpr uint32_t OFN_NOCHANGEDIR = 0x8;
constexpr uint32_t OFN_ALLOWMULTISELECT = 0x200;
constexpr uint32_t OFN_PATHMUSTEXIST = 0x800;
constexpr uint32_t OFN_FILEMUSTEXIST = 0x1000;
constexpr uint32_t OFN_EXPLORER = 0x80000;

// Colour dialog flags.
constexpr uint32_t CC_RGBINIT = 0x1;
constexpr uint32_t CC_FULLOPEN = 0x2;
constexpr uint32_t CC_ANYCOLOR = 0x100;

// Popup menu flags.
constexpr uint32_t MF_STRING = 0x0;
constexpr uint32_t MF_GRAYED = 0x1;
constexpr uint32_t MF_DISABLED = 0x2;
constexpr uint32_t MF_CHECKED = 0x8;
constexpr uint32_t MF_POPUP = 0x10;
constexpr uint32_t MF_SEPARATOR = 0x800;
constexpr uint32_t MF_BYCOMMAND = 0x0;
constexpr uint32_t MF_BYPOSITION = 0x400;
constexpr uint32_t MF_UNCHECKED = 0x0;
constexpr uint32_t MF_ENABLED = 0x0;
constexpr uint32_t TPM_LEFTALIGN = 0x0;
constexpr uint32_t TPM_RIGHTBUTTON = 0x2;
constexpr uint32_t TPM_NONOTIFY = 0x80;
constexpr uint32_t TPM_RETURNCMD = 0x100;

struct FileRequest {
    bool open = true;
    std::string title;
    std::string initialDir;
    std::string fileName;
    std::string defaultExt;
    uint32_t flags = 0;
    // (name, patterns) pairs from the framework's "Name|*.a;*.b|...|" filter.
    std::vector<std::pair<std::string, std::string>> filters;
    int filterIndex = 1;
};
struct MenuRequest {
    struct Item {
        int id = 0;
        std::string text;
        uint32_t flags = 0;
    };
    std::vector<Item> items;
    Point pos;
};

// Answers for dialogs. Each method is asked on the main thread; no value lets the real
// dialog show.
class AnswerSource {
public:
    virtual ~AnswerSource() = default;
    virtual std::optional<int> messageBox(std::string_view text, std::string_view caption, uint32_t type) {
        (void)text, (void)caption, (void)type;
        return std::nullopt;
    }
    // The chosen path(s); an empty list cancels.
    virtual std::optional<std::vector<std::string>> fileDialog(const FileRequest& request) {
        (void)request;
        return std::nullopt;
    }
    // The chosen folder; an empty text cancels.
    virtual std::optional<std::string> folder(std::string_view title, std::string_view initialDir) {
        (void)title, (void)initialDir;
        return std::nullopt;
    }
    // The chosen colour (and the custom colours, which the source may change); none of
    // the kind cancels: return -1 as the colour.
    virtual std::optional<int64_t> color(Color initial, std::array<Color, 16>& custom) {
        (void)initial, (void)custom;
        return std::nullopt;
    }
    // The chosen command id; 0 cancels.
    virtual std::optional<int> menu(const MenuRequest& request) {
        (void)request;
        return std::nullopt;
    }
};
// The process's answer source (not owned; null: the real dialogs).
void setAnswerSource(AnswerSource* source);
AnswerSource* answerSource();

// A message box owned by owner; returns the ID* of the button pressed (IDCANCEL/IDOK for
// Escape), or 0 when it could not be shown. Any thread may call it: on a worker the main
// thread shows it while the worker waits, no longer than the worker limit (then 0).
int messageBox(WindowHandle owner, std::string_view text, std::string_view caption, uint32_t type = MB_OK);
void setWorkerMessageBoxLimit(int ms);  // default 10 minutes; < 0 without limit

// The framework's filter text "Name|*.a;*.b|Name2|*.c||" as pairs.
std::vector<std::pair<std::string, std::string>> parseFilter(std::string_view filter);

class FileDialog {
public:
    FileDialog(bool open, std::string defaultExt = {}, std::string fileName = {},
               uint32_t flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, std::string_view filter = {},
               WindowHandle owner = kNoWindow);
    FileRequest& request() { return req_; }
    int DoModal();  // IDOK or IDCANCEL
    std::string pathName() const;          // first chosen path
    std::vector<std::string> pathNames() const;
    std::string fileName() const;          // name with extension
    std::string fileExt() const;           // without the dot
    std::string fileTitle() const;         // name without extension
    std::string folderPath() const;
private:
    FileRequest req_;
    WindowHandle owner_;
    std::vector<std::string> chosen_;
    std::vector<std::string> finish(std::vector<std::string> paths) const;
};

// Folder browsing: the chosen folder, or none when cancelled.
std::optional<std::string> browseForFolder(WindowHandle owner, std::string_view title, std::string_view initialDir = {});

class ColorDialog {
public:
    explicit ColorDialog(Color initial = 0, uint32_t flags = 0, WindowHandle owner = kNoWindow);
    int DoModal();
    Color getColor() const { return color_; }
    // The custom colours, kept for the process as the system keeps them per program.
    static std::array<Color, 16>& customColors();
private:
    Color color_;
    uint32_t flags_;
    WindowHandle owner_;
};

class PopupMenu {
public:
    bool appendMenu(uint32_t flags, int id = 0, std::string_view text = {});
    bool checkMenuItem(int id, uint32_t check);     // MF_CHECKED/MF_UNCHECKED, by command
    bool enableMenuItem(int id, uint32_t enable);   // MF_ENABLED/MF_GRAYED, by command
    int itemCount() const { return static_cast<int>(items_.size()); }
    const std::vector<MenuRequest::Item>& items() const { return items_; }
    // Shows the menu at a screen point. With TPM_RETURNCMD returns the chosen id (0: none);
    // otherwise posts WM_COMMAND with it to owner and returns non-zero when one was chosen.
    int trackPopupMenu(uint32_t flags, int x, int y, WindowHandle owner);
private:
    std::vector<MenuRequest::Item> items_;
};

// The busy cursor over the whole program while one lives (main thread; nested ones count),
// as the framework's wait cursor is shown around long calls.
class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
    static bool shown();
};

} // namespace plat
