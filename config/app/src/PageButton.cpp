/*
 * Gives a push-like radio button a flat look through a style sheet built from the shared flat
 * colours, and splits a multiline caption over two lines when it is too wide. created() sets the
 * caption once more at its end, because the split needs the face and its font.
 */
#include "app/PageButton.h"

#include <QtGui/QFontMetrics>
#include <QtWidgets/QAbstractButton>

#include "controls/SysColors.h"

using namespace plat;

namespace {
QString hex(Color c) { return QString::asprintf("#%02x%02x%02x", redOf(c), greenOf(c), blueOf(c)); }
}  // namespace

void CPageButton::created() {
    Button::created();
    QWidget* f = face();
    if (!f) return;
    const FlatColors& flat = GetFlatColors();
    f->setStyleSheet(QStringLiteral("QRadioButton { border: 1px solid %1; background: %2; padding: 1px; }"
                                    "QRadioButton:hover { background: %3; }"
                                    "QRadioButton:checked { background: %4; }"
                                    "QRadioButton::indicator { width: 0px; height: 0px; }")
                         .arg(hex(GetSysColor(COLOR_HIGHLIGHT)), hex(flat.face), hex(flat.hover), hex(flat.pressed)));
    setText(text());
}

void CPageButton::setText(std::string_view text) {
    Button::setText(text);
    auto* b = qobject_cast<QAbstractButton*>(face());
    if (!b || !(style() & BS_MULTILINE)) return;
    // The caption stays whole; only the face breaks it where it is too wide.
    const QString t = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    const QFontMetrics fm(b->font());
    const int room = clientRect().width() - 6;
    if (room <= 0 || fm.horizontalAdvance(t) <= room) return;
    const int space = t.lastIndexOf(' ');
    // Only the last space is used: "TV/Gude Settings" becomes "TV/Gude" above "Settings". A
    // caption without a space stays on one line.
    if (space > 0) b->setText(t.left(space) + '\n' + t.mid(space + 1));
}
