#pragma once
// The photo library provider behind the photo view: the albums and photos of one photo
// catalogue, walking into albums and back, album pictures from their first photos (kept in
// the thumbnail cache), the letter jump, photo events, the slide show, the photo tools and
// the import of photos. Each part keeps its own section of the class; the sections'
// sources are named there.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "media/photodata.h"
#include "media/photoplay.h"
#include "providers/dataprovider.h"
#include "providers/filebrowser.h"

class CMainFrame;
class CCatModules;
class CGenProgress;

class CPhotoDataProvider : public CDataProvider, public CFilesImportTarget {
public:
    using PhotoList = std::vector<std::unique_ptr<CPhotoFileRec>>;

    // catIndex: the frame's remembered photo catalogue index (-1: none yet).
    explicit CPhotoDataProvider(int catIndex = -1);
    // Writes the thumbnail cache; deletes the rows, the cache's records and the history.
    ~CPhotoDataProvider() override;

    // --- members -----------------------------------------------------------------------------
    unsigned char m_bSortByDate = 0;
    CPhotoCacheRecs m_Cache;
    int32_t m_nEditMode = 0;  // pending keyboard edit: 0 photo title, 1 new album, 2 album title, 3 password
    CPhotoPlay m_SlideShow;
    std::string m_sFolder;      // the folder the list shows
    std::string m_sRoot;        // the catalogue's path(s), ";" between folders
    std::string m_sTitleTrail;  // titles of the albums entered, " / " between them
    int32_t m_nCatIndex = -1;
    std::string m_sCatName;
    std::string m_sPassword;  // the catalogue password typed in this run
    std::vector<CPhotoTrackRec> m_arHistory;
    PhotoList m_arPhotos;  // the rows

    // What the provider works with: the frame (null: the application's) and the catalogues
    // (null: the frame's).
    CMainFrame* m_pFrame = nullptr;
    const CCatModules* m_pCatalogs = nullptr;
    CMainFrame* PhotoFrame() const;

    // --- provider, records and events (photoprovider.cpp) ------------------------------------
    _CBasicPanelStyle* GetViewPanel() override { return CurrentViewMainPanel(); }
    int GetDataCount(int nList) override;
    _CDataRec* GetDataRec(int nIndex, int nList) override;
    void InitData() override;
    bool OnKey(uint32_t nKey, int nList) override;
    bool OnAppCommand(plat::WindowHandle wnd, plat::LParam lParam, int nList) override;
    bool OnSelChanged(int nIndex, int nList) override;
    void ChangePickList(std::string_view sFunc, std::string_view sID) override;
    std::string GetPickListId(std::string_view sFunc) override;
    std::string FormatText(std::string_view sText, CFeedInfo* pContext) override;
    void GetRecTypes(std::vector<std::string>& arTypes) override;
    bool IsSlideShowOn() override;

    // Empties list and fills it with the folder's albums and photos, in the file system's
    // order.
    void ScanFolder(const std::string& folder, PhotoList& list);
    // Makes rec's album picture from folder.png and the folder's first four photos; true
    // when the folder holds a photo.
    bool BuildAlbumPicture(const std::string& folder, CPhotoFileRec& rec);
    // Puts rec into list by the sort order; its position.
    int InsertSorted(std::unique_ptr<CPhotoFileRec> rec, PhotoList& list);
    // Runs the photo module's event (402 opened, 403 play, 404 play all) with the path;
    // true when an action replaced the built-in behaviour.
    bool FireEvent(int event, const std::string& path);
    // The name after the last separator, cut before its last ".".
    static std::string GetFileTitle(const std::string& path);
    static void FreeRecords(PhotoList& list);
    // Creates the slide-show window over the full screen and starts it.
    bool OpenSlideShow(int start, bool autoAdvance, bool intoAlbums);

    // --- tools and editing (phototools.cpp) --------------------------------------------------
    bool OnCommand(std::string_view sCommand, int nParam) override;
    void OnSearch(std::string_view sText, int nMode) override;

    // --- import (photoimport.cpp) -------------------------------------------------------------
    // Copies the files into the open album, asking before it overwrites, and lists each copy.
    void ImportPhotos(const std::vector<std::string>& paths);
    void ImportFiles(const std::vector<std::string>& files) override { ImportPhotos(files); }
    // The progress window of the last import above 1 MiB (its window lives only during the
    // import; the counters stay as it ended).
    std::shared_ptr<CGenProgress> m_pImportProgress;
};
