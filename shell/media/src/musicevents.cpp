// The music events with their parameters and the gallery upload of a started track, and the
// play order of an output device: in turn, or shuffled in blocks of 1000 from one
// process-wide generator.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <random>

#include "app/mainframe.h"
#include "media/musicprovider.h"
#include "plat/base/text.h"
#include "plat/registry/profile.h"

// --- the shuffle generator -----------------------------------------------------------------

namespace {

// 15 bits a draw from a linear congruential sequence; seeded once per run (the order differs
// from one start to the next) unless a seed was given.
struct ShuffleGenerator {
    std::mutex lock;
    bool seeded = false;
    uint32_t state = 0;
};

ShuffleGenerator& Generator() {
    static ShuffleGenerator g;
    return g;
}

constexpr int kShuffleBlock = 1000;

}  // namespace

void SeedMusicShuffle(uint32_t seed) {
    ShuffleGenerator& g = Generator();
    std::lock_guard<std::mutex> l(g.lock);
    g.state = seed;
    g.seeded = true;
}

int DrawMusicShuffle() {
    ShuffleGenerator& g = Generator();
    std::lock_guard<std::mutex> l(g.lock);
    if (!g.seeded) {
        std::random_device rd;
        const auto now = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        g.state = rd() ^ static_cast<uint32_t>(now) ^ static_cast<uint32_t>(now >> 32);
        g.seeded = true;
    }
    g.state = g.state * 214013u + 2531011u;
    return static_cast<int>((g.state >> 16) & 0x7FFF);
}

// --- play order ------------------------------------------------------------------------------

void CDeviceRec::ExtendShuffleOrder() {
    const int files = GetFileCount();
    const int have = static_cast<int>(m_aShuffle.size());
    if (have >= files) return;
    const int end = std::max(kShuffleBlock, (files + kShuffleBlock - 1) / kShuffleBlock * kShuffleBlock);
    const int base = have;
    for (int index = base; index < end; ++index) m_aShuffle.push_back({index, false});
    // The new entries in a random order: entry k swaps with entry r mod (k + 1), r drawn in
    // 15-bit pieces joined on until they cover k + 1.
    for (int k = 1; k < end - base; ++k) {
        uint64_t r = static_cast<uint64_t>(DrawMusicShuffle());
        uint64_t range = 0x8000;
        while (range < static_cast<uint64_t>(k) + 1) {
            r = (r << 15) | static_cast<uint64_t>(DrawMusicShuffle());
            range <<= 15;
        }
        const auto j = static_cast<int>(r % (static_cast<uint64_t>(k) + 1));
        std::swap(m_aShuffle[static_cast<size_t>(base + k)], m_aShuffle[static_cast<size_t>(base + j)]);
    }
}

int CDeviceRec::GetFirstIndex() {
    const int files = GetFileCount();
    if (!m_bShuffle) return files > 0 ? 0 : -1;
    for (CShuffleRec& e : m_aShuffle) e.m_bPlayed = false;
    ExtendShuffleOrder();
    for (CShuffleRec& e : m_aShuffle)
        if (e.m_nIndex < files) {
            e.m_bPlayed = true;
            return e.m_nIndex;
        }
    return -1;
}

int CDeviceRec::GetNextIndex(int current) {
    const int files = GetFileCount();
    if (files <= 0) return -1;
    if (!m_bShuffle) {
        if (current < 0) return 0;
        if (current < files - 1) return current + 1;
        return m_bRepeat ? 0 : -1;
    }
    ExtendShuffleOrder();
    const auto size = static_cast<int>(m_aShuffle.size());
    auto firstPlayable = [&]() -> int {
        for (const CShuffleRec& e : m_aShuffle)
            if (e.m_nIndex < files) return e.m_nIndex;
        return -1;
    };
    if (current == -1) return firstPlayable();
    int at = 0;
    for (int k = 0; k < size; ++k)
        if (m_aShuffle[static_cast<size_t>(k)].m_nIndex == current) {
            at = k;
            break;
        }
    auto take = [&](int from) -> int {
        for (int k = from; k < size; ++k) {
            CShuffleRec& e = m_aShuffle[static_cast<size_t>(k)];
            if (e.m_nIndex >= files || (!m_bRepeat && e.m_bPlayed)) continue;
            if (!m_bRepeat) e.m_bPlayed = true;
            return e.m_nIndex;
        }
        return -1;
    };
    if (const int next = take(at + 1); next >= 0) return next;
    if (const int next = take(0); next >= 0) return next;
    return m_bRepeat ? firstPlayable() : -1;
}

int CDeviceRec::GetPrevIndex(int current) {
    if (m_bShuffle) return GetNextIndex(current);
    const int files = GetFileCount();
    if (files <= 0) return -1;
    // An index the selection no longer holds gives one that it does not hold either: the
    // caller's index check ends the command without playing.
    if (current > 0) return current - 1;
    return m_bRepeat ? files - 1 : -1;
}

// --- events --------------------------------------------------------------------------------

bool CMusicDataProvider::FireEvent(int event, _CDataRec* rec, int64_t length, int64_t position) {
    try {
        auto* file = dynamic_cast<CMusicFileRec*>(rec);
        // A started track goes to the gallery service when the user wants that; disc tracks
        // never do. The running upload ends first.
        if (event == 302 && file && file->m_sDrive.empty() && plat::appProfile().getInt("Settings", "SendVurerEduz", 0) == 1 &&
            m_galleryThread.WaitForUpload()) {
            m_galleryThread.SetTrack("", file);
            m_galleryThread.StartWorker();
        }
        if (!m_events) return false;
        std::vector<CParamValue> values;
        auto add = [&](const char* name, std::string value, int type = ptString) {
            values.push_back({name, std::move(value), type});
        };
        if (rec && NowPlaying()) {
            add("musicArtist", rec->FormatText("[%artist%]", 0));
            add("musicAlbum", rec->FormatText("[%album%]", 0));
            add("musicTrack", rec->FormatText("[%filename%]", 0));
            if (m_pDevice) add("musicDevice", m_pDevice->m_sName);
            if (file) add("playFile", file->m_sFile);
            // The drive the disc commands read: the setting, else the first optical drive.
            add("cdDrive", CDDriveSetting());
        }
        add("playLength", plat::strprintf("%ld", static_cast<long>(length)), ptInt);
        add("playPosition", plat::strprintf("%ld", static_cast<long>(position)), ptInt);
        return m_events(4, event, values);
    } catch (const std::exception& e) {
        if (CMainFrame* f = MusicFrame()) f->LogMessage(std::string("Music: event: ") + e.what());
        return false;
    } catch (...) {
        return false;
    }
}
