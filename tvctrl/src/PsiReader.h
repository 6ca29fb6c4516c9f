#pragma once
// Reads the broadcast tables of the tuned multiplex (PAT, PMT, ATSC virtual channel
// tables, DVB NIT and SDT) on a worker thread of its own and turns them into channel
// records, the first program's numbers and its video and audio streams.
//
// Hand-over: the worker fills the results, then sets the done flag and the done event.
// The control's thread reads the results only while the done flag is set.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "plat/base/sync.h"
#include "plat/media/tuner.h"

struct _CPsiAudio {
    int32_t nPID = 0;
    std::string sName;
    uint8_t nStreamType = 0;  // as the map table gives it (0x03/0x04 MPEG audio, 0x81/0x06 AC-3)
};

// One virtual channel (ATSC) or service (DVB).
struct _CPsiChannel {
    std::string sLongName;     // UTF-8
    int32_t nMajor = -1;
    int32_t nFrequency = -1;   // kHz
    int32_t nOtherFrequency = -1;
    int32_t nBandwidth = -1;   // MHz
    int32_t nONID = -1;
    std::string sProvider;     // UTF-8
    std::string sShortName;    // UTF-8
    int32_t nMinor = -1;
    int32_t nChannelId = -1;   // ATSC channel TSID, DVB service id
    int32_t nTSID = -1;
    int32_t nSourceId = -1;
    int32_t nETM = -1;
    int32_t nServiceType = -1;
    int32_t nProgram = 0;
};

class CPsiReader {
public:
    CPsiReader();
    ~CPsiReader();
    CPsiReader(const CPsiReader&) = delete;
    CPsiReader& operator=(const CPsiReader&) = delete;

    void BeginRead();
    // Ends a previous worker, empties the channel records and starts a new worker.
    void Start();
    bool WaitDone(int32_t ms);
    // Stops a running read (its table requests end at once) and waits for the worker.
    void Cancel();
    // Empties the results for a new tune; a running read is cancelled first, so nothing
    // is cleared under the worker.
    void Clear();
    bool IsDone() const { return m_bDone.load(std::memory_order_acquire) != 0; }
    // The map table PID the association table gave a program; 0 when it listed none.
    int32_t PmtPidOf(int32_t program) const;
    // The streams of a program whose map table this read collected; false when it has none.
    bool StreamsOf(int32_t program, int32_t* videoPid, int32_t* audioPid) const;
    struct ProgramStreams {
        int32_t nVideoPid = 0;
        uint8_t nVideoType = 0;  // 0x01 MPEG-1, 0x02 MPEG-2 video
        std::vector<_CPsiAudio> aAudio;
    };
    // Every program's streams this read collected.
    const std::map<int32_t, ProgramStreams>& Streams() const { return m_mapStreams; }

    // The worker's body (public for tests that run a read on the calling thread).
    void Run();

    // Section parsers; each reads only inside [s, s + size).
    void ParsePAT(const uint8_t* s, size_t size);
    void ParsePMT(const uint8_t* s, size_t size);
    void ParseTVCT(const uint8_t* s, size_t size) { ParseVCT(s, size, true); }
    void ParseCVCT(const uint8_t* s, size_t size) { ParseVCT(s, size, false); }
    void ParseNIT(const uint8_t* s, size_t size);
    void ParseSDT(const uint8_t* s, size_t size);

    // ---- results ----
    std::vector<std::unique_ptr<_CPsiChannel>> m_aChannels;
    int32_t m_nProgram = 0;
    int32_t m_nPMTPid = 0;
    int32_t m_nVideoPid = 0;
    uint8_t m_nVideoType = 0;
    std::vector<_CPsiAudio> m_aAudio;
    int32_t m_nPatTSID = -1;  // transport stream id of the last association table parsed

    // ---- set before each read ----
    // The transport stream id of the multiplex tuned before (-1: none). Right after a
    // retune its association table can still arrive; the read waits up to
    // m_nStaleWaitMs for one with another id, then takes what comes (two multiplexes may
    // share an id).
    int32_t m_nStaleTSID = -1;
    int32_t m_nStaleWaitMs = 3000;

    int32_t m_nNetworkCode = plat::kNetworkCodeAtscAntenna;
    plat::Ref<plat::Mpeg2Data> m_pSectionReader;

private:
    void ParseVCT(const uint8_t* s, size_t size, bool terrestrial);
    // Reads the association table, skipping one of the multiplex tuned before.
    bool ReadPAT(int32_t timeoutMs);
    // Requests a whole table and hands each section to the parser; false when the
    // request failed or the read was cancelled.
    bool ReadTable(uint16_t pid, uint8_t tableId, int32_t timeoutMs, void (CPsiReader::*parser)(const uint8_t*, size_t));
    void Join();

    // Delivery values of the NIT by transport stream id, for the records the SDT makes.
    struct NitValues {
        int32_t nFrequency = -1, nBandwidth = -1, nOtherFrequency = -1, nONID = -1;
    };
    std::map<int32_t, NitValues> m_mapNit;
    std::map<int32_t, int32_t> m_mapPmtPids;  // program -> PMT PID, every PAT entry
    std::map<int32_t, ProgramStreams> m_mapStreams;  // program -> its map table's streams
    // Takes the map tables of the other programs the section reader already holds.
    void ReadOtherPrograms();
    static void ParseStreams(const uint8_t* s, size_t size, ProgramStreams* out);

    std::atomic<uint8_t> m_bDone{1};
    std::atomic<bool> m_bCancel{false};
    plat::Event m_evDone{true, true};
    std::thread m_worker;
};
