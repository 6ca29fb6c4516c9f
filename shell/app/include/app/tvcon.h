#pragma once
// The TV link between shells: a server shell serves its live TV, its capture devices and
// its schedule to client shells on TCP (TVLinkPort, 5500); a client shell sends its channel
// changes and bookings there and takes over the answers. The same request handler serves
// the web server's TV requests (codes 1-500), which reach the frame as window messages and
// are answered over memory archives.
//
// Every message is a 508-byte header (tag "DOZUVAZ") followed by an archive payload. The
// link lives in the TV view; everything runs on the UI thread.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "link/link.h"
#include "records/guidetime.h"
#include "records/records.h"
#include "shelltv/shedlist.h"
#include "tv/CaptureDevices.h"

class CTVView;
class CMainFrame;
class CSelData;

class CTVCon : public ndx::CNetConBase, public CScheduleLink {
public:
    enum : int32_t {
        ZTV_TUNE = 1,
        ZTV_CHANNEL_UP = 2,
        ZTV_CHANNEL_DOWN = 3,
        ZTV_GET_CHANNEL_PROG = 4,
        ZTV_GET_RECORDINGS = 6,
        ZTV_PLAY_FILE = 7,
        ZTV_STOP = 9,
        ZTV_PLAY_PAUSE = 10,
        ZTV_SKIP_BACK = 11,
        ZTV_SKIP_FORWARD = 12,
        ZTV_RECORD_MENU = 13,
        ZTV_GET_DEVICES = 14,
        ZTV_GET_SCHEDULES = 15,
        ZTV_TOGGLE_CC = 16,
        ZTV_LOOKUP_CHANNEL = 17,
        ZTV_GET_PROGRAM = 18,
        ZTV_SCHEDULE_OP = 20,
        ZTV_CONNECT = 90,
        ZTV_BYE = 98,
        ZTV_HELLO = 99,
        ZTV_CHANNEL_PROG = 104,
        ZTV_STATUS = 105,
        ZTV_RECORDINGS = 106,
        ZTV_DEVICES = 114,
        ZTV_SCHEDULES = 115,
        ZTV_CHANNEL_NUMBER = 117,
        ZTV_PROGRAM = 118,
        ZTV_SERVER_INFO = 121,
        ZTV_BYE_DONE = 198,
        ZTV_HELLO_REPLY = 199,
    };
    // Operations of ZTV_SCHEDULE_OP (int32 at kOpOffset).
    enum : int32_t { kOpBook = 1, kOpCancel = 2 };
    static constexpr size_t kArgOffset = 247;  // the header's argument area (256 bytes and one)
    static constexpr size_t kArgSize = 257;
    static constexpr size_t kOpOffset = 504;
    static constexpr int kDefaultPort = 5500;
    // The most records a peer's count may announce (each is bounded by the bytes present too).
    static constexpr int32_t kMaxCount = 100000;

    explicit CTVCon(CTVView* view);
    ~CTVCon() override;

    // The port of the link (section Settings, TVLinkPort; 5500).
    static int LinkPort();

    // --- server side -------------------------------------------------------------------------
    // Listens on TVLinkAddress (empty: every address) and the link port, backlog 5; true
    // while listening.
    bool StartServer();
    bool IsListening() const { return m_pListen != nullptr; }
    void OnAccept() override;
    void OnClose(ndx::CLocClientSocket* client) override;

    // --- client side -------------------------------------------------------------------------
    // The connecting side to host on the link port: on failure the user is asked
    // "Cannot Find the Server.\r\nRetry Connection ?" until No. True when connected.
    bool Connect(const std::string& host) override;
    // The connect request: the old connecting side freed, the request header (code 90 with
    // the start channel at 247 when not 0) written. False when it cannot be made or written.
    bool ConnectToServer(const std::string& host, int startChannel);
    // Frees the connecting side (archives, socket file and socket).
    void FreeClientSide();
    // The question when the server is not found (test hook; default: the frame's yes/no box).
    std::function<bool()> m_askRetry;

    // --- messages ----------------------------------------------------------------------------
    // The messages that arrived: client the accepted connection, null the connecting side.
    // Bytes are gathered until a message is whole; a malformed one closes its connection.
    void OnReceive(ndx::CLocClientSocket* client) override;
    // The payload's length of each code (skipped over in); false when malformed.
    bool MeasurePayload(const ndx::_CRemoteMsgHdr& hdr, ndx::CArchiveReader& in) override;
    // One whole message: the header's own handling (99, 98, 198, 199), then HandleRequest.
    void OnMessage(ndx::CLocClientSocket* client, const ndx::_CRemoteMsgHdr& hdr, ndx::CArchiveReader& in,
                   ndx::CArchiveWriter& out) override;
    // Serves one code (server requests and client replies).
    void HandleRequest(int32_t code, ndx::CArchiveReader& in, ndx::CArchiveWriter& out,
                       const ndx::_CRemoteMsgHdr& hdr);

    // --- client requests (CScheduleLink too) -------------------------------------------------
    void RequestSchedules() override;
    // Operation 1: the capture index and channel id; start null books without a start.
    bool SendBooking(int capIndex, const std::string& channelId, const GuideTime* start);
    // Operation 2.
    bool SendCancel(const std::string& scheduleId, const std::string& channelId, GuideTime start, GuideTime end);
    void SendCancel(const CRecItem& booking) override {
        SendCancel(booking.m_sID, booking.m_sChannelID, booking.m_start, booking.m_end);
    }
    // A plain request: code with channel at 247 (0: none). False when not connected.
    bool SendRequest(int32_t code, int32_t channel);

    // --- server replies and pushes -----------------------------------------------------------
    // ZTV_CHANNEL_PROG of the server's current channel with the programme airing now.
    void SendChannelProg(ndx::CArchiveReader& in, ndx::CArchiveWriter& out, const ndx::_CRemoteMsgHdr& hdr,
                         int32_t flags);
    // ZTV_CHANNEL_PROG with the state flags to every client (a broken one is closed).
    void PushChannelProg();
    // ZTV_SCHEDULES to every client but skip (the requester that gets its own reply).
    void NotifyAll() override { NotifyAllBut(nullptr); }
    void NotifyAllBut(ndx::CLocClientSocket* skip);
    // Bit 0 while the server records, bit 1 while it plays a file; 0 outside server mode.
    int32_t StateFlags() const;

    // --- the records -------------------------------------------------------------------------
    static void WriteChanProg(ndx::CArchiveWriter& out, const CChanProgData& rec);
    static bool ReadChanProg(ndx::CArchiveReader& in, CChanProgData& rec);
    // The programme of ZTV_PROGRAM (its position last).
    static void WriteProgramme(ndx::CArchiveWriter& out, const CProgData& prog);
    static bool ReadProgramme(ndx::CArchiveReader& in, CProgData& prog);
    static void WriteSchedule(ndx::CArchiveWriter& out, const CRecItem& rec);
    static bool ReadSchedule(ndx::CArchiveReader& in, CRecItem& rec);
    static void WriteDevice(ndx::CArchiveWriter& out, const CCaptureDevice& dev);
    static bool ReadDevice(ndx::CArchiveReader& in, CCaptureDevice& dev);
    static void WriteRecording(ndx::CArchiveWriter& out, const CSelData& rec);
    static bool ReadRecording(ndx::CArchiveReader& in, CSelData& rec);
    // A peer's count: -1 (the reader failed) when negative, above kMaxCount or more than
    // the bytes the message still holds can carry at minBytes each (while a message is
    // being measured, bytes not there yet only mean "wait").
    static int32_t ReadCount(ndx::CArchiveReader& in, size_t minBytes);

    // --- file playback on request --------------------------------------------------------------
    // The real path of file when it lies under a recording folder or a recorded-TV
    // catalogue folder of the frame; empty otherwise.
    std::string AllowedPlayFile(const std::string& file) const;

    // The recording-service-free booking path of the server (operation 1) and the cancel
    // (operation 2): what happened, for the log and the tests.
    std::string m_sLastRefusal;
    // The codes that arrived on the connecting side, in order.
    std::vector<int32_t> m_arReceived;
    // The header of the connect request: code 90 and the tag.
    ndx::_CRemoteMsgHdr m_reqHeader;

private:
    // The connecting side to host on the link port, with its file and archives.
    bool ConnectSide(const std::string& host);
    CMainFrame* Frame() const;
    void PutHeader(ndx::CArchiveWriter& out, int32_t code) const;
    // The link settings (port, address, peers, secret) from the profile.
    void ApplySettings();
    // The lineup channel with number n, else a channel of the tuner input.
    CChannelData TuneRecord(int32_t n) const;
    void Tune(int32_t n);
    // The record of ZTV_GET_CHANNEL_PROG for channel and guide time t.
    CChanProgData ChannelProgAt(int32_t channel, GuideTime t) const;
    void WriteChannelProg(ndx::CArchiveWriter& out, const CChanProgData& rec, int32_t flags) const;
    void WriteDevices(ndx::CArchiveWriter& out) const;
    void WriteSchedules(ndx::CArchiveWriter& out) const;
    void WriteRecordings(ndx::CArchiveWriter& out) const;
    void Book(ndx::CArchiveReader& in, ndx::CArchiveWriter& out, const ndx::_CRemoteMsgHdr& hdr);
    void Cancel(ndx::CArchiveReader& in, ndx::CArchiveWriter& out, const ndx::_CRemoteMsgHdr& hdr);
    // Client side.
    void TakeChannelProg(ndx::CArchiveReader& in);
    void TakeDevices(ndx::CArchiveReader& in);
    void TakeSchedules(ndx::CArchiveReader& in);
    void TakeRecordings(ndx::CArchiveReader& in);
    void TakeChannelNumber(ndx::CArchiveReader& in);
    void TakeProgram(ndx::CArchiveReader& in);
    void TakeServerInfo(ndx::CArchiveReader& in);
    // Writes what out holds on every client but skip; a broken client is closed.
    void Broadcast(const std::function<void(ndx::CArchiveWriter&)>& write, ndx::CLocClientSocket* skip);

    CTVView* m_pView;                                 // not owned
    ndx::CLocClientSocket* m_pRequester = nullptr;    // the client whose message is served
};
