/*
 * Reads and writes the TV control's picture settings, and offers them in a panel of value lines
 * with Reset, Apply and Cancel. Setup turns the ranges the control reports into records, followed
 * by three records for the buttons, and painting, keys and clicks index that one list. A changed
 * value goes to the control at once; Apply then has the sink save the settings and Cancel has it
 * restore them. Control and sink are looked up anew for each use, so either may be absent.
 */
#include "skin/pictctrl.h"

#include <algorithm>
#include <exception>
#include <span>

#include "design/frame.h"
#include "pictctrl_lines.h"
#include "plat/base/text.h"
#include "plat/com/variant.h"
#include "plat/gfx/canvas.h"
#include "plat/ui/messages.h"
#include "popuplook.h"
#include "skin/popups.h"
#include "skin/skinframe.h"
#include "tvctrl/ztvctrl_ids.h"

using plat::Point;
using plat::Rect;

// --- the TV control's picture calls --------------------------------------------------------

namespace {

// A missing control and a thrown standard exception both become failure codes, so the wrappers
// below have just a result to check. The call's return value is dropped.
plat::HResult Call(plat::Dispatch* ctrl, plat::DispId id, std::span<plat::Variant> args) {
    if (!ctrl) return plat::E_POINTER;
    try {
        plat::Variant result;
        return ctrl->invoke(id, plat::InvokeKind::Method, args, &result);
    } catch (const std::exception&) {
        return plat::E_UNEXPECTED;
    }
}

}  // namespace

bool TVGetProcAmp(plat::Dispatch* ctrl, int prop, CProcAmpRange& out) {
    plat::Variant v[5] = {int32_t(0), int32_t(0), int32_t(0), int32_t(0), int32_t(0)};
    // The control writes its answers through the references into v, in the order minimum, maximum,
    // step, default and current value.
    plat::Variant a[] = {plat::Variant(int32_t(prop)), plat::Variant::ref(v[0]), plat::Variant::ref(v[1]),
                         plat::Variant::ref(v[2]), plat::Variant::ref(v[3]), plat::Variant::ref(v[4])};
    // Only S_OK counts here; other success codes are refused as well, and out keeps its old
    // contents.
    if (Call(ctrl, ztvctrl_id::kGetProcAmp, a) != plat::S_OK) return false;
    out.m_nMin = v[0].toInt32();
    out.m_nMax = v[1].toInt32();
    out.m_nStep = v[2].toInt32();
    out.m_nDefault = v[3].toInt32();
    out.m_nValue = v[4].toInt32();
    return true;
}

bool TVSetProcAmp(plat::Dispatch* ctrl, int prop, int value) {
    plat::Variant a[] = {plat::Variant(int32_t(prop)), plat::Variant(int32_t(value))};
    return plat::succeeded(Call(ctrl, ztvctrl_id::kSetProcAmp, a));
}

bool TVGetZoom(plat::Dispatch* ctrl, int& zoomX, int& zoomY, int& offsetX, int& offsetY) {
    plat::Variant v[4] = {int32_t(0), int32_t(0), int32_t(0), int32_t(0)};
    plat::Variant a[] = {plat::Variant::ref(v[0]), plat::Variant::ref(v[1]), plat::Variant::ref(v[2]),
                         plat::Variant::ref(v[3])};
    // On failure the caller's four values stay as they were.
    if (plat::failed(Call(ctrl, ztvctrl_id::kGetZoom, a))) return false;
    zoomX = v[0].toInt32();
    zoomY = v[1].toInt32();
    offsetX = v[2].toInt32();
    offsetY = v[3].toInt32();
    return true;
}

bool TVSetZoom(plat::Dispatch* ctrl, int zoomX, int zoomY, int offsetX, int offsetY) {
    plat::Variant a[] = {plat::Variant(int32_t(zoomX)), plat::Variant(int32_t(zoomY)), plat::Variant(int32_t(offsetX)),
                         plat::Variant(int32_t(offsetY))};
    return plat::succeeded(Call(ctrl, ztvctrl_id::kSetZoom, a));
}

bool TVSetCrop(plat::Dispatch* ctrl, int left, int top, int right, int bottom) {
    plat::Variant a[] = {plat::Variant(int32_t(left)), plat::Variant(int32_t(top)), plat::Variant(int32_t(right)),
                         plat::Variant(int32_t(bottom))};
    return plat::succeeded(Call(ctrl, ztvctrl_id::kSetCrop, a));
}

// Property 2 gives "ProcAmp_2" without the video processor, "ProcAmp_VMR_2" with VMR or EVP and
// "ProcAmp_OVM_2" otherwise. The two renderer flags have no effect when the first flag is off.
std::string ProcAmpKey(int prop, bool useVideoProcAmp, bool useVMR, bool useEVP) {
    if (!useVideoProcAmp) return plat::strprintf("ProcAmp_%d", prop);
    return plat::strprintf(useVMR || useEVP ? "ProcAmp_VMR_%d" : "ProcAmp_OVM_%d", prop);
}

// --- the panel ---------------------------------------------------------------------------------

namespace {

// The position is the property number that Setup looks up, so the order must follow the control's
// numbering.
const char* const kPropNames[6] = {"Brightness", "Contrast", "Hue", "Saturation", "Sharpness", "Gamma"};

}  // namespace

CProcAmp::CProcAmp() = default;

CProcAmp::~CProcAmp() = default;

CTVOsdSink* CProcAmp::Sink() const { return skin_popup::TVSink(); }

plat::Dispatch* CProcAmp::Control() const {
    CTVOsdSink* s = Sink();
    return s ? s->GetTVControl() : nullptr;
}

bool CProcAmp::OsdMode() const { return skin_popup::TVShowsVideo(); }

void CProcAmp::OnDestroyWindow() {
    // Takes the panel's picture off the video when its window goes, under the same name OnDraw
    // presents it with.
    if (OsdMode())
        if (CTVOsdSink* s = Sink()) s->ClearOsd("ProcAmp");
}

void CProcAmp::Setup() {
    m_aLines.clear();
    plat::Dispatch* ctrl = Control();
    for (int p = 0; p <= 9; ++p) {
        CProcAmpRange r;
        // Properties the control does not report get no line, and those above 5 have no name to
        // show.
        if (!TVGetProcAmp(ctrl, p, r) || p > 5) continue;
        CProcRec rec;
        rec.m_fMin = static_cast<float>(r.m_nMin);
        rec.m_fMax = static_cast<float>(r.m_nMax);
        rec.m_fValue = static_cast<float>(r.m_nValue);
        // About forty steps cover the range, in whole numbers: -100 to 100 gives 5, and 0 to 255
        // gives 6.
        rec.m_fStep = static_cast<float>((r.m_nMax - r.m_nMin) / 40);
        rec.m_nProp = p;
        rec.m_sName = kPropNames[p];
        m_aLines.push_back(rec);
    }
    // The order matches the button columns 0, 1 and 2 that OnKey acts on.
    for (const char* b : {"Reset", "Apply", "Cancel"}) {
        CProcRec rec;
        rec.m_sName = b;
        m_aLines.push_back(rec);
    }
    m_nCurLine = 0;
    invalidate();
    setFocus();
    // The shape is computed from the line height, so the height has to be set first.
    m_nLineHeight = skin_pict::PanelLineHeight();
    ShapeWindow();
}

void CProcAmp::ShapeWindow() {
    skin_pict::ShapeLines(*this, ButtonLine() + 1, ButtonLine(), LineHeightNow());
}

bool CProcAmp::Open() {
    CTVOsdSink* s = Sink();
    plat::Window* tv = s ? s->GetWindow() : nullptr;
    if (!tv || !tv->exists()) return false;
    const plat::Size size = CalcSize();
    // A TV window too small for a line of a pixel gets no panel.
    if (skin_pict::PanelLineHeight() < 1 || size.cy < 1) return false;
    const Rect over = tv->windowRect();
    // Created at the default size, because the number of lines is known only once Setup has asked
    // the control. The window is then moved to its final size.
    if (!CreatePopup("NuvadexProcAmp", tv->handle(), skin_popup::centred(over, size.cx, size.cy))) return false;
    Setup();
    const int h = static_cast<int>(m_aLines.size()) * LineHeightNow();
    move(skin_popup::centred(over, size.cx, h));
    ShapeWindow();
    // Close takes the handle out of the sink's list again before it destroys the window.
    s->AddOsdWindow(handle());
    ShowOnTop();
    invalidate();
    update();
    setFocus();
    return true;
}

std::string CProcAmp::LineText(int e) { return m_aLines[static_cast<size_t>(e)].m_sName; }

std::string CProcAmp::ButtonText(int k) { return m_aLines[static_cast<size_t>(ButtonLine() + k)].m_sName; }

void CProcAmp::MarkLine(plat::Canvas& dc, int e, int W, int t, int h) {
    // The value's place on the line.
    const CProcRec& r = m_aLines[static_cast<size_t>(e)];
    const float range = r.m_fMax - r.m_fMin;
    // With W = 350 and a range of 0 to 100, the value 50 gives x = 175: a dark bar from 170 to 180
    // with a white core from 174 to 176. An empty range puts the mark at the left edge and avoids
    // a division by zero.
    const int x = range != 0 ? static_cast<int>(W * (r.m_fValue - r.m_fMin) / range) : 0;
    dc.fillRect(Rect::fromSize(x - 5, t + 4, 10, h - 12), plat::rgb(1, 1, 1));
    dc.fillRect(Rect::fromSize(x - 1, t + 6, 2, h - 16), plat::rgb(255, 255, 255));
}

void CProcAmp::OnDraw(plat::Canvas& out) {
    const plat::Image pic = PaintLines(0);
    if (pic.isNull()) return;
    Present(out, pic, OsdMode() ? Sink() : nullptr, "ProcAmp");
}

void CProcAmp::ApplyValue(CProcRec& rec) {
    Repaint();
    plat::Dispatch* ctrl = Control();
    CProcAmpRange r;
    // Reading the range first confirms that the control still supports the property. The check on
    // the number keeps out records that stand for no property, and the value loses its fraction on
    // the way to the control.
    if (rec.m_nProp >= 0 && TVGetProcAmp(ctrl, rec.m_nProp, r))
        TVSetProcAmp(ctrl, rec.m_nProp, static_cast<int>(rec.m_fValue));
}

void CProcAmp::Reset() {
    plat::Dispatch* ctrl = Control();
    // Goes through the properties above 5 as well, so settings without a line also return to their
    // defaults. Records and control are updated together.
    for (int p = 0; p <= 9; ++p) {
        CProcAmpRange r;
        if (!TVGetProcAmp(ctrl, p, r)) continue;
        for (CProcRec& rec : m_aLines)
            if (rec.m_nProp == p) rec.m_fValue = static_cast<float>(r.m_nDefault);
        TVSetProcAmp(ctrl, p, r.m_nDefault);
    }
    invalidate();
}

void CProcAmp::KeepValues() {
    // The control already has the new values, so keeping them just means having the sink save
    // them.
    if (CTVOsdSink* s = Sink()) s->SaveProcAmp();
}

void CProcAmp::RestoreValues() {
    if (CTVOsdSink* s = Sink()) s->RestoreProcAmp();
}

void CProcAmp::StepLine(int e, bool plus) {
    CProcRec& r = m_aLines[static_cast<size_t>(e)];
    // The last step is shortened at the ends: 98 plus 5 with a maximum of 100 gives 100.
    r.m_fValue = plus ? std::min(r.m_fValue + r.m_fStep, r.m_fMax) : std::max(r.m_fValue - r.m_fStep, r.m_fMin);
    ApplyValue(r);
}

void CProcAmp::OnKey(uint32_t key) {
    // Lines are read by index from this list, so no key is handled while it is empty.
    if (m_aLines.empty()) return;
    CLinePanel::OnKey(key);
}

void CProcAmp::OnLButtonDown(Point pt) {
    const int line = ClickLine(pt);
    const int B = ButtonLine();
    const int W = std::max(clientRect().width(), 1);
    if (line == B) {
        m_nCurCol = ClickColumn(pt.x);
        // A click on a button acts as Enter on its column. That may close the panel and run its
        // callback, so nothing after it touches the members.
        OnKey(plat::VK_RETURN);
    } else if (line >= 0 && line < B) {
        m_nCurCol = 0;
        CProcRec& r = m_aLines[static_cast<size_t>(line)];
        // The reverse of MarkLine: with W = 350 and a range of 0 to 100, a click at x = 175 sets
        // 50. The clamp below holds points outside the panel to the ends of the range.
        const double v = r.m_fMin + static_cast<double>(r.m_fMax - r.m_fMin) * pt.x / W;
        r.m_fValue = static_cast<float>(std::clamp(v, static_cast<double>(r.m_fMin), static_cast<double>(r.m_fMax)));
        ApplyValue(r);
    }
}
