// Drops of files from the desktop: local files come as WM_DROPFILES to windows that accept
// them.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QDropEvent>
#include <QtWidgets/QWidget>

#include <string>
#include <vector>

#include "plat/ui.h"
#include "ui_test_app.h"

using namespace plat;

namespace {

// Sends synthetic Qt drags to a window and checks which file names arrive in its WM_DROPFILES
// handler. The handler reads count, names and point from the drop handle, then releases it with
// dragFinish. Because the message comes later from the loop, the test must run runUntil before it
// looks at what the handler recorded.
class Target : public Window {
public:
    Target() {
        onMessage(WM_DROPFILES, [this](WParam drop, LParam) {
            ++drops;
            // The index 0xFFFFFFFF asks for the number of files instead of a name.
            const uint32_t n = dragQueryFile(drop, 0xFFFFFFFFu);
            for (uint32_t i = 0; i < n; ++i) {
                std::string name;
                const uint32_t length = dragQueryFile(drop, i, &name);
                EXPECT_EQ(length, name.size());
                files.push_back(name);
            }
            EXPECT_EQ(dragQueryFile(drop, n, nullptr), 0u);
            point = dragQueryPoint(drop);
            dragFinish(drop);
            // Once finished, the handle no longer yields files, so everything must be read before
            // dragFinish.
            EXPECT_EQ(dragQueryFile(drop, 0xFFFFFFFFu), 0u);
            return LResult{0};
        });
    }
    int drops = 0;
    std::vector<std::string> files;
    Point point;
};

// The mime data lives only until this returns, while the window's message is handled later, so the
// names have to be taken during the drop itself.
void Drop(QWidget* widget, const QList<QUrl>& urls) {
    QMimeData mime;
    mime.setUrls(urls);
    QDragEnterEvent enter(QPoint(5, 6), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &enter);
    QDropEvent drop(QPointF(5, 6), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &drop);
}

TEST(UiDrops, LocalFilesOnlyToWindowsThatAcceptThem) {
    Target w;
    CreateParams cp;
    cp.style = WS_POPUP;
    cp.rect = {0, 0, 200, 100};
    ASSERT_TRUE(w.create(cp));
    w.show(SW_SHOW);
    ASSERT_NE(w.widget(), nullptr);
    EXPECT_FALSE(w.widget()->acceptDrops());
    dragAcceptFiles(w.handle(), true);
    EXPECT_TRUE(w.exStyle() & WS_EX_ACCEPTFILES);
    EXPECT_TRUE(w.widget()->acceptDrops());
    // Of four URLs two are expected through: the http one and the one naming another host are left
    // out, order is kept, and the space in the first name stays a plain space.
    Drop(w.widget(), {QUrl::fromLocalFile("/tmp/a b.jpg"), QUrl("http://example.invalid/c.jpg"),
                      QUrl("file://otherhost/share/d.jpg"), QUrl::fromLocalFile("/tmp/e.mp3")});
    // Delivered from the loop, not inside the toolkit's drop.
    EXPECT_EQ(w.drops, 0);
    LoopOptions o;
    o.timeoutMs = 20000;
    ASSERT_EQ(runUntil([&] { return w.drops == 1; }, o), LoopResult::Done);
    EXPECT_EQ(w.files, (std::vector<std::string>{"/tmp/a b.jpg", "/tmp/e.mp3"}));
    EXPECT_EQ(w.point, Point(5, 6));
    // Nothing local: no message.
    Drop(w.widget(), {QUrl("http://example.invalid/c.jpg")});
    // The condition is never true, so the loop runs its full 200 ms and a wrongly sent message
    // would have time to arrive.
    o.timeoutMs = 200;
    runUntil([] { return false; }, o);
    EXPECT_EQ(w.drops, 1);
    dragAcceptFiles(w.handle(), false);
    EXPECT_FALSE(w.widget()->acceptDrops());
}

}  // namespace
