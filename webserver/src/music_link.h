#pragma once
// The web server's client of the shell's music remote: NMSCONN requests built into
// archives, carried to the running shell as copy-data blocks to its main window (or over
// the shell's music-remote port), and their replies read into lists the pages show.
// Replies are outside input: every count and text length is checked against the bytes
// the reply holds before anything is kept, and a silent shell ends at the send limit.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "link/link.h"
#include "link/musiccodes.h"

namespace ndxweb {

constexpr uint32_t WM_NDX_REMOTE_DATA = 0x81E5;
constexpr const char* kShellWindowClass = "NuvadexClass";


struct MusicLinkOptions {
    std::string carrier = "window";  // "window" or "tcp"
    std::string host = "127.0.0.1";
    int port = 5550;
    int sendLimitMs = 30000;
};

struct CRemoteFile {
    std::string m_sPath;
    int32_t m_nSize = 0;
    std::string m_sDataText, m_sImage, m_sArtist, m_sAlbum, m_sGenre, m_sYear, m_sDuration;
};

struct CRemoteAlbum {
    std::string m_sDataPath, m_sDataFolder, m_sDataText, m_sTitle, m_sImage;
    std::string m_sArtist;
    bool m_bFileMode = false;
    int32_t m_nArtistIndex = 0;
    int32_t m_nAlbumIndex = 0;
    std::vector<CRemoteFile> m_arFiles;
};

struct CRemoteArtist {
    std::string m_sDataPath, m_sDataFolder, m_sDataText, m_sTitle, m_sImage;
    bool m_bFileMode = false;
    int32_t m_nIndex = 0;
    int32_t m_nPos = 0;
    std::vector<std::unique_ptr<CRemoteAlbum>> m_arAlbums;
};

struct CRemoteDevice {
    std::string m_sName;
    std::string m_sDisplayName;
};

// How one request message reaches the shell and its reply comes back.
class MusicCarrier {
public:
    virtual ~MusicCarrier() = default;
    // Sends message (header and payload). For a query: a reader at the start of the
    // reply message, valid until End(); null when there is no reply.
    virtual ndx::CArchiveReader* Send(const std::string& message, bool query) = 0;
    // After the reply's header: whether payload bytes follow (a query the shell has no
    // data for is answered with the header alone).
    virtual bool PayloadFollows() = 0;
    // Ends the exchange (the shell may release its reply).
    virtual void End() = 0;
};

// Copy-data sends to the shell's main window, one exchange at a time in the process. A
// send that passes the limit marks the shell as not answering for the carrier's life.
class WindowMusicCarrier : public MusicCarrier {
public:
    explicit WindowMusicCarrier(int sendLimitMs) : limitMs_(sendLimitMs) {}
    ndx::CArchiveReader* Send(const std::string& message, bool query) override;
    bool PayloadFollows() override { return reader_ && !reader_->AtEnd(); }
    void End() override;

private:
    int limitMs_;
    bool silent_ = false;
    uint32_t window_ = 0;
    std::unique_lock<std::mutex> lock_;
    std::string reply_;
    std::unique_ptr<ndx::CArchiveReader> reader_;
};

// The second carrier: the shell's music-remote port. Connects on first use; says bye
// when it goes.
class CRemoteConnection : public ndx::CNetConBase, public MusicCarrier {
public:
    explicit CRemoteConnection(const MusicLinkOptions& o) : options_(o) {}
    ~CRemoteConnection() override;
    bool Connect(const std::string& host) override;
    void OnAccept() override;
    void OnClose(ndx::CLocClientSocket* client) override;
    ndx::CArchiveReader* Send(const std::string& message, bool query) override;
    // The shell writes a reply in one piece: a header that came alone ends its reply.
    bool PayloadFollows() override;
    void End() override;

private:
    MusicLinkOptions options_;
    bool failed_ = false;
};

std::unique_ptr<MusicCarrier> MakeMusicCarrier(const MusicLinkOptions& options);

class CMusicRemoteClient {
public:
    explicit CMusicRemoteClient(std::unique_ptr<MusicCarrier> carrier);
    ~CMusicRemoteClient();

    // Commands.
    void Resume() { Command(10); }
    void Stop() { Command(8); }
    void SelectArtist(int artist) { Command(15, {artist}); }
    void SelectAlbum(int artist, int album) { Command(16, {artist, album}); }
    void GoArtists() { Command(17); }
    void GoSelected() { Command(20); }
    void NextTrack() { Command(21); }
    void PrevTrack() { Command(22); }
    void SelectAll(int artist, int album) { Command(23, {artist, album}); }
    void NextAlbum() { Command(24); }
    void PrevAlbum() { Command(25); }
    void AddFile(int artist, int album, const std::string& path) { Command(1, {artist, album}, &path); }
    void RemoveFile(const std::string& path) { Command(2, {}, &path); }
    void PlayFile(const std::string& path) { Command(6, {}, &path); }
    void SetCatalog(int catalog);
    // Outputs unchanged without a reply.
    void GetPlayState(int& state, int& index);

    // Queries.
    void LoadArtists();
    void LoadAlbums(int artist);
    void LoadAlbumFiles(int artist, int album);
    void LoadSelected(int device);
    void LoadDevices();
    void LoadCatalogs();
    void FilterArtists();

    // The current artist/album: the records or null.
    CRemoteArtist* CurArtist();
    CRemoteAlbum* CurAlbum();

    int m_nListType = 0;
    std::string m_sGenreFilter;
    std::vector<CRemoteFile> m_arSelected;
    std::vector<std::unique_ptr<CRemoteDevice>> m_arDevices;
    int m_nCurDevice = 0;
    int m_nCurCatalog = 0;
    std::vector<std::string> m_arCatalogs;
    std::vector<CRemoteArtist*> m_arShownArtists;
    std::vector<std::unique_ptr<CRemoteArtist>> m_arArtists;
    int m_nCurArtist = 0;
    int m_nCurAlbum = 0;

private:
    void BeginRequest(int32_t code);
    // Sends the request to the shell; a query's reply waits for OpenReply.
    void SendRequest(bool query);
    // The reply after its header; null when there is none.
    ndx::CArchiveReader* OpenReply();
    void EndRequest();
    void Command(int32_t sub, std::initializer_list<int32_t> ints = {}, const std::string* text = nullptr);
    bool ReadFiles(ndx::CArchiveReader& in, std::vector<CRemoteFile>& out);

    std::unique_ptr<MusicCarrier> carrier_;
    ndx::CArchiveReader* reply_ = nullptr;  // the carrier's reply, until OpenReply
    std::unique_ptr<ndx::CArchiveReader> noPayload_;  // a reply that ends after its header
    std::string request_;
    std::unique_ptr<ndx::CArchiveWriter> writer_;
};

} // namespace ndxweb
