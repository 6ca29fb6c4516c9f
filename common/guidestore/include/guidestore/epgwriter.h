#pragma once
// The write methods of the guide service's automation interface IZTVEpg (dispatch ids 9
// to 24) as a C++ interface: the guide service's store object implements it, and the
// import plug-in calls it, either on that object directly (in one process) or through a
// dispatch driver that calls the ids.
//
// Protocol: EPGOpen; EPGWriteChannelsNumber; per channel EPGWriteChannelId and
// EPGWriteProgsNumber; per programme EPGWriteProgData, EPGWriteProgCategoriesNumber and
// the categories, EPGWriteProgCrewNumber and the crew; EPGClose. Then the logo methods
// and the channel-list methods. Times are 32-bit guide times, widened by sign extension.
#include <cstdint>
#include <string>
#include <string_view>

class IEpgWriter {
public:
    enum DispId : int32_t {
        dispidEPGOpen = 9,
        dispidEPGWriteChannelsNumber = 10,
        dispidEPGWriteChannelId = 11,
        dispidEPGWriteProgsNumber = 12,
        dispidEPGWriteProgData = 13,
        dispidEPGWriteProgCategoriesNumber = 14,
        dispidEPGWriteProgCategory = 15,
        dispidEPGWriteProgCrewNumber = 16,
        dispidEPGWriteProgCrewData = 17,
        dispidEPGClose = 18,
        dispidChansOpen = 19,
        dispidChansWriteData = 20,
        dispidChansClose = 21,
        dispidEPGImagesOpen = 22,
        dispidEPGImagesAdd = 23,
        dispidEPGImagesClose = 24,
    };

    virtual ~IEpgWriter() = default;

    // 0 done, 1 failed (no store can be made, or the guide file is missing).
    virtual int16_t EPGOpen(int32_t lStartTime) = 0;
    virtual int16_t EPGWriteChannelsNumber(int32_t lChans) = 0;
    virtual int16_t EPGWriteChannelId(const std::string& sId) = 0;
    virtual int16_t EPGWriteProgsNumber(const std::string& sId, int32_t lProgs) = 0;
    virtual int16_t EPGWriteProgData(const std::string& sId, const std::string& sProgName,
                                     const std::string& sProgDesc, const std::string& sProgSubTitle,
                                     const std::string& sProgRating, const std::string& m_sProgMpaaRating,
                                     const std::string& m_sProgStarRating, const std::string& m_sProgYear,
                                     const std::string& m_sProgSeriesID, int32_t m_iRunTime, int32_t m_iFlags,
                                     int32_t m_start, int32_t m_end) = 0;
    virtual int16_t EPGWriteProgCategoriesNumber(const std::string& sId, int32_t lNum) = 0;
    virtual int16_t EPGWriteProgCategory(const std::string& sId, const std::string& sCategory) = 0;
    virtual int16_t EPGWriteProgCrewNumber(const std::string& sId, int32_t lNum) = 0;
    virtual int16_t EPGWriteProgCrewData(const std::string& sId, const std::string& m_sRole,
                                         const std::string& m_sFirstName, const std::string& m_sLastName) = 0;
    // Not a dispatch method: a writer in the importer's own process may take a programme as
    // one whole store record (what EPGWriteProgData and the category and crew calls would
    // write), its start and end put in at timeAt. -1 when the writer does not take records
    // (the caller then uses the calls above), else as EPGWriteProgData.
    virtual int16_t EPGWriteProgRecord(std::string_view record, size_t timeAt, int32_t m_start, int32_t m_end) {
        (void)record, (void)timeAt, (void)m_start, (void)m_end;
        return -1;
    }
    // 0 when the store was written and put in place; 1 when it could not be (the previous
    // store stays).
    virtual int16_t EPGClose() = 0;
    // 0 done, 1 failed.
    virtual int16_t ChansOpen() = 0;
    virtual int16_t ChansWriteData(const std::string& m_sId, const std::string& m_sDesc,
                                   const std::string& m_sDesc2, const std::string& m_sAffiliate,
                                   int32_t m_iFccChannelNumber, int32_t m_nNumber, int32_t m_nMinorNumber) = 0;
    virtual int16_t ChansClose() = 0;
    // 0 when logos are to be added, 1 otherwise (a logo map exists already, or no folder).
    virtual int16_t EPGImagesOpen() = 0;
    virtual int16_t EPGImagesAdd(const std::string& m_sId, const std::string& sName) = 0;
    virtual int16_t EPGImagesClose() = 0;
};
