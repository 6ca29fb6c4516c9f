#pragma once
// The music and photo libraries' display records as the frame and the media providers pass
// them around: a music file, an album, an artist, a photo or album folder, and an output
// device with its selection. A new record is empty; copies copy every field.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "design/datarec.h"

namespace plat {
class Image;
}

// A named list of values of an artist ("Genre": "Jazz", "Blues").
struct CTagVal2 {
    std::string m_sName;
    std::vector<std::string> m_arValues;
};

// One music file: a row of the library's file table or the file the now-playing view plays.
class CMusicFileRec : public _CDataRec {
public:
    CMusicFileRec() = default;
    CMusicFileRec(const CMusicFileRec&) = default;
    CMusicFileRec& operator=(const CMusicFileRec&) = default;

    std::string GetRecType() override { return "MusicDataRec"; }
    std::string FormatText(std::string_view templ, int index) override;
    // The title, else the file name without folder and extension.
    std::string DisplayTitle() const;

    std::string m_sPath;
    std::string m_sTitle;
    int32_t m_nSize = 0;
    int64_t m_nTime = 0;
    std::string m_sData;
    int64_t m_nId = 0;
    std::string m_sImage;
    std::string m_sArtist;
    std::string m_sAlbum;
    std::string m_sText;  // not filled from the library
    std::string m_sGenre;
    std::string m_sYear;
    std::string m_sDuration;
    std::string m_sImageSource;  // not empty: the picture comes through the frame's loader
    std::string m_sPosText;      // playing position as shown
    std::string m_sTotalText;    // playing length as shown
    int32_t m_nBarTotal = 0;
    int32_t m_nBarCurrent = 0;
    int32_t m_nPlayStatus = 3;   // 1 playing, 2 paused, 3 stopped
};

// One album of the library.
class CMusicAlbumData : public _CDataRec {
public:
    CMusicAlbumData() = default;
    CMusicAlbumData(const CMusicAlbumData&) = delete;
    CMusicAlbumData& operator=(const CMusicAlbumData&) = delete;
    ~CMusicAlbumData() override;

    std::string GetRecType() override { return "MusicDataRec"; }
    // The expansion of a template; the same template again gives the kept result.
    std::string FormatText(std::string_view templ, int index) override;

    std::vector<CMusicFileRec> m_arFiles;
    std::string m_sDataPath;
    std::string m_sDataDir;
    std::string m_sData;
    std::string m_sTitle;
    std::string m_sImage;
    std::string m_sGenre;
    std::string m_sYear;
    int64_t m_nId = 0;
    int64_t m_nArtistId = 0;
    std::string m_sFormatted, m_sFormatTemplate;
    std::string m_sArtist;
    unsigned char m_bFileMode = 0;
    unsigned char m_bOwned = 1;  // the album array that holds it deletes it
    std::string m_sText;
    int32_t m_nValue1, m_nValue2;  // not set at construction
    int32_t m_nValue3 = -1;
    std::shared_ptr<void> m_pObject;  // released with the record
};

// The albums of an artist. Albums whose owned flag is clear belong to someone else (the
// music provider's own lists) and are left alone.
class CMusicAlbumArray : public std::vector<CMusicAlbumData*> {
public:
    CMusicAlbumArray() = default;
    CMusicAlbumArray(const CMusicAlbumArray&) = delete;
    CMusicAlbumArray& operator=(const CMusicAlbumArray&) = delete;
    ~CMusicAlbumArray() { RemoveAll(); }
    // Deletes every owned album, then empties the array.
    void RemoveAll();
};

// One artist of the library.
class CMusicArtistData : public _CDataRec {
public:
    CMusicArtistData() = default;
    CMusicArtistData(const CMusicArtistData&) = delete;
    CMusicArtistData& operator=(const CMusicArtistData&) = delete;
    ~CMusicArtistData() override;

    std::string GetRecType() override { return "MusicDataRec"; }
    std::string FormatText(std::string_view templ, int index) override;

    CMusicAlbumArray m_arAlbums;
    std::vector<std::unique_ptr<CTagVal2>> m_arTags;
    std::string m_sDataPath;
    std::string m_sDataDir;
    std::string m_sData;
    std::string m_sTitle;
    std::string m_sImage;
    int64_t m_nId = 0;
    std::string m_sFormatted, m_sFormatTemplate;
    unsigned char m_bFileMode = 0;
    unsigned char m_bOwned = 1;
    std::string m_sImageSource;
    int32_t m_nValue1 = 0;
    int32_t m_nValue2 = -1;
    std::shared_ptr<void> m_pObject;
};

// A picture or an album folder of the photo library.
class CPhotoFileRec : public _CDataRec {
public:
    CPhotoFileRec() = default;
    std::string GetRecType() override { return "PhotoDataRec"; }
    std::string FormatText(std::string_view templ, int index) override;

    std::string m_sPath;
    int32_t m_nValue;     // not set at construction
    int64_t m_nTime = 0;  // the file's last write
    std::string m_sTitle;
    std::shared_ptr<plat::Image> m_pThumb;  // at most 250 pixels on its longer side
    unsigned char m_bLoading = 0, m_bLoadTried = 0;
    int32_t m_nThumbWidth = 0, m_nThumbHeight = 0;
    int32_t m_nIndex = -1;  // position in the provider's lists
    int32_t m_nFolder = 0;  // 1 for an album folder
};

// An output device of the music provider: its name and the files selected to play on it.
class CDeviceRec {
public:
    // Adds a copy of the record to the selection; its index there.
    int AddFile(const CMusicFileRec& rec);
    // The n-th file of the selection, or null.
    CMusicFileRec* GetFileAt(int index);

    std::string m_sName;
    std::vector<CMusicFileRec> m_arFiles;
};
