#pragma once
// The photo library's test stage: real picture files (JPEG, PNG and BMP written by the
// picture layer, GIF by a small encoder of its own) in album trees, the data folder's
// "Catalogs.xml" with a photos module written by the store's own writer, a design folder
// with a "_photos_" view and its "images/folder.png", and a frame window with the photo
// provider's list window. Menus and messages are answered by the frame instead of shown.
#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/mainframe.h"
#include "app/viewsetup.h"
#include "frame_fixture.h"
#include "media/photoprovider.h"
#include "ndx_test.h"
#include "ndx_ui.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/gfx/image.h"
#include "plat/registry/profile.h"
#include "skin/popups.h"
#include "store/catalogs.h"

namespace photo_test {

// --- pictures ----------------------------------------------------------------------------------

// A GIF of the picture: one 256-colour frame, the colours reduced to 3 bits of red and
// green and 2 of blue, written uncompressed (LZW literal codes of 9 bits, a clear code every
// 254 of them).
inline std::string GifBytes(const plat::Image& img) {
    const int w = img.width(), h = img.height();
    std::string out = "GIF89a";
    auto u16 = [&](int v) {
        out += static_cast<char>(v & 0xFF);
        out += static_cast<char>((v >> 8) & 0xFF);
    };
    u16(w);
    u16(h);
    out += static_cast<char>(0xF7);  // a global table of 256 colours
    out += '\0';
    out += '\0';
    for (int i = 0; i < 256; ++i) {
        out += static_cast<char>(((i >> 5) & 7) * 255 / 7);
        out += static_cast<char>(((i >> 2) & 7) * 255 / 7);
        out += static_cast<char>((i & 3) * 255 / 3);
    }
    out += ',';
    u16(0);
    u16(0);
    u16(w);
    u16(h);
    out += '\0';
    out += static_cast<char>(8);  // the smallest code size
    std::string data;
    uint32_t bits = 0;
    int nbits = 0;
    auto put = [&](int code) {
        bits |= static_cast<uint32_t>(code) << nbits;
        nbits += 9;
        while (nbits >= 8) {
            data += static_cast<char>(bits & 0xFF);
            bits >>= 8;
            nbits -= 8;
        }
    };
    int run = 0;
    put(256);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const plat::Argb c = img.argbAt(x, y);
            const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
            put(((r * 7 + 127) / 255) << 5 | ((g * 7 + 127) / 255) << 2 | ((b * 3 + 127) / 255));
            if (++run == 254) {
                put(256);
                run = 0;
            }
        }
    put(257);
    if (nbits > 0) data += static_cast<char>(bits & 0xFF);
    for (size_t i = 0; i < data.size(); i += 255) {
        const size_t n = std::min<size_t>(255, data.size() - i);
        out += static_cast<char>(n);
        out.append(data, i, n);
    }
    out += '\0';
    out += ';';
    return out;
}

// The format a file name asks for: by its extension (jpg, jpeg, png, bmp, gif, any case);
// a name without a dot that is itself one of those words counts as that extension.
inline std::string FormatOf(const std::string& path) {
    const std::string name = plat::fileName(path);
    const size_t dot = name.rfind('.');
    const std::string ext = plat::toLower(dot == std::string::npos ? name : name.substr(dot + 1));
    if (ext == "jpg" || ext == "jpeg") return "JPEG";
    if (ext == "png") return "PNG";
    if (ext == "bmp") return "BMP";
    if (ext == "gif") return "GIF";
    return {};
}

// A picture of w x h in one colour (opaque unless its alpha says otherwise) at path, in the
// format its name asks for (format: that one instead). Folders are made.
inline bool WritePicture(const std::string& path, int w, int h, plat::Argb colour, std::string format = {}) {
    if (format.empty()) format = FormatOf(path);
    if (format.empty() || !plat::makeFolders(plat::parentPath(path))) return false;
    plat::Image img(w, h, true);
    img.fill(colour);
    if (format == "GIF") return plat::writeFileAtomic(path, GifBytes(img));
    return img.save(path, format, 95);
}

// One entry of a tree: a picture (by its extension, w x h of one colour), a folder (a name
// ending in "/") or any other file (a few bytes of text).
struct Entry {
    std::string rel;
    int w = 64, h = 48;
    plat::Argb colour = 0xFF3060C0;
};

// Writes the entries below root; false (with *error) at the first that could not be made.
inline bool WriteTree(const std::string& root, const std::vector<Entry>& entries, std::string* error = nullptr) {
    for (const Entry& e : entries) {
        const std::string path = plat::joinPath(root, e.rel);
        bool ok = false;
        if (!e.rel.empty() && e.rel.back() == '/') ok = plat::makeFolders(path);
        else if (!FormatOf(path).empty()) ok = WritePicture(path, e.w, e.h, e.colour);
        else ok = plat::makeFolders(plat::parentPath(path)) && plat::writeFileAtomic(path, "not a picture\n");
        if (!ok) {
            if (error) *error = "cannot make " + path;
            return false;
        }
    }
    return true;
}

// The names of a folder in the order the file system lists them, those beginning with "."
// left out.
inline std::vector<std::string> ListingOrder(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') names.emplace_back(e->d_name);
        ::closedir(d);
    }
    return names;
}

// --- catalogues --------------------------------------------------------------------------------

inline CCatRec Cat(std::string name, std::string path, bool isProtected = false, std::string password = {}) {
    CCatRec c;
    c.m_sName = std::move(name);
    c.m_sPath = std::move(path);
    c.m_bProtected = isProtected;
    c.m_sPassword = std::move(password);
    return c;
}

// "Catalogs.xml" of the data folder with a music module first (so the photos module is not)
// and a photos module of the catalogues, written by the store's writer; the modules as read
// back. With no catalogues only the music module is written.
inline CCatModules WriteCatalogs(const std::string& dataFolder, const std::vector<CCatRec>& photos) {
    CCatModules modules;
    auto music = std::make_unique<CCatModule>();
    music->m_nModule = CCatModule::modMusic;
    music->m_arCatalogs.push_back(Cat("Songs", "/nowhere"));
    modules.push_back(std::move(music));
    if (!photos.empty()) {
        auto module = std::make_unique<CCatModule>();
        module->m_nModule = CCatModule::modPhotos;
        module->m_arCatalogs = photos;
        modules.push_back(std::move(module));
    }
    plat::makeFolders(dataFolder);
    CCatModules read;
    if (SaveCatalogs(modules, dataFolder)) read.Load(dataFolder);
    return read;
}

// --- the frame ---------------------------------------------------------------------------------

// A popup menu as the frame was asked to run it.
struct MenuSeen {
    std::string title;
    std::vector<std::pair<int, std::string>> lines;  // id and (translated) text
    int preselected = -1;                             // the line index selected at the start
    bool styled = false;                              // it has a panel style
};

// A frame that keeps its messages and menus instead of showing them: a message is answered
// by the next of `answers` (yes when none is left), a menu by the next of `choices` (the id
// chosen; cancelled when none is left).
class PhotoTestFrame : public frame_test::TestFrame {
public:
    int PopMessage(const std::string& text, int flags, plat::WindowHandle owner = plat::kNoWindow) override {
        messages.push_back(text);
        messageOwners.push_back(owner);
        messageFlags.push_back(flags);
        if (answers.empty()) return 1;
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
    int RunPopMenu(CPopMenu& menu) override {
        MenuSeen seen;
        seen.title = menu.m_sTitle;
        for (const CMenuLineSel& line : menu.m_wndList.m_aLines) seen.lines.emplace_back(line.m_nId, line.m_sText);
        seen.preselected = menu.m_nInitSel;
        seen.styled = menu.m_pStyle != nullptr;
        menus.push_back(std::move(seen));
        if (choices.empty()) return -1;
        const int id = choices.front();
        choices.pop_front();
        return id;
    }
    std::vector<plat::WindowHandle> messageOwners;
    std::vector<int> messageFlags;
    std::deque<int> answers;
    std::vector<MenuSeen> menus;
    std::deque<int> choices;
};

// The design of the stage: the "_photos_" view with a gallery of 100 x 100 cells and the
// popup menus' style.
constexpr const char* kDesign = R"(<views>
  <style name="popMenu">
    <filltype type="solid" color="40,40,60"/>
    <celltype1><filltype type="transparent"/><text1/><layout xoff="0" yoff="0" height="30"><row space="*"><col space="*"><text1/></col></row></layout></celltype1>
    <celltype2><filltype type="solid" color="60,90,160"/><text1/><layout xoff="0" yoff="0" height="30"><row space="*"><col space="*"><text1/></col></row></layout></celltype2>
  </style>
  <view module="_photos_" type="1" title="Photos">
    <mainpanel dataname="[%current%] of [%total%]">
      <filltype type="solid" color="20,20,30"/>
      <celltype1>
        <filltype type="solid" color="30,30,40"/>
        <image1 data="[%image%]" keepscale="1"/>
        <text1 data="[%title%]"/>
        <layout xoff="0" yoff="0" width="100" height="100"><row space="80%"><col space="100%"><image1/></col></row><row space="20%"><col space="100%"><text1/></col></row></layout>
      </celltype1>
      <celltype2>
        <filltype type="solid" color="60,90,160"/>
        <image1 data="[%image%]" keepscale="1"/>
        <text1 data="[%title%]"/>
        <layout xoff="0" yoff="0" width="100" height="100"><row space="80%"><col space="100%"><image1/></col></row><row space="20%"><col space="100%"><text1/></col></row></layout>
      </celltype2>
    </mainpanel>
    <menu><menuline text="Back" function="_back_"/></menu>
    <layout xoff="0" yoff="0"><row space="*"><col space="25%"><menu/></col><col space="*"><mainpanel/></col></row></layout>
  </view>
</views>)";

// The colour of the stage's folder.png (opaque).
constexpr plat::Argb kFolderColour = 0xFF285078;

// A frame window with the photo view's design and data folders, the catalogues and the
// photo provider's list window. Everything lies below root (the test's own folder).
struct PhotoStage {
    bool ui = ndx::test::ensureUi();
    CKetTVPVRApp app;
    PhotoTestFrame frame;
    std::string root, data, design, photos;
    CCatModules catalogs;

    explicit PhotoStage(const std::string& name = "photos") {
        plat::Profile& profile = plat::appProfile();
        profile.writeInt("Settings", "UseFade", 0);
        profile.deleteEntry("Settings", "PhotosCatIndex");
        root = plat::joinPath(ndx::test::home(), name);
        plat::removeTree(root);
        data = plat::joinPath(root, "data");
        design = plat::joinPath(root, "design");
        photos = plat::joinPath(root, "pictures");
        plat::makeFolders(data);
        plat::makeFolders(photos);
        app.m_bWindowMode = false;
        app.m_rcFrame = {0, 0, 800, 600};
        app.m_rcFullScreen = {0, 0, 800, 600};
        app.m_bTraceProg = true;  // the frame's log: data/Logs/NDX.log
        frame.m_sDataFolder = data;
        frame.m_sDesignFolder = design;
        frame.m_nPhotosCatIndex = -1;
        WritePicture(plat::joinPath(design, "images/folder.png"), 256, 256, kFolderColour);
        const std::string file = plat::joinPath(design, "photos.xml");
        plat::writeFileAtomic(file, kDesign);
        frame.ReadDesignFile(file, false);
        if (frame_test::CreateFrameWindow(frame, app.m_rcFrame)) frame.show(plat::SW_SHOW);
    }
    ~PhotoStage() {
        frame.m_pCurProvider = nullptr;
        frame.m_pViewList.reset();
        frame.SetSelectedRecord(nullptr);
        frame.m_pPhotoProvider.reset();
        frame_test::DestroyFrameWindows(frame);
    }
    PhotoStage(const PhotoStage&) = delete;
    PhotoStage& operator=(const PhotoStage&) = delete;

    // The catalogues of Catalogs.xml; the frame reads them as at its start.
    void Catalogues(const std::vector<CCatRec>& cats) {
        WriteCatalogs(data, cats);
        frame.m_catalogs.Load(data);
        catalogs.clear();
        catalogs.Load(data);
    }
    // A folder below the stage's pictures holding the entries.
    std::string Tree(const std::string& name, const std::vector<Entry>& entries) {
        const std::string folder = plat::joinPath(photos, name);
        plat::makeFolders(folder);
        std::string error;
        if (!WriteTree(folder, entries, &error)) ADD_FAILURE() << error;
        return folder;
    }
    // The frame's photo provider, made as the photos view makes it (with the frame's
    // remembered catalogue index), current in the photo view with its list window.
    CPhotoDataProvider& Provider() {
        frame.m_pCurProvider = nullptr;
        frame.m_pViewList.reset();
        frame.m_pPhotoProvider.reset();
        auto p = std::make_unique<CPhotoDataProvider>(frame.m_nPhotosCatIndex);
        CPhotoDataProvider& photo = *p;
        photo.m_pFrame = &frame;
        frame.m_pPhotoProvider = std::move(p);
        frame.m_pCurProvider = &photo;
        frame.m_pCurrentView = frame.FindView("_photos_");
        frame.m_nViewId = 20;
        frame.m_pViewList = std::make_unique<CViewListWnd>(&photo, &frame);
        if (frame.exists() && frame.m_pViewList->Create(frame.handle(), {200, 0, 600, 400}))
            frame.m_pViewList->show(plat::SW_SHOW);
        return photo;
    }
    CViewListWnd& List() { return *frame.m_pViewList; }
    // What the frame logged so far.
    std::string Log() const { return plat::readFile(plat::joinPath(data, "Logs/NDX.log")).value_or(""); }
    // The titles of the provider's rows in order.
    static std::vector<std::string> Titles(const CPhotoDataProvider& p) {
        std::vector<std::string> t;
        for (const auto& r : p.m_arPhotos) t.push_back(r->m_sTitle);
        return t;
    }
};

}  // namespace photo_test
