#pragma once
#include <atomic>
// The CD ripping job: one track read into a WAVE file on the copy thread, then delivered
// as WAVE, encoded to MP3 (libmp3lame, ID3v2.4 and ID3v1 tags) or to WMA (a GStreamer
// pipeline, ASF attributes), with progress and one end message posted to the caller.
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "discmeta/cdaccess.h"
#include "thread/thinthread.h"

typedef struct _GstElement GstElement;

namespace discmeta {

struct CopyJob {
    std::string m_sDrive;
    int m_nTrack = 0;  // 1 for the first track
    std::string m_sDestPath;
    int m_nFormat = 0;  // 0 WAVE, 1 WMA, 2 MP3
    int m_nBitRate = 0;
    std::string m_sArtist, m_sAlbum, m_sTitle, m_sGenre, m_sYear;
    int32_t m_hNotifyWnd = 0;
    uint32_t m_nNotifyMsg = 0;
};

// The ripped WAVE file: a 46-byte header (18-byte fmt chunk) and the raw sectors.
class CWaveWriter {
public:
    static constexpr int kHeaderBytes = 46;
    explicit CWaveWriter(std::FILE* file);
    bool Write(const void* data, size_t bytes);
    // The 46-byte header for the sample bytes written so far, at the file's position.
    bool WriteHeader();
    // Writes the header for what was written and closes the file; false when any write failed.
    bool Close();
    uint32_t BytesWritten() const { return m_nBytesWritten; }
    static std::string Header(uint32_t sampleBytes);

private:
    std::FILE* m_pFile;
    uint32_t m_nBytesWritten = 0;
    bool m_bFailed = false;
};

// The ID3v1 tag appended to an MP3, and its genre index (255 when unknown).
std::string id3v1Tag(const std::string& title, const std::string& artist, const std::string& album,
                     const std::string& year, int track, const std::string& genre);
int id3v1Genre(const std::string& genre);

// Encoding progress: wParam halves of the encode phase (see the job).
uint32_t encodeProgress(int64_t wavBytes, int64_t outBytes);

class CCDCopyThread : public ndx::CThinThread {
public:
    CCDCopyThread() = default;
    ~CCDCopyThread() override;

    // Stores the job and starts the worker; false while a job runs.
    bool StartJob(const CopyJob& job);
    // Raises the stop flag and stops a running encode.
    void StopEncoding();
    // The private folder of the temporary files (created 0700 on first use).
    std::string TempFolder();

    // One encode of a WAVE file; false when the encoder could not be built or failed.
    bool EncodeMP3(const std::string& source, const std::string& output);
    bool EncodeWMA(const std::string& source, const std::string& output);

    // The ripping read loop: the track's sectors from startSecond on, lengthSeconds of them
    // (0: to the track's end), into the sink in blocks of 260 sectors with a progress
    // message before each block is written, until the stop flag is raised. A start past
    // the track's end reads from its start; a length past it reads to its end. The sample
    // bytes written; -1 without a table of contents, for a track that is not an audio
    // track of the disc, or when a read or write failed.
    int64_t ReadRange(CCDDrive& drive, int track, int startSecond, int lengthSeconds, CWaveWriter& sink);
    int64_t ReadTrack(CCDDrive& drive, int track, CWaveWriter& sink) { return ReadRange(drive, track, 0, 0, sink); }

protected:
    void DoWork() override;
    void OnThreadEnd() override;

private:
    void post(uint64_t wParam, int64_t lParam);
    void run();
    bool finishMp3(const std::string& output);

    CopyJob m_Job;
    std::atomic<bool> m_bEnded{false};  // the job's end was posted; the worker is about to exit
    std::mutex m_Lock;  // guards m_pGraph against StopEncoding
    GstElement* m_pGraph = nullptr;  // the running WMA encode: its pipeline, stopped through its bus
    std::string m_sTempFolder;
};

} // namespace discmeta
