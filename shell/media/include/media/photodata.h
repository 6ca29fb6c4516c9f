#pragma once
// The photo library's records: a row of the photo view (a photo or an album), the place of
// an album the user entered, the thumbnail cache of album pictures (one file per photo
// catalogue) and the slide show's entered albums.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "design/datarec.h"
#include "plat/gfx/image.h"

class CPhotoDataProvider;

// A photo (a picture file) or an album (a folder) of the photo library. Copies share the
// picture: it is never changed once made, only replaced, so either side may go first.
class CPhotoFileRec : public _CDataRec {
public:
    CPhotoFileRec() = default;
    CPhotoFileRec(const CPhotoFileRec&) = default;
    CPhotoFileRec& operator=(const CPhotoFileRec&) = default;

    // "[%title%]"/"[%Title%]", "[%RelDir%]" (the folder relative to the provider's root),
    // then the base expansion.
    std::string FormatText(std::string_view templ, int index) override;
    std::string GetRecType() override { return "PhotoDataRec"; }
    // "[%image%]": the photo's thumbnail (made at the first call, longer side at most 250)
    // or the album's picture; null for any other name or when there is none.
    std::shared_ptr<const plat::Image> GetImage(std::string_view name, std::string_view arg, int value,
                                                bool& bKept) override;

    uint32_t TimeLow() const { return static_cast<uint32_t>(m_nTime); }
    uint32_t TimeHigh() const { return static_cast<uint32_t>(m_nTime >> 32); }

    std::string m_sPath;
    int32_t m_nSize = 0;   // KiB
    uint64_t m_nTime = 0;  // last write, 100-ns units since 1601
    std::string m_sTitle;
    std::shared_ptr<plat::Image> m_pPicture;  // thumbnail or album picture; null until made
    unsigned char m_bPictureTried = 0;
    int32_t m_nThumbWidth = 0, m_nThumbHeight = 0;
    int32_t m_nPosition = -1;  // where InsertSorted put it
    unsigned char m_bAlbum = 0;
    // The provider whose root "[%RelDir%]" is relative to (null: the frame's photo provider).
    CPhotoDataProvider* m_pProvider = nullptr;
};

// An album the user entered: the list window's place and the provider's folder and title
// trail before it.
struct CPhotoTrackRec {
    int32_t m_nCursorRow = 0, m_nCursorCol = 0, m_nScroll = 0;
    std::string m_sFolder;
    std::string m_sTrail;
};

// An album the slide show entered: the folder shown before and the album's index in it.
struct CPhotoPlayTrackRec {
    std::string m_sFolder;
    int32_t m_nIndex = 0;
};

// The album pictures' thumbnails, kept in memory and in one file per photo catalogue
// ("DataCache/Photos/<catalogue>.dat" in the data folder).
class CPhotoCacheRecs {
public:
    // Reads the catalogue's cache file (at most 50 records); a missing, unreadable or
    // foreign file leaves the cache empty. dataFolder empty: the frame's data folder.
    void Load(const std::string& catalogName, const std::string& dataFolder = {});
    // Writes the 50 most recent records with a picture to the cache file, replacing it whole;
    // nothing is written while the cache is empty or was never loaded.
    void Save();
    // Gives rec the cached thumbnail of its photo (same path and last-write time) unless it
    // already has a picture; true when one was found.
    bool FindThumbnail(CPhotoFileRec& rec) const;
    // Keeps a thumbnail the album-picture builder made (or found) as the most recent; it
    // replaces the photo's older entry.
    void Add(std::unique_ptr<CPhotoFileRec> rec);
    void DeleteAll() { m_arRecs.clear(); }
    bool empty() const { return m_arRecs.empty(); }
    size_t size() const { return m_arRecs.size(); }

    std::vector<std::unique_ptr<CPhotoFileRec>> m_arRecs;
    std::string m_sDataFolder;
    std::string m_sCacheFile;  // empty until loaded
};
