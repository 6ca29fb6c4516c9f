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
struct CCatRec;
class CViewListWnd;
class CGenSearch;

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

    // A thumbnail of the picture file: its longer side at most maxSide (250 for the rows and
    // album pictures), the other in proportion, decoded at that size; w and h its size. Null
    // when the file cannot be decoded.
    static std::shared_ptr<plat::Image> MakeThumbnail(const std::string& path, int32_t& w, int32_t& h,
                                                      int maxSide = 250);
    // The record at index, or null (an index outside the list is logged once).
    CPhotoFileRec* RecordAt(int index);
    // The frame's list window while it shows this provider (null otherwise).
    CViewListWnd* PhotoListWnd() const;
    // The list window's cursor index (-1 without a list window).
    int CursorIndex() const;
    // Puts the list window's cursor on index, keeping it on the page, and repaints.
    void MoveCursor(int index);
    // The catalogues the provider chooses from (m_pCatalogs, else the frame's).
    const CCatModules* PhotoCatalogs() const;
    // Whether the user may open the catalogue: not protected, or its password typed.
    bool CatalogOpens(const CCatRec& cat) const;
    // The catalogue index becomes index, and the frame's remembered one too.
    void RememberCatalog(int index);
    // Appends the folder's albums and photos to list, in the chosen order.
    void AppendFolder(const std::string& folder, PhotoList& list);
    // Whether a scan may go on: the photo view shows with its list window.
    bool ScanGoesOn() const;
    // Algorithm of entering the album under the cursor, and of going back out of one.
    bool EnterAlbum();
    bool LeaveAlbum();
    // The design's folder picture at 200 x 200 (null when the design has none).
    std::shared_ptr<const plat::Image> FolderPicture();

    std::shared_ptr<CGenSearch> m_pKeyboard;  // the on-screen keyboard of the tools
    std::shared_ptr<const plat::Image> m_pFolderPicture;
    std::string m_sFolderPicture;  // the file m_pFolderPicture was made from
    bool m_bRowMissLogged = false;
    bool m_bFallbackLogged = false;

    // --- tools and editing (phototools.cpp) --------------------------------------------------
    bool OnCommand(std::string_view sCommand, int nParam) override;
    void OnSearch(std::string_view sText, int nMode) override;
    // The tools' steps: the keyboard for an edit (the pending edit set before), deleting
    // the photo under the cursor, one thumbnail made, the catalogue menu (false when it
    // offers nothing), a message over the list window, and the edits' texts applied.
    void OpenKeyboard(const char* title, const std::string& text, int mode);
    void DeletePhoto();
    bool ReloadImage();
    bool CatalogMenu();
    void PopPhotoMessage(const std::string& text);
    void NewAlbum(const std::string& name);
    void RenameAlbum(const std::string& name);
    void RenamePhoto(std::string_view text);

    // --- import (photoimport.cpp) -------------------------------------------------------------
    // Copies the files into the open album, asking before it overwrites, and lists each copy.
    void ImportPhotos(const std::vector<std::string>& paths);
    void ImportFiles(const std::vector<std::string>& files) override { ImportPhotos(files); }
    // The progress window of the last import above 1 MiB (its window lives only during the
    // import; the counters stay as it ended).
    std::shared_ptr<CGenProgress> m_pImportProgress;
};
