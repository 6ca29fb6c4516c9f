#pragma once
// Folder catalogues as generic list items: the scan, the item model and the template
// expansion behind the module's exports.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plat/base/file.h"

namespace plat::xml {
class Document;
}

class CGetModuleApp;

// What a list row can be asked for: a text template and an image template expanded.
class CGenDataRecBase {
public:
    virtual ~CGenDataRecBase() = default;
    virtual const std::string& ExpandText(std::string_view tmpl) = 0;
    virtual const std::string& ExpandImage(std::string_view tmpl) = 0;
};

// One file of an item (or the item's folder itself).
class CFileRec : public CGenDataRecBase {
public:
    CFileRec(const CGetModuleApp* app, std::string path) : m_pApp(app), m_sPath(std::move(path)) {}
    const std::string& ExpandText(std::string_view tmpl) override;
    const std::string& ExpandImage(std::string_view tmpl) override;

    const std::string& Path() const { return m_sPath; }

private:
    const CGetModuleApp* m_pApp;
    std::string m_sPath;
    std::string m_sText;  // last expansion
};

struct CTagVal {
    std::string name;
    std::vector<std::string> values;
};

class CGenData : public CGenDataRecBase {
public:
    CGenData();
    ~CGenData() override;
    CGenData(const CGenData&) = delete;
    CGenData& operator=(const CGenData&) = delete;

    // Returns the cached text, which stays put until another template is expanded.
    const std::string& ExpandText(std::string_view tmpl) override;
    const std::string& ExpandImage(std::string_view tmpl) override;
    // The value of one placeholder name (a predefined one excepted).
    std::string LookupValue(std::string_view name);

    std::vector<CFileRec> m_files;
    std::vector<CTagVal> m_tags;
    std::string m_sTitle;
    std::string m_sDescription;  // the description file's bytes up to the first zero
    std::string m_sImage;
    bool m_bIsDirectory = false;
    int m_nCurImage = 0;
    int m_nImageCount = 0;
    int m_nCurDesc = 0;
    int m_nDescCount = 0;
    int m_nRealIndex = -1;

private:
    std::string LookupIn(plat::xml::Document& doc, std::string_view name) const;

    std::string m_sCachedText;
    std::string m_sCachedTemplate;
    std::unique_ptr<plat::xml::Document> m_pDoc;  // created on first lookup
};

class CGetModuleApp {
public:
    CGetModuleApp();
    ~CGetModuleApp();
    CGetModuleApp(const CGetModuleApp&) = delete;
    CGetModuleApp& operator=(const CGetModuleApp&) = delete;

    void InitData(std::string_view paths, std::string_view extensions, std::string_view excluded,
                  bool queueMode, int scanType, uint8_t folderImages, std::string_view descExtensions,
                  std::string_view skipFolders);
    void ClearData();
    void Filter(std::string_view tagName, std::string_view tagValue, bool keepWithoutFiles);
    std::string GetGenres() const;

    // Whether a lower-case file name passes the accepted and refused kinds.
    bool IsFileIncluded(std::string_view lowerName) const;

    bool IsFileSelected(std::string_view path) const;
    int AddToSelected(std::string_view path);
    void RemoveFromSelected(std::string_view path);
    void ClearSelected() { m_selected.clear(); }

    bool QueueMode() const { return m_bQueueMode; }
    void SetQueueMode(bool on) { m_bQueueMode = on; }

    // The full list (sorted by title) and the view of the last filter.
    size_t ItemCount() const { return m_items.size(); }
    CGenData* Item(int64_t realIndex) const;
    size_t ViewCount() const { return m_view.size(); }
    CGenData* ViewItem(int64_t row) const;

    // Deeper folders than this below a root are not entered.
    static constexpr size_t kMaxDepth = 64;

private:
    struct FolderId {
        uint64_t dev;
        uint64_t ino;
        bool operator==(const FolderId&) const = default;
    };
    // The folders from the root down to the one being scanned; a folder already on it is
    // reached through a link and would make the scan endless. Identities are looked up
    // only when a folder below is entered, so that plain item folders cost no call.
    struct Level {
        std::string folder;
        std::optional<FolderId> id;
    };
    using FolderPath = std::vector<Level>;
    static std::optional<FolderId> IdOf(const std::string& folder);
    // Pushes the folder unless it lies too deep or, when checked, is already on the path.
    bool Enter(const std::string& folder, FolderPath& path, bool check) const;

    void ScanRoot(const std::string& folder, FolderPath& path);
    void ScanFiles(const std::string& folder, const std::vector<plat::DirEntry>& entries, CGenData& item,
                   FolderPath& path);
    void ReadFolderInfo(const std::string& folder, const std::vector<plat::DirEntry>& entries,
                        CGenData& item) const;
    // Queues the item under its title key; InitData sorts the queue once at the end,
    // which orders the items exactly as inserting each before the first greater key.
    void AddSorted(std::unique_ptr<CGenData> item);

    int m_nScanType = 0;
    std::string m_sExtensions;
    std::string m_sExcluded;
    std::string m_sSkipFolders;
    std::string m_sDescExtensions;
    uint8_t m_nFolderImages = 0;
    bool m_bQueueMode = false;
    std::vector<std::string> m_extList, m_excludedList, m_skipList, m_descList;

    std::vector<std::unique_ptr<CGenData>> m_items;
    std::vector<std::pair<std::string, std::unique_ptr<CGenData>>> m_pending;  // while scanning
    std::vector<CGenData*> m_view;
    std::vector<std::string> m_selected;
};

// Folder entries in name order without regard to case (byte order between names that
// differ only in case), so every machine lists a folder the same way.
std::vector<plat::DirEntry> ListFolderSorted(const std::string& folder);
