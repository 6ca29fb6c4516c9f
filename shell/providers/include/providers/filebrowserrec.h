#pragma once
// The file browser's display record and the media-kind helpers it shares with the frame.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "design/datarec.h"

// Kinds of entry; stored in the bookmark file and shown as [%rectype%]. 7 is not used.
enum : int {
    kFileOther = 0,
    kFileVideo = 1,
    kFileMusic = 2,
    kFilePhoto = 3,
    kFileFolder = 4,  // also the user's special folders of the root
    kFileCDDrive = 5,
    kFileNetworkDrive = 6,
    kFileRemovableDrive = 8,
    kFileLocalDrive = 9,
    kFileProgram = 10,
};
// Entries a user can mark: files other than programs.
inline bool IsMarkableKind(int kind) { return kind >= kFileOther && kind <= kFilePhoto; }
// Folders and drives: what Enter opens.
inline bool IsFolderKind(int kind) { return kind >= kFileFolder && kind <= kFileLocalDrive; }

// The built-in extension lists of the media kinds.
inline constexpr const char* kVideoTypes =
    "mpg;mpeg;avi;asx;wmv;tp;ts;mkv;mp4;ogm;qt;mov;asf;flv;video_ts.ifo;iso;cue;ccd;bwt;mds;cdi;nrg;pdi;"
    "b5t;ram;rm;m2ts;bsf";
inline constexpr const char* kMusicTypes = "mp3;wma;wav;cda;ape";
inline constexpr const char* kPhotoTypes = "jpg;bmp;gif;png";
inline constexpr const char* kProgramTypes = "exe;cmd;bat";

// Whether a file name matches a ";"-separated list: a piece with a dot names a whole file,
// "*" matches everything, any other piece is an extension that must end the name at its
// first occurrence. Letter case does not count.
bool MatchFileTypes(std::string_view name, std::string_view list);
// "1.00 KB", "3.50 GB", "1024 bytes"; the same in every locale.
std::string FormatFileSize(uint64_t size);
// The local date and time of a file time (seconds since 1970 UTC) in the form of the
// locale's LC_TIME; empty for a negative time.
std::string FormatFileTime(int64_t time);
// The page title of an import kind: "Import Movies", "Import Music", "Import Photos",
// else "Browse Media".
std::string FilesPageTitle(int importKind);

// What the records of one browser show of the view they belong to. Records share it with
// their provider, so a record the frame keeps stays valid after the provider is gone.
struct CFilesViewInfo {
    int nImportKind = -1;     // -1 browse; 0 movies, 1 music, 2 photos, 5 programs
    bool bBookmarks = false;  // the bookmarks are listed
    std::string sCurFolder;   // empty at the root
};

// A file, folder, drive or bookmark of the file browser.
class CFileDataRec : public _CDataRec {
public:
    CFileDataRec() = default;
    CFileDataRec(const CFileDataRec&) = default;
    CFileDataRec& operator=(const CFileDataRec&) = default;

    std::string FormatText(std::string_view templ, int index) override;
    std::string GetRecType() override { return "FilesDataRec"; }

    std::string m_sPath;       // full path; a drive's mount point
    std::string m_sTitle;      // may be empty: the path's last name stands in
    int m_nType = kFileOther;  // the kinds above
    bool m_bSelected = false;  // the user's mark
    int64_t m_nTime = 0;       // last write, seconds since 1970 UTC; 0 when unknown
    uint64_t m_nSize = 0;      // bytes; 0 for drives and special folders
    std::shared_ptr<const CFilesViewInfo> m_pView;  // the browser showing it; may be null
};
