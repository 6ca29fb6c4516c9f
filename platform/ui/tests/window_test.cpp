// Windows: creation and destruction, painting, looks and input from Qt.
#include <gtest/gtest.h>

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <QtCore/QElapsedTimer>
#include <QtCore/QPointer>
#include <QtGui/QGuiApplication>

#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "../src/keys.h"
#include "plat/gfx/canvas.h"
#include "plat/ui.h"
#include "plat/ui/redraw.h"
#include "ui_test_app.h"

using namespace plat;

namespace {

constexpr int kWindowLimitMs = 20000;

LoopOptions windowLimit() {
    LoopOptions o;
    o.timeoutMs = kWindowLimitMs;
    return o;
}

// Paints a red background with a blue square and logs the messages it sees.
class Painted : public Window {
public:
    Painted() {
        onMessage(WM_PAINT, [this](WParam, LParam) {
            ++paints;
            Canvas* c = paintCanvas();
            c->fillRect(clientRect(), rgb(255, 0, 0));
            c->fillRect({10, 10, 20, 20}, rgb(0, 0, 255));
            return LResult{0};
        });
        onMessageRange(WM_KEYFIRST, WM_MOUSELAST, [this](MessageId m, WParam w, LParam l) {
            log.push_back({m, w, l});
            return defaultProc(m, w, l);
        });
        onMessage(WM_APPCOMMAND, [this](WParam w, LParam l) {
            log.push_back({WM_APPCOMMAND, w, l});
            return LResult{1};
        });
        onMessage(WM_SETFOCUS, [this](WParam w, LParam) {
            focus.push_back({WM_SETFOCUS, w, 0});
            return LResult{0};
        });
        onMessage(WM_KILLFOCUS, [this](WParam w, LParam) {
            focus.push_back({WM_KILLFOCUS, w, 0});
            return LResult{0};
        });
    }
    struct Entry {
        MessageId m;
        WParam w;
        LParam l;
        bool operator==(const Entry&) const = default;
    };
    std::vector<Entry> log;
    std::vector<Entry> focus;
    int paints = 0;
};

CreateParams popup(Rect r, uint32_t style = WS_POPUP | WS_VISIBLE, uint32_t classStyle = 0) {
    CreateParams p;
    p.className = "Painted";
    p.style = style;
    p.classStyle = classStyle;
    p.rect = r;
    return p;
}

QWidget* widgetTitled(const QString& title) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowTitle() == title) return w;
    return nullptr;
}

} // namespace

TEST(UiWindows, CreateDestroyAndRelations) {
    std::vector<std::string> order;
    struct Logged : Window {
        Logged(std::vector<std::string>& o, std::string n) {
            onMessage(WM_DESTROY, [&o, n](WParam, LParam) { o.push_back("destroy " + n); return LResult{0}; });
            onMessage(WM_NCDESTROY, [&o, n](WParam, LParam) { o.push_back("ncdestroy " + n); return LResult{0}; });
        }
    };
    Logged parent(order, "parent"), child(order, "child");
    CreateParams p;
    p.className = "Parent";
    p.rect = {100, 50, 300, 250};
    ASSERT_TRUE(parent.create(p));
    CreateParams c;
    c.style = WS_CHILD | WS_VISIBLE;
    c.parent = parent.handle();
    c.controlId = 1001;
    c.rect = {10, 20, 60, 40};
    ASSERT_TRUE(child.create(c));
    EXPECT_GT(parent.handle(), 0);
    EXPECT_NE(parent.handle(), child.handle());
    EXPECT_EQ(getParent(child.handle()), parent.handle());
    EXPECT_TRUE(isChild(parent.handle(), child.handle()));
    EXPECT_EQ(parent.childFromId(1001), child.handle());
    EXPECT_EQ(child.windowRect(), (Rect{110, 70, 160, 90}));
    EXPECT_EQ(child.clientRect(), (Rect{0, 0, 50, 20}));
    EXPECT_EQ(child.clientToScreen({1, 2}), (Point{111, 72}));
    EXPECT_FALSE(child.isVisible());  // its parent is hidden
    parent.show(SW_SHOWNA);
    EXPECT_TRUE(child.isVisible());
    // Messages queued for a destroyed window die with it.
    child.post(WM_USER);
    const WindowHandle ch = child.handle();
    EXPECT_TRUE(parent.destroy());
    EXPECT_EQ(order, (std::vector<std::string>{"destroy parent", "destroy child", "ncdestroy child", "ncdestroy parent"}));
    EXPECT_FALSE(isWindow(ch));
    EXPECT_FALSE(child.exists());
    Message m;
    EXPECT_FALSE(peekMessage(m, ch));

    // WM_CREATE answering -1 fails the creation.
    Window refuses;
    refuses.onMessage(WM_CREATE, [](WParam, LParam) { return LResult{-1}; });
    EXPECT_FALSE(refuses.create({}));
    EXPECT_FALSE(refuses.exists());
}

TEST(UiWindows, RenderWithRegionColourKeyAndChildren) {
    Painted w;
    CreateParams p = popup({0, 0, 40, 30}, WS_POPUP);
    p.exStyle = WS_EX_LAYERED;
    ASSERT_TRUE(w.create(p));
    Image img = w.renderToImage();
    ASSERT_EQ(img.width(), 40);
    EXPECT_EQ(img.colorAt(0, 0), rgb(255, 0, 0));
    EXPECT_EQ(img.colorAt(15, 15), rgb(0, 0, 255));

    const Region round = Region::roundRect({0, 0, 40, 30}, 16, 16);
    w.setRegion(&round);
    img = w.renderToImage();
    EXPECT_EQ(alphaOf(img.argbAt(0, 0)), 0);
    EXPECT_EQ(alphaOf(img.argbAt(39, 29)), 0);
    EXPECT_EQ(alphaOf(img.argbAt(20, 0)), 255);
    w.setRegion(nullptr);

    w.setLayeredAttributes(rgb(0, 0, 255), 0, LWA_COLORKEY);
    img = w.renderToImage();
    EXPECT_EQ(alphaOf(img.argbAt(15, 15)), 0);
    EXPECT_EQ(alphaOf(img.argbAt(5, 5)), 255);
    w.setLayeredAttributes(0, 128, LWA_ALPHA);
    img = w.renderToImage();
    EXPECT_NEAR(alphaOf(img.argbAt(5, 5)), 128, 1);
    w.setLayeredAttributes(0, 255, 0);

    Painted child;
    CreateParams c;
    c.style = WS_CHILD | WS_VISIBLE;
    c.parent = w.handle();
    c.rect = {20, 0, 40, 30};
    ASSERT_TRUE(child.create(c));
    child.onMessage(WM_PAINT, [&](WParam, LParam) {
        child.paintCanvas()->fillRect(child.clientRect(), rgb(0, 255, 0));
        return LResult{0};
    });
    img = w.renderToImage();
    EXPECT_EQ(img.colorAt(5, 5), rgb(255, 0, 0));
    EXPECT_EQ(img.colorAt(25, 5), rgb(0, 255, 0));
}

// A child shown while its parent has no widget yet gets one widget: the parent's widget
// brings the child's with it, and no second one is left behind holding the window.
TEST(UiWindows, ChildShownBeforeItsParentHasOneWidget) {
    Window parent;
    CreateParams p = popup({0, 0, 200, 100});
    p.style &= ~WS_VISIBLE;
    p.title = "one-widget-parent";
    ASSERT_TRUE(parent.create(p));
    auto child = std::make_unique<Painted>();
    CreateParams c;
    c.style = WS_CHILD;
    c.parent = parent.handle();
    c.rect = {10, 10, 60, 60};
    ASSERT_TRUE(child->create(c));
    child->show(SW_SHOWNA);  // makes the parent's widget first
    parent.show(SW_SHOWNA);
    QWidget* wd = widgetTitled("one-widget-parent");
    ASSERT_NE(wd, nullptr);
    EXPECT_EQ(wd->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(), 1);
    child->destroy();
    child.reset();
    // Painting the parent again paints no widget of the window that went.
    wd->repaint();
    QApplication::processEvents();
    EXPECT_TRUE(wd->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size() <= 1);
}

// A window destroyed between events takes its widget (and the platform window under it)
// with it at once, so code that makes and destroys windows without a running loop leaves
// nothing behind; one destroyed inside one of its widget's events keeps the widget until the
// loop runs.
TEST(UiWindows, DestroyedWindowsLeaveNoWidgetBehind) {
    const qsizetype before = QGuiApplication::allWindows().size();
    for (int i = 0; i < 20; ++i) {
        Window w;
        CreateParams p = popup({0, 0, 40, 40});
        ASSERT_TRUE(w.create(p));
        ASSERT_TRUE(w.destroy());
    }
    EXPECT_EQ(QGuiApplication::allWindows().size(), before);

    Window self;
    CreateParams p = popup({0, 0, 40, 40});
    p.title = "destroyed-in-its-event";
    ASSERT_TRUE(self.create(p));
    QPointer<QWidget> wd = widgetTitled("destroyed-in-its-event");
    ASSERT_TRUE(wd);
    struct DestroyOnEvent : QObject {
        Window* w = nullptr;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::User) w->destroy();
            return false;
        }
    } filter;
    filter.w = &self;
    wd->installEventFilter(&filter);
    QEvent ask(QEvent::User);
    QCoreApplication::sendEvent(wd, &ask);  // destroyed while the widget's event is delivered
    EXPECT_FALSE(self.exists());
    EXPECT_TRUE(wd);  // still there: its event was on the stack
    QCoreApplication::processEvents();  // back outside the event: now it goes
    EXPECT_TRUE(wd.isNull());
}

TEST(UiWindows, WidgetPaintsThroughWmPaintAndFollowsStyle) {
    Painted w;
    CreateParams p = popup({30, 40, 90, 80});
    p.title = "paint-probe";
    p.exStyle = WS_EX_TOPMOST | WS_EX_NOACTIVATE;
    ASSERT_TRUE(w.create(p));
    QWidget* wd = widgetTitled("paint-probe");
    ASSERT_NE(wd, nullptr);
    EXPECT_TRUE(wd->isVisible());
    EXPECT_EQ(wd->geometry(), QRect(30, 40, 60, 40));
    EXPECT_TRUE(wd->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(wd->testAttribute(Qt::WA_ShowWithoutActivating));
    const QImage shot = wd->grab().toImage();
    EXPECT_GE(w.paints, 1);
    EXPECT_EQ(shot.pixelColor(2, 2), QColor(255, 0, 0));
    EXPECT_EQ(shot.pixelColor(15, 15), QColor(0, 0, 255));
    w.setWindowPos(HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_FALSE(w.exStyle() & WS_EX_TOPMOST);
    EXPECT_FALSE(wd->windowFlags() & Qt::WindowStaysOnTopHint);
    w.move({0, 0, 100, 50});
    EXPECT_EQ(wd->geometry(), QRect(0, 0, 100, 50));
    w.show(SW_HIDE);
    EXPECT_FALSE(wd->isVisible());
    EXPECT_FALSE(w.isVisible());
    EXPECT_GT(screenSize().cx, 0);
}

TEST(UiWindows, RedrawLockHoldsPaintingUntilReleased) {
    Painted parent;
    CreateParams p = popup({0, 0, 200, 100});
    p.title = "redraw-lock";
    ASSERT_TRUE(parent.create(p));
    Painted child;
    CreateParams c;
    c.style = WS_CHILD | WS_VISIBLE;
    c.parent = parent.handle();
    c.rect = {10, 10, 60, 60};
    ASSERT_TRUE(child.create(c));
    auto pumpUntil = [](const std::function<bool()>& done) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < kWindowLimitMs) QApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    };
    parent.invalidate();
    ASSERT_TRUE(pumpUntil([&] { return parent.paints > 0 && child.paints > 0; }));
    EXPECT_TRUE(redrawEnabled(parent));
    // Off: asked-for and immediate paints of the window and its children wait.
    parent.send(WM_SETREDRAW, 0, 0);
    EXPECT_FALSE(redrawEnabled(parent));
    const int p0 = parent.paints, c0 = child.paints;
    parent.invalidate();
    parent.update();
    child.invalidate({0, 0, 5, 5});
    child.update();
    // A child shown while the lock holds does not paint either.
    Painted late;
    c.rect = {100, 10, 150, 60};
    ASSERT_TRUE(late.create(c));
    late.update();
    for (int i = 0; i < 5; ++i) QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(parent.paints, p0);
    EXPECT_EQ(child.paints, c0);
    EXPECT_EQ(late.paints, 0);
    // A second off changes nothing; pictures made off the screen still paint.
    setRedraw(parent, false);
    const Image shot = parent.renderToImage();
    EXPECT_EQ(shot.colorAt(2, 2), rgb(255, 0, 0));
    const int p1 = parent.paints, c1 = child.paints, l1 = late.paints;
    // On again: the whole window is painted, children included, without being asked.
    parent.send(WM_SETREDRAW, 1, 0);
    EXPECT_TRUE(redrawEnabled(parent));
    EXPECT_TRUE(pumpUntil([&] { return parent.paints > p1 && child.paints > c1 && late.paints > l1; }));
    // A lock holds for its scope.
    {
        RedrawLock lock(parent);
        EXPECT_FALSE(redrawEnabled(parent));
    }
    EXPECT_TRUE(redrawEnabled(parent));
}

TEST(UiWindows, InputBecomesMessages) {
    Painted w;
    CreateParams p = popup({0, 0, 50, 50}, WS_POPUP | WS_VISIBLE);
    p.title = "input-probe";
    ASSERT_TRUE(w.create(p));
    QWidget* wd = widgetTitled("input-probe");
    ASSERT_NE(wd, nullptr);

    QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(wd, &a);
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
    QCoreApplication::sendEvent(wd, &tab);
    QKeyEvent next(QEvent::KeyPress, Qt::Key_MediaNext, Qt::NoModifier);
    QCoreApplication::sendEvent(wd, &next);
    QMouseEvent down(QEvent::MouseButtonPress, QPointF(3, 4), QPointF(3, 4), Qt::LeftButton, Qt::LeftButton,
                     Qt::ShiftModifier);
    QCoreApplication::sendEvent(wd, &down);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(5, 6), QPointF(5, 6), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
    QCoreApplication::sendEvent(wd, &dbl);
    QWheelEvent wheel(QPointF(1, 1), QPointF(11, 12), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(wd, &wheel);

    ASSERT_EQ(runUntil([&] { return w.log.size() >= 9; }, windowLimit()), LoopResult::Done);
    using E = Painted::Entry;
    EXPECT_EQ(w.log[0].m, WM_KEYDOWN);
    EXPECT_EQ(w.log[0].w, WParam{'A'});
    EXPECT_EQ(w.log[0].l & 0xFFFF, 1);  // repeat count
    // Characters come from translating the key-downs, right after them.
    EXPECT_EQ(w.log[1], (E{WM_CHAR, 'a', w.log[0].l}));
    EXPECT_EQ(w.log[2].m, WM_KEYDOWN);
    EXPECT_EQ(w.log[2].w, WParam{VK_TAB});
    EXPECT_EQ(w.log[3].m, WM_CHAR);
    EXPECT_EQ(w.log[3].w, WParam{'\t'});
    EXPECT_EQ(w.log[4].m, WM_KEYDOWN);
    EXPECT_EQ(w.log[4].w, WParam{VK_MEDIA_NEXT_TRACK});
    // The unhandled media key became an application command.
    EXPECT_EQ(w.log[5], (E{WM_APPCOMMAND, static_cast<WParam>(w.handle()), makeLParam(0, APPCOMMAND_MEDIA_NEXTTRACK)}));
    EXPECT_EQ(appCommandCode(w.log[5].l), APPCOMMAND_MEDIA_NEXTTRACK);
    EXPECT_EQ(w.log[6], (E{WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, makeLParam(3, 4)}));
    // No double clicks for a class that does not ask for them.
    EXPECT_EQ(w.log[7], (E{WM_LBUTTONDOWN, MK_LBUTTON, makeLParam(5, 6)}));
    EXPECT_EQ(w.log[8].m, WM_MOUSEWHEEL);
    EXPECT_EQ(hiWordSigned(w.log[8].w), -120);
    EXPECT_EQ(w.log[8].l, makeLParam(11, 12));

    Painted d;
    CreateParams dp = popup({0, 0, 20, 20}, WS_POPUP | WS_VISIBLE, CS_DBLCLKS);
    dp.title = "dbl-probe";
    ASSERT_TRUE(d.create(dp));
    QWidget* dw = widgetTitled("dbl-probe");
    ASSERT_NE(dw, nullptr);
    QMouseEvent dbl2(QEvent::MouseButtonDblClick, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(dw, &dbl2);
    ASSERT_EQ(runUntil([&] { return !d.log.empty(); }, windowLimit()), LoopResult::Done);
    EXPECT_EQ(d.log[0].m, WM_LBUTTONDBLCLK);

    // Focus moves with its two messages.
    w.setFocus();
    d.setFocus();
    EXPECT_EQ(getFocus(), d.handle());
    ASSERT_FALSE(w.focus.empty());
    ASSERT_FALSE(d.focus.empty());
    EXPECT_EQ(w.focus.back(), (E{WM_KILLFOCUS, static_cast<WParam>(d.handle()), 0}));
    EXPECT_EQ(d.focus.back(), (E{WM_SETFOCUS, static_cast<WParam>(w.handle()), 0}));
}

// A window shown without activation leaves the keys where the program put them, though a
// platform (the offscreen one) activates every window it shows, later, from its queue, and
// the window had the keys before. An activation the program asks for (the foreground, an
// activating show) gives the window the keys, also when the platform activated it already;
// a window shown quietly that the program gives the keys to keeps them.
TEST(UiWindows, AWindowShownWithoutActivationTakesNoKeys) {
    Painted a, b, c;
    CreateParams ap = popup({0, 0, 40, 40}, WS_POPUP);
    ap.title = "keys-holder";
    CreateParams bp = popup({60, 0, 100, 40}, WS_POPUP);
    bp.title = "shown-quietly";
    CreateParams cp = popup({120, 0, 160, 40}, WS_POPUP);
    cp.title = "shown-quietly-too";
    ASSERT_TRUE(a.create(ap));
    ASSERT_TRUE(b.create(bp));
    ASSERT_TRUE(c.create(cp));
    a.show(SW_SHOW);
    QWidget* aw = widgetTitled("keys-holder");
    ASSERT_TRUE(aw);
    // The platform's activations come as its events, not as messages: the wait looks often.
    LoopOptions limit = windowLimit();
    limit.pollMs = 10;
    ASSERT_EQ(runUntil([&] { return aw->isActiveWindow() && getFocus() == a.handle(); }, limit), LoopResult::Done);
    // What the platform makes of a show is through its queue after a pass of the loop.
    auto platformDone = [] {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    };

    // Shown quietly and given the keys by the program, which then puts them back before the
    // platform's activation of the window comes: they stay where the program put them last.
    b.show(SW_SHOWNOACTIVATE);
    b.setFocus();
    a.setFocus();
    platformDone();
    QWidget* bw = widgetTitled("shown-quietly");
    ASSERT_TRUE(bw);
    EXPECT_EQ(getFocus(), a.handle()) << "active: " << bw->isActiveWindow();
    EXPECT_EQ(getForegroundWindow(), a.handle());
    ASSERT_EQ(b.focus.size(), 2u);  // set and killed by the program
    EXPECT_EQ(b.focus.back().m, WM_KILLFOCUS);

    // Asked for: the keys go.
    b.setForeground();
    EXPECT_EQ(runUntil([&] { return getFocus() == b.handle(); }, limit), LoopResult::Done);
    EXPECT_EQ(getForegroundWindow(), b.handle());
    a.show(SW_SHOW);
    EXPECT_EQ(runUntil([&] { return getFocus() == a.handle(); }, limit), LoopResult::Done);

    // The program's focus moved into a window shown quietly: its activation is welcome.
    c.show(SW_SHOWNA);
    c.setFocus();
    platformDone();
    EXPECT_EQ(getFocus(), c.handle());
    EXPECT_TRUE(c.focus.size() == 1 && c.focus.back().m == WM_SETFOCUS);
}

TEST(UiWindows, AppCommandsTravelToTheParentAndCursorCounts) {
    Painted top;
    ASSERT_TRUE(top.create(popup({0, 0, 50, 50}, WS_POPUP)));
    Window child;
    CreateParams c;
    c.style = WS_CHILD;
    c.parent = top.handle();
    ASSERT_TRUE(child.create(c));
    EXPECT_EQ(child.send(WM_APPCOMMAND, 0, makeLParam(0, APPCOMMAND_BROWSER_BACKWARD)), 1);
    ASSERT_EQ(top.log.size(), 1u);
    EXPECT_EQ(top.log[0].m, WM_APPCOMMAND);
    // A side button up that nobody handles is the browser command.
    top.log.clear();
    child.send(WM_XBUTTONUP, makeWParam(0, 2), 0);
    ASSERT_EQ(top.log.size(), 1u);
    EXPECT_EQ(appCommandCode(top.log[0].l), APPCOMMAND_BROWSER_FORWARD);

    EXPECT_EQ(showCursor(false), -1);
    EXPECT_EQ(showCursor(false), -2);
    EXPECT_EQ(showCursor(true), -1);
    EXPECT_EQ(showCursor(true), 0);
}

TEST(UiKeys, QtKeysMapToVirtualKeys) {
    struct Case {
        int key;
        unsigned mods;
        uint32_t vk;
    } cases[] = {
        {Qt::Key_A, 0, 'A'},
        {Qt::Key_Z, Qt::ShiftModifier, 'Z'},
        {Qt::Key_5, 0, '5'},
        {Qt::Key_5, Qt::KeypadModifier, VK_NUMPAD0 + 5},
        {Qt::Key_F1, 0, VK_F1},
        {Qt::Key_F12, 0, VK_F12},
        {Qt::Key_Return, 0, VK_RETURN},
        {Qt::Key_Enter, Qt::KeypadModifier, VK_RETURN},
        {Qt::Key_Escape, 0, VK_ESCAPE},
        {Qt::Key_Backspace, 0, VK_BACK},
        {Qt::Key_PageUp, 0, VK_PRIOR},
        {Qt::Key_PageDown, 0, VK_NEXT},
        {Qt::Key_Left, 0, VK_LEFT},
        {Qt::Key_Down, 0, VK_DOWN},
        {Qt::Key_Delete, 0, VK_DELETE},
        {Qt::Key_Plus, Qt::KeypadModifier, VK_ADD},
        {Qt::Key_Minus, 0, VK_OEM_MINUS},
        {Qt::Key_Period, 0, VK_OEM_PERIOD},
        {Qt::Key_MediaTogglePlayPause, 0, VK_MEDIA_PLAY_PAUSE},
        {Qt::Key_MediaStop, 0, VK_MEDIA_STOP},
        {Qt::Key_VolumeUp, 0, VK_VOLUME_UP},
        {Qt::Key_Back, 0, VK_BROWSER_BACK},
        {Qt::Key_unknown, 0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(detail::vkFromQtKey(c.key, c.mods), c.vk) << std::hex << c.key;
    EXPECT_EQ(detail::appCommandFromVk(VK_MEDIA_PLAY_PAUSE), APPCOMMAND_MEDIA_PLAY_PAUSE);
    EXPECT_EQ(detail::appCommandFromVk('A'), 0);
}

TEST(UiWindows, CaptureAndMouseTracking) {
    Painted a, b;
    ASSERT_TRUE(a.create(popup({0, 0, 20, 20})));
    ASSERT_TRUE(b.create(popup({30, 0, 50, 20})));
    std::vector<std::pair<MessageId, LParam>> seen;
    a.onMessage(WM_CAPTURECHANGED, [&](WParam, LParam l) {
        seen.emplace_back(WM_CAPTURECHANGED, l);
        return LResult{0};
    });
    a.onMessage(WM_MOUSELEAVE, [&](WParam, LParam) {
        seen.emplace_back(WM_MOUSELEAVE, 0);
        return LResult{0};
    });
    a.setCapture();
    EXPECT_EQ(getCapture(), a.handle());
    b.setCapture();  // taking the capture tells the one that had it
    EXPECT_EQ(getCapture(), b.handle());
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], (std::pair<MessageId, LParam>{WM_CAPTURECHANGED, b.handle()}));
    b.releaseCapture();
    EXPECT_EQ(getCapture(), kNoWindow);
    // Asking for the leave notice while the pointer is elsewhere answers at once.
    a.trackMouse(TME_LEAVE);
    ASSERT_EQ(runUntil([&] { return seen.size() >= 2; }, windowLimit()), LoopResult::Done);
    EXPECT_EQ(seen[1].first, WM_MOUSELEAVE);
}

TEST(UiWindows, ScreenSizeOverride) {
    const Size real = screenSize();
    struct Case { const char* value; Size expect; };
    const Case cases[] = {
        {"1920x1080", {1920, 1080}}, {"1280X720", {1280, 720}},
        {"0x0", real}, {"wide", real}, {"1920", real},
    };
    for (const Case& c : cases) {
        setenv("NDX_SCREEN_SIZE", c.value, 1);
        EXPECT_EQ(screenSize(), c.expect) << c.value;
    }
    unsetenv("NDX_SCREEN_SIZE");
    EXPECT_EQ(screenSize(), real);
}
