/*
 * Supplies the numbers and plain records that pass between dialog templates, controls and their
 * parents. A template row or Control::create packs style bits into one 32-bit word, and the
 * control reads them back by mask or by single bit, depending on the group. Events travel the
 * other way: small codes go out with WM_COMMAND or the scroll messages, negative ones with
 * WM_NOTIFY in a record that begins with NMHDR. Values repeat from one kind of control to another,
 * so a style or code has meaning only together with the control it belongs to.
 */
#pragma once
// Control styles, notification codes and notification records. The numbers are the ones
// the suite's dialog code and templates use, so they never change.
#include <cstdint>
#include <string>

#include "plat/gfx/color.h"
#include "plat/gfx/geometry.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"

namespace plat {

// Dialog results and the standard control ids.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
constexpr int IDCLOSE = 8;
constexpr int IDHELP = 9;
// ControlTemplate uses this as its default id, so several controls of one dialog may carry it; a
// lookup by id cannot tell them apart.
constexpr int IDC_STATIC = -1;
// Property sheet and wizard buttons.
constexpr int ID_APPLY_NOW = 0x3021;
constexpr int ID_WIZBACK = 0x3023;
constexpr int ID_WIZNEXT = 0x3024;
constexpr int ID_WIZFINISH = 0x3025;

// Dialog messages.
constexpr MessageId DM_GETDEFID = WM_USER + 0;
// Both messages start at WM_USER, so a dialog class that numbers its own messages from WM_USER + 0
// or + 1 would collide with them.
constexpr MessageId DM_SETDEFID = WM_USER + 1;
constexpr WParam DC_HASDEFID = 0x534B;
// Colour questions a control asks its parent before painting (wParam: CtlColor*, lParam:
// the control's handle; a non-zero answer means the record was filled).
constexpr MessageId WM_CTLCOLORMSGBOX = 0x0132;
constexpr MessageId WM_CTLCOLOREDIT = 0x0133;
constexpr MessageId WM_CTLCOLORLISTBOX = 0x0134;
constexpr MessageId WM_CTLCOLORBTN = 0x0135;
constexpr MessageId WM_CTLCOLORDLG = 0x0136;
constexpr MessageId WM_CTLCOLORSCROLLBAR = 0x0137;
constexpr MessageId WM_CTLCOLORSTATIC = 0x0138;
struct CtlColor {
    // The flags are separate from the colours because 0 is itself a usable colour and cannot stand
    // for "not set".
    bool setText = false;
    Color text = 0;
    bool setBack = false;
    Color back = 0;
};

// Window style used by dialogs' controls.
constexpr uint32_t WS_GROUP = 0x00020000;
constexpr uint32_t WS_TABSTOP = 0x00010000;
// The WS_ bits here lie above the low 16 bits, while the control styles below stay within them, so
// the two can be joined with | without clashing.
constexpr uint32_t WS_VSCROLL = 0x00200000;
constexpr uint32_t WS_HSCROLL = 0x00100000;
constexpr uint32_t WS_DLGFRAME = 0x00400000;

// Dialog styles.
constexpr uint32_t DS_SETFONT = 0x40;
constexpr uint32_t DS_MODALFRAME = 0x80;
constexpr uint32_t DS_CENTER = 0x0800;
constexpr uint32_t DS_CONTROL = 0x0400;

// Static controls.
constexpr uint32_t SS_LEFT = 0x0;
constexpr uint32_t SS_CENTER = 0x1;
constexpr uint32_t SS_RIGHT = 0x2;
constexpr uint32_t SS_ICON = 0x3;
constexpr uint32_t SS_BITMAP = 0xE;
// The low five bits hold one number, not flags: SS_ICON (3) equals SS_CENTER | SS_RIGHT. Mask
// first, then compare: SS_NOTIFY | SS_BITMAP is 0x10E, and 0x10E & 0x1F gives 0xE, SS_BITMAP.
constexpr uint32_t SS_TYPEMASK = 0x1F;
constexpr uint32_t SS_NOTIFY = 0x100;
constexpr uint32_t SS_SUNKEN = 0x1000;
constexpr int STN_CLICKED = 0;
constexpr int STN_DBLCLK = 1;

// Buttons.
constexpr uint32_t BS_PUSHBUTTON = 0x0;
constexpr uint32_t BS_DEFPUSHBUTTON = 0x1;
constexpr uint32_t BS_CHECKBOX = 0x2;
constexpr uint32_t BS_AUTOCHECKBOX = 0x3;
constexpr uint32_t BS_RADIOBUTTON = 0x4;
constexpr uint32_t BS_3STATE = 0x5;
constexpr uint32_t BS_AUTO3STATE = 0x6;
constexpr uint32_t BS_GROUPBOX = 0x7;
constexpr uint32_t BS_AUTORADIOBUTTON = 0x9;
constexpr uint32_t BS_OWNERDRAW = 0xB;
// Button types are numbers too, so Button::buttonType masks before comparing. BS_AUTOCHECKBOX (3)
// contains the bit of BS_DEFPUSHBUTTON (1), and a plain bit test would take an automatic check box
// for a default button.
constexpr uint32_t BS_TYPEMASK = 0xF;
constexpr uint32_t BS_PUSHLIKE = 0x1000;
constexpr uint32_t BS_MULTILINE = 0x2000;
constexpr int BN_CLICKED = 0;
constexpr int BN_DOUBLECLICKED = 5;
constexpr int BST_UNCHECKED = 0;
constexpr int BST_CHECKED = 1;
constexpr int BST_INDETERMINATE = 2;

// Edits.
constexpr uint32_t ES_LEFT = 0x0;
constexpr uint32_t ES_CENTER = 0x1;
constexpr uint32_t ES_RIGHT = 0x2;
constexpr uint32_t ES_MULTILINE = 0x4;
constexpr uint32_t ES_UPPERCASE = 0x8;
constexpr uint32_t ES_LOWERCASE = 0x10;
constexpr uint32_t ES_PASSWORD = 0x20;
constexpr uint32_t ES_AUTOVSCROLL = 0x40;
constexpr uint32_t ES_AUTOHSCROLL = 0x80;
constexpr uint32_t ES_READONLY = 0x800;
constexpr uint32_t ES_WANTRETURN = 0x1000;
constexpr uint32_t ES_NUMBER = 0x2000;
constexpr int EN_SETFOCUS = 0x100;
constexpr int EN_KILLFOCUS = 0x200;
// The parent's procedure runs during the send, so a handler that sets the text of the same edit
// can be entered again before it returns.
constexpr int EN_CHANGE = 0x300;
constexpr int EN_MAXTEXT = 0x501;

// Combo boxes.
constexpr uint32_t CBS_SIMPLE = 0x1;
constexpr uint32_t CBS_DROPDOWN = 0x2;
// Equals CBS_SIMPLE | CBS_DROPDOWN, so the three kinds are told apart by comparing the low two
// bits as a whole.
constexpr uint32_t CBS_DROPDOWNLIST = 0x3;
constexpr uint32_t CBS_SORT = 0x100;
constexpr int CBN_SELCHANGE = 1;
constexpr int CBN_DBLCLK = 2;
constexpr int CBN_SETFOCUS = 3;
constexpr int CBN_KILLFOCUS = 4;
constexpr int CBN_EDITCHANGE = 5;
constexpr int CBN_DROPDOWN = 7;
constexpr int CBN_CLOSEUP = 8;
// Index 0 is a valid entry, so results are compared with this value and not tested for zero.
constexpr int CB_ERR = -1;

// List boxes.
constexpr uint32_t LBS_NOTIFY = 0x1;
constexpr uint32_t LBS_SORT = 0x2;
constexpr uint32_t LBS_MULTIPLESEL = 0x8;
constexpr uint32_t LBS_EXTENDEDSEL = 0x800;
constexpr int LBN_SELCHANGE = 1;
constexpr int LBN_DBLCLK = 2;
constexpr int LB_ERR = -1;

// Report lists (list views).
constexpr uint32_t LVS_REPORT = 0x1;
constexpr uint32_t LVS_SINGLESEL = 0x4;
constexpr uint32_t LVS_OWNERDRAWFIXED = 0x400;
constexpr uint32_t LVS_SHOWSELALWAYS = 0x8;
constexpr uint32_t LVS_NOSORTHEADER = 0x8000;
constexpr uint32_t LVS_NOCOLUMNHEADER = 0x4000;
// Extended list styles live in their own word, set through ListView::setExtendedStyle. Their
// values repeat ordinary ones: LVS_EX_CHECKBOXES and LVS_SINGLESEL are both 0x4, so a bit put in
// the wrong word silently means something else.
constexpr uint32_t LVS_EX_GRIDLINES = 0x1;
constexpr uint32_t LVS_EX_CHECKBOXES = 0x4;
constexpr uint32_t LVS_EX_FULLROWSELECT = 0x20;
constexpr uint32_t LVIS_FOCUSED = 0x1;
constexpr uint32_t LVIS_SELECTED = 0x2;
constexpr uint32_t LVIS_STATEIMAGEMASK = 0xF000;
// Moves a state image index into bits 12 to 15, where LVIS_STATEIMAGEMASK selects it: 1
// (unchecked) gives 0x1000, 2 (checked) gives 0x2000. Only 0 to 15 fit; 16 would give 0x10000,
// outside the mask.
constexpr uint32_t indexToStateImageMask(int i) { return static_cast<uint32_t>(i) << 12; }
constexpr uint32_t LVIF_TEXT = 0x1;
constexpr uint32_t LVIF_IMAGE = 0x2;
constexpr uint32_t LVIF_PARAM = 0x4;
constexpr uint32_t LVIF_STATE = 0x8;
constexpr uint32_t LVCFMT_LEFT = 0x0;
constexpr uint32_t LVCFMT_RIGHT = 0x1;
constexpr uint32_t LVCFMT_CENTER = 0x2;
constexpr uint32_t LVHT_NOWHERE = 0x1;
constexpr uint32_t LVHT_ONITEMICON = 0x2;
constexpr uint32_t LVHT_ONITEMLABEL = 0x4;
constexpr uint32_t LVHT_ONITEMSTATEICON = 0x8;
// A union of the three item parts, so test it with & and not with ==.
constexpr uint32_t LVHT_ONITEM = LVHT_ONITEMICON | LVHT_ONITEMLABEL | LVHT_ONITEMSTATEICON;
constexpr uint32_t LVNI_SELECTED = 0x2;

// Trees.
constexpr uint32_t TVS_HASBUTTONS = 0x1;
constexpr uint32_t TVS_HASLINES = 0x2;
constexpr uint32_t TVS_LINESATROOT = 0x4;
constexpr uint32_t TVS_SHOWSELALWAYS = 0x20;
constexpr uint32_t TVS_CHECKBOXES = 0x100;
constexpr uint32_t TVS_FULLROWSELECT = 0x1000;
constexpr int TVE_COLLAPSE = 0x1;
constexpr int TVE_EXPAND = 0x2;
constexpr int TVC_UNKNOWN = 0x0;
// Shares its value with TVE_COLLAPSE; which set a tree record's action belongs to follows from the
// notification code.
constexpr int TVC_BYMOUSE = 0x1;
constexpr int TVC_BYKEYBOARD = 0x2;

// Sliders (track bars) and their scroll codes.
constexpr uint32_t TBS_HORZ = 0x0;
constexpr uint32_t TBS_VERT = 0x2;
constexpr uint32_t TBS_AUTOTICKS = 0x1;
constexpr uint32_t TBS_NOTICKS = 0x10;
constexpr int TB_LINEUP = 0;
constexpr int TB_LINEDOWN = 1;
constexpr int TB_PAGEUP = 2;
constexpr int TB_PAGEDOWN = 3;
constexpr int TB_THUMBPOSITION = 4;
constexpr int TB_THUMBTRACK = 5;
constexpr int TB_TOP = 6;
constexpr int TB_BOTTOM = 7;
constexpr int TB_ENDTRACK = 8;
// Same numbers as TB_THUMBPOSITION and TB_ENDTRACK, so a scroll handler serving both sliders and
// spins tells them apart by the handle in lParam.
constexpr int SB_THUMBPOSITION = 4;
constexpr int SB_ENDSCROLL = 8;

// Spin (up-down) controls.
constexpr uint32_t UDS_WRAP = 0x1;
constexpr uint32_t UDS_SETBUDDYINT = 0x2;
constexpr uint32_t UDS_ALIGNRIGHT = 0x4;
constexpr uint32_t UDS_AUTOBUDDY = 0x10;
constexpr uint32_t UDS_ARROWKEYS = 0x20;
constexpr uint32_t UDS_HORZ = 0x40;
constexpr uint32_t UDS_NOTHOUSANDS = 0x80;

// Progress bars.
constexpr uint32_t PBS_SMOOTH = 0x1;
constexpr uint32_t PBS_VERTICAL = 0x4;

// Date-time pickers.
constexpr uint32_t DTS_SHORTDATEFORMAT = 0x0;
constexpr uint32_t DTS_UPDOWN = 0x1;
constexpr uint32_t DTS_SHOWNONE = 0x2;
constexpr uint32_t DTS_LONGDATEFORMAT = 0x4;
// Includes the DTS_UPDOWN bit (0x9 = 0x8 | 0x1), so a test for DTS_UPDOWN alone is also true for
// time pickers.
constexpr uint32_t DTS_TIMEFORMAT = 0x9;

// Notification codes of WM_NOTIFY.
constexpr int NM_FIRST = 0;
constexpr int NM_CLICK = NM_FIRST - 2;
constexpr int NM_DBLCLK = NM_FIRST - 3;
constexpr int NM_RETURN = NM_FIRST - 4;
constexpr int NM_RCLICK = NM_FIRST - 5;
constexpr int NM_RDBLCLK = NM_FIRST - 6;
constexpr int NM_SETFOCUS = NM_FIRST - 7;
constexpr int NM_KILLFOCUS = NM_FIRST - 8;
constexpr int NM_CUSTOMDRAW = NM_FIRST - 12;
// Each family counts down from its own base, which keeps the codes distinct across controls:
// LVN_KEYDOWN is -155, still clear of PSN_FIRST at -200.
constexpr int LVN_FIRST = -100;
constexpr int LVN_ITEMCHANGING = LVN_FIRST - 0;
constexpr int LVN_ITEMCHANGED = LVN_FIRST - 1;
constexpr int LVN_DELETEITEM = LVN_FIRST - 3;
constexpr int LVN_COLUMNCLICK = LVN_FIRST - 8;
constexpr int LVN_KEYDOWN = LVN_FIRST - 55;
constexpr int PSN_FIRST = -200;
constexpr int PSN_SETACTIVE = PSN_FIRST - 0;
constexpr int PSN_KILLACTIVE = PSN_FIRST - 1;
constexpr int PSN_APPLY = PSN_FIRST - 2;
constexpr int PSN_RESET = PSN_FIRST - 3;
constexpr int PSN_WIZBACK = PSN_FIRST - 6;
constexpr int PSN_WIZNEXT = PSN_FIRST - 7;
constexpr int PSN_WIZFINISH = PSN_FIRST - 8;
constexpr int TVN_FIRST = -400;
constexpr int TVN_SELCHANGING = TVN_FIRST - 1;
constexpr int TVN_SELCHANGED = TVN_FIRST - 2;
constexpr int TVN_ITEMEXPANDING = TVN_FIRST - 5;
constexpr int TVN_ITEMEXPANDED = TVN_FIRST - 6;
constexpr int TCN_FIRST = -550;
// The order is the reverse of the tree's: here the "changed" code comes first (-551) and the
// "changing" one second (-552).
constexpr int TCN_SELCHANGE = TCN_FIRST - 1;
constexpr int TCN_SELCHANGING = TCN_FIRST - 2;
constexpr int UDN_FIRST = -721;
constexpr int UDN_DELTAPOS = UDN_FIRST - 1;
constexpr int DTN_FIRST = -760;
// Counts up from its base, unlike the other families, giving -759.
constexpr int DTN_DATETIMECHANGE = DTN_FIRST + 1;

// Custom-draw stages and answers (NM_CUSTOMDRAW of report lists).
constexpr uint32_t CDDS_PREPAINT = 0x1;
constexpr uint32_t CDDS_ITEM = 0x10000;
// Holds the CDDS_PREPAINT bit as well (0x10001), so compare the whole stage with ==; testing that
// bit alone would match both the list's stage and the row's.
constexpr uint32_t CDDS_ITEMPREPAINT = CDDS_ITEM | CDDS_PREPAINT;
constexpr LResult CDRF_DODEFAULT = 0x0;
constexpr LResult CDRF_NEWFONT = 0x2;
constexpr LResult CDRF_NOTIFYITEMDRAW = 0x20;
constexpr Color CLR_DEFAULT = 0xFF000000;

// --- records carried by WM_NOTIFY (lParam points at them during the send) ------------------
struct NMHDR {
    // The header is the first member of each notification record, so a receiver can read lParam as
    // NMHDR, look at code, and only then treat it as the fuller record.
    WindowHandle hwndFrom = kNoWindow;
    uintptr_t idFrom = 0;
    int code = 0;
};
struct NMITEMACTIVATE {
    NMHDR hdr;
    int iItem = -1;
    int iSubItem = 0;
    uint32_t uNewState = 0;
    uint32_t uOldState = 0;
    uint32_t uChanged = 0;
    Point ptAction;
    int64_t lParam = 0;
    uint32_t uKeyFlags = 0;
};
struct NMLISTVIEW {
    NMHDR hdr;
    int iItem = -1;
    int iSubItem = 0;
    uint32_t uNewState = 0;
    uint32_t uOldState = 0;
    uint32_t uChanged = 0;
    Point ptAction;
    int64_t lParam = 0;
};
struct NMLVKEYDOWN {
    NMHDR hdr;
    uint16_t wVKey = 0;
    uint32_t flags = 0;
};
struct NMLVCUSTOMDRAW {
    NMHDR hdr;
    uint32_t dwDrawStage = 0;
    uintptr_t dwItemSpec = 0;  // the row
    int64_t lItemlParam = 0;
    // These two carry the handler's answer back: it writes them into the sender's record during
    // the send, and a field left at CLR_DEFAULT asks for the usual colour.
    Color clrText = CLR_DEFAULT;
    Color clrTextBk = CLR_DEFAULT;
    int iSubItem = 0;
};
using TreeItem = uintptr_t;  // 0: none
// The three markers sit at the very top of the integer range (ending in 0000, 0001 and 0002),
// apart from 0, which means no item.
constexpr TreeItem TVI_ROOT = ~static_cast<uintptr_t>(0x0FFFF);
constexpr TreeItem TVI_FIRST = ~static_cast<uintptr_t>(0x0FFFE);
constexpr TreeItem TVI_LAST = ~static_cast<uintptr_t>(0x0FFFD);
struct TVITEM {
    TreeItem hItem = 0;
    uint32_t state = 0;
    // The record owns its copy of the text, but a handler that needs it after the send must copy
    // it, since the record itself lasts no longer.
    std::string text;
    int iImage = -1;
    int64_t lParam = 0;
};
struct NMTREEVIEW {
    NMHDR hdr;
    int action = 0;
    TVITEM itemOld;
    TVITEM itemNew;
    Point ptDrag;
};
struct NMUPDOWN {
    NMHDR hdr;
    int iPos = 0;
    int iDelta = 0;
};
struct PSHNOTIFY {
    NMHDR hdr;
    int64_t lParam = 0;
};

} // namespace plat
