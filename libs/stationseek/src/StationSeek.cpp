/*
 * Implements the exported functions on top of one shared state object, theApp(), which holds the
 * players, the last query, the result rows and the genres. Player calls look the number up and
 * forward to that CPlayer, with a neutral result for an unknown number. Both searches clear and
 * refill the same rows and return their count, after which GetSearchResult reads them by index; a
 * new search therefore replaces the results of either kind. GetGenre depends in the same way on an
 * earlier GetGenresNum.
 */
#include "stationseek/StationSeek.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Player.h"
#include "Playlist.h"
#include "Settings.h"
#include "SoapCall.h"
#include "Store.h"
#include "plat/base/text.h"
#include "plat/net/http.h"

namespace stationseek {

namespace {

constexpr size_t kTextBuffer = 256;
constexpr int kServiceTimeoutMs = 200000;
constexpr size_t kPageBuffer = 131072;
constexpr size_t kPagePiece = 1024;

CPlayer* PlayerAt(int32_t n) { return theApp().players.At(n); }

// A text into a caller buffer of 256 bytes: at most 255 bytes, never half a character.
void CopyOut(char* buffer, const std::string& text) {
    if (!buffer) return;
    const std::string cut = plat::truncateUtf8(text, kTextBuffer - 1);
    // The extra byte is the terminator, so at most 255 + 1 bytes are written, which just fills the
    // caller's buffer.
    std::memcpy(buffer, cut.c_str(), cut.size() + 1);
}

std::string Text(const char* s) { return s ? std::string(s) : std::string(); }

std::string ServiceNamespace() { return ServiceBase() + "/ZidOraza/"; }
std::string Endpoint() { return ServiceBase() + "/Infosrvcs/ZidOraza.asmx"; }

// The directory page: pieces of 1,024 bytes while they fit the page buffer.
bool ReadPage(const std::string& url, std::string& page) {
    plat::net::HttpOptions o;
    o.userAgent = "Nuvadex Radio";
    o.maxBytes = 0;
    plat::net::HttpStream stream;
    if (!stream.open(url, o)) return false;
    char piece[kPagePiece];
    // Another piece is read only while a full one still fits: the last read starts at 130,047
    // bytes at most, so the page never exceeds 131,071.
    while (page.size() + kPagePiece <= kPageBuffer - 1) {
        const long n = stream.read(piece, sizeof piece);
        // A read error ends the page like its normal end does; what has arrived so far is used.
        if (n <= 0) break;
        page.append(piece, static_cast<size_t>(n));
    }
    stream.close();
    return true;
}

} // namespace

CStationSeekApp& theApp() {
    // Built on first use and shared by every export from then on, so players and results last
    // between calls.
    static CStationSeekApp app;
    return app;
}

} // namespace stationseek

using namespace stationseek;

extern "C" {

int16_t AddDevice(const char* outputName) {
    // A null name becomes the empty one, which stands for the default output.
    theApp().players.Add(Text(outputName));
    return 0;
}

bool PlayURL(int32_t player, const char* url) {
    CPlayer* p = PlayerAt(player);
    if (!p) return false;
    // The next station replaces the current one even when it cannot be played.
    p->Close();
    std::string station;
    // A null address fails only after the current station was closed. Resolving a play list can
    // block for up to its 10-second limit, during which the player is silent.
    return url && ResolveStation(url, station) && p->Play(station);
}

bool Stop(int32_t player) {
    CPlayer* p = PlayerAt(player);
    return p && p->Close();
}

bool GetLocation(int32_t player, int64_t* stopPos, int64_t* curPos) {
    // Cleared here as well, because an unknown player number never reaches the player's own
    // clearing.
    if (stopPos) *stopPos = 0;
    if (curPos) *curPos = 0;
    CPlayer* p = PlayerAt(player);
    return p && p->GetLocation(stopPos, curPos);
}

bool GetBufferState(int32_t player, int32_t* percent) {
    if (percent) *percent = 0;
    CPlayer* p = PlayerAt(player);
    return p && p->GetBufferState(percent);
}

void SetVolume(int32_t player, int32_t volume) {
    if (CPlayer* p = PlayerAt(player)) p->SetVolume(volume);
}

int32_t GetVolume(int32_t player) {
    CPlayer* p = PlayerAt(player);
    return p ? p->GetVolume() : 0;
}

int32_t SetMute(int32_t player, int32_t mute) {
    if (CPlayer* p = PlayerAt(player)) p->SetMute(mute != 0);
    return 0;
}

int32_t IsMute(int32_t player) {
    CPlayer* p = PlayerAt(player);
    return p && p->IsMute() ? 1 : 0;
}

bool GetCurTitle(int32_t player, char* title) {
    CPlayer* p = PlayerAt(player);
    std::string text;
    // On failure the caller's buffer is left untouched.
    if (!p || !p->GetCurTitle(text)) return false;
    CopyOut(title, text);
    return true;
}

int32_t SearchRadio(const char* clientKey, const char* query, int32_t genre, int32_t sortType, int32_t* page,
                    int32_t* totalPages) {
    CStationSeekApp& s = theApp();
    int32_t pageNo = page ? *page : 0;
    int32_t total = totalPages ? *totalPages : 0;
    // Page 0 of 0 marks a new search. With other values the stored query and genre flag are sent
    // again, and the query and genre arguments are ignored.
    if (pageNo == 0 && total == 0) {
        s.query = Text(query);
        s.genre = genre != 0;
    }
    // Cleared before anything can fail, so a failed search never leaves the previous rows
    // readable.
    s.rows.clear();
    if (ServiceBase().empty()) return 0;
    CSoapHttpClient client(Endpoint(), ServiceNamespace(), kServiceTimeoutMs);
    plat::net::SoapWriter w = client.Request("SearchZidOraza");
    WriteText(w, "sProdKey", clientKey);
    w.value("sSrch", std::string_view(s.query));
    w.value("bGenre", s.genre);
    w.value("nSearchSortType", static_cast<int64_t>(sortType));
    w.value("iPage", static_cast<int64_t>(pageNo));
    w.value("iTotalPages", static_cast<int64_t>(total));
    XNode reply;
    if (!client.Call("SearchZidOraza", w, reply)) return 0;
    // The reply must hold both counters; they are read into local variables, so the caller's
    // values survive a failure.
    if (!ReadInt(reply, "iPage", pageNo) || !ReadInt(reply, "iTotalPages", total)) return 0;
    const XNode* result = reply.Child("SearchZidOrazaResult");
    std::vector<CSrchRes> rows;
    if (result)
        for (const XNode& rec : result->kids) {
            CSrchRes r;
            r.name = ReadText(rec, "m_sName");
            r.title = ReadText(rec, "m_sTitle");
            r.url = ReadText(rec, "m_sURL");
            // One unreadable bit rate rejects the whole reply. The rows are gathered in a local
            // vector, so the store stays empty and not half filled.
            if (!ReadFieldInt(rec, "m_iBitrate", r.bitrate)) return 0;
            rows.push_back(std::move(r));
        }
    s.rows = std::move(rows);
    // The caller passes these back for the next page; they are written only once the entire reply
    // has been read.
    if (page) *page = pageNo;
    if (totalPages) *totalPages = total;
    return static_cast<int32_t>(s.rows.size());
}

int32_t GetGenresNum(const char* clientKey) {
    CStationSeekApp& s = theApp();
    s.genres.clear();
    if (ServiceBase().empty()) return 0;
    CSoapHttpClient client(Endpoint(), ServiceNamespace(), kServiceTimeoutMs);
    plat::net::SoapWriter w = client.Request("GetZidOrazaGenres");
    WriteText(w, "sProdKey", clientKey);
    XNode reply;
    if (!client.Call("GetZidOrazaGenres", w, reply)) return 0;
    // A nil genre is kept as an empty text, so the indexes still match the service's order. A
    // reply without the result element counts as no genres.
    if (const XNode* result = reply.Child("GetZidOrazaGenresResult"))
        for (const XNode& g : result->kids) s.genres.push_back(g.nil ? std::string() : g.text);
    return static_cast<int32_t>(s.genres.size());
}

bool GetGenre(int32_t index, char* genre) {
    const auto& g = theApp().genres;
    if (index < 0 || static_cast<size_t>(index) >= g.size()) return false;
    CopyOut(genre, g[static_cast<size_t>(index)]);
    return true;
}

bool GetSearchResult(int32_t row, char* name, char* title, char* url, int32_t* bitrate) {
    const auto& rows = theApp().rows;
    if (row < 0 || static_cast<size_t>(row) >= rows.size()) return false;
    const CSrchRes& r = rows[static_cast<size_t>(row)];
    CopyOut(name, r.name);
    CopyOut(title, r.title);
    CopyOut(url, r.url);
    // Every output may be null: CopyOut skips null buffers, and the bit rate is tested here.
    if (bitrate) *bitrate = r.bitrate;
    return true;
}

int32_t SearchMSNRadio(const char* query, int32_t genre, int32_t* page, int32_t* totalPages) {
    CStationSeekApp& s = theApp();
    const int32_t pageNo = page ? *page : 0;
    const int32_t total = totalPages ? *totalPages : 0;
    const bool fresh = pageNo == 0 && total == 0;
    // Same rule as in SearchRadio: later pages reuse the stored query, whatever is passed in.
    if (fresh) {
        s.genre = genre != 0;
        s.query = Text(query);
    }
    s.rows.clear();
    const std::string base = RadioDirectoryBase();
    if (base.empty()) return 0;
    std::string text;
    // A failed or empty download returns 0 rows and leaves the caller's counters as they were.
    if (!ReadPage(DirectoryUrl(base, s.query, fresh ? 0 : pageNo), text) || text.empty()) return 0;
    // Preset with the caller's values because the parser leaves them alone when the page shows no
    // counter.
    int32_t newPage = pageNo, newTotal = total;
    ParseDirectoryPage(text, s.rows, newPage, newTotal);
    if (page) *page = newPage;
    if (totalPages) *totalPages = newTotal;
    return static_cast<int32_t>(s.rows.size());
}

} // extern "C"
