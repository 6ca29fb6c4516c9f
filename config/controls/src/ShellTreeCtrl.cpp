/*
 * Shows folders, and files when asked, in a tree view, reading the disk one level at a time.
 * SetRoot builds the top level, either from the contents of one folder or from GetRoots, and
 * FillLevel reads a deeper level when an item without children is expanded. That expansion spans
 * two notifications: the first inserts a placeholder child, the second swaps it for the real
 * entries. m_paths ties each folder or file item to its path, so such items are removed through
 * DeleteItem or DeleteAllItems, which drop the path entries first.
 */
#include "controls/ShellTreeCtrl.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>
#include <QtCore/QStorageInfo>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyle>
#include <QtWidgets/QTreeWidget>

#include <algorithm>

#include "plat/dialog/common.h"
#include "plat/gfx/qt.h"

using namespace plat;

namespace {

// The values are positions in m_images, so their order must match the add calls in created().
enum { imgFolder = 0, imgOpenFolder, imgFile, imgDrive, imgFolderLink, imgFileLink };

Image imageOf(QStyle::StandardPixmap sp) {
    const QImage q = QApplication::style()->standardIcon(sp).pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    Image img(16, 16, true);
    QImage& dst = toQImage(img);
    // Copied row by row because the two images may pad their lines differently; the limits keep
    // the copy inside both when the style's pixmap is not exactly 16 x 16.
    for (int y = 0; y < std::min(16, q.height()); ++y)
        std::copy_n(reinterpret_cast<const uint32_t*>(q.constScanLine(y)), std::min(16, q.width()), reinterpret_cast<uint32_t*>(dst.scanLine(y)));
    return img;
}

// The device of a mount is removable when its disk says so.
bool isRemovableDevice(const QByteArray& device) {
    if (!device.startsWith("/dev/")) return false;
    QString dev = QString::fromLocal8Bit(device.mid(5));
    // sdb1 -> sdb, mmcblk0p1 -> mmcblk0
    QString disk = dev;
    // Here the partition follows a "p": "nvme0n1p2" is cut at the last one to "nvme0n1", while a
    // whole disk such as "mmcblk0" has none and stays as it is.
    if (disk.startsWith("mmcblk") || disk.startsWith("nvme")) {
        const int p = disk.lastIndexOf('p');
        if (p > 0) disk = disk.left(p);
    } else {
        while (!disk.isEmpty() && disk.back().isDigit()) disk.chop(1);
    }
    // The kernel ends the value with a newline, hence the trim. A device without this file counts
    // as fixed.
    QFile f("/sys/block/" + disk + "/removable");
    return f.open(QIODevice::ReadOnly) && f.readAll().trimmed() == "1";
}

}  // namespace

CShellTreeCtrl1::CShellTreeCtrl1() = default;

CShellTreeCtrl1::~CShellTreeCtrl1() = default;

void CShellTreeCtrl1::created() {
    TreeView::created();
    m_images = ImageList(16, 16);
    m_images.add(imageOf(QStyle::SP_DirIcon));
    m_images.add(imageOf(QStyle::SP_DirOpenIcon));
    m_images.add(imageOf(QStyle::SP_FileIcon));
    m_images.add(imageOf(QStyle::SP_DriveHDIcon));
    m_images.add(imageOf(QStyle::SP_DirLinkIcon));
    m_images.add(imageOf(QStyle::SP_FileLinkIcon));
    setImageList(&m_images);
}

std::vector<CShellRoot> CShellTreeCtrl1::GetRoots() const {
    std::vector<CShellRoot> roots;
    auto add = [&roots](const QString& name, const QString& path, bool removable) {
        if (path.isEmpty() || !QFileInfo(path).isDir()) return;
        // Two locations can point at the same folder; the name added first is kept.
        for (const CShellRoot& r : roots)
            if (r.path == path.toStdString()) return;
        roots.push_back({name.toStdString(), path.toStdString(), removable});
    };
    add(QDir::home().dirName(), QDir::homePath(), false);
    for (auto loc : {QStandardPaths::DesktopLocation, QStandardPaths::DocumentsLocation, QStandardPaths::DownloadLocation,
                     QStandardPaths::MusicLocation, QStandardPaths::MoviesLocation, QStandardPaths::PicturesLocation}) {
        const QString p = QStandardPaths::writableLocation(loc);
        if (p != QDir::homePath()) add(QStandardPaths::displayName(loc), p, false);
    }
    add("/", "/", false);
    for (const QStorageInfo& v : QStorageInfo::mountedVolumes())
        if (v.isValid() && v.isReady() && v.rootPath() != "/" && isRemovableDevice(v.device()))
            add(v.displayName(), v.rootPath(), true);
    return roots;
}

// Both arguments are stored so that Refresh can repeat the call. root is taken by value, which
// lets Refresh pass m_root itself.
void CShellTreeCtrl1::SetRoot(std::optional<std::string> root, bool bShowFiles) {
    m_root = std::move(root);
    m_bShowFiles = bShowFiles;
    DeleteAllItems();
    if (m_root) {
        // The given folder gets no item of its own; its entries become the top level.
        FillLevel(TVI_ROOT, *m_root, false);
        return;
    }
    for (const CShellRoot& r : GetRoots()) {
        // The order of the tests saves disk reads: a removable drive gets its button without being
        // touched, and with files shown even a folder without subfolders may have something to
        // open.
        const bool button = r.removable || bShowFiles || HasSubfolders(r.path);
        const TreeItem it = insertItem(r.name, TVI_ROOT, TVI_LAST, r.removable ? imgDrive : imgFolder, imgOpenFolder, 0, button ? 1 : 0);
        m_paths[it] = r.path;
    }
}

// Uses the same folder filter as FillLevel, so a button promises only what an expansion will show.
bool CShellTreeCtrl1::HasSubfolders(const std::string& path) {
    ++m_nReads;
    QDir d(QString::fromStdString(path));
    return !d.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort).isEmpty();
}

// Without files shown, each child folder is probed for its button, so a level with 200 folders
// costs 201 reads.
void CShellTreeCtrl1::FillLevel(TreeItem parent, const std::string& path, bool removable) {
    (void)removable;
    ++m_nReads;
    QDir d(QString::fromStdString(path));
    if (!d.exists()) return;
    QDir::Filters filters = QDir::Dirs | QDir::NoDotAndDotDot;
    if (m_bShowFiles) filters |= QDir::Files;
    // Folders first, then by name as the file manager sorts them.
    const QFileInfoList entries = d.entryInfoList(filters, QDir::Name | QDir::IgnoreCase | QDir::DirsFirst | QDir::LocaleAware);
    for (const QFileInfo& fi : entries) {
        const bool folder = fi.isDir();
        const bool link = fi.isSymLink();
        const std::string child = fi.absoluteFilePath().toStdString();
        const bool button = folder && (m_bShowFiles || HasSubfolders(child));
        // A link to a folder counts as a folder: it gets imgFolderLink, and imgOpenFolder when
        // selected. A file keeps one image for both states.
        const int image = folder ? (link ? imgFolderLink : imgFolder) : (link ? imgFileLink : imgFile);
        const TreeItem it = insertItem(fi.fileName().toStdString(), parent, TVI_LAST, image, folder ? imgOpenFolder : image, 0, button ? 1 : 0);
        m_paths[it] = child;
    }
}

std::string CShellTreeCtrl1::GetItemPath(TreeItem item) const {
    auto it = m_paths.find(item);
    return it == m_paths.end() ? std::string() : it->second;
}

// Walks the children through the tree itself, so it must run before the items are deleted. Items
// without a path, such as the placeholder, are not counted in m_nFreed.
void CShellTreeCtrl1::Forget(TreeItem item) {
    for (TreeItem c = getChildItem(item); c; c = getNextSiblingItem(c)) Forget(c);
    if (m_paths.erase(item)) ++m_nFreed;
}

bool CShellTreeCtrl1::DeleteItem(TreeItem item) {
    if (!item) return false;
    Forget(item);
    if (m_pending == item) m_pending = 0;
    return deleteItem(item);
}

bool CShellTreeCtrl1::DeleteAllItems() {
    for (TreeItem r = getRootItem(); r; r = getNextSiblingItem(r)) Forget(r);
    m_pending = 0;
    return deleteAllItems();
}

void CShellTreeCtrl1::Refresh(TreeItem item) {
    auto* t = qobject_cast<QTreeWidget*>(face());
    if (item == 0 || item == TVI_ROOT) {
        // The rebuild empties the tree, so the scroll position is saved before it and put back
        // afterwards.
        const int scroll = t ? t->verticalScrollBar()->value() : 0;
        SetRoot(m_root, m_bShowFiles);
        if (t) t->verticalScrollBar()->setValue(scroll);
        return;
    }
    // The handles are collected first because a deleted item can no longer lead to its next
    // sibling.
    std::vector<TreeItem> children;
    for (TreeItem c = getChildItem(item); c; c = getNextSiblingItem(c)) children.push_back(c);
    for (TreeItem c : children) DeleteItem(c);
    FillLevel(item, GetItemPath(item), false);
}

bool CShellTreeCtrl1::OnChildNotify(NMHDR& hdr, LResult* result) {
    if (hdr.code != TVN_ITEMEXPANDING && hdr.code != TVN_ITEMEXPANDED) return false;
    const auto& tv = reinterpret_cast<NMTREEVIEW&>(hdr);
    const TreeItem item = tv.itemNew.hItem;
    auto* t = qobject_cast<QTreeWidget*>(face());
    if (hdr.code == TVN_ITEMEXPANDING) {
        // Only an item without children is filled, so a level already read is reused when it is
        // opened again.
        if (tv.action == TVE_EXPAND && item && !getChildItem(item)) {
            m_pending = item;
            // Painting stops here and resumes once the level is filled, which keeps the
            // placeholder from flashing up.
            if (t) t->setUpdatesEnabled(false);
            insertItem(kLoading, item);
        }
        *result = 0;
        return true;
    }
    // Expanded notifications for items that were not waiting for a fill change nothing.
    if (m_pending && m_pending == item) {
        m_pending = 0;
        {
            WaitCursor wait;
            // The placeholder has no entry in m_paths, so the base deleteItem is enough.
            if (TreeItem placeholder = getChildItem(item)) deleteItem(placeholder);
            FillLevel(item, GetItemPath(item), false);
        }
        if (t) t->setUpdatesEnabled(true);
    }
    *result = 0;
    return true;
}
