/*
 * Declares the interface through which other programs drive the guide service. Its calls return an
 * HResult and pass their own results back through pointer parameters, the last of them pRet.
 * Besides downloads, status and reading guide data, there are separate open, write and close calls
 * for the guide, the channels and the images. An implementing class overrides the methods, and the
 * shared dispatch table routes numbered calls to those overrides.
 */
#pragma once
// IZTVEpg, the guide service's automation interface, called by dispatch id from the shell,
// the configuration program, the web server and the import plug-in.
#include <cstdint>
#include <string>

#include "plat/com/binding.h"

// ProgID, class id, interface and type library of the service's automation object.
constexpr const char* kZTVEpgProgId = "ZTVEpg.Ctrl";
// COM clients find the object and its interface by these identifiers, so a changed value cuts off
// programs that use the present one.
constexpr const char* kZTVEpgClsid = "{3A5D9CF1-E6BA-49B7-9B6A-F5365473F32F}";
constexpr const char* kIZTVEpgIid = "{6E5A8437-7E65-4A19-BC83-D54AD5BD3679}";
constexpr const char* kZTVEpgLibId = "{F8061D2D-D94D-4D23-A8DF-158701CB127E}";

// The methods are pure virtual, so a class that leaves one out can't be instantiated. A new method
// has to be added here, in the implementing class and, under a new id, in the dispatch table.
class IZTVEpg : public plat::Dispatch {
public:
    using HResult = plat::HResult;
    using Str = const std::string&;

    virtual HResult GenData(int32_t hNotifyWnd, int32_t nMsg, int16_t* pRet) = 0;
    virtual HResult GenDataEx(int32_t hNotifyWnd, int32_t nMsg, Str sXMLFile, Str sResFile, int16_t* pRet) = 0;
    // vtData receives the tvindo document's text.
    virtual HResult GetEPGData(Str sChannel, int32_t lIndex, plat::Variant* vtData, int16_t* pRet) = 0;
    // An OLE date counts days from 30 December 1899 with the time of day as the fraction, unlike
    // the 32-bit integer times of EPGOpen and EPGWriteProgData.
    virtual HResult GetEPGDataByDate(Str sChannel, plat::OleDate dtDate, plat::Variant* vtData, int16_t* pRet) = 0;
    // pRet is 32 bits wide here; in the other methods it is 16.
    virtual HResult GetEPGDataCount(Str sChannel, int32_t* pRet) = 0;
    virtual HResult DownloadNow(int32_t hNotifyWnd, int32_t nMsg, plat::VariantBool bVisual, int16_t* pRet) = 0;
    virtual HResult CheckEPG(int32_t hNotifyWnd, int32_t nMsg, int16_t* pRet) = 0;
    virtual HResult CheckScheduleDownload(plat::VariantBool bReset, int16_t* pRet) = 0;
    // From here to EPGClose the guide is handed over piecemeal, with the counts passed in calls of
    // their own, apart from the data.
    virtual HResult EPGOpen(int32_t lStartTime, int16_t* pRet) = 0;
    virtual HResult EPGWriteChannelsNumber(int32_t lChans, int16_t* pRet) = 0;
    virtual HResult EPGWriteChannelId(Str sId, int16_t* pRet) = 0;
    virtual HResult EPGWriteProgsNumber(Str sId, int32_t lProgs, int16_t* pRet) = 0;
    // Nine strings are followed by four integers, so the compiler won't notice two swapped
    // arguments of one type; overrides and callers must keep this order.
    virtual HResult EPGWriteProgData(Str sId, Str sProgName, Str sProgDesc, Str sProgSubTitle,
                                     Str sProgRating, Str sProgMpaaRating, Str sProgStarRating,
                                     Str sProgYear, Str sProgSeriesID, int32_t iRunTime,
                                     int32_t iFlags, int32_t start, int32_t end, int16_t* pRet) = 0;
    virtual HResult EPGWriteProgCategoriesNumber(Str sId, int32_t lNum, int16_t* pRet) = 0;
    virtual HResult EPGWriteProgCategory(Str sId, Str sCategory, int16_t* pRet) = 0;
    virtual HResult EPGWriteProgCrewNumber(Str sId, int32_t lNum, int16_t* pRet) = 0;
    virtual HResult EPGWriteProgCrewData(Str sId, Str sRole, Str sFirstName, Str sLastName, int16_t* pRet) = 0;
    virtual HResult EPGClose(int16_t* pRet) = 0;
    virtual HResult ChansOpen(int16_t* pRet) = 0;
    virtual HResult ChansWriteData(Str sId, Str sDesc, Str sDesc2, Str sAffiliate,
                                   int32_t iFccChannelNumber, int32_t nNumber,
                                   int32_t nMinorNumber, int16_t* pRet) = 0;
    virtual HResult ChansClose(int16_t* pRet) = 0;
    virtual HResult EPGImagesOpen(int16_t* pRet) = 0;
    virtual HResult EPGImagesAdd(Str sId, Str sName, int16_t* pRet) = 0;
    virtual HResult EPGImagesClose(int16_t* pRet) = 0;
    virtual HResult EnableTrace(plat::VariantBool bSet, int16_t* pRet) = 0;
    virtual HResult SetLogger(plat::DispatchRef pLogger, int16_t* pRet) = 0;
    virtual HResult ShowLogger(plat::VariantBool bSet, int16_t* pRet) = 0;
    // Here and in CheckIfConfigured the answer goes to lpRet, apart from pRet.
    virtual HResult GetStatus(int32_t* lpRet, int16_t* pRet) = 0;
    virtual HResult CheckIfConfigured(plat::VariantBool* lpRet, int16_t* pRet) = 0;

    // Static because the table holds method pointers and no object state.
    static const plat::DispatchTable& dispatchTable();
};

// Whether a guide source is configured (the profile's EPG section).
bool EpgSourceConfigured();
