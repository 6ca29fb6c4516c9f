// The plug-in's export: the guide service loads the library and calls ImportToNDX with
// the guide file and its own automation object, on its import job's thread.
#include <mutex>

#include "plat/com/binding.h"
#include "xmltvimport.h"

namespace {

// The write methods called by dispatch id, for a guide service object that is not the
// in-process store itself. A failing call is not lost: the store is then not closed, so
// the service never puts a store with a gap in place of the old one.
class CEpgDispatchDriver : public IEpgWriter {
public:
    explicit CEpgDispatchDriver(plat::Dispatch* p) : m_p(p) {}

    int16_t EPGOpen(int32_t lStartTime) override {
        m_bFailed = false;
        return Call(dispidEPGOpen, lStartTime);
    }
    int16_t EPGWriteChannelsNumber(int32_t lChans) override { return Call(dispidEPGWriteChannelsNumber, lChans); }
    int16_t EPGWriteChannelId(const std::string& sId) override { return Call(dispidEPGWriteChannelId, sId); }
    int16_t EPGWriteProgsNumber(const std::string& sId, int32_t lProgs) override {
        return Call(dispidEPGWriteProgsNumber, sId, lProgs);
    }
    int16_t EPGWriteProgData(const std::string& sId, const std::string& sProgName, const std::string& sProgDesc,
                             const std::string& sProgSubTitle, const std::string& sProgRating,
                             const std::string& m_sProgMpaaRating, const std::string& m_sProgStarRating,
                             const std::string& m_sProgYear, const std::string& m_sProgSeriesID, int32_t m_iRunTime,
                             int32_t m_iFlags, int32_t m_start, int32_t m_end) override {
        return Call(dispidEPGWriteProgData, sId, sProgName, sProgDesc, sProgSubTitle, sProgRating, m_sProgMpaaRating,
                    m_sProgStarRating, m_sProgYear, m_sProgSeriesID, m_iRunTime, m_iFlags, m_start, m_end);
    }
    int16_t EPGWriteProgCategoriesNumber(const std::string& sId, int32_t lNum) override {
        return Call(dispidEPGWriteProgCategoriesNumber, sId, lNum);
    }
    int16_t EPGWriteProgCategory(const std::string& sId, const std::string& sCategory) override {
        return Call(dispidEPGWriteProgCategory, sId, sCategory);
    }
    int16_t EPGWriteProgCrewNumber(const std::string& sId, int32_t lNum) override {
        return Call(dispidEPGWriteProgCrewNumber, sId, lNum);
    }
    int16_t EPGWriteProgCrewData(const std::string& sId, const std::string& m_sRole, const std::string& m_sFirstName,
                                 const std::string& m_sLastName) override {
        return Call(dispidEPGWriteProgCrewData, sId, m_sRole, m_sFirstName, m_sLastName);
    }
    int16_t EPGClose() override {
        if (m_bFailed) return 1;
        return Call(dispidEPGClose);
    }
    int16_t ChansOpen() override { return Call(dispidChansOpen); }
    int16_t ChansWriteData(const std::string& m_sId, const std::string& m_sDesc, const std::string& m_sDesc2,
                           const std::string& m_sAffiliate, int32_t m_iFccChannelNumber, int32_t m_nNumber,
                           int32_t m_nMinorNumber) override {
        return Call(dispidChansWriteData, m_sId, m_sDesc, m_sDesc2, m_sAffiliate, m_iFccChannelNumber, m_nNumber,
                    m_nMinorNumber);
    }
    int16_t ChansClose() override { return Call(dispidChansClose); }
    int16_t EPGImagesOpen() override { return Call(dispidEPGImagesOpen); }
    int16_t EPGImagesAdd(const std::string& m_sId, const std::string& sName) override {
        return Call(dispidEPGImagesAdd, m_sId, sName);
    }
    int16_t EPGImagesClose() override { return Call(dispidEPGImagesClose); }

private:
    template <class... A>
    int16_t Call(int32_t id, const A&... args) {
        int16_t r = 0;
        if (plat::failed(plat::invokeHelper<int16_t>(m_p, id, plat::InvokeKind::Method, &r, args...))) {
            m_bFailed = true;
            return 1;
        }
        return r;
    }

    plat::Dispatch* m_p;
    bool m_bFailed = false;
};

} // namespace

// Results: 0 the guide was read whole and written; 1 the file is missing, unreadable or
// not well-formed; 2 the parse ended early; 4 the guide service could not write the store
// (the previous guide stays). pEpg is used for the call only: no reference is taken.
namespace {
thread_local std::string t_sError;
}

extern "C" __attribute__((visibility("default"))) int ImportToNDX(const char* sXMLFile, plat::Dispatch* pEpg) {
    static std::mutex m;
    std::lock_guard<std::mutex> lock(m);
    t_sError.clear();
    if (!sXMLFile) return eirParseFailed;
    if (!pEpg) return eirStoreFailed;
    CXMLTVImport imp;
    int r = 0;
    // The service's own object takes the calls directly: no values to convert.
    if (auto* direct = dynamic_cast<IEpgWriter*>(pEpg)) {
        r = imp.Import(sXMLFile, *direct);
    } else {
        CEpgDispatchDriver driver(pEpg);
        r = imp.Import(sXMLFile, driver);
    }
    t_sError = imp.Error();
    return r;
}

// The reason of the calling thread's last failed import: the parser's line and message.
extern "C" __attribute__((visibility("default"))) const char* ImportToNDXError() { return t_sError.c_str(); }
