// The command bar: a menu bar and a tool bar in one row at the top of a frame.
#include "plat/dialog/commandbar.h"

#include <QtGui/QAction>
#include <QtGui/QPixmap>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QToolBar>

#include <map>

#include "internal.h"
#include "plat/gfx/qt.h"
#include "plat/ui/loop.h"

namespace plat {

using dlg::qs;

// Puts a menu bar and a tool bar into one Qt widget, the face, laid over a child window at the top
// of a frame. create fills the face from the two templates and gives every command a QAction,
// which posts WM_COMMAND to the parent window when triggered. The enable, query and invoke calls
// find these actions by command id. widgetChanged moves the face onto the window's current widget
// and takes it off again, so the face and its actions outlast a change of widget and are deleted
// in the destructor.
struct CommandBar::Impl {
    QWidget* face = nullptr;
    QMenuBar* menus = nullptr;
    QToolBar* tools = nullptr;
    std::vector<int> menuCommands, buttonCommands;
    std::vector<std::string> popupTexts;
    // Every command's actions (a command may be both a menu item and a button).
    std::multimap<int, QAction*> actions;
    std::map<int, std::string> menuTexts;
};

CommandBar::CommandBar() : d_(std::make_unique<Impl>()) {}

CommandBar::~CommandBar() {
    // The WM_SIZE handler uses this and d_->face, so it goes before the window and the face do.
    // Deleting the face also deletes both bars and their actions; it is null if create never got
    // that far.
    clearMessageMap();
    destroy();
    delete d_->face;
}

bool CommandBar::create(Window& frame, const MenuTemplate& menu, const ToolBarTemplate& tools,
                        const ImageList* images, int id) {
    if (exists() || !frame.exists()) return false;
    CreateParams p;
    p.className = "CommandBar";
    p.style = WS_CHILD;
    p.parent = frame.handle();
    p.controlId = id;
    // The height starts at 0 because it depends on the bars' contents; fitToFrame sets it once
    // they are filled.
    p.rect = {0, 0, frame.clientRect().right, 0};
    if (!Window::create(p)) return false;

    auto* face = new QWidget;
    d_->face = face;
    face->setAutoFillBackground(true);
    auto* row = new QHBoxLayout(face);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    d_->menus = new QMenuBar(face);
    // Without this, a platform with a global menu bar would take the menus out of the row.
    d_->menus->setNativeMenuBar(false);
    row->addWidget(d_->menus, 0);
    d_->tools = new QToolBar(face);
    d_->tools->setMovable(false);
    d_->tools->setFloatable(false);
    d_->tools->setIconSize(QSize(tools.button.cx, tools.button.cy));
    d_->tools->setToolButtonStyle(Qt::ToolButtonIconOnly);
    row->addWidget(d_->tools, 1);

    // The lambdas keep the handle, not this, and look up the parent at the time of the click. A
    // button sends the bar's handle in lParam and a menu item sends 0, which lets the frame tell
    // them apart.
    const WindowHandle self = handle();
    auto send = [self](int command, bool button) {
        // The frame hears the command after the menu has closed, as a posted click would be
        // handled: never from inside the menu's own event handling.
        postMessage(getParent(self), WM_COMMAND, makeWParam(command, 0), button ? static_cast<LParam>(self) : 0);
    };
    for (const MenuPopupTemplate& popup : menu.popups) {
        QMenu* m = d_->menus->addMenu(qs(popup.text));
        d_->popupTexts.push_back(popup.text);
        for (const MenuItemTemplate& item : popup.items) {
            if (item.id == 0) {
                m->addSeparator();
                continue;
            }
            QAction* a = m->addAction(qs(item.text));
            // The face is the context object, so the connection ends with it.
            QObject::connect(a, &QAction::triggered, face, [send, c = item.id] { send(c, false); });
            d_->actions.emplace(item.id, a);
            d_->menuCommands.push_back(item.id);
            d_->menuTexts[item.id] = item.text;
        }
    }
    // Tips are indexed by position, pictures by button. With commands {10, 0, 11}, command 11
    // takes tips[2] but picture 1.
    int picture = 0;  // gaps take no picture
    for (size_t i = 0; i < tools.commands.size(); ++i) {
        const int command = tools.commands[i];
        if (command == 0) {
            d_->tools->addSeparator();
            continue;
        }
        const std::string tip = i < tools.tips.size() ? tools.tips[i] : std::string();
        const Image* img = images ? images->image(picture++) : nullptr;
        QAction* a = img ? d_->tools->addAction(QIcon(QPixmap::fromImage(toQImage(*img))), qs(tip))
                         : d_->tools->addAction(qs(tip.empty() ? std::to_string(command) : tip));
        if (!tip.empty()) a->setToolTip(qs(tip));
        QObject::connect(a, &QAction::triggered, face, [send, command] { send(command, true); });
        d_->actions.emplace(command, a);
        d_->buttonCommands.push_back(command);
    }
    face->hide();
    onMessage(WM_SIZE, [this](WParam, LParam) -> LResult {
        if (QWidget* w = widget()) d_->face->setGeometry(0, 0, w->width(), w->height());
        return 0;
    });
    // The height comes from the finished face, so this must follow the filling of both bars.
    fitToFrame();
    show(SW_SHOWNA);
    return true;
}

int CommandBar::height() const {
    if (!d_->face) return 0;
    // The larger hint is taken so that the row never gets less than its minimum height.
    return std::max(d_->face->sizeHint().height(), d_->face->minimumSizeHint().height());
}

// Reads the frame's client width at the moment of the call, so it has to be called again after the
// frame's width changes.
void CommandBar::fitToFrame() {
    Window* frame = Window::fromHandle(parent());
    if (!frame || !exists()) return;
    move({0, 0, frame->clientRect().right, height()});
}

// False for an unknown or disabled command. Otherwise trigger() only posts the message, so the
// frame handles the command after this returns.
bool CommandBar::invoke(int command) {
    auto it = d_->actions.find(command);
    if (it == d_->actions.end() || !it->second->isEnabled()) return false;
    it->second->trigger();
    return true;
}

void CommandBar::enableCommand(int command, bool on) {
    // A command may have a menu item and a button; both change together, which lets
    // isCommandEnabled look at just one of them.
    auto [first, last] = d_->actions.equal_range(command);
    for (auto it = first; it != last; ++it) it->second->setEnabled(on);
}

bool CommandBar::isCommandEnabled(int command) const {
    auto it = d_->actions.find(command);
    return it != d_->actions.end() && it->second->isEnabled();
}

std::vector<int> CommandBar::menuCommands() const { return d_->menuCommands; }
std::vector<int> CommandBar::buttonCommands() const { return d_->buttonCommands; }

std::string CommandBar::menuText(int command) const {
    auto it = d_->menuTexts.find(command);
    return it == d_->menuTexts.end() ? std::string() : it->second;
}

std::vector<std::string> CommandBar::popupTexts() const { return d_->popupTexts; }

QWidget* CommandBar::face() const { return d_->face; }

void CommandBar::widgetChanged(QWidget* w) {
    QWidget* face = d_->face;
    if (!face) return;
    if (!w) {
        face->hide();
        // A Qt parent deletes its children, so the face must be detached before the old widget
        // goes.
        face->setParent(nullptr);
        return;
    }
    face->setParent(w);
    face->setGeometry(0, 0, w->width(), w->height());
    // setParent hides a widget, so it has to be shown again.
    face->show();
}

} // namespace plat
