#pragma once
// The least stand-in of the shell for the player's tests: a frame window of the shell's class
// "NuvadexClass" that answers popup messages from a script and home-control requests from a
// device list, and records what the player tells it; and a design manager that answers from
// a table of panel, button and bar rectangles and draws the page variables it is given as
// text lines. Header-only, for every player test program.
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "ndxui/messages.h"
#include "ndxui/uimgr.h"
#include "plat/gfx/canvas.h"
#include "plat/ui/window.h"

namespace playertest {

struct Recorded {
    plat::MessageId msg;
    plat::WParam wParam;
    plat::LParam lParam;
};

class ShellFrame : public plat::Window {
public:
    // Popup answers in order (1 confirmed, 0 cancelled); when they run out, 0.
    std::deque<plat::LResult> messageAnswers;
    std::vector<std::string> messagesShown;
    // Home-control devices: number and name.
    std::vector<std::pair<int, std::string>> devices;
    std::vector<std::pair<int, bool>> switched;  // device number, on
    std::vector<Recorded> received;              // notify, info and event messages

    bool Create(const plat::Rect& rect, bool maximised = false) {
        using namespace ndx::ui;
        for (plat::MessageId m : {WM_NDX_PLAYER_NOTIFY, WM_NDX_PLAYER_NOTIFY_WINDOWED, WM_NDX_PLAYER_EVENT,
                                  WM_NDX_PLAYER_INFO})
            onMessage(m, [this, m](plat::WParam w, plat::LParam l) {
                received.push_back({m, w, l});
                return plat::LResult(m == WM_NDX_PLAYER_EVENT ? 1 : 0);
            });
        onMessage(WM_NDX_SHOW_MESSAGE, [this](plat::WParam, plat::LParam l) {
            const auto* req = reinterpret_cast<const CShowMessageRequest*>(l);
            if (req) messagesShown.emplace_back(req->text, strnlen(req->text, sizeof req->text));
            if (messageAnswers.empty()) return plat::LResult(0);
            const plat::LResult r = messageAnswers.front();
            messageAnswers.pop_front();
            return r;
        });
        onMessage(WM_NDX_HOME_CONTROL, [this](plat::WParam w, plat::LParam l) -> plat::LResult {
            if (w == 0) return plat::LResult(devices.size());
            if (w >= 100 && w < 100 + devices.size()) {
                const auto& d = devices[size_t(w - 100)];
                if (char* buf = reinterpret_cast<char*>(l)) {
                    std::strncpy(buf, d.second.c_str(), 255);
                    buf[255] = 0;
                }
                return d.first;
            }
            if (w == 3 || w == 4) {
                switched.emplace_back(int(l), w == 3);
                return 1;
            }
            return 0;
        });
        plat::CreateParams cp;
        cp.className = "NuvadexClass";
        cp.title = "Nuvadex";
        cp.style = plat::WS_POPUP | (maximised ? plat::WS_MAXIMIZE : 0);
        cp.rect = rect;
        return create(cp);
    }
    size_t Count(plat::MessageId msg) const {
        size_t n = 0;
        for (const Recorded& r : received) n += r.msg == msg;
        return n;
    }
};

// The design manager: rectangles from a table keyed by module, panel, element type and
// index (type 0 is the panel itself); a panel is drawn as one text line per page variable
// of the table, "name=value" with the value from the provider of the call.
class UIMgr final : public plat::AutoObject<UIMgr, INDXUIMgr> {
public:
    std::map<std::tuple<std::string, std::string, int32_t, int32_t>, plat::Rect> rects;
    std::map<std::pair<std::string, std::string>, std::vector<std::string>> variables;
    std::vector<std::string> asked;  // "name=value" of every page variable asked of providers
    std::vector<std::string> calls;
    int32_t scaleNum = 1, scaleDen = 1;
    plat::Rect scaleRect;

    plat::HResult CalcUIRects(std::string m, std::string p, int32_t x, int32_t y, int32_t w, int32_t h) override {
        calls.push_back("CalcUIRects(" + m + "," + p + ")");
        (void)x, (void)y, (void)w, (void)h;
        return plat::S_OK;
    }
    plat::HResult DrawUI(std::string m, std::string p, int32_t clTrans, plat::Ref<INDXDataProvider> provider,
                         plat::DispatchRef* pict) override {
        if (pict) *pict = nullptr;
        auto it = rects.find({m, p, 0, 0});
        if (it == rects.end()) return plat::S_OK;
        plat::Image img(std::max(1, it->second.width()), std::max(1, it->second.height()));
        img.fill(clTrans == -1 ? 0xFF000000u : (0xFF000000u | uint32_t(clTrans)));
        plat::Canvas c(img);
        int y = 0;
        for (const std::string& var : variables[{m, p}]) {
            std::string value;
            if (provider) provider->GetDataValue(var, &value);
            std::string text = var + "=" + value;
            asked.push_back(text);
            plat::Rect line{0, y, img.width(), y + 20};
            c.drawText(text, line, 0);
            y += 20;
        }
        if (pict) *pict = plat::makeObject<CNDXPicture>(std::move(img));
        return plat::S_OK;
    }
    plat::HResult DrawUIElement(std::string, std::string, int32_t, int16_t, plat::Ref<INDXDataProvider>,
                                plat::DispatchRef) override {
        return plat::S_OK;
    }
    plat::HResult GetUIElementsCount(std::string m, std::string p, int32_t type, int32_t* count) override {
        int32_t n = 0;
        for (const auto& [k, r] : rects)
            if (std::get<0>(k) == m && std::get<1>(k) == p && std::get<2>(k) != 0 && (type == 0 || std::get<2>(k) == type))
                ++n;
        if (count) *count = n;
        return plat::S_OK;
    }
    plat::HResult GetUIElementType(std::string, std::string, int32_t, int32_t* type) override {
        if (type) *type = uiNone;
        return plat::S_OK;
    }
    plat::HResult GetUIElementPos(std::string m, std::string p, int32_t type, int32_t index, int32_t* x, int32_t* y,
                                  int32_t* w, int32_t* h) override {
        plat::Rect r;
        if (auto it = rects.find({m, p, type, type == 0 ? 0 : index}); it != rects.end()) r = it->second;
        if (x) *x = r.left;
        if (y) *y = r.top;
        if (w) *w = r.width();
        if (h) *h = r.height();
        return plat::S_OK;
    }
    plat::HResult GetUIModuleBase(std::string, std::string* path) override {
        if (path) path->clear();
        return plat::S_OK;
    }
    plat::HResult SetUIScaleRect(int32_t x, int32_t y, int32_t w, int32_t h) override {
        scaleRect = plat::Rect{x, y, x + w, y + h};
        calls.push_back("SetUIScaleRect");
        return plat::S_OK;
    }
    plat::HResult ClearUIScaleRect() override {
        scaleRect = {};
        calls.push_back("ClearUIScaleRect");
        return plat::S_OK;
    }
    // Button functions keyed like the rectangles.
    std::map<std::tuple<std::string, std::string, int32_t, int32_t>, std::string> funcs;
    int32_t buttonSel = -2;
    plat::HResult GetUIElementParams(std::string m, std::string p, int32_t type, int32_t index, std::string*,
                                     std::string* func, std::string*) override {
        if (auto it = funcs.find({m, p, type, index}); it != funcs.end() && func) *func = it->second;
        return plat::S_OK;
    }
    plat::HResult GetUIButtonSel(std::string, std::string, int32_t* sel) override {
        if (sel) *sel = 0;
        return plat::S_OK;
    }
    plat::HResult SetUIButtonSel(std::string, std::string, int32_t sel) override {
        buttonSel = sel;
        return plat::S_OK;
    }
    plat::HResult DrawMenuLine(std::string s1, std::string s2, int32_t w, int32_t h, int32_t type,
                               plat::VariantBool selected, plat::DispatchRef* pict) override {
        calls.push_back("DrawMenuLine(" + s1 + "," + s2 + "," + std::to_string(type) + "," +
                        (bool(selected) ? "1" : "0") + ")");
        plat::Image img(std::max(1, w), std::max(1, h));
        img.fill(bool(selected) ? 0xFF408000u : 0xFF804000u);
        if (pict) *pict = plat::makeObject<CNDXPicture>(std::move(img));
        return plat::S_OK;
    }
    plat::HResult GetUIScale(int32_t* top, int32_t* bottom) override {
        if (top) *top = scaleNum;
        if (bottom) *bottom = scaleDen;
        return plat::S_OK;
    }
    plat::HResult GetUIBarSelPos(std::string m, std::string p, int32_t* x, int32_t* y, int32_t* w, int32_t* h) override {
        return GetUIElementPos(m, p, uiCustom, 0, x, y, w, h);
    }
    // Scroll arrows: a white triangle on black pointing up or down (other types: none).
    bool drawScrollers = true;
    plat::HResult DrawUIScroller(int32_t type, int32_t, int32_t w, int32_t h, plat::DispatchRef* pict) override {
        if (pict) *pict = nullptr;
        calls.push_back("DrawUIScroller(" + std::to_string(type) + ")");
        if (!drawScrollers || (type != uiScrollUp && type != uiScrollDown) || w <= 0 || h <= 0) return plat::S_OK;
        plat::Image img(w, h);
        for (int y = 0; y < h; ++y) {
            const int row = type == uiScrollUp ? y : h - 1 - y;
            const int half = row * w / (2 * h);
            for (int x = w / 2 - half; x <= w / 2 + half && x < w; ++x) img.setArgb(x, y, 0xFFFFFFFF);
        }
        if (pict) *pict = plat::makeObject<CNDXPicture>(std::move(img));
        return plat::S_OK;
    }
    // The shell's information window, when a test gives one (0: none).
    int32_t infoWindow = 0;
    plat::HResult GetUIInfoWindow(int32_t* wnd) override {
        if (wnd) *wnd = infoWindow;
        return plat::S_OK;
    }
};

} // namespace playertest
