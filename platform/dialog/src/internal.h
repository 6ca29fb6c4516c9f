#pragma once
// Shared helpers of the dialog kit's Qt code.
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <string>
#include <string_view>

#include "plat/dialog/consts.h"
#include "plat/ui/window.h"

namespace plat::dlg {

inline QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
inline std::string us(const QString& s) { return s.toStdString(); }
inline QColor qcolor(Color c) { return QColor(redOf(c), greenOf(c), blueOf(c)); }
inline Color fromQColor(const QColor& c) { return rgb(c.red(), c.green(), c.blue()); }
// The widget of a window of this thread, or its top-level widget (for dialog parents).
QWidget* widgetOf(WindowHandle h);
QWidget* topWidgetOf(WindowHandle h);
// The system's virtual-key code of a Qt key (0 when it has none).
uint32_t vkOfQtKey(int key);
// The system's dialog colour (the face colour of controls).
Color dialogFaceColor();

} // namespace plat::dlg
