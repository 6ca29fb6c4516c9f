// The encoder choice dialogs: the media layer's video and audio compressors with their
// key-frame, P-frame and quality options and their output formats.
#include "EncoderDialogs.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "plat/base/text.h"
#include "plat/dialog/control.h"
#include "plat/dialog/property_frame.h"
#include "plat/media/encoders.h"
#include "plat/media/proppage.h"

using plat::ComboBox;
using plat::Filter;
using plat::Ref;

namespace {

// A slider is described through its window class name. OnInitDialog of the video dialog later
// fetches the same id as a plat::Slider to set its range.
plat::ControlTemplate Trackbar(int id, int x, int y, int cx, int cy) {
    return plat::ctl("msctls_trackbar32", id, "", x, y, cx, cy, plat::WS_TABSTOP);
}

} // namespace

// Reads a number from the start of an edit field: blanks, one optional sign, then digits up to the
// first other character. " -12abc" gives -12. Text with no leading digits gives 0, which
// CVideoCodecs::OnOK takes as "no value entered".
int32_t LeadingInt(const std::string& text) {
    const std::string s = text.substr(0, 255);
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
    int64_t v = 0;
    // The cast matters because isdigit is undefined for negative char values.
    for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
        v = v * 10 + (s[i] - '0');
        // Clamping after each digit keeps v small enough that the next multiplication by 10 cannot
        // overflow 64 bits. "99999999999" therefore ends as 2147483647, and with a minus sign as
        // -2147483647.
        if (v > INT32_MAX) v = INT32_MAX;
    }
    return static_cast<int32_t>(neg ? -v : v);
}

// Uses the same control ids as the video template, so CCodecDialogBase can handle the encoder list
// and the Configure button for both dialogs. There is no About button here.
plat::DialogTemplate AudioCodecsTemplate() {
    plat::DialogTemplate t;
    t.id = IDD_AUDIOCODECS;
    t.caption = "Audio Compression";
    t.cx = 299;
    t.cy = 87;
    t.controls = {
        plat::ltext(plat::IDC_STATIC, "Encoder:", 7, 17, 30, 8),
        plat::comboBox(IDC_CODEC_ENCODER, 53, 15, 179, 94),
        plat::pushButton(IDC_CODEC_CONFIGURE, "Configure...", 53, 30, 50, 14),
        plat::ltext(plat::IDC_STATIC, "Options:", 7, 61, 28, 8),
        plat::comboBox(IDC_CODEC_OPTIONS, 54, 58, 178, 81),
        plat::defPushButton(plat::IDOK, "OK", 242, 7, 50, 14),
        plat::pushButton(plat::IDCANCEL, "Cancel", 242, 24, 50, 14),
    };
    return t;
}

// The key-frame, P-frame and quality controls are laid out for every encoder.
// CVideoCodecs::OnEncoderChange enables just those the chosen one supports.
plat::DialogTemplate VideoCodecsTemplate() {
    plat::DialogTemplate t;
    t.id = IDD_VIDEOCODECS;
    t.caption = "Video Compression";
    t.cx = 299;
    t.cy = 122;
    t.controls = {
        plat::ltext(plat::IDC_STATIC, "Encoder:", 7, 17, 30, 8),
        plat::comboBox(IDC_CODEC_ENCODER, 53, 15, 179, 94),
        plat::pushButton(IDC_CODEC_CONFIGURE, "Configure...", 54, 30, 50, 14),
        plat::pushButton(IDC_CODEC_ABOUT, "About...", 117, 30, 50, 14),
        plat::ltext(plat::IDC_STATIC, "Quality:", 9, 51, 26, 8),
        plat::ltext(plat::IDC_STATIC, "0", 49, 54, 8, 8, plat::SS_RIGHT),
        Trackbar(IDC_CODEC_QUALITY, 57, 47, 174, 19),
        plat::ltext(plat::IDC_STATIC, "100", 232, 54, 13, 8),
        plat::checkBox(IDC_CODEC_PFRAMECHECK, "Set data rate to", 7, 81, 67, 10),
        plat::editText(IDC_CODEC_PFRAMES, 90, 80, 38, 12),
        plat::ltext(plat::IDC_STATIC, "kbs", 132, 83, 12, 8),
        plat::checkBox(IDC_CODEC_KEYCHECK, "Set keyframes every", 7, 96, 79, 10),
        plat::editText(IDC_CODEC_KEYFRAMES, 90, 95, 38, 12),
        plat::ltext(plat::IDC_STATIC, "frames", 132, 98, 23, 8),
        plat::defPushButton(plat::IDOK, "OK", 242, 7, 50, 14),
        plat::pushButton(plat::IDCANCEL, "Cancel", 242, 24, 50, 14),
    };
    return t;
}

namespace {

// Whether the filter has pages of its own, by the media layer's page list or as a
// property source of the dialog kit.
bool HasPages(const Ref<Filter>& f) {
    // Null is accepted and means no pages, so callers can pass the result of a failed BindSelected
    // straight in.
    if (!f) return false;
    if (auto* pages = dynamic_cast<plat::PropertySource*>(f.get()); pages && !pages->properties().empty()) return true;
    auto lister = plat::queryInterface<plat::SpecifyPropertyPages>(f);
    return lister && !lister->propertyPages().empty();
}

// Tests the property source first, in the same order as HasPages, so the pages that enabled the
// Configure button are the ones shown.
void ShowPages(plat::WindowHandle owner, const Ref<Filter>& f) {
    if (!f) return;
    if (auto* pages = dynamic_cast<plat::PropertySource*>(f.get()); pages && !pages->properties().empty())
        plat::showPropertyFrame(owner, 50, 50, f->friendlyName(), pages);
    else
        plat::showFilterPropertyPages(owner, 50, 50, f->friendlyName(), f);
}

} // namespace

// Looks for the compression interface on the pins first and falls back to the filter itself; null
// when neither has it. The result is a plain pointer that holds no reference, so the caller must
// keep its own reference to the filter while using it.
plat::VideoCompression* FindVideoCompression(Filter* filter) {
    if (!filter) return nullptr;
    for (const Ref<plat::Pin>& p : filter->pins())
        if (auto* v = dynamic_cast<plat::VideoCompression*>(p.get())) return v;
    return dynamic_cast<plat::VideoCompression*>(filter);
}

// ---- shared ----

Ref<Filter> CCodecDialogBase::BindSelected() const {
    // Row 0 of the list is the "None" entry and has no table entry, so row k belongs to m_aTable[k
    // - 1]: row 3 binds m_aTable[2]. Row 0, no selection (-1) and an already cleared table all
    // give null.
    const int k = SelectedEncoder();
    if (k < 1 || k > static_cast<int>(m_aTable.size())) return nullptr;
    Ref<Filter> f;
    if (plat::failed(m_aTable[size_t(k - 1)].bindToObject(&f))) return nullptr;
    return f;
}

// Gives -1 when the control does not exist, so callers test for "less than 1" to cover both a
// missing list and the "None" row.
int CCodecDialogBase::SelectedEncoder() const {
    auto* list = controlAs<ComboBox>(IDC_CODEC_ENCODER);
    return list ? list->getCurSel() : -1;
}

plat::LResult CCodecDialogBase::windowProc(plat::MessageId msg, plat::WParam wParam, plat::LParam lParam) {
    if (msg == plat::WM_COMMAND) {
        // The low word of wParam holds the control id and the high word its notification code.
        const int id = plat::loWord(wParam), code = plat::hiWord(wParam);
        switch (id) {
        case IDC_CODEC_ENCODER:
            // Only a closed drop-down refreshes the options, not every keyboard step.
            if (code == plat::CBN_CLOSEUP) OnEncoderChange();
            return 0;
        case IDC_CODEC_CONFIGURE:
            if (code == plat::BN_CLICKED) OnConfigure();
            return 0;
        case IDC_CODEC_ABOUT:
            if (code == plat::BN_CLICKED) OnAbout();
            return 0;
        case plat::IDOK:
        case plat::IDCANCEL:
            // Other notifications from OK and Cancel stop here. A click leaves the switch and goes
            // on to the base dialog procedure below.
            if (code != plat::BN_CLICKED) return 0;
            break;
        default: break;
        }
    }
    return plat::Dialog::windowProc(msg, wParam, lParam);
}

// ---- audio ----

CAudioCodecs::CAudioCodecs() : CCodecDialogBase(AudioCodecsTemplate()) {}

// Whole-number division drops fractions: 44100 Hz, 2 channels, 16 bits and 176400 bytes per second
// read "2 channels 44 Khz 16 bits" and "1411 Kb/s". The byte rate is widened to 64 bits before the
// multiplication by 8 so that it cannot overflow.
std::string CAudioCodecs::FormatText(const plat::WaveFormat& w) {
    char text[128];
    std::snprintf(text, sizeof text, "%d channels %d Khz %d bits       %ld Kb/s", int(w.channels),
                  int(w.samplesPerSec / 1000), int(w.bitsPerSample), long(int64_t(w.avgBytesPerSec) * 8 / 1000));
    return text;
}

// OnEncoderChange fills the options list from this result, and OnOK calls it again and uses the
// selected row as an index. The list must therefore keep the order given here, without sorting or
// skipping formats.
std::vector<plat::WaveFormat> CAudioCodecs::Formats(Filter* filter) {
    std::vector<plat::WaveFormat> out;
    if (!filter) return out;
    // The encoder's output formats: its compression face lists them; the output pin
    // must exist for the encoder to be usable at all.
    bool hasOutput = false;
    for (const Ref<plat::Pin>& p : filter->pins())
        if (p->direction() == plat::PinDirection::Output) hasOutput = true;
    if (!hasOutput) return out;
    if (auto* a = dynamic_cast<plat::AudioCompression*>(filter)) a->getFormats(&out);
    return out;
}

bool CAudioCodecs::OnInitDialog() {
    m_aTable.clear();
    auto* list = controlAs<ComboBox>(IDC_CODEC_ENCODER);
    list->resetContent();
    list->addString("None (PCM)");
    int remembered = 0;
    for (const plat::DeviceMoniker& m : plat::enumerateCategory(plat::CLSID_AudioCompressorCategory)) {
        // PCM is skipped whatever its case, because row 0 already offers it. Entries that cannot
        // be bound or have no compression interface are left out as well.
        const std::string name = m.property("FriendlyName");
        if (name.empty() || plat::iequals(name, "PCM")) continue;
        Ref<Filter> f;
        if (plat::failed(m.bindToObject(&f)) || !f) continue;
        if (!dynamic_cast<plat::AudioCompression*>(f.get())) continue;
        // Taken before the push, so size + 1 is the row this encoder is about to get: with two
        // entries in the table it will be row 3. If several share the remembered name, the last
        // one wins; with no match, row 0 stays selected.
        if (name == m_sCodec) remembered = static_cast<int>(m_aTable.size()) + 1;
        // List and table must grow together, since BindSelected finds the table entry from the row
        // number.
        list->addString(name);
        m_aTable.push_back(m);
    }
    list->setCurSel(remembered);
    // Called directly because windowProc refreshes the options just when the drop-down closes,
    // which setting the selection here does not do.
    OnEncoderChange();
    return true;
}

void CAudioCodecs::OnEncoderChange() {
    // The list may speak while the dialog's controls go.
    if (!control(IDC_CODEC_CONFIGURE) || !control(IDC_CODEC_OPTIONS) || !control(IDC_CODEC_ENCODER)) return;
    // Both controls are disabled before anything is looked up, so each early return below leaves
    // them disabled with an empty options list.
    control(IDC_CODEC_CONFIGURE)->enable(false);
    auto* options = controlAs<ComboBox>(IDC_CODEC_OPTIONS);
    options->resetContent();
    options->enable(false);
    if (SelectedEncoder() < 1) return;
    Ref<Filter> f = BindSelected();
    if (!f) return;
    // The remembered format counts only for the encoder it was chosen with; another encoder starts
    // on its first format.
    const bool same = controlAs<ComboBox>(IDC_CODEC_ENCODER)->getLBText(SelectedEncoder()) == m_sCodec;
    int remembered = 0;
    for (const plat::WaveFormat& w : Formats(f.get())) {
        // The options list is enabled only if there is at least one format. OnOK reads that state
        // to decide whether a format was chosen.
        options->enable(true);
        const int pos = options->addString(FormatText(w));
        // The depth is remembered in bytes, so 2 is compared as 16 bits. The byte rate is part of
        // the match because formats can differ in nothing else.
        if (same && int32_t(w.channels) == m_nChannels && int32_t(w.samplesPerSec) == m_nFrequency &&
            int32_t(w.bitsPerSample) == m_nBytesPerSample * 8 && int32_t(w.avgBytesPerSec) == m_nBytesPerSec)
            remembered = pos;
    }
    if (options->getCount() > 0) options->setCurSel(remembered);
    if (HasPages(f)) control(IDC_CODEC_CONFIGURE)->enable(true);
}

void CAudioCodecs::OnConfigure() {
    Ref<Filter> f = BindSelected();
    if (HasPages(f)) ShowPages(handle(), f);
}

// Clears the previous choice first, so "None (PCM)" leaves an empty name, zero format values and
// no filter. For an encoder, the name is kept even when binding fails; the filter is then null and
// the format values stay 0.
void CAudioCodecs::OnOK() {
    m_sCodec.clear();
    m_nFrequency = m_nChannels = m_nBytesPerSample = m_nBytesPerSec = 0;
    m_pFilter = nullptr;
    const int k = SelectedEncoder();
    if (k >= 1) {
        m_pFilter = BindSelected();
        m_sCodec = controlAs<ComboBox>(IDC_CODEC_ENCODER)->getLBText(k);
        auto* options = controlAs<ComboBox>(IDC_CODEC_OPTIONS);
        if (options->isEnabled()) {
            const std::vector<plat::WaveFormat> formats = Formats(m_pFilter.get());
            const int sel = options->getCurSel();
            if (sel >= 0 && sel < static_cast<int>(formats.size())) {
                const plat::WaveFormat& w = formats[size_t(sel)];
                m_nChannels = w.channels;
                m_nFrequency = int32_t(w.samplesPerSec);
                m_nBytesPerSample = w.bitsPerSample / 8;
                m_nBytesPerSec = int32_t(w.avgBytesPerSec);
            }
        }
    }
    // Cleared only now, because BindSelected above still needs the table.
    m_aTable.clear();
    EndDialog(plat::IDOK);
}

// Leaves the remembered encoder and format as they were, so the next opening starts from them
// again.
void CAudioCodecs::OnCancel() {
    m_aTable.clear();
    EndDialog(plat::IDCANCEL);
}

// ---- video ----

CVideoCodecs::CVideoCodecs() : CCodecDialogBase(VideoCodecsTemplate()) {}

bool CVideoCodecs::OnInitDialog() {
    m_aTable.clear();
    auto* list = controlAs<ComboBox>(IDC_CODEC_ENCODER);
    list->resetContent();
    list->addString("None");
    int remembered = 0;
    // Unlike the audio list, this one also takes filters without a compression interface. Choosing
    // one leaves the key-frame, P-frame and quality controls disabled.
    for (const plat::DeviceMoniker& m : plat::enumerateCategory(plat::CLSID_VideoCompressorCategory)) {
        const std::string name = m.property("FriendlyName");
        if (name.empty()) continue;
        Ref<Filter> f;
        if (plat::failed(m.bindToObject(&f)) || !f) continue;
        if (name == m_sCodec) remembered = static_cast<int>(m_aTable.size()) + 1;
        list->addString(name);
        m_aTable.push_back(m);
    }
    // The slider works in tenths: positions 0 to 10 stand for qualities 0.0 to 1.0. The range is
    // set before OnEncoderChange places the slider.
    controlAs<plat::Slider>(IDC_CODEC_QUALITY)->setRange(0, 10, true);
    list->setCurSel(remembered);
    OnEncoderChange();
    return true;
}

void CVideoCodecs::OnEncoderChange() {
    for (int id : {IDC_CODEC_ENCODER, IDC_CODEC_CONFIGURE, IDC_CODEC_ABOUT, IDC_CODEC_PFRAMECHECK, IDC_CODEC_KEYCHECK,
                   IDC_CODEC_PFRAMES, IDC_CODEC_KEYFRAMES, IDC_CODEC_QUALITY})
        if (!control(id)) return;  // the list may speak while the dialog's controls go
    // The encoder list is checked above but not disabled here, since the user must still be able
    // to pick another encoder.
    for (int id : {IDC_CODEC_CONFIGURE, IDC_CODEC_ABOUT, IDC_CODEC_PFRAMECHECK, IDC_CODEC_KEYCHECK, IDC_CODEC_PFRAMES,
                   IDC_CODEC_KEYFRAMES, IDC_CODEC_QUALITY})
        control(id)->enable(false);
    // Both boxes start unticked after each refresh, even when a remembered value is shown beside
    // them. OnOK takes a field's value only if its box is ticked.
    checkDlgButton(IDC_CODEC_PFRAMECHECK, plat::BST_UNCHECKED);
    checkDlgButton(IDC_CODEC_KEYCHECK, plat::BST_UNCHECKED);
    setDlgItemText(IDC_CODEC_PFRAMES, "");
    setDlgItemText(IDC_CODEC_KEYFRAMES, "");
    const int k = SelectedEncoder();
    if (k < 1) return;
    Ref<Filter> f = BindSelected();
    if (!f) return;
    if (HasPages(f)) control(IDC_CODEC_CONFIGURE)->enable(true);
    plat::VideoCompression* vc = FindVideoCompression(f.get());
    if (!vc) return;
    int32_t caps = 0, defKey = 0, defP = 0;
    double defQ = 0;
    // The defaults fetched here are used below when the encoder cannot report a current value or
    // reports a negative one.
    vc->getInfo(&caps, &defKey, &defP, &defQ);
    const bool same = controlAs<ComboBox>(IDC_CODEC_ENCODER)->getLBText(k) == m_sCodec;
    char text[32];
    if (caps & plat::CompressionCaps_CanKeyFrame) {
        int32_t rate = -1;
        if (plat::failed(vc->getKeyFrameRate(&rate)) || rate < 0) rate = defKey;
        // A remembered value wins over the encoder's current rate, which wins over its default; -1
        // means nothing is remembered. If the query fails and the default is 15, the field shows
        // 15, but a remembered 30 for this same encoder shows 30.
        if (same && m_nKeyFrame != -1) rate = m_nKeyFrame;
        control(IDC_CODEC_KEYCHECK)->enable(true);
        control(IDC_CODEC_KEYFRAMES)->enable(true);
        std::snprintf(text, sizeof text, "%ld", long(rate));
        setDlgItemText(IDC_CODEC_KEYFRAMES, text);
    }
    if (caps & plat::CompressionCaps_CanBFrame) {
        int32_t frames = -1;
        if (plat::failed(vc->getPFramesPerKeyFrame(&frames)) || frames < 0) frames = defP;
        if (same && m_nPFrame != -1) frames = m_nPFrame;
        control(IDC_CODEC_PFRAMECHECK)->enable(true);
        control(IDC_CODEC_PFRAMES)->enable(true);
        std::snprintf(text, sizeof text, "%ld", long(frames));
        setDlgItemText(IDC_CODEC_PFRAMES, text);
    }
    if (caps & plat::CompressionCaps_CanQuality) {
        double q = -1;
        if (plat::failed(vc->getQuality(&q)) || q < 0) q = defQ;
        if (same && m_nQuality != -1) q = m_nQuality / 10.0;
        control(IDC_CODEC_QUALITY)->enable(true);
        // The conversion cuts off rather than rounds: a quality of 0.75 puts the slider at 7.
        controlAs<plat::Slider>(IDC_CODEC_QUALITY)->setPos(static_cast<int>(q * 10));
    }
}

void CVideoCodecs::OnConfigure() {
    Ref<Filter> f = BindSelected();
    if (HasPages(f)) ShowPages(handle(), f);
}

// The layer's compressors have no about box of their own; the button stays disabled.
void CVideoCodecs::OnAbout() {}

// Stores the choice and also writes the settings into the newly bound filter, so m_pFilter is left
// already configured. Everything is reset first: with "None", the name is empty, the filter null
// and the three numbers -1, which OnEncoderChange reads as not set.
void CVideoCodecs::OnOK() {
    m_sCodec.clear();
    m_nKeyFrame = m_nPFrame = m_nQuality = -1;
    m_pFilter = nullptr;
    const int k = SelectedEncoder();
    if (k >= 1) {
        m_pFilter = BindSelected();
        m_sCodec = controlAs<ComboBox>(IDC_CODEC_ENCODER)->getLBText(k);
        if (plat::VideoCompression* vc = FindVideoCompression(m_pFilter.get())) {
            int32_t caps = 0, defKey = 0, defP = 0;
            double defQ = 0;
            vc->getInfo(&caps, &defKey, &defP, &defQ);
            if (caps & plat::CompressionCaps_CanKeyFrame) {
                int32_t old = -1;
                // The rate in force is read before any write, so that it can be put back if the
                // encoder refuses the new one.
                if (plat::failed(vc->getKeyFrameRate(&old)) || old < 0) old = defKey;
                const int32_t v = LeadingInt(getDlgItemText(IDC_CODEC_KEYFRAMES));
                // An unticked box, a 0 or text without a leading number leaves the encoder
                // untouched and m_nKeyFrame at -1.
                if (isDlgButtonChecked(IDC_CODEC_KEYCHECK) == plat::BST_CHECKED && v != 0) {
                    m_nKeyFrame = v;
                    if (plat::failed(vc->putKeyFrameRate(v))) {
                        vc->putKeyFrameRate(old);
                        // After a refusal the old rate is remembered instead of the typed one, to
                        // match what was put back.
                        m_nKeyFrame = old;
                    }
                }
            }
            if (caps & plat::CompressionCaps_CanBFrame) {
                int32_t old = -1;
                if (plat::failed(vc->getPFramesPerKeyFrame(&old)) || old < 0) old = defP;
                const int32_t v = LeadingInt(getDlgItemText(IDC_CODEC_PFRAMES));
                // Follows the key-frame pattern: the value needs a ticked box and must not be 0,
                // and a refused one is replaced by the old count in both the encoder and
                // m_nPFrame.
                if (isDlgButtonChecked(IDC_CODEC_PFRAMECHECK) == plat::BST_CHECKED && v != 0) {
                    m_nPFrame = v;
                    if (plat::failed(vc->putPFramesPerKeyFrame(v))) {
                        vc->putPFramesPerKeyFrame(old);
                        m_nPFrame = old;
                    }
                }
            }
            if (caps & plat::CompressionCaps_CanQuality) {
                double old = -1;
                if (plat::failed(vc->getQuality(&old)) || old < 0) old = defQ;
                // Quality has no tick box, so the slider position is written whenever the encoder
                // supports quality. Position 7 is sent as 0.7; if that is refused and the old
                // quality was 0.45, 0.45 is restored and 4 is remembered.
                m_nQuality = controlAs<plat::Slider>(IDC_CODEC_QUALITY)->getPos();
                if (plat::failed(vc->putQuality(m_nQuality / 10.0))) {
                    vc->putQuality(old);
                    m_nQuality = static_cast<int32_t>(old * 10);
                }
            }
        }
    }
    m_aTable.clear();
    EndDialog(plat::IDOK);
}

// Only the encoder table is dropped; the remembered name, numbers and filter from the last OK
// stay.
void CVideoCodecs::OnCancel() {
    m_aTable.clear();
    EndDialog(plat::IDCANCEL);
}
