#pragma once
// The page of scheduled recordings: the frame's bookings (one row per booking, in start
// order) or its series-recording rules, switched by the page's pick list
// "_scheduled_type_"; their states from the recording service, the manual schedule window,
// and cancelling a booking or a rule.
//
// Rows are display records (shelltv/guiderecs.h) made from the frame's lists; they are made
// again whenever those lists change. A cancel is one locked change of "Schedules.xml" (the
// booking removed, or kept marked cancelled when a rule made it, so the rule does not book it
// again), also when the recording service does not run, and the frame's list is what the
// file holds afterwards.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "plat/ui/window.h"
#include "providers/dataprovider.h"
#include "shelltv/guiderecs.h"
#include "shelltv/manschedule.h"

class CMainFrame;

// What the page asks of the TV link (client: the server shell's schedules and cancels;
// server: telling the clients). The link itself comes with the TV-link work; until then the
// frame has none and nothing is sent.
class CScheduleLink {
public:
    virtual ~CScheduleLink() = default;
    // The server shell's schedule list is asked for; its answer refills the lists later.
    virtual void RequestSchedules() = 0;
    // The server shell cancels the booking (id, channel id, start and end).
    virtual void SendCancel(const CRecItem& booking) = 0;
    // Every client is told that the schedules changed.
    virtual void NotifyAll() = 0;
};

class CShedListDataProvider : public CDataProvider {
public:
    // frame: the frame served (null: the application's main frame).
    explicit CShedListDataProvider(CMainFrame* frame = nullptr);
    ~CShedListDataProvider() override;

    int GetDataCount(int nList) override;
    _CDataRec* GetDataRec(int nIndex, int nList) override;
    _CBasicPanelStyle* GetViewPanel() override;
    // The lists again from the files (or the server shell's), in start order, without the
    // cancelled bookings, with the recording service's states.
    void InitData() override;
    // Enter: the row's command of the page's style, else the guide at the booking.
    bool OnKey(uint32_t nKey, int nList) override;
    // "_scheduled_add_manual_", "_scheduled_delete_".
    bool OnCommand(std::string_view sCommand, int nParam) override;
    bool OnSelChanged(int nIndex, int nList) override;
    void ChangePickList(std::string_view sFunc, std::string_view sID) override;
    std::string GetPickListId(std::string_view sFunc) override;
    void GetRecTypes(std::vector<std::string>& arTypes) override;

    CManSchedule m_ManSchedule;
    bool m_bSeries = false;          // the series rules are shown, else the bookings
    CScheduleLink* m_pLink = nullptr;  // the TV link, not owned (none: nothing is sent)

private:
    CMainFrame* Frame() const;
    // The rows made again when the frame's lists changed since they were made.
    void SyncRows();
    bool DeleteCurrent(CMainFrame& f);
    // The list window's cursor after a row went: the same index, clamped to the rows left.
    void ClampCursor(CMainFrame& f);

    CMainFrame* m_pFrame;
    std::vector<std::unique_ptr<CRecItemRec>> m_arBookings;  // in start order, none cancelled
    std::vector<std::unique_ptr<CSerItemRec>> m_arRules;     // in the frame's order
    uint64_t m_nRowsStamp = 0;
    bool m_bRowsMade = false;
    bool m_bIndexLogged = false;
};
