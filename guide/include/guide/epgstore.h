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

#include "guidestore/channellist.h"
#include "guidestore/epgwriter.h"
#include "guidestore/guidestore.h"

// Fetches a channel logo. nullopt when the address cannot be opened.
class ILogoFetcher {
public:
    virtual ~ILogoFetcher() = default;
    virtual std::optional<std::string> Fetch(const std::string& address) = 0;
};

// Logos over HTTP and HTTPS only (a guide file cannot make the service copy local files),
// with time-outs, following redirects, agent "EPG Images", no cache.
std::unique_ptr<ILogoFetcher> MakeHttpLogoFetcher();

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
    int16_t EPGClose() override;
    int16_t ChansOpen() override;
    int16_t ChansWriteData(const std::string& m_sId, const std::string& m_sDesc, const std::string& m_sDesc2,
                           const std::string& m_sAffiliate, int32_t m_iFccChannelNumber, int32_t m_nNumber,
                           int32_t m_nMinorNumber) override;
    int16_t ChansClose() override;
    int16_t EPGImagesOpen() override;
    int16_t EPGImagesAdd(const std::string& m_sId, const std::string& sName) override;
    int16_t EPGImagesClose() override;

private:
    int16_t WriteCount(int32_t n);

    std::string m_sSource;
    std::string m_sOutput;
    int32_t m_nKind = 0;
    ndx::CGuideStoreWriter m_store;
    ndx::CChannelListWriter m_chans;
    ndx::CLogoMapWriter m_map;
    FetcherFactory m_makeFetcher;
    std::unique_ptr<ILogoFetcher> m_pSession;
    int32_t m_nLogoCount = 0;
};
