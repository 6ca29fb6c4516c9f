#pragma once
// The CDDB client: "cddb query" and "cddb read" as HTTP/1.0 GETs to the server's CGI path,
// one connection a command, and the xmcd parser.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "discmeta/cdaccess.h"

struct _CDiscInfoRec;

namespace discmeta {

struct CCDDBSite {
    std::string m_sHost;
    int m_nPort = 80;
    std::string m_sPath = "/~cddb/cddb.cgi";
};

// The server of the setting "CDDBServer" (section "Music", host[:port]).
CCDDBSite cddbSiteFromSettings();

struct CCDDBQueryResult {
    std::string m_sCategory;
    uint32_t m_dwDiscId = 0;
    std::string m_sArtist;
    std::string m_sTitle;
    bool Parse(std::string_view line);
};

struct CCDDBRecord {
    std::vector<int> m_FrameOffsets;
    int m_nDiscLength = 0;
    int m_nRevision = 0;
    std::string m_sSubmitter, m_sSubmitterVersion, m_sSubmitterComment;
    uint32_t m_dwDiscId = 0;
    std::string m_sArtist, m_sTitle;
    std::vector<std::string> m_TrackTitles;
    std::string m_sExtData;
    std::vector<std::string> m_TrackExtData;
    std::vector<int> m_PlayOrder;
    int m_nYear = 0;
    std::string m_sGenre;
};

class CCDDB {
public:
    virtual ~CCDDB() = default;

    int m_nTimeout = 2000;         // longest wait for reply data, ms
    int m_nTotalTimeout = 10000;   // whole command, ms
    size_t m_nMaxReply = 1 << 20;  // reply bytes
    std::string m_sClientName = "MfcCDDB";
    std::string m_sClientVersion = "1.26";
    int m_nProtocol = 6;           // UTF-8 answers
    // Why the last command failed, as an errno value: EINVAL for a host that cannot be
    // resolved, ETIMEDOUT when the server kept silent too long, EPROTONOSUPPORT for a
    // reply or an entry that breaks the protocol, else the socket's own error; 0 when
    // nothing failed. GetDiscMeta leaves it in errno.
    int m_nLastError = 0;

    virtual std::string GetHelloCommand();
    virtual std::string GetUserName();
    virtual std::string GetHostName();

    bool Query(const CCDDBSite& site, uint32_t discId, const TrackPositions& positions,
               std::vector<CCDDBQueryResult>& results);
    bool Read(const CCDDBSite& site, uint32_t discId, const std::string& category, CCDDBRecord& record);

    // The reply body of one command (after the HTTP header), whole and as UTF-8.
    bool Exchange(const CCDDBSite& site, const std::string& arguments, std::string& body);

    static bool ParseQueryReply(std::string_view body, std::vector<CCDDBQueryResult>& results);
    static bool ParseReadReply(std::string_view body, CCDDBRecord& record);
    static bool ParseRecord(std::string_view text, CCDDBRecord& record);
    // The match GetDiscMeta reads; -1 for none.
    static int ChooseMatch(const std::vector<CCDDBQueryResult>& results);
};

// The reply code of a text (its first three characters), -1 when there are none.
int replyCode(std::string_view text);

// Fills the record's table-of-contents arrays (at most 49 tracks) from positions.
void fillTrackStarts(_CDiscInfoRec& rec, const TrackPositions& positions);
// Copies an entry into the record as GetDiscMeta does.
void fillDiscRecord(_CDiscInfoRec& rec, const CCDDBRecord& record, const TrackPositions& positions);
bool getDiscMeta(const char* drive, _CDiscInfoRec& rec);
bool getCDTracks(const char* drive, _CDiscInfoRec& rec);

} // namespace discmeta
