/*
 * Offers one set of service operations under two calling conventions. The IZTVEpg half takes its
 * texts as Str, returns an HResult and hands the method's own answer back through pRet; the
 * IEpgWriter half takes C++ strings and returns that answer directly. An object of this class is
 * tied to one dialog through m_pDialog until Detach cuts the tie. The guide job's import step
 * hands a plat::Dispatch to the plug-in, which can then use either half.
 */
#pragma once
// The automation object of the service: IZTVEpg by dispatch id for other programs, and
// the store's write methods as IEpgWriter for the import plug-in in this process.
#include "IZTVEpg.h"
#include "guidestore/epgwriter.h"
#include "plat/com/binding.h"

class CZTVEpgDlg;

// Passing the class itself as a template argument lets plat::AutoObject work with the concrete
// type without a virtual call. Both bases are needed: the plug-in export receives a plat::Dispatch
// pointer, and the faster in-process route depends on the same object also being an IEpgWriter.
class CZTVEpgDlgAutoProxy : public plat::AutoObject<CZTVEpgDlgAutoProxy, IZTVEpg>,
                            public IEpgWriter {
public:
    explicit CZTVEpgDlgAutoProxy(CZTVEpgDlg* pDlg);
    ~CZTVEpgDlgAutoProxy() override;
    // Hands back the interface's own table, so a method added to this class alone cannot be
    // reached by dispatch id until IZTVEpg lists it.
    static const plat::DispatchTable& dispatchTable() { return IZTVEpg::dispatchTable(); }
    // The proxy may live on after this call, so code that goes through m_pDialog has to allow for
    // null.
    void Detach() { m_pDialog = nullptr; }

    // IZTVEpg
    HResult GenData(int32_t hNotifyWnd, int32_t nMsg, int16_t* pRet) override;
    HResult GenDataEx(int32_t hNotifyWnd, int32_t nMsg, Str sXMLFile, Str sResFile, int16_t* pRet) override;
    HResult GetEPGData(Str sChannel, int32_t lIndex, plat::Variant* vtData, int16_t* pRet) override;
    HResult GetEPGDataByDate(Str sChannel, plat::OleDate dtDate, plat::Variant* vtData, int16_t* pRet) override;
    // The count comes back through a 32-bit pRet, unlike the 16-bit one of its neighbours: a count
    // of 40000 would not fit an int16_t, which ends at 32767.
    HResult GetEPGDataCount(Str sChannel, int32_t* pRet) override;
    HResult DownloadNow(int32_t hNotifyWnd, int32_t nMsg, plat::VariantBool bVisual, int16_t* pRet) override;
    HResult CheckEPG(int32_t hNotifyWnd, int32_t nMsg, int16_t* pRet) override;
    HResult CheckScheduleDownload(plat::VariantBool bReset, int16_t* pRet) override;
    // From here to EPGImagesClose each method has a twin of the same name in the IEpgWriter half;
    // a change to the arguments of one usually has to be made in both.
    HResult EPGOpen(int32_t lStartTime, int16_t* pRet) override;
    HResult EPGWriteChannelsNumber(int32_t lChans, int16_t* pRet) override;
    HResult EPGWriteChannelId(Str sId, int16_t* pRet) override;
    HResult EPGWriteProgsNumber(Str sId, int32_t lProgs, int16_t* pRet) override;
    HResult EPGWriteProgData(Str sId, Str sProgName, Str sProgDesc, Str sProgSubTitle,
                             Str sProgRating, Str sProgMpaaRating, Str sProgStarRating,
                             Str sProgYear, Str sProgSeriesID, int32_t iRunTime, int32_t iFlags,
                             int32_t start, int32_t end, int16_t* pRet) override;
    HResult EPGWriteProgCategoriesNumber(Str sId, int32_t lNum, int16_t* pRet) override;
    HResult EPGWriteProgCategory(Str sId, Str sCategory, int16_t* pRet) override;
    HResult EPGWriteProgCrewNumber(Str sId, int32_t lNum, int16_t* pRet) override;
    HResult EPGWriteProgCrewData(Str sId, Str sRole, Str sFirstName, Str sLastName, int16_t* pRet) override;
    HResult EPGClose(int16_t* pRet) override;
    HResult ChansOpen(int16_t* pRet) override;
    HResult ChansWriteData(Str sId, Str sDesc, Str sDesc2, Str sAffiliate, int32_t iFcc,
                           int32_t nNumber, int32_t nMinorNumber, int16_t* pRet) override;
    HResult ChansClose(int16_t* pRet) override;
    HResult EPGImagesOpen(int16_t* pRet) override;
    HResult EPGImagesAdd(Str sId, Str sName, int16_t* pRet) override;
    HResult EPGImagesClose(int16_t* pRet) override;
    HResult EnableTrace(plat::VariantBool bSet, int16_t* pRet) override;
    HResult SetLogger(plat::DispatchRef pLogger, int16_t* pRet) override;
    HResult ShowLogger(plat::VariantBool bSet, int16_t* pRet) override;
    // Two results leave this call: the status value through lpRet and the method's own answer
    // through pRet.
    HResult GetStatus(int32_t* lpRet, int16_t* pRet) override;
    HResult CheckIfConfigured(plat::VariantBool* lpRet, int16_t* pRet) override;

    // IEpgWriter: straight into the store object.
    int16_t EPGOpen(int32_t lStartTime) override;
    int16_t EPGWriteChannelsNumber(int32_t lChans) override;
    int16_t EPGWriteChannelId(const std::string& sId) override;
    int16_t EPGWriteProgsNumber(const std::string& sId, int32_t lProgs) override;
    // Nine strings and then four integers in a row mean that two swapped arguments still compile.
    // The order is the same as in the dispatch version above.
    int16_t EPGWriteProgData(const std::string& sId, const std::string& sProgName,
                             const std::string& sProgDesc, const std::string& sProgSubTitle,
                             const std::string& sProgRating, const std::string& sMpaa,
                             const std::string& sStar, const std::string& sYear,
                             const std::string& sSeries, int32_t iRunTime, int32_t iFlags,
                             int32_t start, int32_t end) override;
    int16_t EPGWriteProgCategoriesNumber(const std::string& sId, int32_t lNum) override;
    int16_t EPGWriteProgCategory(const std::string& sId, const std::string& sCategory) override;
    int16_t EPGWriteProgCrewNumber(const std::string& sId, int32_t lNum) override;
    int16_t EPGWriteProgCrewData(const std::string& sId, const std::string& sRole,
                                 const std::string& sFirst, const std::string& sLast) override;
    // Has no twin among the dispatch methods. The record is a view into the caller's memory, so
    // whatever is needed after the return must be copied during the call.
    int16_t EPGWriteProgRecord(std::string_view record, size_t timeAt, int32_t start, int32_t end) override;
    int16_t EPGClose() override;
    int16_t ChansOpen() override;
    int16_t ChansWriteData(const std::string& sId, const std::string& sDesc,
                           const std::string& sDesc2, const std::string& sAffiliate, int32_t iFcc,
                           int32_t nNumber, int32_t nMinorNumber) override;
    int16_t ChansClose() override;
    int16_t EPGImagesOpen() override;
    int16_t EPGImagesAdd(const std::string& sId, const std::string& sName) override;
    int16_t EPGImagesClose() override;

private:
    // A plain pointer that does not keep the dialog alive.
    CZTVEpgDlg* m_pDialog;
};
