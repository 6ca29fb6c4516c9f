#pragma once
// One entry of the frame's view history: the view's id, where its list and the main menu
// stood, and what its provider keeps to rebuild the view when the user comes back (the
// meaning of the numbers and texts belongs to that provider). The last entry describes the
// current view.
#include <cstdint>
#include <string>

class _CMenuStyle;

class CViewHistRec {
public:
    // A record of a view with its list positions and its provider's numbers and texts (an
    // absent text counts as empty); the main-menu values, the reference and the further
    // values start at 0.
    explicit CViewHistRec(int32_t viewId = 0, int32_t value = 0, int32_t cursorRow = 0, int32_t column = 0,
                          int32_t topRow = 0, int32_t value1 = 0, int32_t value2 = 0, int32_t value3 = 0,
                          const char* text1 = nullptr, const char* text2 = nullptr, const char* text3 = nullptr);
    // A user view's record: the view id and the submenu it showed.
    CViewHistRec(int32_t viewId, _CMenuStyle* subMenu);

    // Every field of other.
    void CopyFrom(const CViewHistRec& other);

    int32_t m_nViewId = 0;
    int32_t m_nValue = 0;
    // The list window: cursor row, column and first visible row.
    int32_t m_nListRow = 0, m_nListColumn = 0, m_nListTop = 0;
    // The provider's three numbers.
    int32_t m_nValue1 = 0, m_nValue2 = 0, m_nValue3 = 0;
    // The main menu: its selected line and its top line when the view was entered.
    int32_t m_nMenuSel = 0, m_nMenuTop = 0;
    // The provider's three texts.
    std::string m_sText1, m_sText2, m_sText3;
    // What the frame keeps: the submenu a user view showed (not owned), one more number
    // and a time (the guide grid's start time).
    _CMenuStyle* m_pSubMenu = nullptr;
    int32_t m_nValue4 = 0;
    int64_t m_nTime = 0;
};
