/*
 * Copies, merges and searches the design records, from single texts up to whole views. The copy
 * methods build on each other: button values first, then the panel with its elements, then what a
 * back panel, menu or view adds. Owned pictures and child panels are cloned, so a copy can outlive
 * its source, while a feed map is shared. Texts merge through a mask of the values their source
 * has set, which lets one style be laid over another. ResetSizes walks the tree of panels and
 * clears evaluated sizes, and a single global pointer gives access to the frame.
 */
#include "design/records.h"

#include <algorithm>

#include "design/frame.h"
#include "design/progparams.h"
#include "plat/base/text.h"
#include "plat/gfx/font.h"
#include "plat/ui/loop.h"
#include "plat/ui/window.h"
#include "plat/xml/dom.h"

// --- display record ---------------------------------------------------------------------

std::string _CDataRec::FormatText(std::string_view templ, int) {
    // The base record knows just the line break and tab marks; other marks stay in the text as
    // they are.
    std::string s = plat::replaceAll(templ, "[%nl%]", "\r\n");
    return plat::replaceAll(s, "[%tab%]", "\t");
}

std::string _CDataRec::GetRecType() { return {}; }

std::shared_ptr<const plat::Image> _CDataRec::GetImage(std::string_view, std::string_view, int,
                                                       bool& bKept) {
    // With a null picture the painter falls back on the element's own one.
    bKept = false;
    return nullptr;
}

// A file that cannot be loaded gives null, so callers have one thing to test.
std::shared_ptr<const plat::Image> LoadImageBitmap(const std::string& path) {
    plat::Image img = plat::Image::load(path);
    if (img.isNull() || img.width() <= 0) return nullptr;
    return std::make_shared<const plat::Image>(std::move(img));
}

// --- pictures ---------------------------------------------------------------------------

CDesignImage& CDesignImage::operator=(CDesignImage&& o) noexcept {
    if (this != &o) {
        reset();
        p_ = o.p_;
        owns_ = o.owns_;
        // Emptying the source leaves one owner, so the picture is deleted once.
        o.p_ = nullptr;
    }
    return *this;
}

void CDesignImage::reset(plat::Image* p, bool owns) {
    // Handing in the pointer already held does not delete it, so reset can also be used to change
    // who owns it.
    if (p_ && owns_ && p_ != p) delete p_;
    p_ = p;
    owns_ = owns;
}

void CDesignImage::CloneFrom(const CDesignImage& other) {
    if (&other == this) return;
    // The clone is owned here even when the other side only borrows its picture.
    reset(other.p_ ? new plat::Image(*other.p_) : nullptr, true);
}

// --- text styles ------------------------------------------------------------------------

_CTextStyle::_CTextStyle() = default;
_CTextStyle::~_CTextStyle() = default;
_CTextStyle::_CTextStyle(_CTextStyle&&) noexcept = default;
_CTextStyle& _CTextStyle::operator=(_CTextStyle&&) noexcept = default;

// Takes over the whole style, its position and mask included, whether or not o had set a value.
// Inherit is the one that leaves unset values alone.
void _CTextStyle::CopyFrom(const _CTextStyle& o) {
    if (&o == this) return;
    m_nVAlign = o.m_nVAlign;
    m_nAlign = o.m_nAlign;
    m_nScrollType = o.m_nScrollType;
    m_nScrollPos = o.m_nScrollPos;
    m_nScrollSpeed = o.m_nScrollSpeed;
    m_nScrollDelay1 = o.m_nScrollDelay1;
    m_nScrollDelay2 = o.m_nScrollDelay2;
    m_clrBack = o.m_clrBack;
    m_clrText = o.m_clrText;
    m_sColor = o.m_sColor;
    m_sFont = o.m_sFont;
    m_nSize = o.m_nSize;
    m_bBold = o.m_bBold;
    m_bItalic = o.m_bItalic;
    m_bShadow = o.m_bShadow;
    m_bMultiline = o.m_bMultiline;
    m_bSizeByWidth = o.m_bSizeByWidth;
    m_bSizeByHeight = o.m_bSizeByHeight;
    m_bAutoLoop = o.m_bAutoLoop;
    m_xOff = o.m_xOff;
    m_yOff = o.m_yOff;
    m_rcCell = o.m_rcCell;
    m_rcItem = o.m_rcItem;
    m_bVisible = o.m_bVisible;
    m_sName = o.m_sName;
    m_sText = o.m_sText;
    m_sData = o.m_sData;
    m_nSetMask = o.m_nSetMask;
    m_arrColors = o.m_arrColors;
    m_sDesign = o.m_sDesign;
    m_nLineHeight = o.m_nLineHeight;
    m_lineHeightScale = o.m_lineHeightScale;
    m_nAlpha = o.m_nAlpha;
}

// Lays o over this style: only values whose bit is set in o's mask come across. If o sets just
// TS_SIZE with 20, the size becomes 20 while font and colour stay. Name, rectangles and visibility
// are not touched.
void _CTextStyle::Inherit(const _CTextStyle& o) {
    if (&o == this) return;
    const uint32_t m = o.m_nSetMask;
    if (m & TS_ALIGN) m_nAlign = o.m_nAlign;
    if (m & TS_VALIGN) m_nVAlign = o.m_nVAlign;
    // The colour and the text it came from move together, so that they keep describing the same
    // thing.
    if (m & TS_COLOR) {
        m_clrText = o.m_clrText;
        m_sColor = o.m_sColor;
    }
    if (m & TS_FONT) m_sFont = o.m_sFont;
    if (m & TS_SIZE) m_nSize = o.m_nSize;
    if (m & TS_BOLD) m_bBold = o.m_bBold;
    if (m & TS_ITALIC) m_bItalic = o.m_bItalic;
    if (m & TS_SHADOW) m_bShadow = o.m_bShadow;
    if (m & TS_MULTILINE) m_bMultiline = o.m_bMultiline;
    if (m & TS_XOFF) m_xOff = o.m_xOff;
    if (m & TS_YOFF) m_yOff = o.m_yOff;
    if (m & TS_TEXT) m_sText = o.m_sText;
    if (m & TS_DATA) m_sData = o.m_sData;
    if (m & TS_SIZEBYWIDTH) m_bSizeByWidth = o.m_bSizeByWidth;
    if (m & TS_SIZEBYHEIGHT) m_bSizeByHeight = o.m_bSizeByHeight;
    // One bit stands for all five scroll values.
    if (m & TS_SCROLL) {
        m_nScrollType = o.m_nScrollType;
        m_nScrollPos = o.m_nScrollPos;
        m_nScrollSpeed = o.m_nScrollSpeed;
        m_nScrollDelay1 = o.m_nScrollDelay1;
        m_nScrollDelay2 = o.m_nScrollDelay2;
    }
    if (m & TS_BACKCOLOR) m_clrBack = o.m_clrBack;
    if (m & TS_ALPHA) m_nAlpha = o.m_nAlpha;
    if (m & TS_AUTOLOOP) m_bAutoLoop = o.m_bAutoLoop;
    // The mask is replaced, not joined: a later Inherit from this style hands on just what o had
    // set. The colour list is taken over whatever the mask says.
    m_nSetMask = m;
    m_arrColors = o.m_arrColors;
}

// --- elements ---------------------------------------------------------------------------

void _CImageStyle::CopyFrom(const _CImageStyle& o) {
    if (&o == this) return;
    m_nVAlign = o.m_nVAlign;
    m_nAlign = o.m_nAlign;
    m_nScrollType = o.m_nScrollType;
    m_nScrollPos = o.m_nScrollPos;
    m_nScrollSpeed = o.m_nScrollSpeed;
    m_nScrollDelay1 = o.m_nScrollDelay1;
    m_nScrollDelay2 = o.m_nScrollDelay2;
    m_rcCell = o.m_rcCell;
    m_rcItem = o.m_rcItem;
    m_bVisible = o.m_bVisible;
    m_bKeepScale = o.m_bKeepScale;
    // Both pictures are cloned so that each style frees its own. The scaled copies are not carried
    // over; they are made again when the image is painted.
    m_pImage.CloneFrom(o.m_pImage);
    m_pImage2 = o.m_pImage2 ? std::make_unique<plat::Image>(*o.m_pImage2) : nullptr;
    m_sImageName = o.m_sImageName;
    m_sData = o.m_sData;
    m_nAlpha = o.m_nAlpha;
    m_nFlags = o.m_nFlags;
    std::copy(std::begin(o.m_fMatrix), std::end(o.m_fMatrix), std::begin(m_fMatrix));
}

void _CCustomStyle::CopyFrom(const _CCustomStyle& o) {
    if (&o == this) return;
    m_arrAttrs = o.m_arrAttrs;
    m_nVAlign = o.m_nVAlign;
    m_nAlign = o.m_nAlign;
}

// The first attribute with this name counts, upper and lower case being equal. An empty answer can
// mean a missing attribute or an empty one.
std::string GetAttrValue(const _CCustomStyle& custom, std::string_view name) {
    for (const CAttrVal& a : custom.m_arrAttrs)
        if (plat::iequals(a.m_sName, name)) return a.m_sValue;
    return {};
}

// The layer shared by buttons, options and panels. Values are replaced outright, except for the
// text style.
void _CButtonStyle::CopyButtonFrom(const _CButtonStyle& o) {
    if (&o == this) return;
    m_sId = o.m_sId;
    m_nIndex = o.m_nIndex;
    m_bVisible = o.m_bVisible;
    m_nRoundRect = o.m_nRoundRect;
    m_nFillType = o.m_nFillType;
    m_nVAlign = o.m_nVAlign;
    m_nAlign = o.m_nAlign;
    m_nAlpha = o.m_nAlpha;
    m_clrStart = o.m_clrStart;
    m_clrEnd = o.m_clrEnd;
    m_clrBorder = o.m_clrBorder;
    m_clrShadow = o.m_clrShadow;
    m_sColorStart = o.m_sColorStart;
    m_sColorEnd = o.m_sColorEnd;
    m_sBorderColor = o.m_sBorderColor;
    m_sShadowColor = o.m_sShadowColor;
    m_nHatchType = o.m_nHatchType;
    m_nBorderSize = o.m_nBorderSize;
    m_nShadowSize = o.m_nShadowSize;
    m_nDirection = o.m_nDirection;
    m_xCorner = o.m_xCorner;
    m_yCorner = o.m_yCorner;
    m_nXGap = o.m_nXGap;
    m_nYGap = o.m_nYGap;
    // Inherit keeps the text values that o leaves unset, so a button can take its look from
    // several sources in turn.
    m_textStyle.Inherit(o.m_textStyle);
    m_pImage.CloneFrom(o.m_pImage);  // the copy owns its clone
    m_rcCell = o.m_rcCell;
    m_rcItem = o.m_rcItem;
    m_bDefined = o.m_bDefined;
    m_sImagePath = o.m_sImagePath;
    m_sText = o.m_sText;
    m_sFunction = o.m_sFunction;
}

// The first match wins and case matters; -1 means none, so test the result before using it as an
// index.
int CButtonStyles::FindById(std::string_view text) const {
    for (size_t i = 0; i < size(); ++i)
        if ((*this)[i].m_sId == text) return static_cast<int>(i);
    return -1;
}

// An empty text finds the first button that has no function.
int CButtonStyles::FindByFunction(std::string_view text) const {
    for (size_t i = 0; i < size(); ++i)
        if ((*this)[i].m_sFunction == text) return static_cast<int>(i);
    return -1;
}

namespace {

// Entry i of src goes over entry i of dst or is appended; entries of dst beyond src stay.
template <class T>
void MergeByIndex(std::vector<T>& dst, const std::vector<T>& src) {
    // With three entries in dst and two in src, the first two are written over and the third
    // stays; with one and three, one is written over and two are added. An entry therefore keeps
    // its index, which grid cells use to name their text or image.
    for (size_t i = 0; i < src.size(); ++i) {
        if (i < dst.size()) {
            dst[i].CopyFrom(src[i]);
        } else {
            T copy;
            copy.CopyFrom(src[i]);
            dst.push_back(std::move(copy));
        }
    }
}

// Works by index as MergeByIndex does, but an existing text only inherits, so what src leaves
// unset remains. An added text has nothing to keep and is copied whole.
void MergeFrom(CTxtStyles& dst, const CTxtStyles& src) {
    for (size_t i = 0; i < src.size(); ++i) {
        if (i < dst.size()) {
            dst[i].Inherit(src[i]);
        } else {
            _CTextStyle copy;
            copy.CopyFrom(src[i]);
            dst.push_back(std::move(copy));
        }
    }
}

// Replaces the list instead of merging it: buttons that dst has beyond src are gone afterwards.
void CopyButtons(CButtonStyles& dst, const CButtonStyles& src) {
    CButtonStyles copy;
    // Room for all is made first, so finished panels are not moved while the list grows.
    copy.reserve(src.size());
    for (const _CBasicPanelStyle& b : src) {
        copy.emplace_back();
        copy.back().CopyFrom(b);
    }
    // The current index belongs to the list and not to a button, so it has to be carried over
    // separately.
    copy.m_nCurrent = src.m_nCurrent;
    dst = std::move(copy);
}

}  // namespace

_COptionStyle::_COptionStyle() = default;
_COptionStyle::~_COptionStyle() = default;
_COptionStyle::_COptionStyle(_COptionStyle&&) noexcept = default;
_COptionStyle& _COptionStyle::operator=(_COptionStyle&&) noexcept = default;

// The button values come first, then each child list is merged by index, so an option can be built
// up from several sources.
void _COptionStyle::CopyFrom(const _COptionStyle& o) {
    if (&o == this) return;
    CopyButtonFrom(o);
    MergeFrom(m_texts, o.m_texts);
    MergeByIndex(m_images, o.m_images);
    MergeByIndex(m_customs, o.m_customs);
    // An option's buttons merge entry by entry, as its texts and images do: buttons the
    // option has beyond the other's stay (a panel's buttons are replaced instead).
    MergeByIndex<_CBasicPanelStyle>(m_buttons, o.m_buttons);
    m_sData = o.m_sData;
}

// --- feed block -------------------------------------------------------------------------

CFeedInfo::CFeedInfo() = default;
CFeedInfo::~CFeedInfo() = default;

// The copy points at the same feed map and stands at the same item. The plugin, item panel and
// item record belong to the running feed and stay with their owner.
void CFeedInfo::CopyFrom(const CFeedInfo& o) {
    if (&o == this) return;
    m_pFeedMap = o.m_pFeedMap;
    m_nCurItem = o.m_nCurItem;
    m_sFeedId = o.m_sFeedId;
}

void CFeedInfo::ReleaseItem(plat::Window* wnd) {
    // The subscription is removed only while a plugin is set, so this must come before the pointer
    // is cleared below. Calling the method again then finds no plugin and removes nothing twice.
    if (m_pPlugin)
        if (CDesignFrame* frame = GetDesignFrame())
            frame->RemoveFeedSub(wnd ? wnd->handle() : plat::kNoWindow);
    m_pItemPanel.reset();
    m_pItemRec.reset();
    m_pPlugin = nullptr;
}

// Gives null without a map or with an index outside the list; the two getters below turn that into
// an empty string.
const CFeedItem* CFeedInfo::CurItem() const {
    if (!m_pFeedMap) return nullptr;
    return ItemAt(m_pFeedMap->m_items, m_nCurItem);  // a negative index reads as no item
}

std::string CFeedInfo::GetCurItemPlugin() const {
    const CFeedItem* it = CurItem();
    return it ? it->m_sPluginId : std::string();
}

std::string CFeedInfo::GetCurItemData() const {
    const CFeedItem* it = CurItem();
    return it ? it->m_sPluginFeedId : std::string();
}

// --- panels -----------------------------------------------------------------------------

_CBasicPanelStyle::_CBasicPanelStyle() = default;
_CBasicPanelStyle::~_CBasicPanelStyle() = default;
_CBasicPanelStyle::_CBasicPanelStyle(_CBasicPanelStyle&&) noexcept = default;
_CBasicPanelStyle& _CBasicPanelStyle::operator=(_CBasicPanelStyle&&) noexcept = default;

// Puts feed, media bar, neighbours, conditions and display flags back to their starting values.
// Id, colours, grid and the lists of elements and child panels are left as they are.
void _CBasicPanelStyle::Reset() {
    m_sFeedId.clear();
    m_pFeedInfo.reset();
    m_pMediaBar.reset();
    m_bPanelBackPanel = 0;
    m_sRightPanel.clear();
    m_sLeftPanel.clear();
    m_sUpPanel.clear();
    m_sDownPanel.clear();
    m_sHideWhen.clear();
    m_sShowWhen.clear();
    m_sStyle.clear();
    // The start value here is 3, and the scroll position below starts at 1; the other numbers
    // start at 0.
    m_nDataCountPos = 3;
    m_dZoom = 0;
    m_pDataRec = nullptr;
    m_nDataParam = 0;
    m_nFlags = 0;
    m_bAutoHide = m_bAutoShow = m_bAutoSize = 0;
    m_nScrollPosAlign = 0;
    m_nSpot = 0;
    m_nScrollPos = 1;
    m_nAnimate = 0;
}

// Lays src over this panel, by a different rule for each kind of content. Plain values, buttons
// and cell types are replaced; texts, images, customs and options merge by index; back panels are
// added. Grid lists, feed info and media bar change only if src has them. The window and the data
// record are not copied, as they belong to the panel on screen.
void _CBasicPanelStyle::CopyFrom(const _CBasicPanelStyle& src) {
    if (&src == this) return;
    CopyButtonFrom(src);
    m_design.CopyFrom(src.m_design);
    m_sTitle = src.m_sTitle;
    m_sName = src.m_sName;
    m_sModule = src.m_sModule;
    m_sOnSet = src.m_sOnSet;
    m_sOnSelect = src.m_sOnSelect;
    m_sShowWhen = src.m_sShowWhen;
    m_sHideWhen = src.m_sHideWhen;
    m_nSpot = src.m_nSpot;
    m_sFeedId = src.m_sFeedId;
    if (src.m_pFeedInfo) {
        // An existing feed info is reused, so its running plugin and item survive the copy.
        if (!m_pFeedInfo) m_pFeedInfo = std::make_unique<CFeedInfo>();
        m_pFeedInfo->CopyFrom(*src.m_pFeedInfo);
    }
    m_sRightPanel = src.m_sRightPanel;
    m_sLeftPanel = src.m_sLeftPanel;
    m_sUpPanel = src.m_sUpPanel;
    m_sDownPanel = src.m_sDownPanel;
    m_dZoom = src.m_dZoom;
    m_nAnimate = src.m_nAnimate;
    m_bAutoHide = src.m_bAutoHide;
    m_bAutoShow = src.m_bAutoShow;
    m_bAutoSize = src.m_bAutoSize;
    m_sDataName = src.m_sDataName;
    m_nDataCountPos = src.m_nDataCountPos;
    m_nScrollPos = src.m_nScrollPos;
    m_nScrollPosAlign = src.m_nScrollPosAlign;
    m_nSlideFrom = src.m_nSlideFrom;
    m_bPanelBackPanel = src.m_bPanelBackPanel;

    MergeFrom(m_texts, src.m_texts);
    MergeByIndex(m_images, src.m_images);
    MergeByIndex(m_customs, src.m_customs);
    MergeByIndex(m_options, src.m_options);
    CopyButtons(m_buttons, src.m_buttons);

    if (src.m_pMediaBar) {
        // The new bar is complete before the old one goes. If src has no bar, the present one
        // stays.
        auto bar = std::make_unique<_CMediaBarStyle>();
        bar->CopyFrom(*src.m_pMediaBar);
        m_pMediaBar = std::move(bar);
    }

    // Both lists are built before either is replaced: src may be one of this panel's own
    // cell types or back panels.
    std::vector<std::unique_ptr<_CBasicPanelStyle>> cells;
    for (const auto& c : src.m_cellTypes) {
        // Each child goes through CopyFrom again, so the whole tree below src is copied and no
        // child is shared.
        auto copy = std::make_unique<_CBasicPanelStyle>();
        copy->CopyFrom(*c);
        cells.push_back(std::move(copy));
    }
    std::vector<std::unique_ptr<CBackPanel>> backs;
    for (const auto& b : src.m_backPanels) {
        auto copy = std::make_unique<CBackPanel>();
        copy->CopyBackFrom(*b);
        backs.push_back(std::move(copy));
    }
    m_nFlags = src.m_nFlags;
    auto oldCells = std::move(m_cellTypes);  // destroyed last, with src possibly among them
    m_cellTypes = std::move(cells);
    // Two back panels here and one in src make three. FindBackPanel takes the first match, so with
    // equal ids the older one is found.
    for (auto& b : backs) m_backPanels.push_back(std::move(b));
}

// The record is kept as a plain pointer and not owned: it must live until another Refresh or Reset
// replaces it. Without a window the new values wait for the next paint.
void _CBasicPanelStyle::Refresh(_CDataRec* rec, int param) {
    m_pDataRec = rec;
    m_nDataParam = param;
    if (m_pWnd) {
        m_pWnd->invalidate();
        m_pWnd->update();
    }
}

// The pointer belongs to this panel and is valid as long as the back panel stays in the list.
CBackPanel* _CBasicPanelStyle::FindBackPanel(std::string_view name) const {
    for (const auto& b : m_backPanels)
        if (b->m_sId == name) return b.get();
    return nullptr;
}

// The panel's own id comes before those of its back panels. The search goes one level down and not
// into the back panels' own children.
_CBasicPanelStyle* _CBasicPanelStyle::FindPanel(std::string_view name) {
    if (m_sId == name) return this;
    return FindBackPanel(name);
}

// CopyFrom knows nothing of the four position values, so back panels must be copied through this
// method to keep their place.
void CBackPanel::CopyBackFrom(const CBackPanel& src) {
    if (&src == this) return;
    CopyFrom(src);
    m_left = src.m_left;
    m_top = src.m_top;
    m_width = src.m_width;
    m_height = src.m_height;
}

// --- layout -----------------------------------------------------------------------------

void _CDesignStyle::Clear() {
    m_rows.clear();
    m_elements.clear();
    m_colDefs.clear();
}

// Offsets and sizes are replaced, but each of the three lists only when o has entries in it. A
// source without rows therefore leaves the present rows alone; call Clear first for an exact copy,
// as CopyViewFrom does.
void _CDesignStyle::CopyFrom(const _CDesignStyle& o) {
    if (&o == this) return;
    m_xOff = o.m_xOff;
    m_yOff = o.m_yOff;
    m_width = o.m_width;
    m_height = o.m_height;
    m_bReserved = o.m_bReserved;
    if (!o.m_rows.empty()) {
        std::vector<std::unique_ptr<_CRowStyle>> rows;
        // Rows are copied one by one because the list owns them through unique pointers; their
        // columns are values and come along with the row.
        for (const auto& r : o.m_rows) {
            auto row = std::make_unique<_CRowStyle>();
            row->m_cols = r->m_cols;
            row->m_space = r->m_space;
            row->m_nSpaceType = r->m_nSpaceType;
            row->m_nWidth = r->m_nWidth;
            row->m_nHeight = r->m_nHeight;
            row->m_nVAlign = r->m_nVAlign;
            rows.push_back(std::move(row));
        }
        m_rows = std::move(rows);
    }
    if (!o.m_elements.empty()) {
        std::vector<std::unique_ptr<_CFreeStyle>> els;
        for (const auto& e : o.m_elements) els.push_back(std::make_unique<_CFreeStyle>(*e));
        m_elements = std::move(els);
    }
    if (!o.m_colDefs.empty()) {
        std::vector<std::unique_ptr<_CColDefStyle>> defs;
        for (const auto& d : o.m_colDefs) defs.push_back(std::make_unique<_CColDefStyle>(*d));
        m_colDefs = std::move(defs);
    }
}

// --- menus ------------------------------------------------------------------------------

_CMenuLine::_CMenuLine() {
    m_button.Reset();
    m_selButton.Reset();
}
_CMenuLine::~_CMenuLine() = default;

// Takes the plain values alone. Submenus and the pick list are owned objects, which CopyMenuFrom
// clones itself.
void _CMenuLine::CopyValuesFrom(const _CMenuLine& src) {
    if (&src == this) return;
    m_left = src.m_left;
    m_top = src.m_top;
    m_width = src.m_width;
    m_height = src.m_height;
    m_nLineId = src.m_nLineId;
    m_sId = src.m_sId;
    m_sModuleId = src.m_sModuleId;
    m_sText = src.m_sText;
    m_sFunction = src.m_sFunction;
    m_sModule = src.m_sModule;
    m_nGroup = src.m_nGroup;
    m_nReserved = src.m_nReserved;
    m_nVAlign = src.m_nVAlign;
    m_nAlign = src.m_nAlign;
    m_sOnHover = src.m_sOnHover;
    m_sOnSet = src.m_sOnSet;
    m_sStyle = src.m_sStyle;
}

_CMenuStyle::_CMenuStyle() {
    m_button.Reset();
    m_selButton.Reset();
}
_CMenuStyle::~_CMenuStyle() = default;
_CMenuStyle::_CMenuStyle(_CMenuStyle&&) noexcept = default;
_CMenuStyle& _CMenuStyle::operator=(_CMenuStyle&&) noexcept = default;

namespace {

std::unique_ptr<_CMenuStyle> CopySubMenu(const _CMenuLine& line, const _CMenuStyle& menu) {
    auto m = std::make_unique<_CMenuStyle>();
    // The line's two buttons go in first and the menu's are laid over them. A text value that the
    // line sets and the menu leaves unset, such as a colour, is thus kept.
    m->m_button.CopyFrom(line.m_button);
    m->m_selButton.CopyFrom(line.m_selButton);
    m->CopyMenuFrom(menu);
    return m;
}

}  // namespace

// Copies the panel part by the panel's rules and replaces the lines as a whole. Submenus come back
// here through CopySubMenu, so a menu is copied to its full depth.
void _CMenuStyle::CopyMenuFrom(const _CMenuStyle& src) {
    if (&src == this) return;
    CopyFrom(src);
    m_sMenuTitle = src.m_sMenuTitle;
    m_sDesignFile = src.m_sDesignFile;
    m_sLineStyle = src.m_sLineStyle;
    m_sDesignView = src.m_sDesignView;
    m_sSecDesignView = src.m_sSecDesignView;
    m_sOnSet = src.m_sOnSet;
    m_sOnSelect = src.m_sOnSelect;
    m_button.CopyFrom(src.m_button);
    m_selButton.CopyFrom(src.m_selButton);
    m_bHorizontal = src.m_bHorizontal;

    std::vector<std::unique_ptr<_CMenuLine>> lines;
    for (const auto& sl : src.m_lines) {
        auto line = std::make_unique<_CMenuLine>();
        line->CopyValuesFrom(*sl);
        if (sl->m_pSubMenu) line->m_pSubMenu = CopySubMenu(*sl, *sl->m_pSubMenu);
        if (sl->m_pLeftMenu) line->m_pLeftMenu = CopySubMenu(*sl, *sl->m_pLeftMenu);
        if (sl->m_pPickList) {
            auto pick = std::make_unique<_CLineIdList>();
            pick->m_sText = sl->m_pPickList->m_sText;
            pick->m_nValue = sl->m_pPickList->m_nValue;
            pick->m_bDisplay = sl->m_pPickList->m_bDisplay;
            pick->m_sFunction = sl->m_pPickList->m_sFunction;
            pick->m_ids = sl->m_pPickList->m_ids;
            line->m_pPickList = std::move(pick);
        }
        lines.push_back(std::move(line));
    }
    // Stays last: src may be a submenu owned by one of the old lines, and those are destroyed
    // here.
    m_lines = std::move(lines);
}

// --- views ------------------------------------------------------------------------------

_CViewPanel::_CViewPanel() {
    m_title.Reset();
    // A new view has one main and one data panel to fill. CopyViewFrom replaces both lists, so a
    // copied view has as many as its source.
    m_mainPanels.emplace_back();
    m_dataPanels.emplace_back();
}
_CViewPanel::~_CViewPanel() = default;
_CViewPanel::_CViewPanel(_CViewPanel&&) noexcept = default;
_CViewPanel& _CViewPanel::operator=(_CViewPanel&&) noexcept = default;

namespace {

// The source is copied into fresh panels, not over those in dst, so nothing of the old entries
// shows through.
void CopyPanels(std::vector<_CBasicPanelStyle>& dst, const std::vector<_CBasicPanelStyle>& src) {
    std::vector<_CBasicPanelStyle> copy(src.size());
    for (size_t i = 0; i < src.size(); ++i) copy[i].CopyFrom(src[i]);
    dst = std::move(copy);
}

}  // namespace

// Panel, menu, title, video image and TV panel follow the merging rules of CopyFrom, while the
// panel lists and menu bars are replaced. The index of the current main panel is not copied.
void _CViewPanel::CopyViewFrom(const _CViewPanel& src) {
    if (&src == this) return;
    CopyFrom(src);
    m_menu.CopyMenuFrom(src.m_menu);
    m_title.CopyFrom(src.m_title);
    CopyPanels(m_details, src.m_details);
    CopyPanels(m_viewButtons, src.m_viewButtons);
    CopyPanels(m_mainPanels, src.m_mainPanels);
    CopyPanels(m_dataPanels, src.m_dataPanels);
    std::vector<std::unique_ptr<_CMenuStyle>> bars;
    for (const auto& b : src.m_menuBars) {
        auto bar = std::make_unique<_CMenuStyle>();
        bar->CopyMenuFrom(*b);
        bars.push_back(std::move(bar));
    }
    m_menuBars = std::move(bars);
    m_videoImage.CopyFrom(src.m_videoImage);
    m_tvPanel.CopyFrom(src.m_tvPanel);
    m_sDesc = src.m_sDesc;
    m_nViewType = src.m_nViewType;
    for (int i = 0; i < 4; ++i) m_captureArea[i] = src.m_captureArea[i];
    m_settings = src.m_settings;
    // CopyFrom above has already copied the grid, but keeps old rows when src has none. Clearing
    // first makes the grid equal to the source's, empty lists included.
    m_design.Clear();
    m_design.CopyFrom(src.m_design);
}

_CBasicPanelStyle* _CViewPanel::FindPanel(std::string_view id) {
    // Panels without an id would match an empty one, so it is turned away before the search.
    if (id.empty()) return nullptr;
    if (auto* p = _CBasicPanelStyle::FindPanel(id)) return p;
    if (auto* p = m_title.FindPanel(id)) return p;
    for (auto& d : m_details)
        if (auto* p = d.FindPanel(id)) return p;
    // Only the current main panel is searched; an index outside the list gives no panel. If an id
    // occurs twice, the earlier place in this order wins.
    if (auto* main = ItemAt(m_mainPanels, m_nMainPanel))
        if (auto* p = main->FindPanel(id)) return p;
    if (auto* p = m_videoImage.FindPanel(id)) return p;
    if (auto* p = m_tvPanel.FindPanel(id)) return p;
    if (m_menu.m_sId == id) return &m_menu;
    return nullptr;
}

const std::string& _CViewPanel::GetAttr(std::string_view name) const {
    // Static, so the returned reference stays valid after the call. A reference to a found value
    // holds only as long as the settings are not changed.
    static const std::string kEmpty;
    for (const CAttrVal& a : m_settings)
        if (plat::iequals(a.m_sName, name)) return a.m_sValue;
    return kEmpty;
}

// --- frame ------------------------------------------------------------------------------

namespace {
// Not owned here, and null until SetDesignFrame is called, so users of GetDesignFrame have to test
// it.
CDesignFrame* g_frame = nullptr;
}

CDesignFrame* GetDesignFrame() { return g_frame; }
void SetDesignFrame(CDesignFrame* frame) { g_frame = frame; }

// --- forgetting evaluated sizes ----------------------------------------------------------

namespace {

// Only the stored result goes. The text and the number it is worked out from stay, so the size can
// be evaluated anew.
void resetRef(_CColorRef& v) { v.m_nResult = 0; }

void resetText(_CTextStyle& t) {
    resetRef(t.m_xOff);
    resetRef(t.m_yOff);
}

// Clears the grid's own values and those of its rows, columns, free elements and column
// definitions. A new size value in one of these types has to be added here, or it keeps its old
// result.
void resetDesign(_CDesignStyle& d) {
    resetRef(d.m_xOff);
    resetRef(d.m_yOff);
    resetRef(d.m_width);
    resetRef(d.m_height);
    for (auto& row : d.m_rows) {
        resetRef(row->m_space);
        for (auto& c : row->m_cols)
            for (_CColorRef* v : {&c.m_space, &c.m_left, &c.m_top, &c.m_width, &c.m_height})
                resetRef(*v);
    }
    for (auto& fe : d.m_elements)
        for (_CColorRef* v : {&fe->m_left, &fe->m_top, &fe->m_width, &fe->m_height}) resetRef(*v);
    for (auto& cd : d.m_colDefs)
        for (_CColorRef* v : {&cd->m_space, &cd->m_left, &cd->m_top, &cd->m_width, &cd->m_height})
            resetRef(*v);
}

}  // namespace

// Every size value of one panel style: its texts, grid, corners and child panels.
void _CBasicPanelStyle::ResetSizes() {
    _CBasicPanelStyle& p = *this;
    resetRef(p.m_xCorner);
    resetRef(p.m_yCorner);
    for (auto& t : p.m_texts) resetText(t);
    for (auto& o : p.m_options)
        for (auto& t : o.m_texts) resetText(t);
    resetDesign(p.m_design);
    // Buttons are panels too, so the call goes down through their own texts, grids and cell types.
    for (auto& b : p.m_buttons) b.ResetSizes();
    if (p.m_pMediaBar) p.m_pMediaBar->ResetSizes();
    for (auto& bp : p.m_backPanels) {
        bp->ResetSizes();
        // The four position values exist only in back panels and are not reached by the call
        // above, so they are cleared here.
        for (_CColorRef* v : {&bp->m_left, &bp->m_top, &bp->m_width, &bp->m_height}) resetRef(*v);
    }
    for (auto& ct : p.m_cellTypes) ct->ResetSizes();
}

// Adds what a menu has beyond a panel: its two buttons, and for each line the position, buttons
// and submenus. Submenus are menus themselves, so the walk reaches the deepest level.
void _CMenuStyle::ResetSizes() {
    _CMenuStyle& m = *this;
    _CBasicPanelStyle::ResetSizes();
    m.m_button.ResetSizes();
    m.m_selButton.ResetSizes();
    for (auto& line : m.m_lines) {
        for (_CColorRef* v : {&line->m_left, &line->m_top, &line->m_width, &line->m_height}) resetRef(*v);
        line->m_button.ResetSizes();
        line->m_selButton.ResetSizes();
        if (line->m_pSubMenu) line->m_pSubMenu->ResetSizes();
        if (line->m_pLeftMenu) line->m_pLeftMenu->ResetSizes();
    }
}

