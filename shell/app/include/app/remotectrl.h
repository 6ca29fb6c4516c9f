#pragma once
// The shell's music-remote port: the listener that takes the web server's and handheld
// programs' connections and serves their requests on the UI thread, and the media
// providers' remote handlers it hands music and movie requests to. The frame's remote-data
// handler (the web server's requests as window messages) serves the same requests through
// the same handlers over memory archives.
#include <cstdint>
#include <string>

#include "link/link.h"
#include "link/musiccodes.h"

class CMainFrame;

// Codes the listener serves itself.
constexpr int32_t NMS_INPUT_EVENT = 10001;
constexpr int32_t NMS_APP_COMMAND = 10002;
constexpr int32_t NMS_MOVIE_FIRST = 1000;
constexpr int32_t NMS_MOVIE_LAST = 1500;
constexpr int32_t NMS_MUSIC_FIRST = 2000;
constexpr int32_t NMS_MUSIC_LAST = 2500;
constexpr int kMusicLinkPort = 5550;


// The longest text (a path) a music request may carry, in bytes (a wide text half as many
// units); the longest whole message a remote may send on the port.
constexpr uint64_t kMaxMusicRequestText = 64 * 1024;
constexpr size_t kMaxMusicMessage = 64 * 1024;

// One music request taken apart: its code, the sub-command of NMS_MUSIC_COMMAND, its
// integer arguments in the order sent and its text (UTF-8, whichever form it came in).
struct CMusicRequest {
    int32_t code = 0;
    int32_t sub = 0;
    int32_t arg1 = 0, arg2 = 0;
    std::string text;
};

// The music library's remote service: the frame's one instance serves both carriers (the
// port's clients and the remote-data window message). A request is first taken apart whole
// (ParseRequest, which changes nothing), then served over the frame's music provider and
// the now-playing view's player.
class CMusicRemoteCtrl : public ndx::CNetConBase {
public:
    enum class Parse { Request, NeedMore, Malformed };

    explicit CMusicRemoteCtrl(CMainFrame& frame) : m_frame(frame) {}
    // Serves one request whose header has been read: its payload from in (nothing is done
    // when in does not hold it whole), any reply to out, flushed (except for NMS_NOP).
    virtual void ProcessRequest(int32_t code, ndx::CArchiveReader& in, ndx::CArchiveWriter& out);
    // Takes the payload the code carries out of in: Request (req filled, in just past it),
    // NeedMore (in ends before it does) or Malformed (a text longer than the limit). Codes
    // without a payload read nothing.
    static Parse ParseRequest(int32_t code, ndx::CArchiveReader& in, CMusicRequest& req);
    // Reads (passes over) the payload; false when it is malformed; a reader that ran out
    // has failed (the message is not whole yet).
    static bool ReadRequestPayload(int32_t code, ndx::CArchiveReader& in);
    // Serves a request taken apart.
    void Serve(const CMusicRequest& req, ndx::CArchiveWriter& out);

protected:
    CMainFrame& m_frame;
};

// The movie provider's remote handler: movie requests are accepted and ignored.
class CMoviesRemoteCtrl : public ndx::CNetConBase {
public:
    virtual void ProcessRequest(int32_t code, ndx::CArchiveReader& in, ndx::CArchiveWriter& out) {
        (void)code;
        (void)in;
        (void)out;
    }
};

// The music-remote listener, made by the frame at its start-up: listens as the profile's
// MusicLink settings say (port 5550 on every address by default, peers of the home
// network), one request served at a time as its bytes are whole.
class CGenRemoteCtrl : public ndx::CNetConBase {
public:
    explicit CGenRemoteCtrl(CMainFrame& frame);
    // Says goodbye (NMS_BYE) to every client still connected.
    ~CGenRemoteCtrl() override;
    void OnAccept() override;
    void OnReceive(ndx::CLocClientSocket* client) override;
    void OnClose(ndx::CLocClientSocket* client) override;
    // The music remote never connects out.
    bool Connect(const std::string& host) override {
        (void)host;
        return true;
    }
    bool MeasurePayload(const ndx::_CRemoteMsgHdr& hdr, ndx::CArchiveReader& in) override;
    void OnMessage(ndx::CLocClientSocket* client, const ndx::_CRemoteMsgHdr& hdr, ndx::CArchiveReader& in,
                   ndx::CArchiveWriter& out) override;

    // A movie (1000-1500) or music (2000-2500) request, from the port or the frame's
    // remote-data handler: opens the view that makes the provider when there is none (from
    // the window message also when another kind of view shows), starts a library not read
    // yet from its artists and hands the request to the provider's handler. False for other
    // codes.
    static bool ServeMediaRequest(CMainFrame& frame, int32_t code, ndx::CArchiveReader& in, ndx::CArchiveWriter& out,
                                  bool fromWindowMessage);

private:
    CMainFrame& m_frame;
};
