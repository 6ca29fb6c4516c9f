// Message boxes, file, folder and colour dialogs, popup menus and the answer source.
#include <QtCore/QPointer>
#include <QtGui/QCursor>
#include <QtWidgets/QApplication>
#include <QtWidgets/QColorDialog>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "internal.h"
#include "plat/base/text.h"
#include "plat/base/time.h"
#include "plat/dialog/common.h"

namespace plat {

using namespace dlg;

namespace {
// Asks the user things through modal Qt dialogs and menus, but offers each question to the
// installed answer source first. An answer from the source takes the place of the dialog; with no
// answer the Qt dialog runs, provided that widgets can be used on this thread, and otherwise the
// result is a cancel or 0. A message box may also be asked for from a worker thread, which posts
// the work to the main thread and waits up to a limit. The wait cursor stands apart from this and
// only counts its nested users.
std::atomic<AnswerSource*> gSource{nullptr};
// In milliseconds, ten minutes at the start; a negative value waits without end.
std::atomic<int> gWorkerLimit{10 * 60 * 1000};

// A QCoreApplication alone can't show widgets, hence the cast; the thread must be the main one as
// well.
bool widgetsHere() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr && isMainThread(); }

std::string appName() {
    if (QCoreApplication::instance()) {
        const QString n = QCoreApplication::applicationName();
        if (!n.isEmpty()) return us(n);
    }
    return "Error";
}

// Returns the id of the pressed button, or 0 when no box could be shown or it was closed from
// outside with done(0). The shown callback gets a pointer to a box on this stack frame, valid only
// until the function returns.
int showBox(WindowHandle owner, const std::string& text, const std::string& caption, uint32_t type,
            const std::function<void(QMessageBox*)>& shown) {
    if (AnswerSource* s = gSource.load())
        if (auto r = s->messageBox(text, caption, type)) return *r;
    if (!widgetsHere()) return 0;
    QMessageBox box(topWidgetOf(owner));
    box.setWindowTitle(qs(caption.empty() ? appName() : caption));
    box.setText(qs(text));
    switch (type & MB_ICONMASK) {
    case MB_ICONHAND: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONEXCLAMATION: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONASTERISK: box.setIcon(QMessageBox::Information); break;
    default: break;
    }
    struct B {
        QMessageBox::StandardButton qt;
        int id;
    };
    // The order matters: the default button is given as an index into this list.
    std::vector<B> buttons;
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: buttons = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}}; break;
    case MB_ABORTRETRYIGNORE:
        buttons = {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
        break;
    case MB_YESNOCANCEL:
        buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    case MB_YESNO: buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}}; break;
    case MB_RETRYCANCEL: buttons = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}}; break;
    default: buttons = {{QMessageBox::Ok, IDOK}}; break;
    }
    QMessageBox::StandardButtons set;
    for (const B& b : buttons) set |= b.qt;
    box.setStandardButtons(set);
    // The default button's number sits in bits 8 and up: 0x100 gives 1, which is No in a Yes/No
    // box. An index past the last button leaves the choice to Qt.
    const size_t def = (type & MB_DEFMASK) >> 8;
    if (def < buttons.size()) box.setDefaultButton(buttons[def].qt);
    // Escape answers Cancel where there is one, OK for a lone OK, and nothing otherwise.
    for (const B& b : buttons)
        if (b.id == IDCANCEL) box.setEscapeButton(b.qt);
    if (buttons.size() == 1) box.setEscapeButton(buttons[0].qt);
    if (type & (MB_TOPMOST | MB_SYSTEMMODAL)) box.setWindowFlag(Qt::WindowStaysOnTopHint);
    // Must come before exec(), which blocks until the box closes.
    if (shown) shown(&box);
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    for (const B& b : buttons)
        if (clicked && box.button(b.qt) == clicked) return b.id;
    // No button was matched: result 0 comes from done(0), as when a worker's limit ran out, and is
    // passed on as 0.
    return box.result() == 0 ? 0 : IDCANCEL;
}
} // namespace

// Only the pointer is stored, so the source must stay alive while it is installed. Null brings
// back the real dialogs.
void setAnswerSource(AnswerSource* source) { gSource = source; }
AnswerSource* answerSource() { return gSource.load(); }
void setWorkerMessageBoxLimit(int ms) { gWorkerLimit = ms; }

// On a worker thread this blocks until the box is answered or the limit passes, and then returns
// 0. If the main thread is itself waiting for that worker, the box can't appear, and both stand
// still until the limit ends the wait.
int messageBox(WindowHandle owner, std::string_view text, std::string_view caption, uint32_t type) {
    if (isMainThread() || !uiAvailable()) return showBox(owner, std::string(text), std::string(caption), type, {});
    // Only the main thread shows widgets: it shows the box while this worker waits.
    struct State {
        std::mutex m;
        std::condition_variable cv;
        bool done = false, cancelled = false;
        int result = 0;
        QPointer<QMessageBox> box;  // touched on the main thread only
    };
    // Shared ownership, because the worker may give up and return while the posted task or the box
    // still uses the state.
    auto st = std::make_shared<State>();
    // The views may point into the caller's memory, which can be gone by the time the task runs,
    // so the task carries copies.
    const std::string t(text), c(caption);
    const bool posted = postMainTask([st, owner, t, c, type] {
        {
            std::lock_guard lk(st->m);
            // The worker gave up before the main thread got to this task, so nobody is left to
            // read an answer.
            if (st->cancelled) return;
        }
        // The lock is not held while the box is open: the worker needs it to wake at the limit and
        // set cancelled. The QPointer becomes null by itself when the box is destroyed.
        const int r = showBox(owner, t, c, type, [st](QMessageBox* b) { st->box = b; });
        std::lock_guard lk(st->m);
        st->result = r;
        st->done = true;
        st->cv.notify_all();
    });
    if (!posted) return 0;
    std::unique_lock lk(st->m);
    const int limit = gWorkerLimit.load();
    if (limit < 0) {
        // The predicate covers an answer that came before the wait began, as well as spurious
        // wakeups.
        st->cv.wait(lk, [&] { return st->done; });
    } else if (!st->cv.wait_for(lk, std::chrono::milliseconds(limit), [&] { return st->done; })) {
        // Past the limit the worker gives up, and a box still showing goes away.
        st->cancelled = true;
        lk.unlock();
        // Closing has to happen on the main thread too. done(0) ends exec(), and showBox then
        // returns 0; if the box was never shown or has closed already, the pointer is null and
        // nothing happens.
        postMainTask([st] {
            if (st->box) st->box->done(0);
        });
        return 0;
    }
    return st->result;
}

// --- file dialogs --------------------------------------------------------------------------------------

std::vector<std::pair<std::string, std::string>> parseFilter(std::string_view filter) {
    std::vector<std::pair<std::string, std::string>> out;
    const std::vector<std::string> parts = split(filter, '|');
    // Takes the parts two at a time as name and patterns. "Text|*.txt|All" yields one pair, since
    // the last name has no patterns.
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        // An empty pair marks the end of the list, as a closing "||" does.
        if (parts[i].empty() && parts[i + 1].empty()) break;
        out.emplace_back(parts[i], parts[i + 1]);
    }
    return out;
}

FileDialog::FileDialog(bool open, std::string defaultExt, std::string fileName, uint32_t flags, std::string_view filter,
                       WindowHandle owner)
    : owner_(owner) {
    // The request is only recorded here; DoModal hands the same request to the answer source or
    // sets up the Qt dialog from it.
    req_.open = open;
    req_.defaultExt = std::move(defaultExt);
    req_.fileName = std::move(fileName);
    req_.flags = flags;
    req_.filters = parseFilter(filter);
}

std::vector<std::string> FileDialog::finish(std::vector<std::string> paths) const {
    // Applies to saving only, and to paths without an extension: with "txt", "report" becomes
    // "report.txt" and "a.b" stays. The default extension is expected without its dot.
    if (!req_.open && !req_.defaultExt.empty()) {
        for (std::string& p : paths)
            if (std::filesystem::path(p).extension().empty()) p += "." + req_.defaultExt;
    }
    return paths;
}

int FileDialog::DoModal() {
    // Forgets the paths of an earlier run, so that after a cancel the getters return empty
    // strings.
    chosen_.clear();
    if (AnswerSource* s = gSource.load()) {
        // Bounded: a source that keeps refusing to overwrite ends as cancelled.
        for (int round = 0; round < 16; ++round) {
            auto r = s->fileDialog(req_);
            // No answer at all leaves the question to the Qt dialog below, unlike the empty list,
            // which means cancel.
            if (!r) break;
            // This also guarantees that paths[0] exists further down.
            if (r->empty()) return IDCANCEL;
            std::vector<std::string> paths = finish(*r);
            // Without multiple selection only the first path counts.
            if (!(req_.flags & OFN_ALLOWMULTISELECT)) paths.resize(1);
            if (!req_.open && (req_.flags & OFN_OVERWRITEPROMPT) && std::filesystem::exists(paths[0])) {
                const std::string name = std::filesystem::path(paths[0]).filename().string();
                // The question goes through messageBox, so the same source may answer it. Anything
                // but Yes asks the source for a file again.
                if (messageBox(owner_, name + " already exists.\nDo you want to replace it?",
                               req_.title.empty() ? "Save As" : req_.title, MB_YESNO | MB_ICONWARNING) != IDYES)
                    continue;
            }
            if (req_.open && (req_.flags & OFN_FILEMUSTEXIST)) {
                bool all = true;
                for (const std::string& p : paths) all = all && std::filesystem::exists(p);
                // One missing file is enough to ask the source again.
                if (!all) continue;
            }
            chosen_ = std::move(paths);
            return IDOK;
        }
        if (chosen_.empty() && s) {
            // The source had no answer of its own: fall through to the real dialog.
        }
    }
    if (!widgetsHere()) return IDCANCEL;
    QFileDialog d(topWidgetOf(owner_));
    d.setOption(QFileDialog::DontUseNativeDialog, true);
    d.setWindowTitle(qs(req_.title.empty() ? (req_.open ? "Open" : "Save As") : req_.title));
    d.setAcceptMode(req_.open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    if (req_.open)
        d.setFileMode((req_.flags & OFN_ALLOWMULTISELECT) ? QFileDialog::ExistingFiles
                      : (req_.flags & OFN_FILEMUSTEXIST)  ? QFileDialog::ExistingFile
                                                          : QFileDialog::AnyFile);
    else
        d.setFileMode(QFileDialog::AnyFile);
    // Qt asks before overwriting by default, so a missing flag has to turn that off.
    if (!(req_.flags & OFN_OVERWRITEPROMPT)) d.setOption(QFileDialog::DontConfirmOverwrite, true);
    if (!req_.defaultExt.empty()) d.setDefaultSuffix(qs(req_.defaultExt));
    QStringList filters;
    for (const auto& [name, patterns] : req_.filters) {
        QString pat = qs(patterns);
        // Qt wants the patterns separated by spaces inside parentheses: "Images" with
        // "*.jpg;*.png" becomes "Images (*.jpg *.png)".
        pat.replace(QLatin1Char(';'), QLatin1Char(' '));
        filters << qs(name) + QStringLiteral(" (") + pat + QStringLiteral(")");
    }
    if (!filters.isEmpty()) {
        d.setNameFilters(filters);
        // filterIndex counts from 1 and is clamped: with three filters, 0 selects the first and 9
        // the third.
        const int i = std::clamp(req_.filterIndex, 1, static_cast<int>(filters.size())) - 1;
        d.selectNameFilter(filters[i]);
    }
    if (!req_.initialDir.empty()) d.setDirectory(qs(req_.initialDir));
    if (!req_.fileName.empty()) d.selectFile(qs(req_.fileName));
    if (d.exec() != QDialog::Accepted) return IDCANCEL;
    for (const QString& f : d.selectedFiles()) chosen_.push_back(us(f));
    // Remembers the user's filter for the next run of this object, counting from 1 again. Without
    // filters indexOf gives -1, so 0 is stored.
    req_.filterIndex = static_cast<int>(filters.indexOf(d.selectedNameFilter())) + 1;
    if (chosen_.empty()) return IDCANCEL;
    // Names that already got the suffix from Qt have an extension and stay as they are.
    chosen_ = finish(chosen_);
    return IDOK;
}

std::string FileDialog::pathName() const { return chosen_.empty() ? std::string() : chosen_.front(); }
std::vector<std::string> FileDialog::pathNames() const { return chosen_; }
std::string FileDialog::fileName() const { return std::filesystem::path(pathName()).filename().string(); }
// The extension without its dot. For "a.tar.gz" this is "gz", while fileTitle gives "a.tar".
std::string FileDialog::fileExt() const {
    std::string e = std::filesystem::path(pathName()).extension().string();
    return e.empty() ? e : e.substr(1);
}
std::string FileDialog::fileTitle() const { return std::filesystem::path(pathName()).stem().string(); }
std::string FileDialog::folderPath() const { return std::filesystem::path(pathName()).parent_path().string(); }

std::optional<std::string> browseForFolder(WindowHandle owner, std::string_view title, std::string_view initialDir) {
    if (AnswerSource* s = gSource.load())
        if (auto r = s->folder(title, initialDir)) {
            // An empty path from the source means cancel, and callers get nullopt just as when the
            // real dialog is cancelled.
            if (r->empty()) return std::nullopt;
            return r;
        }
    if (!widgetsHere()) return std::nullopt;
    QFileDialog d(topWidgetOf(owner));
    d.setOption(QFileDialog::DontUseNativeDialog, true);
    d.setOption(QFileDialog::ShowDirsOnly, true);
    d.setFileMode(QFileDialog::Directory);
    d.setWindowTitle(qs(title));
    if (!initialDir.empty()) d.setDirectory(qs(initialDir));
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return std::nullopt;
    return us(d.selectedFiles().first());
}

// --- colours -------------------------------------------------------------------------------------------

ColorDialog::ColorDialog(Color initial, uint32_t flags, WindowHandle owner) : color_(initial), flags_(flags), owner_(owner) {}

// One set for the whole process, white at first. It is handed out by reference, so what a caller
// writes shows up in the next dialog.
std::array<Color, 16>& ColorDialog::customColors() {
    static std::array<Color, 16> colors = [] {
        std::array<Color, 16> a;
        a.fill(rgb(255, 255, 255));
        return a;
    }();
    return colors;
}

int ColorDialog::DoModal() {
    std::array<Color, 16>& custom = customColors();
    if (AnswerSource* s = gSource.load())
        if (auto r = s->color(color_, custom)) {
            // A negative answer means cancel, which leaves color_ as it was; other values are
            // taken as the colour.
            if (*r < 0) return IDCANCEL;
            color_ = static_cast<Color>(*r);
            return IDOK;
        }
    if (!widgetsHere()) return IDCANCEL;
    // Qt keeps its own global custom colours, so ours are copied in before the dialog and read
    // back after it.
    for (int i = 0; i < 16; ++i) QColorDialog::setCustomColor(i, qcolor(custom[static_cast<size_t>(i)]));
    QColorDialog d(topWidgetOf(owner_));
    d.setOption(QColorDialog::DontUseNativeDialog, true);
    d.setCurrentColor(qcolor(color_));
    const int r = d.exec();
    // Done before the result is checked: custom colours edited in a cancelled dialog are kept.
    for (int i = 0; i < 16; ++i) custom[static_cast<size_t>(i)] = fromQColor(QColorDialog::customColor(i));
    if (r != QDialog::Accepted) return IDCANCEL;
    color_ = fromQColor(d.selectedColor());
    (void)flags_;
    return IDOK;
}

// --- popup menus ---------------------------------------------------------------------------------------

bool PopupMenu::appendMenu(uint32_t flags, int id, std::string_view text) {
    items_.push_back({id, std::string(text), flags});
    return true;
}

bool PopupMenu::checkMenuItem(int id, uint32_t check) {
    // Only the first item with this id changes, and separators are passed over even if their id
    // matches. False means that there was no such item.
    for (auto& i : items_)
        if (i.id == id && !(i.flags & MF_SEPARATOR)) {
            i.flags = (i.flags & ~MF_CHECKED) | (check & MF_CHECKED);
            return true;
        }
    return false;
}

bool PopupMenu::enableMenuItem(int id, uint32_t enable) {
    for (auto& i : items_)
        if (i.id == id && !(i.flags & MF_SEPARATOR)) {
            // Clears both bits before setting the requested ones, so passing neither enables the
            // item; a check mark stays untouched.
            i.flags = (i.flags & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
            return true;
        }
    return false;
}

// With TPM_RETURNCMD the result is the chosen id and nothing is posted. Otherwise the id goes to
// the owner as WM_COMMAND, unless TPM_NONOTIFY is set, and the result is just 1 or 0.
int PopupMenu::trackPopupMenu(uint32_t flags, int x, int y, WindowHandle owner) {
    int chosen = 0;
    MenuRequest req{items_, {x, y}};
    bool answered = false;
    if (AnswerSource* s = gSource.load())
        if (auto r = s->menu(req)) {
            chosen = *r;
            // Set for an answer of 0 too, so a source can dismiss the menu without the real one
            // opening.
            answered = true;
        }
    if (!answered && widgetsHere()) {
        QMenu menu(topWidgetOf(owner));
        for (const auto& i : items_) {
            if (i.flags & MF_SEPARATOR) {
                menu.addSeparator();
                continue;
            }
            QString t = qs(i.text);
            t.replace(QLatin1Char('\t'), QStringLiteral("\t"));
            QAction* a = menu.addAction(t);
            a->setData(i.id);
            // Only checked items are made checkable, so the others show no empty check box.
            a->setCheckable((i.flags & MF_CHECKED) != 0);
            a->setChecked((i.flags & MF_CHECKED) != 0);
            a->setEnabled(!(i.flags & (MF_GRAYED | MF_DISABLED)));
        }
        if (QAction* a = menu.exec(QPoint(x, y))) chosen = a->data().toInt();
    }
    // Only enabled items can be chosen.
    bool valid = false;
    // The source's answer passes through here as well: an id that is not in the menu, or belongs
    // to a grayed item, counts as nothing chosen.
    for (const auto& i : items_)
        if (i.id == chosen && !(i.flags & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED))) valid = true;
    if (!valid) chosen = 0;
    if (flags & TPM_RETURNCMD) return chosen;
    if (chosen && owner && !(flags & TPM_NONOTIFY)) postMessage(owner, WM_COMMAND, makeWParam(chosen, 0), 0);
    return chosen ? 1 : 0;
}

// --- busy cursor ---------------------------------------------------------------------------------

namespace {
// The number of WaitCursor objects alive. It is a plain int without a lock, so they have to be
// used on one thread.
int waitCursors = 0;
}

WaitCursor::WaitCursor() {
    // Qt stacks override cursors, so only the outermost object sets one. With two nested, the
    // count goes 0, 1, 2 and back, and the cursor is set once and restored once.
    if (waitCursors++ == 0 && qApp) QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

WaitCursor::~WaitCursor() {
    if (--waitCursors == 0 && qApp) QApplication::restoreOverrideCursor();
}

bool WaitCursor::shown() {
    // Asks Qt and not the counter, so a different override cursor on top gives false, and a wait
    // cursor set elsewhere gives true.
    const QCursor* c = qApp ? QApplication::overrideCursor() : nullptr;
    return c && c->shape() == Qt::WaitCursor;
}

} // namespace plat
