#pragma once
// The selection record of one item of a menu window, pop-up menu or pick list: the display
// record panel painting asks for the item's texts and pictures.
#include <memory>
#include <string>
#include <string_view>

#include "design/datarec.h"
#include "plat/gfx/geometry.h"

class _CMenuLine;
namespace plat {
class Window;
}

class CMenuSel : public _CDataRec {
public:
    CMenuSel() = default;
    // An absent text counts as empty.
    CMenuSel(plat::Window* owner, int command, const char* text, const char* id, int value);
    CMenuSel(const CMenuSel&) = default;
    CMenuSel& operator=(const CMenuSel&) = default;

    // Panel painting hands the item's line as the index: the index of the line in the
    // owning menu window's style. Another owner, or an index naming no line, means none.
    std::string FormatText(std::string_view templ, int index) override;
    std::shared_ptr<const plat::Image> GetImage(std::string_view name, std::string_view arg, int value,
                                          bool& bKept) override;

    // The item's text for a template of its look, with its line (null: none). The result
    // value (a marked variable's or the pick list's current choice) for "[%Result%]", the
    // item's text otherwise; variables the provider fills keep their template marks, so
    // optional blocks resolve after it (FormatTemplate).
    std::string FormatLineText(std::string_view templ, const _CMenuLine* line);
    // The picture of the pick list's current choice for "[%Result%]"; null otherwise.
    std::shared_ptr<plat::Image> GetLineImage(std::string_view name, const _CMenuLine* line, bool bCopy,
                                              bool& bKept);
    // The line an index names for this record's owner, or null.
    const _CMenuLine* LineOf(int index) const;

    int m_nCommand = 0;     // the built-in command number of the id text; 0 none
    std::string m_sId;      // menu lines: the line's function word
    std::string m_sText;    // the display text
    int m_nValue = -1;      // menu lines: the line's index in its menu style
    plat::Rect m_rcLine;    // where the item was drawn last (window coordinates)
    int m_nData1 = 0, m_nData2 = 0;
    plat::Window* m_pOwner = nullptr;  // the window that owns the record, not owned
};

// The current choice of a line's pick list (the frame's state word for its function) and
// its index among the choices; -1 when it is empty or not found.
int FindPickChoice(const _CMenuLine& line, std::string* current = nullptr);
