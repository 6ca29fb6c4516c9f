#pragma once
// A tree of the file system that fills each branch only when it is opened: the home folder,
// the user's special folders, "/" and mounted removable media at the top.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "plat/dialog/control.h"

struct CShellRoot {
    std::string name;        // shown text
    std::string path;
    bool removable = false;  // shows its expand button without being read
};

class CShellTreeCtrl1 : public plat::TreeView {
public:
    static constexpr const char* kLoading = "Loading...";

    CShellTreeCtrl1();
    ~CShellTreeCtrl1() override;

    // The folder whose contents form the first level (none: the top-level places), and
    // whether files show as well as folders. Empties the tree and fills the first level.
    void SetRoot(std::optional<std::string> root, bool bShowFiles);
    // The path of an item (empty for none or the placeholder).
    std::string GetItemPath(plat::TreeItem item) const;
    std::string GetSelectedPath() const { return GetItemPath(getSelectedItem()); }
    // Deletes the item's children and fills it again (the root: the whole tree, keeping the
    // scroll position).
    void Refresh(plat::TreeItem item);
    bool DeleteItem(plat::TreeItem item);
    bool DeleteAllItems();

    // The top-level places of the desktop.
    virtual std::vector<CShellRoot> GetRoots() const;

    bool OnChildNotify(plat::NMHDR& hdr, plat::LResult* result) override;

    // How many items' paths were released (each exactly once).
    int m_nFreed = 0;
    // How many folders were read to fill or to ask for subfolders.
    int m_nReads = 0;

protected:
    void created() override;

private:
    std::optional<std::string> m_root;
    bool m_bShowFiles = false;
    plat::TreeItem m_pending = 0;      // item whose placeholder waits for the fill
    std::unordered_map<plat::TreeItem, std::string> m_paths;
    plat::ImageList m_images;
    void FillLevel(plat::TreeItem parent, const std::string& path, bool removable);
    void Forget(plat::TreeItem item);
    bool HasSubfolders(const std::string& path);
};
