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

namespace ndx {
class CArchiveWriter;
class CArchiveReader;
}  // namespace ndx
namespace plat::xml {
class Document;
}

// One music file or audio-disc track: a row of the library's file table, an entry of an
// output device's selection or of a play list, or the file the now-playing view plays.
class CMusicFileRec : public _CDataRec {
public:
    CMusicFileRec() = default;
    CMusicFileRec(const CMusicFileRec&) = default;
    CMusicFileRec& operator=(const CMusicFileRec&) = default;

    std::string GetRecType() override { return "MusicDataRec"; }
    std::string FormatText(std::string_view templ, int index) override;
    std::shared_ptr<const plat::Image> GetImage(std::string_view name, std::string_view arg, int width,
                                                bool& bKept) override;
    // The title, else the file name without folder and extension.
    std::string DisplayTitle() const;
    // The archive form (play lists, music remote replies): path, size, time, data, picture,
    // artist, album, genre, year, duration. The title is not part of it.
    void Store(ndx::CArchiveWriter& ar) const;
    void Load(ndx::CArchiveReader& ar);

    std::string m_sFile;       // full path; a disc track: "CD:" + drive + "Track" + two digits
    std::string m_sTitle;      // may be empty
    int32_t m_nSize = 0;       // as stored in FileSize
    int64_t m_tTime = 0;       // file time, seconds
    std::string m_sData;       // free data text
    int64_t m_nId = 0;         // row id in music_files, 0 when not stored
    std::string m_sImage;      // picture file
    std::string m_sArtist;
    std::string m_sAlbum;
    std::string m_sCopyPerc;   // progress of a running disc copy, empty otherwise
    std::string m_sGenre;
    std::string m_sYear;
    std::string m_sDuration;   // "m:ss"
    std::string m_sDrive;      // drive of a disc track, empty for files
    std::string m_sPosition;   // playing position as shown (now-playing view)
    std::string m_sTotal;      // total time as shown (now-playing view)
    int32_t m_nBarTotal = 0;
    int32_t m_nBarCurrent = 0;
    int32_t m_nPlayStatus = 3;  // 1 playing, 2 paused, 3 stopped
};

// One album of the library, or the album of an audio disc.
class CMusicAlbumData : public _CDataRec {
public:
    CMusicAlbumData() = default;
    CMusicAlbumData(const CMusicAlbumData&) = delete;
    CMusicAlbumData& operator=(const CMusicAlbumData&) = delete;
    ~CMusicAlbumData() override;

    std::string GetRecType() override { return "MusicDataRec"; }
    // The expansion of a template; the same template again gives the kept result.
    std::string FormatText(std::string_view templ, int index) override;
    std::shared_ptr<const plat::Image> GetImage(std::string_view name, std::string_view arg, int width,
                                                bool& bKept) override;
    // A value of the album's information text ("title": the album's title).
    std::string GetInfoValue(std::string_view name);
    // The music remote's album entry: the data path, folder, data, title, picture and album
    // artist, the file-mode byte, the artist's and the album's list positions (remotectrl.cpp).
    void WriteTo(ndx::CArchiveWriter& ar, int32_t artistIndex, int32_t index) const;

    std::vector<CMusicFileRec> m_aFiles;  // the tracks of a disc album
    std::string m_sDataPath;
    std::string m_sDataDir;
    std::string m_sData;  // information text (XML)
    std::string m_sTitle;
    std::string m_sImage;
    std::string m_sGenre;
    std::string m_sYear;
    int64_t m_nId = 0;        // row id in music_albums
    int64_t m_nArtistId = 0;
    std::string m_sLastText, m_sLastTemplate;  // FormatText's kept result and its template
    std::string m_sArtist;                     // album artist
    bool m_bFileMode = false;
    bool m_bListOwned = true;  // false for the disc album, which no list deletes
    std::string m_sPrivate;    // not empty: the picture is loaded as the caller's own
    int32_t m_nFoundIndex = -1;  // the row at which the disc album shows in a sorted list
    std::unique_ptr<plat::xml::Document> m_pInfoDoc;  // m_sData parsed, made on first use
};

// The albums of an artist or the provider's loaded window of albums. Albums whose owned flag
// is clear (the disc album) belong to someone else and are left alone.
class CMusicAlbumArray : public std::vector<CMusicAlbumData*> {
public:
    CMusicAlbumArray() = default;
    CMusicAlbumArray(const CMusicAlbumArray&) = delete;
    CMusicAlbumArray& operator=(const CMusicAlbumArray&) = delete;
    ~CMusicAlbumArray() { DeleteAll(); }
    // Deletes every owned album, then empties the array.
    void DeleteAll();
};

// One artist of the library, or the artist of an audio disc.
class CMusicArtistData : public _CDataRec {
public:
    CMusicArtistData() = default;
    CMusicArtistData(const CMusicArtistData&) = delete;
    CMusicArtistData& operator=(const CMusicArtistData&) = delete;
    ~CMusicArtistData() override;

    std::string GetRecType() override { return "MusicDataRec"; }
    std::string FormatText(std::string_view templ, int index) override;
    std::shared_ptr<const plat::Image> GetImage(std::string_view name, std::string_view arg, int width,
                                                bool& bKept) override;
    // A value of the artist's information text ("title": the title, "CD " before it for a disc).
    std::string GetInfoValue(std::string_view name);
    // The music remote's artist entry: the data path, folder, data, title and picture, the
    // file-mode byte and the artist's list position (remotectrl.cpp).
    void WriteTo(ndx::CArchiveWriter& ar, int32_t index) const;

    CMusicAlbumArray m_aAlbums;  // the disc artist's album
    std::vector<std::unique_ptr<CTagVal2>> m_aTags;
    std::string m_sDataPath;
    std::string m_sDataDir;
    std::string m_sData;
    std::string m_sTitle;
    std::string m_sImage;
    int64_t m_nId = 0;  // row id in music_artists
    std::string m_sLastText, m_sLastTemplate;
    bool m_bFileMode = false;
    bool m_bListOwned = true;
    std::string m_sDrive;  // the disc artist's drive, empty otherwise
    int32_t m_nFoundIndex = -1;
    std::unique_ptr<plat::xml::Document> m_pInfoDoc;
};

// The provider's list of artists: DeleteAll (and the destructor) delete exactly the owned ones.
class CMusicArray : public std::vector<CMusicArtistData*> {
public:
    CMusicArray() = default;
    CMusicArray(const CMusicArray&) = delete;
    CMusicArray& operator=(const CMusicArray&) = delete;
    ~CMusicArray() { DeleteAll(); }
    void DeleteAll();
};

// An entry of an output device's shuffled play order.
struct CShuffleRec {
    int32_t m_nIndex = 0;   // file index in the selection
    bool m_bPlayed = false;
};

// An output device of the music provider: the files selected to play on it (owned, in queue
// order), its shuffle order, repeat and shuffle flags and the player's last known state.
class CDeviceRec {
public:
    CDeviceRec() = default;
    CDeviceRec(std::string name, std::string displayName)
        : m_sName(std::move(name)), m_sDisplayName(std::move(displayName)) {}
    CDeviceRec(CDeviceRec&&) = default;
    CDeviceRec& operator=(CDeviceRec&&) = default;

    // The file at index, null when index is not below the count.
    CMusicFileRec* GetFileAt(int index);
    int GetFileCount() const { return static_cast<int>(m_aFiles.size()); }
    // Appends a copy; its index (-1 when the copy cannot be made).
    int AddFile(const CMusicFileRec& rec);
    // Inserts a copy at index; index (-1 on failure).
    int InsertFile(int index, const CMusicFileRec& rec);
    void RemoveFileAt(int index);
    void RemoveAllFiles();
    void SetRepeat(bool b) { m_bRepeat = b; }
    bool GetRepeat() const { return m_bRepeat; }
    bool GetShuffle() const { return m_bShuffle; }
    void SetShuffle(bool b);
    void ClearShuffleOrder() { m_aShuffle.clear(); }
    // The play order: the first, next and previous file index; -1: nothing to play.
    int GetFirstIndex();
    int GetNextIndex(int current);
    int GetPrevIndex(int current);
    // Grows the shuffle order in blocks of 1000 until it covers the selection.
    void ExtendShuffleOrder();

    std::vector<std::unique_ptr<CMusicFileRec>> m_aFiles;
    std::vector<CShuffleRec> m_aShuffle;
    bool m_bRepeat = false;
    bool m_bShuffle = false;
    std::string m_sName;         // the name the music player knows
    std::string m_sDisplayName;  // the name shown
    std::string m_sPlaying;      // the file the player plays on it, empty when none
    int32_t m_nState = 4;        // 1 playing, 2 paused, 3 stopped; 4 when the list is built
};
