#pragma once
// The grid of a panel or view ("layout" child): rows of cells, free elements and column
// definitions. The reader and the layout pass fill and use these; here are the records,
// their defaults and their copies.
#include <memory>
#include <string>
#include <vector>

#include "design/colorref.h"

class _CBasicPanelStyle;
namespace plat::xml {
class Node;
}

struct _CColDefStyle {
    _CColorRef m_space;
    int m_nSpaceType = 2;  // 1 Auto, 4 "*", 2 expression
    _CColorRef m_left, m_top;
    _CColorRef m_width{-1}, m_height{-1};
    int m_nAlign = -1;
    int m_nVAlign = -1;
    int m_nSpan = 1;
};

// A cell; copied whole, including the (not owned) bound panel.
struct _CColStyle : _CColDefStyle {
    _CBasicPanelStyle* m_pElement = nullptr;
    int m_nText = -1, m_nImage = -1, m_nCustom = -1, m_nOption = -1, m_nButton = -1,
        m_nMediaBar = -1;
    std::string m_sKind;
    std::string m_sId;
};

struct _CRowStyle {
    std::vector<_CColStyle> m_cols;
    _CColorRef m_space;
    int m_nSpaceType = 2;
    int m_nWidth = -1, m_nHeight = -1;
    int m_nVAlign = 0;
    int m_nSpan = 1;
    int m_nSpaceTypes = 0;
};

struct _CFreeStyle {
    _CBasicPanelStyle* m_pElement = nullptr;
    int m_nText = -1, m_nImage = -1, m_nCustom = -1, m_nOption = -1, m_nButton = -1,
        m_nMediaBar = -1;
    _CColorRef m_left, m_top;
    _CColorRef m_width{-1}, m_height{-1};
    int m_nAlign = -1, m_nVAlign = -1;
    std::string m_sData;
    std::string m_sDataId;
    unsigned char m_bShow = 1;
};

class _CDesignStyle {
public:
    _CDesignStyle() = default;
    virtual ~_CDesignStyle() = default;
    _CDesignStyle(const _CDesignStyle&) = delete;
    _CDesignStyle& operator=(const _CDesignStyle&) = delete;
    _CDesignStyle(_CDesignStyle&&) noexcept = default;
    _CDesignStyle& operator=(_CDesignStyle&&) noexcept = default;

    // The four values and the kept byte; each list is replaced only when other's is not
    // empty. A copied row keeps the default span and space-type set.
    void CopyFrom(const _CDesignStyle& other);
    // Empties the rows, free elements and column definitions; the four values stay.
    void Clear();
    // Reads a "layout" element: column definitions, rows of cells and free elements,
    // bound to the owner's parts (a view's panels, or a panel's own elements when
    // bPanelLayout).
    virtual void Read(const plat::xml::Node& el, const std::string& folder,
                      _CBasicPanelStyle* owner, bool bPanelLayout);

    std::vector<std::unique_ptr<_CRowStyle>> m_rows;
    std::vector<std::unique_ptr<_CFreeStyle>> m_elements;
    std::vector<std::unique_ptr<_CColDefStyle>> m_colDefs;
    _CColorRef m_xOff{5}, m_yOff{5};
    _CColorRef m_width, m_height;
    int m_nReserved = 0;            // not read from the design, not copied
    unsigned char m_bReserved = 0;  // not read from the design, copied
};
