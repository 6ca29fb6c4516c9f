#pragma once
// The guide grid window of the frame.
#include <string>
#include <string_view>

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

    plat::Image m_backBuffer;
};
