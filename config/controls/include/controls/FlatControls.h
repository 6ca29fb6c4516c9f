#pragma once
// Check, combo and edit boxes drawn flat in the flat-control colours, highlighted while the
// mouse is over them or they have the focus; and a drop-down list whose items carry check
// boxes.
#include <cstdint>
#include <memory>
#include <vector>

#include "plat/dialog/control.h"

class QObject;
class QPainter;
class QWidget;

// What the three flat controls share: the hot and pressed states and the frame drawn after
// the control painted itself.
class CFlatLook {
public:
    virtual ~CFlatLook() = default;
    bool m_bHot = false;       // drawn highlighted
    bool m_bPressed = false;   // left button down on it
    int m_nFrames = 0;         // how often the frame was drawn
    // The frame over the control's own painting, for the current state.
    virtual void DrawFrame(QPainter& p, QWidget* w) = 0;
    // Where the cursor and focus put the control now.
    void UpdateState(QWidget* w, bool focus);
};

class CExCheckBox : public plat::Button, public CFlatLook {
public:
    ~CExCheckBox() override;
    void DrawFrame(QPainter& p, QWidget* w) override;
protected:
    void created() override;
private:
    std::unique_ptr<QObject> m_pFilter;
};

class CExEditBox : public plat::Edit, public CFlatLook {
public:
    ~CExEditBox() override;
    void DrawFrame(QPainter& p, QWidget* w) override;
    // Ctrl+C/V/X, Ctrl+Insert, Shift+Insert, Shift+Delete; true when used.
    bool OnClipboardKey(int key, bool ctrl, bool shift);
protected:
    void created() override;
private:
    std::unique_ptr<QObject> m_pFilter;
};

class CExComboBox : public plat::ComboBox, public CFlatLook {
public:
    ~CExComboBox() override;
    void DrawFrame(QPainter& p, QWidget* w) override;
    bool m_bHasFocus = false;
    // Completes the typed text with the first item that begins with it.
    void OnEditUpdate(const std::string& typed, int caret);
    // Gaining the focus also tells the parent with a command whose word parameter is the
    // low byte of the control's id with 0x300 (the low word: code 0), the combo box's
    // handle as the other parameter.
    static plat::WParam FocusCommand(int id) { return static_cast<plat::WParam>((id & 0xFF) | 0x300); }
    void OnGainFocus();
protected:
    void created() override;
private:
    std::unique_ptr<QObject> m_pFilter;
};

class CCheckComboBox : public plat::ComboBox {
public:
    ~CCheckComboBox() override;
    // 0 or 1; -1 for a position outside the items.
    int GetCheck(int nIndex) const;
    // Stores the flag and repaints; the previous flag, or -1 for a position outside.
    int SetCheck(int nIndex, bool bFlag);
    // The check box area of an item: as wide as the text height plus leading plus 6.
    int CheckAreaWidth() const;
    // Toggles the item's flag and tells the parent (command, code 0).
    void Toggle(int nIndex);
    // Draws one item (closed control or open list).
    void DrawItem(QPainter& p, const QRect& rc, int nIndex, bool bSelected, bool bFocus);
    const std::vector<uint8_t>& Flags() const { return m_aChecks; }
protected:
    void created() override;
private:
    friend class CheckComboFilter;
    std::vector<uint8_t> m_aChecks;
    std::unique_ptr<QObject> m_pFilter;
};
