#pragma once
// The home-control view ("_controls_"): the X10 devices of Controls.xml that hang on the
// CM11A controller (interface 0), one row each, switched through the home-automation
// library Hollin (Components/Hollin.so) with the commands "_ctrl_on_" … "_ctrl_all_off_".
#include <string>
#include <string_view>
#include <vector>

#include "plat/base/process.h"
#include "providers/dataprovider.h"
#include "store/controls.h"

class CMainFrame;

// One device, copied from the frame's list. It names no record type.
class CCtrlDataRec : public _CDataRec {
public:
    CCtrlDataRec() = default;
    explicit CCtrlDataRec(const CCM11ADevice& d) : m_device(d) {}
    // "[%name%]", "[%desc%]" and "[%type%]" (decimal).
    std::string FormatText(std::string_view templ, int index) override;
    CCM11ADevice m_device;
};

class CCtrlDataProvider : public CDataProvider {
public:
    // frame: the frame served (null: the application's main window).
    explicit CCtrlDataProvider(CMainFrame* frame = nullptr) : m_pFrame(frame) {}
    ~CCtrlDataProvider() override;

    int GetDataCount(int nList) override;
    // Throws std::invalid_argument for an index outside the list.
    _CDataRec* GetDataRec(int nIndex, int nList) override;
    // Loads the devices once per provider.
    void InitData() override;
    // Enter is taken and does nothing; other keys are not.
    bool OnKey(uint32_t nKey, int nList) override;
    // Sends the command to the device under the list window's cursor. False past the end of
    // the list, without the library or one of its exports, for a device whose interface has
    // no entry in the frame's list (logged, nothing sent), and for an unknown command.
    bool OnCommand(std::string_view sCommand, int nParam) override;
    std::string FormatText(std::string_view sText, CFeedInfo*) override { return std::string(sText); }

    // The function code and level of a command; false for an unknown one.
    static bool MapCommand(std::string_view command, int& function, int& level);

    std::vector<CCtrlDataRec> m_arRecs;
    std::vector<CCtrlDataRec*> m_arShown;
    plat::Library m_lib;
    bool m_bLibTried = false;

private:
    CMainFrame* Frame() const;
    CMainFrame* m_pFrame;
};
