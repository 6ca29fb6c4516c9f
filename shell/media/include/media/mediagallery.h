#pragma once
// The workers that send a played movie or music track with its cover to the gallery
// service. One upload per start: the worker scales the cover to at most 160 pixels wide,
// encodes it as a JPEG and makes one call, then ends.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "thread/thinthread.h"

namespace plat {
class Image;
namespace net {
class CancelToken;
}
}  // namespace plat
namespace UserMedia {
class CUserMediaT;
}
class CMusicFileRec;

class CGalleryThread : public ndx::CThinThread {
public:
    // How long a new start waits for the running upload, and a stop for the worker's end.
    static constexpr int kWaitLimitMs = 20000;
    static constexpr int kCoverWidth = 160;
    static constexpr int kJpegQuality = 80;

    CGalleryThread();
    ~CGalleryThread() override;

    // Cancels a running upload and waits for the worker's end (at most kWaitLimitMs on the
    // suite clock); true when no worker runs afterwards.
    bool StopUpload();
    // Waits for a running upload to end (at most kWaitLimitMs, then it is cancelled) and
    // stops its worker; true when no worker runs afterwards. Fields may be set after it.
    bool WaitForUpload();
    // Starts a worker for one upload of the fields as they are (below-normal priority).
    bool StartWorker();

    std::string m_sUser;
    // The cover; the worker keeps its own reference while it runs.
    std::shared_ptr<const plat::Image> m_pImage;
    std::atomic<bool> m_bUploading{false};  // a worker was started and has not ended

protected:
    void DoWork() override;
    void OnThreadEnd() override;
    // Whether the fields make an upload (there is a cover of non-zero width already).
    virtual bool HasUpload() const = 0;
    // The service call with the JPEG bytes.
    virtual void Send(UserMedia::CUserMediaT& client, const std::vector<uint8_t>& jpeg) = 0;

private:
    std::unique_ptr<plat::net::CancelToken> m_pCancel;  // the running worker's, replaced per start
};

// The worker that sends a played music track.
class CMusicGalleryThread : public CGalleryThread {
public:
    ~CMusicGalleryThread() override;
    // The user text, the track's artist, album, title and cover for the next upload.
    void SetTrack(const std::string& user, CMusicFileRec* rec);
    // Waits for a running upload, takes the track and starts the worker.
    bool StartUpload(const std::string& user, CMusicFileRec* rec);

    std::string m_sArtist;
    std::string m_sAlbum;
    std::string m_sTrack;

protected:
    // Artist, album and title may be empty.
    bool HasUpload() const override { return true; }
    void Send(UserMedia::CUserMediaT& client, const std::vector<uint8_t>& jpeg) override;
};
