#pragma once
// The series recording popup: the programme selected in the guide becomes a series rule (this
// programme, or anything, on its channel, weekly, daily or on weekdays in its time slot).
//
// The rule is added to "Series.xml" in one locked change (rules others wrote meanwhile stay),
// also while the recording service does not run; then the frame connects to the service
// (starting it when needed) and tells it with UpdateSeries, and reloads the schedules the
// service made from the rule.
#include "records/records.h"
#include "shelltv/mslist.h"

class CMainFrame;

// A value of a series popup row (text and number).
using CSerListData = CMSListData;

// A row of the series popup: a list row without click handling.
class CSerList : public CMSList {
public:
    CSerList() { m_bClicks = false; }
};

class CSerRecording : public CMSPopup {
public:
    // Control ids of the rows.
    enum : int { kDeviceRow = 1001, kPeriodRow = 1002, kTypeRow = 1003 };

    explicit CSerRecording(CMainFrame* frame = nullptr);
    ~CSerRecording() override;

    // Creates the popup over the frame for the programme, fills the rows, sizes and centres it
    // and shows it on top. An open popup is brought to the front with the new programme.
    bool Open(CMainFrame& frame, const CChanProgData& programme);
    // The popup window with its rows, sized and centred on the frame (not shown). False only
    // when the window itself cannot be made.
    bool CreateEx(CMainFrame& frame);
    // false: closes the popup. true: records the rule and closes the popup.
    void Book(bool bBook);
    // The rule the rows make of the programme.
    CSerItem MakeRule(CMainFrame& f) const;

    void OnEnter() override;
    void OnButton(int index) override;

    CSerList m_wndDevice, m_wndPeriod, m_wndType;
    CChanProgData m_Programme;  // the guide's programme the popup was opened for

private:
    CMainFrame* Frame() const;
    CMainFrame* m_pFrame;
};
