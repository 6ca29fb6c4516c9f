// The TV link between shells: records, the request handler of both sides, connecting,
// listening, receiving and the pushes of a server.
#include "app/tvcon.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "app/mainframe.h"
#include "app/tvdetails.h"
#include "media/seldata.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/registry/profile.h"
#include "plat/ui/loop.h"
#include "plat/ui/window.h"
#include "providers/dispatch.h"
#include "shelltv/epgview.h"
#include "shelltv/guiderecs.h"
#include "shelltv/reclist.h"
#include "store/catalogs.h"
#include "tv/TunerSettings.h"
#include "tvctrl/ztvctrl_ids.h"
#include "tvviewhelpers.h"

using ndx::CArchiveReader;
using ndx::CArchiveWriter;
using ndx::_CRemoteMsgHdr;

namespace {

// The smallest bytes one record of each kind takes (empty texts), for bounding counts.
constexpr size_t kMinScheduleBytes = 1 + 8 + 8 + 1 + 1 + 1 + 1 + 4 + 4 + 4 + 1 + 4 + 4;
// One byte for each of the four texts, two 4-byte numbers, the in-use byte and three more 4-byte
// numbers: 25 bytes, in the order WriteDevice sends them. A field added to the record has to be
// added here too.
constexpr size_t kMinDeviceBytes = 4 + 4 + 4 + 1 + 4 + 4 + 4;
// Follows WriteRecording field by field: one flag byte, six texts of at least one byte, three
// 4-byte numbers and five 8-byte times, 60 bytes in all counting the seventh one-byte item below
// them. Setting it higher than a real record would make ReadCount refuse good messages.
constexpr size_t kMinRecordingBytes = 1 + 1 + 1 + 4 + 4 + 1 + 4 + 1 + 1 + 1 + 1 + 8 + 8 + 8 + 8 + 8;
constexpr size_t kMinTextBytes = 1;
constexpr size_t kMinCrewBytes = 3;
constexpr size_t kMinProgrammeBytes = 3 + 4 + 4 + 4 + 8 + 8 + 4 + 4;

// Set while a message is measured: a count over the cap marks it malformed.
thread_local bool* g_pMalformed = nullptr;

int32_t ReadInt(CArchiveReader& in) { return in.Read<int32_t>(); }

// Replaces the list. A refused count comes back as -1, so the loop does not run and the list ends
// empty; a reader that fails half way stops the loop at once instead of adding texts up to the
// count.
bool ReadTexts(CArchiveReader& in, std::vector<std::string>& list) {
    const int32_t n = CTVCon::ReadCount(in, kMinTextBytes);
    list.clear();
    for (int32_t i = 0; i < n && in.Ok(); ++i) list.push_back(in.ReadString());
    return in.Ok();
}

// Same scheme as ReadTexts. The three texts of a person take at least one byte each, which is
// where kMinCrewBytes gets its 3.
bool ReadCrew(CArchiveReader& in, std::vector<CProgCrew>& crew) {
    const int32_t n = CTVCon::ReadCount(in, kMinCrewBytes);
    crew.clear();
    for (int32_t i = 0; i < n && in.Ok(); ++i) {
        CProgCrew c;
        c.m_sFirstName = in.ReadString();
        c.m_sLastName = in.ReadString();
        c.m_sRole = in.ReadString();
        crew.push_back(std::move(c));
    }
    return in.Ok();
}

// The order first name, last name, role has to match ReadCrew, since nothing in the stream marks
// which text is which.
void WriteCrew(CArchiveWriter& out, const std::vector<CProgCrew>& crew) {
    out << static_cast<int32_t>(crew.size());
    for (const CProgCrew& c : crew) {
        out.WriteString(c.m_sFirstName);
        out.WriteString(c.m_sLastName);
        out.WriteString(c.m_sRole);
    }
}

// The argument area's text up to its zero (the whole area when it has none).
std::string ArgText(const _CRemoteMsgHdr& hdr) {
    const auto& b = hdr.Bytes();
    const char* p = reinterpret_cast<const char*>(b.data()) + CTVCon::kArgOffset;
    // The scan stops at the end of the argument area, so a text without a zero cannot run on into
    // whatever lies behind it.
    const size_t n = strnlen(p, CTVCon::kArgSize);
    return std::string(p, n);
}

// The guide channel with id (ignoring case), else the first; null for an empty guide.
CChannelTrans* FindGuideChannel(CChannelTransArray& guide, std::string_view id, bool firstWhenNone) {
    for (auto& c : guide)
        if (plat::iequals(c->m_Channel.m_sId, id)) return c.get();
    return firstWhenNone && !guide.empty() ? guide.front().get() : nullptr;
}

// Compares whole path parts, not just characters. With root "/tv/rec", the path "/tv/rec/a.ts" has
// a slash at position 7 and passes, while "/tv/rec2/a.ts" has a '2' there and does not. The root
// itself is not under itself. Both arguments should already be resolved, as ".." is not treated
// here.
bool IsUnder(const std::string& path, const std::string& root) {
    if (root.empty()) return false;
    std::string r = root;
    while (r.size() > 1 && r.back() == '/') r.pop_back();
    if (path.size() <= r.size() || path.compare(0, r.size(), r) != 0) return false;
    // For the root "/" the character after the prefix is already the first letter of a name, so
    // the slash test would fail and the case is taken separately.
    return r == "/" || path[r.size()] == '/';
}

// Resolves links and ".." parts to the one absolute path. A path that does not exist or cannot be
// resolved gives an empty text, which callers must treat as a refusal.
std::string RealPath(const std::string& p) {
    char* r = ::realpath(p.c_str(), nullptr);
    if (!r) return {};
    std::string s(r);
    // realpath allocates the result itself when its second argument is null, so it has to be
    // released with free once it is copied.
    std::free(r);
    return s;
}

}  // namespace

// --- records --------------------------------------------------------------------------------------

int32_t CTVCon::ReadCount(CArchiveReader& in, size_t minBytes) {
    // Every list in a message starts with a count read here. A refused count returns -1 and leaves
    // the reader failed, so a caller's loop does not run and its final Ok test reports the
    // failure.
    const int32_t n = in.Read<int32_t>();
    if (!in.Ok()) return -1;
    if (n < 0 || n > kMaxCount) {
        // Only a count outside 0 to kMaxCount sets the mark. That lets MeasurePayload tell a
        // message that can never be right from one whose bytes have not all arrived.
        if (g_pMalformed) *g_pMalformed = true;
        in.Fail();
        return -1;
    }
    // A whole message cannot hold more records than its bytes carry; while one is measured
    // the missing bytes are only not there yet (the records' reads run out).
    if (!g_pMalformed && minBytes > 0 && static_cast<uint64_t>(n) * minBytes > in.Buffered()) {
        // Stops a small message from claiming a long list: 1000 devices need at least 1000 * 25 =
        // 25000 buffered bytes. The product is formed in 64 bits so that it cannot wrap, and a
        // minBytes of 0 turns the test off.
        in.Fail();
        return -1;
    }
    return n;
}

// The order of these writes is the wire format, and ReadChanProg must change together with it.
// Channel and programme fields are mixed, and the order differs from WriteProgramme, so the two
// records cannot be read with each other's reader. Of the channel only the id, description and
// number travel.
void CTVCon::WriteChanProg(CArchiveWriter& out, const CChanProgData& rec) {
    const CProgData& p = rec.m_Prog;
    const CChannelData& c = rec.m_Channel;
    out << static_cast<int32_t>(p.m_nIndex);
    out.WriteString(c.m_sId);
    out.WriteString(c.m_sDesc);
    out.WriteString(p.m_sProgName);
    out.WriteString(p.m_sProgSubTitle);
    out.WriteString(p.m_sProgDesc);
    out.WriteString(p.m_sProgMpaaRating);
    out.WriteString(p.m_sProgStarRating);
    out.WriteString(p.m_sProgYear);
    out.WriteString(p.m_sProgSeriesID);
    out.WriteString(p.m_sProgRating);
    // The casts fix the width on the wire at 4 and 8 bytes, whatever types the members have on
    // either side.
    out << static_cast<int32_t>(p.m_iRunTime) << static_cast<int32_t>(p.m_iFlags);
    out << static_cast<int64_t>(p.m_start) << static_cast<int64_t>(p.m_end);
    out << static_cast<int32_t>(c.m_nNumber);
    out << static_cast<int32_t>(p.m_arCategories.size());
    for (const std::string& g : p.m_arCategories) out.WriteString(g);
    WriteCrew(out, p.m_arCrew);
}

// Mirrors WriteChanProg. The reader keeps its failed state, so the fields are read without single
// tests and one look at the end decides. On false the record may be partly filled and must not be
// used.
bool CTVCon::ReadChanProg(CArchiveReader& in, CChanProgData& rec) {
    CProgData& p = rec.m_Prog;
    CChannelData& c = rec.m_Channel;
    p.m_nIndex = ReadInt(in);
    c.m_sId = in.ReadString();
    c.m_sDesc = in.ReadString();
    p.m_sProgName = in.ReadString();
    p.m_sProgSubTitle = in.ReadString();
    p.m_sProgDesc = in.ReadString();
    p.m_sProgMpaaRating = in.ReadString();
    p.m_sProgStarRating = in.ReadString();
    p.m_sProgYear = in.ReadString();
    p.m_sProgSeriesID = in.ReadString();
    p.m_sProgRating = in.ReadString();
    p.m_iRunTime = ReadInt(in);
    p.m_iFlags = ReadInt(in);
    p.m_start = in.Read<int64_t>();
    p.m_end = in.Read<int64_t>();
    c.m_nNumber = ReadInt(in);
    ReadTexts(in, p.m_arCategories);
    ReadCrew(in, p.m_arCrew);
    return in.Ok();
}

// Sends the programme without its channel; the message around it carries the channel id. The index
// comes last here, but first in WriteChanProg.
void CTVCon::WriteProgramme(CArchiveWriter& out, const CProgData& p) {
    out.WriteString(p.m_sProgName);
    out.WriteString(p.m_sProgDesc);
    out.WriteString(p.m_sProgSubTitle);
    out << static_cast<int32_t>(p.m_arCategories.size());
    for (const std::string& s : p.m_arCategories) out.WriteString(s);
    out.WriteString(p.m_sProgRating);
    out << static_cast<int64_t>(p.m_start) << static_cast<int64_t>(p.m_end);
    out.WriteString(p.m_sProgMpaaRating);
    out.WriteString(p.m_sProgStarRating);
    out.WriteString(p.m_sProgYear);
    out.WriteString(p.m_sProgSeriesID);
    out << static_cast<int32_t>(p.m_iRunTime) << static_cast<int32_t>(p.m_iFlags);
    WriteCrew(out, p.m_arCrew);
    out << static_cast<int32_t>(p.m_nIndex);
}

bool CTVCon::ReadProgramme(CArchiveReader& in, CProgData& p) {
    p.m_sProgName = in.ReadString();
    p.m_sProgDesc = in.ReadString();
    p.m_sProgSubTitle = in.ReadString();
    ReadTexts(in, p.m_arCategories);
    p.m_sProgRating = in.ReadString();
    p.m_start = in.Read<int64_t>();
    p.m_end = in.Read<int64_t>();
    p.m_sProgMpaaRating = in.ReadString();
    p.m_sProgStarRating = in.ReadString();
    p.m_sProgYear = in.ReadString();
    p.m_sProgSeriesID = in.ReadString();
    p.m_iRunTime = ReadInt(in);
    p.m_iFlags = ReadInt(in);
    ReadCrew(in, p.m_arCrew);
    p.m_nIndex = ReadInt(in);
    return in.Ok();
}

// ReadSchedule must follow this order, and kMinScheduleBytes counts the same fields: with empty
// texts a record is 42 bytes. The reserved number has to stay, as the reader steps over four bytes
// at that place.
void CTVCon::WriteSchedule(CArchiveWriter& out, const CRecItem& r) {
    out.WriteString(r.m_sID);
    out << static_cast<int64_t>(r.m_start) << static_cast<int64_t>(r.m_end);
    out.WriteString(r.m_sChannelID);
    out.WriteString(r.m_sProfile);
    out.WriteString(r.m_sChannelName);
    out.WriteString(r.m_sProgName);
    out << int32_t(0);  // reserved
    out << static_cast<int32_t>(r.m_nChannelNumber) << static_cast<int32_t>(r.m_nCapIndex);
    out << static_cast<uint8_t>(r.m_bCanceled ? 1 : 0);
    out << static_cast<int32_t>(r.m_nBeforeGap) << static_cast<int32_t>(r.m_nAfterGap);
}

bool CTVCon::ReadSchedule(CArchiveReader& in, CRecItem& r) {
    r.m_sID = in.ReadString();
    r.m_start = in.Read<int64_t>();
    r.m_end = in.Read<int64_t>();
    r.m_sChannelID = in.ReadString();
    r.m_sProfile = in.ReadString();
    r.m_sChannelName = in.ReadString();
    r.m_sProgName = in.ReadString();
    (void)ReadInt(in);
    r.m_nChannelNumber = ReadInt(in);
    r.m_nCapIndex = ReadInt(in);
    r.m_bCanceled = in.Read<uint8_t>() != 0;
    r.m_nBeforeGap = ReadInt(in);
    r.m_nAfterGap = ReadInt(in);
    // The message carries each value once. The nested channel and programme are filled from the
    // flat fields, so code that looks at either form sees the same booking.
    r.m_Channel.m_sId = r.m_sChannelID;
    r.m_Channel.m_sDesc = r.m_sChannelName;
    r.m_Channel.m_nNumber = r.m_nChannelNumber;
    r.m_Prog.m_sProgName = r.m_sProgName;
    r.m_Prog.m_start = r.m_start;
    r.m_Prog.m_end = r.m_end;
    return in.Ok();
}

// The numbers are streamed in their members' own types, without casts. Changing one of those types
// would change the wire and break the 4-byte reads in ReadDevice.
void CTVCon::WriteDevice(CArchiveWriter& out, const CCaptureDevice& d) {
    out.WriteString(d.m_sFriendlyName);
    out.WriteString(d.m_sTunerName);
    out.WriteString(d.m_sDeviceName);
    out.WriteString(d.m_sDisplayName);
    out << d.m_nNamesake << d.m_nSpare;
    out << static_cast<uint8_t>(d.m_bInUse ? 1 : 0);
    out << d.m_nRecPriority << d.m_nIndex << d.m_nType;
}

bool CTVCon::ReadDevice(CArchiveReader& in, CCaptureDevice& d) {
    d.m_sFriendlyName = in.ReadString();
    d.m_sTunerName = in.ReadString();
    d.m_sDeviceName = in.ReadString();
    d.m_sDisplayName = in.ReadString();
    d.m_nNamesake = ReadInt(in);
    d.m_nSpare = ReadInt(in);
    d.m_bInUse = in.Read<uint8_t>() != 0;
    d.m_nRecPriority = ReadInt(in);
    d.m_nIndex = ReadInt(in);
    d.m_nType = ReadInt(in);
    // Not sent, but worked out from the type: 0 gives false and any other value true.
    d.m_bDigital = d.m_nType != 0;
    return in.Ok();
}

// Read back by ReadRecording in the same order. The three file times are streamed without a cast
// and read as 64-bit values, so their members must stay that wide.
void CTVCon::WriteRecording(CArchiveWriter& out, const CSelData& r) {
    out << static_cast<uint8_t>(r.m_bNameParsed ? 1 : 0);
    out.WriteString(r.m_sPath);
    out.WriteString(r.m_sFileName);
    out << static_cast<int32_t>(r.m_nSizeKB) << static_cast<int32_t>(r.m_nPart);
    out.WriteString(r.m_Channel.m_sId);
    out << static_cast<int32_t>(r.m_Channel.m_nNumber);
    out.WriteString(r.m_Channel.m_sDesc);
    out.WriteString(r.m_Prog.m_sProgName);
    out.WriteString(r.m_Prog.m_sProgDesc);
    out.WriteString(r.m_Prog.m_sProgSubTitle);
    out << static_cast<int64_t>(r.m_Prog.m_start) << static_cast<int64_t>(r.m_Prog.m_end);
    out << r.m_ftCreated << r.m_ftModified << r.m_ftAccessed;
}

bool CTVCon::ReadRecording(CArchiveReader& in, CSelData& r) {
    r.m_bNameParsed = in.Read<uint8_t>() != 0;
    r.m_sPath = in.ReadString();
    r.m_sFileName = in.ReadString();
    r.m_nSizeKB = ReadInt(in);
    r.m_nPart = ReadInt(in);
    r.m_Channel.m_sId = in.ReadString();
    r.m_Channel.m_nNumber = ReadInt(in);
    r.m_Channel.m_sDesc = in.ReadString();
    r.m_Prog.m_sProgName = in.ReadString();
    r.m_Prog.m_sProgDesc = in.ReadString();
    r.m_Prog.m_sProgSubTitle = in.ReadString();
    r.m_Prog.m_start = in.Read<int64_t>();
    r.m_Prog.m_end = in.Read<int64_t>();
    r.m_ftCreated = in.Read<uint64_t>();
    r.m_ftModified = in.Read<uint64_t>();
    r.m_ftAccessed = in.Read<uint64_t>();
    return in.Ok();
}

// --- the link object --------------------------------------------------------------------------------

CTVCon::CTVCon(CTVView* view) : m_reqHeader(ndx::kTvLinkTag, ZTV_HELLO), m_pView(view) {
    m_tag = ndx::kTvLinkTag;
    m_sName = "TVLink";
    // The frame is looked up for each line and not kept, so lines logged while there is no view or
    // frame are dropped.
    m_log = [this](const std::string& line) {
        if (CMainFrame* f = Frame()) f->LogMessage("TV link: " + line);
    };
    ApplySettings();
}

// Takes the peers and the secret from the profile again, replacing the old ones. It passes no log
// function, while StartServer hands m_log to the same read.
void CTVCon::ApplySettings() {
    const ndx::CLinkSettings s = ndx::ReadLinkSettings(plat::appProfile(), "TVLink", kDefaultPort, true, nullptr);
    m_peers = s.peers;
    m_secret = ndx::CLinkSecret(s.secret);
}

CTVCon::~CTVCon() = default;

// Read from the profile at each call, so a changed port counts from the next connection on.
int CTVCon::LinkPort() { return plat::appProfile().getInt("Settings", "TVLinkPort", kDefaultPort); }

CMainFrame* CTVCon::Frame() const { return m_pView ? m_pView->m_pFrame : nullptr; }


// Starts a message with a new header that has only the tag and the code. Messages that need
// arguments build their own header instead.
void CTVCon::PutHeader(CArchiveWriter& out, int32_t code) const { WriteHeader(out, _CRemoteMsgHdr(ndx::kTvLinkTag, code)); }

bool CTVCon::StartServer() {
    // A second start while already listening succeeds and changes nothing.
    if (m_pListen) return true;
    return ndx::ListenAsSet(*this, ndx::ReadLinkSettings(plat::appProfile(), "TVLink", kDefaultPort, true, m_log));
}

void CTVCon::OnAccept() { AcceptClient(); }

void CTVCon::OnClose(ndx::CLocClientSocket* client) {
    // A client pointer means that one client of this server has gone; null means that this side's
    // own connection to a server has ended.
    if (client) {
        // The requester must not outlive its client, since pushes compare clients with this
        // pointer.
        if (client == m_pRequester) m_pRequester = nullptr;
        CloseClient(client);
    } else {
        // The server went: the client's side is freed; the next start connects again.
        Log("the server closed the link");
        FreeClientSide();
    }
}

// --- client side ---------------------------------------------------------------------------------

void CTVCon::FreeClientSide() {
    // Used after each failed send as well as at the end of a link. What was gathered from the old
    // connection goes too, so that it is not joined to the first bytes of the next one.
    Disconnect();
    m_gathered.clear();
}

namespace {
// The connecting socket, which also reports the server's end: the client's side is freed
// then, and the view's next start connects again.
class CTVSendSocket : public ndx::CSendSocket {
public:
    using ndx::CSendSocket::CSendSocket;

protected:
    void onClose(int error) override {
        (void)error;
        // The null client tells OnClose that this is the client's side. OnClose goes on to
        // disconnect, so nothing that uses this socket should be added after the call.
        if (m_pOwner) m_pOwner->OnClose(nullptr);
    }
};
}  // namespace

// Builds the chain socket, file, archives, each part working on the one before it. An earlier
// connection is dropped first. The socket moves into the member only once it is connected, so a
// failed try leaves no half-built link behind.
bool CTVCon::ConnectSide(const std::string& host) {
    Disconnect();
    auto s = std::make_unique<CTVSendSocket>(this);
    if (!s->ConnectBlocking(host, LinkPort(), ndx::kRemoteWaitMs)) return false;
    m_pSocket = std::move(s);
    // The file refers to the socket and both archives refer to the file, so they have to be made
    // in this order. The file gets the same time limit as the connecting did.
    m_pFile = std::make_unique<ndx::CSocketFile>(*m_pSocket, ndx::kRemoteWaitMs);
    m_pArchiveIn = std::make_unique<CArchiveReader>();
    m_pArchiveIn->OpenStream(*m_pFile, 4096);
    m_pArchiveOut = std::make_unique<CArchiveWriter>(*m_pFile, 4096);
    return true;
}

// Tries until the connection stands or the retry is declined. An empty host is not tried and goes
// straight to the question. m_askRetry, when set, answers in place of the message box; with
// neither it nor a frame the answer is no.
bool CTVCon::Connect(const std::string& host) {
    for (;;) {
        if (!host.empty() && ConnectSide(host)) return true;
        Disconnect();
        bool retry = false;
        if (m_askRetry) retry = m_askRetry();
        else if (CMainFrame* f = Frame()) retry = f->PopMessage("Cannot Find the Server.\r\nRetry Connection ?", 4) == 1;
        if (!retry) return false;
    }
}

// Drops the old link, prepares the request, connects and sends. True means only that the request
// went out: the answer comes later through OnReceive as the server information, the channel with
// its programme, and the devices. The request is kept in m_reqHeader because OnMessage sends it
// again when the server replies with ZTV_HELLO_REPLY.
bool CTVCon::ConnectToServer(const std::string& host, int startChannel) {
    // 1.
    FreeClientSide();
    // 2.
    m_reqHeader = _CRemoteMsgHdr(ndx::kTvLinkTag, ZTV_CONNECT);
    // Without a start channel the argument is left alone; the server tunes on ZTV_CONNECT only for
    // a number other than 0.
    if (startChannel != 0) m_reqHeader.SetInt32(kArgOffset, startChannel);
    // 3.
    if (!Connect(host)) {
        Log("cannot connect to " + host);
        return false;
    }
    // 4.
    if (!m_pArchiveOut) {
        FreeClientSide();
        return false;
    }
    WriteHeader(*m_pArchiveOut, m_reqHeader);
    // The header may still sit in the archive's buffer, so the flush is what shows whether the
    // link works. If it fails, the whole client side is freed and not kept half usable.
    if (!m_pArchiveOut->Flush()) {
        FreeClientSide();
        return false;
    }
    return true;
}

// Sends a bare header with one number in its argument area. It does not fit codes that read more
// after the header, such as ZTV_SCHEDULE_OP or ZTV_GET_PROGRAM, as the server would wait for or
// misread the bytes that follow.
bool CTVCon::SendRequest(int32_t code, int32_t channel) {
    if (!Connected() || !m_pArchiveOut) return false;
    _CRemoteMsgHdr h(ndx::kTvLinkTag, code);
    h.SetInt32(kArgOffset, channel);
    WriteHeader(*m_pArchiveOut, h);
    if (!m_pArchiveOut->Flush()) {
        FreeClientSide();
        return false;
    }
    return true;
}

void CTVCon::RequestSchedules() { SendRequest(ZTV_GET_SCHEDULES, 0); }

// The operation and the start time travel in the header, the device index and channel id after it.
// Book reads them in this order and MeasurePayload steps over them in the same one, so all three
// have to change together. True says that the request was sent, not that the server booked
// anything.
bool CTVCon::SendBooking(int capIndex, const std::string& channelId, const GuideTime* start) {
    if (!Connected() || !m_pArchiveOut) return false;
    _CRemoteMsgHdr h(ndx::kTvLinkTag, ZTV_SCHEDULE_OP);
    h.SetInt32(kOpOffset, kOpBook);
    // Book looks for the programme running at this time. A null start leaves the argument area as
    // the header was made.
    if (start) h.SetInt64(kArgOffset, *start);
    WriteHeader(*m_pArchiveOut, h);
    *m_pArchiveOut << static_cast<int32_t>(capIndex);
    m_pArchiveOut->WriteString(channelId);
    if (!m_pArchiveOut->Flush()) {
        FreeClientSide();
        return false;
    }
    return true;
}

// The start goes at kArgOffset and the end 8 bytes behind it, then the two texts follow. The
// server finds the booking by channel and times; the schedule id is sent along as part of the
// layout.
bool CTVCon::SendCancel(const std::string& scheduleId, const std::string& channelId, GuideTime start,
                        GuideTime end) {
    if (!Connected() || !m_pArchiveOut) return false;
    _CRemoteMsgHdr h(ndx::kTvLinkTag, ZTV_SCHEDULE_OP);
    h.SetInt32(kOpOffset, kOpCancel);
    h.SetInt64(kArgOffset, start);
    h.SetInt64(kArgOffset + 8, end);
    WriteHeader(*m_pArchiveOut, h);
    m_pArchiveOut->WriteString(scheduleId);
    m_pArchiveOut->WriteString(channelId);
    if (!m_pArchiveOut->Flush()) {
        FreeClientSide();
        return false;
    }
    return true;
}

// --- receiving ------------------------------------------------------------------------------------

void CTVCon::OnReceive(ndx::CLocClientSocket* client) {
    // A null client means that the bytes came from the server this side is connected to, so they
    // are an answer.
    if (!client) m_bReply = 1;
    ServeArrivals(client);
}

// Walks over a message's payload without acting on it. Each case must consume just what the
// matching branch of HandleRequest reads, or the next message would start at the wrong byte. False
// means a count that can never be right; running out of bytes still returns true and shows only in
// the reader's state.
bool CTVCon::MeasurePayload(const _CRemoteMsgHdr& hdr, CArchiveReader& in) {
    bool malformed = false;
    g_pMalformed = &malformed;
    // Clears the thread's pointer on every way out. Left set, it would point to a dead local and
    // would also switch off the buffered-bytes test in ReadCount for the real read.
    struct Reset {
        ~Reset() { g_pMalformed = nullptr; }
    } reset;
    switch (hdr.Code()) {
    case ZTV_LOOKUP_CHANNEL: in.SkipString(); break;
    case ZTV_GET_PROGRAM:
    case ZTV_CHANNEL_NUMBER:
        // Both messages are a channel id and one number: a position in the request, a count of
        // programmes in the reply.
        in.SkipString();
        (void)ReadInt(in);
        break;
    case ZTV_SCHEDULE_OP:
        // An operation that is neither booking nor cancelling has no payload here, just as
        // HandleRequest reads nothing for it.
        if (hdr.GetInt32(kOpOffset) == kOpBook) {
            (void)ReadInt(in);
            in.SkipString();
        } else if (hdr.GetInt32(kOpOffset) == kOpCancel) {
            in.SkipString();
            in.SkipString();
        }
        break;
    case ZTV_CHANNEL_PROG: {
        (void)ReadInt(in);
        in.SkipString();
        CChanProgData rec;
        ReadChanProg(in, rec);
        // Has to apply the same test and skip as TakeChannelProg, so that both stop at the same
        // byte.
        if (ReadInt(in) > 100) in.Skip(ndx::kRemoteHeaderSize - 4);
        break;
    }
    case ZTV_RECORDINGS: {
        // The records are read into throwaway objects, so the real reader defines the length and
        // no second description of the layout is needed.
        const int32_t n = ReadCount(in, kMinRecordingBytes);
        for (int32_t i = 0; i < n && in.Ok(); ++i) {
            CSelData r;
            ReadRecording(in, r);
        }
        break;
    }
    case ZTV_DEVICES: {
        const int32_t n = ReadCount(in, kMinDeviceBytes);
        for (int32_t i = 0; i < n && in.Ok(); ++i) {
            CCaptureDevice d;
            ReadDevice(in, d);
        }
        break;
    }
    case ZTV_SCHEDULES: {
        const int32_t n = ReadCount(in, kMinScheduleBytes);
        for (int32_t i = 0; i < n && in.Ok(); ++i) {
            CRecItem r;
            ReadSchedule(in, r);
        }
        break;
    }
    case ZTV_PROGRAM: {
        in.SkipString();
        (void)ReadInt(in);
        CProgData p;
        ReadProgramme(in, p);
        break;
    }
    case ZTV_SERVER_INFO:
        // The data folder, the lineup and the device, as TakeServerInfo reads them.
        for (int i = 0; i < 3; ++i) in.SkipString();
        break;
    default: break;
    }
    return !malformed;
}

void CTVCon::OnMessage(ndx::CLocClientSocket* client, const _CRemoteMsgHdr& hdr, CArchiveReader& in,
                       CArchiveWriter& out) {
    const int32_t code = hdr.Code();
    // Keeps the codes that came from the server, in the order of arrival.
    if (!client) m_arReceived.push_back(code);
    switch (code) {
    case ZTV_HELLO_REPLY:
        // The server asks for the request again.
        if (!client && m_pArchiveOut) WriteHeader(*m_pArchiveOut, m_reqHeader);
        break;
    case ZTV_HELLO:
        if (client) {
            // The reply is the received header with only its code changed, so its arguments go
            // back to the client as they came.
            _CRemoteMsgHdr reply = hdr;
            reply.SetCode(ZTV_HELLO_REPLY);
            WriteHeader(out, reply);
        }
        break;
    case ZTV_BYE:
        if (client) {
            // Cleared before the client is closed, as OnClose also does, so that no later push
            // compares with a client that has gone.
            if (client == m_pRequester) m_pRequester = nullptr;
            OnClose(client);
        }
        // Returns here and does not go on: the client has just been closed and must not become the
        // requester or be handed to HandleRequest.
        return;
    case ZTV_BYE_DONE:
        if (!client) FreeClientSide();
        return;
    default: break;
    }
    // While a request runs, m_pRequester names its sender, so that Book and Cancel can leave it
    // out of the push to the others. The old value is put back afterwards, which keeps a message
    // handled inside another one from losing the outer sender. The hello codes also get here, but
    // HandleRequest has no case for them.
    ndx::CLocClientSocket* before = m_pRequester;
    m_pRequester = client;
    HandleRequest(code, in, out, hdr);
    m_pRequester = before;
}

// --- serving requests -------------------------------------------------------------------------------

int32_t CTVCon::StateFlags() const {
    // Only a view in server mode reports a state; otherwise the flags are 0.
    if (!m_pView || !m_pView->m_bServerMode) return 0;
    const CMainFrame* f = Frame();
    const int mode = f ? f->m_nTVPlayMode : 0;
    // Play mode 2 is sent as bit 1 and mode 1 as bit 2. TakeChannelProg turns this round again, so
    // the two mappings must be changed together.
    return mode == 2 ? 1 : mode == 1 ? 2 : 0;
}

// Prefers the lineup's own record of the channel. For a number that is not in the lineup a record
// is made from the number, the tuner connection of the current profile and the view's capture
// device, so that such a channel can be tuned too.
CChannelData CTVCon::TuneRecord(int32_t n) const {
    const CMainFrame* f = Frame();
    if (f && f->m_pCurChannels) {
        const int at = f->m_pCurChannels->FindChannel(n);
        if (at >= 0) return (*f->m_pCurChannels)[static_cast<size_t>(at)]->m_Channel;
    }
    CChannelData ch;
    ch.m_nNumber = n;
    if (const CTuneProfile* p = m_pView && m_pView->m_pSettings ? m_pView->m_pSettings->GetCurProfile() : nullptr) {
        ch.m_nInputType = p->m_nTunerConnection;
        ch.m_nInputNumber = p->m_nTunerConnectInput;
    }
    // -1 stands for no device when there is no view.
    ch.m_nVideoCap = m_pView ? m_pView->m_nCapIndex : -1;
    return ch;
}

void CTVCon::Tune(int32_t n) {
    if (!m_pView) return;
    // The record is looked up before the view changes channel and is handed over together with the
    // number.
    const CChannelData rec = TuneRecord(n);
    m_pView->SetChannel(n, &rec);
    // The tuned channel becomes the profile's default, and that is what a later
    // ZTV_GET_CHANNEL_PROG with channel 0 asks for.
    if (CTuneProfile* p = m_pView->m_pSettings ? m_pView->m_pSettings->GetCurProfile() : nullptr)
        p->m_nDefaultChannel = n;
}

// Fills the record as far as it can: empty without a lineup or for an unknown number, the channel
// alone without a guide, and the channel with its programme when one runs at t. Callers get a
// usable record in each case.
CChanProgData CTVCon::ChannelProgAt(int32_t channel, GuideTime t) const {
    CChanProgData rec;
    CMainFrame* f = Frame();
    if (!f || !f->m_pCurChannels) return rec;
    const int at = f->m_pCurChannels->FindChannel(channel);
    if (at < 0) return rec;
    rec.m_Channel = (*f->m_pCurChannels)[static_cast<size_t>(at)]->m_Channel;
    // If the channel's key is not in the guide, the guide's first channel is used, and the
    // description and programme then come from there.
    CChannelTrans* g = FindGuideChannel(f->m_arGuideChannels, rec.m_Channel.GuideKey(), true);
    if (!g) return rec;
    rec.m_Channel.m_sDesc = g->m_Channel.m_sDesc;
    for (size_t i = 0; i < g->m_arProgs.size(); ++i) {
        const CProgData& p = *g->m_arProgs[i];
        // Both ends count. At 200, with programmes 100 to 200 and 200 to 300 in that order, the
        // first one is found.
        if (p.m_start <= t && t <= p.m_end) {
            rec.m_Prog = p;
            // The index is the position in the guide channel's list, the same number that
            // ZTV_GET_PROGRAM takes.
            rec.m_Prog.m_nIndex = static_cast<int>(i);
            break;
        }
    }
    return rec;
}

// Writes the default channel and its id, the record and the flags, as TakeChannelProg reads them.
// The flags must stay at 100 or below, since the reader takes a larger value for the code of a
// following header. StateFlags gives 0 to 2, and the record menu's extra bit makes it 3 at most.
void CTVCon::WriteChannelProg(CArchiveWriter& out, const CChanProgData& given, int32_t flags) const {
    CChanProgData rec = given;
    const CTuneProfile* p = m_pView && m_pView->m_pSettings ? m_pView->m_pSettings->GetCurProfile() : nullptr;
    const int32_t def = p ? p->m_nDefaultChannel : 0;
    PutHeader(out, ZTV_CHANNEL_PROG);
    // A record without a channel number is sent with the default channel's number, so a client
    // does not show channel 0 while a default is known.
    if (rec.m_Channel.m_nNumber == 0) rec.m_Channel.m_nNumber = def;
    out << def;
    out.WriteString(p ? p->m_sDefaultChannelID : std::string());
    WriteChanProg(out, rec);
    out << flags;
}

// Sends what the view shows now, so callers tune or stop first and call this after. The reader and
// the header are not used, which lets PushChannelProg pass empty ones.
void CTVCon::SendChannelProg(CArchiveReader& in, CArchiveWriter& out, const _CRemoteMsgHdr& hdr, int32_t flags) {
    (void)in, (void)hdr;
    CChanProgData rec;
    if (CMainFrame* f = Frame(); f && m_pView) {
        CChannelData ch;
        if (const CProgData* prog = f->GetCurrentProgram(m_pView, ch)) rec.m_Prog = *prog;
        rec.m_Channel = ch;
    }
    WriteChannelProg(out, rec, flags);
}

// The header goes out even without a frame, followed by a count of 0, so the client still gets a
// whole message.
void CTVCon::WriteDevices(CArchiveWriter& out) const {
    const CMainFrame* f = Frame();
    PutHeader(out, ZTV_DEVICES);
    const int n = f ? f->m_capDevices.GetCount() : 0;
    out << static_cast<int32_t>(n);
    for (int i = 0; i < n; ++i) WriteDevice(out, *f->m_capDevices.GetAt(i));
}

// The count stands before the records, so the tuners are gone through twice: once to add up, once
// to write. The grouping by tuner is not sent; each record carries its own capture index instead.
void CTVCon::WriteSchedules(CArchiveWriter& out) const {
    const CMainFrame* f = Frame();
    PutHeader(out, ZTV_SCHEDULES);
    int32_t n = 0;
    if (f)
        for (const auto& tuner : f->m_arTunerSchedules) n += static_cast<int32_t>(tuner.size());
    out << n;
    if (f)
        for (const auto& tuner : f->m_arTunerSchedules)
            for (const CRecItem& r : tuner) WriteSchedule(out, r);
}

void CTVCon::WriteRecordings(CArchiveWriter& out) const {
    CMainFrame* f = Frame();
    auto* own = f ? dynamic_cast<CRecListDataProvider*>(f->m_pRecListProvider.get()) : nullptr;
    std::unique_ptr<CRecListDataProvider> made;
    // When the frame's provider is of another kind, a temporary one does the scan. It is held
    // until the function ends, because the shown list is made of plain pointers that are followed
    // while writing.
    if (!own && f) {
        made = std::make_unique<CRecListDataProvider>(f);
        own = made.get();
    }
    if (!own) {
        out << int32_t(0);
        return;
    }
    // Scanned again; the list's filter stays: the shown recordings, in the list's order.
    own->InitData();
    out << static_cast<int32_t>(own->m_arShown.size());
    for (const CSelData* r : own->m_arShown) WriteRecording(out, *r);
}

// Returns the resolved path when the file exists below one of the recording folders, else an empty
// text. The path is resolved before the test, so it is judged by where it leads:
// "/tv/rec/../other/a.ts" becomes "/tv/other/a.ts", which is not under "/tv/rec". Callers should
// play the returned path, not the one asked for.
std::string CTVCon::AllowedPlayFile(const std::string& file) const {
    const CMainFrame* f = Frame();
    if (!f || file.empty()) return {};
    const std::string real = RealPath(file);
    if (real.empty() || !plat::fileExists(real)) return {};
    // The recording folders: each tuner's, the view's, the list's own default, and the
    // recorded-TV catalogues.
    std::vector<std::string> roots;
    // Each tuner has its own settings file, which may name its own folder. A file that does not
    // load or names none adds nothing.
    for (int i = 0; i < f->m_capDevices.GetCount(); ++i) {
        CTunerSettings s;
        if (s.Load(f->TunerSettingsFile(f->m_capDevices.GetAt(i)->m_sDeviceName)) && !s.m_sRecordedPath.empty())
            roots.push_back(s.m_sRecordedPath);
    }
    if (m_pView && m_pView->m_pSettings && !m_pView->m_pSettings->m_sRecordedPath.empty())
        roots.push_back(m_pView->m_pSettings->m_sRecordedPath);
    // Without a set default the "Recorded TV" folder below the data folder is used.
    const std::string defPath = plat::appProfile().getString("Settings", "DefRecordingPath", "");
    roots.push_back(defPath.empty() ? plat::joinPath(f->m_sDataFolder, "Recorded TV") : defPath);
    for (const auto& module : f->m_catalogs)
        if (module && module->m_nModule == CCatModule::modRecordedTV)
            for (const CCatRec& c : module->m_arCatalogs)
                for (const std::string& p : plat::split(c.m_sPath, ';', false)) roots.push_back(p);
    // The saved catalogues are read as well as the loaded modules. An entry may hold several
    // folders with semicolons between them; a folder listed twice does no harm here.
    for (const auto& [name, paths] : LoadRecordedTVCatalogs(f->m_sDataFolder))
        for (const std::string& p : plat::split(paths, ';', false)) roots.push_back(p);
    for (const std::string& root : roots) {
        // The roots are resolved like the file, as otherwise a folder reached through a link would
        // not match. A root that does not resolve gives an empty text, which IsUnder turns down.
        const std::string r = RealPath(root);
        if (IsUnder(real, r)) return real;
    }
    return {};
}

// Books the programme running at the given time on the given channel. The payload is read in full
// before anything is decided, so a broken message changes nothing. A refusal writes no reply; its
// reason goes to m_sLastRefusal and the log.
void CTVCon::Book(CArchiveReader& in, CArchiveWriter& out, const _CRemoteMsgHdr& hdr) {
    const int32_t capIndex = ReadInt(in);
    const std::string channelId = in.ReadString();
    if (!in.Ok()) return;
    CMainFrame* f = Frame();
    if (!f) return;
    const GuideTime t = hdr.GetInt64(kArgOffset);
    // Cleared first, so that a reason found afterwards belongs to this booking.
    m_sLastRefusal.clear();
    // A booking for a tuner the server does not have would record nowhere.
    if (capIndex < 0 || capIndex >= f->m_capDevices.GetCount() || capIndex >= 10) {
        // Besides the number of devices a fixed limit of ten applies: with twelve devices, index
        // 10 is refused too.
        m_sLastRefusal = plat::strprintf("booking for unknown capture device %d refused", capIndex);
        Log(m_sLastRefusal);
        return;
    }
    const int at = f->m_pCurChannels ? f->m_pCurChannels->FindChannelByName(channelId) : -1;
    if (at < 0) {
        m_sLastRefusal = "booking for unknown channel " + channelId;
        Log(m_sLastRefusal);
        return;
    }
    CChanProgData p;
    p.m_Channel = (*f->m_pCurChannels)[static_cast<size_t>(at)]->m_Channel;
    CChannelTrans* g = FindGuideChannel(f->m_arGuideChannels, p.m_Channel.GuideKey(), false);
    const CProgData* prog = nullptr;
    // The end does not count. At 200, with programmes 100 to 200 and 200 to 300, the one that
    // starts at 200 is booked.
    if (g)
        for (const auto& pr : g->m_arProgs)
            if (pr->m_start <= t && t < pr->m_end) {
                prog = pr.get();
                break;
            }
    if (!prog) {
        m_sLastRefusal = "booking without a programme on " + channelId;
        Log(m_sLastRefusal);
        return;
    }
    p.m_Prog = *prog;
    const CRecItem entry = f->MakeBooking(p, capIndex);
    // One locked change of the schedule file; the service is told of the device.
    f->BookProgrammes({entry});
    // The requester gets the new list as its reply and the other clients get it as a push. Leaving
    // the requester out of the push keeps it from receiving the list twice.
    WriteSchedules(out);
    NotifyAllBut(m_pRequester);
}

// The schedule id is read only to get past it in the stream; the booking is found by channel,
// start and end.
void CTVCon::Cancel(CArchiveReader& in, CArchiveWriter& out, const _CRemoteMsgHdr& hdr) {
    const std::string id = in.ReadString();
    const std::string channelId = in.ReadString();
    if (!in.Ok()) return;
    CMainFrame* f = Frame();
    if (!f) return;
    (void)id;
    const GuideTime start = hdr.GetInt64(kArgOffset);
    const GuideTime end = hdr.GetInt64(kArgOffset + 8);
    const int at = f->FindSchedule(channelId, start, end, false);
    if (const CRecItem* s = at >= 0 ? f->ScheduleAt(at) : nullptr) {
        // A copy is taken because the pointer leads into the frame's schedules, which the
        // cancelling changes.
        const CRecItem found = *s;
        // One locked change of the schedule file; the service is told.
        f->CancelBooking(found, true);
    }
    // Sent even when no booking matched, so a client with an outdated list is brought up to date.
    WriteSchedules(out);
    NotifyAllBut(m_pRequester);
}

// Serves both directions with one switch. Requests act on the view or the frame and write their
// reply to out; replies are handed to the Take methods, which change the client's own state. A
// request that needs the view gets no reply when there is none.
void CTVCon::HandleRequest(int32_t code, CArchiveReader& in, CArchiveWriter& out, const _CRemoteMsgHdr& hdr) {
    CMainFrame* f = Frame();
    CTVView* tv = m_pView;
    switch (code) {
    case ZTV_TUNE:
        if (!tv) return;
        // Tuning comes before the reply, so that the reply describes the new channel.
        Tune(hdr.GetInt32(kArgOffset));
        tv->ShowProgramInfo(3000);
        SendChannelProg(in, out, hdr, StateFlags());
        break;
    case ZTV_CHANNEL_UP:
    case ZTV_CHANNEL_DOWN:
        if (!tv) return;
        if (code == ZTV_CHANNEL_UP) tv->ChannelUp();
        else tv->ChannelDown();
        SendChannelProg(in, out, hdr, StateFlags());
        break;
    case ZTV_GET_CHANNEL_PROG: {
        // The channel takes the first 4 bytes of the argument area and the time the 8 bytes after
        // them. A 0 means the default channel in the first and the present moment in the second.
        int32_t channel = hdr.GetInt32(kArgOffset);
        if (channel == 0) {
            const CTuneProfile* p = tv && tv->m_pSettings ? tv->m_pSettings->GetCurProfile() : nullptr;
            channel = p ? p->m_nDefaultChannel : 0;
        }
        GuideTime t = hdr.GetInt64(kArgOffset + 4);
        if (t == 0) t = GuideNow();
        WriteChannelProg(out, ChannelProgAt(channel, t), StateFlags());
        break;
    }
    case ZTV_GET_RECORDINGS: WriteRecordings(out); break;
    case ZTV_PLAY_FILE: {
        if (!tv) return;
        const std::string asked = ArgText(hdr);
        // Only the path that AllowedPlayFile returns goes to the player. The asked text serves
        // just for the log line.
        const std::string file = AllowedPlayFile(asked);
        if (file.empty()) {
            m_sLastRefusal = "play of " + asked + " refused";
            Log(m_sLastRefusal);
            return;
        }
        tv->PlayFileInView(file);
        break;
    }
    case ZTV_STOP:
        if (!tv) return;
        tv->Stop(false);
        SendChannelProg(in, out, hdr, StateFlags());
        break;
    case ZTV_PLAY_PAUSE:
        // This and the two skips send no reply, so a client learns nothing about their effect from
        // here.
        if (tv) tv->PlayPause();
        break;
    case ZTV_SKIP_BACK:
        if (tv) tv->SkipBackward();
        break;
    case ZTV_SKIP_FORWARD:
        if (tv) tv->SkipForward();
        break;
    case ZTV_RECORD_MENU:
        if (!tv) return;
        tv->ShowRecordMenu();
        // Bit 1 is set whatever the play mode is, and the client takes it as play mode 2.
        SendChannelProg(in, out, hdr, StateFlags() | 1);
        break;
    case ZTV_GET_DEVICES: WriteDevices(out); break;
    case ZTV_GET_SCHEDULES: WriteSchedules(out); break;
    case ZTV_TOGGLE_CC:
        if (!tv) return;
        tv->ToggleCaptions();
        SendChannelProg(in, out, hdr, StateFlags());
        break;
    case ZTV_LOOKUP_CHANNEL: {
        const std::string id = in.ReadString();
        if (!in.Ok()) return;
        CChannelTrans* g = f ? FindGuideChannel(f->m_arGuideChannels, id, false) : nullptr;
        // Despite the code's name the number sent is how many programmes the guide has for this
        // channel, 0 for an unknown id. The client makes that many empty places, to be filled
        // through ZTV_GET_PROGRAM.
        PutHeader(out, ZTV_CHANNEL_NUMBER);
        out.WriteString(id);
        out << static_cast<int32_t>(g ? g->m_arProgs.size() : 0);
        break;
    }
    case ZTV_GET_PROGRAM: {
        const std::string id = in.ReadString();
        const int32_t pos = ReadInt(in);
        if (!in.Ok() || !f) return;
        CChannelTrans* g = FindGuideChannel(f->m_arGuideChannels, id, false);
        if (!g) return;
        CProgData prog;
        // A position outside the list is answered with an empty programme. The position is sent
        // back unchanged, so that the client can tell which place the answer is for.
        if (pos >= 0 && static_cast<size_t>(pos) < g->m_arProgs.size()) prog = *g->m_arProgs[static_cast<size_t>(pos)];
        prog.m_nIndex = pos;
        PutHeader(out, ZTV_PROGRAM);
        out.WriteString(id);
        out << pos;
        WriteProgramme(out, prog);
        break;
    }
    case ZTV_SCHEDULE_OP: {
        const int32_t op = hdr.GetInt32(kOpOffset);
        if (op == kOpBook) Book(in, out, hdr);
        else if (op == kOpCancel) Cancel(in, out, hdr);
        break;
    }
    case ZTV_CONNECT: {
        const int32_t n = hdr.GetInt32(kArgOffset);
        if (n != 0 && tv && tv->m_pTVCtrl) {
            // The channel is read from the control before Tune changes it; afterwards the previous
            // one could no longer be found there.
            tv->m_nPrevChannel = CtlGet(tv->m_pTVCtrl, ztvctrl_id::kChannel);
            Tune(n);
        }
        // Three messages answer one request: server information, channel with programme, devices.
        // Each has its own header, so the client handles them one by one.
        PutHeader(out, ZTV_SERVER_INFO);
        out.WriteString(f ? f->m_sDataFolder : std::string());
        out.WriteString(f ? f->m_sCurLineup : std::string());
        out.WriteString(f ? f->m_sCurDevice : std::string());
        SendChannelProg(in, out, hdr, StateFlags());
        WriteDevices(out);
        break;
    }
    // --- replies, taken over by a client ---
    case ZTV_CHANNEL_PROG: TakeChannelProg(in); break;
    case ZTV_RECORDINGS: TakeRecordings(in); break;
    case ZTV_DEVICES: TakeDevices(in); break;
    case ZTV_SCHEDULES: TakeSchedules(in); break;
    case ZTV_CHANNEL_NUMBER: TakeChannelNumber(in); break;
    case ZTV_PROGRAM: TakeProgram(in); break;
    case ZTV_SERVER_INFO: TakeServerInfo(in); break;
    default: break;
    }
}

// --- the client's side of the replies ---------------------------------------------------------------

void CTVCon::TakeChannelProg(CArchiveReader& in) {
    // Follows WriteChannelProg. Everything is read into locals first, so a message that breaks off
    // leaves the view and the profile as they were.
    const int32_t def = ReadInt(in);
    const std::string defId = in.ReadString();
    CChanProgData rec;
    ReadChanProg(in, rec);
    const int32_t flags = ReadInt(in);
    // A value above 100 is the code of a header that follows: its other 504 bytes go.
    if (flags > 100) in.Skip(ndx::kRemoteHeaderSize - 4);
    if (!in.Ok() || !m_pView) return;
    CTVView& tv = *m_pView;
    if (CTuneProfile* p = tv.m_pSettings ? tv.m_pSettings->GetCurProfile() : nullptr) {
        // The server's defaults are taken over, so both sides mean the same channel by "default".
        p->m_nDefaultChannel = def;
        p->m_sDefaultChannelID = defId;
    }
    CMainFrame* f = Frame();
    // Reverses StateFlags: 1 gives mode 2, 2 gives mode 1 and 0 gives 0. With both bits set, as in
    // 3, bit 1 wins and the mode is 2. A value above 100 holds no flags and gives 0.
    if (f) f->m_nTVPlayMode = flags <= 100 && (flags & 1) ? 2 : flags <= 100 && (flags & 2) ? 1 : 0;
    // The client shows the server's channel and programme.
    tv.m_curProg.Assign(rec);
    tv.m_nCurChannel = rec.m_Channel.m_nNumber;
    if (f && f->m_pCurChannels) {
        // The lineup's own record is preferred when it has the channel, because the message
        // carries only the id, description and number. Otherwise the received record has to do.
        const int at = f->m_pCurChannels->FindChannelByName(rec.m_Channel.m_sId);
        if (at >= 0) tv.m_curChannel = (*f->m_pCurChannels)[static_cast<size_t>(at)]->m_Channel;
        else tv.m_curChannel = rec.m_Channel;
    } else {
        tv.m_curChannel = rec.m_Channel;
    }
    // Must come after the current channel is settled, as the key is made from it.
    tv.m_sCurChannelKey = tv.m_curChannel.GuideKey();
    if (f) f->SetSelectedRecord(new CChanProgRec(rec, f));
    if (tv.m_bFullScreen && tv.HasWindow()) {
        tv.ShowDetailsWindow(nullptr, nullptr, &rec);
        if (tv.m_pDetails && tv.m_pDetails->exists()) tv.m_pDetails->setTimer(CTVDetails::kCloseTimer, 3000);
    }
    tv.m_arCalls.push_back("LinkChannelProg " + std::to_string(rec.m_Channel.m_nNumber));
}

// The list is built apart and taken over only when it was read in full, the view is in client mode
// and the frame's provider is of the right kind. Otherwise the shell keeps its own recordings.
void CTVCon::TakeRecordings(CArchiveReader& in) {
    const int32_t n = ReadCount(in, kMinRecordingBytes);
    CSelListData list;
    for (int32_t i = 0; i < n && in.Ok(); ++i) {
        CSelData r;
        ReadRecording(in, r);
        list.push_back(std::move(r));
    }
    CMainFrame* f = Frame();
    auto* own = f ? dynamic_cast<CRecListDataProvider*>(f->m_pRecListProvider.get()) : nullptr;
    if (!in.Ok() || !own || !m_pView || !m_pView->m_bClientMode) return;
    own->m_arAll = std::move(list);
    // The shown list consists of plain pointers, so it has to be made again as soon as the full
    // list is replaced.
    own->ApplyFilter();
}

void CTVCon::TakeDevices(CArchiveReader& in) {
    const int32_t n = ReadCount(in, kMinDeviceBytes);
    std::vector<std::unique_ptr<CCaptureDevice>> devices;
    for (int32_t i = 0; i < n && in.Ok(); ++i) {
        auto d = std::make_unique<CCaptureDevice>();
        ReadDevice(in, *d);
        devices.push_back(std::move(d));
    }
    CMainFrame* f = Frame();
    // Outside client mode the devices are the shell's own and must not be replaced by a message.
    if (!in.Ok() || !f || !m_pView || !m_pView->m_bClientMode) return;
    f->m_capDevices.Clear();
    for (auto& d : devices) f->m_capDevices.Add(std::move(d));
    // The tuner order holds positions in the device list and has to be rebuilt whenever that list
    // changes. No fallback is wanted here, so the order may stay empty.
    f->RebuildTunerOrder(false);
}

void CTVCon::TakeSchedules(CArchiveReader& in) {
    const int32_t n = ReadCount(in, kMinScheduleBytes);
    std::vector<CRecItem> list;
    for (int32_t i = 0; i < n && in.Ok(); ++i) {
        CRecItem r;
        ReadSchedule(in, r);
        list.push_back(std::move(r));
    }
    CMainFrame* f = Frame();
    if (!in.Ok() || !f || !m_pView || !m_pView->m_bClientMode) return;
    // Replaces the whole schedule. The server sends the full list each time, so a cancelled
    // booking disappears without a message of its own.
    f->SetSchedules(std::move(list));
    // Only the schedule list and the guide show bookings, so another view in front is not
    // repainted.
    const bool shown = f->m_pCurProvider &&
                       (f->m_pCurProvider == f->m_pShedListProvider.get() || f->m_pCurProvider == f->m_pEPGProvider.get());
    if (shown) {
        if (f->m_pListWnd && f->m_pListWnd->exists()) f->m_pListWnd->invalidate();
        if (f->m_pEPGView && f->m_pEPGView->exists()) f->m_pEPGView->invalidate();
    }
}

void CTVCon::TakeChannelNumber(CArchiveReader& in) {
    const std::string id = in.ReadString();
    // No records follow this count, so there is no size to test against and 0 is passed. The cap
    // still applies and limits how many places are made below.
    const int32_t n = ReadCount(in, 0);
    CMainFrame* f = Frame();
    if (!in.Ok() || !f || !f->m_pCurChannels) return;
    const int at = f->m_pCurChannels->FindChannelByName(id);
    if (at < 0 || static_cast<size_t>(at) >= f->m_arGuideChannels.size()) return;
    CChannelTrans& g = *f->m_arGuideChannels[static_cast<size_t>(at)];
    // A channel that already has programmes keeps them, so a repeated answer neither doubles the
    // list nor empties filled places.
    if (!g.m_arProgs.empty()) return;
    for (int32_t i = 0; i < n; ++i) g.m_arProgs.push_back(std::make_unique<CProgData>());
}

// Puts one programme into the guide, usually into a place made by TakeChannelNumber.
void CTVCon::TakeProgram(CArchiveReader& in) {
    const std::string id = in.ReadString();
    const int32_t pos = ReadInt(in);
    CProgData p;
    ReadProgramme(in, p);
    CMainFrame* f = Frame();
    if (!in.Ok() || !f) return;
    CChannelTrans* g = FindGuideChannel(f->m_arGuideChannels, id, false);
    if (!g || pos < 0 || pos > kMaxCount) return;
    // The list stays without gaps. With 5 programmes, position 3 is overwritten, position 5 is
    // added at the end and position 7 is dropped.
    if (static_cast<size_t>(pos) < g->m_arProgs.size()) g->m_arProgs[static_cast<size_t>(pos)]->Assign(p);
    else if (static_cast<size_t>(pos) == g->m_arProgs.size()) g->m_arProgs.push_back(std::make_unique<CProgData>(p));
    if (f->m_pEPGView && f->m_pEPGView->exists()) f->m_pEPGView->invalidate();
}

void CTVCon::TakeServerInfo(CArchiveReader& in) {
    const std::string folder = in.ReadString();
    const std::string lineup = in.ReadString();
    const std::string device = in.ReadString();
    CMainFrame* f = Frame();
    if (!in.Ok() || !f || !m_pView) return;
    // Counted before any decision about the guide, because ConnectTVLink waits for this number to
    // change and would otherwise run into its time limit whenever no guide is loaded.
    ++m_pView->m_nServerInfos;
    if (folder.empty() || m_pView->m_bServerGuideLoaded) return;
    // The server's data folder is reached where it is mounted here; without one the
    // client keeps its own guide.
    const std::string share = m_pView->m_pSettings ? m_pView->m_pSettings->m_sServerEPGShare : std::string();
    if (share.empty() || !plat::folderExists(share)) {
        Log("no ServerEPGShare mounted: the client keeps its own guide (server data folder " + folder + ")");
        return;
    }
    // An unknown device is loaded with type 0.
    const CCaptureDevice* d = f->m_capDevices.Find(device);
    f->LoadGuideData(share, device, lineup, d ? d->m_nType : 0, -1);
    // The guide counts as loaded only if it brought channels, so an empty one leaves the way open
    // for another try.
    m_pView->m_bServerGuideLoaded = !f->m_arGuideChannels.empty();
}

// --- pushes ---------------------------------------------------------------------------------------

void CTVCon::Broadcast(const std::function<void(CArchiveWriter&)>& write, ndx::CLocClientSocket* skip) {
    // Clients whose flush fails are noted and closed after the loop, since closing changes the
    // list that is being walked.
    std::vector<ndx::CLocClientSocket*> broken;
    for (const auto& c : m_clients) {
        // A null skip leaves nobody out. Clients without an outgoing archive cannot be written to
        // and are passed over.
        if (c.get() == skip || !c->m_pArchiveOut) continue;
        write(*c->m_pArchiveOut);
        if (!c->m_pArchiveOut->Flush()) broken.push_back(c.get());
    }
    for (ndx::CLocClientSocket* c : broken) {
        if (c == m_pRequester) m_pRequester = nullptr;
        CloseClient(c);
    }
}

void CTVCon::NotifyAllBut(ndx::CLocClientSocket* skip) {
    Broadcast([this](CArchiveWriter& out) { WriteSchedules(out); }, skip);
}

void CTVCon::PushChannelProg() {
    // Taken once before the loop, so that each client is told the same state.
    const int32_t flags = StateFlags();
    Broadcast(
        [this, flags](CArchiveWriter& out) {
            // The empty reader and the bare header only fill the parameters; SendChannelProg looks
            // at neither.
            CArchiveReader none;
            _CRemoteMsgHdr hdr(ndx::kTvLinkTag);
            SendChannelProg(none, out, hdr, flags);
        },
        nullptr);
}

// --- the view's and the frame's side ------------------------------------------------------------------

CTVCon& CTVView::Link() {
    // The link is made at the first use. Code that should not create one tests m_pLink instead of
    // calling this.
    if (!m_pLink) m_pLink = std::make_unique<CTVCon>(this);
    return *m_pLink;
}

// Asks the server for its information and waits for it. The result says whether the server's guide
// is in use, not whether the server answered.
bool CTVView::ConnectTVLink() {
    m_arCalls.push_back("ConnectTVLink");
    if (m_bLinkAnswer) m_bServerGuideLoaded = true;
    // Channel 0 asks the server not to tune. A guide that is already loaded, a missing link or a
    // failed send ends the call here with the present state.
    if (m_bServerGuideLoaded || !LinkConnected() || !SendLinkRequest(CTVCon::ZTV_CONNECT, 0)) return m_bServerGuideLoaded;
    // The server's information arrives on this thread's loop.
    plat::LoopOptions o;
    o.timeoutMs = 10000;
    o.pollMs = 10;
    // Reading the count after sending misses nothing: the answer is handled by this thread's loop,
    // which runs only inside the wait below.
    const uint64_t before = m_nServerInfos;
    // Ends with the server's information, with the loss of the link or after 10000 ms, whichever
    // comes first. Without the second test a dropped link would hold the caller for the full time.
    plat::runUntil([&] { return m_nServerInfos != before || !LinkConnected(); }, o);
    return m_bServerGuideLoaded;
}

bool CTVView::StartLinkServer() { return Link().StartServer(); }

void CTVView::PushChannelProg() {
    // Does nothing without clients and does not create a link just to find that out.
    if (m_pLink && m_pLink->ClientCount() > 0) m_pLink->PushChannelProg();
}

bool CTVView::SendBooking(int device, const std::string& channelId, int64_t start) {
    m_arCalls.push_back("SendBooking " + std::to_string(device) + " " + channelId + " " + std::to_string(start));
    if (!LinkConnected()) return false;
    const GuideTime t = start;
    // A start of 0 stands for no time and is passed on as null.
    return m_pLink->SendBooking(device, channelId, start != 0 ? &t : nullptr);
}

void CTVView::NotifyAll() {
    m_arCalls.push_back("NotifyAll");
    if (m_pLink) m_pLink->NotifyAll();
}

// Makes two things from the device list: m_arCapRecs, a copy of each device, and m_arTunerOrder,
// the device positions sorted by priority. Say device 0 has priority 3, device 1 has priority 0
// and device 2 is not in use: the order becomes 1, 0, and -1 for the remaining places.
void CMainFrame::RebuildTunerOrder(bool fallback) {
    m_arCapRecs.clear();
    // -1 marks a free place and is also what the fallback below tests for.
    m_arTunerOrder.fill(-1);
    // A later device with the same slot takes it.
    int slotDevices[10];
    std::fill(std::begin(slotDevices), std::end(slotDevices), -1);
    for (int i = 0; i < m_capDevices.GetCount(); ++i) {
        // Works on a copy, so setting the priority of an unused device to -1 does not change the
        // device list itself. A device in use with a priority outside 0 to 9 keeps its record but
        // gets no place in the order.
        CCaptureDevice rec = *m_capDevices.GetAt(i);
        if (!rec.m_bInUse)
            rec.m_nRecPriority = -1;
        else if (rec.m_nRecPriority >= 0 && rec.m_nRecPriority < 10)
            slotDevices[rec.m_nRecPriority] = i;
        m_arCapRecs.push_back(std::move(rec));
    }
    // Closes the gaps between the slots, so that the used places come first and the first -1 ends
    // the order.
    size_t used = 0;
    for (int slot : slotDevices)
        if (slot >= 0) m_arTunerOrder[used++] = slot;
    // If no device has a slot, the view's own capture device is put first, but only when the
    // caller asks for it.
    if (fallback && m_arTunerOrder[0] == -1) m_arTunerOrder[0] = m_nViewCapIndex;
}
