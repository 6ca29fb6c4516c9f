#pragma once
// The handheld's document: its copy of the shell's music library (artists, their albums,
// the albums' tracks), the current zone's selection and the zones, and the link to the
// shell's music-remote port that carries the NMSCONN requests and answers.
//
// Requests are written with wide texts and flushed one by one; a request is skipped
// without a word while the document is not connected. Answers are outside input: one is
// read only once it has wholly arrived, every count and length is checked against the
// bytes it holds before anything is kept or allocated (a picture may be 16 MiB, any other
// answer 4 MiB), and a malformed answer closes the link. Each arrival reads every whole
// answer there is. A broken link closes the socket and marks the document disconnected;
// the pages keep what they show.
//
// Connecting runs on a worker thread (the start-up request first when asked for, then at
// most two tries of 5 s; the second 2 s after a refused first), the frame's title saying
// "Connecting..." meanwhile; the connected socket is then taken over on the UI thread,
// where every arrival is handled.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "archive/archive.h"
#include "link/link.h"
#include "link/musiccodes.h"
#include "plat/ui/window.h"

class CMusCtrlDlg;
class CSelectMusicPage;
class CNowPlayingPage;

// The shell's music-remote port when no setting names another.
constexpr int kDefaultMusicPort = 5550;
// The largest answer read: a picture, and any other answer.
constexpr size_t kMaxPictureAnswer = 16u << 20;
constexpr size_t kMaxOtherAnswer = 4u << 20;
// One connect try, and the pause before the second try after a refused first.
constexpr int kConnectTryMs = 5000;
constexpr int kConnectRetryPauseMs = 2000;

// A track as the shell sends it: the file path, a 32-bit number and seven texts (the second
// is the path of the track's picture, the third its artist, the fourth its album).
struct CRemoteTrack {
    std::string m_sPath;
    uint32_t m_nSize = 0;
    std::string m_sData, m_sImage, m_sArtist, m_sAlbum, m_sGenre, m_sYear, m_sDuration;
};

// An album: six texts (the fourth is the name shown), a flag, the artist's and its own
// index as sent, and its tracks (empty until asked for).
struct CRemoteAlbum {
    std::string m_sDataPath, m_sDataFolder, m_sData, m_sTitle, m_sImage, m_sArtist;
    uint8_t m_nFlag = 0;
    int32_t m_nArtistIndex = 0;
    int32_t m_nAlbumIndex = 0;
    std::vector<CRemoteTrack> m_arTracks;
};

// An artist: five texts (the fourth is the name shown), a flag, its index as sent, and its
// albums (empty until asked for). Its position in the document's list is its number in
// every request.
struct CRemoteArtist {
    std::string m_sDataPath, m_sDataFolder, m_sData, m_sTitle, m_sImage;
    uint8_t m_nFlag = 0;
    int32_t m_nIndex = 0;
    std::vector<CRemoteAlbum> m_arAlbums;
};

// A zone: its name and the name shown.
struct CRemoteDevice {
    std::string m_sName;
    std::string m_sDisplayName;
};

class CMusCtrlDoc;

// The link to the shell: the address it connected to, the socket with its file and the two
// archives (4096-byte buffers, from CNetConBase), and the preset request header.
class CMusicLink : public ndx::CNetConBase {
public:
    explicit CMusicLink(CMusCtrlDoc& doc);
    ~CMusicLink() override;

    // Takes over a connected descriptor (from the worker) on this thread.
    bool Adopt(int fd, const std::string& address);
    void OnReceive(ndx::CLocClientSocket* client) override;
    // The shell closed the connection.
    void OnClose(ndx::CLocClientSocket* client) override;
    bool MeasurePayload(const ndx::_CRemoteMsgHdr& hdr, ndx::CArchiveReader& in) override;
    void OnMessage(ndx::CLocClientSocket* client, const ndx::_CRemoteMsgHdr& hdr, ndx::CArchiveReader& in,
                   ndx::CArchiveWriter& out) override;

    std::string m_sAddress;       // empty before the first connection
    ndx::_CRemoteMsgHdr m_hdr;    // code 99, tag NMSCONN, the rest zero

private:
    friend class CMusCtrlDoc;
    void CheckHeaderAlone();
    CMusCtrlDoc& doc_;
    bool headerAlone_ = false;    // the header waiting alone is a whole answer
    plat::Window timerWnd_;
};

class CMusCtrlDoc {
public:
    // owner: the main dialog whose pages and zone combo the answers reach (null: none, for a
    // document on its own).
    explicit CMusCtrlDoc(CMusCtrlDlg* owner = nullptr);
    // Closes the link without a goodbye (the program ends); a connect still running is
    // cancelled and waited for.
    ~CMusCtrlDoc();
    CMusCtrlDoc(const CMusCtrlDoc&) = delete;
    CMusCtrlDoc& operator=(const CMusCtrlDoc&) = delete;

    // --- connecting -----------------------------------------------------------------------
    // Starts connecting to the stored address on the stored music port (the start-up request
    // to the web server first when startupRequest). done runs on this thread with the
    // outcome (not when the document goes first). A connect already running is cancelled.
    void Connect(bool startupRequest, std::function<void(bool)> done = {});
    // Connects to host:port; the same steps without the settings (tests, tools).
    void ConnectTo(const std::string& host, int port, bool startupRequest, std::function<void(bool)> done = {});
    bool IsConnecting() const { return worker_ != nullptr; }
    // Connect tries the running worker has finished (0 when none runs).
    int ConnectTries() const;
    // The link says goodbye (NMS_BYE, when it is open) and closes: before a document is
    // replaced after the server address changed.
    void SayGoodbye();
    // Closes the socket and marks the document disconnected; the lists stay.
    void Close();

    // --- requests (skipped while disconnected) ---------------------------------------------
    void GetArtists();
    void GetAlbums(int32_t artist);
    void GetAlbumFiles(int32_t artist, int32_t album);
    void GetSelected(int32_t zone);
    void GetDevices();
    void SetDevice(int32_t zone);
    void GetImage(const std::string& picturePath);
    void AddFile(int32_t artist, int32_t album, const std::string& path);
    void RemoveFile(const std::string& path);
    void MoveUp(int32_t position);
    void MoveDown(int32_t position);
    void ClearSelected();
    void PlayFile(const std::string& path);  // empty: the player's own choice
    void Stop();
    void GetState();
    void Forward();
    void Backward();
    void GetPosition();
    void NextTrack();
    void PrevTrack();
    void SelectAll(int32_t artist, int32_t album);

    // --- answers ----------------------------------------------------------------------------
    // The payload's length for an answer: read (passed over) from in; false when the answer is
    // malformed or larger than its cap. Bytes not there yet leave in failed (wait for more).
    static bool MeasureAnswer(const ndx::_CRemoteMsgHdr& hdr, ndx::CArchiveReader& in);
    // Applies one whole, measured answer (in holds exactly its payload).
    void ApplyAnswer(const ndx::_CRemoteMsgHdr& hdr, ndx::CArchiveReader& in);

    // --- the data ---------------------------------------------------------------------------
    bool m_bConnected = false;
    CMusicLink m_link;
    std::vector<CRemoteArtist> m_arArtists;
    std::vector<CRemoteDevice> m_arDevices;
    std::vector<CRemoteTrack> m_arSelected;
    int32_t m_nCurDevice = 0;
    int32_t m_nSelArtist = 0;
    int32_t m_nSelAlbum = 0;

    // The selected artist's record and the selected album's (null when out of range).
    CRemoteArtist* SelectedArtist();
    CRemoteAlbum* SelectedAlbum();
    // The zone combo's texts for the zone list: each zone's shown name without blanks at both
    // ends, "Default" for an empty one, and one "Default" when there is no zone.
    static std::vector<std::string> ZoneNames(const std::vector<CRemoteDevice>& zones);

    // Hooks for tests and tools (empty: none): every request's bytes as sent; every answer
    // applied (its code).
    std::function<void(const std::string&)> m_fnSent;
    std::function<void(int32_t)> m_fnAnswered;

private:
    friend class CMusicLink;
    struct Worker;
    void Send(int32_t code, const std::function<void(ndx::CArchiveWriter&)>& payload = {});
    void Command(int32_t sub, const std::function<void(ndx::CArchiveWriter&)>& args = {});
    void Connected(int fd, const std::string& address);
    void LinkBroken();
    void StopWorker();
    void SetTitleConnecting(bool on);

    CMusCtrlDlg* owner_;
    std::shared_ptr<Worker> worker_;
    std::string savedTitle_;
};
