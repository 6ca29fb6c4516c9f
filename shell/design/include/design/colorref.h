#pragma once
// Small value records of a design: the named value and the design value (a number, a
// percentage or a size expression with its last result).
#include <string>
#include <string_view>

#include "plat/gfx/geometry.h"

class _CViewPanel;
class _CBasicPanelStyle;

// One name/value pair: a named colour or constant, a view setting, a custom attribute.
struct CAttrVal {
    std::string m_sName;
    std::string m_sRaw;     // as written in the design
    std::string m_sValue;   // resolved (a colour: "r,g,b")
    std::string m_sDesign;  // style sheet that defined a constant
};

struct _CColorRef {
    int m_nValue = 0;      // leading integer of the text, where the value is a plain number
    std::string m_sText;   // as written: number, percentage or size expression
    int m_nResult = 0;     // last evaluation of m_sText

    _CColorRef() = default;
    // A value whose number starts out as n, with no text yet.
    explicit _CColorRef(int n) : m_nValue(n) {}

    // Stores the text and its leading integer, as the readers do.
    void SetText(std::string_view text);
    // Evaluates m_sText against the reference rectangle (percentages of its width when
    // bHorizontal, else of its height), stores the truncated result and returns it.
    int Evaluate(_CViewPanel* view, const plat::Rect& rc, bool bHorizontal,
                 _CBasicPanelStyle* panel);
};
