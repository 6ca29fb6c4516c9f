/*
 * Gives senders and window procedures one vocabulary: fixed-width types for a message id, its two
 * parameters and its result, the constants that fill them, and small helpers that pack two 16-bit
 * halves into a parameter and take them out again. A sender builds a parameter with makeWParam or
 * makeLParam; the receiver splits it with loWord and hiWord, or with the signed forms where a half
 * can be negative. The FIRST and LAST names bound inclusive id ranges, the form peekMessage and
 * purgeMessages accept. It is all constexpr and holds no state, so values work as case labels and
 * in constant expressions.
 */
#pragma once
// Window message numbers, virtual-key codes, mouse-key flags and application-command
// codes. The values are the ones the suite's key maps, records and peers store, so they
// must never change. The suite's own messages are relative to WM_USER and WM_APP.
#include <cstdint>

namespace plat {

using MessageId = uint32_t;
using WParam = uint64_t;
using LParam = int64_t;
using LResult = int64_t;

// Standard window messages.
constexpr MessageId WM_NULL = 0x0000;
constexpr MessageId WM_CREATE = 0x0001;
constexpr MessageId WM_DESTROY = 0x0002;
constexpr MessageId WM_MOVE = 0x0003;
constexpr MessageId WM_SIZE = 0x0005;
constexpr MessageId WM_ACTIVATE = 0x0006;
constexpr MessageId WM_SETFOCUS = 0x0007;
constexpr MessageId WM_KILLFOCUS = 0x0008;
constexpr MessageId WM_ENABLE = 0x000A;
constexpr MessageId WM_SETTEXT = 0x000C;
constexpr MessageId WM_GETTEXT = 0x000D;
constexpr MessageId WM_PAINT = 0x000F;
constexpr MessageId WM_CLOSE = 0x0010;
// Ends loops instead of being handled as window work. getMessage returns false both for this id
// and on a time-out, so the caller tells them apart by the message field: WM_QUIT here, WM_NULL
// there.
constexpr MessageId WM_QUIT = 0x0012;
constexpr MessageId WM_ERASEBKGND = 0x0014;
constexpr MessageId WM_SHOWWINDOW = 0x0018;
constexpr MessageId WM_ACTIVATEAPP = 0x001C;
constexpr MessageId WM_SETCURSOR = 0x0020;
constexpr MessageId WM_MOUSEACTIVATE = 0x0021;
constexpr MessageId WM_GETMINMAXINFO = 0x0024;
constexpr MessageId WM_WINDOWPOSCHANGING = 0x0046;
constexpr MessageId WM_WINDOWPOSCHANGED = 0x0047;
constexpr MessageId WM_COPYDATA = 0x004A;
constexpr MessageId WM_NOTIFY = 0x004E;
constexpr MessageId WM_NCDESTROY = 0x0082;
constexpr MessageId WM_NCCALCSIZE = 0x0083;
constexpr MessageId WM_NCHITTEST = 0x0084;
constexpr MessageId WM_NCPAINT = 0x0085;
// The non-client mouse ids keep the order of the client ones, 0x0160 lower: WM_NCLBUTTONDOWN
// 0x00A1 pairs with WM_LBUTTONDOWN 0x0201. They lie outside WM_MOUSEFIRST..WM_MOUSELAST, so a
// filter on that range misses them.
constexpr MessageId WM_NCMOUSEMOVE = 0x00A0;
constexpr MessageId WM_NCLBUTTONDOWN = 0x00A1;
constexpr MessageId WM_NCLBUTTONUP = 0x00A2;
constexpr MessageId WM_NCLBUTTONDBLCLK = 0x00A3;
constexpr MessageId WM_NCRBUTTONDOWN = 0x00A4;
constexpr MessageId WM_NCRBUTTONUP = 0x00A5;
constexpr MessageId WM_INPUT = 0x00FF;
// Lower bound of the keyboard range and equal to WM_KEYDOWN, so the two cannot both be case labels
// in one switch.
constexpr MessageId WM_KEYFIRST = 0x0100;
constexpr MessageId WM_KEYDOWN = 0x0100;
constexpr MessageId WM_KEYUP = 0x0101;
// Carries one UTF-16 unit, so a character above 0xFFFF takes two messages: U+1F600 comes as
// 0xD83D, then 0xDE00. A handler that collects text must join the pair.
constexpr MessageId WM_CHAR = 0x0102;
constexpr MessageId WM_DEADCHAR = 0x0103;
// The four system forms are the plain ids plus 4: 0x0100 becomes 0x0104, and WM_CHAR 0x0102
// becomes WM_SYSCHAR 0x0106, which translateMessage posts when Alt is held.
constexpr MessageId WM_SYSKEYDOWN = 0x0104;
constexpr MessageId WM_SYSKEYUP = 0x0105;
constexpr MessageId WM_SYSCHAR = 0x0106;
constexpr MessageId WM_SYSDEADCHAR = 0x0107;
// Inclusive upper bound, one above WM_SYSDEADCHAR. Purging WM_KEYFIRST..WM_KEYLAST therefore
// removes queued characters as well as key presses and releases.
constexpr MessageId WM_KEYLAST = 0x0108;
constexpr MessageId WM_INITDIALOG = 0x0110;
constexpr MessageId WM_COMMAND = 0x0111;
constexpr MessageId WM_SYSCOMMAND = 0x0112;
constexpr MessageId WM_TIMER = 0x0113;
constexpr MessageId WM_HSCROLL = 0x0114;
constexpr MessageId WM_VSCROLL = 0x0115;
// Numerically this belongs between WM_SHOWWINDOW and WM_ACTIVATEAPP; a range around the scroll
// messages does not include it.
constexpr MessageId WM_CTLCOLOR = 0x0019;
// Hit-test codes (WM_NCHITTEST's result, the non-client mouse messages' wParam).
constexpr int HTNOWHERE = 0;
constexpr int HTCLIENT = 1;
constexpr int HTCAPTION = 2;
// The eight codes from here to HTBOTTOMRIGHT follow the order of the WMSZ values, 9 higher: HTLEFT
// 10 matches WMSZ_LEFT 1 and HTBOTTOMRIGHT 17 matches WMSZ_BOTTOMRIGHT 8. Renumbering either set
// breaks that relation. HTBORDER, 18, has no WMSZ partner.
constexpr int HTLEFT = 10;
constexpr int HTRIGHT = 11;
constexpr int HTTOP = 12;
constexpr int HTTOPLEFT = 13;
constexpr int HTTOPRIGHT = 14;
constexpr int HTBOTTOM = 15;
constexpr int HTBOTTOMLEFT = 16;
constexpr int HTBOTTOMRIGHT = 17;
constexpr int HTBORDER = 18;
constexpr MessageId WM_MOUSEFIRST = 0x0200;
constexpr MessageId WM_MOUSEMOVE = 0x0200;
constexpr MessageId WM_LBUTTONDOWN = 0x0201;
constexpr MessageId WM_LBUTTONUP = 0x0202;
constexpr MessageId WM_LBUTTONDBLCLK = 0x0203;
constexpr MessageId WM_RBUTTONDOWN = 0x0204;
constexpr MessageId WM_RBUTTONUP = 0x0205;
constexpr MessageId WM_RBUTTONDBLCLK = 0x0206;
constexpr MessageId WM_MBUTTONDOWN = 0x0207;
constexpr MessageId WM_MBUTTONUP = 0x0208;
constexpr MessageId WM_MBUTTONDBLCLK = 0x0209;
constexpr MessageId WM_MOUSEWHEEL = 0x020A;
constexpr MessageId WM_XBUTTONDOWN = 0x020B;
constexpr MessageId WM_XBUTTONUP = 0x020C;
constexpr MessageId WM_XBUTTONDBLCLK = 0x020D;
// Shares its value with WM_XBUTTONDBLCLK. The range takes in the wheel, but not WM_CAPTURECHANGED,
// WM_MOUSEHOVER or WM_MOUSELEAVE, which have higher ids.
constexpr MessageId WM_MOUSELAST = 0x020D;
constexpr MessageId WM_SIZING = 0x0214;
constexpr MessageId WM_CAPTURECHANGED = 0x0215;
constexpr MessageId WM_POWERBROADCAST = 0x0218;
constexpr MessageId WM_DEVICECHANGE = 0x0219;
// Files dropped on a window that accepts them (WS_EX_ACCEPTFILES); wParam: the drop handle.
constexpr MessageId WM_DROPFILES = 0x0233;
constexpr MessageId WM_MOUSEHOVER = 0x02A1;
constexpr MessageId WM_MOUSELEAVE = 0x02A3;
// Unhandled at a top-level window, it goes on to the thread's WH_SHELL hooks as HSHELL_APPCOMMAND
// with the same long parameter.
constexpr MessageId WM_APPCOMMAND = 0x0319;
// Offsets from here must stay below 0x7C00, or the id runs into the WM_APP range.
constexpr MessageId WM_USER = 0x0400;
// An offset of 0x4001 from here would give 0xC001, which is WM_PLAT_TASK, so offsets must stay
// below that.
constexpr MessageId WM_APP = 0x8000;
// Messages of the platform layer itself (the range of registered messages).
constexpr MessageId WM_PLAT_TASK = 0xC001;  // a function run on the window's/thread's loop
// A child of another process has a new frame, position or visibility (wParam = the child,
// lParam = its surface generation, 0 = it left). Handled by the layer, never by windows.
constexpr MessageId WM_PLAT_CHILD_FRAME = 0xC002;

// WM_SIZING: the edge of the window that moves.
constexpr WParam WMSZ_LEFT = 1;
constexpr WParam WMSZ_RIGHT = 2;
constexpr WParam WMSZ_TOP = 3;
// A corner is the sum of its two edges (3 + 1 here, 6 + 2 for the bottom right), but these are not
// bit flags: WMSZ_TOP is 3, which has the bits of both left and right set. Compare for equality
// rather than masking.
constexpr WParam WMSZ_TOPLEFT = 4;
constexpr WParam WMSZ_TOPRIGHT = 5;
constexpr WParam WMSZ_BOTTOM = 6;
constexpr WParam WMSZ_BOTTOMLEFT = 7;
constexpr WParam WMSZ_BOTTOMRIGHT = 8;

// WM_SIZE kinds.
constexpr WParam SIZE_RESTORED = 0;
constexpr WParam SIZE_MINIMIZED = 1;
constexpr WParam SIZE_MAXIMIZED = 2;

// Mouse-key flags in the word parameter of mouse messages.
constexpr WParam MK_LBUTTON = 0x0001;
// Each flag is a bit of its own, so they combine with |: left button plus Control is 0x0009. All
// seven together make 0x7F and fit in the low word, leaving the high word free.
constexpr WParam MK_RBUTTON = 0x0002;
constexpr WParam MK_SHIFT = 0x0004;
constexpr WParam MK_CONTROL = 0x0008;
constexpr WParam MK_MBUTTON = 0x0010;
constexpr WParam MK_XBUTTON1 = 0x0020;
constexpr WParam MK_XBUTTON2 = 0x0040;
// Signed, so dividing a signed wheel distance keeps its direction: -240 / WHEEL_DELTA is -2. As an
// unsigned 64-bit WParam it would turn the negative distance into a huge number.
constexpr int WHEEL_DELTA = 120;

// Virtual-key codes; letters and digits are their upper-case ASCII codes.
constexpr uint32_t VK_LBUTTON = 0x01;
constexpr uint32_t VK_RBUTTON = 0x02;
constexpr uint32_t VK_CANCEL = 0x03;
constexpr uint32_t VK_MBUTTON = 0x04;
constexpr uint32_t VK_BACK = 0x08;
constexpr uint32_t VK_TAB = 0x09;
constexpr uint32_t VK_CLEAR = 0x0C;
constexpr uint32_t VK_RETURN = 0x0D;
constexpr uint32_t VK_SHIFT = 0x10;
constexpr uint32_t VK_CONTROL = 0x11;
// The Alt key.
constexpr uint32_t VK_MENU = 0x12;
constexpr uint32_t VK_PAUSE = 0x13;
constexpr uint32_t VK_CAPITAL = 0x14;
constexpr uint32_t VK_ESCAPE = 0x1B;
constexpr uint32_t VK_SPACE = 0x20;
// Page Up; VK_NEXT is Page Down.
constexpr uint32_t VK_PRIOR = 0x21;
constexpr uint32_t VK_NEXT = 0x22;
constexpr uint32_t VK_END = 0x23;
constexpr uint32_t VK_HOME = 0x24;
// The arrow codes run left, up, right, down, so code that works out a direction from the offset
// must use that order.
constexpr uint32_t VK_LEFT = 0x25;
constexpr uint32_t VK_UP = 0x26;
constexpr uint32_t VK_RIGHT = 0x27;
constexpr uint32_t VK_DOWN = 0x28;
constexpr uint32_t VK_SELECT = 0x29;
constexpr uint32_t VK_PRINT = 0x2A;
constexpr uint32_t VK_EXECUTE = 0x2B;
constexpr uint32_t VK_SNAPSHOT = 0x2C;
constexpr uint32_t VK_INSERT = 0x2D;
constexpr uint32_t VK_DELETE = 0x2E;
constexpr uint32_t VK_HELP = 0x2F;
constexpr uint32_t VK_LWIN = 0x5B;
constexpr uint32_t VK_RWIN = 0x5C;
constexpr uint32_t VK_APPS = 0x5D;
constexpr uint32_t VK_SLEEP = 0x5F;
// The numpad codes overlap lower-case ASCII: 'a' is 0x61, the code of numpad 1. Convert a letter
// to upper case before using it as a key code.
constexpr uint32_t VK_NUMPAD0 = 0x60;  // ..VK_NUMPAD9 = 0x69
constexpr uint32_t VK_MULTIPLY = 0x6A;
constexpr uint32_t VK_ADD = 0x6B;
constexpr uint32_t VK_SEPARATOR = 0x6C;
constexpr uint32_t VK_SUBTRACT = 0x6D;
constexpr uint32_t VK_DECIMAL = 0x6E;
constexpr uint32_t VK_DIVIDE = 0x6F;
constexpr uint32_t VK_F1 = 0x70;       // ..VK_F24 = 0x87
constexpr uint32_t VK_F10 = 0x79;
constexpr uint32_t VK_F11 = 0x7A;
constexpr uint32_t VK_F12 = 0x7B;
constexpr uint32_t VK_NUMLOCK = 0x90;
constexpr uint32_t VK_SCROLL = 0x91;
// Left and right codes alternate in the order of VK_SHIFT, VK_CONTROL and VK_MENU: the left one is
// 0xA0 + 2 * (code - 0x10), so VK_CONTROL 0x11 gives 0xA2, and the right one is 1 more.
constexpr uint32_t VK_LSHIFT = 0xA0;
constexpr uint32_t VK_RSHIFT = 0xA1;
constexpr uint32_t VK_LCONTROL = 0xA2;
constexpr uint32_t VK_RCONTROL = 0xA3;
constexpr uint32_t VK_LMENU = 0xA4;
constexpr uint32_t VK_RMENU = 0xA5;
// From here to VK_LAUNCH_APP2 the keys run parallel to application commands 1 to 18, with a
// difference of 0xA5: VK_VOLUME_MUTE 0xAD gives 8, APPCOMMAND_VOLUME_MUTE. Inserting a code in
// either list would break the match.
constexpr uint32_t VK_BROWSER_BACK = 0xA6;
constexpr uint32_t VK_BROWSER_FORWARD = 0xA7;
constexpr uint32_t VK_BROWSER_REFRESH = 0xA8;
constexpr uint32_t VK_BROWSER_STOP = 0xA9;
constexpr uint32_t VK_BROWSER_SEARCH = 0xAA;
constexpr uint32_t VK_BROWSER_FAVORITES = 0xAB;
constexpr uint32_t VK_BROWSER_HOME = 0xAC;
constexpr uint32_t VK_VOLUME_MUTE = 0xAD;
constexpr uint32_t VK_VOLUME_DOWN = 0xAE;
constexpr uint32_t VK_VOLUME_UP = 0xAF;
constexpr uint32_t VK_MEDIA_NEXT_TRACK = 0xB0;
constexpr uint32_t VK_MEDIA_PREV_TRACK = 0xB1;
constexpr uint32_t VK_MEDIA_STOP = 0xB2;
constexpr uint32_t VK_MEDIA_PLAY_PAUSE = 0xB3;
constexpr uint32_t VK_LAUNCH_MAIL = 0xB4;
constexpr uint32_t VK_LAUNCH_MEDIA_SELECT = 0xB5;
constexpr uint32_t VK_LAUNCH_APP1 = 0xB6;
constexpr uint32_t VK_LAUNCH_APP2 = 0xB7;
constexpr uint32_t VK_OEM_1 = 0xBA;       // ;:
constexpr uint32_t VK_OEM_PLUS = 0xBB;
constexpr uint32_t VK_OEM_COMMA = 0xBC;
constexpr uint32_t VK_OEM_MINUS = 0xBD;
constexpr uint32_t VK_OEM_PERIOD = 0xBE;
constexpr uint32_t VK_OEM_2 = 0xBF;       // /?
constexpr uint32_t VK_OEM_3 = 0xC0;       // `~
constexpr uint32_t VK_OEM_4 = 0xDB;       // [{
constexpr uint32_t VK_OEM_5 = 0xDC;       // \|
constexpr uint32_t VK_OEM_6 = 0xDD;       // ]}
constexpr uint32_t VK_OEM_7 = 0xDE;       // '"
constexpr uint32_t VK_PLAY = 0xFA;
constexpr uint32_t VK_ZOOM = 0xFB;

// Application-command codes (bits 16-27 of WM_APPCOMMAND's long parameter).
constexpr int APPCOMMAND_BROWSER_BACKWARD = 1;
constexpr int APPCOMMAND_BROWSER_FORWARD = 2;
constexpr int APPCOMMAND_BROWSER_REFRESH = 3;
constexpr int APPCOMMAND_BROWSER_STOP = 4;
constexpr int APPCOMMAND_BROWSER_SEARCH = 5;
constexpr int APPCOMMAND_BROWSER_FAVORITES = 6;
constexpr int APPCOMMAND_BROWSER_HOME = 7;
constexpr int APPCOMMAND_VOLUME_MUTE = 8;
constexpr int APPCOMMAND_VOLUME_DOWN = 9;
constexpr int APPCOMMAND_VOLUME_UP = 10;
constexpr int APPCOMMAND_MEDIA_NEXTTRACK = 11;
constexpr int APPCOMMAND_MEDIA_PREVIOUSTRACK = 12;
constexpr int APPCOMMAND_MEDIA_STOP = 13;
constexpr int APPCOMMAND_MEDIA_PLAY_PAUSE = 14;
constexpr int APPCOMMAND_LAUNCH_MAIL = 15;
constexpr int APPCOMMAND_LAUNCH_MEDIA_SELECT = 16;
constexpr int APPCOMMAND_LAUNCH_APP1 = 17;
constexpr int APPCOMMAND_LAUNCH_APP2 = 18;
constexpr int APPCOMMAND_BASS_DOWN = 19;
constexpr int APPCOMMAND_BASS_BOOST = 20;
constexpr int APPCOMMAND_BASS_UP = 21;
constexpr int APPCOMMAND_TREBLE_DOWN = 22;
constexpr int APPCOMMAND_TREBLE_UP = 23;
constexpr int APPCOMMAND_MICROPHONE_VOLUME_MUTE = 24;
constexpr int APPCOMMAND_MICROPHONE_VOLUME_DOWN = 25;
constexpr int APPCOMMAND_MICROPHONE_VOLUME_UP = 26;
constexpr int APPCOMMAND_HELP = 27;
constexpr int APPCOMMAND_FIND = 28;
constexpr int APPCOMMAND_NEW = 29;
constexpr int APPCOMMAND_OPEN = 30;
constexpr int APPCOMMAND_CLOSE = 31;
constexpr int APPCOMMAND_SAVE = 32;
constexpr int APPCOMMAND_PRINT = 33;
constexpr int APPCOMMAND_UNDO = 34;
constexpr int APPCOMMAND_REDO = 35;
constexpr int APPCOMMAND_COPY = 36;
constexpr int APPCOMMAND_CUT = 37;
constexpr int APPCOMMAND_PASTE = 38;
constexpr int APPCOMMAND_REPLY_TO_MAIL = 39;
constexpr int APPCOMMAND_FORWARD_MAIL = 40;
constexpr int APPCOMMAND_SEND_MAIL = 41;
constexpr int APPCOMMAND_SPELL_CHECK = 42;
constexpr int APPCOMMAND_DICTATE_OR_COMMAND_CONTROL_TOGGLE = 43;
constexpr int APPCOMMAND_MIC_ON_OFF_TOGGLE = 44;
constexpr int APPCOMMAND_CORRECTION_LIST = 45;
// Play and pause have codes apart from the toggle at 14, so a handler that knows only the toggle
// does not react to them.
constexpr int APPCOMMAND_MEDIA_PLAY = 46;
constexpr int APPCOMMAND_MEDIA_PAUSE = 47;
constexpr int APPCOMMAND_MEDIA_RECORD = 48;
constexpr int APPCOMMAND_MEDIA_FAST_FORWARD = 49;
constexpr int APPCOMMAND_MEDIA_REWIND = 50;
constexpr int APPCOMMAND_MEDIA_CHANNEL_UP = 51;
constexpr int APPCOMMAND_MEDIA_CHANNEL_DOWN = 52;
// Device bits of the command's long parameter (bits 28-30).
constexpr int FAPPCOMMAND_MOUSE = 0x8000;
// Zero has no bit to test with &; recognise it by masking out the device bits and comparing the
// result with 0.
constexpr int FAPPCOMMAND_KEY = 0;
// The device values are positions within the high word: 0x1000 is bit 28 of the whole parameter
// and FAPPCOMMAND_MOUSE, 0x8000, is bit 31. appCommandCode's 0x0FFF mask strips them from the
// command.
constexpr int FAPPCOMMAND_OEM = 0x1000;

// Word packing as the message parameters use it.
constexpr uint16_t loWord(uint64_t v) { return static_cast<uint16_t>(v & 0xFFFF); }
// Reads bits 16 to 31 only; whatever a 64-bit parameter holds above them is ignored.
constexpr uint16_t hiWord(uint64_t v) { return static_cast<uint16_t>((v >> 16) & 0xFFFF); }
// For halves that may be negative, such as coordinates: 0xFFFB reads as -5 here but as 65531
// through loWord.
constexpr int16_t loWordSigned(uint64_t v) { return static_cast<int16_t>(v & 0xFFFF); }
// With makeWParam(MK_CONTROL, -120), which is 0xFF880008, this returns -120, while hiWord returns
// 65416.
constexpr int16_t hiWordSigned(uint64_t v) { return static_cast<int16_t>((v >> 16) & 0xFFFF); }
// Masking each half keeps a negative low value from overwriting the high one: makeLParam(-5, 10)
// is 0x000AFFFB. Values beyond 16 bits are cut, not clamped, so 70000 comes back as 4464.
constexpr LParam makeLParam(int lo, int hi) {
    // The step through uint32_t stops sign extension when bit 31 is set: makeLParam(0, -1) gives
    // 0xFFFF0000 with the upper 32 bits zero, so the packed value is never negative.
    return static_cast<LParam>(static_cast<uint32_t>((lo & 0xFFFF) | ((hi & 0xFFFF) << 16)));
}
// Packs exactly as makeLParam does, for the unsigned parameter type.
constexpr WParam makeWParam(int lo, int hi) {
    return static_cast<WParam>(static_cast<uint32_t>((lo & 0xFFFF) | ((hi & 0xFFFF) << 16)));
}
// Command code of a WM_APPCOMMAND long parameter.
constexpr int appCommandCode(LParam l) { return static_cast<int>((l >> 16) & 0x0FFF); }

} // namespace plat
