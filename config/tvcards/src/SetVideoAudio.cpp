// The Video and Audio pages of the tuner settings sheet.
#include <cstdio>
#include <cstring>

#include "controls/ButtonST.h"
#include "plat/base/text.h"
#include "plat/com/binding.h"
#include "plat/dialog/common.h"
#include "plat/dialog/consts.h"
#include "plat/dialog/control.h"
#include "plat/media/analog.h"
#include "plat/media/capture.h"
#include "plat/media/filters.h"
#include "plat/media/mixer.h"
#include "tv/TunerSettings.h"
#include "tvcards/FiltersDlg.h"
#include "tvcards/TVSettings.h"
#include "tvcards/TunerPages.h"

using namespace plat;

namespace {

// Renderer items: text and item value, in list order.
struct Renderer {
    const char* text;
    int value;
};
constexpr Renderer kRenderers[] = {
    {"VMR9 - Video Mixing Renderer 9", 0}, {"VMR9 - Renderless Mode", 2}, {"VMR9 - Renderless with Exclusive Full Screen", 3},
    {"VMR7 - Video Mixing Renderer 7", 1}, {"Overlay Mixer Renderer", 4},  {"EVR - Enhanced Video Renderer", 5},
};

struct Named {
    const char* text;
    int value;
};
// The selected value goes into m_nDeinterlaceType, where 0 means the filter is off. An entry with
// value 0 could therefore not be told from "not used".
constexpr Named kDScalerModes[] = {{"Bob", 1021},       {"Weave", 1020},     {"Blended Clipping", 1023},
                                   {"Two Frame", 1022}, {"Field Bob", 1024}, {"Pass-Through", 2000}};
// CSetVideo::OnApply indexes this table with the combo's row, so the rows must be added in table
// order and the limit of 3 there must match the number of entries.
constexpr Named kAlternative[] = {{"Next Best", 1}, {"Bob", 2}, {"Weave", 4}};
// Each value is a single bit and is compared for equality, so a mode reporting several bits at
// once, such as 3, finds no name and is left out of the list.
constexpr Named kTechniques[] = {{"BOB Line Replicate", 1}, {"BOB Vertical Stretch", 2}, {"Median Filtering", 4},
                                 {"Edge Filtering", 16},    {"Field Adaptive", 32},      {"Pixel Adaptive", 64},
                                 {"Motion Vector Steered", 128}};
// The values are bits tested against the snapshot's m_nAudioModes, and the chosen one is stored as
// m_nTunerAudioMode, where 0 stands for "not forced".
constexpr Named kAudioModes[] = {{"Mono", 1}, {"Stereo", 2}, {"SAP", 16}, {"SAP 1", 32}, {"SAP 2", 64}};

// Stands in when there is no settings record or no snapshot, so the pages can read flags without
// null tests.
const CTvStateSnapshot kNoSnapshot{};

// Returns a reference, not a copy: it points either at the shared default above or at the snapshot
// that the settings object hands out, so it must not be kept beyond the life of that snapshot.
const CTvStateSnapshot& Snap(const CTunerSettings* s) {
    const CTvStateSnapshot* p = s ? s->GetStateSnapshot() : nullptr;
    return p ? *p : kNoSnapshot;
}

ControlTemplate Combo(int id, int x, int y, int cx, int cy = 100) {
    return comboBox(id, x, y, cx, cy, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP);
}
ControlTemplate CheckTemplate(int id, const char* text, int x, int y, int cx) {
    return checkBox(id, text, x, y, cx, 10, BS_AUTOCHECKBOX | WS_TABSTOP);
}


// The data is attached at the position addString reports, so text and value stay together wherever
// the combo puts the row.
int AddItem(ComboBox* c, const std::string& text, int64_t value) {
    const int pos = c->addString(text);
    c->setItemData(pos, value);
    return pos;
}

// Selects the item of that value; false when there is none.
bool SelectValue(ComboBox* c, int64_t value) {
    for (int i = 0; i < c->getCount(); ++i)
        if (c->getItemData(i) == value) {
            c->setCurSel(i);
            return true;
        }
    return false;
}

// A null combo and a combo without a selection both give def, so the caller's default should be a
// value it can store or act on.
int64_t SelectedValue(ComboBox* c, int64_t def) {
    const int sel = c ? c->getCurSel() : -1;
    return sel < 0 ? def : c->getItemData(sel);
}

// Fills a decoder list and selects the stored name (exact), else the first entry.
void FillDecoders(ComboBox* c, bool video, const std::string& stored) {
    c->resetContent();
    c->addString("Default (First Available)");
    for (const std::string& n : Mpeg2Decoders(video)) c->addString(n);
    int sel = 0;
    // The search starts at 1 so that the text of the default row can never be taken for a
    // decoder's name.
    for (int i = 1; i < c->getCount(); ++i)
        if (c->getLBText(i) == stored) {
            sel = i;
            break;
        }
    c->setCurSel(sel);
}

std::string SelectedDecoder(ComboBox* c) {
    const int sel = c ? c->getCurSel() : -1;
    return sel > 0 ? c->getLBText(sel) : std::string();
}

// The post-processing filter: the chooser opened on the edit's text.
void ChoosePostProcess(Dialog& page, int edit) {
    CFiltersDlg dlg;
    dlg.m_sFilter = page.getDlgItemText(edit);
    if (dlg.DoModal(page.handle()) != IDOK) return;
    // Choosing an entry whose text contains "No Post" empties the edit, because an empty name is
    // how the record says that no filter is used.
    page.setDlgItemText(edit, dlg.m_sFilter.find("No Post") != std::string::npos ? std::string() : dlg.m_sFilter);
}

// Copies four bytes in the machine's own byte order. memcpy is used because the offset need not be
// aligned for an int32_t. There is no range check here: the caller must make sure that at + 4 does
// not pass the end of the vector.
int32_t Int32At(const std::vector<uint8_t>& b, size_t at) {
    int32_t v = 0;
    std::memcpy(&v, &b[at], 4);
    return v;
}

} // namespace

// Collects the names of filters that accept MPEG2 video or audio in any of four wrappings:
// encrypted DVD pack, MPEG2 pack, PES, or the plain video or audio major type.
std::vector<std::string> Mpeg2Decoders(bool video) {
    CFilterQuery q;
    const Guid& sub = video ? MEDIASUBTYPE_MPEG2_VIDEO : MEDIASUBTYPE_MPEG2_AUDIO;
    for (const Guid* major : {&MEDIATYPE_DVD_ENCRYPTED_PACK, &MEDIATYPE_MPEG2_PACK, &MEDIATYPE_MPEG2_PES})
        q.AddInputType(*major, sub);
    q.AddInputType(video ? MEDIATYPE_Video : MEDIATYPE_Audio, sub);
    std::vector<std::string> names;
    // Asking for one more than MERIT_DO_NOT_USE keeps out filters registered at exactly that merit
    // or lower.
    q.FindFilters(names, MERIT_DO_NOT_USE + 1, true);
    return names;
}

// Reduces five flags to one renderer list value, and the order of the tests sets the priority.
// Without VMR only useEVP counts, giving 5 or 4. VMR7 beats the renderless flags. Exclusive
// matters only together with renderless: exclusive alone gives 0, renderless alone 2, both 3.
int RendererItem(bool useVMR, bool forceVMR7, bool useEVP, bool renderless, bool exclusive) {
    if (!useVMR) return useEVP ? 5 : 4;
    if (forceVMR7) return 1;
    if (renderless && exclusive) return 3;
    return renderless ? 2 : 0;
}

// Returns null for a flag that is not in the table. ParseDeinterlaceModes uses that as its filter,
// which is why FillDeinterlace can pass the result to addString untested.
const char* DeinterlaceTechniqueName(int32_t flag) {
    for (const Named& t : kTechniques)
        if (t.value == flag) return t.text;
    return nullptr;
}

// Reads a block made of two 32-bit numbers, the mode in use and the count, followed by records of
// 260 bytes: 256 for the id text and 4 for the technique flag. The list is cleared first, and a
// block under 8 bytes returns false with inUse unchanged. A count of zero or less returns true
// with an empty list.
bool ParseDeinterlaceModes(const std::vector<uint8_t>& b, int32_t* inUse, std::vector<std::pair<std::string, int32_t>>* modes) {
    modes->clear();
    if (b.size() < 8) return false;
    *inUse = Int32At(b, 0);
    const int32_t n = Int32At(b, 4);
    for (int32_t i = 0; i < n; ++i) {
        // The count in the block is not relied on alone; a record that would pass the end stops
        // the loop. With a count of 3 in a block of 528 bytes, records start at 8 and 268, and the
        // third would need bytes 528 to 787, so two are read.
        const size_t at = 8 + size_t(i) * 260;
        if (at + 260 > b.size()) break;
        const char* text = reinterpret_cast<const char*>(&b[at]);
        // The length is capped at 256 because an id that fills its field has no terminating zero,
        // and an unbounded read would run on into the flag.
        const std::string id(text, strnlen(text, 256));
        const int32_t flag = Int32At(b, at + 256);
        if (DeinterlaceTechniqueName(flag)) modes->emplace_back(id, flag);
    }
    return true;
}

// ---- Video --------------------------------------------------------------------------------------------

DialogTemplate CSetVideo::Template() {
    DialogTemplate t;
    t.id = IDD;
    t.caption = "Video";
    t.cx = 290;
    t.cy = 250;
    t.style = WS_CHILD | WS_CAPTION | DS_SETFONT;
    // The two radio buttons for the video controls form one group through WS_GROUP on the first.
    // The P button beside the decoder list opens that decoder's property pages.
    t.controls = {
        groupBox(IDC_STATIC, "Video Output:", 7, 4, 276, 74),
        Combo(IDC_RENDERER, 14, 15, 262),
        ltext(IDC_STATIC, "Preferred  hardware deinterlacing:", 14, 33, 120, 8),
        Combo(IDC_VMR_DEINTERLACE, 136, 31, 140),
        ltext(IDC_STATIC, "Alternative deinterlacing method:", 14, 48, 120, 8),
        Combo(IDC_ALT_DEINTERLACE, 136, 46, 140),
        ltext(IDC_STATIC, "Info transparency:", 14, 63, 70, 8),
        editText(IDC_INFO_TRANS, 86, 61, 30, 12, ES_AUTOHSCROLL | ES_NUMBER | WS_TABSTOP),
        ltext(IDC_STATIC, "(0 to 100, 0 to disable)", 120, 63, 100, 8),
        ltext(IDC_STATIC, "Video Resolution:", 7, 84, 80, 8),
        Combo(IDC_RESOLUTION, 100, 82, 90),
        ltext(IDC_STATIC, "Video MPEG2 decoder:", 7, 99, 90, 8),
        Combo(IDC_DECODER, 100, 97, 163),
        pushButton(IDC_DECODER_PAGES, "P", 266, 97, 17, 12, WS_TABSTOP),
        CheckTemplate(IDC_DSCALER, "Use DScaler deinterlace filter:", 7, 114, 120),
        Combo(IDC_DSCALER_MODE, 130, 112, 100),
        CheckTemplate(IDC_FFDSHOW, "Use FFDShow with preset:", 7, 129, 120),
        Combo(IDC_FFD_PRESET, 130, 127, 100),
        CheckTemplate(IDC_POSTPROCESS, "Use post-processing filter:", 7, 144, 120),
        editText(IDC_POSTPROCESS_NAME, 130, 142, 130, 12, ES_AUTOHSCROLL | WS_TABSTOP),
        pushButton(IDC_POSTPROCESS_CHOOSE, "...", 263, 142, 20, 12, WS_TABSTOP),
        CheckTemplate(IDC_CC, "Allow Closed Captions", 7, 159, 120),
        CheckTemplate(IDC_TVOUT, "Use TV-Out on PVR 350", 140, 159, 120),
        ltext(IDC_STATIC, "Background color:", 7, 174, 70, 8),
        pushButton(IDC_BACKCOLOR, "", 80, 172, 30, 12, WS_TABSTOP),
        radioButton(IDC_TUNER_CONTROLS, "Use Tuner Video Controls ", 7, 189, 130, 10, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP),
        radioButton(IDC_OUTPUT_CONTROLS, "Use Output Video Controls", 140, 189, 130, 10, BS_AUTORADIOBUTTON),
        groupBox(IDC_STATIC, "Advanced", 7, 203, 276, 40),
        CheckTemplate(IDC_CAPTURE_PIN, "Use capture pin for preview (Needs to be selected for most cards)", 14, 214, 262),
        CheckTemplate(IDC_SMART_TEE, "Use smart tee (Not needed for most cards)", 14, 228, 262),
    };
    return t;
}

CSetVideo::CSetVideo(CTVSettings& owner) : CTunerSettingsPage(Template(), owner) {
    onCommand(IDC_CAPTURE_PIN, [this] { OnCapturePin(); });
    onCommand(IDC_DSCALER, [this] { EnablePair(IDC_DSCALER, {IDC_DSCALER_MODE}); });
    onCommand(IDC_POSTPROCESS, [this] { EnablePair(IDC_POSTPROCESS, {IDC_POSTPROCESS_NAME, IDC_POSTPROCESS_CHOOSE}); });
    onCommand(IDC_BACKCOLOR, [this] { OnBackColor(); });
    onCommand(IDC_DECODER_PAGES, [this] { OnDecoderPages(); });
    onCommand(IDC_POSTPROCESS_CHOOSE, [this] { OnChoosePostProcess(); });
}

LResult CSetVideo::windowProc(MessageId msg, WParam wParam, LParam lParam) {
    // Only a changed selection acts; the renderer combo's other notifications end here with 0 and
    // do not reach the base class.
    if (msg == WM_COMMAND && loWord(wParam) == IDC_RENDERER) {
        if (hiWord(wParam) == CBN_SELCHANGE) OnRendererChange();
        return 0;
    }
    return CTunerSettingsPage::windowProc(msg, wParam, lParam);
}

// Makes the given controls follow a checkbox. The box must be enabled as well as checked, so a
// feature that Fill has ruled out does not leave its details open for editing.
void CSetVideo::EnablePair(int check, std::initializer_list<int> ids) {
    const bool on = Checked(check) && Enabled(check);
    for (int id : ids) EnableItem(id, on);
}

// Loads the page from the settings record and the tuner's snapshot. A control that does not apply
// is disabled, and for several of them OnApply reads the disabled state as "leave the stored value
// alone". Enabling such a control without filling it would let OnApply overwrite good settings.
void CSetVideo::Fill() {
    CTunerSettings* s = Settings();
    if (!s) {
        DisableAll();
        return;
    }
    Dispatch* tv = TV();
    const CTvStateSnapshot& snap = Snap(s);
    checkDlgButton(IDC_CC, s->m_bEnableCC ? BST_CHECKED : BST_UNCHECKED);
    checkDlgButton(IDC_TVOUT, s->m_bUseTVOut ? BST_CHECKED : BST_UNCHECKED);

    // Renderers: every item is offered here.
    auto* renderer = controlAs<ComboBox>(IDC_RENDERER);
    renderer->resetContent();
    for (const Renderer& r : kRenderers) AddItem(renderer, r.text, r.value);
    if (!SelectValue(renderer, RendererItem(s->m_bUseVMR, s->m_bForceVMR7, s->m_bUseEVP, s->m_bVMRRenderlessMode, s->m_bVMRExclusiveMode)))
        renderer->setCurSel(0);

    // Resolutions of the capture pin in use.
    auto* res = controlAs<ComboBox>(IDC_RESOLUTION);
    res->resetContent();
    int32_t count = 0;
    // The list needs a live tuner object and at least one resolution. Otherwise the combo is
    // disabled, and OnApply then writes no size.
    if (tv && succeeded(invokeHelper(tv, tvdisp::ResolutionsCount, InvokeKind::PropertyGet, &count)) && count > 0) {
        const bool capture = s->m_bForceCapturePin;
        // Capture pin and preview pin each have their own stored size. The pair is picked by the
        // stored flag, not the checkbox, and 320 x 240 is assumed when nothing has been saved.
        const int32_t w0 = s->ReadInt("TV", capture ? "CaptureWidth" : "PreviewWidth", 320);
        const int32_t h0 = s->ReadInt("TV", capture ? "CaptureHeight" : "PreviewHeight", 240);
        int sel = 0;
        // Two 32-bit numbers take at most 11 characters each, so with " x " and the final zero the
        // text needs 26 of the 32 bytes.
        char text[32];
        for (int32_t i = 0; i < count; ++i) {
            int32_t w = 0, h = 0;
            invokeHelper<Variant>(tv, tvdisp::GetResolution, InvokeKind::Method, nullptr, i, &w, &h);
            std::snprintf(text, sizeof text, "%d x %d", int(w), int(h));
            const int pos = res->addString(text);
            // If the stored size is not offered, sel stays 0 and the first resolution is shown,
            // which OnApply will then save.
            if (w == w0 && h == h0) sel = pos;
        }
        res->setCurSel(sel);
    } else {
        res->enable(false);
    }

    FillDecoders(controlAs<ComboBox>(IDC_DECODER), true, s->m_sMPEG2VideoDecoder);
    checkRadioButton(IDC_TUNER_CONTROLS, IDC_OUTPUT_CONTROLS, s->m_bUseVideoProcAmp ? IDC_OUTPUT_CONTROLS : IDC_TUNER_CONTROLS);

    // Capture pin.
    if (tv && (snap.m_bDigitalMode || snap.m_bMPEG2Decoder || snap.m_bMPEG2DecoderDVCR)) {
        EnableItem(IDC_CAPTURE_PIN, false);
        EnableItem(IDC_SMART_TEE, false);
    } else {
        checkDlgButton(IDC_CAPTURE_PIN, s->m_bForceCapturePin ? BST_CHECKED : BST_UNCHECKED);
        checkDlgButton(IDC_SMART_TEE, s->m_bUseSmartTee ? BST_CHECKED : BST_UNCHECKED);
        EnableItem(IDC_SMART_TEE, s->m_bForceCapturePin);
    }

    // DScaler.
    auto* dscaler = controlAs<ComboBox>(IDC_DSCALER_MODE);
    dscaler->resetContent();
    // The tests count only with a tuner object; without one the filter can still be configured.
    // With one it is ruled out when the snapshot has m_bDeinterlace off, for the DVCR decoder, or
    // when a smart tee is used without the MPEG2 decoder.
    if (tv && (!snap.m_bDeinterlace || snap.m_bMPEG2DecoderDVCR || (s->m_bUseSmartTee && !snap.m_bMPEG2Decoder))) {
        EnableItem(IDC_DSCALER, false);
        dscaler->enable(false);
    } else {
        for (const Named& m : kDScalerModes) AddItem(dscaler, m.text, m.value);
        checkDlgButton(IDC_DSCALER, s->m_nDeinterlaceType != 0 ? BST_CHECKED : BST_UNCHECKED);
        // Type 0, or a stored mode missing from the table, falls back to the first row, Bob, so
        // that checking the box later already has a mode to save.
        if (s->m_nDeinterlaceType == 0 || !SelectValue(dscaler, s->m_nDeinterlaceType)) dscaler->setCurSel(0);
        EnablePair(IDC_DSCALER, {IDC_DSCALER_MODE});
    }

    // ffdshow.
    auto* presets = controlAs<ComboBox>(IDC_FFD_PRESET);
    presets->resetContent();
    if (tv && snap.m_bFddShow) {
        EnableItem(IDC_FFDSHOW, true);
        presets->enable(true);
        // No separate on/off flag exists: an empty preset name means ffdshow is not used, so
        // OnApply must never leave the name empty while the box is checked.
        checkDlgButton(IDC_FFDSHOW, s->m_sFFDPreset.empty() ? BST_UNCHECKED : BST_CHECKED);
        std::string list;
        invokeHelper(tv, tvdisp::FFDShowPresets, InvokeKind::PropertyGet, &list);
        for (const std::string& p : split(list, ';'))
            if (!p.empty()) presets->addString(p);
        // Guarantees at least one row, so there is always something for setCurSel to select.
        if (presets->getCount() == 0) presets->addString("default");
        int sel = 0;
        for (int i = 0; i < presets->getCount(); ++i)
            if (presets->getLBText(i) == s->m_sFFDPreset) sel = i;
        presets->setCurSel(sel);
    } else {
        EnableItem(IDC_FFDSHOW, false);
        presets->enable(false);
    }

    FillDeinterlace();
    // Has to come after FillDeinterlace, which may enable both deinterlacing lists; for the
    // overlay and EVR renderers this call disables them again. The other way round they would end
    // up enabled.
    OnRendererChange();

    // Colour, post-processing, transparency.
    m_clrBack = s->m_clrBackColor;
    // The button is subclassed only while m_pColor is null, so a repeated Fill reuses it instead
    // of subclassing twice. If the cast fails, the colour still works through m_clrBack and just
    // is not painted.
    if (!m_pColor) m_pColor = dynamic_cast<CButtonST*>(subclassDlgItem(IDC_BACKCOLOR, std::make_unique<CButtonST>()));
    if (m_pColor)
        for (int i : {CButtonST::BTNST_COLOR_BK_IN, CButtonST::BTNST_COLOR_BK_OUT, CButtonST::BTNST_COLOR_BK_FOCUS})
            m_pColor->SetColor(i, m_clrBack);
    if (Enabled(IDC_CAPTURE_PIN)) EnableItem(IDC_SMART_TEE, Checked(IDC_CAPTURE_PIN));
    setDlgItemText(IDC_POSTPROCESS_NAME, s->m_sVideoPostProcess);
    checkDlgButton(IDC_POSTPROCESS, s->m_sVideoPostProcess.empty() ? BST_UNCHECKED : BST_CHECKED);
    EnablePair(IDC_POSTPROCESS, {IDC_POSTPROCESS_NAME, IDC_POSTPROCESS_CHOOSE});
    setDlgItemInt(IDC_INFO_TRANS, s->m_nInfoTrans);
}

// Rebuilds both deinterlacing lists from the settings record and the tuner's answer. Row 0 of the
// mode list is "None" and has no id, so row r belongs to m_arModeIds[r - 1]; rows and ids must be
// added together to keep that link.
void CSetVideo::FillDeinterlace() {
    CTunerSettings* s = Settings();
    auto* alt = controlAs<ComboBox>(IDC_ALT_DEINTERLACE);
    auto* modes = controlAs<ComboBox>(IDC_VMR_DEINTERLACE);
    if (!s || !alt || !modes) return;
    alt->resetContent();
    modes->resetContent();
    m_arModeIds.clear();
    Dispatch* tv = TV();
    // Without a tuner object or a video filter both lists stay empty and disabled. OnApply then
    // finds no alternative selected and no modes listed, and so leaves both stored values as they
    // were.
    if (!tv || !Snap(s).m_bVideoFilter) {
        alt->enable(false);
        modes->enable(false);
        return;
    }
    alt->enable(true);
    modes->enable(true);
    for (const Named& a : kAlternative) AddItem(alt, a.text, a.value);
    SelectValue(alt, s->m_nVMRDeinterlaceAlter);
    modes->addString("None");
    Variant block;
    int32_t inUse = -1;
    std::vector<std::pair<std::string, int32_t>> list;
    if (succeeded(invokeHelper<Variant>(tv, tvdisp::GetDeinterlaceModes, InvokeKind::Method, nullptr, &block)) &&
        ParseDeinterlaceModes(block.rawBytes(), &inUse, &list)) {
        for (const auto& [id, flag] : list) {
            modes->addString(DeinterlaceTechniqueName(flag));
            m_arModeIds.push_back(id);
        }
        modes->setCurSel(inUse + 1);
    }
    // A null stored id means that the user chose "None", which takes precedence over the mode the
    // tuner reports as in use.
    if (s->m_guidVMRDeinterlace.isNull() && modes->getCount() > 0) modes->setCurSel(0);
}

// For the VMR items the two lists are filled anew from the record. Overlay (4) and EVR (5) merely
// disable them, keeping their content.
void CSetVideo::OnRendererChange() {
    const int item = static_cast<int>(SelectedValue(controlAs<ComboBox>(IDC_RENDERER), 0));
    if (item == 4 || item == 5) {
        EnableItem(IDC_ALT_DEINTERLACE, false);
        EnableItem(IDC_VMR_DEINTERLACE, false);
    } else {
        FillDeinterlace();
    }
    // Transparency is open for the two renderless VMR modes and EVR only. OnApply enforces the
    // same rule by storing 0 for the rest, so both places must agree.
    EnableItem(IDC_INFO_TRANS, item == 2 || item == 3 || item == 5);
}

void CSetVideo::OnCapturePin() {
    // The question appears only when the box is being switched off; any answer but Yes puts the
    // check mark back. The smart tee is updated afterwards, so it follows the final state.
    if (!Checked(IDC_CAPTURE_PIN) &&
        messageBox(handle(), kCapturePinQuestion, "Nuvadex Configuration", MB_YESNO | MB_ICONQUESTION) != IDYES)
        checkDlgButton(IDC_CAPTURE_PIN, BST_CHECKED);
    EnableItem(IDC_SMART_TEE, Checked(IDC_CAPTURE_PIN));
}

void CSetVideo::OnBackColor() {
    // The dialog opens on the page's current colour. The new one is kept in m_clrBack and reaches
    // the settings record only in OnApply.
    ColorDialog dlg(m_clrBack, CC_FULLOPEN | CC_RGBINIT, handle());
    if (dlg.DoModal() != IDOK) return;
    m_clrBack = dlg.getColor();
    if (m_pColor)
        for (int i : {CButtonST::BTNST_COLOR_BK_IN, CButtonST::BTNST_COLOR_BK_OUT, CButtonST::BTNST_COLOR_BK_FOCUS})
            m_pColor->SetColor(i, m_clrBack);
}

void CSetVideo::OnDecoderPages() {
    auto* dec = controlAs<ComboBox>(IDC_DECODER);
    // Row 0 is the default entry and names no filter, so there are no property pages to show for
    // it.
    if (dec && dec->isEnabled() && dec->getCurSel() > 0) ShowFilterPropertyPages(handle(), dec->getLBText(dec->getCurSel()), Guid{});
}

void CSetVideo::OnChoosePostProcess() { ChoosePostProcess(*this, IDC_POSTPROCESS_NAME); }

// Writes the page back to the record. The order matters in places: the resolution is saved before
// the capture pin flag changes, and the renderer flags are set before the transparency check that
// reads them.
bool CSetVideo::OnApply() {
    CTunerSettings* s = Settings();
    if (!s) return CTunerSettingsPage::OnApply();
    Dispatch* tv = TV();
    const int item = static_cast<int>(SelectedValue(controlAs<ComboBox>(IDC_RENDERER), 0));
    // The reverse of RendererItem, together with the two VMR mode flags set further down. Item 3
    // sets VMR, renderless and exclusive, from which RendererItem gives 3 again; item 4 leaves all
    // five flags false and gives 4.
    s->m_bUseVMR = item >= 0 && item <= 3;
    s->m_bForceVMR7 = item == 1;
    s->m_bUseEVP = item == 5;
    s->m_bEnableCC = Checked(IDC_CC);
    s->m_bUseVideoProcAmp = Checked(IDC_OUTPUT_CONTROLS);
    s->m_sMPEG2VideoDecoder = SelectedDecoder(controlAs<ComboBox>(IDC_DECODER));
    if (auto* res = controlAs<ComboBox>(IDC_RESOLUTION); res && res->isEnabled() && res->getCurSel() >= 0) {
        const std::string text = res->getLBText(res->getCurSel());
        const size_t x = text.find('x');
        // atoi stops at the first character that is not a digit and skips leading blanks, so "720
        // x 576" gives 720 here and 576 from the text after the x.
        const int w = std::atoi(text.c_str());
        const int h = x == std::string::npos ? 0 : std::atoi(text.c_str() + x + 1);
        // This still reads the old flag, since the checkbox is stored only below. The size is thus
        // saved under the same keys that Fill used to preselect the row.
        const bool capture = s->m_bForceCapturePin;
        s->WriteInt("TV", capture ? "CaptureWidth" : "PreviewWidth", w);
        s->WriteInt("TV", capture ? "CaptureHeight" : "PreviewHeight", h);
    }
    s->m_bUseTVOut = Enabled(IDC_TVOUT) && Checked(IDC_TVOUT);
    if (Enabled(IDC_CAPTURE_PIN)) {
        s->m_bForceCapturePin = Checked(IDC_CAPTURE_PIN);
        // The smart tee setting is updated only while the capture pin is used; otherwise its last
        // value is kept for when the pin is switched on again.
        if (s->m_bForceCapturePin) s->m_bUseSmartTee = Checked(IDC_SMART_TEE);
    }
    if (Enabled(IDC_DSCALER))
        s->m_nDeinterlaceType = Checked(IDC_DSCALER) ? int32_t(SelectedValue(controlAs<ComboBox>(IDC_DSCALER_MODE), 0)) : 0;
    if (Enabled(IDC_FFDSHOW)) {
        if (tv && Checked(IDC_FFDSHOW)) {
            auto* presets = controlAs<ComboBox>(IDC_FFD_PRESET);
            if (presets && presets->getCurSel() >= 0) s->m_sFFDPreset = presets->getLBText(presets->getCurSel());
            // Keeps the name from being empty while the box is checked, because Fill would show an
            // empty name as switched off.
            if (s->m_sFFDPreset.empty()) s->m_sFFDPreset = "default";
            // The preset is also sent to the running tuner object, so it does not just wait in the
            // record.
            invokeHelper<Variant>(tv, tvdisp::SetFFDShowPreset, InvokeKind::Method, nullptr, s->m_sFFDPreset);
        } else {
            s->m_sFFDPreset.clear();
        }
    }
    s->m_bVMRExclusiveMode = item == 3;
    s->m_bVMRRenderlessMode = item == 2 || item == 3;
    int trans = Number(IDC_INFO_TRANS);
    // Depends on m_bUseEVP and m_bVMRRenderlessMode as just set above. With EVR 150 becomes 100
    // and 40 stays 40; with the overlay renderer 40 becomes 0.
    if ((!s->m_bUseEVP && !s->m_bVMRRenderlessMode) || trans < 0) trans = 0;
    s->m_nInfoTrans = std::min(trans, 100);
    if (s->m_bUseVMR) {
        auto* alt = controlAs<ComboBox>(IDC_ALT_DEINTERLACE);
        if (const int sel = alt ? alt->getCurSel() : -1; sel >= 0 && sel < 3) s->m_nVMRDeinterlaceAlter = kAlternative[sel].value;
        if (auto* modes = controlAs<ComboBox>(IDC_VMR_DEINTERLACE); modes && modes->getCount() > 0) {
            const int sel = modes->getCurSel();
            // Row r takes id r - 1. An empty id leaves the stored one unchanged, and text that
            // does not parse as a Guid is stored as null, the same as "None". The upper bound
            // guards against a row without an id.
            if (sel > 0 && sel <= static_cast<int>(m_arModeIds.size())) {
                if (!m_arModeIds[size_t(sel - 1)].empty())
                    s->m_guidVMRDeinterlace = Guid::parse(m_arModeIds[size_t(sel - 1)]).value_or(Guid{});
            } else {
                s->m_guidVMRDeinterlace = Guid{};
            }
        }
    }
    s->m_clrBackColor = m_clrBack;
    // Unchecking the box discards the name, as the empty string is the only record that no filter
    // is wanted.
    s->m_sVideoPostProcess = Checked(IDC_POSTPROCESS) ? getDlgItemText(IDC_POSTPROCESS_NAME) : std::string();
    return CTunerSettingsPage::OnApply();
}

// ---- Audio --------------------------------------------------------------------------------------------

DialogTemplate CSetAudio::Template() {
    DialogTemplate t;
    t.id = IDD;
    t.caption = "Audio";
    t.cx = 290;
    t.cy = 250;
    t.style = WS_CHILD | WS_CAPTION | DS_SETFONT;
    t.controls = {
        groupBox(IDC_STATIC, "Map audio inputs:", 7, 4, 276, 66),
        ltext(IDC_STATIC, "Video Input ->", 14, 15, 80, 8),
        ltext(IDC_STATIC, "Use Audio Input", 120, 15, 80, 8),
        ltext(IDC_STATIC, "Tuner:", 14, 28, 80, 8),
        Combo(IDC_TUNER_PIN, 120, 26, 150),
        ltext(IDC_STATIC, "Super video:", 14, 42, 80, 8),
        Combo(IDC_SVIDEO_PIN, 120, 40, 150),
        ltext(IDC_STATIC, "Composite video:", 14, 56, 80, 8),
        Combo(IDC_COMPOSITE_PIN, 120, 54, 150),
        CheckTemplate(IDC_FORCE_MODE, "Force audio type:", 7, 78, 100),
        Combo(IDC_MODE, 120, 76, 100),
        ltext(IDC_STATIC, "Audio renderer:", 7, 95, 100, 8),
        Combo(IDC_RENDERER, 120, 93, 163),
        ltext(IDC_STATIC, "Sound card connection:", 7, 112, 100, 8),
        Combo(IDC_LINE, 120, 110, 163),
        CheckTemplate(IDC_HW_MUTE, "Use sound card hardware for mute.", 7, 128, 200),
        ltext(IDC_STATIC, "Audio MPEG2 decoder:", 7, 146, 100, 8),
        Combo(IDC_DECODER, 120, 144, 143),
        pushButton(IDC_DECODER_PAGES, "P", 266, 144, 17, 12, WS_TABSTOP),
        CheckTemplate(IDC_POSTPROCESS, "Use post-processing filter:", 7, 163, 110),
        editText(IDC_POSTPROCESS_NAME, 120, 161, 140, 12, ES_AUTOHSCROLL | WS_TABSTOP),
        pushButton(IDC_POSTPROCESS_CHOOSE, "...", 263, 161, 20, 12, WS_TABSTOP),
    };
    return t;
}

CSetAudio::CSetAudio(CTVSettings& owner) : CTunerSettingsPage(Template(), owner) {
    onCommand(IDC_POSTPROCESS, [this] {
        const bool on = Checked(IDC_POSTPROCESS);
        EnableItem(IDC_POSTPROCESS_NAME, on);
        EnableItem(IDC_POSTPROCESS_CHOOSE, on);
    });
    onCommand(IDC_DECODER_PAGES, [this] { OnDecoderPages(); });
    onCommand(IDC_POSTPROCESS_CHOOSE, [this] { OnChoosePostProcess(); });
}

// Lists the sound card's mixer elements without the master control, which is dropped both under
// the name the mixer reports and under "Master", ignoring case. Fill and OnApply number the lines
// by their place in this result, so its order must be the same in both calls. No mixer means an
// empty list.
std::vector<std::string> CSetAudio::SoundCardLines() {
    std::vector<std::string> lines;
    std::unique_ptr<LineInMixer> mixer = LineInMixer::open("");
    if (!mixer) return lines;
    const std::string master = mixer->masterElement().name;
    for (const std::string& e : mixer->elements())
        if (!iequals(e, master) && !iequals(e, "Master")) lines.push_back(e);
    return lines;
}

// Tells whether the analog sound card line applies: a tuner object, an audio capture filter and
// neither of the two MPEG2 decoder flags. Digital mode rules it out when the page is filled, but
// not when forApply is set.
bool CSetAudio::SoundCardUsable(bool forApply) const {
    const CTvStateSnapshot& snap = Snap(Settings());
    return TV() && snap.m_bAudioCaptureFilter && (forApply || !snap.m_bDigitalMode) && !snap.m_bMPEG2Decoder &&
           !snap.m_bMPEG2DecoderGeneric;
}

void CSetAudio::Fill() {
    CTunerSettings* s = Settings();
    if (!s) {
        DisableAll();
        return;
    }
    Dispatch* tv = TV();
    const CTvStateSnapshot& snap = Snap(s);

    // Input map from the audio crossbar's inputs.
    const int pinIds[] = {IDC_TUNER_PIN, IDC_SVIDEO_PIN, IDC_COMPOSITE_PIN};
    // Must stay in the same order as pinIds, because the selection loop below pairs the two arrays
    // by index.
    const int32_t keys[] = {s->m_nTunerAudioPin, s->m_nSuperAudioPin, s->m_nCompositeAudioPin};
    for (int id : pinIds) controlAs<ComboBox>(id)->resetContent();
    if (tv && snap.m_pAudioBar) {
        int32_t outputs = 0, inputs = 0;
        invokeHelper<Variant>(snap.m_pAudioBar.get(), 1, InvokeKind::Method, nullptr, &outputs, &inputs);
        for (int32_t i = 0; i < inputs; ++i) {
            int32_t related = 0, type = 0;
            invokeHelper<Variant>(snap.m_pAudioBar.get(), 5, InvokeKind::Method, nullptr, true, i, &related, &type);
            const char* text = type == PhysConn_Audio_Tuner ? "Tuner Audio In" : type == PhysConn_Audio_Line ? "Line In" : nullptr;
            // Only tuner and line connectors are listed, so row and crossbar index can differ. If
            // input 1 is of another kind, inputs 0 and 2 fill rows 0 and 1 but keep 0 and 2 as
            // item data, which is what gets stored.
            if (!text) continue;
            for (int id : pinIds) AddItem(controlAs<ComboBox>(id), text, i);
        }
        for (int k = 0; k < 3; ++k) {
            auto* c = controlAs<ComboBox>(pinIds[k]);
            if (!SelectValue(c, keys[k])) c->setCurSel(0);
        }
    } else {
        // The combos were emptied above, so OnApply sees a count of 0 and keeps the stored pins.
        for (int id : pinIds) EnableItem(id, false);
    }

    // Sound-card line.
    auto* line = controlAs<ComboBox>(IDC_LINE);
    line->resetContent();
    AddItem(line, "None", 0);
    if (SoundCardUsable(false)) {
        int n = 0;
        // "None" is selected only when the line can be used. In the disabled case there is no
        // selection, getCurSel gives -1, and OnApply changes neither the stored name nor the
        // mixer.
        line->setCurSel(0);
        for (const std::string& name : SoundCardLines()) {
            // Lines are numbered from 1 because 0 belongs to "None". OnApply counts the same way
            // to find the name again.
            const int pos = AddItem(line, name, ++n);
            if (name == s->m_sAudioLineConnection) line->setCurSel(pos);
        }
    } else {
        line->enable(false);
    }

    // Renderers of the record.
    auto* rend = controlAs<ComboBox>(IDC_RENDERER);
    rend->resetContent();
    // With no match on the stored name, row 0 remains the choice.
    int rsel = 0;
    for (const MediaDevice& d : s->m_arAudioRenderers) {
        const int pos = rend->addString(d.friendlyName);
        if (d.friendlyName == s->m_sAudioRenderName && rsel == 0 && pos >= 0) rsel = pos;
    }
    if (rend->getCount() > 0) rend->setCurSel(rsel);

    // TV audio modes.
    auto* modes = controlAs<ComboBox>(IDC_MODE);
    modes->resetContent();
    if (tv && snap.m_nAudioModes != 0) {
        checkDlgButton(IDC_FORCE_MODE, s->m_nTunerAudioMode != 0 ? BST_CHECKED : BST_UNCHECKED);
        // Filling selects "Mono", then "Stereo": the stored mode, when offered, wins.
        for (const Named& m : kAudioModes) {
            // Only modes whose bit is set are offered: a mask of 18 lists Stereo (2) and SAP (16)
            // and skips the rest.
            if (!(snap.m_nAudioModes & m.value)) continue;
            const int pos = AddItem(modes, m.text, m.value);
            if (m.value == 1 || m.value == 2) modes->setCurSel(pos);
        }
        // The result is ignored on purpose: a stored 0 or a mode not offered leaves the selection
        // made in the loop.
        SelectValue(modes, s->m_nTunerAudioMode);
    } else {
        modes->enable(false);
    }

    // Hardware mute.
    if (tv && !snap.m_bMPEG2Decoder && !snap.m_bMPEG2DecoderGeneric && !snap.m_bDigitalMode)
        checkDlgButton(IDC_HW_MUTE, s->m_bUseHardwareMute ? BST_CHECKED : BST_UNCHECKED);
    else
        EnableItem(IDC_HW_MUTE, false);

    FillDecoders(controlAs<ComboBox>(IDC_DECODER), false, s->m_sMPEG2AudioDecoder);
    setDlgItemText(IDC_POSTPROCESS_NAME, s->m_sAudioPostProcess);
    checkDlgButton(IDC_POSTPROCESS, s->m_sAudioPostProcess.empty() ? BST_UNCHECKED : BST_CHECKED);
    EnableItem(IDC_POSTPROCESS_NAME, Checked(IDC_POSTPROCESS));
    EnableItem(IDC_POSTPROCESS_CHOOSE, Checked(IDC_POSTPROCESS));
}

void CSetAudio::OnDecoderPages() {
    auto* dec = controlAs<ComboBox>(IDC_DECODER);
    if (dec && dec->isEnabled() && dec->getCurSel() > 0) ShowFilterPropertyPages(handle(), dec->getLBText(dec->getCurSel()), Guid{});
}

void CSetAudio::OnChoosePostProcess() { ChoosePostProcess(*this, IDC_POSTPROCESS_NAME); }

bool CSetAudio::OnApply() {
    CTunerSettings* s = Settings();
    if (!s) return CTunerSettingsPage::OnApply();
    // Empty lists mean that the input map was not available, and the stored pins are then left
    // alone. Testing one combo is enough, since Fill gives all three the same rows.
    if (controlAs<ComboBox>(IDC_TUNER_PIN)->getCount() > 0) {
        s->m_nTunerAudioPin = int32_t(SelectedValue(controlAs<ComboBox>(IDC_TUNER_PIN), -1));
        s->m_nSuperAudioPin = int32_t(SelectedValue(controlAs<ComboBox>(IDC_SVIDEO_PIN), -1));
        s->m_nCompositeAudioPin = int32_t(SelectedValue(controlAs<ComboBox>(IDC_COMPOSITE_PIN), -1));
    }
    auto* line = controlAs<ComboBox>(IDC_LINE);
    const int lineSel = line->getCurSel();
    // Row 0 can be stored without touching the mixer. A real line needs the sound card check
    // first, because the names are read from the card again.
    if (lineSel == 0) {
        s->m_sAudioLineConnection = "None";
    } else if (lineSel > 0 && SoundCardUsable(true)) {
        const int64_t chosen = line->getItemData(lineSel);
        int n = 0;
        for (const std::string& name : SoundCardLines()) {
            // Every line is switched on as the walk reaches it.
            if (std::unique_ptr<LineInMixer> m = LineInMixer::open(name)) m->setLineMuted(false);
            // The counter advances for every name, even if its mixer could not be opened, or the
            // numbers would drift from those given in Fill. With 3 chosen, the third name in the
            // list is stored.
            if (++n == chosen) s->m_sAudioLineConnection = name;
        }
    }
    if (auto* rend = controlAs<ComboBox>(IDC_RENDERER); rend->getCurSel() >= 0) s->m_sAudioRenderName = rend->getLBText(rend->getCurSel());
    if (TV() && Snap(s).m_bAudioCaptureFilter && Enabled(IDC_HW_MUTE)) s->m_bUseHardwareMute = Checked(IDC_HW_MUTE);
    s->m_sMPEG2AudioDecoder = SelectedDecoder(controlAs<ComboBox>(IDC_DECODER));
    // The mode combo's state tells whether the tuner offered audio modes, as Fill disables it
    // otherwise. In that case a forced mode saved earlier is neither replaced nor cleared.
    if (Enabled(IDC_MODE)) {
        if (Checked(IDC_FORCE_MODE)) {
            auto* modes = controlAs<ComboBox>(IDC_MODE);
            if (modes->getCurSel() >= 0) s->m_nTunerAudioMode = int32_t(modes->getItemData(modes->getCurSel()));
        } else {
            // Unchecking the box stores 0, which Fill reads back as "not forced".
            s->m_nTunerAudioMode = 0;
        }
    }
    s->m_sAudioPostProcess = Checked(IDC_POSTPROCESS) ? getDlgItemText(IDC_POSTPROCESS_NAME) : std::string();
    return CTunerSettingsPage::OnApply();
}
