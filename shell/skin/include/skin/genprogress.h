#pragma once
#include <functional>
#include <string>

#include "plat/ui/window.h"

// The progress popup of a long copy: a file number and two progress values (per cent of
// the file and pieces). Escape and Backspace go to the owner's handler.
class CGenProgress : public plat::Window {
public:
    CGenProgress();
    // Shows the popup centred over the owner.
    bool Open(plat::WindowHandle owner, const std::string& title);
    void SetValues(int value1, int value2);
    void SetFileNumber(int number);
    int GetValue1() const { return m_nValue1; }
    int GetValue2() const { return m_nValue2; }
    int GetFileNumber() const { return m_nFile; }
    // Escape and Backspace of the popup.
    std::function<void(unsigned key)> m_onKey;

private:
    std::string m_sTitle;
    int m_nValue1 = 0, m_nValue2 = 0, m_nFile = 0;
};
