#pragma once
// The skinned input popups of the TV pages (manual recording, series recording, the TV
// settings page): a top-most popup 400 pixels wide centred on the frame, made of rows 70
// pixels high and a button row below them.
//
// A row (CMSList) shows a caption, a value box and spin squares; a list row offers a list of
// values with one spin square, a time row a day offset, an hour and a minute with three
// squares (hour, minute, day). Up and Down move the focus between the rows and the button
// row, Left and Right choose a part of a row or a button, Enter confirms, Escape and
// Backspace close. The pointer moves the focus only while the settings "WinFollowCursor" and
// "WinMenuFollowCursor" are both on.
//
// Looks: the design's view "_settings_" (its current main panel paints the popup and the
// rows; its first child panel is the normal look of a row, its second the focused look) and
// the panel style "popMenu" (its first two child panels paint the buttons). A design without
// them gets a built-in look, noted once in the design log.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plat/gfx/geometry.h"
#include "plat/gfx/image.h"
#include "plat/ui/window.h"
#include "records/guidetime.h"

class _CBasicPanelStyle;
class CMSPopup;

// One value of a row: the shown text (translated when added) and the caller's number.
struct CMSListData {
    std::string m_sText;
    int32_t m_nData = 0;
};

// The looks a popup and its rows paint with. The records belong to the design (or to this
// library for the built-in look); valid until the design is loaded again.
struct CMSLook {
    _CBasicPanelStyle* panel = nullptr;         // popup background and row background
    _CBasicPanelStyle* normal = nullptr;        // a row's normal look
    _CBasicPanelStyle* focused = nullptr;       // a row's focused look
    _CBasicPanelStyle* button = nullptr;        // a button
    _CBasicPanelStyle* buttonFocused = nullptr; // the selected button while the button row has the focus
    bool builtIn = false;                       // the design lacked the views and the built-in look stands in
};
// The looks of the current design (never null members).
CMSLook FindMSLook();

// The pointer moves the focus of the popups: "WinFollowCursor" and "WinMenuFollowCursor" of
// section "Settings" are both on.
bool MSPointerFollows();

// A row of a popup.
class CMSList : public plat::Window {
public:
    enum class Kind { List, Time };
    static constexpr int kHeight = 70;

    CMSList();
    ~CMSList() override;

    // A child of the popup at rc (popup client coordinates) with the control id; part 0, a
    // time row at day 0. False when the window cannot be made.
    bool Create(CMSPopup& popup, int id, const plat::Rect& rc, Kind kind = Kind::List);

    // The caption, translated.
    void SetCaption(std::string_view text);
    // Appends a value whose text is translated and whose data is 0; its index.
    int AddString(std::string_view text);
    int GetItemData(int row) const;
    void SetItemData(int row, int data);
    std::string GetText(int row) const;
    int GetCount() const { return static_cast<int>(m_arRows.size()); }
    // The shown value (-1 until set); setting it repaints.
    int GetCurSel() const { return m_nCurRow; }
    void SetCurSel(int row);
    void ResetContent();

    bool IsTimeRow() const { return m_kind == Kind::Time; }
    // A time row's choice; the value text is made again.
    void SetTime(int days, int hour, int minute);
    // "%s   %s" of the time and the date of the choice (the date counted from today).
    void UpdateTimeText();
    // The chosen local date and time as a guide time: today plus the days, at the hour and
    // minute (an hour the clock skips moves forward, a repeated hour means its first pass).
    GuideTime ChosenTime() const;

    // The number of parts (value box, then the squares, then the "Apply" button when the row
    // has one) and the number of spin squares (3 on a time row, else 1).
    int PartCount() const { return 1 + SquareCount() + (m_nApplyWidth > 0 ? 1 : 0); }
    int SquareCount() const { return IsTimeRow() ? 3 : 1; }
    bool IsSpinPart(int part) const { return part >= 1 && part <= SquareCount(); }
    void SetPart(int part);

    // What a key does on the row: Left and Right choose the part, Up and Down change the value
    // on a spin part or go to the popup from the value box, every other key goes to the popup.
    virtual void OnKey(unsigned key);
    // A click: the row takes the focus and becomes the popup's current row; a click on an arrow
    // also steps the value. Nothing on rows without click handling (m_bClicks false).
    virtual void OnClick(plat::Point pt);
    // The pointer rests: the part under it is focused and the row takes the focus.
    virtual void OnHover(plat::Point pt);
    // Steps the value of a spin part (down: the next value, a later time); true when it changed.
    // A time row keeps its rules: no time before now, minutes wrap within the hour.
    bool Spin(int part, bool down);
    // Paints the row into dc (a picture of the client size).
    virtual void Draw(plat::Canvas& dc);

    // The part at a point: 0 the value box, 1.. the squares, the "Apply" part, -1 elsewhere.
    int PartAt(plat::Point pt) const;

    std::vector<CMSListData> m_arRows;
    int m_nCurRow = -1;
    // The down (lower) and up (upper) halves of each spin square, as last drawn: [2 i] down,
    // [2 i + 1] up of square i; empty when that arrow is not drawn.
    std::array<plat::Rect, 6> m_rcArrows{};
    int m_nPart = 0;
    std::string m_sCaption;
    plat::Rect m_rcValue;   // the value box as last drawn
    plat::Rect m_rcSquare;  // the first spin square as last drawn
    std::array<plat::Rect, 3> m_rcSquares{};  // every square as last drawn
    plat::Rect m_rcApply;   // the "Apply" button as last drawn (rows with one)
    int m_nDays = 0;
    int m_nHour = 0;
    int m_nMinute = 0;
    bool m_bTracking = false;
    plat::Point m_ptLast{-1, -1};

    // Row variants: without click handling; with an "Apply" button of this width at the
    // right end (its text drawn untranslated); the room the value box leaves right of itself
    // besides the first square.
    bool m_bClicks = true;
    int m_nApplyWidth = 0;
    std::string m_sApplyText = "Apply";
    int m_nRightGap = 90;

    CMSPopup* Popup() const { return m_pPopup; }

protected:
    // The key to the popup as the same key.
    void ToPopup(unsigned key);
    // Repainted now.
    void Redraw();

private:
    void OnMouseMove(plat::Point pt);
    CMSPopup* m_pPopup = nullptr;
    Kind m_kind = Kind::List;
};

// The popup: rows, a button row, keys, pointer and painting. Derived popups make their rows
// in CreateEx and say what the buttons and Enter do.
class CMSPopup : public plat::Window {
public:
    static constexpr int kWidth = 400;
    static constexpr int kFirstRowTop = 10;

    CMSPopup();
    ~CMSPopup() override;

    // Destroys every row that has a window, empties the controls and destroys the popup; the
    // object stays for the next opening.
    virtual bool DestroyWindow();

    // The rows in focus order, the current index (the number of rows while the button row
    // has the focus) and the selected button.
    std::vector<CMSList*> m_arControls;
    int m_nCurIndex = 0;
    int m_nSelButton = 0;
    int m_nButtonWidth = 0;
    int m_nButtonHeight = 0;
    std::vector<std::string> m_arButtons;      // the button labels ("@OK" …), translated when drawn
    std::vector<plat::Rect> m_arButtonRects;   // where they were drawn; the click areas
    bool m_bTracking = false;
    plat::Point m_ptLast{-1, -1};

    bool ButtonRowFocused() const { return m_nCurIndex >= static_cast<int>(m_arControls.size()); }
    // The row's position in the controls; -1 when it is none of them.
    int IndexOf(const CMSList* row) const;
    // The row at index takes the focus and becomes current (the selected button goes back
    // to 0); an index past the rows gives the button row the focus.
    void FocusIndex(int index);

    // What a key does on the popup (rows send theirs here): Escape and Backspace close, Enter
    // confirms, Left and Right choose a button on the button row, Up and Down move the focus.
    virtual void OnKey(unsigned key);
    // Enter: by default the selected button (the first while a row has the focus).
    virtual void OnEnter();
    // A button was chosen (Enter on the button row or a click): by default the popup closes.
    virtual void OnButton(int index);
    // Escape, Backspace: the popup closes (WM_CLOSE posted).
    virtual void OnCancel();
    // A spin part of a row was stepped (also a step that could not change the value).
    virtual void OnRowSpin(CMSList& row, int part, bool down);

    // Paints the popup into dc: the frame's picture under it where the panel lets it show,
    // the panel and the buttons.
    virtual void Draw(plat::Canvas& dc);
    // Hands the finished picture over; by default it goes to the window.
    virtual void Present(const plat::Image& picture);

    // The popup's picture as painted now (for tests and screenshots), rows included.
    plat::Image Snapshot();

protected:
    // The popup window over the owner: top-most, 400 x 400 centred on the owner's client
    // area, owned by it, not shown yet. False when it cannot be made.
    bool CreatePopup(plat::Window& owner, const char* className);
    // A row under the last one (or at the first row's place), from x = margin to the client
    // width minus margin; added to the controls when its window exists.
    bool AddRow(CMSList& row, int id, std::string_view caption, int margin, CMSList::Kind kind = CMSList::Kind::List);
    // The buttons measured, the popup's height set from the last row and centred on the
    // owner's client area again.
    void FinishLayout(plat::Window& owner, std::vector<std::string> buttons);
    // Shows the popup and brings it to the top.
    void ShowOnTop();
    // Where the buttons go: centred in a row 10 pixels above the bottom, 10 pixels apart.
    void PlaceButtons();
    // The bottom of the last row (the first row's top without rows).
    int RowsBottom() const;

private:
    void OnMouseMove(plat::Point pt);
    int ButtonAt(plat::Point pt) const;
    plat::Image m_back;  // the frame's picture under the popup, taken when painting starts
};
