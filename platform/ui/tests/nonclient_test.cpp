// The non-client band of a window whose WM_NCCALCSIZE handler insets its client area.
#include <gtest/gtest.h>

#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <vector>

#include "plat/gfx/canvas.h"
#include "plat/ui.h"
#include "ui_test_app.h"

using namespace plat;

namespace {

LoopOptions ncLimit() {
    LoopOptions o;
    o.timeoutMs = 20000;
    return o;
}

// A client area 4 in from the left and right, 20 from the top, 6 from the bottom while
// framed; green client, a band painted blue; the band's top 20 pixels answer HTCAPTION,
// except x < 10, which answers HTCLIENT.
class Framed : public Window {
public:
    Framed() {
        onMessage(WM_NCCALCSIZE, [this](WParam, LParam l) {
            auto* r = reinterpret_cast<Rect*>(l);
            if (framed) *r = {r->left + 4, r->top + 20, r->right - 4, r->bottom - 6};
            return LResult{0};
        });
        onMessage(WM_NCPAINT, [this](WParam w, LParam l) {
            if (!w) return defaultProc(WM_NCPAINT, w, l);
            ++ncPaints;
            auto* c = reinterpret_cast<Canvas*>(w);
            c->fillRect(windowRect().offset(-windowRect().left, -windowRect().top), rgb(0, 0, 255));
            return LResult{0};
        });
        onMessage(WM_PAINT, [this](WParam, LParam) {
            paintCanvas()->fillRect(clientRect(), rgb(0, 255, 0));
            return LResult{0};
        });
        onMessage(WM_SIZE, [this](WParam, LParam l) {
            sizes.push_back({static_cast<int>(l & 0xFFFF), static_cast<int>((l >> 16) & 0xFFFF)});
            return LResult{0};
        });
        onMessage(WM_NCHITTEST, [this](WParam, LParam l) {
            const Point p = screenToClient({static_cast<int16_t>(l & 0xFFFF), static_cast<int16_t>(l >> 16)});
            return LResult{p.x < 10 - 4 ? HTCLIENT : HTCAPTION};
        });
        onMessageRange(WM_NCMOUSEMOVE, WM_NCRBUTTONUP, [this](MessageId m, WParam w, LParam l) {
            log.push_back({m, w, l});
            return LResult{0};
        });
        onMessageRange(WM_MOUSEFIRST, WM_MOUSELAST, [this](MessageId m, WParam w, LParam l) {
            log.push_back({m, w, l});
            return LResult{0};
        });
    }
    struct Entry {
        MessageId m;
        WParam w;
        LParam l;
        bool operator==(const Entry&) const = default;
    };
    bool framed = true;
    int ncPaints = 0;
    std::vector<Size> sizes;
    std::vector<Entry> log;
};

QWidget* ncWidgetTitled(const QString& title) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowTitle() == title) return w;
    return nullptr;
}

void press(QWidget* wd, QPoint at, QPoint global) {
    QMouseEvent down(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(wd, &down);
}

} // namespace

TEST(UiNonClient, InsetsPlaceTheClientAreaItsChildrenAndItsInput) {
    Framed w;
    CreateParams p;
    p.title = "nc-probe";
    p.style = WS_POPUP | WS_VISIBLE;
    p.rect = {100, 50, 300, 200};
    ASSERT_TRUE(w.create(p));
    EXPECT_EQ(w.windowRect(), (Rect{100, 50, 300, 200}));
    EXPECT_EQ(w.clientRect(), (Rect{0, 0, 192, 124}));
    EXPECT_EQ(w.clientInsets(), (Rect{4, 20, 4, 6}));
    ASSERT_FALSE(w.sizes.empty());
    EXPECT_EQ(w.sizes.back(), (Size{192, 124}));  // WM_SIZE tells the client size
    EXPECT_EQ(w.clientToScreen({0, 0}), (Point{104, 70}));
    EXPECT_EQ(w.screenToClient({104, 70}), (Point{0, 0}));

    // A child sits in the client area.
    Window child;
    CreateParams cp;
    cp.style = WS_CHILD | WS_VISIBLE;
    cp.parent = w.handle();
    cp.rect = {10, 10, 30, 20};
    cp.background = rgb(255, 0, 0);
    ASSERT_TRUE(child.create(cp));
    EXPECT_EQ(child.windowRect(), (Rect{114, 80, 134, 90}));

    QWidget* wd = ncWidgetTitled("nc-probe");
    ASSERT_NE(wd, nullptr);
    ASSERT_NE(child.widget(), nullptr);
    EXPECT_EQ(child.widget()->geometry(), QRect(14, 30, 20, 10));
    const QImage shot = wd->grab().toImage();
    EXPECT_GE(w.ncPaints, 1);
    EXPECT_EQ(shot.pixelColor(1, 1), QColor(0, 0, 255));      // the band
    EXPECT_EQ(shot.pixelColor(199, 149), QColor(0, 0, 255));  // bottom right, in the band
    EXPECT_EQ(shot.pixelColor(5, 21), QColor(0, 255, 0));     // the client's corner
    EXPECT_EQ(shot.pixelColor(15, 31), QColor(255, 0, 0));    // the child

    // The band is hit-tested: HTCAPTION gives WM_NCLBUTTONDOWN with the screen point,
    // HTCLIENT a client message in client coordinates (here above the client area).
    w.log.clear();
    press(wd, {50, 5}, {150, 55});
    press(wd, {2, 5}, {102, 55});
    press(wd, {20, 30}, {120, 80});
    ASSERT_EQ(runUntil([&] { return w.log.size() >= 3; }, ncLimit()), LoopResult::Done);
    using E = Framed::Entry;
    EXPECT_EQ(w.log[0], (E{WM_NCLBUTTONDOWN, WParam(HTCAPTION), makeLParam(150, 55)}));
    EXPECT_EQ(w.log[1], (E{WM_LBUTTONDOWN, MK_LBUTTON, makeLParam(-2, -15)}));
    EXPECT_EQ(w.log[2], (E{WM_LBUTTONDOWN, MK_LBUTTON, makeLParam(16, 10)}));

    // While it holds the capture, the window gets client messages everywhere.
    w.log.clear();
    w.setCapture();
    press(wd, {50, 5}, {150, 55});
    ASSERT_EQ(runUntil([&] { return !w.log.empty(); }, ncLimit()), LoopResult::Done);
    EXPECT_EQ(w.log[0], (E{WM_LBUTTONDOWN, MK_LBUTTON, makeLParam(46, -15)}));
    w.releaseCapture();

    // The frame goes: a changed frame is asked for again at the same size.
    w.framed = false;
    w.setWindowPos(HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    EXPECT_EQ(w.clientRect(), (Rect{0, 0, 200, 150}));
    EXPECT_EQ(w.sizes.back(), (Size{200, 150}));
    EXPECT_EQ(child.widget()->geometry(), QRect(10, 10, 20, 10));
    EXPECT_EQ(child.windowRect(), (Rect{110, 60, 130, 70}));
    // Without a band no hit test runs: every point is the client's.
    w.log.clear();
    press(wd, {50, 5}, {150, 55});
    ASSERT_EQ(runUntil([&] { return !w.log.empty(); }, ncLimit()), LoopResult::Done);
    EXPECT_EQ(w.log[0], (E{WM_LBUTTONDOWN, MK_LBUTTON, makeLParam(50, 5)}));
    // Offscreen there is no desktop: moving stays the program's own, no full-screen state.
    EXPECT_FALSE(w.startSystemDrag(HTCAPTION));
    EXPECT_FALSE(w.setFullScreenState(true));
    EXPECT_TRUE(w.fullScreenState());
    EXPECT_EQ(w.windowRect(), (Rect{100, 50, 300, 200}));
}

TEST(UiNonClient, DefaultsHitTestAndPaintTheBandBlack) {
    Window w;
    CreateParams p;
    p.style = WS_POPUP;
    p.rect = {0, 0, 50, 40};
    ASSERT_TRUE(w.create(p));
    EXPECT_EQ(w.clientInsets(), (Rect{}));
    EXPECT_EQ(w.send(WM_NCHITTEST, 0, makeLParam(10, 10)), HTCLIENT);
    EXPECT_EQ(w.send(WM_NCHITTEST, 0, makeLParam(60, 10)), HTBORDER);
    Image img(10, 10);
    {
        Canvas c(img);
        c.fillRect({0, 0, 10, 10}, rgb(255, 255, 255));
        c.excludeClip({2, 2, 8, 8});
        w.send(WM_NCPAINT, reinterpret_cast<WParam>(&c), 0);
    }
    EXPECT_EQ(img.colorAt(0, 0), rgb(0, 0, 0));
    EXPECT_EQ(img.colorAt(5, 5), rgb(255, 255, 255));
}

// The desktop resizes a window (its window manager's frame, the compositor): WM_SIZING
// tells the moving edge and may correct the rectangle, which the window then takes.
TEST(UiNonClient, DesktopResizeAsksWmSizingWhichMayCorrectIt) {
    Window w;
    std::vector<std::pair<WParam, Rect>> asked;
    w.onMessage(WM_SIZING, [&](WParam edge, LParam l) {
        auto* r = reinterpret_cast<Rect*>(l);
        asked.push_back({edge, *r});
        // At least 120 wide, keeping the edge that did not move.
        if (r->width() < 120) {
            if (edge == WMSZ_LEFT || edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT) r->left = r->right - 120;
            else r->right = r->left + 120;
        }
        return LResult{1};
    });
    std::vector<Size> sizes;
    w.onMessage(WM_SIZE, [&](WParam, LParam l) {
        sizes.push_back({static_cast<int>(l & 0xFFFF), static_cast<int>((l >> 16) & 0xFFFF)});
        return LResult{0};
    });
    CreateParams p;
    p.title = "sizing-probe";
    p.style = WS_POPUP | WS_VISIBLE;
    p.rect = {100, 50, 300, 200};
    ASSERT_TRUE(w.create(p));
    QWidget* wd = ncWidgetTitled("sizing-probe");
    ASSERT_NE(wd, nullptr);
    struct Case {
        QRect desktop;  // what the desktop gives (x, y, width, height)
        WParam edge;
        Rect taken;
    };
    const Case cases[] = {
        {QRect(100, 50, 250, 150), WMSZ_RIGHT, {100, 50, 350, 200}},
        {QRect(100, 50, 250, 180), WMSZ_BOTTOM, {100, 50, 350, 230}},
        {QRect(80, 30, 270, 200), WMSZ_TOPLEFT, {80, 30, 350, 230}},
        {QRect(300, 30, 50, 200), WMSZ_LEFT, {230, 30, 350, 230}},      // corrected: 120 wide
        {QRect(230, 30, 60, 200), WMSZ_RIGHT, {230, 30, 350, 230}},    // corrected back
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "desktop " << c.desktop.x() << "," << c.desktop.y() << " "
                                        << c.desktop.width() << "x" << c.desktop.height());
        asked.clear();
        wd->setGeometry(c.desktop);
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked.front().first, c.edge);
        EXPECT_EQ(w.windowRect(), c.taken);
        EXPECT_EQ(wd->geometry(), QRect(c.taken.left, c.taken.top, c.taken.width(), c.taken.height()));
        EXPECT_EQ(sizes.back(), (Size{c.taken.width(), c.taken.height()}));
    }
    // The program's own moves ask nothing.
    asked.clear();
    w.move({0, 0, 100, 100});
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(w.windowRect(), (Rect{0, 0, 100, 100}));
}

TEST(UiNonClient, CursorShapesFollowTheWindowsChoice) {
    Window w;
    CreateParams p;
    p.style = WS_POPUP;
    p.rect = {0, 0, 50, 40};
    ASSERT_TRUE(w.create(p));
    // Chosen before the window shows, kept for its widget.
    w.setCursorShape(CursorShape::SizeNS);
    w.show(SW_SHOW);
    ASSERT_NE(w.widget(), nullptr);
    EXPECT_EQ(w.widget()->cursor().shape(), Qt::SizeVerCursor);
    const std::pair<CursorShape, Qt::CursorShape> shapes[] = {
        {CursorShape::Arrow, Qt::ArrowCursor},        {CursorShape::SizeWE, Qt::SizeHorCursor},
        {CursorShape::SizeNS, Qt::SizeVerCursor},     {CursorShape::SizeNWSE, Qt::SizeFDiagCursor},
        {CursorShape::SizeNESW, Qt::SizeBDiagCursor}, {CursorShape::SizeAll, Qt::SizeAllCursor},
        {CursorShape::Hand, Qt::PointingHandCursor},  {CursorShape::Wait, Qt::WaitCursor},
        {CursorShape::IBeam, Qt::IBeamCursor},
    };
    for (const auto& [ours, qt] : shapes) {
        w.setCursorShape(ours);
        EXPECT_EQ(w.cursorShape(), ours);
        EXPECT_EQ(w.widget()->cursor().shape(), qt);
    }
}
