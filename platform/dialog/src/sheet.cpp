// Property sheets and wizards.
#include <algorithm>

#include "plat/dialog/sheet.h"

namespace plat {

namespace {
// Runs a set of pages inside one window, as a tabbed sheet or as a wizard. createWindow() sizes
// the sheet from its pages' templates, OnInitDialog() fills the controls and opens page 0, and
// activate() then handles the page changes, creating a page's window when it is first needed.
// Applying walks the pages that have a window and stops at the first that refuses. pages_ and
// created_ run in parallel and must grow together; the pages themselves are raw pointers that the
// sheet does not own.
constexpr int kTabsId = 0x3020;
constexpr int kButtonCx = 50, kButtonCy = 14, kGap = 4;
constexpr int kHeaderCy = 36;  // dialog units of the wizard header
} // namespace

// The lambda adjusts the template before the base class takes it. A page becomes a frameless child
// and starts hidden, because activate() shows it once it has accepted activation.
PropertyPage::PropertyPage(DialogTemplate tmpl) : Dialog([&] {
    tmpl.style = (tmpl.style & ~(WS_POPUP | WS_CAPTION | WS_VISIBLE)) | WS_CHILD | DS_CONTROL;
    return std::move(tmpl);
}()) {}

bool PropertyPage::OnSetActive() { return true; }
// By default the controls are read into the page's data, and a failure there keeps the user on the
// page.
bool PropertyPage::OnKillActive() { return UpdateData(true); }
bool PropertyPage::OnApply() { return true; }

// The flag is kept even without a sheet; sheet_ is null before addPage() and after the sheet is
// destroyed.
void PropertyPage::SetModified(bool changed) {
    modified_ = changed;
    if (sheet_) sheet_->pageChanged();
}

// Turns sheet notifications into the virtual calls. For PSN_APPLY and PSN_KILLACTIVE, 0 means
// accepted and 1 refused; lParam must point to a structure that begins with an NMHDR.
LResult PropertyPage::windowProc(MessageId msg, WParam wParam, LParam lParam) {
    if (msg == WM_NOTIFY && lParam) {
        const auto* h = reinterpret_cast<const NMHDR*>(lParam);
        if (h->code == PSN_APPLY) return OnApply() ? 0 : 1;
        if (h->code == PSN_KILLACTIVE) return OnKillActive() ? 0 : 1;
        if (h->code == PSN_SETACTIVE) return OnSetActive() ? 0 : -1;
        if (h->code == PSN_RESET) {
            OnReset();
            return 0;
        }
    }
    return Dialog::windowProc(msg, wParam, lParam);
}

PropertySheet::PropertySheet(std::string caption, bool wizard) : Dialog(DialogTemplate{}), wizard_(wizard) {
    tmpl_.caption = std::move(caption);
    onCommand(ID_APPLY_NOW, [this] { apply(); });
    onCommand(ID_WIZBACK, [this] { pressButton(ID_WIZBACK); });
    onCommand(ID_WIZNEXT, [this] { pressButton(ID_WIZNEXT); });
    onCommand(ID_WIZFINISH, [this] { pressButton(ID_WIZFINISH); });
}

PropertySheet::~PropertySheet() {
    // Pages may outlive the sheet; they must not call back into it.
    for (PropertyPage* p : pages_) p->sheet_ = nullptr;
}

// The page must stay alive as long as the sheet, whose destructor still writes to it. On an open
// sheet a tab is added at once, but the page's window waits for its first activation.
void PropertySheet::addPage(PropertyPage* page) {
    if (!page) return;
    page->sheet_ = this;
    pages_.push_back(page);
    created_.push_back(false);
    if (exists() && tabs_) tabs_->insertItem(-1, page->dialogTemplate().caption);
}

PropertyPage* PropertySheet::getPage(int i) const {
    return i >= 0 && i < pageCount() ? pages_[static_cast<size_t>(i)] : nullptr;
}

PropertyPage* PropertySheet::getActivePage() const { return getPage(active_); }

// Returns -1 for an unknown id, which activate() rejects, so the current page stays.
int PropertySheet::indexOfTemplate(int id) const {
    for (int i = 0; i < pageCount(); ++i)
        if (pages_[static_cast<size_t>(i)]->dialogTemplate().id == id) return i;
    return -1;
}

Rect PropertySheet::pageArea() const {
    if (tabs_) {
        // The display area is relative to the tab control, so it is shifted by the control's own
        // position to get sheet coordinates.
        const Rect d = tabs_->displayRect();
        const Rect t = tabs_->rectInParent();
        return d.offset(t.left, t.top);
    }
    int cx = 0, cy = 0;
    for (PropertyPage* p : pages_) {
        cx = std::max(cx, p->dialogTemplate().cx);
        cy = std::max(cy, p->dialogTemplate().cy);
    }
    const int top = header_ ? kHeaderCy + 1 : 0;
    return mapDialogRect({0, top, cx, top + cy});
}

bool PropertySheet::createWindow(WindowHandle parent, bool asChild) {
    // The sheet's own template: room for the largest page, the tabs and the buttons.
    int cx = 0, cy = 0;
    for (PropertyPage* p : pages_) {
        cx = std::max(cx, p->dialogTemplate().cx);
        cy = std::max(cy, p->dialogTemplate().cy);
        tmpl_.fontFace = p->dialogTemplate().fontFace;
        tmpl_.fontPoints = p->dialogTemplate().fontPoints;
    }
    // Must follow the loop, which settles the font; with differing fonts the last page's wins.
    units_ = dialogBaseUnits(tmpl_.fontFace, tmpl_.fontPoints);
    tmpl_.controls.clear();
    int buttonsY;
    if (!wizard_) {
        tmpl_.controls.push_back(ctl("SysTabControl32", kTabsId, {}, kGap, kGap, cx + 8, cy + 22, WS_TABSTOP));
        buttonsY = kGap + cy + 22 + kGap;
    } else {
        buttonsY = cy + kGap * 2 + (header_ ? kHeaderCy + 1 : 0);
    }
    // The minimum is four buttons with gaps, 4 * 54 + 4 = 220. Pages 200 wide need only 216, so
    // the sheet is 220 wide.
    tmpl_.cx = std::max(cx + 8 + kGap * 2, 4 * (kButtonCx + kGap) + kGap);
    if (header_) {
        tmpl_.controls.push_back(ltext(IDC_HEADER_TITLE, {}, 10, 5, tmpl_.cx - 60, 10));
        tmpl_.controls.push_back(ltext(IDC_HEADER_SUBTITLE, {}, 20, 17, tmpl_.cx - 70, 16));
        tmpl_.controls.push_back(ctl("STATIC", IDC_HEADER_PICTURE, {}, tmpl_.cx - 38, 2, 32, 32, WS_CHILD | WS_VISIBLE | SS_BITMAP));
        tmpl_.controls.push_back(ctl("STATIC", IDC_HEADER_LINE, {}, 0, kHeaderCy, tmpl_.cx, 1, WS_CHILD | WS_VISIBLE | SS_SUNKEN));
    }
    tmpl_.cy = buttonsY + kButtonCy + kGap;
    // Buttons are placed from right to left: at width 220 they land at 166, 112, 58 and 4.
    int x = tmpl_.cx - kGap - kButtonCx;
    auto button = [&](int id, const char* text, bool def) {
        tmpl_.controls.push_back(def ? defPushButton(id, text, x, buttonsY, kButtonCx, kButtonCy)
                                     : pushButton(id, text, x, buttonsY, kButtonCx, kButtonCy));
        x -= kButtonCx + kGap;
    };
    if (wizard_ && finishAlways_) {
        button(IDCANCEL, "Cancel", false);
        button(ID_WIZFINISH, "Finish", false);
        button(ID_WIZNEXT, "&Next >", true);
        button(ID_WIZBACK, "< &Back", false);
    } else if (wizard_) {
        button(IDCANCEL, "Cancel", false);
        // Finish takes the same place as Next; SetWizardButtons() shows one of the two.
        const int nextX = x;
        button(ID_WIZNEXT, "&Next >", true);
        tmpl_.controls.push_back(pushButton(ID_WIZFINISH, "Finish", nextX, buttonsY, kButtonCx, kButtonCy));
        button(ID_WIZBACK, "< &Back", false);
    } else {
        button(ID_APPLY_NOW, "&Apply", false);
        button(IDCANCEL, "Cancel", false);
        button(IDOK, "OK", true);
    }
    // State from an earlier window is dropped, so a sheet can be created again and its pages get
    // new windows.
    tabs_ = nullptr;
    active_ = -1;
    std::fill(created_.begin(), created_.end(), false);
    return Dialog::createWindow(parent, asChild);
}

// Has an effect only on a wizard, and must come before createWindow(), which reserves room for the
// header.
void PropertySheet::setWizardHeader(Image header, Image watermark) {
    header_ = wizard_;
    headerImage_ = std::move(header);
    watermark_ = std::move(watermark);
}

void PropertySheet::showHeader() {
    PropertyPage* page = getActivePage();
    if (!header_ || !page) return;
    setDlgItemText(IDC_HEADER_TITLE, page->headerTitle());
    setDlgItemText(IDC_HEADER_SUBTITLE, page->headerSubTitle());
}

bool PropertySheet::OnInitDialog() {
    tabs_ = controlAs<TabControl>(kTabsId);
    if (header_)
        if (auto* pic = controlAs<StaticText>(IDC_HEADER_PICTURE)) pic->setImage(headerImage_);
    // Tabs go in before the first page is activated, because pageArea() and the tab selection
    // depend on them.
    if (tabs_)
        for (PropertyPage* p : pages_) tabs_->insertItem(-1, p->dialogTemplate().caption);
    if (wizard_) {
        if (Control* f = control(ID_WIZFINISH); f && !finishAlways_) f->show(SW_HIDE);
        if (Control* b = control(ID_WIZBACK)) b->enable(false);
    }
    if (Control* a = control(ID_APPLY_NOW)) a->enable(false);
    if (!pages_.empty()) activate(0, false);
    return true;
}

// Switches pages and returns false if the index is out of range, a page refuses or its window
// cannot be created. Pass kill as false when the leaving page has already been asked or need not
// agree.
bool PropertySheet::activate(int index, bool kill) {
    if (index < 0 || index >= pageCount()) return false;
    if (active_ >= 0 && kill && !pages_[static_cast<size_t>(active_)]->OnKillActive()) return false;
    PropertyPage* page = pages_[static_cast<size_t>(index)];
    // A page whose window has since been destroyed is created again.
    if (!created_[static_cast<size_t>(index)] || !page->exists()) {
        if (!page->createModeless(handle(), true)) return false;
        created_[static_cast<size_t>(index)] = true;
        const Rect a = pageArea();
        page->move(Rect::fromSize(a.left, a.top, page->rectInParent().width(), page->rectInParent().height()));
    }
    const int old = active_;
    // Set before OnSetActive(), so that a page asking for the active page from there finds itself.
    active_ = index;
    // The default buttons come before OnSetActive(), so the page can override them there. With
    // three pages and no permanent Finish, page 0 gets Next, page 1 Back and Next, page 2 Back and
    // Finish.
    if (wizard_) {
        const bool last = index == pageCount() - 1;
        SetWizardButtons((index > 0 ? PSWIZB_BACK : 0) |
                         (finishAlways_ ? PSWIZB_NEXT : last ? PSWIZB_FINISH : PSWIZB_NEXT));
    }
    // The old page has not been hidden yet, so a refusal only has to restore the index and the
    // tab.
    if (!page->OnSetActive()) {
        active_ = old;
        if (tabs_ && old >= 0) tabs_->setCurSel(old);
        return false;
    }
    // Activating the current page again, as applyPages() may do, must not hide it.
    if (old >= 0 && old != index) pages_[static_cast<size_t>(old)]->show(SW_HIDE);
    page->show(SW_SHOWNA);
    showHeader();
    if (tabs_) tabs_->setCurSel(index);
    return true;
}

bool PropertySheet::SetActivePage(int index) { return activate(index, true); }

void PropertySheet::SetWizardButtons(uint32_t flags) {
    wizButtons_ = flags;
    Control* back = control(ID_WIZBACK);
    Control* next = control(ID_WIZNEXT);
    Control* finish = control(ID_WIZFINISH);
    if (back) back->enable(flags & PSWIZB_BACK);
    if (finishAlways_) {
        if (next) {
            next->show(SW_SHOWNA);
            next->enable(flags & PSWIZB_NEXT);
        }
        if (finish) {
            finish->show(SW_SHOWNA);
            finish->enable(!(flags & PSWIZB_DISABLEDFINISH));
        }
        setDefID(ID_WIZNEXT);
        return;
    }
    // A disabled Finish still takes Next's place, but greyed; PSWIZB_FINISH is what enables it.
    const bool fin = (flags & (PSWIZB_FINISH | PSWIZB_DISABLEDFINISH)) != 0;
    if (next) {
        next->show(fin ? SW_HIDE : SW_SHOWNA);
        next->enable(flags & PSWIZB_NEXT);
    }
    if (finish) {
        finish->show(fin ? SW_SHOWNA : SW_HIDE);
        finish->enable(flags & PSWIZB_FINISH);
    }
    setDefID(fin ? ID_WIZFINISH : ID_WIZNEXT);
}

void PropertySheet::pageChanged() {
    bool any = false;
    for (size_t i = 0; i < pages_.size(); ++i) any = any || (created_[i] && pages_[i]->isModified());
    if (Control* a = control(ID_APPLY_NOW)) a->enable(any);
}

bool PropertySheet::apply() {
    return applyPages(true);
}

// The current page must first accept OnKillActive(), which by default collects its input. Pages
// are then asked in order, and a refusal brings that page to the front; the pages before it remain
// applied with their modified flag cleared.
bool PropertySheet::applyPages(bool onlyModified) {
    if (PropertyPage* cur = getActivePage(); cur && !cur->OnKillActive()) return false;
    for (size_t i = 0; i < pages_.size(); ++i) {
        PropertyPage* p = pages_[i];
        if (!created_[i] || !p->exists() || (onlyModified && !p->isModified())) continue;
        PSHNOTIFY n;
        n.hdr.hwndFrom = handle();
        n.hdr.code = PSN_APPLY;
        if (p->send(WM_NOTIFY, 0, reinterpret_cast<LParam>(&n)) != 0) {
            activate(static_cast<int>(i), false);
            return false;
        }
        p->modified_ = false;
    }
    pageChanged();
    return true;
}

void PropertySheet::OnOK() {
    // OK commits every page that was shown, modified or not, as the framework does.
    if (applyPages(false)) EndDialog(IDOK);
}

void PropertySheet::OnCancel() {
    for (size_t i = 0; i < pages_.size(); ++i)
        if (created_[i] && pages_[i]->exists()) pages_[i]->OnReset();
    EndDialog(IDCANCEL);
}

// A page's OnWizardNext() or OnWizardBack() answers -1 to stay, 0 for the neighbour, or the
// template id of the page to go to. From page 1, Next with 0 leads to page 2. Stepping past either
// end gives an index that activate() rejects.
void PropertySheet::pressButton(int id) {
    PropertyPage* cur = getActivePage();
    switch (id) {
    case ID_WIZNEXT:
    case ID_WIZBACK: {
        if (!cur) return;
        const int r = id == ID_WIZNEXT ? cur->OnWizardNext() : cur->OnWizardBack();
        if (r == -1) return;
        const int target = r == 0 ? active_ + (id == ID_WIZNEXT ? 1 : -1) : indexOfTemplate(r);
        // Going back skips OnKillActive(), so a half-filled page can be left.
        activate(target, id == ID_WIZNEXT);
        return;
    }
    case ID_WIZFINISH:
        if (cur && !cur->OnWizardFinish()) return;
        EndDialog(ID_WIZFINISH);
        return;
    case ID_APPLY_NOW: apply(); return;
    case IDOK: OnOK(); return;
    case IDCANCEL: OnCancel(); return;
    default: return;
    }
}

LResult PropertySheet::windowProc(MessageId msg, WParam wParam, LParam lParam) {
    if (msg == WM_NOTIFY && lParam && tabs_) {
        const auto* h = reinterpret_cast<const NMHDR*>(lParam);
        if (h->hwndFrom == tabs_->handle()) {
            // Returning 1 keeps the tab control on its current tab. The leaving page is asked
            // here, before the selection moves, which is why TCN_SELCHANGE activates with kill set
            // to false.
            if (h->code == TCN_SELCHANGING) {
                PropertyPage* cur = getActivePage();
                return cur && !cur->OnKillActive() ? 1 : 0;
            }
            if (h->code == TCN_SELCHANGE) {
                activate(tabs_->getCurSel(), false);
                return 0;
            }
        }
    }
    return Dialog::windowProc(msg, wParam, lParam);
}

} // namespace plat
