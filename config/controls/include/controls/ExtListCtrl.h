#pragma once
// The configuration program's grid: a report list whose columns each have a kind, drawn by
// the control itself, edited in place by an edit box and a drop-down list moved over the
// cell, navigated by keyboard like a spreadsheet and sorted by a click on a header.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plat/dialog/control.h"
#include "plat/dialog/dialog.h"
#include "plat/gfx/image.h"

class QObject;
class QWidget;
class QPainter;
class QRect;
class CListEdit;

// Column kinds.
enum { colReadOnly = 0, colEdit = 1, colDropList = 2, colCheck = 3, colRadio = 4 };
// Sort states.
enum { sortNone = 0, sortAscending = 1, sortDescending = 2 };

// Function keys the list and its edit box answer.
constexpr uint32_t VK_F2 = 0x71;
constexpr uint32_t VK_F8 = 0x77;

// The framework's edit commands, forwarded to the edit box.
constexpr int ID_EDIT_CLEAR = 0xE120;
constexpr int ID_EDIT_COPY = 0xE122;
constexpr int ID_EDIT_CUT = 0xE123;
constexpr int ID_EDIT_PASTE = 0xE125;

class CColumnData {
public:
    // bReserved is always 0 in this program.
    CColumnData(int nKind, int nSortState, std::string sTitle, int nFormat, int nWidth, bool bResizable,
                int bReserved = 0, int nImage0 = -1, int nImage1 = -1);
    int m_nKind;
    int m_nSortState;
    std::string m_sTitle;
    int m_nFormat;       // 0 left, 1 right, 2 centre
    int m_nWidth;
    bool m_bResizable;
    int m_nImage0;       // drawn in check/radio cells whose text is not "1"
    int m_nImage1;       // drawn when the text is "1"
};

class CExtListCtrl : public plat::ListView {
public:
    CExtListCtrl();
    ~CExtListCtrl() override;

    // --- overridable operations, in this order -----------------------------------------------
    virtual bool EndEdit(bool bSave);
    virtual void BeginEdit(bool bLoad);
    virtual void ReservedHookA() {}
    // Commits the edit and opens the editor of a neighbouring cell; a row step of 0xFFFF
    // stands for the first selected row.
    virtual bool MoveCell(int nColStep, int nRowStep);
    virtual void OnSelChanged() {}
    virtual void OnColumnChanged() {}
    // Asked before an editor closes; false keeps it open.
    virtual bool ValidateEdit(int nCol, int nRow, const std::string& sText);
    virtual bool ReservedHookB(int, int) { return true; }
    virtual bool ReservedHookC(int, int) { return true; }
    virtual bool ReservedHookD(int) { return true; }
    virtual void SortItems();
    virtual void OnEditF8() {}
    // Puts this list (made with new) in place of the parent's control with that id; the
    // parent owns it afterwards. False (the caller still owns it) when that fails.
    virtual bool Attach(int nID, plat::Dialog* pParent);

    // --- operations ------------------------------------------------------------------------
    void CreateEditors();
    void DeleteAllColumns(bool bHeaderToo);
    int AddEmptyRow(int nImage);
    void SelectItem(int nRow, bool bEnsureVisible);
    int GetSelectedItem() const;
    void DeleteAllItems();
    void SetItemImage(int nRow, int nImage);
    bool IsValidRow(int nRow) const;
    int GetColumnCount() const;
    bool GetCellRect(int nCol, int nRow, plat::Rect* pRect) const;
    bool HitTest(plat::Point pt, int* pCol, int* pRow) const;
    // With an editor open that refuses to close, the window stays and false comes back.
    bool DestroyWindow();
    void SetSmallImageList(const plat::ImageList* pImages);

    // Three-way comparison of two rows by their item data; sortData points to the sort
    // parameters of the running sort.
    static int CompareRows(int64_t lParam1, int64_t lParam2, int64_t lParamSort);

    // --- input, as the control sees it --------------------------------------------------------
    bool PreTranslateMessage(plat::Message& msg);
    void OnKeyDown(uint32_t vk);
    void OnLButtonDown(plat::Point pt);
    void OnLButtonDblClk(plat::Point pt);
    // The control's part of a double click; false skips the list's own handling.
    bool OnLButtonDblClkBegin(plat::Point pt);
    void OnKillFocus(plat::WindowHandle newFocus);
    void OnColumnClick(int nCol);
    bool OnBeginTrack(int nCol);  // false refuses the resize
    void OnEndTrack(int nCol);
    void OnScrolled();
    void OnSize();
    void OnEditCommand(int id);
    bool IsEditCommandEnabled(int id) const;

    // Draws one cell as the list shows it.
    void DrawCell(QPainter& p, const QRect& rc, int nRow, int nCol, bool bSelected);

    std::vector<std::unique_ptr<CColumnData>> m_aColumns;
    bool m_bEditable = true;
    int m_nSelStyle = 2;    // 1 whole row, 2 current cell only
    int m_nGridStyle = 3;   // 2 vertical lines, 3 vertical and horizontal lines
    bool m_bSortable = true;
    bool m_bEditing = false;
    int m_nCurRow = -1, m_nCurCol = -1;
    int m_nEditRow = -1, m_nEditCol = -1;
    int m_nHitRow = -1, m_nHitCol = -1;
    plat::Rect m_rcEdit;
    // Whether an editor was open when a header drag began (one drag at a time per process).
    static bool s_bTrackEditing;

    CListEdit* GetEditBox() const { return m_pEdit.get(); }
    plat::ComboBox* GetDropList() const { return m_pCombo.get(); }
    bool IsDestroying() const { return m_bDestroying; }

    bool OnChildNotify(plat::NMHDR& hdr, plat::LResult* result) override;

protected:
    void created() override;

private:
    friend class ExtListFilter;
    std::unique_ptr<CListEdit> m_pEdit;
    std::unique_ptr<plat::ComboBox> m_pCombo;
    plat::Image m_bmpAscending, m_bmpDescending;
    const plat::ImageList* m_pImages = nullptr;
    std::unique_ptr<QObject> m_pFilter;
    bool m_bDestroying = false;
    uint32_t m_nKeyMods = 0;   // Qt modifiers of the key being handled
    void SetCurrent(int nRow, int nCol);
    void RedrawRow(int nRow);
    void UpdateHeader();
    int ImageWidth() const;
    void ListProcessKey(uint32_t vk);
    void KeepFocusOnHeaderClick(QWidget* holder);
};
