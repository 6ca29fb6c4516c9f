/*
 * Reads a multiplex's tables on a worker thread and turns them into channel records, per-program
 * stream lists and NIT values held in members. Run chooses the tables and their order by network
 * code; ReadTable and ReadPAT fetch sections from m_pSectionReader and hand them to the Parse
 * methods. Where a PMT is wanted the PAT comes first, since it supplies the pid. BeginRead lowers
 * the done state, Start clears old results and launches the worker, and m_bDone and m_evDone tell
 * when it has ended. No lock guards the results here, so read them after that.
 */
#include "PsiReader.h"

#include <algorithm>
#include <chrono>

#include "plat/base/testclock.h"
#include "plat/media/transportinfo.h"

namespace {

// Appends a code point as UTF-8.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        // The lead byte carries the top bits and each further byte six more: U+00E9 becomes C3 A9.
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Table waits follow the suite's clock as the section reader's own time-outs do (the
// steady clock without a test clock).
int64_t NowMs() {
    if (plat::testClockActive()) return plat::clockMilliseconds();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Covers the codes below 0x20, DEL and the range 0x80 to 0x9F; 0xA0, the no-break space, is kept.
bool IsControl(uint32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp < 0xA0); }

// UTF-16 (big-endian) code units to UTF-8; ends at a zero unit, control codes dropped,
// an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const uint8_t* p, size_t units) {
    std::string out;
    for (size_t i = 0; i < units; ++i) {
        uint32_t u = uint32_t(p[2 * i] << 8 | p[2 * i + 1]);
        if (u == 0) break;
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < units) {
            uint32_t lo = uint32_t(p[2 * i + 2] << 8 | p[2 * i + 3]);
            if (lo >= 0xDC00 && lo < 0xE000) {
                // Each half of the pair gives ten bits: D83D DE00 is 0x10000 + (0x3D << 10) +
                // 0x200 = U+1F600. The extra ++i steps over the low half.
                AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                ++i;
                continue;
            }
        }
        if (u >= 0xD800 && u < 0xE000) u = 0xFFFD;
        if (!IsControl(u)) AppendUtf8(out, u);
    }
    return out;
}

// One uncompressed segment of an ATSC multiple string: mode 0x3F is UTF-16, modes up to
// 0x33 select the Unicode page of each byte. Other modes and compressed text give "".
std::string AtscSegmentToUtf8(uint8_t compression, uint8_t mode, const uint8_t* p, size_t n) {
    if (compression != 0) return {};
    // An odd last byte is dropped by the division.
    if (mode == 0x3F) return Utf16ToUtf8(p, n / 2);
    if (mode > 0x33) return {};
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        // The mode is the high byte of the code point: mode 0x04 with byte 0x10 is U+0410. A zero
        // is skipped here and does not end the text, unlike in Utf16ToUtf8.
        uint32_t cp = uint32_t(mode) << 8 | p[i];
        if (cp != 0 && !IsControl(cp)) AppendUtf8(out, cp);
    }
    return out;
}

// Descriptor bytes taken as text up to the first zero byte (ISO 8859-1).
std::string DescriptorText(const uint8_t* p, size_t n) {
    std::string out;
    for (size_t i = 0; i < n && p[i]; ++i)
        if (!IsControl(p[i])) AppendUtf8(out, p[i]);
    return out;
}

// Joins the parts with single spaces; an empty part adds nothing, so no stray space appears.
void AppendName(std::string& name, const std::string& part) {
    if (part.empty()) return;
    if (!name.empty()) name += ' ';
    name += part;
}

} // namespace

CPsiReader::CPsiReader() = default;

CPsiReader::~CPsiReader() {
    // The worker uses this object, and destroying a joinable std::thread ends the process, so it
    // must be joined first.
    Cancel();
}

void CPsiReader::BeginRead() {
    // A worker still running from an earlier read would write what this read is about
    // to hand out: it ends first.
    Cancel();
    // Lowered after the old worker has been joined; otherwise its closing store and set could mark
    // the new read as finished.
    m_bDone.store(0, std::memory_order_release);
    m_evDone.reset();
}

void CPsiReader::Start() {
    // Waits for an old worker without cancelling it, because the containers cleared below are the
    // ones it writes. The done state is not touched here: BeginRead has to lower it beforehand.
    Join();
    m_aChannels.clear();
    m_mapNit.clear();
    m_mapPmtPids.clear();
    m_mapStreams.clear();
    m_nPatTSID = -1;
    m_bCancel = false;
    try {
        m_worker = std::thread([this] { Run(); });
    } catch (...) {
        // No worker will run, so the read is reported as finished with empty lists; otherwise a
        // caller in WaitDone would wait for nothing.
        m_bDone.store(1, std::memory_order_release);
        m_evDone.set();
    }
}

bool CPsiReader::WaitDone(int32_t ms) {
    return m_evDone.wait(ms);
}

// Ends a running worker early and waits for it. After the call no worker exists and the cancel
// flag is down again, so a later read is not stopped by it.
void CPsiReader::Cancel() {
    if (!m_worker.joinable()) return;
    if (!IsDone()) {
        // The flag goes up before the requests are cancelled, so that a worker woken from getTable
        // finds it set and parses nothing more.
        m_bCancel = true;
        if (m_pSectionReader) m_pSectionReader->cancelRequests();
    }
    Join();
    m_bCancel = false;
}

void CPsiReader::Join() {
    if (m_worker.joinable()) m_worker.join();
}

void CPsiReader::Clear() {
    // The worker must be gone before its containers are emptied.
    Cancel();
    m_aChannels.clear();
    m_mapNit.clear();
    m_mapPmtPids.clear();
    m_mapStreams.clear();
    m_nProgram = 0;
    // Run takes a PMT pid of 0 to mean that no program was found. Start leaves this pid and
    // m_nProgram as they are.
    m_nPMTPid = 0;
}

// Waits up to timeoutMs for the table and runs the parser on each non-empty section. False means
// cancelled or failed, and the parser has then not run.
bool CPsiReader::ReadTable(uint16_t pid, uint8_t tableId, int32_t timeoutMs,
                           void (CPsiReader::*parser)(const uint8_t*, size_t)) {
    if (m_bCancel) return false;
    std::vector<plat::ts::Bytes> sections;
    if (plat::failed(m_pSectionReader->getTable(pid, tableId, timeoutMs, &sections))) return false;
    // Checked again because the cancel may have come during the wait.
    if (m_bCancel) return false;
    for (const plat::ts::Bytes& s : sections)
        if (!s.empty()) (this->*parser)(s.data(), s.size());
    return true;
}

// Without a stale id this is a plain table read. With one, a PAT that still carries the id of the
// multiplex tuned before is thrown away and read again, until another id arrives or the stale
// period is over.
bool CPsiReader::ReadPAT(int32_t timeoutMs) {
    if (m_nStaleTSID < 0) return ReadTable(0x0000, 0x00, timeoutMs, &CPsiReader::ParsePAT);
    const int64_t start = NowMs();
    const int64_t deadline = start + timeoutMs;
    // From here on even the old id is accepted, since the new multiplex may really have the same
    // one. With a timeout of 10000 and a stale wait of 3000, an old id is refused after 1 s and
    // taken after 3 s.
    const int64_t staleUntil = start + std::min(timeoutMs, m_nStaleWaitMs);
    while (!m_bCancel) {
        const int64_t now = NowMs();
        if (now >= deadline) return false;
        const int64_t left = deadline - now;
        std::vector<plat::ts::Bytes> sections;
        if (plat::failed(m_pSectionReader->getTable(0x0000, 0x00, int32_t(std::max<int64_t>(1, left)), &sections)))
            return false;
        if (m_bCancel) return false;
        // Stays -1 when no section reaches eight bytes; that differs from any stale id, so the
        // wait ends.
        int32_t tsid = -1;
        for (const plat::ts::Bytes& s : sections)
            if (s.size() >= 8) tsid = s[3] << 8 | s[4];
        if (tsid != m_nStaleTSID || NowMs() >= staleUntil) {
            for (const plat::ts::Bytes& s : sections)
                if (!s.empty()) ParsePAT(s.data(), s.size());
            return true;
        }
        // Still the multiplex tuned before: forget what was collected and wait for more.
        m_pSectionReader->cancelRequests();
    }
    return false;
}

void CPsiReader::Run() {
    // Start does not reset these three, so the worker does it before any table can fill them.
    m_aAudio.clear();
    m_nVideoPid = 0;
    m_nVideoType = 0;
    try {
        if (m_pSectionReader) {
            switch (m_nNetworkCode) {
            case plat::kNetworkCodeAtscAntenna:
                ReadPAT(10000);
                // The results of the reads are not checked; the pid decides. Without one there is
                // no PMT to ask for, and the break leads straight to the done signal.
                if (m_nPMTPid == 0 || m_bCancel) break;
                ReadTable(0x1FFB, 0xC8, 6000, &CPsiReader::ParseTVCT);
                ReadTable(uint16_t(m_nPMTPid), 0x02, 6000, &CPsiReader::ParsePMT);
                ReadOtherPrograms();
                break;
            case plat::kNetworkCodeAtscCable:
                // Cable needs no PAT here: the channel table has a fixed pid, and no PMT is read.
                ReadTable(0x1FFB, 0xC9, 5000, &CPsiReader::ParseCVCT);
                break;
            default:
                ReadPAT(20000);
                if (m_nPMTPid == 0 || m_bCancel) break;
                ReadTable(uint16_t(m_nPMTPid), 0x02, 5000, &CPsiReader::ParsePMT);
                // The NIT must precede the SDT: ParseSDT creates the channel records and fills
                // their frequency, bandwidth and network id from m_mapNit.
                ReadTable(0x0010, 0x40, 12000, &CPsiReader::ParseNIT);
                ReadTable(0x0011, 0x42, 5000, &CPsiReader::ParseSDT);
                // A PMT that arrives in this second pass replaces the video and audio values of
                // the first.
                ReadTable(uint16_t(m_nPMTPid), 0x02, 5000, &CPsiReader::ParsePMT);
                ReadOtherPrograms();
                break;
            }
        }
    } catch (...) {
    }
    // Reached after an exception too, so a waiter is always released. The flag is stored before
    // the event is set, so whoever the event wakes finds it raised; release order makes the
    // results written above visible to a reader that loads it with acquire.
    m_bDone.store(1, std::memory_order_release);
    m_evDone.set();
}

void CPsiReader::ParsePAT(const uint8_t* s, size_t size) {
    // One program entry and the CRC must fit.
    if (size < 16) return;
    m_nPatTSID = s[3] << 8 | s[4];
    m_nProgram = s[8] << 8 | s[9];
    // A pid has 13 bits, the upper three of the byte pair being reserved: E1 00 is pid 0x100.
    m_nPMTPid = (s[10] & 0x1F) << 8 | s[11];
    // Entries are four bytes from offset 8, and the last four bytes are the CRC. A 20-byte section
    // gives entries at 8 and 12. The map grows over all sections of the table.
    for (size_t i = 8; i + 4 <= size - 4; i += 4) m_mapPmtPids[s[i] << 8 | s[i + 1]] = (s[i + 2] & 0x1F) << 8 | s[i + 3];
}

// Gives 0 for a program the PAT did not list.
int32_t CPsiReader::PmtPidOf(int32_t program) const {
    auto it = m_mapPmtPids.find(program);
    return it == m_mapPmtPids.end() ? 0 : it->second;
}

// Either pointer may be null. For an unknown program the outputs stay untouched; for a known one
// the audio pid is that of the first audio stream, or 0 without any.
bool CPsiReader::StreamsOf(int32_t program, int32_t* videoPid, int32_t* audioPid) const {
    auto it = m_mapStreams.find(program);
    if (it == m_mapStreams.end()) return false;
    if (videoPid) *videoPid = it->second.nVideoPid;
    if (audioPid) *audioPid = it->second.aAudio.empty() ? 0 : it->second.aAudio.front().nPID;
    return true;
}

void CPsiReader::ReadOtherPrograms() {
    // The section reader collects every program's map table in the pass that brought the
    // association table: those already whole are taken without waiting.
    for (const auto& [program, pid] : m_mapPmtPids) {
        if (m_bCancel) return;
        // Program 0 points to the network table rather than to a PMT, and programs already in
        // m_mapStreams, such as the one ParsePMT stored, need no second parse.
        if (program == 0 || pid == 0 || m_mapStreams.count(program)) continue;
        std::vector<plat::ts::Bytes> sections;
        // The zero timeout makes this a pick-up of what is there. Only S_OK counts, so other
        // success codes are passed over as well.
        if (m_pSectionReader->getTable(uint16_t(pid), 0x02, 0, &sections) != plat::S_OK || m_bCancel) continue;
        for (const plat::ts::Bytes& sec : sections)
            if (sec.size() >= 5 && (sec[3] << 8 | sec[4]) == program) ParseStreams(sec.data(), sec.size(), &m_mapStreams[program]);
    }
}

// Parses into a local first, then publishes it twice: as the current streams and under the
// section's program number. A section that is too short empties the current streams but leaves the
// map alone.
void CPsiReader::ParsePMT(const uint8_t* s, size_t size) {
    ProgramStreams streams;
    ParseStreams(s, size, &streams);
    m_nVideoPid = streams.nVideoPid;
    m_nVideoType = streams.nVideoType;
    // Copied, not moved, because the map entry below takes over the whole structure.
    m_aAudio = streams.aAudio;
    if (size >= 16) m_mapStreams[s[3] << 8 | s[4]] = std::move(streams);
}

void CPsiReader::ParseStreams(const uint8_t* s, size_t size, ProgramStreams* out) {
    std::vector<_CPsiAudio>& audio = out->aAudio;
    int32_t& video = out->nVideoPid;
    audio.clear();
    video = 0;
    out->nVideoType = 0;
    if (size < 16) return;
    const size_t end = size - 4;  // the CRC
    // The stream loop begins after the program descriptors, whose 12-bit length stands in bytes 10
    // and 11.
    size_t pos = 12 + size_t((s[10] & 0x0F) << 8 | s[11]);
    while (pos + 5 <= end) {
        const uint8_t type = s[pos];
        const int32_t pid = (s[pos + 1] & 0x1F) << 8 | s[pos + 2];
        const size_t infoLength = size_t((s[pos + 3] & 0x0F) << 8 | s[pos + 4]);
        const size_t dEnd = pos + 5 + infoLength;
        // An entry running into the CRC ends the parse; streams found before it are kept.
        if (dEnd > end) return;
        if (type == 0x01 || type == 0x02) {
            // With several video streams the last one wins.
            video = pid;
            out->nVideoType = type;
        } else if (type == 0x03 || type == 0x04 || type == 0x06 || type == 0x81) {
            _CPsiAudio a;
            a.nPID = pid;
            a.nStreamType = type;
            // Each descriptor is a tag, a length and that many bytes. A language of "eng" followed
            // by a registration of "AC-3" gives the name "eng AC-3".
            for (size_t d = pos + 5; d + 2 <= dEnd;) {
                const uint8_t tag = s[d], len = s[d + 1];
                if (d + 2 + len > dEnd) break;
                const uint8_t* p = s + d + 2;
                if (tag == 0x0A && len >= 3) AppendName(a.sName, DescriptorText(p, 3));
                else if (tag == 0x05 || tag == 0x6A) AppendName(a.sName, DescriptorText(p, len));
                d += 2 + len;
            }
            audio.push_back(std::move(a));
        }
        pos = dEnd;
    }
}

// Merges one section of the terrestrial or cable channel table into m_aChannels. Each entry has 32
// fixed bytes plus descriptors; one that does not fit ends the parse, with the channels before it
// kept.
void CPsiReader::ParseVCT(const uint8_t* s, size_t size, bool terrestrial) {
    if (size < 14) return;
    const size_t end = size - 4;  // the CRC
    const int count = s[9];
    size_t pos = 10;
    for (int i = 0; i < count; ++i) {
        if (size - pos < 7 || pos + 32 > end) return;
        const uint8_t* e = s + pos;
        const size_t dEnd = pos + 32 + size_t((e[30] & 0x03) << 8 | e[31]);
        if (dEnd > end) return;
        // Major and minor are ten bits each, packed over three bytes: F0 1C 01 is major 7, minor
        // 1.
        const int32_t minor = (e[15] & 0x03) << 8 | e[16];

        _CPsiChannel* rec = nullptr;
        std::unique_ptr<_CPsiChannel> fresh;
        // A channel already listed under this minor number is updated in place, so a repeated
        // section adds no duplicate.
        for (auto& c : m_aChannels)
            if (c->nMinor == minor) rec = c.get();
        if (!rec) {
            fresh = std::make_unique<_CPsiChannel>();
            rec = fresh.get();
        }
        rec->nMajor = (e[14] & 0x0F) << 6 | e[15] >> 2;
        rec->nMinor = minor;
        rec->nProgram = e[24] << 8 | e[25];
        rec->nSourceId = e[28] << 8 | e[29];
        rec->nETM = e[26] >> 6;
        if (terrestrial) rec->nChannelId = e[22] << 8 | e[23];
        // The fixed name field holds seven UTF-16 units. An existing name is not overwritten.
        if (rec->sShortName.empty()) rec->sShortName = Utf16ToUtf8(e, 7);

        int examined = 0;
        for (size_t d = pos + 32; d + 2 <= dEnd;) {
            // A terrestrial entry has at most ten descriptors examined; a cable entry has no such
            // limit.
            if (terrestrial && examined++ >= 10) break;
            const uint8_t tag = s[d], len = s[d + 1];
            if (d + 2 + len > dEnd) break;
            if (tag == 0xA0 && len >= 1) {
                // Multiple string structure.
                const size_t mEnd = d + 2 + len;
                size_t m = d + 2;
                const int strings = s[m++];
                for (int k = 0; k < strings && m + 4 <= mEnd; ++k) {
                    const int segments = s[m + 3];
                    // Steps over the three-byte language code and the segment count.
                    m += 4;
                    for (int g = 0; g < segments; ++g) {
                        if (m + 3 > mEnd) break;
                        const uint8_t compression = s[m], mode = s[m + 1], n = s[m + 2];
                        // Moving m to the end also stops the loop over the strings, as no further
                        // header fits.
                        if (m + 3 + n > mEnd) { m = mEnd; break; }
                        // A segment that cannot be decoded gives an empty text, so the next one is
                        // tried; the first text found stays.
                        if (rec->sLongName.empty()) rec->sLongName = AtscSegmentToUtf8(compression, mode, s + m + 3, n);
                        m += 3 + n;
                    }
                }
            }
            d += 2 + len;
        }

        if (fresh) {
            // Keeps the list in ascending minor order: 3 goes between 2 and 4. A new record with
            // minor 0 is not inserted and is freed with fresh.
            if (minor != 0) {
                auto at = std::find_if(m_aChannels.begin(), m_aChannels.end(),
                                       [minor](const auto& c) { return c->nMinor > minor; });
                m_aChannels.insert(at, std::move(fresh));
            }
        }
        pos = dEnd;
    }
    // Additional descriptors follow: channels without a long name take their short name.
    if (size - pos > 6)
        for (auto& c : m_aChannels)
            if (c->sLongName.empty()) c->sLongName = c->sShortName;
}

void CPsiReader::ParseNIT(const uint8_t* s, size_t size) {
    if (size < 16) return;
    const size_t end = size - 4;
    auto delivery = [this](const uint8_t* d, uint8_t len, NitValues& into) {
        if (len < 7) return;  // frequency, bandwidth, constellation and the flags byte
        const uint32_t f = uint32_t(d[2]) << 24 | uint32_t(d[3]) << 16 | uint32_t(d[4]) << 8 | d[5];
        // The descriptor counts in 10 Hz steps, so dividing by 100 gives kHz: 50000000 becomes
        // 500000, which is 500 MHz.
        into.nFrequency = int32_t(f / 100);
        // The codes 0 to 3 stand for 8, 7, 6 and 5 MHz.
        into.nBandwidth = 8 - ((d[6] >> 5) & 3);
        into.nOtherFrequency = d[8] & 1;
        for (auto& c : m_aChannels) {
            c->nFrequency = into.nFrequency;
            c->nBandwidth = into.nBandwidth;
            c->nOtherFrequency = into.nOtherFrequency;
        }
    };
    // Returns false when a descriptor overruns its loop, and the caller then gives up the section,
    // since the offsets after it cannot be relied on.
    auto walk = [&](size_t from, size_t to, NitValues& into) {
        for (size_t d = from; d + 2 <= to;) {
            const uint8_t tag = s[d], len = s[d + 1];
            if (d + 2 + len > to) return false;
            if (tag == 0x5A) delivery(s + d, len, into);
            d += 2 + len;
        }
        return true;
    };
    size_t pos = 10 + size_t((s[8] & 0x0F) << 8 | s[9]);
    if (pos + 2 > end) return;
    NitValues network;
    if (!walk(10, pos, network)) return;
    pos += 2;  // transport stream loop length
    while (size - pos > 6 && pos + 6 <= end) {
        const int32_t tsid = s[pos] << 8 | s[pos + 1];
        const int32_t onid = s[pos + 2] << 8 | s[pos + 3];
        const size_t dEnd = pos + 6 + size_t((s[pos + 4] & 0x0F) << 8 | s[pos + 5]);
        if (dEnd > end) return;
        NitValues& v = m_mapNit[tsid];
        // Values from the network loop are a default, with -1 meaning not set. They go in before
        // the stream's own descriptors are walked, so a delivery descriptor there replaces them.
        if (network.nFrequency != -1 && v.nFrequency == -1) {
            v.nFrequency = network.nFrequency;
            v.nBandwidth = network.nBandwidth;
            v.nOtherFrequency = network.nOtherFrequency;
        }
        v.nONID = onid;
        for (auto& c : m_aChannels) c->nONID = onid;
        if (!walk(pos + 6, dEnd, v)) return;
        pos = dEnd;
    }
}

// Adds or updates one record per service, matched on the service id. New records go to the end, in
// the order of arrival.
void CPsiReader::ParseSDT(const uint8_t* s, size_t size) {
    if (size < 15) return;
    const size_t end = size - 4;
    // Network order: the id a tune request carries.
    const int32_t tsid = s[3] << 8 | s[4];
    const int32_t sdtOnid = s[8] << 8 | s[9];
    size_t pos = 11;
    while (pos + 5 <= end) {
        const int32_t sid = s[pos] << 8 | s[pos + 1];
        const size_t dEnd = pos + 5 + size_t((s[pos + 3] & 0x0F) << 8 | s[pos + 4]);
        if (dEnd > end) return;

        _CPsiChannel* rec = nullptr;
        for (auto& c : m_aChannels)
            if (c->nChannelId == sid) rec = c.get();
        if (!rec) {
            auto fresh = std::make_unique<_CPsiChannel>();
            // A new record first borrows the tuning values of the first one, as all services of
            // this table share a multiplex.
            if (!m_aChannels.empty()) {
                const _CPsiChannel& first = *m_aChannels.front();
                fresh->nFrequency = first.nFrequency;
                fresh->nOtherFrequency = first.nOtherFrequency;
                fresh->nBandwidth = first.nBandwidth;
                fresh->nONID = first.nONID;
            }
            // The NIT came before any record: its values for this multiplex apply.
            auto nit = m_mapNit.find(tsid);
            if (nit != m_mapNit.end()) {
                if (nit->second.nFrequency != -1) {
                    fresh->nFrequency = nit->second.nFrequency;
                    fresh->nOtherFrequency = nit->second.nOtherFrequency;
                    fresh->nBandwidth = nit->second.nBandwidth;
                }
                if (nit->second.nONID != -1) fresh->nONID = nit->second.nONID;
            }
            // The network id comes from the NIT if known, else from the first record, and last
            // from this section's own header.
            if (fresh->nONID == -1) fresh->nONID = sdtOnid;
            rec = fresh.get();
            m_aChannels.push_back(std::move(fresh));
        }
        rec->nChannelId = sid;
        rec->nTSID = tsid;
        // In DVB the service id equals the program number in the PAT.
        rec->nProgram = sid;

        for (size_t d = pos + 5; d + 2 <= dEnd;) {
            const uint8_t tag = s[d], len = s[d + 1];
            if (d + 2 + len > dEnd) break;
            if (tag == 0x48 && len >= 2) {
                const uint8_t* p = s + d + 2;
                const size_t pEnd = len;
                rec->nServiceType = p[0];
                const size_t provLen = p[1];
                // Layout: type, provider length, provider, name length, name. With a provider of 3
                // bytes the name length is p[5] and the name starts at p + 6. Each length is
                // checked before the bytes it covers are read.
                if (2 + provLen <= pEnd) {
                    if (rec->sProvider.empty()) rec->sProvider = plat::dvbTextToUtf8(p + 2, provLen);
                    if (2 + provLen + 1 <= pEnd) {
                        const size_t nameLen = p[2 + provLen];
                        if (3 + provLen + nameLen <= pEnd && rec->sLongName.empty())
                            rec->sLongName = plat::dvbTextToUtf8(p + 3 + provLen, nameLen);
                    }
                }
            }
            d += 2 + len;
        }
        pos = dEnd;
    }
}
