/*
 * Paints push buttons and link labels by hand on top of Qt widgets. An event filter on a button's
 * widget turns enter, leave, focus and enable events into state flags, and a change of hover
 * repaints the widget, which leads back through the owner-draw callback to DrawItem. DrawItem
 * refreshes the flags and then paints background, border and text in that order; the flat button
 * brings its own background and border. A link has a similar filter that opens its target on a
 * left click. Both filters keep a bare pointer to their control, so created() installs them and
 * the destructor takes them off.
 */
#include "controls/ButtonST.h"

#include <QtCore/QUrl>
#include <QtGui/QFontInfo>
#include <QtGui/QDesktopServices>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include "controls/SysColors.h"

using namespace plat;

namespace {

// Watches without consuming: eventFilter returns false for every event, so the widget still does
// its own handling afterwards.
class ButtonFilter : public QObject {
public:
    explicit ButtonFilter(CButtonST* b) : b_(b) {}
    bool eventFilter(QObject*, QEvent* e) override {
        switch (e->type()) {
        // Moves count as well as entry. When a focus loss has cleared the hover with the pointer
        // still inside, no new Enter comes, and the next move turns it on again.
        case QEvent::Enter:
        case QEvent::MouseMove:
            if (b_->face() && (b_->face()->isActiveWindow() || b_->face()->window()->isActiveWindow() || !b_->m_bMouseOnButton))
                b_->SetHover(true);
            break;
        case QEvent::Leave:
        case QEvent::WindowDeactivate:
            b_->SetHover(false);
            break;
        case QEvent::FocusIn:
            b_->m_bIsFocused = true;
            break;
        case QEvent::FocusOut:
            b_->m_bIsFocused = false;
            b_->SetHover(false);
            break;
        case QEvent::EnabledChange:
            b_->m_bIsDisabled = b_->face() && !b_->face()->isEnabled();
            if (b_->m_bIsDisabled) b_->SetHover(false);
            break;
        case QEvent::PaletteChange:
            // The system colours changed: the colours start over from their defaults.
            b_->SetDefaultColors(false);
            break;
        default: break;
        }
        return false;
    }

private:
    CButtonST* b_;
};

// Holds a bare pointer to the link. A left release is consumed here whether or not the target
// could be opened.
class LinkFilter : public QObject {
public:
    explicit LinkFilter(CStaticLink* l) : l_(l) {}
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
            l_->OnClicked();
            return true;
        }
        // A font given later (the dialog's) keeps the underline.
        if (e->type() == QEvent::FontChange && l_->face() && !l_->face()->font().underline()) {
            // setFont raises another FontChange, but by then the font is underlined, so the test
            // above ends the recursion.
            QFont f = l_->face()->font();
            f.setUnderline(true);
            l_->face()->setFont(f);
        }
        return false;
    }

private:
    CStaticLink* l_;
};

}  // namespace

// --- CButtonST ----------------------------------------------------------------------------------------

CButtonST::CButtonST() { SetDefaultColors(false); }

CButtonST::~CButtonST() {
    if (face()) face()->removeEventFilter(m_pFilter.get());
}

QWidget* CButtonST::makeFace() {
    // The button draws itself; a default push button stays the dialog's default.
    m_bIsDefault = buttonType() == BS_DEFPUSHBUTTON;
    // Must come after the default flag is read: BS_DEFPUSHBUTTON lives in the type bits that are
    // replaced here.
    setStyle((style() & ~BS_TYPEMASK) | BS_OWNERDRAW);
    return Button::makeFace();
}

void CButtonST::created() {
    Button::created();
    m_bIsDisabled = !isEnabled();
    setOwnerDraw([this](Canvas& dc, const Rect& rc, bool pressed) { DrawItem(dc, rc, pressed); });
    m_pFilter = std::make_unique<ButtonFilter>(this);
    if (face()) {
        // Without tracking, Qt sends MouseMove only while a mouse button is held down.
        face()->setMouseTracking(true);
        face()->installEventFilter(m_pFilter.get());
    }
}

void CButtonST::setDefault(bool on) {
    if (m_bIsDefault == on) return;
    m_bIsDefault = on;
    if (face()) face()->update();
}

// Overwrites all six colours, including those given through SetColor. The constructor calls it
// before there is a widget, hence no repaint there.
void CButtonST::SetDefaultColors(bool bRepaint) {
    const Color face = GetSysColor(COLOR_BTNFACE), text = GetSysColor(COLOR_BTNTEXT);
    m_crColors[BTNST_COLOR_BK_IN] = face;
    m_crColors[BTNST_COLOR_FG_IN] = text;
    m_crColors[BTNST_COLOR_BK_OUT] = face;
    m_crColors[BTNST_COLOR_FG_OUT] = text;
    m_crColors[BTNST_COLOR_BK_FOCUS] = face;
    m_crColors[BTNST_COLOR_FG_FOCUS] = text;
    if (bRepaint && this->face()) this->face()->update();
}

void CButtonST::SetColor(int nIndex, Color crColor, bool bRepaint) {
    if (nIndex < 0 || nIndex >= BTNST_MAX_COLORS) return;
    m_crColors[nIndex] = crColor;
    if (bRepaint && face()) face()->update();
}

// The early return matters because every mouse move ends up here; only a real change costs an
// immediate repaint.
void CButtonST::SetHover(bool bHover) {
    if (m_bMouseOnButton == bHover) return;
    m_bMouseOnButton = bHover;
    if (face()) face()->repaint();
}

// Disabled and focus state are read again from the widget, so a missed event cannot leave them
// stale. For the text colour, disabled wins over hover or pressed, and those win over focus.
void CButtonST::DrawItem(Canvas& dc, const Rect& rc, bool bPressed) {
    ++m_nPaints;
    m_bIsPressed = bPressed;
    m_bIsDisabled = !isEnabled();
    if (face()) m_bIsFocused = face()->hasFocus();
    OnDrawBackground(dc, rc);
    if (m_bDrawBorder) OnDrawBorder(dc, rc);
    Color fg = m_crColors[BTNST_COLOR_FG_OUT];
    if (m_bIsDisabled) fg = GetSysColor(COLOR_GRAYTEXT);
    else if (m_bMouseOnButton || m_bIsPressed) fg = m_crColors[BTNST_COLOR_FG_IN];
    else if (m_bIsFocused) fg = m_crColors[BTNST_COLOR_FG_FOCUS];
    Rect text = rc;
    if (m_bIsPressed) text = text.offset(1, 1);
    dc.setBackTransparent(true);
    dc.setTextColor(fg);
    if (face()) {
        FontSpec spec;
        spec.face = face()->font().family().toStdString();
        // QFontInfo gives the resolved size in pixels even when the font was set in points; 12
        // pixels becomes -12.
        spec.height = -QFontInfo(face()->font()).pixelSize();
        dc.setFont(Font(spec));
    }
    dc.drawText(this->text(), text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

void CButtonST::OnDrawBackground(Canvas& dc, const Rect& rc) {
    Color bk = m_crColors[BTNST_COLOR_BK_OUT];
    if (m_bMouseOnButton || m_bIsPressed) bk = m_crColors[BTNST_COLOR_BK_IN];
    else if (m_bIsFocused) bk = m_crColors[BTNST_COLOR_BK_FOCUS];
    dc.fillRect(rc, bk);
}

void CButtonST::OnDrawBorder(Canvas& dc, const Rect& rc) {
    if (m_bIsPressed) {
        dc.frameRect(rc, GetSysColor(COLOR_BTNSHADOW));
    } else if (!m_bIsFlat || m_bMouseOnButton) {
        dc.frameRect(rc, GetSysColor(COLOR_BTNHIGHLIGHT));
        // Starts one pixel further in and so overwrites the right and bottom edges of the first
        // frame, leaving the highlight on the top and left ones.
        dc.frameRect({rc.left + 1, rc.top + 1, rc.right, rc.bottom}, GetSysColor(COLOR_BTNSHADOW));
    }
}

// --- CWinXPButtonST ------------------------------------------------------------------------------------

CWinXPButtonST::CWinXPButtonST() {
    // The base constructor has already filled in the system colours; the text and focus colours
    // stay as it set them.
    m_crColors[BTNST_COLOR_BK_OUT] = GetFlatColors().face;
    m_crColors[BTNST_COLOR_BK_IN] = GetFlatColors().hover;
    m_bIsFlat = true;
}

void CWinXPButtonST::OnDrawBackground(Canvas& dc, const Rect& rc) {
    if (!m_bMouseOnButton && !m_bIsPressed) {
        dc.fillRect(rc, m_bIsFocused ? m_crColors[BTNST_COLOR_BK_FOCUS] : m_crColors[BTNST_COLOR_BK_OUT]);
        return;
    }
    // Hover and pressed fills come straight from the flat colours, so SetColor affects just the
    // normal and focused backgrounds of this button.
    const Color fill = m_bIsPressed ? GetFlatColors().pressed : GetFlatColors().hover;
    dc.setPen(Pen::solid(GetSysColor(COLOR_HIGHLIGHT)));
    dc.setBrush(Brush::solid(fill));
    if (m_bIsRounded) dc.roundRect(rc, 8, 8);
    else dc.rectangle(rc);
}

void CWinXPButtonST::OnDrawBorder(Canvas& dc, const Rect& rc) {
    dc.frameRect(rc, m_bIsDisabled ? rgb(128, 128, 128) : GetSysColor(COLOR_HIGHLIGHT));
    if (m_bIsFocused) {
        // The focus mark sits three pixels inside: an 80 by 24 button gets 3, 3, 77, 21. The empty
        // brush keeps the background already painted.
        const Rect f{rc.left + 3, rc.top + 3, rc.right - 3, rc.bottom - 3};
        Pen dotted = Pen::solid(GetSysColor(COLOR_BTNTEXT));
        dotted.style = PenStyle::Dot;
        dc.setPen(dotted);
        dc.setBrush(Brush::none());
        dc.rectangle(f);
    }
}

// --- CStaticLink ---------------------------------------------------------------------------------------

CStaticLink::CStaticLink(std::string sLink, bool bDeleteOnDestroy)
    : m_link(std::move(sLink)), m_bDeleteOnDestroy(bDeleteOnDestroy) {
    (void)m_bDeleteOnDestroy;  // the dialog owns its controls here
}

CStaticLink::~CStaticLink() {
    if (face()) face()->removeEventFilter(m_pFilter.get());
}

void CStaticLink::created() {
    StaticText::created();
    m_pFilter = std::make_unique<LinkFilter>(this);
    if (face()) face()->installEventFilter(m_pFilter.get());
    ApplyLook();
}

// Acts on left, centred and right-aligned text labels; other static types keep their look.
void CStaticLink::ApplyLook() {
    auto* l = qobject_cast<QLabel*>(face());
    const uint32_t t = style() & SS_TYPEMASK;
    if (!l || (t != SS_LEFT && t != SS_CENTER && t != SS_RIGHT)) return;
    QFont f = l->font();
    f.setUnderline(true);
    l->setFont(f);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, QColor(redOf(m_color), greenOf(m_color), blueOf(m_color)));
    l->setPalette(pal);
    l->setCursor(Qt::PointingHandCursor);
    l->update();
}

// An empty link falls back to the label's own text. The visited colour is set only once the target
// has opened; a failure beeps and leaves the colour alone.
bool CStaticLink::OnClicked() {
    const std::string target = m_link.empty() ? text() : m_link;
    if (target.empty()) return false;
    if (QDesktopServices::openUrl(QUrl::fromUserInput(QString::fromStdString(target)))) {
        m_color = kVisited;
        ApplyLook();
        return true;
    }
    QApplication::beep();
    return false;
}

void PaintArrowButton(plat::Canvas& dc, const plat::Rect& r, bool pressed, bool up, bool enabled) {
    dc.fillRect(r, rgb(240, 240, 240));
    dc.frameRect(r, pressed ? rgb(90, 90, 90) : rgb(160, 160, 160));
    const int cx = (r.left + r.right) / 2 + (pressed ? 1 : 0);
    const int cy = (r.top + r.bottom) / 2 + (pressed ? 1 : 0);
    // A 16 by 16 rectangle at the origin gives a centre of 8, 8 and h = 4, so the up arrow runs
    // through (4,10), (12,10) and (8,5). The minimum of 2 keeps an arrow visible in tiny buttons.
    const int h = std::max(2, std::min(r.width(), r.height()) / 4);
    const Color c = enabled ? rgb(0, 0, 0) : rgb(160, 160, 160);
    dc.setPen(Pen::solid(c));
    dc.setBrush(Brush::solid(c));
    if (up)
        dc.polygon({{cx - h, cy + h / 2}, {cx + h, cy + h / 2}, {cx, cy - h / 2 - 1}});
    else
        dc.polygon({{cx - h, cy - h / 2}, {cx + h, cy - h / 2}, {cx, cy + h / 2 + 1}});
}
