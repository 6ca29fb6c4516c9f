#pragma once
// The guide service's store object: the write methods of IZTVEpg (dispatch ids 9 to 24)
// through which an import writes the guide store EpgData.db, the channel list
// channels.xml and the logo map Images/map.xml beside it. The service dialog owns one
// and points it at the running job's guide file, store file and kind before the job
// starts. One job at a time writes through it, on the job's thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "guidestore/channellist.h"
#include "guidestore/epgwriter.h"
#include "guidestore/guidestore.h"

// Fetches a channel logo. nullopt when the address cannot be opened.
class ILogoFetcher {
public:
    virtual ~ILogoFetcher() = default;
    virtual std::optional<std::string> Fetch(const std::string& address) = 0;
};

// Whether a logo address is one that is fetched at all: "http://" or "https://" (any case)
// with something after it. Real grabbers write plain names ("Logo_UK_RT_2667"), which are
// never taken for host names.
bool IsWebAddress(const std::string& address);

// Logos over HTTP and HTTPS only (a guide file cannot make the service copy local files),
// following redirects, agent "EPG Images", no cache. The fetcher's whole life is bounded
// by budgetMs (each logo by a shorter limit within it), so a guide with thousands of
// unreachable logos costs at most that; cancelled (when given) stops a transfer early.
std::unique_ptr<ILogoFetcher> MakeHttpLogoFetcher(int budgetMs = 60000,
                                                  std::function<bool()> cancelled = nullptr);

class CEpgStore : public IEpgWriter {
public:
    using FetcherFactory = std::function<std::unique_ptr<ILogoFetcher>()>;

    CEpgStore();
    ~CEpgStore() override;

    // The running job: the guide file it converts, the store it writes and its kind
    // (1 XMLTV import, 2 xtvd, 3 guide-source plug-in).
    void SetJob(const std::string& sSource, const std::string& sOutput, int32_t nKind);
    const std::string& Source() const { return m_sSource; }
    const std::string& Output() const { return m_sOutput; }
    // Why the last EPGOpen refused the store ("" when it did not).
    const std::string& LastError() const { return m_sError; }
    // The logo session EPGImagesOpen makes (tests hand in their own).
    void SetFetcherFactory(FetcherFactory f) { m_makeFetcher = std::move(f); }

    int16_t EPGOpen(int32_t lStartTime) override;
    int16_t EPGWriteChannelsNumber(int32_t lChans) override;
    int16_t EPGWriteChannelId(const std::string& sId) override;
    int16_t EPGWriteProgsNumber(const std::string& sId, int32_t lProgs) override;
    int16_t EPGWriteProgData(const std::string& sId, const std::string& sProgName, const std::string& sProgDesc,
                             const std::string& sProgSubTitle, const std::string& sProgRating,
                             const std::string& m_sProgMpaaRating, const std::string& m_sProgStarRating,
                             const std::string& m_sProgYear, const std::string& m_sProgSeriesID,
                             int32_t m_iRunTime, int32_t m_iFlags, int32_t m_start, int32_t m_end) override;
    int16_t EPGWriteProgCategoriesNumber(const std::string& sId, int32_t lNum) override;
    int16_t EPGWriteProgCategory(const std::string& sId, const std::string& sCategory) override;
    int16_t EPGWriteProgCrewNumber(const std::string& sId, int32_t lNum) override;
    int16_t EPGWriteProgCrewData(const std::string& sId, const std::string& m_sRole,
                                 const std::string& m_sFirstName, const std::string& m_sLastName) override;
    int16_t EPGWriteProgRecord(std::string_view record, size_t timeAt, int32_t m_start, int32_t m_end) override;
    int16_t EPGClose() override;
    int16_t ChansOpen() override;
    int16_t ChansWriteData(const std::string& m_sId, const std::string& m_sDesc, const std::string& m_sDesc2,
                           const std::string& m_sAffiliate, int32_t m_iFccChannelNumber, int32_t m_nNumber,
                           int32_t m_nMinorNumber) override;
    int16_t ChansClose() override;
    int16_t EPGImagesOpen() override;
    int16_t EPGImagesAdd(const std::string& m_sId, const std::string& sName) override;
    int16_t EPGImagesClose() override;

    // With deferred logos, EPGImagesAdd and EPGImagesClose only note the logos; the
    // service fetches them with RunLogoStep after the new guide is in place and announced,
    // so that slow or unreachable logo servers never delay either.
    void SetDeferLogos(bool b) { m_bDeferLogos = b; }
    // Fetches the logos noted since EPGImagesOpen and puts the logo map in place; stops
    // early (keeping what was fetched) when cancelled answers true. 0 on success.
    int16_t RunLogoStep(const std::function<bool()>& cancelled = nullptr);
    bool HasPendingLogos() const { return m_map.IsOpen(); }

private:
    int16_t WriteCount(int32_t n);

    std::string m_sSource;
    std::string m_sOutput;
    int32_t m_nKind = 0;
    std::string m_sError;
    ndx::CGuideStoreWriter m_store;
    ndx::CChannelListWriter m_chans;
    ndx::CLogoMapWriter m_map;
    FetcherFactory m_makeFetcher;
    std::vector<std::pair<std::string, std::string>> m_logos;  // channel id, address
    bool m_bDeferLogos = false;
    std::function<bool()> m_fnCancelled;  // of the running logo step
};
