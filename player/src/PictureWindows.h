#pragma once
// The picture-adjustment window (CProcAmp: one slider line per picture property of the
// active mixer) and its twin for the picture geometry (CZoomCtrl: zoom, move and crop),
// each with a line of three buttons Reset, Apply and Cancel. Borderless popups shaped to
// their lines, drawn line by line by the design manager; in OSD mode handed to the active
// player's presenter ("VideoMenu", "ZoomMenu"). Closing posts WM_APP_PROCAMPCLOSE or
// WM_APP_ZOOMCLOSE to the owner. The two differ in their wParam: the picture-adjustment
// window sends 1 to keep its values and 0 to give them up; the geometry window sends 1
// when its values are to be discarded (Cancel, Escape, Backspace) and 0 to keep them.
#include <cstdint>
#include <string>
#include <vector>

#include "plat/gfx/canvas.h"
#include "plat/gfx/image.h"
#include "plat/media/picture.h"
#include "plat/ui/window.h"

namespace ketdvd {

class CPlayerWindow;

constexpr plat::MessageId WM_APP_PROCAMPCLOSE = 0x801E;
constexpr plat::MessageId WM_APP_ZOOMCLOSE = 0x8023;

class CPictureWindow : public plat::Window {
public:
    ~CPictureWindow() override;
    // Line height num x 40 / den; the window num x 350 / den wide and 7 lines high.
    plat::Size CalcSize();
    // The owner's creation steps: centred over the owner's client area, popup, owner the
    // player; then AfterCreate.
    bool CreateOver(CPlayerWindow* owner, const plat::Size& size, uint32_t background);
    // Paints the whole window into the canvas (WM_PAINT gives its own).
    virtual void Draw(plat::Canvas* dc);
    virtual void AfterCreate() {}
    const plat::Image& LastImage() const { return m_imgLast; }
    int32_t ButtonLine() const { return int32_t(RowCount()) - 3; }

    int32_t m_nRow = -1;
    int32_t m_nCol = 0;
    bool m_bTracking = false;
    plat::Point m_ptLast{-1, -1};
    plat::Rect m_rcWindow;
    int32_t m_nRowHeight = 40;
    bool m_bOsd = false;
    CPlayerWindow* m_pOwner = nullptr;

protected:
    CPictureWindow();
    virtual size_t RowCount() const = 0;
    virtual std::string RowText(size_t row) const = 0;   // the translated text of a row
    virtual std::string ValueLineText(int32_t line) const { return RowText(size_t(line)); }
    virtual void DrawThumb(plat::Canvas&, int32_t, int32_t) {}
    virtual void StepValue(int32_t line, int dir) = 0;  // dir -1 Left, +1 Right
    virtual void ClickValue(int32_t line, int x) = 0;
    virtual void OnOtherKey(uint32_t key) { (void)key; }
    virtual void Reset() = 0;
    virtual const char* OsdName() const = 0;
    virtual plat::MessageId CloseMessage() const = 0;
    // Setup's common end: line 0, focus, the shape and the window rectangle.
    void FinishSetup();
    void Shape();
    // Posts CloseMessage with CloseParam(keep).
    void Close(bool keep);
    virtual plat::WParam CloseParam(bool keep) const { return keep ? 1 : 0; }
    void OnEnter();
    void OnKey(uint32_t key);
    void Repaint();

private:
    plat::Image m_imgLast;
};

// One row of the picture-adjustment window: the range fields in the layout of the mixing
// renderer's range record, the value, the label, the property (-1 for the buttons) and the
// field of the control block the row drives.
struct CProcRec {
    int32_t leading = 0;
    uint32_t rangeSize = 24;
    uint32_t rangeProperty = 0;
    float fMin = 0;
    float fMax = 0;
    float fDefault = 0;
    float fStep = 0;
    float fValue = 0;
    std::string sLabel;
    int32_t nProperty = -1;
    float* pfTarget = nullptr;
    int32_t* pnTarget = nullptr;
};

class CProcAmp : public CPictureWindow {
public:
    CProcAmp();
    ~CProcAmp() override;
    // The mixer in use (the other two null): overlay mixer, mixing renderer 9, enhanced renderer.
    void Setup(const plat::Ref<plat::Filter>& overlayMixer, const plat::Ref<plat::Filter>& vmr9,
               const plat::Ref<plat::Filter>& evr);

    std::vector<CProcRec> m_aRows;
    plat::Ref<plat::OverlayColourControls> m_pOverlay;
    plat::Ref<plat::VmrProcAmp9> m_pVMR9;
    plat::Ref<plat::VideoProcessorControl> m_pEVR;
    plat::VMR9ProcAmpControl m_VMRControl;
    plat::DDColorControl m_ColorControl;
    plat::DXVA2ProcAmpValues m_EVPValues;
    uint32_t m_nEVRFlags = 0;

protected:
    size_t RowCount() const override { return m_aRows.size(); }
    std::string RowText(size_t row) const override { return m_aRows[row].sLabel; }
    void DrawThumb(plat::Canvas& dc, int32_t line, int32_t y) override;
    void StepValue(int32_t line, int dir) override;
    void ClickValue(int32_t line, int x) override;
    void Reset() override;
    const char* OsdName() const override { return "VideoMenu"; }
    plat::MessageId CloseMessage() const override { return WM_APP_PROCAMPCLOSE; }

private:
    void Apply(CProcRec& row);
};

class CZoomCtrl : public CPictureWindow {
public:
    CZoomCtrl();
    ~CZoomCtrl() override;
    void Setup();

    std::vector<std::string> m_aRows;
    // The player's geometry when the window opened: zoom X, zoom Y, move X, move Y, crop
    // left, top, right, bottom (the owner puts them back on Cancel).
    int32_t m_aGeometry[8] = {};

protected:
    size_t RowCount() const override { return m_aRows.size(); }
    std::string RowText(size_t row) const override { return m_aRows[row]; }
    std::string ValueLineText(int32_t line) const override;
    void StepValue(int32_t line, int dir) override;
    void ClickValue(int32_t line, int x) override;
    void OnOtherKey(uint32_t key) override;
    void Reset() override;
    const char* OsdName() const override { return "ZoomMenu"; }
    plat::MessageId CloseMessage() const override { return WM_APP_ZOOMCLOSE; }
    // 1 discards the values, 0 keeps them.
    plat::WParam CloseParam(bool keep) const override { return keep ? 0 : 1; }
};

} // namespace ketdvd
