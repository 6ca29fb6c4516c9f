/*
 * Fills two pages of the configuration dialog, one with the version, build and date of installed
 * programs, the other with the text of a log file. Both build their control template in the
 * constructor and put in their data in OnInitDialog, once the controls exist. A static table
 * drives each page: its rows tie file names to control ids on the one and to list entries on the
 * other. Both look up the Installation registry value first and load nothing when it is missing or
 * empty.
 */
#include "pages/AboutLogs.h"

#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollBar>

#include <ctime>
#include <sys/stat.h>

#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/dialog/common.h"
#include "plat/dialog/consts.h"
#include "plat/registry/registry.h"
#include "update/update.h"

using namespace plat;

// The value is cut to 260 characters before the slash is looked for. For example,
// "/opt/ndx/Nuvadex" gives "/opt/ndx", while a text without a slash comes back whole.
std::string ReadInstallFolder() {
    auto v = readRegString(Hive::CurrentUser, "Software\\Nuvadex", "Installation");
    if (!v || v->empty()) return {};
    const std::string text = v->substr(0, 260);
    const size_t slash = text.find_last_of('/');
    return slash == std::string::npos ? text : text.substr(0, slash);
}

CVersionInfo ReadVersionInfo(const std::string& path) {
    CVersionInfo info;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        std::tm tm {};
        const time_t t = st.st_mtime;
        localtime_r(&t, &tm);
        char buf[128];
        // strftime returns 0 when the text does not fit, and the buffer is then undefined, so the
        // date stays empty in that case.
        if (std::strftime(buf, sizeof buf, "%c", &tm) > 0) info.date = buf;
    } else {
        return info;
    }
    // The version notes stand for the version resource; a file without them shows its date.
    const ndx::update::InstalledVersion v = ndx::update::InstalledFileVersion(path);
    info.productVersion = v.version;
    info.build = v.build;
    return info;
}

// --- About -------------------------------------------------------------------------------------------

const CAbout::Row CAbout::kRows[6] = {
    {"Nuvadex", "Nuvadex", 1400, 1412, 1401},
    {"Nuvadex Configuration", "NuvadexConf", 1402, 1413, 1403},
    {"TV Control", "Components/ZTVCtrl.so", 1404, 1414, 1405},
    {"DVD/Video Control", "Components/KetDVDPlayer.so", 1406, 1415, 1407},
    {"Recording Service Control", "Components/ZTVRec", 1408, 1416, 1409},
    {"EPG Service Control", "Components/ZTVEpg", 1410, 1417, 1411},
};

// The ids 1438, 1418, 1444 and 1013 plus the row index are worked out again in OnInitDialog to
// hide these controls, so both places must change together. With six rows each range takes six
// ids, such as 1438 to 1443, and none of them meets the ids 1400 to 1417 in kRows.
DialogTemplate CAbout::Template() {
    DialogTemplate t = PageTemplate(IDD, 450, 284);
    // Two program rows, then the four components inside their own group.
    auto row = [&t](int i, int x, int y, int w) {
        const Row& r = kRows[i];
        t.controls.push_back(groupBox(IDC_STATIC, r.caption, x, y, w, 38));
        t.controls.push_back(ltext(IDC_STATIC, "Version:", x + 8, y + 12, 30, 8));
        t.controls.push_back(ltext(r.version, "", x + 40, y + 12, 90, 8));
        t.controls.push_back(ltext(IDC_STATIC, "Build:", x + 8, y + 24, 30, 8));
        t.controls.push_back(ltext(r.build, "", x + 40, y + 24, 90, 8));
        t.controls.push_back(ltext(IDC_STATIC, "Date:", x + 135, y + 12, 22, 8));
        t.controls.push_back(ltext(r.date, "", x + 160, y + 12, 110, 8));
        t.controls.push_back(ltext(1438 + i, "Update:", x + 135, y + 24, 26, 8));
        t.controls.push_back(ltext(1418 + i, "", x + 162, y + 24, 108, 8));
        // Buttons are placed from the right edge of the row: with x 7 and w 436 this one covers
        // 337 to 385 and the next 389 to 435, 8 units inside the frame.
        t.controls.push_back(pushButton(1444 + i, "Details...", w + x - 106, y + 10, 48, 14));
        t.controls.push_back(pushButton(1013 + i, "Update", w + x - 54, y + 10, 46, 14));
    };
    row(0, 7, 7, 436);
    row(1, 7, 49, 436);
    t.controls.push_back(groupBox(IDC_STATIC, "Nuvadex Components", 7, 93, 436, 184));
    // Rows are 38 high and 42 apart. The last one starts at 105 + 3 * 42 = 231 and ends at 269,
    // inside the group, which ends at 277.
    for (int i = 2; i < 6; ++i) row(i, 13, 105 + (i - 2) * 42, 424);
    return t;
}

CAbout::CAbout(WindowHandle parent) : CConfigPage(IDD, "About", parent) { tmpl_ = Template(); }

bool CAbout::OnInitDialog() {
    CConfigPage::OnInitDialog();
    // Without the shell's installation nothing is known: the update controls stay.
    auto inst = readRegString(Hive::CurrentUser, "Software\\Nuvadex", "Installation");
    if (!inst || inst->empty()) return true;
    const std::string folder = ReadInstallFolder();
    // With an installation present, the update label, its text and both buttons of each row are
    // hidden.
    for (int i = 0; i < 6; ++i)
        for (int id : {1438 + i, 1418 + i, 1444 + i, 1013 + i})
            if (Control* c = control(id)) c->show(SW_HIDE);
    for (const Row& r : kRows) {
        // A file that cannot be found yields empty strings, so its row stays blank and the other
        // rows are still filled.
        const CVersionInfo v = ReadVersionInfo(joinPath(folder, r.file));
        setDlgItemText(r.version, v.productVersion);
        setDlgItemText(r.build, v.build);
        setDlgItemText(r.date, v.date);
    }
    return true;
}

// --- Logs --------------------------------------------------------------------------------------------

const CLogs::Entry CLogs::kEntries[5] = {
    {"TV Control", 1, "NDXTV.log"},
    {"Recording Service", 2, "NDXRec.log"},
    {"Program Guide Service", 3, "NDXEpg.log"},
    {"Main Program", 4, "NDX.log"},
    {"DVD/Movies Player", 5, "NDXPlayer.log"},
};

DialogTemplate CLogs::Template() {
    DialogTemplate t = PageTemplate(IDD, 450, 284);
    t.controls = {
        ltext(IDC_STATIC, "Type:", 7, 10, 20, 8),
        comboBox(IDC_TYPE, 30, 7, 140, 100, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP),
        pushButton(IDC_REFRESH, "Refresh", 176, 6, 50, 14, WS_TABSTOP),
        editText(IDC_LOG, 7, 29, 436, 247, ES_MULTILINE | ES_READONLY | WS_VSCROLL | ES_AUTOVSCROLL | WS_TABSTOP),
    };
    return t;
}

CLogs::CLogs(WindowHandle parent) : CConfigPage(IDD, "Logs", parent) {
    tmpl_ = Template();
    onCommand(IDC_REFRESH, [this] { ShowLog(); });
    onMessage(WM_COMMAND, [this](WParam w, LParam l) -> LResult {
        // Acting on the closing of the list, not on a changed selection, also reloads the log when
        // the same entry is picked again.
        if (loWord(w) == IDC_TYPE && hiWord(w) == CBN_CLOSEUP) {
            ShowLog();
            return 0;
        }
        if (loWord(w) == IDC_REFRESH) {
            ShowLog();
            return 0;
        }
        return defaultProc(WM_COMMAND, w, l);
    });
    // The log is black on white, also while it is read-only.
    for (MessageId m : {WM_CTLCOLORSTATIC, WM_CTLCOLOREDIT})
        onMessage(m, [this, m](WParam w, LParam l) -> LResult {
            // A read-only edit control asks for its colours with WM_CTLCOLORSTATIC and a writable
            // one with WM_CTLCOLOREDIT, hence the two messages. The id check keeps the page's
            // labels, which send the former too, in their default colours.
            if (Window* c = Window::fromHandle(static_cast<WindowHandle>(l)); c && c->controlId() == IDC_LOG) {
                auto* cc = reinterpret_cast<CtlColor*>(w);
                cc->setText = true;
                cc->text = rgb(0, 0, 0);
                cc->setBack = true;
                cc->back = rgb(255, 255, 255);
                return 1;
            }
            return defaultProc(m, w, l);
        });
}

bool CLogs::OnInitDialog() {
    CConfigPage::OnInitDialog();
    if (auto* list = controlAs<ComboBox>(IDC_TYPE)) {
        for (const Entry& e : kEntries) {
            const int i = list->addString(e.text);
            // The value is stored at the index addString returned, so ShowLog finds the entry by
            // its value and does not depend on its position in the list.
            list->setItemData(i, e.value);
        }
        // The selection has to be set before ShowLog runs, which would otherwise find no entry and
        // leave the log empty.
        list->setCurSel(0);
    }
    ShowLog();
    return true;
}

void CLogs::ShowLog() {
    auto inst = readRegString(Hive::CurrentUser, "Software\\Nuvadex", "Installation");
    if (!inst || inst->empty()) return;
    WaitCursor wait;
    auto* list = controlAs<ComboBox>(IDC_TYPE);
    const int sel = list ? list->getCurSel() : -1;
    // 0 stands for no selection; it matches no entry, as the values in kEntries run from 1 to 5.
    const int64_t value = sel >= 0 ? list->getItemData(sel) : 0;
    const char* file = nullptr;
    for (const Entry& e : kEntries)
        if (e.value == value) file = e.file;
    // Cleared before the file is looked up and read, so a missing log shows an empty box and not
    // the text of the entry chosen before.
    setDlgItemText(IDC_LOG, "");
    if (!file) return;
    const std::optional<std::string> text = readFile(joinPath(joinPath(dataFolder(), "Logs"), file));
    if (!text) return;
    // The text goes in before the scrolling, because the scroll bar's maximum depends on the
    // content.
    setDlgItemText(IDC_LOG, *text);
    // The newest lines in view.
    if (Control* c = control(IDC_LOG))
        if (auto* pe = qobject_cast<QPlainTextEdit*>(c->face())) pe->verticalScrollBar()->setValue(pe->verticalScrollBar()->maximum());
}
