/*
 * Filters typed characters and turns the keys of an in-place cell editor into calls on the list
 * that owns it. Characters run through OnEditChar(), which handles the ending keys and passes the
 * rest to OnChar() and FilterChar(). Escape ends the edit with false; Enter, lost focus and
 * destruction end it with true.
 */
#include "controls/ListEdit.h"

#include <QtWidgets/QLineEdit>

#include "controls/ExtListCtrl.h"

using namespace plat;

// --- CMskedit ------------------------------------------------------------------------------------------

CMskedit::CMskedit() = default;

void CMskedit::SetText(const std::string& text) { setText(text); }

std::string& CMskedit::GetText(std::string& text) {
    text = this->text();
    return text;
}

// Hook for derived classes: return ch to accept it, 0 to refuse it, or another character to have
// that one inserted instead.
uint32_t CMskedit::FilterChar(uint32_t ch, int position) {
    (void)position;
    return ch;
}

bool CMskedit::OnChar(uint32_t ch) {
    auto* e = qobject_cast<QLineEdit*>(face());
    if (!e) return true;
    // Typing replaces a selection, so the new character lands at its start, wherever the caret
    // stands.
    m_nCaretPos = e->hasSelectedText() ? e->selectionStart() : e->cursorPosition();
    if (m_nCaretPos >= m_nMaxLength) return true;
    const uint32_t accepted = FilterChar(ch, m_nCaretPos);
    if (accepted == 0) return false;
    if (accepted != ch) {
        e->insert(QString::fromUcs4(reinterpret_cast<const char32_t*>(&accepted), 1));
        return false;  // inserted here instead of the typed character
    }
    return true;
}

// --- CListEdit -----------------------------------------------------------------------------------------

CListEdit::CListEdit() {
    onMessage(WM_KILLFOCUS, [this](WParam w, LParam) -> LResult {
        OnKillFocus(static_cast<WindowHandle>(w));
        return 0;
    });
    onMessage(WM_DESTROY, [this](WParam, LParam) -> LResult {
        CExtListCtrl* l = ParentList();
        // A list that is itself being destroyed is left alone.
        if (l && l->exists() && !l->IsDestroying()) l->EndEdit(true);
        return 0;
    });
}

void CListEdit::created() { CMskedit::created(); }

// Gives null if the parent is not an extended list, so callers test the result.
CExtListCtrl* CListEdit::ParentList() const { return dynamic_cast<CExtListCtrl*>(Window::fromHandle(parent())); }

void CListEdit::SetMode(int mode) {
    m_nMode = mode;
    // Every mode resets the limit, so a different length has to be set after this call.
    m_nMaxLength = 1024;
}

// The result is the reverse of OnChar(): true means the character is used up.
bool CListEdit::OnEditChar(uint32_t ch) {
    CExtListCtrl* l = ParentList();
    if (l && (ch == 0x1B || ch == 0x03)) {
        l->EndEdit(false);
        return true;
    }
    if (l && ch == 0x0D) {
        l->EndEdit(true);
        return true;
    }
    // A refused character is used up here.
    return !OnChar(ch);
}

bool CListEdit::OnKeyDown(uint32_t vk, bool shift) {
    CExtListCtrl* l = ParentList();
    if (!l) return false;
    switch (vk) {
    case VK_ESCAPE:
    case VK_CANCEL: l->EndEdit(false); return true;
    case VK_TAB: l->MoveCell(shift ? -1 : 1, 0); return true;
    case VK_PRIOR:
    case VK_NEXT:
        // The list handles the key first, and only then is the cell moved.
        l->OnKeyDown(vk);
        l->MoveCell(0, 0xFFFF);
        return true;
    case VK_UP:
    case VK_DOWN:
        l->OnKeyDown(vk);
        l->MoveCell(0, vk == VK_UP ? -1 : 1);
        return true;
    case VK_F8: l->OnEditF8(); return true;
    default: return false;
    }
}

void CListEdit::OnKillFocus(WindowHandle newFocus) {
    CExtListCtrl* l = ParentList();
    if (!l || !l->exists()) return;
    // Focus moving to the list's own drop list still belongs to this edit, so it stays open.
    if (l->GetDropList() && newFocus == l->GetDropList()->handle()) return;
    l->EndEdit(true);
}
