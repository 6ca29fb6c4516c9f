/*
 * Translates Qt key values into virtual-key codes, and some of those codes further into
 * application commands. Both steps are plain lookups without state, and 0 means that there is no
 * counterpart. The result of the first can be handed to the second: Qt::Key_MediaPause becomes
 * VK_MEDIA_PLAY_PAUSE and then APPCOMMAND_MEDIA_PLAY_PAUSE.
 */
#include "keys.h"

#include <Qt>

#include "plat/ui/messages.h"

namespace plat::detail {

// Qt reports the character a key produced, while a virtual key names the key itself, so shifted
// characters are led back to the key they share on a US keyboard. Of the modifiers only the keypad
// flag is read; it separates keys that Qt gives the same value. Ranges are tested first, then
// single keys.
uint32_t vkFromQtKey(int key, unsigned modifiers) {
    const bool keypad = (modifiers & Qt::KeypadModifier) != 0;
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<uint32_t>('A' + (key - Qt::Key_A));
    // Qt's digit values equal the character codes, which are also the virtual keys of the top row.
    // With the keypad flag, Key_5 becomes VK_NUMPAD0 + 5 instead of '5'.
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return keypad ? VK_NUMPAD0 + static_cast<uint32_t>(key - Qt::Key_0) : static_cast<uint32_t>(key);
    // This relies on both sets numbering F1 to F24 without gaps: Key_F5 is four after Key_F1 and
    // becomes VK_F1 + 4.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return VK_F1 + static_cast<uint32_t>(key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Clear: return VK_CLEAR;
    case Qt::Key_Return:
    // Both Enter keys give the same code, so a caller that must tell them apart has to look at the
    // Qt key or the keypad flag itself.
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt:
    case Qt::Key_AltGr: return VK_MENU;
    case Qt::Key_Pause: return VK_PAUSE;
    case Qt::Key_CapsLock: return VK_CAPITAL;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Select: return VK_SELECT;
    case Qt::Key_Printer: return VK_PRINT;
    case Qt::Key_Execute: return VK_EXECUTE;
    case Qt::Key_Print: return VK_SNAPSHOT;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Help: return VK_HELP;
    case Qt::Key_Meta:
    case Qt::Key_Super_L: return VK_LWIN;
    case Qt::Key_Super_R: return VK_RWIN;
    case Qt::Key_Menu: return VK_APPS;
    case Qt::Key_Sleep: return VK_SLEEP;
    // Away from the keypad the asterisk is Shift+8 on a US keyboard, hence the digit's code.
    case Qt::Key_Asterisk: return keypad ? VK_MULTIPLY : static_cast<uint32_t>('8');
    // Without the keypad flag, plus shares its key with the equals sign, so Key_Plus and Key_Equal
    // give the same code.
    case Qt::Key_Plus: return keypad ? VK_ADD : VK_OEM_PLUS;
    case Qt::Key_Minus: return keypad ? VK_SUBTRACT : VK_OEM_MINUS;
    case Qt::Key_Period: return keypad ? VK_DECIMAL : VK_OEM_PERIOD;
    case Qt::Key_Slash: return keypad ? VK_DIVIDE : VK_OEM_2;
    case Qt::Key_NumLock: return VK_NUMLOCK;
    case Qt::Key_ScrollLock: return VK_SCROLL;
    case Qt::Key_Back: return VK_BROWSER_BACK;
    case Qt::Key_Forward: return VK_BROWSER_FORWARD;
    case Qt::Key_Refresh: return VK_BROWSER_REFRESH;
    case Qt::Key_Stop: return VK_BROWSER_STOP;
    case Qt::Key_Search: return VK_BROWSER_SEARCH;
    case Qt::Key_Favorites: return VK_BROWSER_FAVORITES;
    case Qt::Key_HomePage: return VK_BROWSER_HOME;
    case Qt::Key_VolumeMute: return VK_VOLUME_MUTE;
    case Qt::Key_VolumeDown: return VK_VOLUME_DOWN;
    case Qt::Key_VolumeUp: return VK_VOLUME_UP;
    case Qt::Key_MediaNext: return VK_MEDIA_NEXT_TRACK;
    case Qt::Key_MediaPrevious: return VK_MEDIA_PREV_TRACK;
    case Qt::Key_MediaStop: return VK_MEDIA_STOP;
    case Qt::Key_MediaPlay:
    case Qt::Key_MediaPause:
    case Qt::Key_MediaTogglePlayPause: return VK_MEDIA_PLAY_PAUSE;
    case Qt::Key_LaunchMail: return VK_LAUNCH_MAIL;
    case Qt::Key_LaunchMedia: return VK_LAUNCH_MEDIA_SELECT;
    case Qt::Key_Launch0: return VK_LAUNCH_APP1;
    case Qt::Key_Launch1: return VK_LAUNCH_APP2;
    case Qt::Key_Play: return VK_PLAY;
    case Qt::Key_Zoom: return VK_ZOOM;
    // Punctuation by its place on the US keyboard, shifted or not.
    case Qt::Key_Semicolon:
    case Qt::Key_Colon: return VK_OEM_1;
    case Qt::Key_Equal: return VK_OEM_PLUS;
    case Qt::Key_Comma:
    case Qt::Key_Less: return VK_OEM_COMMA;
    case Qt::Key_Underscore: return VK_OEM_MINUS;
    case Qt::Key_Greater: return VK_OEM_PERIOD;
    case Qt::Key_Question: return VK_OEM_2;
    case Qt::Key_QuoteLeft:
    case Qt::Key_AsciiTilde: return VK_OEM_3;
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft: return VK_OEM_4;
    case Qt::Key_Backslash:
    case Qt::Key_Bar: return VK_OEM_5;
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight: return VK_OEM_6;
    case Qt::Key_Apostrophe:
    case Qt::Key_QuoteDbl: return VK_OEM_7;
    // The shifted digits of the top row. Shift+8 is absent here because the asterisk also exists
    // on the keypad and is handled above.
    case Qt::Key_Exclam: return '1';
    case Qt::Key_At: return '2';
    case Qt::Key_NumberSign: return '3';
    case Qt::Key_Dollar: return '4';
    case Qt::Key_Percent: return '5';
    case Qt::Key_AsciiCircum: return '6';
    case Qt::Key_Ampersand: return '7';
    case Qt::Key_ParenLeft: return '9';
    case Qt::Key_ParenRight: return '0';
    default: return 0;
    }
}

// Only browser, volume, media and launch keys have a command; for letters, digits and the like the
// result is 0, which a caller can take as "send no command".
int appCommandFromVk(uint32_t vk) {
    switch (vk) {
    case VK_BROWSER_BACK: return APPCOMMAND_BROWSER_BACKWARD;
    case VK_BROWSER_FORWARD: return APPCOMMAND_BROWSER_FORWARD;
    case VK_BROWSER_REFRESH: return APPCOMMAND_BROWSER_REFRESH;
    case VK_BROWSER_STOP: return APPCOMMAND_BROWSER_STOP;
    case VK_BROWSER_SEARCH: return APPCOMMAND_BROWSER_SEARCH;
    case VK_BROWSER_FAVORITES: return APPCOMMAND_BROWSER_FAVORITES;
    case VK_BROWSER_HOME: return APPCOMMAND_BROWSER_HOME;
    case VK_VOLUME_MUTE: return APPCOMMAND_VOLUME_MUTE;
    case VK_VOLUME_DOWN: return APPCOMMAND_VOLUME_DOWN;
    case VK_VOLUME_UP: return APPCOMMAND_VOLUME_UP;
    case VK_MEDIA_NEXT_TRACK: return APPCOMMAND_MEDIA_NEXTTRACK;
    case VK_MEDIA_PREV_TRACK: return APPCOMMAND_MEDIA_PREVIOUSTRACK;
    case VK_MEDIA_STOP: return APPCOMMAND_MEDIA_STOP;
    case VK_MEDIA_PLAY_PAUSE: return APPCOMMAND_MEDIA_PLAY_PAUSE;
    case VK_LAUNCH_MAIL: return APPCOMMAND_LAUNCH_MAIL;
    case VK_LAUNCH_MEDIA_SELECT: return APPCOMMAND_LAUNCH_MEDIA_SELECT;
    case VK_LAUNCH_APP1: return APPCOMMAND_LAUNCH_APP1;
    case VK_LAUNCH_APP2: return APPCOMMAND_LAUNCH_APP2;
    default: return 0;
    }
}

} // namespace plat::detail
