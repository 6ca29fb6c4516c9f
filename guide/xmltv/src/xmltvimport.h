#pragma once
// The XMLTV import: one streaming pass over an XMLTV file builds an in-memory guide, which
// is then pushed through the guide service's write methods (IEpgWriter): the guide store,
// the channel logos and the channel list.
//
// The guide is held compactly: the programmes' records, already in the store's own
// encoding, lie one after another in large shared chunks (nothing is moved as the guide
// grows), and each channel keeps a small index of them in start order. The memory an
// import needs follows the size of the store it writes, not the size of the file it
// reads; an in-process store takes the records as they are.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "guidestore/epgwriter.h"
#include "records/records.h"

// Results of ImportToNDX.
enum EImportResult : int {
    eirOK = 0,           // read to its end and pushed
    eirParseFailed = 1,  // missing, unreadable or not well-formed
    eirNotEnded = 2,     // the parse returned before the end of the document
    eirNoReader = 3,     // no SAX reader
    eirStoreFailed = 4,  // the guide service could not write the guide store
};

class CXMLTVImport {
public:
    CXMLTVImport() = default;
    ~CXMLTVImport();
    CXMLTVImport(const CXMLTVImport&) = delete;
    CXMLTVImport& operator=(const CXMLTVImport&) = delete;

    // Clears the guide left from the previous call, parses sXMLFile and, when it was read
    // whole, pushes it into epg. Nothing is sent to epg unless the file was read whole.
    int Import(const std::string& sXMLFile, IEpgWriter& epg);
    // Parse only (the guide is kept for Push and for inspection).
    int Parse(const std::string& sXMLFile);
    int ParseMemory(std::string_view xml);
    // Store, logos, channel list. eirStoreFailed when EPGOpen or EPGClose failed (then
    // nothing else is written).
    int Push(IEpgWriter& epg);

    // The parsed guide as channel and programme records.
    CChannelTransArray Guide() const;
    int64_t TvDate() const { return m_tTvDate; }
    // The last parse error ("" when none) with its line.
    const std::string& Error() const { return m_sError; }

    // Zone offset in minutes east of UTC of a start or stop value ("20020101120000 +0100").
    static int ZoneOffsetMinutes(std::string_view value);
    // A start or stop value as a guide time: its fields (characters 0-11) taken in its
    // zone; a value without a zone is UTC.
    static int64_t ParseTime(std::string_view value);

    struct ProgEntry {
        int64_t start = 0;
        int64_t end = 0;
        uint32_t chunk = 0;   // the record's place in the chunks
        uint32_t offset = 0;
    };
    struct Channel {
        CChannelData data;
        std::vector<ProgEntry> progs;  // in start order
    };
    // A record as stored: its bytes (start and end left 0) and where its start lies.
    struct Record {
        std::string_view bytes;
        size_t timeAt = 0;
    };
    Record RecordOf(const ProgEntry& e) const;

private:
    friend class CXMLTVContentHandler;
    int RunParse(bool bFile, std::string_view src);
    void PushGuide(IEpgWriter& epg, bool& bStoreOk);

    // Each record is [u32 size][u32 place of its start][bytes] within one chunk.
    void AddRecord(ProgEntry& e, std::string_view rec, size_t timeAt);

    std::vector<Channel> m_aChannels;
    struct Chunk {
        char* p = nullptr;
        size_t cap = 0;
        size_t used = 0;
    };
    void FreeChunks();
    std::vector<Chunk> m_chunks;
    int64_t m_tTvDate = 0;
    std::string m_sError;
};
