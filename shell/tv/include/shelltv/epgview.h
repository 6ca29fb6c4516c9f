#pragma once
// The guide grid window of the frame.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plat/gfx/image.h"
#include "plat/ui/window.h"

class CEPGView : public plat::Window {
public:
    CEPGView();
    // The memory picture the grid draws into, made again at the client size.
    void CreateBackBuffer();
    // The grid's own command words; true when taken.
    virtual bool OnCommand(std::string_view command) {
        (void)command;
        return false;
    }
    // The guide's pick lists.
    virtual void SetFilter(std::string_view function, std::string_view option) { (void)function, (void)option; }
    // The current option of one of the guide's pick lists ("" when it has none).
    virtual std::string GetStateValue(std::string_view word) {
        (void)word;
        return {};
    }
    // The programme menu of the selected cell.
    virtual void ShowProgramMenu() {}
    // Hides the grid when the selected cell's programme airs now.
    virtual void WatchNow() {}

    // Moves the grid to a channel (its key; empty: the first channel) at a start time.
    virtual void MoveTo(const std::string& channelKey, int64_t startTime) {
        m_arMoves.emplace_back(channelKey, startTime);
    }

    plat::Image m_backBuffer;
    // Where the grid stands: its channel key and start time, five position values (the
    // first kept once more), two further values, the view it was opened from, the filter
    // value and the marker flag.
    std::string m_sChannelKey;
    int64_t m_nStartTime = 0;
    std::array<int, 5> m_arPos{};
    int m_nFirstPos = 0;
    int m_nValue1 = 0, m_nValue2 = 0;
    int m_nFromView = 0;
    std::string m_sFilter;
    bool m_bMarker = false;
    std::vector<std::pair<std::string, int64_t>> m_arMoves;  // the moves asked, in order
};
