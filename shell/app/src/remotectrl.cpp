#include "app/remotectrl.h"

#include "app/mainframe.h"
#include "media/mediaproviders.h"
#include "plat/registry/profile.h"
#include "plat/ui/messages.h"

namespace {

// The input-event kinds a remote sends with NMS_INPUT_EVENT.
constexpr int32_t kInputRemoteButton = 255;
constexpr int32_t kInputKeyDown = 0x100;
constexpr int32_t kInputAppCommand = 0x319;

bool IsMusic(int32_t code) { return code >= NMS_MUSIC_FIRST && code <= NMS_MUSIC_LAST; }
bool IsMovie(int32_t code) { return code >= NMS_MOVIE_FIRST && code <= NMS_MOVIE_LAST; }

void Ints(ndx::CArchiveReader& in, int n) { in.Skip(static_cast<uint64_t>(n) * 4); }

// A path or picture name in a request is never longer than this.
constexpr uint64_t kMaxRequestText = 64 * 1024;

}  // namespace

// ---- the music provider's handler ---------------------------------------------------------

bool CMusicRemoteCtrl::ReadRequestPayload(int32_t code, ndx::CArchiveReader& in) {
    switch (code) {
    case 2004: case 2008: case 2017: case 2018: case 2023:
        Ints(in, 1);
        break;
    case 2006: case 2019:
        Ints(in, 2);
        break;
    case 2021: case 2024:
        return ndx::ScanString(in, kMaxRequestText);
    case 2009: {
        const int32_t sub = in.Read<int32_t>();
        switch (sub) {
        case 1:
            Ints(in, 2);
            return ndx::ScanString(in, kMaxRequestText);
        case 2: case 6:
            return ndx::ScanString(in, kMaxRequestText);
        case 3: case 4: case 11: case 15: case 18: case 32: case 34:
            Ints(in, 1);
            break;
        case 16: case 19: case 23:
            Ints(in, 2);
            break;
        default:
            break;
        }
        break;
    }
    default:
        break;
    }
    return true;
}

void CMusicRemoteCtrl::ProcessRequest(int32_t code, ndx::CArchiveReader& in, ndx::CArchiveWriter& out) {
    ReadRequestPayload(code, in);
    if (code != 2000)
        out.Flush();
}

// ---- the listener ----------------------------------------------------------------------------

CGenRemoteCtrl::CGenRemoteCtrl(CMainFrame& frame) : m_frame(frame) {
    m_tag = ndx::kMusicLinkTag;
    m_log = [&frame](const std::string& line) { frame.LogMessage(line); };
    const ndx::CLinkSettings settings = ndx::ReadLinkSettings(plat::appProfile(), "MusicLink", kMusicLinkPort, false, m_log);
    // A port that cannot be opened leaves the listener silent (logged).
    ndx::ListenAsSet(*this, settings);
}

CGenRemoteCtrl::~CGenRemoteCtrl() {
    for (const auto& client : m_clients)
        if (client->m_pArchiveOut) {
            WriteHeader(*client->m_pArchiveOut, ndx::_CRemoteMsgHdr(ndx::kMusicLinkTag, ndx::NMS_BYE));
            client->m_pArchiveOut->Flush();
        }
}

void CGenRemoteCtrl::OnAccept() { AcceptClient(); }

void CGenRemoteCtrl::OnReceive(ndx::CLocClientSocket* client) { ServeArrivals(client); }

void CGenRemoteCtrl::OnClose(ndx::CLocClientSocket* client) { CloseClient(client); }

bool CGenRemoteCtrl::MeasurePayload(const ndx::_CRemoteMsgHdr& hdr, ndx::CArchiveReader& in) {
    const int32_t code = hdr.Code();
    if (code == NMS_INPUT_EVENT)
        Ints(in, 2);
    else if (code == NMS_APP_COMMAND)
        Ints(in, 1);
    else if (IsMusic(code))
        return CMusicRemoteCtrl::ReadRequestPayload(code, in);
    return true;
}

void CGenRemoteCtrl::OnMessage(ndx::CLocClientSocket* client, const ndx::_CRemoteMsgHdr& hdr, ndx::CArchiveReader& in,
                               ndx::CArchiveWriter& out) {
    const int32_t code = hdr.Code();
    if (code == ndx::NMS_BYE) {
        if (client)
            OnClose(client);
        return;
    }
    if (code == ndx::NMS_BYE_DONE) {
        Disconnect();
        return;
    }
    if (ServeMediaRequest(m_frame, code, in, out, false))
        return;
    if (code == NMS_INPUT_EVENT) {
        const int32_t message = in.Read<int32_t>();
        const int32_t value = in.Read<int32_t>();
        if (message == kInputRemoteButton)
            m_frame.OnRemoteButton(value);
        else if (message == kInputAppCommand)
            m_frame.OnRemoteCommand(0, value);
        else if (message == kInputKeyDown)
            m_frame.OnKeyDown(static_cast<uint32_t>(value), 0, 0);
    } else if (code == NMS_APP_COMMAND) {
        m_frame.OnRemoteCommand(0, in.Read<int32_t>());
    }
}

bool CGenRemoteCtrl::ServeMediaRequest(CMainFrame& frame, int32_t code, ndx::CArchiveReader& in,
                                       ndx::CArchiveWriter& out, bool fromWindowMessage) {
    if (IsMovie(code)) {
        if (!frame.m_pMoviesProvider || (fromWindowMessage && (frame.m_nViewId < 10 || frame.m_nViewId > 12)))
            frame.InitMoviesView();
        if (!frame.m_pMoviesRemote)
            frame.m_pMoviesRemote = std::make_unique<CMoviesRemoteCtrl>();
        frame.m_pMoviesRemote->ProcessRequest(code, in, out);
        return true;
    }
    if (!IsMusic(code))
        return false;
    if (!frame.m_pMusicProvider || (fromWindowMessage && (frame.m_nViewId < 13 || frame.m_nViewId > 16)))
        frame.InitMusicView();
    // A library not read yet starts from its artists.
    if (auto* music = dynamic_cast<CMusicDataProvider*>(frame.m_pMusicProvider.get()); music && !music->m_bDataLoaded)
        music->ChangePickList("_music_data_type_1", "_music_data_artists_");
    if (!frame.m_pMusicRemote)
        frame.m_pMusicRemote = std::make_unique<CMusicRemoteCtrl>(frame);
    frame.m_pMusicRemote->ProcessRequest(code, in, out);
    return true;
}
