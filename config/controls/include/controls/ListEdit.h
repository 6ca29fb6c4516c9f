#pragma once
// The edit box that the editable report list moves over the cell being edited.
#include <cstdint>
#include <string>

#include "plat/dialog/control.h"

class CExtListCtrl;

// An edit box whose typed characters pass through an overridable filter.
class CMskedit : public plat::Edit {
public:
    CMskedit();
    virtual void SetText(const std::string& text);
    virtual std::string& GetText(std::string& text);
    // The character to accept, or 0 to refuse it.
    virtual uint32_t FilterChar(uint32_t ch, int position);

    // A typed character (already offered to the list): false when it is dropped.
    bool OnChar(uint32_t ch);

protected:
    int m_nCaretPos = 0;     // caret's character position of the last key
    int m_nMaxLength = 1024; // characters at or after this position are not filtered
};

class CListEdit : public CMskedit {
public:
    CListEdit();
    void SetMode(int mode);
    int GetMode() const { return m_nMode; }

    // Keys and characters that reach the edit box itself; true when used.
    bool OnKeyDown(uint32_t vk, bool shift);
    bool OnEditChar(uint32_t ch);
    void OnKillFocus(plat::WindowHandle newFocus);

protected:
    void created() override;

private:
    CExtListCtrl* ParentList() const;
    int m_nMode = 0;
};
