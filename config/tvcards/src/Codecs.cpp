/*
 * Runs the audio and video compression dialogs, which offer the installed encoders and hand back
 * the chosen filter with its settings. ListCompressors fills the encoder box and m_arMonikers side
 * by side, and BindSelected turns the current row back into a filter. Closing the box calls
 * OnCloseUp, which rebuilds the dependent controls for that encoder. OnOK reads those controls
 * into the result fields, which also act as the previous choice when the dialog opens with them
 * already set. OnCancel leaves those fields alone.
 */
#include "tvcards/Codecs.h"

#include <cstdio>

#include "plat/base/text.h"
#include "plat/dialog/consts.h"
#include "plat/dialog/control.h"
#include "plat/dialog/property_frame.h"
#include "plat/media/proppage.h"

using namespace plat;

namespace {

// True when there is something for ShowPages to show: a non-empty property list on the filter
// itself, or at least one property page. A null filter gives false, so callers may pass a failed
// BindSelected straight in.
bool HasPages(const Ref<Filter>& f) {
    if (!f) return false;
    if (auto* src = dynamic_cast<PropertySource*>(f.get()); src && !src->properties().empty()) return true;
    auto pages = queryInterface<SpecifyPropertyPages>(f);
    return pages && !pages->propertyPages().empty();
}

void ShowPages(WindowHandle owner, const Ref<Filter>& f) {
    // The same test, in the same order, as in HasPages. A filter that has both its own properties
    // and pages shows its own properties.
    if (auto* src = dynamic_cast<PropertySource*>(f.get()); src && !src->properties().empty())
        showPropertyFrame(owner, 50, 50, f->friendlyName(), src);
    else
        showFilterPropertyPages(owner, 50, 50, f->friendlyName(), f);
}

// Returns null both for a null filter and for one without an output pin, so callers need only one
// check.
Ref<Pin> FirstOutput(const Ref<Filter>& f) {
    if (f)
        for (const Ref<Pin>& p : f->pins())
            if (p->direction() == PinDirection::Output) return p;
    return nullptr;
}

bool IsAudioCompressor(const Ref<Filter>& f) { return !CAudioCodecs::Formats(f).empty(); }

// Having configure or about dialogs is enough to be listed. Such an encoder may lack the
// compression interface, which is why OnCloseUp and OnOK test for it again.
bool IsVideoCompressor(const Ref<Filter>& f) {
    return dynamic_cast<CompressDialogs*>(f.get()) || CVideoCodecs::Compression(f);
}

ControlTemplate Trackbar(int id, int x, int y, int cx, int cy) { return ctl("msctls_trackbar32", id, "", x, y, cx, cy, WS_TABSTOP); }

} // namespace

// ---- shared ----

void CCodecsBase::ListCompressors(const Guid& category, const char* first, bool skipPcm, bool (*keep)(const Ref<Filter>&)) {
    // Emptied together with the box below, since row k of the box always stands for m_arMonikers[k
    // - 1]. Row 0 is the "none" entry and has no moniker.
    m_arMonikers.clear();
    auto* list = controlAs<ComboBox>(IDC_ENCODER);
    if (!list) return;
    list->resetContent();
    list->addString(first);
    int sel = 0;
    for (const DeviceMoniker& m : enumerateCategory(category)) {
        const std::string name = m.property("FriendlyName");
        // The audio dialog skips the PCM encoder because its first row, "None (PCM)", already
        // stands for it.
        if (name.empty() || (skipPcm && iequals(name, "PCM"))) continue;
        Ref<Filter> f;
        // Each candidate is actually created here, so an encoder that cannot be bound or that the
        // keep test rejects never gets a row. The row and the moniker are added together after
        // this point, which keeps the two lists in step.
        if (failed(m.bindToObject(&f)) || !f || !keep(f)) continue;
        list->addString(name);
        m_arMonikers.push_back(m);
        // The size after the push is the row number: the second encoder kept makes the size 2 and
        // sits in row 2, below the "none" row. With no name matching m_sName, sel stays 0 and
        // "none" is selected.
        if (name == m_sName) sel = static_cast<int>(m_arMonikers.size());
    }
    list->setCurSel(sel);
}

Ref<Filter> CCodecsBase::BindSelected() const {
    const int k = Selected();
    // Row 0 and the -1 of an empty selection both end here with null, as does a row beyond the
    // monikers. Row 3 maps to m_arMonikers[2].
    if (k < 1 || k > static_cast<int>(m_arMonikers.size())) return nullptr;
    Ref<Filter> f;
    if (failed(m_arMonikers[size_t(k - 1)].bindToObject(&f))) return nullptr;
    return f;
}

int CCodecsBase::Selected() const {
    auto* list = controlAs<ComboBox>(IDC_ENCODER);
    // Gives -1 when the box is missing. Callers treat anything below 1 as no encoder chosen.
    return list ? list->getCurSel() : -1;
}

std::string CCodecsBase::SelectedName() const {
    auto* list = controlAs<ComboBox>(IDC_ENCODER);
    return list && Selected() >= 0 ? list->getLBText(Selected()) : std::string();
}

LResult CCodecsBase::windowProc(MessageId msg, WParam wParam, LParam lParam) {
    if (msg == WM_COMMAND) {
        const int id = loWord(wParam), code = hiWord(wParam);
        if (id == IDC_ENCODER) {
            // Settings are rebuilt when the list closes, not while the highlight moves through it,
            // because OnCloseUp has to create the selected filter. Other notifications from the
            // box are swallowed.
            if (code == CBN_CLOSEUP) OnCloseUp();
            return 0;
        }
        if (id == IDC_CONFIGURE && code == BN_CLICKED) {
            OnConfigure();
            return 0;
        }
        if (id == CVideoCodecs::IDC_ABOUT && code == BN_CLICKED) {
            OnAbout();
            return 0;
        }
    }
    return Dialog::windowProc(msg, wParam, lParam);
}

void CCodecsBase::OnCancel() {
    m_arMonikers.clear();
    EndDialog(IDCANCEL);
}

// ---- audio ----

DialogTemplate CAudioCodecs::Template() {
    DialogTemplate t;
    t.id = IDD;
    t.caption = "Audio Compression";
    t.cx = 299;
    t.cy = 80;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
    // Neither combo box has CBS_SORT. Rows must stay in the order they were added, because the
    // encoder row indexes m_arMonikers and the options row indexes the result of Formats.
    t.controls = {
        ltext(IDC_STATIC, "Encoder:", 7, 17, 40, 8),
        comboBox(IDC_ENCODER, 53, 15, 179, 94, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP),
        pushButton(IDC_CONFIGURE, "Configure...", 53, 32, 50, 14, WS_TABSTOP),
        ltext(IDC_STATIC, "Options:", 7, 58, 40, 8),
        comboBox(IDC_OPTIONS, 53, 56, 179, 81, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP),
        defPushButton(IDOK, "OK", 242, 7, 50, 14, WS_TABSTOP),
        pushButton(IDCANCEL, "Cancel", 242, 24, 50, 14, WS_TABSTOP),
    };
    return t;
}

CAudioCodecs::CAudioCodecs() : CCodecsBase(Template()) {}

std::string CAudioCodecs::FormatText(const WaveFormat& w) {
    char text[128];
    // The byte rate is widened to 64 bits before the multiplication so that large rates cannot
    // overflow. For 2 channels, 44100 Hz, 16 bits and 176400 bytes per second, the text shows 44
    // Khz and 1411 Kb/s, both cut down to whole numbers.
    std::snprintf(text, sizeof text, "%d channels %d Khz %d bits       %ld Kb/s", int(w.channels), int(w.samplesPerSec / 1000),
                  int(w.bitsPerSample), long(int64_t(w.avgBytesPerSec) * 8 / 1000));
    return text;
}

// Collects the wave formats offered by the first output pin, passing over media types of another
// format type or with a block that does not decode. An empty result means the filter is not an
// audio compressor, which is how IsAudioCompressor uses it. OnCloseUp and OnOK both call this and
// match entries by position, so the order has to be the same on each call.
std::vector<WaveFormat> CAudioCodecs::Formats(const Ref<Filter>& filter) {
    std::vector<WaveFormat> out;
    Ref<Pin> pin = FirstOutput(filter);
    if (!pin) return out;
    for (const MediaType& mt : pin->mediaTypes())
        if (mt.formatType == FORMAT_WaveFormatEx)
            if (auto w = decodeWaveFormat(mt.format)) out.push_back(*w);
    // The media layer's own encoders declare their formats through their compression face.
    if (out.empty())
        if (auto* a = dynamic_cast<AudioCompression*>(filter.get())) a->getFormats(&out);
    return out;
}

bool CAudioCodecs::OnInitDialog() {
    Dialog::OnInitDialog();
    ListCompressors(CLSID_AudioCompressorCategory, "None (PCM)", true, &IsAudioCompressor);
    // Run once by hand so the controls match the row that ListCompressors preselected.
    OnCloseUp();
    return true;
}

void CAudioCodecs::OnCloseUp() {
    auto* options = controlAs<ComboBox>(IDC_OPTIONS);
    Control* configure = control(IDC_CONFIGURE);
    if (!options || !configure) return;
    // Everything starts disabled and empty, so each early return below leaves a consistent dialog
    // with nothing to set.
    configure->enable(false);
    options->resetContent();
    options->enable(false);
    if (Selected() < 1) return;
    Ref<Filter> f = BindSelected();
    if (!f) return;
    // Without a builder no formats are listed and the box stays disabled. OnOK then takes the
    // encoder without a format.
    if (m_pBuilder) {
        // The earlier format is looked for only if the earlier encoder is selected again.
        // Otherwise a format of another encoder that happens to have equal numbers would be
        // preselected.
        const bool same = SelectedName() == m_sName;
        int sel = -1;
        for (const WaveFormat& w : Formats(f)) {
            options->enable(true);
            const int pos = options->addString(FormatText(w));
            // m_nBytesPerSample holds bytes, so it is scaled back to bits: a stored 2 matches a
            // 16-bit format.
            if (same && int32_t(w.channels) == m_nChannels && int32_t(w.samplesPerSec) == m_nFrequency &&
                int32_t(w.bitsPerSample) == m_nBytesPerSample * 8 && int32_t(w.avgBytesPerSec) == m_nBytesPerSec)
                sel = pos;
        }
        // Falls back to the first format when the earlier one is not offered, so an enabled box
        // always has a selection.
        if (options->getCount() > 0) options->setCurSel(sel >= 0 ? sel : 0);
    }
    configure->enable(HasPages(f));
}

void CAudioCodecs::OnConfigure() {
    Ref<Filter> f = BindSelected();
    if (HasPages(f)) ShowPages(handle(), f);
}

void CAudioCodecs::OnOK() {
    // The results are cleared first, so choosing "none" returns an empty name, zero format fields
    // and a null filter.
    m_sName.clear();
    m_nFrequency = m_nChannels = m_nBytesPerSample = m_nBytesPerSec = 0;
    m_pFilter = nullptr;
    if (Selected() >= 1) {
        m_pFilter = BindSelected();
        m_sName = SelectedName();
        auto* options = controlAs<ComboBox>(IDC_OPTIONS);
        // The box is enabled only when OnCloseUp put formats into it, so this tells whether its
        // selection means anything.
        if (options && options->isEnabled()) {
            const std::vector<WaveFormat> formats = Formats(m_pFilter);
            const int sel = options->getCurSel();
            // The formats are queried again from a newly bound filter, so the row is checked
            // against the new list before it is used as an index.
            if (sel >= 0 && sel < static_cast<int>(formats.size())) {
                const WaveFormat& w = formats[size_t(sel)];
                m_nFrequency = int32_t(w.samplesPerSec);
                m_nChannels = w.channels;
                m_nBytesPerSample = w.bitsPerSample / 8;
                m_nBytesPerSec = int32_t(w.avgBytesPerSec);
            }
        }
    }
    // Released last, because BindSelected above still needs the monikers.
    m_arMonikers.clear();
    EndDialog(IDOK);
}

// ---- video ----

DialogTemplate CVideoCodecs::Template() {
    DialogTemplate t;
    t.id = IDD;
    t.caption = "Video Compression";
    t.cx = 299;
    t.cy = 118;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
    t.controls = {
        ltext(IDC_STATIC, "Encoder:", 7, 17, 40, 8),
        comboBox(IDC_ENCODER, 53, 15, 179, 94, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP),
        pushButton(IDC_CONFIGURE, "Configure...", 53, 32, 50, 14, WS_TABSTOP),
        pushButton(IDC_ABOUT, "About...", 108, 32, 50, 14, WS_TABSTOP),
        ltext(IDC_STATIC, "Quality:", 7, 56, 40, 8),
        ltext(IDC_STATIC, "0", 45, 56, 8, 8, SS_RIGHT),
        Trackbar(IDC_QUALITY, 53, 52, 179, 16),
        ltext(IDC_STATIC, "100", 235, 56, 15, 8),
        checkBox(IDC_PFRAME_CHECK, "Set data rate to", 7, 79, 90, 10, BS_AUTOCHECKBOX | WS_TABSTOP),
        editText(IDC_PFRAME, 100, 77, 38, 12, ES_AUTOHSCROLL | WS_TABSTOP),
        ltext(IDC_STATIC, "kbs", 142, 79, 20, 8),
        checkBox(IDC_KEY_CHECK, "Set keyframes every", 7, 97, 90, 10, BS_AUTOCHECKBOX | WS_TABSTOP),
        editText(IDC_KEY, 100, 95, 38, 12, ES_AUTOHSCROLL | WS_TABSTOP),
        ltext(IDC_STATIC, "frames", 142, 97, 25, 8),
        defPushButton(IDOK, "OK", 242, 7, 50, 14, WS_TABSTOP),
        pushButton(IDCANCEL, "Cancel", 242, 24, 50, 14, WS_TABSTOP),
    };
    return t;
}

CVideoCodecs::CVideoCodecs() : CCodecsBase(Template()) {}

// Searches the pins before the filter itself, and returns the first compression interface found.
// The pointer is not counted, so the caller must hold its Ref to the filter for as long as it uses
// the result.
VideoCompression* CVideoCodecs::Compression(const Ref<Filter>& filter) {
    if (!filter) return nullptr;
    for (const Ref<Pin>& p : filter->pins())
        if (auto* v = dynamic_cast<VideoCompression*>(p.get())) return v;
    return dynamic_cast<VideoCompression*>(filter.get());
}

bool CVideoCodecs::OnInitDialog() {
    Dialog::OnInitDialog();
    ListCompressors(CLSID_VideoCompressorCategory, "None", false, &IsVideoCompressor);
    // The range must be set before OnCloseUp, which positions the slider. Ten steps cover a
    // quality of 0.0 to 1.0, so position 7 means 0.7.
    if (auto* q = controlAs<Slider>(IDC_QUALITY)) q->setRange(0, 10, true);
    OnCloseUp();
    return true;
}

void CVideoCodecs::OnCloseUp() {
    static const int kIds[] = {IDC_CONFIGURE, IDC_ABOUT, IDC_PFRAME_CHECK, IDC_KEY_CHECK, IDC_PFRAME, IDC_KEY, IDC_QUALITY};
    // If one control is missing nothing is touched. This check is what allows the code below to
    // use the control pointers without testing them.
    for (int id : kIds)
        if (!control(id)) return;
    for (int id : kIds) control(id)->enable(false);
    checkDlgButton(IDC_PFRAME_CHECK, BST_UNCHECKED);
    checkDlgButton(IDC_KEY_CHECK, BST_UNCHECKED);
    setDlgItemText(IDC_PFRAME, "");
    setDlgItemText(IDC_KEY, "");
    if (Selected() < 1) return;
    Ref<Filter> f = BindSelected();
    if (!f) return;
    // Property pages take precedence over the encoder's own dialogs. OnConfigure follows the same
    // order, and the about button is enabled only in the second case.
    if (HasPages(f)) {
        control(IDC_CONFIGURE)->enable(true);
    } else if (auto* d = dynamic_cast<CompressDialogs*>(f.get())) {
        control(IDC_CONFIGURE)->enable(d->hasConfigure());
        control(IDC_ABOUT)->enable(d->hasAbout());
    }
    VideoCompression* vc = Compression(f);
    if (!vc) return;
    int32_t caps = 0, defKey = 0, defP = 0;
    double defQ = 0;
    vc->getInfo(&caps, &defKey, &defP, &defQ);
    const bool same = SelectedName() == m_sName;
    char text[32];
    if (caps & CompressionCaps_CanKeyFrame) {
        int32_t rate = -1;
        // The value shown comes from the encoder, or from the defaults reported by getInfo if the
        // encoder fails or answers with a negative number. A value kept from an earlier OK with
        // the same encoder overrides both; -1 marks that none was kept.
        if (failed(vc->getKeyFrameRate(&rate)) || rate < 0) rate = defKey;
        if (same && m_nKeyFrame != -1) rate = m_nKeyFrame;
        // The number is filled in but the box stays unticked. OnOK applies the number only when
        // the user ticks the box.
        control(IDC_KEY_CHECK)->enable(true);
        control(IDC_KEY)->enable(true);
        std::snprintf(text, sizeof text, "%ld", long(rate));
        setDlgItemText(IDC_KEY, text);
    }
    if (caps & CompressionCaps_CanBFrame) {
        int32_t frames = -1;
        if (failed(vc->getPFramesPerKeyFrame(&frames)) || frames < 0) frames = defP;
        if (same && m_nPFrame != -1) frames = m_nPFrame;
        control(IDC_PFRAME_CHECK)->enable(true);
        control(IDC_PFRAME)->enable(true);
        std::snprintf(text, sizeof text, "%ld", long(frames));
        setDlgItemText(IDC_PFRAME, text);
    }
    if (caps & CompressionCaps_CanQuality) {
        double q = -1;
        if (failed(vc->getQuality(&q)) || q < 0) q = defQ;
        if (same && m_nQuality != -1) q = m_nQuality / 10.0;
        control(IDC_QUALITY)->enable(true);
        // Adding 0.5 rounds to the nearest step instead of cutting down: 0.75 gives 7.5 + 0.5 = 8.
        controlAs<Slider>(IDC_QUALITY)->setPos(static_cast<int>(q * 10 + 0.5));
    }
}

void CVideoCodecs::OnConfigure() {
    Ref<Filter> f = BindSelected();
    if (!f) return;
    if (HasPages(f)) ShowPages(handle(), f);
    else if (auto* d = dynamic_cast<CompressDialogs*>(f.get())) d->showConfigure(handle());
}

void CVideoCodecs::OnAbout() {
    Ref<Filter> f = BindSelected();
    // If binding fails, the cast of a null pointer gives null and nothing is shown.
    if (auto* d = dynamic_cast<CompressDialogs*>(f.get())) d->showAbout(handle());
}

void CVideoCodecs::OnOK() {
    m_sName.clear();
    // -1 means "not set", which is what OnCloseUp tests for before it prefers a kept value.
    m_nKeyFrame = m_nPFrame = m_nQuality = -1;
    m_pFilter = nullptr;
    if (Selected() >= 1) {
        m_pFilter = BindSelected();
        m_sName = SelectedName();
        if (VideoCompression* vc = Compression(m_pFilter)) {
            int32_t caps = 0, defKey = 0, defP = 0;
            double defQ = 0;
            vc->getInfo(&caps, &defKey, &defP, &defQ);
            // Unreadable or empty text becomes 0, and the checks below treat 0 as no request.
            auto number = [this](int id) {
                bool ok = false;
                const int v = getDlgItemInt(id, &ok);
                return ok ? v : 0;
            };
            if (caps & CompressionCaps_CanKeyFrame) {
                // The present rate is read before the change so that it can be put back if the
                // encoder refuses the new one. With 15 in force and 500 refused, 15 is written
                // again and 15 is what m_nKeyFrame reports.
                int32_t old = -1;
                if (failed(vc->getKeyFrameRate(&old)) || old < 0) old = defKey;
                const int32_t v = number(IDC_KEY);
                if (isDlgButtonChecked(IDC_KEY_CHECK) == BST_CHECKED && v != 0) {
                    m_nKeyFrame = v;
                    if (failed(vc->putKeyFrameRate(v))) {
                        vc->putKeyFrameRate(old);
                        m_nKeyFrame = old;
                    }
                }
            }
            if (caps & CompressionCaps_CanBFrame) {
                int32_t old = -1;
                if (failed(vc->getPFramesPerKeyFrame(&old)) || old < 0) old = defP;
                const int32_t v = number(IDC_PFRAME);
                if (isDlgButtonChecked(IDC_PFRAME_CHECK) == BST_CHECKED && v != 0) {
                    m_nPFrame = v;
                    if (failed(vc->putPFramesPerKeyFrame(v))) {
                        vc->putPFramesPerKeyFrame(old);
                        m_nPFrame = old;
                    }
                }
            }
            if (caps & CompressionCaps_CanQuality) {
                double old = -1;
                if (failed(vc->getQuality(&old)) || old < 0) old = defQ;
                // Quality has no check box, so the slider position is sent whenever the encoder
                // supports quality.
                m_nQuality = controlAs<Slider>(IDC_QUALITY)->getPos();
                if (failed(vc->putQuality(m_nQuality / 10.0))) {
                    vc->putQuality(old);
                    m_nQuality = static_cast<int32_t>(old * 10 + 0.5);
                }
            }
        }
    }
    m_arMonikers.clear();
    EndDialog(IDOK);
}
