#pragma once
// The design record family: the tree a loaded design is made of. Records own what the
// design gives them; copies are made only through the CopyFrom operations (designs inherit
// by copying a named template into a new record), never implicitly.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "design/colorref.h"
#include "design/datarec.h"
#include "design/layout.h"
#include "plat/gfx/color.h"
#include "plat/gfx/font.h"
#include "plat/gfx/geometry.h"
#include "plat/gfx/image.h"
#include "store/feeds.h"

namespace plat {
class Window;
class Canvas;
namespace xml {
class Document;
class Node;
}
}  // namespace plat

class _CBasicPanelStyle;
class _CMediaBarStyle;
class CBackPanel;
class CFeedInfo;
class _CMenuStyle;
class _CProgParams;

constexpr plat::Color kNoColor = 0xFFFFFFFFu;  // a colour of -1: none

// A picture name of the design as a path: a named value's text for "@name", "~" for the
// default design's folder, else relative to folder ("\\" becomes "/").
std::string ResolvePictureName(std::string_view name, const std::string& folder);

// Element i of a collection, or null when i is outside it: design errors never end the
// program, callers skip what is missing.
template <class V>
auto ItemAt(V& v, int i) -> decltype(&v[0]) {
    if (i < 0 || static_cast<size_t>(i) >= v.size()) return nullptr;
    return &v[static_cast<size_t>(i)];
}

// A picture that an element may own (its own file) or borrow (the frame's cache).
class CDesignImage {
public:
    CDesignImage() = default;
    ~CDesignImage() { reset(); }
    CDesignImage(const CDesignImage&) = delete;
    CDesignImage& operator=(const CDesignImage&) = delete;
    CDesignImage(CDesignImage&& o) noexcept : p_(o.p_), owns_(o.owns_) { o.p_ = nullptr; }
    CDesignImage& operator=(CDesignImage&& o) noexcept;

    plat::Image* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    bool owns() const { return owns_; }
    // Drops (deleting when owned) the current picture and takes p.
    void reset(plat::Image* p = nullptr, bool owns = true);
    // The element's own clone of other's picture; null stays null.
    void CloneFrom(const CDesignImage& other);

private:
    plat::Image* p_ = nullptr;
    bool owns_ = true;
};

// Bits of _CTextStyle::m_nSetMask: which attributes a text style states.
enum : uint32_t {
    TS_ALIGN = 0x1, TS_VALIGN = 0x2, TS_COLOR = 0x4, TS_FONT = 0x8, TS_SIZE = 0x10,
    TS_BOLD = 0x20, TS_ITALIC = 0x40, TS_SHADOW = 0x80, TS_MULTILINE = 0x100, TS_XOFF = 0x200,
    TS_YOFF = 0x400, TS_TEXT = 0x800, TS_DATA = 0x1000, TS_SIZEBYWIDTH = 0x2000,
    TS_SIZEBYHEIGHT = 0x4000, TS_SCROLL = 0x8000, TS_BACKCOLOR = 0x10000,
    TS_SCROLLER = 0x20000, TS_ALPHA = 0x40000, TS_AUTOLOOP = 0x80000,
};

class _CTextStyle {
public:
    _CTextStyle();
    virtual ~_CTextStyle();
    _CTextStyle(const _CTextStyle&) = delete;
    _CTextStyle& operator=(const _CTextStyle&) = delete;
    _CTextStyle(_CTextStyle&&) noexcept;
    _CTextStyle& operator=(_CTextStyle&&) noexcept;

    // Every field except the kept XML element.
    void CopyFrom(const _CTextStyle& other);
    // Takes from other what other states (its set mask), its mask and its colour list.
    // The name, the measured line height and the fields without a bit stay.
    void Inherit(const _CTextStyle& other);
    // Height in pixels of "WWWWWWWWWWW" in the style's font, measured once; measured again
    // only when the font's scale (screen lines, window scaling, font zoom) has changed since.
    int GetLineHeight();

    // Applies what the element states; an absent attribute leaves its field alone, so a
    // reading layers over defaults or an inherited style.
    virtual void Read(const plat::xml::Node& element, const std::string& folder = {});
    // The font height in pixels for m_nSize; bScaled tells whether window-mode scaling
    // applied.
    int GetFontHeight(bool& bScaled) const;
    // The style's font with zoom applied (from the process-wide cache).
    plat::FontSpec GetFontSpec() const;
    // Selects the style's font and text colour into dc; returns the font selected before.
    virtual plat::Font CreateFont(plat::Canvas& dc);
    // Draws text in rect (DT_* format); with DT_CALCRECT measures into rect instead.
    virtual void DrawText(plat::Canvas& dc, plat::Rect& rect, std::string_view text,
                          uint32_t format);
    // Draws text with its colour ("#%d"), image ("#%i(name)") and column ("#!n") marks;
    // with DT_CALCRECT sets rect's right and bottom to the extent instead.
    virtual void DrawFormatted(plat::Canvas& dc, plat::Rect& rect, std::string_view text,
                               uint32_t format, _CDataRec* rec, std::string_view imageArg);

    int m_nVAlign = 1;
    int m_nAlign = 0;
    int m_nScrollType = 0;
    int m_nScrollPos = 0;
    int m_nScrollSpeed = 0;
    int m_nScrollDelay1 = 4000;
    int m_nScrollDelay2 = 2000;
    plat::Color m_clrBack = kNoColor;
    plat::Color m_clrText = 0xFFFFFF;
    std::string m_sColor;
    std::string m_sFont = "Arial";
    int m_nSize = 16;
    unsigned char m_bBold = 0, m_bItalic = 0, m_bShadow = 0, m_bMultiline = 0,
                  m_bSizeByWidth = 0, m_bSizeByHeight = 0, m_bAutoLoop = 0;
    _CColorRef m_xOff{2}, m_yOff{2};
    plat::Rect m_rcCell, m_rcItem;
    unsigned char m_bVisible = 0;
    std::string m_sName;
    std::string m_sText;
    std::string m_sData;
    uint32_t m_nSetMask = 0;
    std::vector<plat::Color> m_arrColors;
    std::string m_sDesign;
    int m_nLineHeight = 0;  // 0: not measured
    // The font scale m_nLineHeight was measured at; none when it was set or copied.
    std::optional<std::array<int, 4>> m_lineHeightScale;
    int m_nAlpha = 255;
    // The style's element kept while its reading is deferred, and the folder of its file.
    std::unique_ptr<plat::xml::Document> m_pPendingNode;
    std::string m_sPendingFolder;
};

class _CImageStyle {
public:
    _CImageStyle() = default;
    virtual ~_CImageStyle() = default;
    _CImageStyle(const _CImageStyle&) = delete;
    _CImageStyle& operator=(const _CImageStyle&) = delete;
    _CImageStyle(_CImageStyle&&) noexcept = default;
    _CImageStyle& operator=(_CImageStyle&&) noexcept = default;

    // Every field; the pictures are cloned.
    void CopyFrom(const _CImageStyle& other);
    // Reads an "image%d" element; bMatrix: the element may carry a colour matrix.
    void Read(const plat::xml::Node& el, const std::string& folder, bool bMatrix);

    int m_nVAlign = 1;
    int m_nAlign = 1;
    int m_nScrollType = 0;  // 0 none, 1 left, 2 right, 3 up, 4 down
    int m_nScrollPos = 0;
    int m_nScrollSpeed = 0;
    int m_nScrollDelay1 = 4000;
    int m_nScrollDelay2 = 2000;
    plat::Rect m_rcCell, m_rcItem;
    unsigned char m_bVisible = 0;
    unsigned char m_bKeepScale = 1;
    CDesignImage m_pImage;  // null: the layout loads m_sImageName through the frame's cache
    std::unique_ptr<plat::Image> m_pImage2;
    std::string m_sImageName;
    std::string m_sData;
    int m_nAlpha = 255;
    int m_nFlags = 0;  // bit 0: a matrix was given
    float m_fMatrix[6] = {1, 1, 1, 0, 0, 0};
    plat::ScaledImageCache m_scaled;  // the pictures at the sizes last drawn
};

class _CCustomStyle {
public:
    _CCustomStyle() = default;
    virtual ~_CCustomStyle() = default;
    _CCustomStyle(const _CCustomStyle&) = delete;
    _CCustomStyle& operator=(const _CCustomStyle&) = delete;
    _CCustomStyle(_CCustomStyle&&) noexcept = default;
    _CCustomStyle& operator=(_CCustomStyle&&) noexcept = default;

    // The attribute list and the two alignments.
    void CopyFrom(const _CCustomStyle& other);
    // Alignments, then every attribute appended to the list in document order.
    virtual void Read(const plat::xml::Node& el, const std::string& folder);

    std::vector<CAttrVal> m_arrAttrs;
    int m_nVAlign = 0;
    int m_nAlign = 0;
    plat::Rect m_rcCell, m_rcItem;
    unsigned char m_bVisible = 0;
};

// Value of the first attribute named `name` (ignoring case), or empty.
std::string GetAttrValue(const _CCustomStyle& custom, std::string_view name);

class _CButtonStyle {
public:
    _CButtonStyle() = default;
    virtual ~_CButtonStyle() = default;
    _CButtonStyle(const _CButtonStyle&) = delete;
    _CButtonStyle& operator=(const _CButtonStyle&) = delete;
    _CButtonStyle(_CButtonStyle&&) noexcept = default;
    _CButtonStyle& operator=(_CButtonStyle&&) noexcept = default;

    // Every field but the window; the fill picture is cloned, the caption style inherited.
    void CopyButtonFrom(const _CButtonStyle& other);
    // The fill-and-border part and caption from an element and its "text", "border",
    // "fillshape" and "filltype" children.
    virtual void Read(const plat::xml::Node& el, const std::string& folder, bool bKeep);
    // Darkens a band of the shadow size right of and below rect grown by one pixel.
    void DrawShadow(plat::Canvas& dc, const plat::Rect& rect) const;
    // Fill, border and shadow of the style in rect.
    virtual void PaintFill(plat::Canvas& dc, const plat::Rect& rect);

    std::string m_sId;
    int m_nIndex = 0;
    unsigned char m_bVisible = 0;
    int m_nRoundRect = -1;
    int m_nFillType = -1;  // -1 none, 0 solid, 1 gradient, 2 transparent, 3 picture, 4 hatch
    int m_nVAlign = -1, m_nAlign = -1;
    int m_nAlpha = 255;
    plat::Color m_clrStart = 0xFFFFFF;
    plat::Color m_clrEnd = 0;
    plat::Color m_clrBorder = 0;
    plat::Color m_clrShadow = 0;
    std::string m_sColorStart, m_sColorEnd, m_sBorderColor, m_sShadowColor;
    int m_nHatchType = 0;
    int m_nBorderSize = 0;
    int m_nShadowSize = 0;
    int m_nDirection = -1;
    _CColorRef m_xCorner{8}, m_yCorner{8};
    int m_nXGap = 1, m_nYGap = 1;
    _CTextStyle m_textStyle;
    CDesignImage m_pImage;  // the fill picture; m_pImage.owns() is the element's own flag
    plat::Rect m_rcCell, m_rcItem;
    unsigned char m_bDefined = 0;
    std::string m_sImagePath;
    std::string m_sText;
    std::string m_sFunction;
    plat::Window* m_pWnd = nullptr;  // not owned
    plat::ScaledImageCache m_scaledFill;  // the fill picture at its last drawn size
};

// Buttons of a panel or option: whole records and the current one.
struct CButtonStyles : std::vector<_CBasicPanelStyle> {
    int m_nCurrent = -1;
    // Index of the first button whose command is `text`, or -1.
    int FindByFunction(std::string_view text) const;
    // Index of the first button whose id is `text` (exact), or -1.
    int FindById(std::string_view text) const;
};

class _COptionStyle : public _CButtonStyle {
public:
    _COptionStyle();
    ~_COptionStyle() override;
    _COptionStyle(_COptionStyle&&) noexcept;
    _COptionStyle& operator=(_COptionStyle&&) noexcept;

    void CopyFrom(const _COptionStyle& other);
    // Data, id and the numbered texts, images, buttons and custom elements.
    virtual void ReadOption(const plat::xml::Node& el, const std::string& folder);

    std::vector<_CTextStyle> m_texts;
    std::vector<_CImageStyle> m_images;
    std::vector<_CCustomStyle> m_customs;
    CButtonStyles m_buttons;
    std::string m_sData;
};

using CTxtStyles = std::vector<_CTextStyle>;
using CImgStyles = std::vector<_CImageStyle>;
using CCustomStyles = std::vector<_CCustomStyle>;
using COptStyles = std::vector<_COptionStyle>;

// The feed block of a panel: which feed it shows and the item shown now. The maps are the
// ones "Feeds.xml" holds (store/feeds.h).
using CFeedItem = CFeedMapRec;

class CFeedInfo {
public:
    CFeedInfo();
    virtual ~CFeedInfo();
    CFeedInfo(const CFeedInfo&) = delete;
    CFeedInfo& operator=(const CFeedInfo&) = delete;

    // The values a panel copy carries: map, current item and feed id.
    void CopyFrom(const CFeedInfo& other);
    // Before the feed moves on: drop the plug-in's subscription for the window, then the
    // item's panel and record.
    void ReleaseItem(plat::Window* wnd);
    // The current item's plug-in and plug-in feed; empty when there is no such item.
    std::string GetCurItemPlugin() const;
    std::string GetCurItemData() const;

    CFeedMap* m_pFeedMap = nullptr;  // the frame's, not owned
    int m_nCurItem = 0;
    std::string m_sFeedId;
    std::unique_ptr<_CBasicPanelStyle> m_pItemPanel;
    void* m_pPlugin = nullptr;  // the plug-in host's, not owned
    std::unique_ptr<_CDataRec> m_pItemRec;
    unsigned char m_bFirst = 1;  // the feed cycling's own flag

private:
    const CFeedItem* CurItem() const;
};

class _CBasicPanelStyle : public _CButtonStyle {
public:
    _CBasicPanelStyle();
    ~_CBasicPanelStyle() override;
    _CBasicPanelStyle(_CBasicPanelStyle&&) noexcept;
    _CBasicPanelStyle& operator=(_CBasicPanelStyle&&) noexcept;

    // Makes this panel a deep copy of src; element collections merge by index (entries
    // beyond src's count stay), buttons and cell types are replaced, back panels appended.
    void CopyFrom(const _CBasicPanelStyle& src);
    // The panel-level part back to its defaults.
    void Reset();
    // Forgets the last evaluated result of every size value of the panel, its texts, its
    // layout and its child panels (they are evaluated again at the next layout).
    virtual void ResetSizes();
    // Keeps the record and parameter for the next paint and repaints the panel's window.
    virtual void Refresh(_CDataRec* rec, int param);

    // Fills the panel from its element: the template named by "style", the panel's own
    // attributes and its numbered texts. With a parent its fill part and texts are
    // inherited; bKeep reads over what the panel holds instead of starting afresh.
    virtual void ReadPanel(const plat::xml::Node& el, const std::string& folder,
                           const _CBasicPanelStyle* parent, bool bKeep);

    // Applies "textN.*", "imageN.*" and "optionN.data|textM|imageM" attributes to this
    // panel's and its cell types' existing texts, pictures and options.
    virtual void ReadData(const plat::xml::Node& el, const std::string& folder);
    // The "backpanel" children: one of a known id is read again, others are appended.
    void ReadBackPanels(const plat::xml::Node& el, const std::string& folder);

    // Whether the panel's hide and show conditions let it show now.
    bool IsVisible() const;

    // Painting. offset: its left and top move the element rectangles (which are relative
    // to the panel); result given: measure into it instead of drawing.
    // Colour maps, fill, then the back panels over it.
    virtual void Paint(plat::Canvas& dc, const plat::Rect& rect, _CDataRec* rec = nullptr,
                       int index = 0);
    // The panel as a progress bar filled to part / total; a total of 0 or a part outside
    // 0..total draws the fill only.
    virtual void PaintProgress(plat::Canvas& dc, const plat::Rect& rect, int part, int total);
    virtual void DrawTextElement(_CTextStyle& text, plat::Canvas& dc, const plat::Rect& offset,
                                 _CDataRec* rec, int index, plat::Rect* result, bool scroll);
    virtual void DrawOptionElement(_COptionStyle& option, plat::Canvas& dc,
                                   const plat::Rect& offset, _CDataRec* rec, int index,
                                   plat::Rect* result, bool scroll);
    virtual void DrawImageElement(_CImageStyle& image, plat::Canvas& dc,
                                  const plat::Rect& offset, _CDataRec* rec, int index,
                                  plat::Rect* result, bool scroll);
    virtual void DrawButton(_CBasicPanelStyle& button, plat::Canvas& dc, const plat::Rect& offset,
                            bool selected, _CDataRec* rec, int index, plat::Rect* result,
                            bool scroll);
    virtual void DrawElements(plat::Canvas& dc, const plat::Rect& offset, _CDataRec* rec,
                              int index, plat::Rect* result, bool scroll);

    // Hands a picture of the panel to the player component, which blends it over the video:
    // the bitmap's rows at its depth (24 or 32 bits a pixel, each row padded to 4 bytes) are
    // copied into a picture object of their own and given to the player's RenderBitmapEx as
    // "Global\KetTVPVR_Image" with the block size (rows plus the 20-byte header), the
    // rectangle in the video's pixels and the transparency in per cent. Nothing happens
    // without an attached player; the player's answer is not looked at.
    void RenderToPlayer(const plat::Image& bitmap, int x, int y, int width, int height, int transparency,
                        int bitsPerPixel = 32) const;

    CBackPanel* FindBackPanel(std::string_view name) const;
    // This panel when its id is `name`, else its first back panel of that id.
    _CBasicPanelStyle* FindPanel(std::string_view name);

    CTxtStyles m_texts;
    CImgStyles m_images;
    CCustomStyles m_customs;
    COptStyles m_options;
    CButtonStyles m_buttons;
    std::unique_ptr<_CMediaBarStyle> m_pMediaBar;
    _CDesignStyle m_design;
    std::string m_sTitle, m_sCurTitle;
    std::string m_sName;
    std::string m_sDesc;
    std::string m_sModule;
    std::string m_sOnSet, m_sOnSelect;
    std::string m_sHideWhen, m_sShowWhen;
    std::string m_sRightPanel, m_sLeftPanel, m_sUpPanel, m_sDownPanel;
    std::string m_sStyle;
    std::string m_sDataName;
    int m_nDataCountPos = 3;
    unsigned char m_bPanelBackPanel = 0;
    unsigned char m_bAutoHide = 0, m_bAutoShow = 0, m_bAutoSize = 0;
    int m_nSpot = 0;
    int m_nScrollPos = 1, m_nScrollPosAlign = 0;
    int m_nSlideFrom = 0;
    uint32_t m_nFlags = 0;
    double m_dZoom = 0;
    int m_nAnimate = 0;  // 0 none, 1 zoom, 2 slide, 3 rotate
    _CDataRec* m_pDataRec = nullptr;  // not owned
    int m_nDataParam = 0;
    std::string m_sFeedId;
    std::unique_ptr<CFeedInfo> m_pFeedInfo;
    std::vector<std::unique_ptr<CBackPanel>> m_backPanels;
    std::vector<std::unique_ptr<_CBasicPanelStyle>> m_cellTypes;
    unsigned char m_bLayoutFailLogged = 0;  // a failing layout is logged once per panel
    // Pictures ReadData handed to image elements that do not own them.
    std::vector<std::shared_ptr<plat::Image>> m_dataImages;
};

class _CMediaBarStyle : public _CBasicPanelStyle {
public:
    // The bar in its own rectangle, without a record (rect, rec and index are not used).
    void Paint(plat::Canvas& dc, const plat::Rect& rect, _CDataRec* rec = nullptr,
               int index = 0) override;
    // The bar, then with a record its progress from "[%barcurrent%]" of "[%bartotal%]".
    void DrawElements(plat::Canvas& dc, const plat::Rect& offset, _CDataRec* rec, int index,
                      plat::Rect* result, bool scroll) override;

private:
    // Shows the first text (or image) in the first cell and lays the bar out; false when
    // the layout has no first cell.
    bool Prepare();
};

class CBackPanel : public _CBasicPanelStyle {
public:
    // Places the panel by its size expressions against ref (moved down by the current view
    // rectangle's top) and paints it with its texts and images.
    void Draw(plat::Canvas& dc, const plat::Rect& ref, _CViewPanel* view);

    // The panel and its four size expressions.
    void CopyBackFrom(const CBackPanel& src);
    // The panel, then its four size expressions.
    void ReadSize(const plat::xml::Node& el, const std::string& folder);

    _CColorRef m_left, m_top, m_width, m_height;
};

// One picked entry of a line's pick list.
struct _CLineId {
    int m_nId = 0;
    std::string m_sText;
    std::string m_sImage;
    std::string m_sId;
};

struct _CLineIdList {
    int m_nValue = 1;
    unsigned char m_bDisplay = 1;
    std::string m_sFunction;
    std::string m_sText;
    std::vector<_CLineId> m_ids;
};

class _CMenuLine {
public:
    _CMenuLine();
    virtual ~_CMenuLine();
    _CMenuLine(const _CMenuLine&) = delete;
    _CMenuLine& operator=(const _CMenuLine&) = delete;

    // Texts, values and size expressions: what a line carries besides its sub-records.
    void CopyValuesFrom(const _CMenuLine& src);

    int m_nLineId = 0;  // unique among the lines read while the shell runs
    std::string m_sId, m_sModuleId, m_sText, m_sFunction, m_sModule;
    int m_nGroup = 0;
    int m_nReserved = 0;
    _CColorRef m_left, m_top, m_width, m_height;
    int m_nVAlign = 0, m_nAlign = 0;
    std::string m_sOnHover, m_sOnSet, m_sStyle;
    std::unique_ptr<_CMenuStyle> m_pSubMenu;
    std::unique_ptr<_CMenuStyle> m_pLeftMenu;
    std::unique_ptr<_CLineIdList> m_pPickList;
    // What the line opens: a menu style, or a program list for group 10.
    std::variant<std::monostate, std::unique_ptr<_CMenuStyle>, std::unique_ptr<_CProgParams>>
        m_pTarget;
    _CBasicPanelStyle m_button, m_selButton;
};

class _CMenuStyle : public _CBasicPanelStyle {
public:
    _CMenuStyle();
    ~_CMenuStyle() override;
    _CMenuStyle(_CMenuStyle&&) noexcept;
    _CMenuStyle& operator=(_CMenuStyle&&) noexcept;

    void CopyMenuFrom(const _CMenuStyle& src);
    // The panel's sizes, its line looks' and every line's, sub-menus included.
    void ResetSizes() override;
    // Reads the menu, its looks and its lines; with a template (mode 1) the template's
    // menu is the start. Lines keep their order.
    virtual void ReadStyle(const plat::xml::Node& el, const std::string& folder,
                           const _CViewPanel* templ, int mode);
    // First line of that id (exact); null for an empty id.
    _CMenuLine* FindLine(std::string_view id) const;
    // Writes the menu's look and one "menuline" per line (with sub-menus and programs)
    // into el, in the form ReadStyle reads. A sub-menu line loses its command here.
    void WriteMenu(plat::xml::Document& doc, plat::xml::Node el);

    std::string m_sMenuTitle, m_sDesignFile, m_sLineStyle, m_sDesignView, m_sSecDesignView;
    std::string m_sMenuAttr1, m_sMenuAttr2, m_sMenuAttr3;  // further menu attributes
    _CBasicPanelStyle m_button, m_selButton;
    int m_bHorizontal = 0;
    std::vector<std::unique_ptr<_CMenuLine>> m_lines;
};

// A deep copy of a line: values, looks, sub-menus, pick list and target.
void CopyMenuLine(_CMenuLine& dst, const _CMenuLine& src);

class _CViewPanel : public _CBasicPanelStyle {
public:
    _CViewPanel();
    ~_CViewPanel() override;
    _CViewPanel(_CViewPanel&&) noexcept;
    _CViewPanel& operator=(_CViewPanel&&) noexcept;

    // A view made from a template: everything but the current indexes, the TV flag, the
    // kept element and the file fields.
    void CopyViewFrom(const _CViewPanel& src);
    // First panel with the id (exact), searched through the parts the view shows.
    _CBasicPanelStyle* FindPanel(std::string_view id);
    // Value of the first setting named `name` (ignoring case); empty when none.
    const std::string& GetAttr(std::string_view name) const;
    // Reads a view (mode 0) or a view template (mode 1) from its element; the parts it
    // holds are numbered in reading order.
    void ReadView(const plat::xml::Node& el, const std::string& folder, int mode);
    // Points every layout cell at the view's part of its kind (a part that does not exist
    // leaves the cell pointing at nothing).
    void RelinkLayout();

    _CMenuStyle m_menu;
    _CBasicPanelStyle m_title;
    std::vector<_CBasicPanelStyle> m_details;
    std::vector<_CBasicPanelStyle> m_viewButtons;
    std::vector<_CBasicPanelStyle> m_mainPanels;
    std::vector<_CBasicPanelStyle> m_dataPanels;
    std::vector<std::unique_ptr<_CMenuStyle>> m_menuBars;
    _CBasicPanelStyle m_videoImage;
    _CBasicPanelStyle m_tvPanel;
    int m_nViewType = 0;
    int m_nMainPanel = 0, m_nDataPanel = 0;
    unsigned char m_bShowsTV = 0;
    _CColorRef m_captureArea[4];
    std::vector<CAttrVal> m_settings;
    std::string m_sSourceFile;
    std::string m_sDesign;
    int64_t m_ftFile = 0;
    std::unique_ptr<plat::xml::Document> m_pPendingNode;
    std::string m_sPendingFolder;
};
