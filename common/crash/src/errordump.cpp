/*
 * Builds in code a modal window that shows a text in a read-only, scrolling box, ended with OK.
 */
#include "crash/errordump.h"

namespace ndx {

plat::DialogTemplate CErrorDump::Template() {
    plat::DialogTemplate t;
    t.id = IDD;
    t.caption = "Critical Error";
    t.cx = 326;
    t.cy = 183;
    t.style = plat::WS_POPUP | plat::WS_CAPTION | plat::WS_SYSMENU | plat::DS_MODALFRAME | plat::DS_SETFONT |
              plat::DS_CENTER;
    t.controls = {
        plat::editText(IDC_ERRORTEXT, 7, 7, 312, 148,
                       plat::ES_MULTILINE | plat::ES_AUTOVSCROLL | plat::ES_READONLY | plat::WS_VSCROLL |
                           plat::WS_BORDER | plat::WS_TABSTOP),
        plat::defPushButton(plat::IDOK, "OK", 138, 162, 50, 14),
    };
    return t;
}

// The base is built before m_sErrorText, so Template() must not use that member; DoDataExchange
// later ties the text to the box.
CErrorDump::CErrorDump(std::string text) : plat::Dialog(Template()), m_sErrorText(std::move(text)) {}

void CErrorDump::DoDataExchange(plat::DataExchange& dx) { plat::DDX_Text(dx, IDC_ERRORTEXT, m_sErrorText); }

} // namespace ndx
