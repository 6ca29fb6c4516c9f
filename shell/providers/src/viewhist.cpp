/*
 * Builds and copies a view-history record, which holds either a view's cursor position with its
 * values and texts, or a view with its submenu.
 */
#include "providers/viewhist.h"

// Null texts are stored as empty strings, since a std::string must not be built from a null
// pointer.
CViewHistRec::CViewHistRec(int32_t viewId, int32_t value, int32_t cursorRow, int32_t column, int32_t topRow,
                           int32_t value1, int32_t value2, int32_t value3, const char* text1, const char* text2,
                           const char* text3)
    : m_nViewId(viewId),
      m_nValue(value),
      m_nListRow(cursorRow),
      m_nListColumn(column),
      m_nListTop(topRow),
      m_nValue1(value1),
      m_nValue2(value2),
      m_nValue3(value3),
      m_sText1(text1 ? text1 : ""),
      m_sText2(text2 ? text2 : ""),
      m_sText3(text3 ? text3 : "") {}

CViewHistRec::CViewHistRec(int32_t viewId, _CMenuStyle* subMenu) : m_nViewId(viewId), m_pSubMenu(subMenu) {}

// Copies member by member, so a field left out here keeps its old value in the target. Both
// records then refer to the same submenu.
void CViewHistRec::CopyFrom(const CViewHistRec& other) {
    if (&other == this) return;
    m_nViewId = other.m_nViewId;
    m_nValue = other.m_nValue;
    m_nListRow = other.m_nListRow;
    m_nListColumn = other.m_nListColumn;
    m_nListTop = other.m_nListTop;
    m_nValue1 = other.m_nValue1;
    m_nValue2 = other.m_nValue2;
    m_nValue3 = other.m_nValue3;
    m_nMenuSel = other.m_nMenuSel;
    m_nMenuTop = other.m_nMenuTop;
    m_sText1 = other.m_sText1;
    m_sText2 = other.m_sText2;
    m_sText3 = other.m_sText3;
    m_pSubMenu = other.m_pSubMenu;
    m_nValue4 = other.m_nValue4;
    m_nTime = other.m_nTime;
}
