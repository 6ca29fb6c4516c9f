// Screen captures of the current view, which designs show as pictures of the views.
#include <QByteArray>
#include <QImageWriter>
#include <QList>

#include <algorithm>

#include "app/mainframe.h"
#include "plat/base/file.h"
#include "plat/base/log.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/gfx/canvas.h"
#include "skin/videoholder.h"

// Letter case is ignored, so "@GuideCap" and "@guidecap" count as the same picture.
bool CMainFrame::IsKnownImage(std::string_view name) const {
    return std::any_of(m_arImageFiles.begin(), m_arImageFiles.end(),
                       [&](const std::string& n) { return plat::iequals(n, name); });
}

// An empty name, or one already listed in another letter case, is dropped, so the first spelling
// stays.
void CMainFrame::AddKnownImage(std::string_view name) {
    if (!name.empty() && !IsKnownImage(name)) m_arImageFiles.emplace_back(name);
}

// Searches Qt's list of writable MIME types for an exact match and returns its index, or -1 with
// format left untouched.
int CMainFrame::GetEncoderClsid(std::string_view mime, std::string* format) {
    const QList<QByteArray> types = QImageWriter::supportedMimeTypes();
    for (qsizetype i = 0; i < types.size(); ++i) {
        if (types[i].toStdString() != mime) continue;
        if (format) {
            const QList<QByteArray> formats = QImageWriter::imageFormatsForMimeType(types[i]);
            *format = formats.isEmpty() ? std::string() : formats.first().toStdString();
        }
        return static_cast<int>(i);
    }
    return -1;
}

// Turns a picture name into a path below the data folder: "@guidecap" becomes
// Screencaps/guidecap.jpg. An empty result means that the name holds no usable file name.
std::string CMainFrame::CapturePath(std::string_view name) const {
    std::string file(name);
    if (!file.empty() && file[0] == '@') file.erase(0, 1);
    // Only the file name counts: a capture never lands outside its folder.
    const size_t cut = file.find_last_of("/\\");
    if (cut != std::string::npos) file.erase(0, cut + 1);
    if (file.empty() || file == "." || file == "..") return {};
    // A dot in the fourth place from the end counts as an extension, so "shot.png" stays as it is
    // while "guidecap" gains ".jpg".
    if (file.size() < 4 || file[file.size() - 4] != '.') file += ".jpg";
    return plat::joinPath(plat::joinPath(m_sDataFolder, "Screencaps"), file);
}

// Cuts the view's own capture area out of the frame if all its texts are filled in; one empty text
// is enough to take the whole TV, player or frame window instead. A null image means that there
// was nothing to take.
plat::Image CMainFrame::CapturePicture() {
    if (!exists()) return {};
    const plat::Rect client = clientRect();
    _CViewPanel* view = m_pCurrentView;
    bool area = view != nullptr;
    if (view)
        for (const _CColorRef& c : view->m_captureArea) area = area && !c.m_sText.empty();
    if (area) {
        const plat::Rect rc{0, 0, client.width(), client.height()};
        int x = view->m_captureArea[0].Evaluate(view, rc, true, nullptr);
        int y = view->m_captureArea[1].Evaluate(view, rc, false, nullptr);
        int w = view->m_captureArea[2].Evaluate(view, rc, true, nullptr);
        int h = view->m_captureArea[3].Evaluate(view, rc, false, nullptr);
        // The corner is clamped first because the size limits depend on it: in a client area 1280
        // wide, x 1000 and w 400 leave a width of 280.
        x = std::max(x, 0), y = std::max(y, 0);
        w = std::min(w, rc.width() - x), h = std::min(h, rc.height() - y);
        if (w <= 0 || h <= 0) return {};
        return renderToImage().copy(plat::Rect::fromSize(x, y, w, h));
    }
    plat::Window* source = this;
    if (IsTVShown()) {
        if (plat::Window* tv = plat::Window::fromHandle(m_pTVView->m_hWnd)) source = tv;
    } else if (IsPlayerShown()) {
        source = m_pVideoHolder;
    }
    const plat::Image shot = source->renderToImage();
    // The bottom 8 rows are cut off, so 720 rows give 712, and a picture of 8 rows or fewer has
    // nothing left.
    if (shot.height() <= 8) return {};
    return shot.copy(plat::Rect::fromSize(0, 0, shot.width(), shot.height() - 8));
}

void CMainFrame::LogCaptureFailure(const std::string& line) {
    m_sCaptureError = line;
    if (m_pLog) m_pLog->write(line + "\n");
    LogMessage(line);
}

bool CMainFrame::CaptureScreen(std::string_view name) {
    const std::string path = CapturePath(name);
    if (path.empty()) {
        LogCaptureFailure("Screen capture: \"" + std::string(name) + "\" names no file");
        return false;
    }
    // The picture is taken before the old file is touched. The old file then goes before the new
    // picture is checked, so that a failed capture does not leave an outdated picture under this
    // name.
    const plat::Image picture = CapturePicture();
    const std::string folder = plat::joinPath(m_sDataFolder, "Screencaps");
    plat::makeFolders(folder);
    ReleaseCachedImage(path);
    plat::removeFile(path);
    std::string format;
    if (picture.isNull() || GetEncoderClsid("image/jpeg", &format) < 0) {
        LogCaptureFailure("Screen capture: " + path + (picture.isNull() ? " not written: no picture" : " not written: no JPEG writer"));
        return false;
    }
    const std::vector<uint8_t> data = picture.encode(format, 50);
    if (data.empty() ||
        !plat::writeFileAtomic(path, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()),
                               0644, plat::Durability::RunTime)) {
        LogCaptureFailure("Screen capture: " + path + " cannot be written");
        return false;
    }
    return true;
}
