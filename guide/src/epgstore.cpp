/*
 * Writes the results of a guide conversion: the programme store, a channels.xml list and the
 * channel logos with their map. SetJob comes first, because the store, the list and the logo
 * folder all take their paths from the output it names. Store values go out in the order of the
 * calls, so the caller gives each count before the items it counts. Logo addresses are only
 * gathered during the import; they are fetched when the image step closes, or later through
 * RunLogoStep when m_bDeferLogos is set. The int16_t results are 0 for success and 1 for refusal
 * or failure.
 */
#include "guide/epgstore.h"

#include "plat/base/file.h"
#include "plat/base/text.h"
#include "plat/registry/profile.h"
#include "records/guidetime.h"

using ndx::GuideStoreFolder;

namespace {
// The whole logo step: a guide's logos are a nicety, never worth more than this.
constexpr int kLogoBudgetMs = 60000;
}

// The lambda reads m_fnCancelled when it is called, not here, so a fetcher gets the cancel check
// RunLogoStep has just stored. It holds this, so it is tied to this very object.
CEpgStore::CEpgStore() : m_makeFetcher([this] { return MakeHttpLogoFetcher(kLogoBudgetMs, m_fnCancelled); }) {}

CEpgStore::~CEpgStore() = default;

// The output must stay the same until a deferred logo step has run, since RunLogoStep derives the
// image folder from it again while the map is already open elsewhere.
void CEpgStore::SetJob(const std::string& sSource, const std::string& sOutput, int32_t nKind) {
    m_sSource = sSource;
    m_sOutput = sOutput;
    m_nKind = nKind;
}

int16_t CEpgStore::EPGOpen(int32_t lStartTime) {
    // A store left open by an import that never closed it is dropped; the store in place
    // stays until a new one is complete.
    m_store.Abort();
    m_sError.clear();
    // The paths are checked before Create, so a refused pair never reaches the output file.
    if (!ndx::CheckConversionPaths(m_sSource, m_sOutput, m_sError)) return 1;
    // A large buffer: the store is tens of megabytes and each write is a system call.
    if (!m_store.Create(m_sOutput, 1 << 18, &m_sError)) return 1;
    int64_t tStart = lStartTime != 0 ? int64_t{lStartTime} : GuideNow();
    // Widened to 64 bits before multiplying. With the default of 5 days, a start of 1000000 gives
    // an end of 1000000 + 5 * 86400 = 1432000.
    int64_t tEnd = tStart + int64_t{plat::appProfile().getInt("EPG", "DownloadDays", 5)} * 86400;
    m_store.WriteHeader(tStart, tEnd, static_cast<uint32_t>(m_nKind), m_sSource);
    return 0;
}

// Nothing here compares the count with the items that follow, so the caller must know the exact
// number beforehand.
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

// The channel id is ignored: programmes belong to the channel whose id was written last.
int16_t CEpgStore::EPGWriteProgsNumber(const std::string&, int32_t lProgs) { return WriteCount(lProgs); }

int16_t CEpgStore::EPGWriteProgData(const std::string&, const std::string& sProgName, const std::string& sProgDesc,
                                    const std::string& sProgSubTitle, const std::string& sProgRating,
                                    const std::string& m_sProgMpaaRating, const std::string& m_sProgStarRating,
                                    const std::string& m_sProgYear, const std::string& m_sProgSeriesID,
                                    int32_t m_iRunTime, int32_t m_iFlags, int32_t m_start, int32_t m_end) {
    if (!m_store.IsOpen()) return 1;
    ndx::CArchiveWriter& ar = m_store.Archive();
    ndx::WriteGuideProgrammeHead(ar,
                                 {sProgName, sProgDesc, sProgSubTitle, sProgRating, m_sProgMpaaRating, m_sProgStarRating,
                                  m_sProgYear, m_sProgSeriesID},
                                 static_cast<uint32_t>(m_iRunTime), static_cast<uint32_t>(m_iFlags));
    // The times are stored as two 64-bit values, the sixteen bytes that EPGWriteProgRecord
    // replaces in a ready-made record.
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

// Copies a programme that is already in stored form and puts new times in place of its own. For a
// record of 100 bytes with timeAt 60, bytes 0 to 59 are copied, the two times take 16 bytes, and
// the last 24 bytes follow from position 76.
int16_t CEpgStore::EPGWriteProgRecord(std::string_view record, size_t timeAt, int32_t m_start, int32_t m_end) {
    if (!m_store.IsOpen()) return 1;
    // Both times must lie inside the record, or the unsigned length of the last piece would wrap.
    if (timeAt + 16 > record.size()) return 1;
    ndx::CArchiveWriter& ar = m_store.Archive();
    ar.WriteRaw(record.data(), timeAt);
    ar << int64_t{m_start} << int64_t{m_end};
    ar.WriteRaw(record.data() + timeAt + 16, record.size() - timeAt - 16);
    return 0;
}

int16_t CEpgStore::EPGClose() {
    if (!m_store.IsOpen()) return 1;
    // The write methods do not report whether their bytes went out, so this result is the one that
    // tells the caller whether the store was completed.
    return m_store.Commit() ? 0 : 1;
}

int16_t CEpgStore::ChansOpen() {
    std::string folder = GuideStoreFolder(m_sOutput);
    // Without this the path would become /channels.xml in the root folder.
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
    m_logos.clear();
    m_map.Abort();
    std::string folder = GuideStoreFolder(m_sOutput);
    if (folder.empty()) return 1;
    std::string images = folder + "/Images";
    plat::makeFolders(images);
    // An existing logo map is kept with its logos: nothing is added.
    if (plat::fileExists(images + "/map.xml")) return 1;
    return m_map.Open(images + "/map.xml") ? 0 : 1;
}

// An address that is not fetched still returns 0, so the import does not take it for an error.
int16_t CEpgStore::EPGImagesAdd(const std::string& m_sId, const std::string& sName) {
    if (GuideStoreFolder(m_sOutput).empty() || !m_map.IsOpen()) return 1;
    // Anything but a web address is no logo to fetch (and never a host name to look up).
    if (IsWebAddress(sName)) m_logos.emplace_back(m_sId, sName);
    return 0;
}

int16_t CEpgStore::EPGImagesClose() {
    // No open map is no failure: EPGImagesOpen leaves it closed when an earlier map is kept.
    if (!m_map.IsOpen()) return 0;
    if (m_bDeferLogos) return 0;
    return RunLogoStep();
}

// Fetches the gathered logos one after another and closes the map even when cancelled, so the map
// lists the logos handled up to then.
int16_t CEpgStore::RunLogoStep(const std::function<bool()>& cancelled) {
    if (!m_map.IsOpen()) return 0;
    const std::string folder = GuideStoreFolder(m_sOutput);
    m_fnCancelled = cancelled;
    std::unique_ptr<ILogoFetcher> session;
    // The cancel check must be stored before this call, because the factory hands it to the
    // fetcher. Without logos no fetcher is made.
    if (!m_logos.empty() && m_makeFetcher) session = m_makeFetcher();
    int nLogos = 0;
    for (const auto& [id, address] : m_logos) {
        if (!session || (cancelled && cancelled())) break;
        std::optional<std::string> data = session->Fetch(address);
        if (!data) continue;
        // Numbers follow the logos received, not the list: if the first of three fails, the second
        // becomes img1.
        std::string image = plat::strprintf("img%d%s", nLogos + 1, ndx::LogoExtension(address).c_str());
        // A logo that cannot be saved still gets its line, as before.
        plat::writeFileAtomic(folder + "/Images/" + image, *data);
        m_map.Add(id, image);
        ++nLogos;
    }
    // The fetcher goes first, then the cancel check, so neither outlives this call.
    session.reset();
    m_fnCancelled = nullptr;
    m_logos.clear();
    return m_map.Close() ? 0 : 1;
}
