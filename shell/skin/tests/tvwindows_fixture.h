/*
 * Stands in for the TV side of the skin's windows, so a test can set what they read and check what
 * they ask for. The windows talk to a recording view, which logs each tuning or playback request
 * as a short string and hands out its control, its channels and its window. Position reads and
 * seeks go past the view to that control, which answers from plain fields. The fixtures build on
 * one another: the first adds the TV window and the view, the second a panel design and the
 * control.
 */
#pragma once
// Fixtures for the windows over live TV and the search keyboard: a recording TV view, a TV
// control that answers fixture positions and records seeks, and a clock for the windows'
// timers that only the test moves on.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "plat/com/object.h"
#include "plat/com/variant.h"
#include "manual_timers.h"
#include "popup_fixture.h"
#include "records/records.h"
#include "skin/chanlist.h"
#include "skin/tvtransport.h"
#include "tvctrl/ztvctrl_ids.h"
#include "skin/transbar.h"

namespace tvtest {

// A TV control that answers the positions it was given and records the seeks.
class FixtureControl final : public plat::Dispatch {
public:
    plat::HResult invoke(plat::DispId id, plat::InvokeKind, std::span<plat::Variant> args,
                         plat::Variant* result) override {
        // Timeshift and file reads get the same positions, so only the recorded id tells which one
        // a window asked for.
        if (id == ztvctrl_id::kGetTimeshiftPosition || id == ztvctrl_id::kGetFilePosition) {
            // Fails before anything is written or recorded, so reads holds successful queries
            // only.
            if (failing || args.size() != 4) return plat::E_FAIL;
            // The order is the caller's argument order; the fourth value repeats latest.
            const int64_t v[] = {earliest, latest, current, latest};
            // Assigning through deref() puts the value in the variable the argument refers to,
            // which is how the caller gets it back.
            for (size_t i = 0; i < 4; ++i) args[i].deref() = plat::Variant(v[i]);
            reads.push_back(id);
        } else if (id == ztvctrl_id::kSetTimeshiftPosition || id == ztvctrl_id::kSetFilePosition) {
            if (failing) return plat::E_FAIL;
            // A seek without an argument is recorded as -1. The current position does not move, so
            // a later read still answers the old one.
            seeks.emplace_back(id, args.empty() ? -1 : args[0].toInt64());
        } else {
            return plat::DISP_E_MEMBERNOTFOUND;
        }
        if (result) *result = plat::Variant(int16_t(0));
        return plat::S_OK;
    }
    // Tests count 10,000,000 units to the second: latest = 600 * 10,000,000 with earliest 0 is a
    // ten-minute buffer.
    int64_t earliest = 0, latest = 0, current = 0;
    bool failing = false;
    std::vector<plat::DispId> reads;
    std::vector<std::pair<plat::DispId, int64_t>> seeks;
};

// The TV view as the windows call it.
class RecordingTV : public CTVTransport {
public:
    plat::Window* GetWindow() override { return window; }
    CTVOsdSink* OsdSink() override { return &sink; }
    bool ComposesOsd() override { return composes; }
    plat::DispatchRef TVControl() override { return control; }
    bool PlaysFile() override { return file; }
    bool HasUIManager() override { return uiMgr; }
    void PlayPause() override { calls.push_back("playpause"); }
    void ReturnToLive() override { calls.push_back("live"); }
    void SkipBack() override { calls.push_back("back"); }
    void SkipForward() override { calls.push_back("forward"); }
    void ChannelUp() override { calls.push_back("up"); }
    void ChannelDown() override { calls.push_back("down"); }
    const CChannelTransArray* Channels() override { return &channels; }
    const CChannelData* CurrentChannel() override { return &current; }
    // Only logs the request and leaves current alone. Number 20 with an empty id gives "tune 20 "
    // with its trailing space, which tests must match.
    void SetChannel(int number, const CChannelData& c) override {
        calls.push_back("tune " + std::to_string(number) + " " + c.m_sId);
    }
    void StoreCurrentChannel(int number) override { calls.push_back("store " + std::to_string(number)); }
    void ShowProgramInfo(int ms) override { calls.push_back("info " + std::to_string(ms)); }
    // Kept for comparing addresses only; the list may already have deleted itself when a test
    // looks, so never dereference it.
    void ChannelListGone(CChanList* list) override { gone = list; }

    void AddChannel(int number, int sub, const std::string& id, const std::string& name) {
        auto t = std::make_unique<CChannelTrans>();
        t->m_Channel.m_nNumber = number;
        t->m_Channel.m_nSubChannel = sub;
        t->m_Channel.m_sId = id;
        t->m_Channel.m_sDesc = name;
        channels.push_back(std::move(t));
    }

    plat::Window* window = nullptr;
    poptest::RecordingSink sink;
    // When true, the windows' pictures reach sink as render and clear calls.
    bool composes = false;
    plat::DispatchRef control;
    bool file = false;
    // Set to false, the transport bar takes its plain drawing and has no button commands.
    bool uiMgr = true;
    CChannelTransArray channels;
    // The list's first selection comes from this: tests match it by id, or by number when the id
    // is empty.
    CChannelData current;
    std::vector<std::string> calls;
    CChanList* gone = nullptr;
};

using plat::Rect;

// A frame with the popup look and the menu style, a TV view window and a recording view.
struct TVFixture : poptest::PopFixture {
    TVFixture() {
        f.m_arPanelStyles.push_back(poptest::MakePopStyle("menuStyle", plat::rgb(0, 0, 40), plat::rgb(40, 40, 90),
                                                          plat::rgb(230, 160, 0)));
        plat::CreateParams cp;
        cp.className = "NuvadexTestTV";
        cp.style = plat::WS_POPUP | plat::WS_VISIBLE;
        cp.rect = {0, 0, 1280, 720};
        cp.background = 0;
        tvWnd.create(cp);
        // tv only borrows the window. tvWnd is declared before tv and so outlives it; keep that
        // order.
        tv.window = &tvWnd;
    }
    plat::Window tvWnd;
    RecordingTV tv;
    ManualTimers timers;
};

// A "_tvview_" view whose panel "tvProgPanel" has a media bar with a text (the track), the
// start and end times, the moving current time, a state option and six buttons.
struct BarFixture : TVFixture {
    BarFixture() {
        auto view = std::make_unique<_CViewPanel>();
        view->m_sModule = "_tvview_";
        _CBasicPanelStyle p;
        p.m_sId = "tvProgPanel";
        p.m_nFillType = 0;
        p.m_clrStart = plat::rgb(10, 30, 60);
        auto text = [](const char* data, plat::Color c) {
            _CTextStyle t;
            t.m_nSize = 16;
            t.m_sFont = "DejaVu Sans";
            t.m_clrText = c;
            t.m_sData = data;
            t.m_nVAlign = 1;
            return t;
        };
        // The design's cells name texts by index, so the order matters: 0 is the start, 1 the end,
        // 2 the current time.
        p.m_texts.push_back(text("[%starttime%]", plat::rgb(200, 200, 200)));
        p.m_texts.push_back(text("[%endtime%]", plat::rgb(200, 200, 200)));
        p.m_texts.push_back(text("[%curtime%]", plat::rgb(255, 255, 255)));
        p.m_options.emplace_back();
        p.m_pMediaBar = std::make_unique<_CMediaBarStyle>();
        p.m_pMediaBar->m_nFillType = 0;
        p.m_pMediaBar->m_clrStart = plat::rgb(0, 200, 0);
        p.m_pMediaBar->m_texts.push_back(text("", 0));
        {
            auto row = std::make_unique<_CRowStyle>();
            row->m_nSpaceType = 4;
            _CColStyle cell;
            cell.m_nSpaceType = 4;
            row->m_cols.push_back(cell);
            p.m_pMediaBar->m_design.m_rows.push_back(std::move(row));
        }
        auto cells = [](std::vector<_CColStyle> cols, const char* space) {
            auto row = std::make_unique<_CRowStyle>();
            row->m_space.SetText(space);
            row->m_nSpaceType = 1;
            for (auto& c : cols) row->m_cols.push_back(c);
            return row;
        };
        auto col = [](const char* space) {
            _CColStyle c;
            c.m_space.SetText(space);
            c.m_nSpaceType = 1;
            return c;
        };
        // The shares fill the row: 15 + 70 + 15 = 100%.
        _CColStyle start = col("15%"), bar = col("70%"), end = col("15%");
        start.m_nText = 0;
        bar.m_nMediaBar = 0;
        end.m_nText = 1;
        p.m_design.m_rows.push_back(cells({start, bar, end}, "40%"));
        _CColStyle label = col("30%"), state = col("10%");
        label.m_nText = 2;
        state.m_nOption = 0;
        p.m_design.m_rows.push_back(cells({label, state}, "30%"));
        std::vector<_CColStyle> buttons;
        // The position here is the button's index. In the tests, clicks in this order give
        // playpause, live, back, forward, up and down.
        const char* commands[] = {"_play_", "_stop_", "_back_", "_forward_", "_ptrack_", "_ntrack_"};
        for (int i = 0; i < 6; ++i) {
            _CBasicPanelStyle b;
            b.m_sFunction = commands[i];
            b.m_nFillType = 0;
            b.m_clrStart = plat::rgb(60, 60, 60);
            p.m_buttons.push_back(std::move(b));
            // Six cells of 16% take 96% of the row.
            _CColStyle c = col("16%");
            c.m_nButton = i;
            buttons.push_back(c);
        }
        p.m_design.m_rows.push_back(cells(buttons, "30%"));
        p.m_design.m_xOff.SetText("0");
        p.m_design.m_yOff.SetText("0");
        p.m_rcItem = {0, 0, 1000, 120};
        // The panel is moved away here, so changes to it belong above this line.
        view->m_details.push_back(std::move(p));
        f.m_arViews.push_back(std::move(view));
        control = plat::makeObject<FixtureControl>();
        // The view and the fixture share one control, so positions a test sets through control are
        // what the bar reads.
        tv.control = control;
    }
    plat::Ref<FixtureControl> control;
};

}  // namespace tvtest
