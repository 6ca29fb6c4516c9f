/*
 * Carries each automation call to the one object that App() returns, so state set by one call is
 * there for the next. Play calls store the source or play list, details, notify target and title
 * there and then have the matching player window shown. Bitmap calls first update the
 * application's bitmap list and then pass the stored entry to a player if the name is the
 * on-screen one. Decoder queries and file analysis go to free functions instead and touch no
 * player. The module description at the end names the creating function, through which the
 * application object comes into being with the first control object.
 */
#include "KetDVDCtrl.h"

#include <cstring>

#include "KetDVDPlayerApp.h"
#include "MediaProbe.h"
#include "plat/base/paths.h"
#include "plat/xml/dom_dispatch.h"

namespace ketdvd {

namespace {

// Used as a prefix, not as a full name: both users compare only its length, so a name with
// something after it counts as the on-screen picture too.
constexpr const char* kOsdName = "Global\\KetTVPVR_Image2";

// Reports 0 through the optional result that most methods have. Callers ignore the return value
// here and give their own S_OK, so a null pRet is no error.
int16_t Done(int16_t* pRet) {
    if (pRet) *pRet = 0;
    return 0;
}

// The details document handed in with a play call (none when the object is not one).
plat::DispatchRef DetailsOf(const plat::DispatchRef& unk) {
    // The cast yields null for an object of another kind, which is then treated like no object,
    // and the caller stores an empty reference.
    if (!unk || !dynamic_cast<plat::xml::IXmlDomDocument*>(unk.get())) return nullptr;
    return unk;
}

// What the play calls share: the notify window and message, the data path, the title.
void TakeHost(CKetDVDPlayerApp& app, int32_t hWnd, int32_t uMsg) {
    // Only the window and the message are set here. The callers set the data path themselves
    // because their rules differ: PlayFile overwrites it even with an empty string, while the disc
    // calls and AddFile keep the old one then.
    app.m_hNotify = plat::WindowHandle(hWnd);
    app.m_uNotifyMsg = uint32_t(uMsg);
}

int32_t DecCount(DecoderTable t) { return CheckDecoders(t); }

// Looks up one decoder and fills whichever outputs were asked for. A failed lookup is no error to
// the caller: it shows as supported being false, and the name stays empty unless DecoderData wrote
// one.
void DecData(DecoderTable t, int32_t index, std::string* name, plat::VariantBool* supported) {
    std::string n;
    const bool found = DecoderData(t, index, &n);
    if (name) *name = n;
    if (supported) *supported = plat::VariantBool(found);
}

// Hands the list's entry of the player's on-screen name to the player (none: remove).
void HandOver(CKetDVDPlayerApp& app, const std::string& name, int32_t len, int32_t x, int32_t y, int32_t w,
              int32_t h, bool hideCursor) {
    // A name shorter than the prefix compares unequal as well, so bitmaps with other names end
    // here and stay in the list without reaching a player.
    if (name.compare(0, std::strlen(kOsdName), kOsdName) != 0) return;
    CBitmapHolder* holder = app.m_bitmaps.Find(name);
    // An all-zero rectangle means removal whatever the length says: len 5000 with 0, 0, 0, 0
    // becomes len 0, and the player below gets null.
    if (!x && !y && !w && !h) len = 0;
    // Without a list entry the call ends before the cursor or a player is touched.
    if (!holder) return;
    if (hideCursor) plat::showCursor(false);
    const CBitmapHolder* give = len == 0 ? nullptr : holder;
    // The file player goes first when both objects exist. With neither, the bitmap just stays in
    // the list.
    if (app.m_pFilePlayer) app.m_pFilePlayer->RenderBitmap(give);
    else if (app.m_pDVDPlayer) app.m_pDVDPlayer->RenderBitmap(give);
}

} // namespace

// Cuts the first word or quoted part off a command-like text. Empty text gives an empty result,
// and so does text that starts with a blank.
std::string SourceOf(const std::string& text) {
    if (!text.empty() && text[0] == '"') {
        // The search starts at 1 to step over the opening quote, and end - 1 is a length, not a
        // position. For "ab" c with its quotes, end is 3 and substr(1, 2) gives ab. Without a
        // closing quote everything after the first is taken.
        const size_t end = text.find('"', 1);
        return text.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    }
    return text.substr(0, text.find(' '));
}

// Applies the quote and blank rule before the folder is added, so text after the drive never ends
// up in the middle of the path.
std::string DriveSource(const std::string& drive) {
    return plat::resolveCaseInsensitive(plat::joinPath(SourceOf(drive), "video_ts"));
}

const plat::DispatchTable& IKetDVDCtrl::dispatchTable() {
    // Built once, at the first call. The numbers are the dispatch ids by which clients call, and a
    // client may have them built in, so existing ones must not be renumbered. Id 21 appears twice
    // because reading and writing WindowMode are one property.
    static const plat::DispatchTable table{
        plat::method<&IKetDVDCtrl::PlayDrive>(1, "PlayDrive"),
        plat::method<&IKetDVDCtrl::PlayDirectory>(2, "PlayDirectory"),
        plat::method<&IKetDVDCtrl::Close>(3, "Close"),
        plat::propGet<&IKetDVDCtrl::get_VideoDecCount>(4, "VideoDecCount"),
        plat::method<&IKetDVDCtrl::GetVideoDecData>(5, "GetVideoDecData"),
        plat::method<&IKetDVDCtrl::SetDispParams>(6, "SetDispParams"),
        plat::method<&IKetDVDCtrl::PlayFile>(7, "PlayFile"),
        plat::method<&IKetDVDCtrl::AddFile>(8, "AddFile"),
        plat::method<&IKetDVDCtrl::ClearFiles>(9, "ClearFiles"),
        plat::method<&IKetDVDCtrl::RenderBitmap>(10, "RenderBitmap"),
        plat::propGet<&IKetDVDCtrl::get_AudioDecCount>(11, "AudioDecCount"),
        plat::method<&IKetDVDCtrl::GetAudioDecData>(12, "GetAudioDecData"),
        plat::propGet<&IKetDVDCtrl::get_FileVideoDecCount>(13, "FileVideoDecCount"),
        plat::method<&IKetDVDCtrl::GetFileVideoDecData>(14, "GetFileVideoDecData"),
        plat::propGet<&IKetDVDCtrl::get_FileAudioDecCount>(15, "FileAudioDecCount"),
        plat::method<&IKetDVDCtrl::GetFileAudioDecData>(16, "GetFileAudioDecData"),
        plat::method<&IKetDVDCtrl::SetFullscreen>(17, "SetFullscreen"),
        plat::method<&IKetDVDCtrl::SetWindowPos>(18, "SetWindowPos"),
        plat::propGet<&IKetDVDCtrl::get_CurWindow>(19, "CurWindow"),
        plat::propGet<&IKetDVDCtrl::get_State>(20, "State"),
        plat::propGet<&IKetDVDCtrl::get_WindowMode>(21, "WindowMode"),
        plat::propPut<&IKetDVDCtrl::put_WindowMode>(21, "WindowMode"),
        plat::method<&IKetDVDCtrl::RenderBitmapEx>(22, "RenderBitmapEx"),
        plat::method<&IKetDVDCtrl::AnalyzeFile>(23, "AnalyzeFile"),
        plat::method<&IKetDVDCtrl::EnableTrace>(24, "EnableTrace"),
        plat::method<&IKetDVDCtrl::SetUIMgr>(25, "SetUIMgr"),
        plat::method<&IKetDVDCtrl::Start>(26, "Start"),
        plat::method<&IKetDVDCtrl::CheckMouseMove>(27, "CheckMouseMove"),
    };
    return table;
}

namespace {
// PlayDrive and PlayDirectory: a disc's folder to the DVD player window.
void PlayDisc(const std::string& source, const plat::DispatchRef& pUnk, const std::string& dataPath, int32_t hWnd,
              int32_t uMsg) {
    // Unlike the file calls, a disc call replaces the details even when no object came with it, so
    // those of an earlier title do not linger. They are stored before the title is fetched, and
    // the old bitmaps go before the window is shown; keep that order. The play list is left as it
    // is.
    CKetDVDPlayerApp& app = App();
    app.m_sSource.clear();
    app.m_pDetails = DetailsOf(pUnk);
    TakeHost(app, hWnd, uMsg);
    if (!dataPath.empty()) app.m_sDataPath = dataPath;
    app.m_sTitle = app.GetDetail("Title");
    app.m_sSource = source;
    app.m_bitmaps.Clear();
    app.ShowDVDPlayer();
}
} // namespace

plat::HResult CKetDVDCtrl::PlayDrive(std::string sDrive, DRef pUnk, std::string sDataPath, int32_t hWnd,
                                     int32_t uMsg, int16_t* pRet) {
    PlayDisc(DriveSource(sDrive), pUnk, sDataPath, hWnd, uMsg);
    Done(pRet);
    return plat::S_OK;
}

// Takes the folder as given, without adding video_ts as PlayDrive does. S_OK says only that the
// request was handed on, since PlayDisc returns nothing.
plat::HResult CKetDVDCtrl::PlayDirectory(std::string sDir, DRef pUnk, std::string sDataPath, int32_t hWnd,
                                         int32_t uMsg, int16_t* pRet) {
    PlayDisc(SourceOf(sDir), pUnk, sDataPath, hWnd, uMsg);
    Done(pRet);
    return plat::S_OK;
}

// Replaces the play list with this one file and shows the file player at once. The name is stored
// untouched, without the quote and blank rule of the disc calls, so a path with blanks needs no
// quotes.
plat::HResult CKetDVDCtrl::PlayFile(std::string sFile, DRef pUnk, std::string sDataPath, int32_t hWnd, int32_t uMsg,
                                    int16_t* pRet) {
    CKetDVDPlayerApp& app = App();
    app.m_sSource.clear();
    // A null object keeps the details from before, while an object that is no XML document clears
    // them.
    if (pUnk) app.m_pDetails = DetailsOf(pUnk);
    TakeHost(app, hWnd, uMsg);
    app.m_sDataPath = sDataPath;
    app.m_sTitle = app.GetDetail("Title");
    app.m_playList.clear();
    app.m_playList.push_back(sFile);
    app.m_bitmaps.Clear();
    app.ShowFilePlayer();
    Done(pRet);
    return plat::S_OK;
}

// Works in two steps, chosen by sFile. A name is only queued; an empty name ignores the other
// arguments and shows the file player. So "a", then "b", then "" puts both behind whatever the
// list already held and then opens the player. Bitmaps are not cleared here, unlike in PlayFile.
plat::HResult CKetDVDCtrl::AddFile(std::string sFile, DRef pUnk, std::string sDataPath, int32_t hWnd, int32_t uMsg,
                                   int16_t* pRet) {
    CKetDVDPlayerApp& app = App();
    if (!sFile.empty()) {
        app.m_sSource.clear();
        if (pUnk) app.m_pDetails = DetailsOf(pUnk);
        TakeHost(app, hWnd, uMsg);
        if (!sDataPath.empty()) app.m_sDataPath = sDataPath;
        app.m_sTitle = app.GetDetail("Title");
        app.m_playList.push_back(sFile);
    } else {
        app.ShowFilePlayer();
    }
    Done(pRet);
    return plat::S_OK;
}

// Empties the list only; no player is told about it here.
plat::HResult CKetDVDCtrl::ClearFiles(int16_t* pRet) {
    App().m_playList.clear();
    Done(pRet);
    return plat::S_OK;
}

plat::HResult CKetDVDCtrl::Start(int16_t* pRet) {
    App().Start();
    Done(pRet);
    return plat::S_OK;
}

plat::HResult CKetDVDCtrl::Close(int16_t* pRet) {
    CKetDVDPlayerApp& app = App();
    // One player is closed, chosen by the flag; the DVD side is also the default when no file
    // player is active. The bitmaps and the UI manager are dropped after that, so a host has to
    // set the manager again before the next playback.
    if (app.m_bFilePlayerActive) app.CloseFilePlayer();
    else app.CloseDVDPlayer();
    app.m_bitmaps.Clear();
    app.m_pUIMgr = nullptr;
    Done(pRet);
    return plat::S_OK;
}

// The property getters have nowhere else to put their answer, so a null pRet is an error here,
// while the methods accept one.
plat::HResult CKetDVDCtrl::get_VideoDecCount(int32_t* pRet) {
    if (!pRet) return plat::E_POINTER;
    *pRet = DecCount(DecoderTable::DvdVideo);
    return plat::S_OK;
}
plat::HResult CKetDVDCtrl::get_AudioDecCount(int32_t* pRet) {
    if (!pRet) return plat::E_POINTER;
    *pRet = DecCount(DecoderTable::DvdAudio);
    return plat::S_OK;
}
plat::HResult CKetDVDCtrl::get_FileVideoDecCount(int32_t* pRet) {
    if (!pRet) return plat::E_POINTER;
    *pRet = DecCount(DecoderTable::FileVideo);
    return plat::S_OK;
}
plat::HResult CKetDVDCtrl::get_FileAudioDecCount(int32_t* pRet) {
    if (!pRet) return plat::E_POINTER;
    *pRet = DecCount(DecoderTable::FileAudio);
    return plat::S_OK;
}
// The index goes to the lookup unchecked, and the call returns S_OK even if nothing is found; the
// caller has to read the supported flag.
plat::HResult CKetDVDCtrl::GetVideoDecData(int32_t i, std::string* n, plat::VariantBool* s, int16_t* pRet) {
    DecData(DecoderTable::DvdVideo, i, n, s);
    Done(pRet);
    return plat::S_OK;
}
plat::HResult CKetDVDCtrl::GetAudioDecData(int32_t i, std::string* n, plat::VariantBool* s, int16_t* pRet) {
    DecData(DecoderTable::DvdAudio, i, n, s);
    Done(pRet);
    return plat::S_OK;
}
plat::HResult CKetDVDCtrl::GetFileVideoDecData(int32_t i, std::string* n, plat::VariantBool* s, int16_t* pRet) {
    DecData(DecoderTable::FileVideo, i, n, s);
    Done(pRet);
    return plat::S_OK;
}
plat::HResult CKetDVDCtrl::GetFileAudioDecData(int32_t i, std::string* n, plat::VariantBool* s, int16_t* pRet) {
    DecData(DecoderTable::FileAudio, i, n, s);
    Done(pRet);
    return plat::S_OK;
}

plat::HResult CKetDVDCtrl::SetDispParams(std::string sFont, int32_t lFontSize, int32_t lFontShadow,
                                         int32_t lFontColor, int32_t lLineColor, int32_t lSelLineColor,
                                         int32_t lInfoColor, int32_t lInfoTextColor, int32_t lBorderColor,
                                         int32_t lSelBorderColor, int16_t* pRet) {
    CKetDVDPlayerApp& app = App();
    CDispParams& d = app.m_disp;
    d.font = sFont;
    // Adds the zoom as a percentage, multiplying before the whole-number division: size 20 with
    // zoom 25 gives 20 + 500 / 100 = 25, and size 15 with zoom 10 gives 15 + 1 = 16. The zoom is
    // worked in at this moment, so a later change shows only after another call.
    d.fontSize = lFontSize + lFontSize * app.m_nFontZoom / 100;
    d.fontShadow = lFontShadow;
    // Colours arrive as signed numbers because of the call's types. The cast keeps all 32 bits, so
    // -1 becomes 0xFFFFFFFF.
    d.fontColor = uint32_t(lFontColor);
    d.lineColor = uint32_t(lLineColor);
    d.selLineColor = uint32_t(lSelLineColor);
    d.infoColor = uint32_t(lInfoColor);
    d.infoTextColor = uint32_t(lInfoTextColor);
    d.borderColor = uint32_t(lBorderColor);
    d.selBorderColor = uint32_t(lSelBorderColor);
    Done(pRet);
    return plat::S_OK;
}

plat::HResult CKetDVDCtrl::RenderBitmap(std::string bsName, int32_t lLen, int32_t lX, int32_t lY, int32_t lW,
                                        int32_t lH, int32_t lTrans, int16_t* pRet) {
    CKetDVDPlayerApp& app = App();
    // The list has to be updated first, because HandOver looks the entry up by name and gives the
    // player what it finds.
    app.SetBitmap(bsName, lLen, lX, lY, lW, lH, lTrans);
    HandOver(app, bsName, lLen, lX, lY, lW, lH, false);
    Done(pRet);
    return plat::S_OK;
}

plat::HResult CKetDVDCtrl::RenderBitmapEx(DRef pDisp, std::string bsName, int32_t lLen, int32_t lX, int32_t lY,
                                          int32_t lW, int32_t lH, int32_t lTrans, int16_t* pRet) {
    CKetDVDPlayerApp& app = App();
    // The trace lines go through the DVD player window's writer: only while it exists.
    const bool trace = app.m_pDVDPlayer != nullptr;
    if (trace) app.Trace("RenderBitmapEx1");
    app.SetBitmapEx(pDisp.get(), bsName, lLen, lX, lY, lW, lH, lTrans);
    if (trace) app.Trace("RenderBitmapEx2");
    if (bsName.compare(0, std::strlen(kOsdName), kOsdName) == 0 && trace) app.Trace("RenderBitmapEx3");
    // Differs from RenderBitmap in passing true, which hides the mouse cursor when an on-screen
    // entry is found, even if the call then removes the picture.
    HandOver(app, bsName, lLen, lX, lY, lW, lH, true);
    Done(pRet);
    return plat::S_OK;
}

plat::HResult CKetDVDCtrl::SetFullscreen(int16_t* pRet) {
    App().SetFullscreen();
    Done(pRet);
    return plat::S_OK;
}

plat::HResult CKetDVDCtrl::SetWindowPos(int32_t lX, int32_t lY, int32_t lW, int32_t lH, int16_t* pRet) {
    App().SetWindowPos(lX, lY, lW, lH);
    Done(pRet);
    return plat::S_OK;
}

plat::HResult CKetDVDCtrl::get_CurWindow(int32_t* pRet) {
    if (!pRet) return plat::E_POINTER;
    CPlayerWindow* p = App().ActivePlayer();
    *pRet = p ? int32_t(p->handle()) : 0;
    return plat::S_OK;
}

plat::HResult CKetDVDCtrl::get_State(int32_t* pRet) {
    if (!pRet) return plat::E_POINTER;
    *pRet = App().State();
    return plat::S_OK;
}

plat::HResult CKetDVDCtrl::get_WindowMode(plat::VariantBool* pRet) {
    if (!pRet) return plat::E_POINTER;
    *pRet = plat::VariantBool(App().m_bWindowMode);
    return plat::S_OK;
}

plat::HResult CKetDVDCtrl::put_WindowMode(plat::VariantBool bSet) {
    CKetDVDPlayerApp& app = App();
    app.m_bWindowMode = bool(bSet);
    // A player object can exist without a window, so the handle is tested as well as the pointer.
    // Overlays are closed only for a file player with a window and no DVD window beside it,
    // whether the mode is switched on or off.
    const bool dvdActive = app.m_pDVDPlayer && app.m_pDVDPlayer->handle() != plat::kNoWindow;
    if (!dvdActive && app.m_pFilePlayer && app.m_pFilePlayer->handle() != plat::kNoWindow)
        app.m_pFilePlayer->CloseOverlays();
    return plat::S_OK;
}

plat::HResult CKetDVDCtrl::AnalyzeFile(std::string sFile, std::string* bsFileType, std::string* bsVideoType,
                                       std::string* bsAudioType, int32_t* pChannels, int32_t* pRet) {
    std::string f, v, a;
    int32_t c = 0;
    // The outcome travels in pRet while the call itself returns S_OK. The outputs are filled on
    // failure too, with whatever the analysis left in the locals, which start empty and 0.
    const plat::HResult hr = ndx::player::AnalyzeFile(sFile, &f, &v, &a, &c);
    if (bsFileType) *bsFileType = f;
    if (bsVideoType) *bsVideoType = v;
    if (bsAudioType) *bsAudioType = a;
    if (pChannels) *pChannels = c;
    if (pRet) *pRet = int32_t(hr);
    return plat::S_OK;
}

plat::HResult CKetDVDCtrl::EnableTrace(plat::VariantBool bSet, int16_t* pRet) {
    App().EnableTrace(bool(bSet));
    Done(pRet);
    return plat::S_OK;
}

plat::HResult CKetDVDCtrl::SetUIMgr(DRef pMgr, int16_t* pRet) {
    CKetDVDPlayerApp& app = App();
    // Null and objects of another kind both end up as a null manager, which takes away the current
    // one.
    INDXUIMgr* mgr = pMgr ? dynamic_cast<INDXUIMgr*>(pMgr.get()) : nullptr;
    if (mgr != app.m_pUIMgr.get()) app.m_pUIMgr = plat::Ref<INDXUIMgr>(mgr);
    Done(pRet);
    return plat::S_OK;
}

plat::HResult CKetDVDCtrl::CheckMouseMove(int32_t lX, int32_t lY, int16_t* pRet) {
    App().CheckMouseMove(lX, lY);
    Done(pRet);
    return plat::S_OK;
}

namespace {
plat::DispatchRef CreateKetDVDCtrl() {
    App();  // the application object starts with the first object
    return plat::makeObject<CKetDVDCtrl>();
}
} // namespace

const plat::ModuleInfo& KetDVDPlayerModuleInfo() {
    // The lambda runs once, at the first call, and later calls get the same object.
    static const plat::ModuleInfo info = [] {
        plat::ModuleInfo m;
        m.kind = plat::ServerKind::InProcess;
        plat::ClassInfo c;
        c.clsid = kKetDVDCtrlClsid;
        c.progId = "KetDVDPlayer.Ctrl";
        c.description = "KetDVDPlayer.Ctrl";
        c.programmable = false;
        c.appIdValue = false;
        c.create = &CreateKetDVDCtrl;
        m.classes.push_back(c);
        // DVDDataProvider is listed in the library, not registered and not creatable.
        plat::TypeLibInfo t;
        t.libId = kKetDVDPlayerLibId;
        t.version = "1.0";
        t.locale = "0";
        t.helpString = "KetDVDPlayer";
        m.typeLib = t;
        return m;
    }();
    return info;
}

} // namespace ketdvd
