#include "guide/epgstore.h"

#include "plat/base/file.h"
#include "plat/base/text.h"
#include "plat/registry/profile.h"
#include "records/guidetime.h"

using ndx::GuideStoreFolder;

CEpgStore::CEpgStore() : m_makeFetcher(MakeHttpLogoFetcher) {}

CEpgStore::~CEpgStore() = default;

void CEpgStore::SetJob(const std::string& sSource, const std::string& sOutput, int32_t nKind) {
    m_sSource = sSource;
    m_sOutput = sOutput;
    m_nKind = nKind;
}

int16_t CEpgStore::EPGOpen(int32_t lStartTime) {
    // A store left open by an import that never closed it is dropped; the store in place
    // stays until a new one is complete.
    m_store.Abort();
    if (!plat::fileExists(m_sSource)) return 1;
    // A large buffer: the store is tens of megabytes and each write is a system call.
    if (!m_store.Create(m_sOutput, 1 << 18)) return 1;
    int64_t tStart = lStartTime != 0 ? int64_t{lStartTime} : GuideNow();
    int64_t tEnd = tStart + int64_t{plat::appProfile().getInt("EPG", "DownloadDays", 5)} * 86400;
    m_store.WriteHeader(tStart, tEnd, static_cast<uint32_t>(m_nKind), m_sSource);
    return 0;
}

int16_t CEpgStore::WriteCount(int32_t n) {
    if (!m_store.IsOpen()) return 1;
    m_store.Archive() << static_cast<uint32_t>(n);
    return 0;
}

int16_t CEpgStore::EPGWriteChannelsNumber(int32_t lChans) { return WriteCount(lChans); }

int16_t CEpgStore::EPGWriteChannelId(const std::string& sId) {
    if (!m_store.IsOpen()) return 1;
    m_store.Archive().WriteString(sId);
    return 0;
}

int16_t CEpgStore::EPGWriteProgsNumber(const std::string&, int32_t lProgs) { return WriteCount(lProgs); }

int16_t CEpgStore::EPGWriteProgData(const std::string&, const std::string& sProgName, const std::string& sProgDesc,
                                    const std::string& sProgSubTitle, const std::string& sProgRating,
                                    const std::string& m_sProgMpaaRating, const std::string& m_sProgStarRating,
                                    const std::string& m_sProgYear, const std::string& m_sProgSeriesID,
                                    int32_t m_iRunTime, int32_t m_iFlags, int32_t m_start, int32_t m_end) {
    if (!m_store.IsOpen()) return 1;
    ndx::CArchiveWriter& ar = m_store.Archive();
    ar.WriteString(sProgName);
    ar.WriteString(sProgDesc);
    ar.WriteString(sProgSubTitle);
    ar.WriteString(sProgRating);
    ar.WriteString(m_sProgMpaaRating);
    ar.WriteString(m_sProgStarRating);
    ar.WriteString(m_sProgYear);
    ar.WriteString(m_sProgSeriesID);
    ar << static_cast<uint32_t>(m_iRunTime) << static_cast<uint32_t>(m_iFlags);
    ar << int64_t{m_start} << int64_t{m_end};
    return 0;
}

int16_t CEpgStore::EPGWriteProgCategoriesNumber(const std::string&, int32_t lNum) { return WriteCount(lNum); }

int16_t CEpgStore::EPGWriteProgCategory(const std::string&, const std::string& sCategory) {
    return EPGWriteChannelId(sCategory);
}

int16_t CEpgStore::EPGWriteProgCrewNumber(const std::string&, int32_t lNum) { return WriteCount(lNum); }

int16_t CEpgStore::EPGWriteProgCrewData(const std::string&, const std::string& m_sRole,
                                        const std::string& m_sFirstName, const std::string& m_sLastName) {
    if (!m_store.IsOpen()) return 1;
    ndx::CArchiveWriter& ar = m_store.Archive();
    ar.WriteString(m_sRole);
    ar.WriteString(m_sFirstName);
    ar.WriteString(m_sLastName);
    return 0;
}

int16_t CEpgStore::EPGClose() {
    if (!m_store.IsOpen()) return 1;
    return m_store.Commit() ? 0 : 1;
}

int16_t CEpgStore::ChansOpen() {
    std::string folder = GuideStoreFolder(m_sOutput);
    if (folder.empty()) return 1;
    return m_chans.Open(folder + "/channels.xml") ? 0 : 1;
}

int16_t CEpgStore::ChansWriteData(const std::string& m_sId, const std::string& m_sDesc, const std::string& m_sDesc2,
                                  const std::string& m_sAffiliate, int32_t m_iFccChannelNumber, int32_t m_nNumber,
                                  int32_t m_nMinorNumber) {
    if (!m_chans.IsOpen()) return 1;
    m_chans.Add(m_sId, m_sDesc, m_sDesc2, m_sAffiliate, m_iFccChannelNumber, m_nNumber, m_nMinorNumber);
    return 0;
}

int16_t CEpgStore::ChansClose() {
    if (!m_chans.IsOpen()) return 1;
    return m_chans.Close() ? 0 : 1;
}

int16_t CEpgStore::EPGImagesOpen() {
    m_nLogoCount = 0;
    m_map.Abort();
    m_pSession.reset();
    std::string folder = GuideStoreFolder(m_sOutput);
    if (folder.empty()) return 1;
    std::string images = folder + "/Images";
    plat::makeFolders(images);
    m_pSession = m_makeFetcher ? m_makeFetcher() : nullptr;
    // An existing logo map is kept with its logos: nothing is added.
    if (plat::fileExists(images + "/map.xml")) return 1;
    return m_map.Open(images + "/map.xml") ? 0 : 1;
}

int16_t CEpgStore::EPGImagesAdd(const std::string& m_sId, const std::string& sName) {
    std::string folder = GuideStoreFolder(m_sOutput);
    if (folder.empty() || !m_map.IsOpen()) return 1;
    if (!m_pSession) return 0;
    std::optional<std::string> data = m_pSession->Fetch(sName);
    if (!data) return 0;
    std::string image = plat::strprintf("img%d%s", m_nLogoCount + 1, ndx::LogoExtension(sName).c_str());
    // A logo that cannot be saved still gets its line, as before.
    plat::writeFileAtomic(folder + "/Images/" + image, *data);
    m_map.Add(m_sId, image);
    ++m_nLogoCount;
    return 0;
}

int16_t CEpgStore::EPGImagesClose() {
    m_pSession.reset();
    if (!m_map.IsOpen()) return 0;
    return m_map.Close() ? 0 : 1;
}
