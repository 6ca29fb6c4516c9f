#pragma once
// The manual recording popup: a one-off recording booked by clock time. The user picks a
// capture device (when the recording-priority list names more than one), a channel of the
// current line-up, a start and an end time, and confirms.
//
// The booking is one locked change of "Schedules.xml" (what others wrote meanwhile stays),
// written also while the recording service does not run (it reads the file when it starts);
// then the frame connects to the service (starting it when needed), tells it with Update, and
// asks the new booking's state. The frame's lists are then what the file holds.
#include <string>

#include "records/records.h"
#include "shelltv/mslist.h"

class CMainFrame;

class CManSchedule : public CMSPopup {
public:
    // Control ids of the rows.
    enum : int { kDeviceRow = 1001, kChannelRow = 1002, kStartRow = 1003, kEndRow = 1004 };

    explicit CManSchedule(CMainFrame* frame = nullptr);
    ~CManSchedule() override;

    // Creates the popup over the frame, builds and fills the rows, sizes and centres it, then
    // shows it on top. An open popup is only brought to the front.
    bool Open(CMainFrame& frame);
    // The popup window with its rows, sized and centred on the frame (not shown). False only
    // when the window itself cannot be made.
    bool CreateEx(CMainFrame& frame);
    // false: closes the popup. true: books (a failing check shows its message and leaves the
    // popup open with its contents).
    void Book(bool bBook);

    void OnEnter() override;
    void OnButton(int index) override;
    // The end follows every step of the start; the start's day follows the end back.
    void OnRowSpin(CMSList& row, int part, bool down) override;

    CMSList m_wndDevice, m_wndChannel, m_wndStart, m_wndEnd;
    int m_nEndIndex = 2;  // the end row's position in the controls: 3 with the device row

private:
    CMainFrame* Frame() const;
    void FillRows(CMainFrame& f);
    // The checks and the booking; false leaves the popup open.
    bool BookNow(CMainFrame& f);
    // The schedule record of the choice (channel, times, device, gaps, programme, id); false
    // when the channel row offers no channel.
    bool MakeRecord(CMainFrame& f, GuideTime start, GuideTime end, int capIndex, CRecItem& item,
                    CChanProgData& event) const;

    CMainFrame* m_pFrame;
};
