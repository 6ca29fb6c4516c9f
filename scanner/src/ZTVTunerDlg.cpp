/*
 * Runs the tuning dialog: it gets the TV control from the recording service, fills the boxes and
 * the channel list from the tuner's stored settings, scans for channels and lets the user edit
 * what was found. Calls to the control go through TV and TunerFunc, which do nothing but fail once
 * the control is gone. Analogue tuners keep two lists, found channels and hand-set frequencies;
 * digital tuners keep one list of records, and a row refers to its record by position.
 * OnInitDialog must have built the settings and the state before anything is saved, and Close
 * saves, frees the control and ends the service once.
 */
#include "ZTVTunerDlg.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include "CountryTable.h"
#include "ScanRows.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/com/binding.h"
#include "plat/com/runtime.h"
#include "plat/media/devices.h"
#include "plat/media/tuner.h"
#include "plat/ui/loop.h"
#include "plat/xml/dom_dispatch.h"
#include "tv/AutoTune.h"
#include "tv/SettingsDoc.h"
#include "tv/TvPaths.h"
#include "trace/tracelog.h"

using namespace plat;

namespace {

// Dispatch ids of the TV control's methods the scanner calls.
enum : DispId {
    // TV passes these to the control by number, so each must equal the id the control gives that
    // method.
    kInit = 1, kShowVideo = 2, kSetWindowPosition = 3, kSizeVideo = 4, kSetAspectRatio = 37, kSetZoom = 40,
    kEnableTrace = 54, kGetCurrentStateConf = 64, kChangeDigitalChannel = 65, kSetTVFormat = 68,
    kAddToMsgHost = 77, kRemoveFromMsgHost = 78, kSetWindowParent = 79, kSetDigitalInputType = 100,
    kTuneDigitalATSC = 105, kTuneDigitalDVB = 106, kGetTuneDigitalInfo = 107, kGetMpeg2Data = 109,
    kCallTunerFunc = 122,
};
// Dispatch ids of the recording service.
enum : DispId { kGetTV = 7, kFreeTV = 8, kClose = 12, kSetTVParent = 22 };

// The codes count up from 1 in the order written: fncGetChannel is 9, fncPutChannel 10 and
// fncStoreAutoTune 16. A name put in the middle would shift all later ones and make TunerFunc ask
// the control for something else.
enum : int32_t {
    fncGetConInput = 1, fncPutConInput, fncGetInputType, fncPutInputType, fncGetNumInputCons, fncGetModes,
    fncGetCurMode, fncPutCurMode, fncGetChannel, fncPutChannel, fncPutCountry, fncPutSpace, fncGetSignal,
    fncGetFreq, fncGetChanMinMax, fncStoreAutoTune,
};

// The mode of digital tuners, kept as item data of the mode box. It lies outside the bits 1, 2 and
// 4 that stand for the analogue modes.
constexpr int32_t kModeDigital = 16;
constexpr const char* kCaption = "ZTVTuner";
constexpr const char* kExists = "This channel already exists !";

// Text beyond 255 characters is cut off. The arguments go straight to snprintf, so a std::string
// has to be passed as c_str() and each type must match its format.
std::string Fmt(const char* f, auto... v) {
    char buf[256];
    std::snprintf(buf, sizeof buf, f, v...);
    return buf;
}

// Text without leading digits gives 0 and "12x" gives 12. The checks on user input in OnAdd and
// OnEdit rely on this: an empty frequency field becomes 0 and is refused.
int32_t ToInt(const std::string& s) {
    return int32_t(std::strtol(s.c_str(), nullptr, 10));
}

// The status line is the one control created without WS_VISIBLE; Scan shows it while it runs and
// hides it afterwards.
DialogTemplate MainTemplate() {
    DialogTemplate t;
    t.id = IDD_ZTVTUNER_DIALOG;
    t.caption = "Tune Channels";
    t.cx = 420;
    t.cy = 260;
    t.style |= WS_MINIMIZEBOX;
    const uint32_t list = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS;
    const uint32_t combo = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST;
    t.controls = {
        ctl("SysListView32", IDC_CHANNELS, "", 7, 7, 200, 150, list),
        pushButton(IDC_ADD, "Add...", 7, 162, 50, 14),
        pushButton(IDC_EDIT, "Edit...", 62, 162, 50, 14),
        pushButton(IDC_REMOVE, "Remove", 117, 162, 50, 14),
        ltext(IDC_STATIC, "Fine Tune", 7, 182, 40, 8),
        ctl("msctls_trackbar32", IDC_FINETUNE, "", 50, 180, 110, 16, WS_CHILD | WS_VISIBLE | WS_TABSTOP | TBS_AUTOTICKS),
        pushButton(IDC_FINE_DOWN, "<", 162, 180, 14, 14),
        pushButton(IDC_FINE_UP, ">", 178, 180, 14, 14),
        pushButton(IDC_FINE_ZERO, "0", 194, 180, 14, 14),
        ltext(IDC_FREQ_TEXT, "", 50, 198, 157, 8),
        ltext(IDC_STATIC, "Card Input:", 215, 9, 60, 8),
        comboBox(IDC_CARDINPUT, 280, 7, 133, 100, combo),
        ltext(IDC_STATIC, "Country:", 215, 27, 60, 8),
        comboBox(IDC_COUNTRY, 280, 25, 133, 150, combo),
        ltext(IDC_STATIC, "TV Input:", 215, 45, 60, 8),
        comboBox(IDC_TVINPUT, 280, 43, 133, 60, combo),
        ltext(IDC_STATIC, "Tuning Mode:", 215, 63, 60, 8),
        comboBox(IDC_TUNINGMODE, 280, 61, 133, 60, combo),
        ltext(IDC_STATIC, "Type:", 215, 81, 60, 8),
        comboBox(IDC_TYPE, 280, 79, 133, 60, combo),
        pushButton(IDC_AUTOTUNE, "Auto Tune", 215, 99, 60, 14),
        pushButton(IDC_RESET, "Reset", 280, 99, 60, 14),
        pushButton(IDCANCEL, "Close", 353, 99, 60, 14),
        ctl("STATIC", IDC_PREVIEW, "", 215, 120, 198, 130, WS_CHILD | WS_VISIBLE | SS_SUNKEN),
        ctl("STATIC", IDC_STATUS, "", 7, 215, 200, 10, WS_CHILD | SS_CENTER),
    };
    return t;
}

// Lays out the widest form, the one for DVB. CEditChannel::OnInitDialog hides or renames what the
// other tuner types do not need, which is why the labels and notes have ids of their own. The
// label of the second field uses IDC_STATUS.
DialogTemplate EditTemplate() {
    DialogTemplate t;
    t.id = IDD_EDIT_CHANNEL;
    t.caption = "Channel Settings";
    t.cx = 230;
    t.cy = 130;
    t.controls = {
        ltext(IDC_STATIC, "Channel:", 7, 9, 70, 8),
        editText(IDC_CHANNEL_EDIT, 80, 7, 60, 14, ES_AUTOHSCROLL),
        ltext(IDC_STATUS, "Frequency:", 7, 27, 70, 8),
        editText(IDC_FIELD2, 80, 25, 60, 14, ES_AUTOHSCROLL),
        ltext(IDC_LABEL3, "Subchannel:", 7, 45, 70, 8),
        editText(IDC_FIELD3, 80, 43, 60, 14, ES_AUTOHSCROLL),
        ltext(IDC_NOTE3, "(-1 = first available)", 145, 45, 80, 8),
        ltext(IDC_LABEL4, "Transport ID:", 7, 63, 70, 8),
        editText(IDC_FIELD4, 80, 61, 60, 14, ES_AUTOHSCROLL),
        ltext(IDC_NOTE4, "(-1 = first available)", 145, 63, 80, 8),
        ltext(IDC_LABEL5, "Service ID:", 7, 81, 70, 8),
        editText(IDC_FIELD5, 80, 79, 60, 14, ES_AUTOHSCROLL),
        ltext(IDC_NOTE5, "(-1 = first available)", 145, 81, 80, 8),
        defPushButton(IDOK, "OK", 60, 108, 50, 14),
        pushButton(IDCANCEL, "Cancel", 120, 108, 50, 14),
    };
    return t;
}

DialogTemplate WaitTemplate() {
    DialogTemplate t;
    t.id = IDD_WAIT;
    t.cx = 120;
    t.cy = 30;
    // The style is replaced rather than extended, which leaves a bare bordered popup without a
    // title bar.
    t.style = WS_POPUP | WS_BORDER;
    t.controls = {ctl("STATIC", IDC_STATUS, "", 5, 10, 110, 10, WS_CHILD | WS_VISIBLE | SS_CENTER)};
    return t;
}

// The position in this array is the index into m_sField: 0 channel, 1 frequency or ATSC major
// number, 2 subchannel or network id, 3 transport id, 4 service id. OnAdd and OnEdit fill and read
// the fields by these indexes.
const int kEditIds[5] = {IDC_CHANNEL_EDIT, IDC_FIELD2, IDC_FIELD3, IDC_FIELD4, IDC_FIELD5};

DialogTemplate AboutTemplate() {
    DialogTemplate t;
    t.id = IDD_ABOUTBOX;
    t.caption = "About ZTVTuner";
    t.cx = 170;
    t.cy = 50;
    t.controls = {
        ctl("STATIC", IDC_ABOUT_ICON, "", 11, 14, 20, 20, WS_CHILD | WS_VISIBLE | SS_ICON),
        ltext(IDC_ABOUT_TEXT, "ZTVTuner Version 1.0", 40, 14, 119, 8),
        defPushButton(IDOK, "OK", 113, 29, 50, 14, WS_GROUP),
    };
    return t;
}

} // namespace

// ---- the icon and CAboutDlg -----------------------------------------------------------------

Image ProgramIcon(int size) {
    // A dark cabinet with a blue screen and two feet, drawn to scale.
    Image img(size, size, true);
    // Corners are fractions of the icon size, cut down to whole pixels, with the right and bottom
    // edge left out. At size 32 the cabinet runs from 0.06 * 32 = 1.92, so pixel 1, up to but not
    // including pixel 30.
    auto box = [&](double x0, double y0, double x1, double y1, Argb c) {
        for (int y = int(y0 * size); y < int(y1 * size); ++y)
            for (int x = int(x0 * size); x < int(x1 * size); ++x) img.setArgb(x, y, c);
    };
    // The cabinet is painted first because later boxes overwrite earlier ones; painted last, it
    // would cover the screen and the buttons.
    box(0.06, 0.16, 0.94, 0.84, 0xFF303030);
    box(0.14, 0.24, 0.74, 0.76, 0xFF2060D0);
    box(0.80, 0.30, 0.88, 0.38, 0xFFE0E0E0);
    box(0.80, 0.46, 0.88, 0.54, 0xFFE0E0E0);
    box(0.18, 0.84, 0.26, 0.94, 0xFF303030);
    box(0.74, 0.84, 0.82, 0.94, 0xFF303030);
    return img;
}

CAboutDlg::CAboutDlg() : Dialog(AboutTemplate()) {}

bool CAboutDlg::OnInitDialog() {
    Dialog::OnInitDialog();
    if (auto* icon = controlAs<StaticText>(IDC_ABOUT_ICON)) icon->setImage(ProgramIcon(32));
    return true;
}

// ---- CEditChannel --------------------------------------------------------------------------

CEditChannel::CEditChannel(int32_t mode) : Dialog(EditTemplate()), m_nMode(mode) {}

bool CEditChannel::OnInitDialog() {
    Dialog::OnInitDialog();
    // The caller's values go in before anything is hidden, so OnOK reads hidden fields back
    // unchanged.
    for (int i = 0; i < 5; ++i) setDlgItemText(kEditIds[i], m_sField[i]);
    if (m_bReadOnlyChannel) control(IDC_CHANNEL_EDIT)->enable(false);
    auto hide = [&](std::initializer_list<int> ids) {
        for (int id : ids) control(id)->show(SW_HIDE);
    };
    if (m_nMode == kTypeAnalog) {
        hide({IDC_FIELD3, IDC_FIELD4, IDC_FIELD5, IDC_LABEL3, IDC_LABEL4, IDC_LABEL5, IDC_NOTE3, IDC_NOTE4, IDC_NOTE5});
    } else if (m_nMode == kTypeATSC) {
        setDlgItemText(IDC_STATUS, "Digital Channel:");
        setDlgItemText(IDC_LABEL3, "Subchannel:");
        hide({IDC_FIELD4, IDC_FIELD5, IDC_LABEL4, IDC_LABEL5, IDC_NOTE4, IDC_NOTE5});
    } else {
        setDlgItemText(IDC_LABEL3, "Network ID:");
    }
    return true;
}

// Copies the texts out while the controls still exist; the caller reads m_sField after DoModal has
// returned. Nothing is checked here, that is left to OnAdd and OnEdit. Leaving by Cancel keeps the
// values the caller had put in.
void CEditChannel::OnOK() {
    for (int i = 0; i < 5; ++i) m_sField[i] = getDlgItemText(kEditIds[i]);
    EndDialog(IDOK);
}

// ---- CZTVTunerDlg --------------------------------------------------------------------------

CZTVTunerDlg::CZTVTunerDlg(int deviceIndex, std::string installFolder)
    : Dialog(MainTemplate()), m_hIcon(ProgramIcon(32)), m_nDevice(deviceIndex), m_sInstall(std::move(installFolder)) {
    onMessage(WM_SYSCOMMAND, [this](WParam w, LParam) -> LResult {
        // Windows uses the low four bits of a system command itself, so they are masked off before
        // comparing.
        if ((w & 0xFFF0) == IDM_ABOUTBOX) {
            CAboutDlg about;
            about.DoModal(handle());
        }
        return 0;
    });
    // The scan's status line: black on white.
    onMessage(WM_CTLCOLORSTATIC, [this](WParam w, LParam l) -> LResult {
        Control* status = control(IDC_STATUS);
        if (!status || l != LParam(status->handle())) return 0;
        auto* c = reinterpret_cast<CtlColor*>(w);
        c->setText = true;
        c->text = rgb(0, 0, 0);
        c->setBack = true;
        c->back = rgb(255, 255, 255);
        return 1;
    });
    onMessage(WM_COMMAND, [this](WParam w, LParam) -> LResult {
        const int id = loWord(w), code = hiWord(w);
        // An exception from a handler ends here, so that a failed call to the control does not
        // travel out through the message callback. The action is then simply given up.
        try {
            if (code == BN_CLICKED) {
                switch (id) {
                case IDC_AUTOTUNE: OnAutoTune(); return 0;
                case IDC_ADD: OnAdd(); return 0;
                case IDC_EDIT: OnEdit(); return 0;
                case IDC_REMOVE: OnRemove(); return 0;
                case IDC_RESET: OnReset(); return 0;
                case IDC_FINE_DOWN:
                case IDC_FINE_UP:
                case IDC_FINE_ZERO: {
                    auto* s = controlAs<Slider>(IDC_FINETUNE);
                    // An arrow moves ten slider steps, which OnFineTune turns into 100000 Hz; the
                    // zero button returns to the middle position 100, the found frequency.
                    s->setPos(id == IDC_FINE_ZERO ? 100 : s->getPos() + (id == IDC_FINE_UP ? 10 : -10));
                    OnFineTune();
                    return 0;
                }
                default: break;
                }
            }
            // The country and type boxes have no handler: their selection is read when a row is
            // tuned or a scan starts.
            if (code == CBN_SELCHANGE) {
                if (id == IDC_TUNINGMODE) OnTuningModeChanged();
                else if (id == IDC_CARDINPUT) OnCardInputChanged();
                else if (id == IDC_TVINPUT) OnTVInputChanged();
                if (id == IDC_TUNINGMODE || id == IDC_CARDINPUT || id == IDC_TVINPUT) return 0;
            }
            if (id == IDCANCEL && code == BN_CLICKED) OnCancel();
        } catch (...) {
        }
        return 0;
    });
    onMessage(WM_NOTIFY, [this](WParam, LParam l) -> LResult {
        auto* h = reinterpret_cast<NMHDR*>(l);
        if (h->idFrom == IDC_CHANNELS && h->code == LVN_KEYDOWN) {
            // The list moves its selection after telling of the key: the row is taken once
            // it has, one key at a time.
            if (!m_bKeyPending)
                m_bKeyPending = postTask(handle(), [this] {
                    // Cleared before the row is taken, so a key pressed while OnListClick is
                    // tuning can post a task of its own, and an exception cannot leave the flag
                    // set.
                    m_bKeyPending = false;
                    try {
                        OnListClick();
                    } catch (...) {
                    }
                });
            return 0;
        }
        if (h->idFrom == IDC_CHANNELS && (h->code == NM_CLICK || h->code == NM_DBLCLK || h->code == NM_RETURN)) {
            try {
                OnListClick();
            } catch (...) {
            }
        }
        return 0;
    });
    onMessage(WM_HSCROLL, [this](WParam, LParam l) -> LResult {
        auto* s = control(IDC_FINETUNE);
        // The message carries the handle of the control that scrolled; others are ignored.
        if (s && LParam(s->handle()) == l) {
            try {
                OnFineTune();
            } catch (...) {
            }
        }
        return 0;
    });
}

CZTVTunerDlg::~CZTVTunerDlg() {
    // Covers a dialog that goes away without OnCancel. After a normal close m_bClosed is already
    // set and this does nothing.
    Close();
}

// Without a control the answer is E_POINTER, so callers need no check of their own and may ignore
// the result. The method's return value is not wanted, hence the null result pointer; results come
// back through pointer arguments.
HResult CZTVTunerDlg::TV(int id, auto&&... args) {
    if (!m_pTV) return E_POINTER;
    return invokeHelper<Variant>(m_pTV.get(), id, InvokeKind::Method, nullptr, args...);
}

// The three outputs go through locals that start at 0 and are copied even if the call fails. With
// m_pTV null the caller therefore gets 0 and loses whatever it had in the variable, so a default
// must be set after the call, as SaveAnalogLists does with its range.
HResult CZTVTunerDlg::TunerFunc(int32_t func, int32_t p1, int32_t p2, int32_t p3, int32_t* v1, int32_t* v2, int32_t* v3) {
    int32_t a = 0, b = 0, c = 0;
    HResult hr = TV(kCallTunerFunc, func, p1, p2, p3, &a, &b, &c);
    if (v1) *v1 = a;
    if (v2) *v2 = b;
    if (v3) *v3 = c;
    return hr;
}

// The return value is false in every case, so a failing function can report and leave in one
// statement: return Error(...).
bool CZTVTunerDlg::Error(const char* text, uint32_t type) {
    messageBox(handle(), text, kCaption, MB_OK | type);
    return false;
}

int CZTVTunerDlg::Ask(const char* text) {
    return messageBox(handle(), text, kCaption, MB_YESNO | MB_ICONQUESTION);
}

// Returns the item data of the selected entry, or def when the box is missing or nothing is
// selected. Callers pass the current value as def to keep it in that case.
int64_t CZTVTunerDlg::SelData(int id, int64_t def) const {
    auto* c = controlAs<ComboBox>(id);
    int i = c ? c->getCurSel() : -1;
    return i < 0 ? def : c->getItemData(i);
}

int CZTVTunerDlg::SelPos(int id) const {
    auto* c = controlAs<ComboBox>(id);
    return c ? c->getCurSel() : -1;
}

bool CZTVTunerDlg::UseFreqs() const {
    const CTuneProfile* p = m_pSettings ? m_pSettings->GetCurProfile() : nullptr;
    return p && p->m_bUseFreqs;
}

int32_t CZTVTunerDlg::SelectedVideoStandard() const {
    // Outside the table (no selection, or a long list of scan areas) the stored standard stays.
    const int32_t stored = m_pSettings ? m_pSettings->ReadInt("TV", "TunerVideoStandard", 1) : 1;
    // On an analogue tuner the country box is filled in table order, so its position is also the
    // row of the table. Sorting the box would break this.
    return CountryVideoStandard(SelPos(IDC_COUNTRY), stored);
}

// Joins a recorder that is already running and starts one as a local server only if there is none.
// m_Recorder is set on success alone, so it stays null after the error message.
bool CZTVTunerDlg::AttachRecorder() {
    DispatchRef rec;
    if (getActiveObject(kRecorderProgId, &rec) != S_OK || !rec) {
        rec = nullptr;
        if (failed(createInstance(kRecorderProgId, &rec, ClassContext::LocalServer)) || !rec) {
            Error("Cannot create the TV service");
            return false;
        }
    }
    m_Recorder = rec;
    return true;
}

void CZTVTunerDlg::FailStart(const char* text) {
    // The wait cursor and the wait window go first so that they do not stay up behind the message
    // box.
    m_pBusy.reset();
    m_pWait.reset();
    Error(text);
    m_bStartFailed = true;
    // Closing is posted, not called, because the callers are still inside OnInitDialog; the task
    // runs once the message loop is reached. Each caller returns right after this.
    postTask(handle(), [this] { OnCancel(); });
}

// The steps depend on each other: the old service ends before a new one starts, the device must be
// known before its settings are loaded, and the control is initialised with those settings. The
// state is then read from the control, the boxes are filled from the state, and only then are the
// list keys taken from the boxes and the lists loaded. The preview comes last. The three failures
// before m_pState exists leave through FailStart, so Close has no lists to save for them.
bool CZTVTunerDlg::OnInitDialog() {
    Dialog::OnInitDialog();
    systemMenu().appendMenu(MF_SEPARATOR);
    systemMenu().appendMenu(MF_STRING, IDM_ABOUTBOX, "&About ZTVTuner...");
    setIcon(m_hIcon, true);
    setIcon(ProgramIcon(16), false);
    m_pWait = std::make_unique<Dialog>(WaitTemplate());
    if (m_pWait->createModeless(handle())) {
        m_pWait->setDlgItemText(IDC_STATUS, "Please Wait...");
        m_pWait->show(SW_SHOW);
        m_pWait->update();
    }

    // A service that still runs is ended first: the tuner must come from a fresh one.
    {
        DispatchRef old;
        if (getActiveObject(kRecorderProgId, &old) == S_OK && old) {
            int16_t r = 0;
            invokeHelper(old.get(), kClose, InvokeKind::Method, &r, VariantBool(true));
            // The own reference is dropped before the wait, since a COM server may stay alive as
            // long as a client holds one. The wait then asks every 20 ms whether the service is
            // gone and gives up at the timeout.
            old = nullptr;
            LoopOptions o;
            o.timeoutMs = kServiceGoneTimeoutMs;
            o.pollMs = 20;
            runUntil([] {
                DispatchRef still;
                return getActiveObject(kRecorderProgId, &still) != S_OK || !still;
            }, o);
        }
    }

    // The stored device list is used when it can be read and is not empty; otherwise the devices
    // are enumerated anew. m_nDevice is a position in the resulting list.
    if (!m_Devices.ReadCursor() || m_Devices.GetCount() == 0) m_Devices.Enumerate();
    m_Devices.SetIndexes();

    // A position that names no tuner would scan some other folder's lists.
    const CCaptureDevice* device = m_Devices.GetAt(m_nDevice);
    if (!device) {
        FailStart(Fmt("There is no TV tuner at position %d of the device list.", m_nDevice).c_str());
        return true;
    }
    m_sDeviceName = device->m_sDeviceName;
    m_nDeviceType = device->m_nType;

    // The result needs no check here: without a recorder getTV returns null and the start fails
    // below.
    AttachRecorder();

    m_pSettings = std::make_unique<CTunerSettings>();
    m_pSettings->Load(TunerSettingsPath(m_sDeviceName));
    // Wraps the document m_pSettings holds so that it can be handed to the control in kInit. The
    // keys written below therefore have to be set before that call.
    m_pSettingsDoc = makeObject<xml::DomDocumentServer>(m_pSettings->GetDocument());

    auto getTV = [&]() -> DispatchRef {
        DispatchRef tv;
        if (!m_Recorder) return tv;
        int16_t r = 0;
        // The window is passed before the TV is asked for. Both return codes are ignored; whether
        // tv was filled decides.
        invokeHelper(m_Recorder.get(), kSetTVParent, InvokeKind::Method, &r, int32_t(m_nDevice), int32_t(handle()));
        invokeHelper(m_Recorder.get(), kGetTV, InvokeKind::Method, &r, int32_t(m_nDevice), &tv);
        return tv;
    };
    m_pTV = getTV();
    if (!m_pTV) {
        FailStart("Cannot Open the TV");
        return true;
    }
    m_pBusy = std::make_unique<WaitCursor>();
    TV(kEnableTrace, VariantBool(true));

    CTunerSettings& s = *m_pSettings;
    xml::Document& doc = *s.GetDocument();
    // The flags are read before they are overwritten. Exclusive and renderless mode are off while
    // the control initialises in this window, and the values read here are put back after kInit;
    // without that, Close would save the zeros as the user's settings.
    m_bUseSBE = ReadXmlInt(&doc, "TV", "UseSBE", 0) == 1;
    const bool client = m_nDevice == 8;
    WriteXmlInt(doc, "TV", "StartInClientMode", client ? 1 : 0);
    // Saved at once, so the client flag is on disk before the control starts.
    if (client) SaveSettingsDocument();
    m_bVMRExclusive = ReadXmlInt(&doc, "TV", "VMRExclusiveMode", 0) == 1;
    m_bVMRRenderless = ReadXmlInt(&doc, "TV", "VMRRenderlessMode", 0) == 1;
    m_bUseVMR = ReadXmlInt(&doc, "TV", "UseVMR", 1) == 1;
    WriteXmlInt(doc, "TV", "VMRExclusiveMode", 0);
    WriteXmlInt(doc, "TV", "VMRRenderlessMode", 0);
    if (client) WriteXmlInt(doc, "TV", "UseVMR", 1);

    const int32_t wnd = int32_t(handle());
    // A failed first start gets one retry with a new control. The old one is taken off the window,
    // the reference is dropped, and kFreeTV tells the recorder to give it up before getTV asks
    // again. If none comes back, the start ends.
    if (failed(TV(kInit, wnd, VariantBool(false), int32_t(m_nDevice), m_pSettingsDoc.get()))) {
        TV(kRemoveFromMsgHost, wnd);
        TV(kShowVideo, VariantBool(false));
        TV(kSetWindowParent, int32_t(0));
        m_pTV = nullptr;
        int16_t r = 0;
        invokeHelper(m_Recorder.get(), kFreeTV, InvokeKind::Method, &r, int32_t(m_nDevice));
        m_pTV = getTV();
        if (!m_pTV) {
            FailStart("Cannot continue, please stop the ZTVRec.exe process and restart this application.");
            return true;
        }
        TV(kEnableTrace, VariantBool(true));
        TV(kInit, wnd, VariantBool(false), int32_t(m_nDevice), m_pSettingsDoc.get());
    }
    // From here on the control reports to this window by message; Close signs the window off
    // before it lets go of the control.
    TV(kAddToMsgHost, wnd, int32_t(WM_NDX_TV_NOTIFY));

    WriteXmlInt(doc, "TV", "VMRExclusiveMode", m_bVMRExclusive ? 1 : 0);
    WriteXmlInt(doc, "TV", "VMRRenderlessMode", m_bVMRRenderless ? 1 : 0);
    if (client) WriteXmlInt(doc, "TV", "UseVMR", m_bUseVMR ? 1 : 0);
    m_pState = std::make_unique<CTunerState>();
    {
        std::vector<Variant> conf;
        // The highest entry read is 20, so at least 21 are needed. A shorter answer leaves the
        // whole state at its defaults, and an entry that does not convert leaves just its own
        // field.
        if (succeeded(TV(kGetCurrentStateConf, &conf)) && conf.size() >= 21) {
            auto at = [&](size_t i, int32_t& out) {
                int32_t v = 0;
                if (succeeded(VariantTraits<int32_t>::read(conf[i], v))) out = v;
            };
            at(1, m_pState->m_nDTVDecoder);
            at(16, m_pState->m_nTunerInputType);
            at(17, m_pState->m_iTunerMode);
            at(18, m_pState->m_iTunerInput);
            at(20, m_pState->m_nCountryCode);
        }
    }
    // Puts back the value read before kInit, whatever the control has made of the key since.
    WriteXmlInt(doc, "TV", "UseSBE", m_bUseSBE ? 1 : 0);
    CTunerState& st = *m_pState;

    auto* list = controlAs<ListView>(IDC_CHANNELS);
    list->setExtendedStyle(LVS_EX_FULLROWSELECT);
    list->insertColumn(0, "Channel", LVCFMT_LEFT, 80);
    list->insertColumn(1, "Frequency", LVCFMT_LEFT, 80);
    list->insertColumn(2, "Name", LVCFMT_LEFT, 100);
    list->insertColumn(3, "Custom", LVCFMT_LEFT, 50);
    control(IDC_ADD)->enable(true);

    WriteXmlInt(doc, "TV", "TunerCountryCode", st.m_nCountryCode);

    auto* country = controlAs<ComboBox>(IDC_COUNTRY);
    if (m_nDeviceType == kTypeAnalog) {
        // If the control's country is not in the table, sel stays -1 and nothing is selected.
        // SelData then returns its fallback: the code in m_pState for the tuner calls, but 0 for
        // the list key.
        int sel = -1;
        for (const CCountryRow& row : CountryTable()) {
            int i = country->addString(row.pszName);
            country->setItemData(i, row.nCode);
            if (row.nCode == st.m_nCountryCode) sel = i;
        }
        country->setCurSel(sel);
    } else if (m_nDeviceType == kTypeATSC) {
        // An ATSC tuner is offered just the first row of the table, so the box has a single fixed
        // entry.
        const CCountryRow& usa = CountryTable()[0];
        country->setItemData(country->addString(usa.pszName), usa.nCode);
        country->setCurSel(0);
    } else {
        ReadDVBScanTable();
        // Entries are added in the order of m_aDVBCountries and carry no item data: Scan and OnAdd
        // use the box position as the index into that list.
        for (const auto& a : m_aDVBCountries) country->addString(a->m_sName);
        if (country->getCount() > 0) country->setCurSel(0);
    }
    country->enable(country->getCount() > 0);

    auto* tvInput = controlAs<ComboBox>(IDC_TVINPUT);
    // The item data equals m_nTunerInputType: 0 for cable, 1 for antenna.
    tvInput->setItemData(tvInput->addString("Cable"), 0);
    tvInput->setItemData(tvInput->addString("Antenna"), 1);

    auto* cardInput = controlAs<ComboBox>(IDC_CARDINPUT);
    if (m_nDeviceType == kTypeAnalog) {
        int32_t n = 0;
        HResult hr = TunerFunc(fncGetNumInputCons, 0, 0, 0, &n);
        for (int32_t i = 1; i <= n; ++i) cardInput->addString(Fmt("Input %d", i));
        cardInput->setCurSel(st.m_iTunerInput);
        // The box is enabled only when there is a choice. Other code treats a disabled box as
        // input 0, whatever it shows.
        cardInput->enable(succeeded(hr) && n > 1);
    } else {
        // A digital tuner starts on antenna regardless of what the control reported.
        st.m_nTunerInputType = 1;
        cardInput->enable(false);
    }

    tvInput->setCurSel(st.m_nTunerInputType == 0 ? 0 : 1);
    if (IsDigitalType(m_nDeviceType)) TV(kSetDigitalInputType, st.m_nTunerInputType);

    auto* mode = controlAs<ComboBox>(IDC_TUNINGMODE);
    if (m_nDeviceType == kTypeAnalog) {
        int32_t modes = 0;
        TunerFunc(fncGetModes, 0, 0, 0, &modes);
        // modes is a bit mask, and each bit is also the item data and the value later sent with
        // fncPutCurMode. A mask of 3 offers analogue TV and FM radio.
        if (modes & 1) mode->setItemData(mode->addString("Analog TV"), 1);
        if (modes & 2) mode->setItemData(mode->addString("FM Radio"), 2);
        if (modes & 4) mode->setItemData(mode->addString("AM Radio"), 4);
        // A control with a digital decoder on an analogue card: analogue TV all the same,
        // since the list has no digital entry to select.
        const int64_t want = st.m_nDTVDecoder ? kModeDigital : 1;
        int sel = 0;
        for (int i = 0; i < mode->getCount(); ++i)
            if (mode->getItemData(i) == want) sel = i;
        if (mode->getCount() > 0) mode->setCurSel(sel);
    } else {
        mode->setItemData(mode->addString("Digital TV"), kModeDigital);
        mode->setCurSel(0);
        st.m_iTunerMode = kModeDigital;
    }

    auto* type = controlAs<ComboBox>(IDC_TYPE);
    if (IsDVBType(m_nDeviceType)) {
        const std::pair<const char*, int> types[] = {{"All", 0}, {"TV", 1}, {"Radio", 2}, {"Teletext", 12}};
        // The numbers are the service types that MakeDVBRecord compares with those from the
        // stream; 0 lets everything through.
        for (auto [name, data] : types) type->setItemData(type->addString(name), data);
        type->enable(true);
        // The preset is "TV", so unless the user changes it a scan drops radio and teletext
        // services and keeps those of unknown type.
        type->setCurSel(1);
    } else {
        type->enable(false);
    }
    mode->enable(mode->getCount() > 1);

    auto* slider = controlAs<Slider>(IDC_FINETUNE);
    // 100 is the middle and means no offset. One step stands for 10000 Hz, so the slider covers 1
    // MHz either way. OnListClick and OnFineTune calculate with the same two numbers, and all
    // three places must change together.
    slider->setRange(0, 200);
    slider->setPos(100);
    slider->setTicFreq(20);
    for (int id : {int(IDC_REMOVE), int(IDC_EDIT), int(IDC_FINETUNE), int(IDC_FINE_DOWN), int(IDC_FINE_ZERO), int(IDC_FINE_UP)}) control(id)->enable(false);

    if (m_nDeviceType == kTypeAnalog)
        TV(kChangeDigitalChannel, int32_t(0), int32_t(st.m_iTunerMode == kModeDigital ? -4 : -5), int32_t(-1), int32_t(0));

    // Country and cable flag together name the stored analogue lists. They are taken here, before
    // the lists are loaded, and used again for every save and every hand-set frequency, so lists
    // go back to where they came from. The cable flag is the reverse of the input type: cable has
    // item data 0 and gives 1.
    m_nKeyCountry = int32_t(SelData(IDC_COUNTRY, 0));
    if (IsDVBType(m_nDeviceType)) m_nKeyCountry = 0;
    m_nKeyCable = SelData(IDC_TVINPUT, 0) == 0 ? 1 : 0;
    // The number under which the tuned list is loaded and saved, one list per card input.
    m_nCardInput = cardInput->isEnabled() ? std::max(0, cardInput->getCurSel()) : 0;

    ApplyTunerInputs();

    if (m_nDeviceType == kTypeAnalog) LoadAnalogLists(m_nKeyCountry, m_nKeyCable);
    else m_aDigitalChannels.LoadTuned(m_sDeviceName, m_nCardInput);
    RefreshList();

    const int32_t preview = int32_t(control(IDC_PREVIEW)->handle());
    TV(kShowVideo, VariantBool(true));
    TV(kSetWindowParent, preview);
    TV(kSetAspectRatio, int32_t(0));
    TV(kSetZoom, int32_t(0), int32_t(0), int32_t(0), int32_t(0));

    if (m_nDeviceType == kTypeAnalog) {
        st.m_iTunerMode = int32_t(SelData(IDC_TUNINGMODE, 1));
        TunerFunc(fncPutCurMode, st.m_iTunerMode);
        TV(kChangeDigitalChannel, int32_t(0), int32_t(st.m_iTunerMode == kModeDigital ? -4 : -5), int32_t(-1), int32_t(0));
    } else {
        // The control builds its digital graph only when asked: without it a digital
        // scan would find nothing.
        TV(kChangeDigitalChannel, int32_t(0), int32_t(-4), int32_t(-1), int32_t(0));
        TV(kSetDigitalInputType, st.m_nTunerInputType);
    }

    {
        const Rect r = control(IDC_PREVIEW)->windowRect();
        // A very small preview would give a negative size, so width and height stop at 0.
        const int32_t w = std::max(0, r.right - r.left - 10), h = std::max(0, r.bottom - r.top - 10);
        const Point tl = screenToClient({r.left, r.top});
        TV(kSetWindowPosition, int32_t(tl.x + 5), int32_t(tl.y + 5), w, h);
        TV(kSetAspectRatio, int32_t(0));
        TV(kSetZoom, int32_t(0), int32_t(0), int32_t(0), int32_t(0));
        TV(kShowVideo, VariantBool(true));
        TV(kSetWindowPosition, int32_t(0), int32_t(0), int32_t(w + 8), int32_t(h + 8));
        TV(kSizeVideo);
    }

    WriteTunerKeys();
    m_pBusy.reset();
    m_pWait.reset();
    return true;
}

// Changes the document in memory only; SaveSettingsDocument puts it on disk. Runs at the end of
// the start and again in Close, and does nothing until both the settings and the state exist.
void CZTVTunerDlg::WriteTunerKeys() {
    if (!m_pSettings || !m_pState) return;
    xml::Document& doc = *m_pSettings->GetDocument();
    WriteXmlInt(doc, "TV", "TunerVideoStandard", SelectedVideoStandard());
    WriteXmlInt(doc, "TV", "TunerInputType", m_pState->m_nTunerInputType);
    WriteXmlInt(doc, "TV", "TunerConnectInput", m_pState->m_iTunerInput);
    WriteXmlInt(doc, "TV", "TunerMode", m_pState->m_iTunerMode);
    WriteXmlInt(doc, "TV", "TunerTuningSpace", m_pState->m_nCountryCode);
}

bool CZTVTunerDlg::SaveSettingsDocument() {
    // The document as it stands: the control writes its own keys into it while it runs.
    const std::string& path = m_pSettings->GetFilePath();
    // Settings without a file path are skipped silently; a file that cannot be written is reported
    // to the user.
    if (path.empty()) return false;
    std::string text;
    if (!m_pSettings->GetDocument()->saveToString(text)) return false;
    makeFolders(parentPath(path));
    if (!writeFileAtomic(path, text)) return Error("The tuner settings could not be saved.", MB_ICONSTOP);
    return true;
}

void CZTVTunerDlg::ApplyTunerInputs() {
    TV(kSetTVFormat, SelectedVideoStandard());
    // Digital tuners take just the video standard from here; country, input and connection below
    // are for analogue ones.
    if (IsDigitalType(m_nDeviceType) || !m_pState) return;
    CTunerState& st = *m_pState;
    // With no country selected the present code is kept. The same code goes out as country and as
    // tuning space, and WriteTunerKeys stores it under the tuning space key too.
    st.m_nCountryCode = int32_t(SelData(IDC_COUNTRY, st.m_nCountryCode));
    TunerFunc(fncPutCountry, st.m_nCountryCode);
    TunerFunc(fncPutSpace, st.m_nCountryCode);
    st.m_iTunerInput = std::max(0, SelPos(IDC_CARDINPUT));
    st.m_nTunerInputType = int32_t(SelData(IDC_TVINPUT, 0));
    TunerFunc(fncPutInputType, st.m_iTunerInput, st.m_nTunerInputType);
    TunerFunc(fncPutConInput, st.m_iTunerInput);
}

// The leading :: calls the free function of the same name; without it the name would find this
// member, which takes no arguments.
void CZTVTunerDlg::ReadDVBScanTable() {
    ::ReadDVBScanTable(joinPath(joinPath(m_sInstall, "TV"), "dvbscan.xml"), m_nDeviceType, m_aDVBCountries);
}

// ---- closing --------------------------------------------------------------------------------

void CZTVTunerDlg::OnCancel() {
    // During a scan closing is only noted: the loop stops at its next position, Scan returns, and
    // OnAutoTune calls OnCancel again, which then really closes.
    if (m_bScanning) {
        // The scan pumps messages: closing under it would free the control it uses.
        m_bStopScan = true;
        m_bCloseAfterScan = true;
        return;
    }
    Close();
    EndDialog(IDCANCEL);
}

void CZTVTunerDlg::ReleaseControl() {
    m_pTV = nullptr;
}

// Runs once, from OnCancel or the destructor. The order matters: SaveAnalogLists asks the control
// for its channel range, so the lists are saved while m_pTV is still set; the window is signed off
// before the control is released; and the control is released before the recorder is told to free
// it and to close.
void CZTVTunerDlg::Close() {
    if (m_bClosed) return;
    m_bClosed = true;
    // m_pState is created only after the control has started, so a failed start overwrites neither
    // the lists nor the settings.
    if (m_pSettings && m_pState) {
        SaveAnalogLists(m_nCardInput, m_nKeyCountry, m_nKeyCable);
        xml::Document& doc = *m_pSettings->GetDocument();
        WriteXmlInt(doc, "TV", "TunerCountryCode", m_pState->m_nCountryCode);
        WriteTunerKeys();
        SaveSettingsDocument();
    }
    if (m_pTV) TV(kRemoveFromMsgHost, int32_t(handle()));
    ReleaseControl();
    if (m_Recorder) {
        int16_t r = 0;
        invokeHelper(m_Recorder.get(), kFreeTV, InvokeKind::Method, &r, int32_t(m_nDevice));
        invokeHelper(m_Recorder.get(), kClose, InvokeKind::Method, &r, VariantBool(true));
        // Dropped before the wait below for the same reason as at the start: a held reference may
        // keep the service alive.
        m_Recorder = nullptr;
        LoopOptions o;
        o.timeoutMs = kServiceGoneTimeoutMs;
        o.pollMs = 20;
        runUntil([] {
            DispatchRef still;
            return getActiveObject(kRecorderProgId, &still) != S_OK || !still;
        }, o);
    }
    m_pSettingsDoc = nullptr;
}

// ---- the analogue lists ---------------------------------------------------------------------

void CZTVTunerDlg::LoadAnalogLists(int32_t country, int32_t cable) {
    if (IsDigitalType(m_nDeviceType)) return;
    // The last argument picks the list: false reads the found channels, true the hand-set
    // frequencies.
    ReadAutoTune(m_aFoundChannels, country, cable != 0, false);
    ReadAutoTune(m_aCustomFreqs, country, cable != 0, true);
}

// Keeps one hand-set entry per channel. A frequency that differs from standard is stored or
// replaces the old one; an equal one removes the entry, so callers pass 0 and 0 to clear a
// channel. Analogue tuners also write the change through to the stored table at once, with nullopt
// for a removal, without waiting for Close.
void CZTVTunerDlg::SetCustomFrequency(int32_t channel, int32_t standard, int32_t frequency) {
    const int j = FindChannel(m_aCustomFreqs, channel);
    if (frequency != standard) {
        if (j >= 0) m_aCustomFreqs[size_t(j)].m_nFreq = frequency;
        else {
            CChanData d;
            d.m_nNumber = channel;
            d.m_nFreq = frequency;
            d.m_nCustom = 1;
            m_aCustomFreqs.push_back(d);
        }
    } else if (j >= 0) {
        m_aCustomFreqs.erase(m_aCustomFreqs.begin() + j);
    }
    if (m_nDeviceType == kTypeAnalog)
        WriteAutoTuneValue(m_nKeyCountry, m_nKeyCable != 0, channel,
                           frequency == standard ? std::nullopt : std::optional<uint32_t>(uint32_t(frequency)));
}

void CZTVTunerDlg::SaveAnalogLists(int32_t cardInput, int32_t country, int32_t cable) {
    if (IsDigitalType(m_nDeviceType)) return;
    if (m_pTV) {
        int32_t lo = 0, hi = 0;
        // If the range is unknown or empty, channels 1 to 800 are assumed.
        if (failed(TunerFunc(fncGetChanMinMax, 0, 0, 0, &lo, &hi)) || lo >= hi) {
            lo = 1;
            hi = 800;
        }
        const CChansArray table = BuildAutoTuneTable(m_aFoundChannels, lo, hi);
        // The table is empty when the range reaches 1000 or more, as with radio counted in hertz.
        // The stored table is then left alone and not replaced by nothing.
        if (!table.empty()) WriteAutoTune(table, country, cable != 0, false, true);
        WriteAutoTune(m_aCustomFreqs, country, cable != 0, true, true);
    }
    makeFolders(TunerFolder(m_sDeviceName));
    // Needs no control, so the tuned list is written even when m_pTV is null.
    if (!BuildTunedList(m_aFoundChannels, m_aCustomFreqs).SaveTuned(m_sDeviceName, cardInput))
        Error("The channel list could not be saved.", MB_ICONSTOP);
}

bool CZTVTunerDlg::SaveDigital() {
    makeFolders(TunerFolder(m_sDeviceName));
    if (m_aDigitalChannels.SaveTuned(m_sDeviceName, m_nCardInput)) return true;
    return Error("The channel list could not be saved.", MB_ICONSTOP);
}

// ---- the list -------------------------------------------------------------------------------

int CZTVTunerDlg::InsertRow(int32_t value, int32_t frequency, bool custom, const std::string& id) {
    auto* list = controlAs<ListView>(IDC_CHANNELS);
    int row = -1;
    if (m_nDeviceType == kTypeAnalog) {
        row = list->insertItem(list->getItemCount(), AnalogLabel(value));
        // The item data differs by tuner: an analogue row holds the channel number, a digital row
        // the position of its record. RowValue and RowRecord hide the difference.
        list->setItemData(row, value);
    } else {
        // The record must already be in m_aDigitalChannels. It is found by its id, or by number
        // when no id is given, and the first match counts; without a match no row is added and the
        // result is -1.
        int pos = -1;
        for (size_t i = 0; i < m_aDigitalChannels.size() && pos < 0; ++i) {
            const CDgChan& c = *m_aDigitalChannels[i];
            if (id.empty() ? c.m_nNumber == value : c.m_sId == id) pos = int(i);
        }
        if (pos < 0) return -1;
        const CDgChan& c = *m_aDigitalChannels[size_t(pos)];
        row = list->insertItem(list->getItemCount(), DigitalLabel(m_nDeviceType, c, value));
        list->setItemText(row, 2, c.m_sName);
        list->setItemData(row, pos);
    }
    if (row < 0) return -1;
    list->setItemText(row, 1, Fmt("%ld", long(frequency)));
    list->setItemText(row, 3, custom ? "Yes" : "No");
    return row;
}

void CZTVTunerDlg::EnableFineTune(bool on) {
    for (int id : {int(IDC_FINETUNE), int(IDC_FINE_DOWN), int(IDC_FINE_ZERO), int(IDC_FINE_UP)}) control(id)->enable(on);
}

// Rebuilds the rows from the lists in memory; nothing is read from disk. A hand-set frequency is
// shown in place of the found one, with "Yes" in the last column.
void CZTVTunerDlg::RefreshList() {
    EnableFineTune(false);
    auto* list = controlAs<ListView>(IDC_CHANNELS);
    list->deleteAllItems();
    int select = -1;
    if (m_nDeviceType == kTypeAnalog) {
        int32_t current = 0;
        TunerFunc(fncGetChannel, 0, 0, 0, &current);
        for (const CChanData& f : m_aFoundChannels) {
            const int j = FindChannel(m_aCustomFreqs, f.m_nNumber);
            const int row = j >= 0 ? InsertRow(f.m_nNumber, m_aCustomFreqs[size_t(j)].m_nFreq, true, {})
                                   : InsertRow(f.m_nNumber, f.m_nFreq, false, {});
            // A profile that works with frequencies has the control report the current channel as
            // a frequency, so the comparison follows the profile.
            if ((UseFreqs() ? f.m_nFreq : f.m_nNumber) == current) select = row;
        }
    } else {
        for (const auto& c : m_aDigitalChannels) {
            const int row = InsertRow(c->m_nNumber, c->m_nFreq, false, c->m_sId);
            if (c->m_nNumber == 0) select = row;
        }
    }
    if (select >= 0) SelectRow(select);
}

int CZTVTunerDlg::SelectedRow() const {
    return controlAs<ListView>(IDC_CHANNELS)->getNextItem(-1, LVNI_SELECTED);
}

// Returns null for analogue tuners, for no row and for a position outside the list. The pointer
// belongs to m_aDigitalChannels and is valid until that record is removed or the list is cleared.
const CDgChan* CZTVTunerDlg::RowRecord(int row) const {
    if (m_nDeviceType == kTypeAnalog || row < 0) return nullptr;
    const int64_t pos = controlAs<ListView>(IDC_CHANNELS)->getItemData(row);
    return pos >= 0 && size_t(pos) < m_aDigitalChannels.size() ? m_aDigitalChannels[size_t(pos)].get() : nullptr;
}

// The channel number of the row for either kind of tuner; a digital row without a record gives -1.
int32_t CZTVTunerDlg::RowValue(int row) const {
    if (m_nDeviceType == kTypeAnalog) return int32_t(controlAs<ListView>(IDC_CHANNELS)->getItemData(row));
    const CDgChan* c = RowRecord(row);
    return c ? c->m_nNumber : -1;
}

void CZTVTunerDlg::SelectRow(int row, bool run) {
    auto* list = controlAs<ListView>(IDC_CHANNELS);
    // The selection is cleared on every row first, so exactly the wanted one ends up selected and
    // focused.
    for (int r = 0; r < list->getItemCount(); ++r) list->setItemState(r, 0, LVIS_SELECTED | LVIS_FOCUSED);
    list->setItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    list->ensureVisible(row);
    // With run set, the row is also handled like a click and may be tuned, which can take a while.
    if (run) OnListClick();
}

void CZTVTunerDlg::TuneRow(int row) {
    try {
        TV(kSetTVFormat, SelectedVideoStandard());
        if (m_pState) m_pState->m_iTunerMode = int32_t(SelData(IDC_TUNINGMODE, m_pState->m_iTunerMode));
        const int32_t v = RowValue(row);
        if (m_nDeviceType == kTypeAnalog) {
            // The signal is asked for only after the channel was accepted; its value is not used
            // here.
            if (succeeded(TunerFunc(fncPutChannel, v, -1, -1))) TunerFunc(fncGetSignal);
        } else if (m_nDeviceType == kTypeATSC) {
            // Cable gives 5 and antenna 3, the values Scan uses as well. A record that carries its
            // own input, as the scanned ones do, overrides the present choice of the box.
            int32_t input = SelData(IDC_TVINPUT, 0) == 0 ? 5 : 3;
            int32_t major = 0, minor = 0;
            std::string name;
            if (const CDgChan* c = RowRecord(row)) {
                major = c->m_nMajor;
                minor = c->m_nMinor;
                if (c->m_nType > 0) input = c->m_nType;
            }
            // Tuning waits for the control's signal search, so the longer scan timeout applies
            // until the end of this block.
            CallTimeoutScope scope(kScanCallTimeoutMs);
            TV(kTuneDigitalATSC, v, &major, &input, &minor, &name);
        } else if (const CDgChan* c = RowRecord(row)) {
            // The ids stored in the record are passed in through pointers so that the control can
            // pick the service; what it writes back goes to these locals and does not change the
            // record.
            int32_t signal = 0, onid = c->m_nNetId, sid = c->m_nServiceId, tsid = c->m_nTransId, polar = 0, orbit = 0;
            std::string name;
            CallTimeoutScope scope(kScanCallTimeoutMs);
            TV(kTuneDigitalDVB, c->m_nFreq, c->m_nBand, int32_t(0), int32_t(0), int32_t(0), int32_t(0), &signal, &onid,
               &sid, &tsid, &polar, &orbit, &name);
        }
    } catch (...) {
    }
}

// Brings the buttons, the slider and the text in line with the selected row and tunes to it. Also
// called by the box handlers and by SelectRow, and does nothing without a selection.
void CZTVTunerDlg::OnListClick() {
    const int row = SelectedRow();
    if (row < 0) return;
    const int32_t v = RowValue(row);
    const int i = FindChannel(m_aFoundChannels, v);
    const int j = FindChannel(m_aCustomFreqs, v);
    control(IDC_REMOVE)->enable(true);
    control(IDC_EDIT)->enable(true);
    // Under a profile that works with frequencies a click does not tune.
    if (!UseFreqs()) TuneRow(row);
    // Fine tuning needs a found frequency to measure from, which digital rows do not have in
    // m_aFoundChannels.
    if (i < 0 || IsDigitalType(m_nDeviceType)) {
        EnableFineTune(false);
        setDlgItemText(IDC_FREQ_TEXT, "");
        return;
    }
    // On an analogue tuner there is something to remove only if the channel has a hand-set
    // frequency.
    control(IDC_REMOVE)->enable(j >= 0);
    EnableFineTune(true);
    const int32_t f = m_aFoundChannels[size_t(i)].m_nFreq;
    auto* slider = controlAs<Slider>(IDC_FINETUNE);
    if (j < 0) {
        slider->setPos(100);
        setDlgItemText(IDC_FREQ_TEXT, Fmt("%ld", long(f)));
    } else {
        const int32_t h = m_aCustomFreqs[size_t(j)].m_nFreq;
        // Offset in steps of 10000 Hz: found 471250000 and set 471300000 give 50000 / 10000 + 100
        // = 105. The division drops the rest, so a typed offset of 12345 Hz shows as step 101 and
        // "(10000)", while the frequency in front of it stays exact.
        const int pos = (h - f) / 10000 + 100;
        slider->setPos(pos);
        setDlgItemText(IDC_FREQ_TEXT, Fmt("%ld (%ld)", long(h), long(slider->getPos()) * 10000 - 1000000));
    }
}

void CZTVTunerDlg::OnFineTune() {
    const int row = SelectedRow();
    if (row < 0) return;
    const int32_t v = RowValue(row);
    const int i = FindChannel(m_aFoundChannels, v);
    if (i < 0) return;
    const int32_t f = m_aFoundChannels[size_t(i)].m_nFreq;
    const int p = controlAs<Slider>(IDC_FINETUNE)->getPos();
    // The offset is always measured from the found frequency, not from the last setting, so
    // repeated moves do not add up. Position 110 over 471250000 gives 471350000.
    const int32_t g = f + (p - 100) * 10000;
    // At position 100 g equals f, and this call removes the hand-set entry; any other position
    // stores one.
    SetCustomFrequency(v, f, g);
    auto* list = controlAs<ListView>(IDC_CHANNELS);
    list->setItemText(row, 1, Fmt("%ld", long(g)));
    list->setItemText(row, 3, g == f ? "No" : "Yes");
    if (p != 100) {
        control(IDC_REMOVE)->enable(g != f);
        setDlgItemText(IDC_FREQ_TEXT, Fmt("%ld (%ld)", long(g), long(p) * 10000 - 1000000));
    } else {
        control(IDC_REMOVE)->enable(false);
        setDlgItemText(IDC_FREQ_TEXT, Fmt("%ld", long(f)));
    }
    if (m_nDeviceType == kTypeAnalog) {
        const int32_t code = int32_t(SelData(IDC_COUNTRY, 0));
        // The hand-set value is already stored at this point, so setting country, space and
        // channel again lets the tuner use it.
        TunerFunc(fncPutCountry, code);
        TunerFunc(fncPutSpace, code);
        TunerFunc(fncPutChannel, v, -1, -1);
    } else {
        TuneRow(row);
    }
}

// ---- combo boxes ----------------------------------------------------------------------------

void CZTVTunerDlg::OnTuningModeChanged() {
    if (!m_pState) return;
    m_pState->m_iTunerMode = int32_t(SelData(IDC_TUNINGMODE, m_pState->m_iTunerMode));
    // The new mode must reach the control before the row is tuned again below.
    TunerFunc(fncPutCurMode, m_pState->m_iTunerMode);
    TV(kChangeDigitalChannel, int32_t(0), int32_t(IsDigitalType(m_nDeviceType) ? -4 : -5), int32_t(-1), int32_t(0));
    OnListClick();
}

void CZTVTunerDlg::OnCardInputChanged() {
    if (!m_pState) return;
    // The mode is sent first, then the input; the selected row is tuned again at the end, when the
    // new connection is in place.
    OnTuningModeChanged();
    auto* card = controlAs<ComboBox>(IDC_CARDINPUT);
    const int pos = card->isEnabled() ? std::max(0, card->getCurSel()) : 0;
    // m_nCardInput changes along with the state, so from now on the tuned list is saved under the
    // new input. The rows shown stay as they are.
    m_nCardInput = m_pState->m_iTunerInput = pos;
    m_pState->m_nTunerInputType = int32_t(SelData(IDC_TVINPUT, 0));
    TunerFunc(fncPutInputType, m_pState->m_iTunerInput, m_pState->m_nTunerInputType);
    TunerFunc(fncPutConInput, m_pState->m_iTunerInput);
    OnListClick();
}

void CZTVTunerDlg::OnTVInputChanged() {
    // Analogue tuners get the new input type later, with the next card input change or scan.
    if (!IsDigitalType(m_nDeviceType)) return;
    TV(kSetDigitalInputType, int32_t(SelData(IDC_TVINPUT, 0) == 1 ? 1 : 0));
}

// ---- editing --------------------------------------------------------------------------------

void CZTVTunerDlg::OnAdd() {
    CEditChannel dlg(m_nDeviceType);
    // -1 stands for the first one available, as the notes in the dialog say. An ATSC subchannel is
    // preset to 1.
    dlg.m_sField[2] = m_nDeviceType == kTypeATSC ? "1" : "-1";
    dlg.m_sField[3] = dlg.m_sField[4] = "-1";
    if (dlg.DoModal(handle()) != IDOK) return;
    const int32_t channel = ToInt(dlg.m_sField[0]);
    const int32_t second = ToInt(dlg.m_sField[1]);
    if (m_nDeviceType == kTypeAnalog && channel < 1) {
        Error("Please enter a channel number above 0.", MB_ICONEXCLAMATION);
        return;
    }
    if (m_nDeviceType == kTypeAnalog && second <= 0) {
        Error("Please enter the channel's frequency in Hz.", MB_ICONEXCLAMATION);
        return;
    }
    if (IsDVBType(m_nDeviceType) && second <= 0) {
        Error("Please enter the channel's frequency in kHz.", MB_ICONEXCLAMATION);
        return;
    }
    std::string id;
    int32_t frequency = second;
    if (m_nDeviceType == kTypeAnalog) {
        if (FindChannel(m_aFoundChannels, channel) >= 0) {
            Error(kExists);
            return;
        }
        CChanData d;
        d.m_nNumber = channel;
        d.m_nFreq = second;
        d.m_nCustom = 0;
        // A channel added by hand goes into both lists: the entry here gives it a row and a place
        // in the tuned list, the call below records its frequency as hand-set. The standard of 0
        // differs from any accepted frequency, so that entry is always made.
        m_aFoundChannels.push_back(d);
        SetCustomFrequency(channel, 0, second);
    } else {
        auto c = std::make_unique<CDgChan>();
        c->m_nNumber = channel;
        int k = 0;
        if (m_nDeviceType == kTypeATSC) {
            c->m_nMajor = second;
            c->m_nMinor = ToInt(dlg.m_sField[2]);
            // k counts the records that already share the channel and major number, or for DVB the
            // frequency and network. The new id takes the next number: with two such records,
            // channel 57 gets "57-3".
            for (const auto& o : m_aDigitalChannels) k += o->m_nNumber == c->m_nNumber && o->m_nMajor == c->m_nMajor;
            c->m_nFreq = 1;
        } else {
            c->m_nFreq = second;
            c->m_nNetId = ToInt(dlg.m_sField[2]);
            c->m_nTransId = ToInt(dlg.m_sField[3]);
            c->m_nServiceId = ToInt(dlg.m_sField[4]);
            for (const auto& o : m_aDigitalChannels) k += o->m_nFreq == c->m_nFreq && o->m_nNetId == c->m_nNetId;
            const int area = SelPos(IDC_COUNTRY);
            // The selected scan area supplies the bandwidth; without one, or with -1, the record
            // keeps its default.
            if (area >= 0 && size_t(area) < m_aDVBCountries.size() && m_aDVBCountries[size_t(area)]->m_nBandwidth != -1)
                c->m_nBand = m_aDVBCountries[size_t(area)]->m_nBandwidth;
        }
        // One service is stored once: the same transport and service (DVB) or the same
        // virtual channel (ATSC) again is refused.
        for (const auto& o : m_aDigitalChannels) {
            // Service ids of 0 or below do not name a service, so two DVB entries that both ask
            // for the first available one are not taken as the same.
            const bool same = m_nDeviceType == kTypeATSC
                                  ? o->m_nNumber == c->m_nNumber && o->m_nMajor == c->m_nMajor && o->m_nMinor == c->m_nMinor
                                  : o->m_nFreq == c->m_nFreq && o->m_nServiceId == c->m_nServiceId &&
                                        o->m_nTransId == c->m_nTransId && o->m_nServiceId > 0;
            if (same) {
                Error(kExists);
                return;
            }
        }
        id = Fmt("%d-%d", channel, k + 1);
        c->m_sId = id;
        // Stored before the row is made, because InsertRow looks the record up by its id.
        m_aDigitalChannels.push_back(std::move(c));
        SaveDigital();
        frequency = 1;
    }
    const int row = InsertRow(channel, frequency, true, id);
    if (row >= 0) SelectRow(row);
}

void CZTVTunerDlg::OnEdit() {
    const int row = SelectedRow();
    if (row < 0) return;
    auto* list = controlAs<ListView>(IDC_CHANNELS);
    CEditChannel dlg(m_nDeviceType);
    // RowRecord hands out a const pointer, but the record lives in this dialog's own list and is
    // changed in place below.
    CDgChan* rec = const_cast<CDgChan*>(RowRecord(row));
    const int32_t value = RowValue(row);
    dlg.m_sField[0] = Fmt("%d", value);
    if (rec) {
        dlg.m_sField[0] = Fmt("%d", rec->m_nNumber);
        if (m_nDeviceType == kTypeATSC) {
            dlg.m_sField[1] = Fmt("%d", rec->m_nMajor);
            dlg.m_sField[2] = Fmt("%d", rec->m_nMinor);
        } else {
            dlg.m_sField[1] = Fmt("%d", rec->m_nFreq);
            dlg.m_sField[2] = Fmt("%d", rec->m_nNetId);
            dlg.m_sField[3] = Fmt("%d", rec->m_nTransId);
            dlg.m_sField[4] = Fmt("%d", rec->m_nServiceId);
        }
    } else if (m_nDeviceType == kTypeAnalog) {
        dlg.m_sField[1] = list->getItemText(row, 1);
        // The number of a found channel is locked, since it ties the row to its entry in
        // m_aFoundChannels; only its frequency can be edited.
        dlg.m_bReadOnlyChannel = FindChannel(m_aFoundChannels, value) >= 0;
    }
    const int32_t standard = ToInt(dlg.m_sField[1]);
    // Nothing has been changed up to here, so Cancel leaves row and record as they were.
    if (dlg.DoModal(handle()) != IDOK) return;
    const int32_t channel = ToInt(dlg.m_sField[0]);
    const int32_t second = ToInt(dlg.m_sField[1]);
    if ((m_nDeviceType == kTypeAnalog || IsDVBType(m_nDeviceType)) && second <= 0) {
        Error(m_nDeviceType == kTypeAnalog ? "Please enter the channel's frequency in Hz."
                                           : "Please enter the channel's frequency in kHz.",
              MB_ICONEXCLAMATION);
        return;
    }
    for (int r = 0; r < list->getItemCount(); ++r) {
        // The edited row is skipped, or saving it unchanged would be refused as its own duplicate.
        if (r == row) continue;
        const CDgChan* o = RowRecord(r);
        const int32_t other = m_nDeviceType == kTypeAnalog ? int32_t(list->getItemData(r)) : o ? o->m_nMajor : -1;
        const int32_t mine = m_nDeviceType == kTypeATSC ? second : channel;
        // On DVB tuners several services share a channel number: only ATSC and analogue
        // numbers name one channel.
        if (m_nDeviceType != kTypeAnalog && m_nDeviceType != kTypeATSC) break;
        // Analogue rows clash on the channel number alone, ATSC rows on major and minor together:
        // 7-1 and 7-2 may stand side by side.
        if (other == mine && (m_nDeviceType == kTypeAnalog || (o && o->m_nMinor == ToInt(dlg.m_sField[2])))) {
            Error(kExists);
            return;
        }
    }
    list->setItemText(row, 0, dlg.m_sField[0]);
    if (m_nDeviceType == kTypeAnalog) list->setItemText(row, 1, dlg.m_sField[1]);
    if (rec) {
        if (m_nDeviceType == kTypeATSC) {
            rec->m_nMajor = second;
            rec->m_nMinor = ToInt(dlg.m_sField[2]);
            list->setItemText(row, 1, "");
        } else {
            rec->m_nFreq = second;
            rec->m_nNetId = ToInt(dlg.m_sField[2]);
            rec->m_nTransId = ToInt(dlg.m_sField[3]);
            rec->m_nServiceId = ToInt(dlg.m_sField[4]);
            list->setItemText(row, 1, dlg.m_sField[1]);
        }
        SaveDigital();
        // Replaces the bare number put into the first column above with the full label made from
        // the changed record.
        list->setItemText(row, 0, DigitalLabel(m_nDeviceType, *rec, channel));
    }
    if (m_nDeviceType == kTypeAnalog) {
        list->setItemText(row, 3, second == standard ? "No" : "Yes");
        SetCustomFrequency(channel, standard, second);
        // The item data must follow the number, because RowValue takes the channel from it for
        // every later action on this row.
        list->setItemData(row, channel);
    }
    // Selected again so that buttons, slider and text match the new values.
    SelectRow(row);
}

void CZTVTunerDlg::OnRemove() {
    const int row = SelectedRow();
    if (row < 0) return;
    auto* list = controlAs<ListView>(IDC_CHANNELS);
    if (m_nDeviceType == kTypeAnalog) {
        const int32_t v = RowValue(row);
        // Only a hand-set frequency can be taken away on an analogue tuner; a channel without one
        // stays.
        if (FindChannel(m_aCustomFreqs, v) < 0) return;
        SetCustomFrequency(v, 0, 0);
        // A found channel keeps its row and loses just the mark. A row without a found channel has
        // nothing left to show and is deleted below.
        if (FindChannel(m_aFoundChannels, v) >= 0) {
            list->setItemText(row, 3, "No");
            OnListClick();
            return;
        }
    } else {
        const int64_t pos = list->getItemData(row);
        if (pos < 0 || size_t(pos) >= m_aDigitalChannels.size()) return;
        m_aDigitalChannels.erase(m_aDigitalChannels.begin() + pos);
        SaveDigital();
        // Erasing moves every later record down by one, so rows pointing past it must follow. If
        // position 2 of 5 goes, the rows holding 3 and 4 now hold 2 and 3; without this they would
        // show one record and tune another.
        for (int r = 0; r < list->getItemCount(); ++r)
            if (list->getItemData(r) > pos) list->setItemData(r, list->getItemData(r) - 1);
    }
    list->deleteItem(row);
    const int n = list->getItemCount();
    // The row that moved up is selected, or the new last one if the last was removed: with row 4
    // gone and four left, min(4, 3) picks row 3.
    if (n > 0) SelectRow(std::min(row, n - 1));
}

void CZTVTunerDlg::OnReset() {
    if (Ask("Are you sure you want to reset all the changes ?") != IDYES) return;
    // Only the hand-set frequencies go; the found channels stay. The lists are saved before the
    // rows are rebuilt. A digital tuner has nothing to save here, as SaveAnalogLists returns at
    // once.
    m_aCustomFreqs.clear();
    SaveAnalogLists(m_nCardInput, m_nKeyCountry, m_nKeyCable);
    RefreshList();
}

// ---- the scan -------------------------------------------------------------------------------

void CZTVTunerDlg::OnAutoTune() {
    if (IsDVBType(m_nDeviceType) && controlAs<ComboBox>(IDC_COUNTRY)->getCount() == 0) {
        Error("No DVB country information available!");
        return;
    }
    // Scan handles window messages while it runs, so a press on the button, then labelled "Stop",
    // arrives here with Scan still active further up the stack. Only the flag is set; starting a
    // second scan would clear the lists the first one is filling.
    if (m_bScanning) {
        if (Ask("Are you sure you want to stop the tuning ?") == IDYES) m_bStopScan = true;
        return;
    }
    Scan();
    // Carries out a close that OnCancel had put off. Scan has returned by now and m_bScanning is
    // false, so this time the dialog ends.
    if (m_bCloseAfterScan) {
        m_bCloseAfterScan = false;
        OnCancel();
    }
}

// Why the tuner's device cannot be used (a virtual tuner whose scan table is refused);
// empty when nothing is known against it.
std::string CZTVTunerDlg::DeviceProblem() const {
    const CCaptureDevice* device = m_Devices.GetAt(m_nDevice);
    if (!device || !device->m_bDigital) return {};
    // The device is looked up among the system's tuners by tuner name or friendly name, and the
    // first match decides. No match counts as no problem.
    for (const MediaDevice& d : enumerateDevices(DeviceCategory::Tuner))
        if (d.friendlyName == device->m_sTunerName || d.friendlyName == device->m_sFriendlyName) return deviceProblem(d);
    return {};
}

void CZTVTunerDlg::Log(const std::string& text) {
    CTraceLog log("ZTVTuner.log");
    log.EnableTrace(true);
    log.Trace("%s", text.c_str());
}

// Clears the lists, sends the chosen mode and inputs to the control, then walks the range position
// by position and adds a row for each channel or service found. At the end it restores the
// controls and saves. A refused device returns before anything is cleared, so the old list
// survives.
void CZTVTunerDlg::Scan() {
    if (!m_pState) return;
    if (IsDigitalType(m_nDeviceType)) {
        if (const std::string why = DeviceProblem(); !why.empty()) {
            Log("Scan refused: " + why);
            Error(("This tuner cannot scan: " + why).c_str(), MB_ICONSTOP);
            return;
        }
    }
    CTunerState& st = *m_pState;
    auto* list = controlAs<ListView>(IDC_CHANNELS);
    // The button turns into the stop button, so it is not among the controls disabled below. The
    // locked ones could change or close what the loop is working with.
    setDlgItemText(IDC_AUTOTUNE, "Stop");
    list->deleteAllItems();
    list->update();
    m_bScanning = true;
    // Reset here so that a stop left over from earlier cannot end this scan at once.
    m_bStopScan = false;
    EnableFineTune(false);
    for (int id : {int(IDC_RESET), int(IDCANCEL), int(IDC_COUNTRY), int(IDC_TVINPUT)}) control(id)->enable(false);
    int32_t current = 0;
    int marked = -1;
    m_aFoundChannels.clear();
    const bool cable = SelData(IDC_TVINPUT, 0) == 0;

    // Every call of the scan may wait for the control's own signal and table waits.
    CallTimeoutScope scope(kScanCallTimeoutMs);
    TV(kSetTVFormat, SelectedVideoStandard());
    st.m_iTunerMode = int32_t(SelData(IDC_TUNINGMODE, st.m_iTunerMode));
    TunerFunc(fncPutCurMode, st.m_iTunerMode);
    if (m_nDeviceType == kTypeAnalog) {
        st.m_nCountryCode = int32_t(SelData(IDC_COUNTRY, st.m_nCountryCode));
        TunerFunc(fncPutCountry, st.m_nCountryCode);
        TunerFunc(fncPutSpace, st.m_nCountryCode);
    }
    auto* card = controlAs<ComboBox>(IDC_CARDINPUT);
    st.m_iTunerInput = card->isEnabled() ? std::max(0, card->getCurSel()) : 0;
    st.m_nTunerInputType = int32_t(SelData(IDC_TVINPUT, 0));
    TunerFunc(fncPutInputType, st.m_iTunerInput, st.m_nTunerInputType);
    TunerFunc(fncPutConInput, st.m_iTunerInput);
    if (IsDigitalType(m_nDeviceType)) {
        st.m_nTunerInputType = cable ? 0 : 1;
        TV(kSetDigitalInputType, st.m_nTunerInputType);
        m_aDigitalChannels.DeleteAll();
    } else {
        // The channel that was on before the scan: its row is selected at the end and the tuner
        // goes back to it.
        TunerFunc(fncGetChannel, 0, 0, 0, &current);
    }

    // The range an analogue scan falls back to when the control does not name one.
    int32_t from = 1, to = 800, step = 1;
    const CCountryDVBScans* area = nullptr;
    if (m_nDeviceType == kTypeAnalog) {
        int32_t lo = 0, hi = 0;
        if (succeeded(TunerFunc(fncGetChanMinMax, 0, 0, 0, &lo, &hi)) && hi > lo) {
            from = lo;
            to = hi;
        }
    } else if (m_nDeviceType == kTypeATSC) {
        from = 1;
        to = 99;
    } else {
        const int pos = SelPos(IDC_COUNTRY);
        if (pos >= 0 && size_t(pos) < m_aDVBCountries.size()) area = m_aDVBCountries[size_t(pos)].get();
        if (area) {
            from = area->m_nFromFreq;
            to = area->m_nToFreq;
        }
    }
    control(IDC_STATUS)->show(SW_SHOW);
    std::optional<WaitCursor> busy;
    busy.emplace();
    // A range starting at 10000 or more is counted in hertz and would take far too long one by
    // one, so it is cut into 200 steps: 87500000 to 108000000 gives 102500. The minimum of 1 keeps
    // a narrow range from never advancing.
    step = from < 10000 ? 1 : std::max(1, (to - from) / 200);
    // With the default area, 177500 to 816500 in steps of 7000, the loop makes 92 stops, the last
    // at 814500.
    if (area) step = area->m_nFreqGap > 0 ? area->m_nFreqGap : 7000;
    const int32_t typeFilter = IsDVBType(m_nDeviceType) ? int32_t(SelData(IDC_TYPE, 0)) : 0;

    // Counts the positions from 1. It becomes the channel number of DVB records and the first part
    // of their ids; on satellite each frequency uses up two numbers, one per polarisation.
    int32_t k = 0;
    bool stopped = false;
    // A satellite frequency carries a transponder of each polarisation: both are looked
    // for, each its own position of the scan. A transport stream found again (at the next
    // step, within the tuner's capture range) is not stored twice.
    const std::vector<int32_t> polarisations =
        m_nDeviceType == kTypeDVBS ? std::vector<int32_t>{kPolarHorizontal, kPolarVertical} : std::vector<int32_t>{0};
    std::set<std::tuple<int32_t, int32_t, int32_t>> transports;
    // Counted in 64 bits, so that the last step past an end near the 32-bit limit does not wrap
    // round and go on forever.
    for (int64_t cur64 = from; cur64 <= to && !stopped; cur64 += step) {
      const int32_t cur = int32_t(cur64);
      for (int32_t polar : polarisations) {
        ++k;
        // Waiting messages are handled once per position. This keeps the window alive and is the
        // only way a press on Stop or a close reaches the loop, so a stop takes effect after the
        // current tuning attempt.
        Message msg;
        while (peekMessage(msg)) {
            translateMessage(msg);
            dispatchMessage(msg);
        }
        if (m_bStopScan || !m_pTV) {
            stopped = true;
            // Leaves the polarisation loop only; the stopped flag ends the outer one.
            break;
        }
        setDlgItemText(IDC_STATUS, Fmt("Tuning Channel %d", IsDVBType(m_nDeviceType) ? k : cur));
        // A scan looks for the standard frequencies, so a hand-set one is dropped before its
        // channel is tuned. Channels beyond the point where a scan is stopped keep theirs.
        SetCustomFrequency(cur, 0, 0);

        bool found = false;
        int32_t tuned = cur, tunedPolar = 0;
        try {
            if (m_nDeviceType == kTypeAnalog) {
                int32_t signal = 0;
                if (succeeded(TunerFunc(fncPutChannel, cur, -1, -1)) && succeeded(TunerFunc(fncGetSignal, 0, 0, 0, &signal)))
                    found = signal != 0;
            } else if (m_nDeviceType == kTypeATSC) {
                int32_t signal = 0, count = 0, input = cable ? 5 : 3;
                std::string name;
                found = succeeded(TV(kTuneDigitalATSC, cur, &signal, &input, &count, &name)) && signal != 0;
            } else {
                // The step frequency is tried first, then a little above, then below: 177500,
                // 177625, 177375 with the default offsets. The first with a signal wins, and tuned
                // keeps it for the record.
                std::vector<int32_t> tries{cur};
                if (area && area->m_nGapMore) tries.push_back(cur + area->m_nGapMore);
                if (area && area->m_nGapLess) tries.push_back(cur - area->m_nGapLess);
                for (int32_t f : tries) {
                    tuned = f;
                    int32_t signal = 0, onid = -1, sid = -1, tsid = -1, orbit = 0;
                    tunedPolar = 0;
                    std::string name;
                    HResult hr = TV(kTuneDigitalDVB, f, area ? area->m_nBandwidth : 8, polar, int32_t(0), int32_t(0),
                                    int32_t(0), &signal, &onid, &sid, &tsid, &tunedPolar, &orbit, &name);
                    if (succeeded(hr) && signal > 0) {
                        found = true;
                        break;
                    }
                }
            }
        } catch (...) {
            // A call that throws counts as an empty position, and the scan goes on.
            found = false;
        }
        if (!found) continue;

        const int before = list->getItemCount();
        if (m_nDeviceType == kTypeAnalog) {
            int32_t freq = 0;
            TunerFunc(fncGetFreq, 0, 0, 0, &freq);
            const int j = FindChannel(m_aCustomFreqs, cur);
            const int row = j >= 0 ? InsertRow(cur, m_aCustomFreqs[size_t(j)].m_nFreq, true, {})
                                   : InsertRow(cur, freq, false, {});
            // Remembers the row of the channel that was on before; compared as a frequency or a
            // number, as in RefreshList.
            if (current == (UseFreqs() ? freq : cur)) marked = row;
            CChanData d;
            d.m_nNumber = cur;
            d.m_nFreq = freq;
            m_aFoundChannels.push_back(d);
        } else {
            int32_t major = 0, index = 0, count = 0;
            std::string name;
            // This first call, with index 0, is for the number of services; on failure the count
            // is 0 and the position yields no rows.
            if (TV(kGetTuneDigitalInfo, &major, &index, &count, &name) != S_OK) count = 0;
            // Service types come from the stream's service description table.
            std::map<int32_t, int32_t> types;
            if (IsDVBType(m_nDeviceType) && count > 0) {
                int32_t size = 0;
                Variant data;
                // 0x11 is the packet id and 0x42 the table id of the service description table for
                // the stream being received.
                TV(kGetMpeg2Data, int32_t(2000), int32_t(0x11), int32_t(0x42), &size, &data);
                std::vector<uint8_t> bytes;
                if (size > 0 && succeeded(VariantTraits<std::vector<uint8_t>>::read(data, bytes)))
                    types = ServiceTypesFromSdt(bytes);
            }
            bool seen = false;
            for (int32_t i = 1; i <= count && !seen; ++i) {
                // b goes in as the service's index and comes back as its ids, so it must be set
                // anew on every round.
                int32_t a = 0, b = i, c = 0;
                std::string service;
                if (TV(kGetTuneDigitalInfo, &a, &b, &c, &service) != S_OK) continue;
                std::unique_ptr<CDgChan> rec;
                if (m_nDeviceType == kTypeATSC) {
                    rec = MakeATSCRecord(cur, i, a, b, service, cable ? 5 : 3);
                } else {
                    // The control reports (network id << 16) | service id.
                    CScannedService s;
                    s.nNetId = int32_t(uint32_t(b) >> 16);
                    s.nTransId = c;
                    const int32_t sid = b & 0xFFFF;
                    auto t = types.find(sid);
                    // Packs the type above the id for MakeDVBRecord: type 1 and service 28106 give
                    // 65536 + 28106 = 93642. A service missing from the table gets type 0, which
                    // no filter drops.
                    s.nServiceWord = (t == types.end() ? 0 : t->second << 16) | sid;
                    s.sName = service;
                    // The check runs on the first service and stands for the whole transport
                    // stream: if network, stream and polarisation were met before, the set refuses
                    // the entry and none of its services are stored.
                    if (i == 1 && !transports.insert({s.nNetId, s.nTransId, tunedPolar}).second) {
                        seen = true;
                        continue;
                    }
                    rec = MakeDVBRecord(s, k, i, tuned, area ? area->m_nBandwidth : -1, typeFilter);
                    if (rec && tunedPolar > 0) rec->m_nPolar = tunedPolar;
                }
                // Dropped by the type filter. The index still counts on, so ids may have gaps,
                // such as "3-1" followed by "3-3".
                if (!rec) continue;
                const std::string id = rec->m_sId;
                const int32_t number = rec->m_nNumber, freq = rec->m_nFreq;
                // The id, number and frequency were copied out above because the move empties rec,
                // and the record must be in the list before InsertRow searches for it.
                m_aDigitalChannels.push_back(std::move(rec));
                InsertRow(number, freq, false, id);
            }
        }
        // Only when this position added rows does the selection move to the newest one. It is set
        // directly, not through SelectRow, because a click would tune the control in the middle of
        // the scan.
        if (list->getItemCount() > before) {
            const int last = list->getItemCount() - 1;
            for (int r = 0; r < last; ++r) list->setItemState(r, 0, LVIS_SELECTED | LVIS_FOCUSED);
            list->setItemState(last, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
            list->ensureVisible(last);
            list->update();
        }
      }
    }
    // A stopped scan does not count as an empty one. Services that were all dropped by the type
    // filter do, since no row was made for them.
    const bool foundNothing = !stopped && list->getItemCount() == 0;

    setDlgItemText(IDC_AUTOTUNE, "Auto Tune");
    // Cleared before the rows are selected and the lists saved, so a close from here on is no
    // longer put off.
    m_bScanning = m_bStopScan = false;
    setDlgItemText(IDC_STATUS, "");
    control(IDC_STATUS)->show(SW_HIDE);
    if (m_nDeviceType == kTypeAnalog) {
        TunerFunc(fncStoreAutoTune);
        const int32_t code = int32_t(SelData(IDC_COUNTRY, 0));
        TunerFunc(fncPutCountry, code);
        TunerFunc(fncPutSpace, code);
    } else {
        SaveDigital();
    }
    // Back to the channel that was on before the scan, after country and space have been set
    // again.
    if (m_nDeviceType == kTypeAnalog) TunerFunc(fncPutChannel, current, -1, -1);
    if (marked >= 0) SelectRow(marked);
    busy.reset();
    control(IDC_RESET)->enable(true);
    control(IDCANCEL)->enable(true);
    control(IDC_COUNTRY)->enable(controlAs<ComboBox>(IDC_COUNTRY)->getCount() > 0);
    control(IDC_TVINPUT)->enable(true);
    // Writes the analogue lists; a digital tuner has already saved its own above and returns from
    // this at once.
    SaveAnalogLists(m_nCardInput, m_nKeyCountry, m_nKeyCable);
    // The message box comes last, when the controls work again and the results are stored.
    if (foundNothing) {
        Log("The scan found no channel.");
        Error("No channel was found.", MB_ICONINFORMATION);
    }
}
