// The file browser's side of the frame: the list window it moves, the selection record, the
// waits, playing, programs, the hand-off of imported files to the media libraries and the
// view state it leaves in the history. Also the "program" event action that starts an
// outside program, which the browser uses for the programs it lists.
#include <memory>
#include <string>
#include <vector>

#include "app/mainframe.h"
#include "app/viewsetup.h"
#include "media/mediaproviders.h"
#include "skin/htpcmenu.h"
#include "providers/filebrowser.h"
#include "plat/base/args.h"
#include "plat/base/process.h"
#include "plat/base/text.h"
#include "plat/dialog/common.h"
#include "framehelpers.h"

namespace {

// The value of the first parameter named name (exact case), null when none is.
const CParamValue* FindParam(const std::vector<CParamValue>& params, std::string_view name) {
    for (const CParamValue& p : params)
        if (p.m_sName == name) return &p;
    return nullptr;
}

// One argument with each "[%name%]" of a parameter replaced by its value. The argument is
// read once from the left, so a value that itself holds a "[%...%]" stays as it is.
std::string SubstituteParams(std::string_view arg, const std::vector<CParamValue>& params) {
    std::string out;
    size_t at = 0;
    while (at < arg.size()) {
        const size_t open = arg.find("[%", at);
        if (open == std::string_view::npos) break;
        const size_t close = arg.find("%]", open + 2);
        if (close == std::string_view::npos) break;
        out.append(arg.substr(at, open - at));
        if (const CParamValue* p = FindParam(params, arg.substr(open + 2, close - open - 2))) {
            out += p->m_sValue;
            at = close + 2;
        } else {
            out += "[%";
            at = open + 2;
        }
    }
    out.append(arg.substr(at));
    return out;
}

// The file browser's view of the frame: its list window, selection, waits and players.
class CFrameFilesHost : public CFilesHost {
public:
    explicit CFrameFilesHost(CMainFrame& f) : m_f(f) {}
    const CCatModules* GetCatalogs() override { return &m_f.m_catalogs; }
    _CBasicPanelStyle* GetViewPanel() override {
        _CViewPanel* view = m_f.GetCurrentView();
        return view ? ItemAt(view->m_mainPanels, view->m_nMainPanel) : nullptr;
    }
    bool GetListPos(CListPos& pos) override {
        CViewListWnd* l = m_f.m_pViewList.get();
        if (!l || !l->exists()) return false;
        pos.nTopRow = l->m_nTopRow;
        pos.nCursorRow = l->m_nCursorRow;
        pos.nCursorCol = l->m_nCursorCol;
        pos.nCurIndex = l->m_nCurIndex;
        return true;
    }
    void SetListPos(const CListPos& pos) override {
        if (CViewListWnd* l = m_f.m_pViewList.get()) {
            l->m_nTopRow = pos.nTopRow;
            l->m_nCursorRow = pos.nCursorRow;
            l->m_nCursorCol = pos.nCursorCol;
            l->m_nCurIndex = pos.nCurIndex;
        }
    }
    CListMetrics GetListMetrics() override {
        CListMetrics m;
        if (CViewListWnd* l = m_f.m_pViewList.get(); l && l->exists()) {
            // The layout of the list as it stands now (the paint's own steps).
            CGenDataWnd::CGridLayout g;
            l->CalcLayout(g);
            m.nClientWidth = l->clientRect().width();
            m.nCellWidth = l->m_nCellWidth;
            m.nRowHeight = l->m_nRowHeight;
            m.nListHeight = l->m_nListHeight > 0 ? l->m_nListHeight : l->clientRect().height();
        }
        return m;
    }
    void ResetListView() override {
        if (CViewListWnd* l = m_f.m_pViewList.get()) {
            if (l->exists()) l->ResetView();
            else SetListPos({});
        }
    }
    void RepaintList() override { Repaint(m_f.m_pViewList.get()); }
    void FocusList() override {
        if (m_f.m_pViewList && m_f.m_pViewList->exists()) m_f.m_pViewList->setFocus();
    }
    bool HasMainView() override { return m_f.m_pMenuWnd && m_f.m_pMenuWnd->exists(); }
    void FocusMainView() override {
        if (HasMainView()) m_f.m_pMenuWnd->setFocus();
    }
    void RepaintMainView() override {
        if (HasMainView()) Repaint(m_f.m_pMenuWnd.get());
    }
    void SetSelectedRecord(std::unique_ptr<_CDataRec> rec) override { m_f.SetSelectedRecord(rec.release()); }
    void OpenWait(const std::string& text) override { m_f.OpenWait(text, true); }
    void CloseWait() override { m_f.CloseWait(); }
    void ShowWaitCursor(bool on) override {
        if (on && !m_wait) m_wait = std::make_unique<plat::WaitCursor>();
        else if (!on) m_wait.reset();
    }
    void RunExternalPlayer(const CEventActionRec& action, const std::vector<CParamValue>& params) override {
        m_f.RunExternalPlayer(action, params);
    }
    void PlayFiles(const CModuleEventRec&, const std::vector<CParamValue>& params,
                   const std::vector<std::string>& files) override {
        // The browser's "playFile" (the last marked file) decides the kind; no event
        // action's filter applies.
        m_f.PlayFiles(CInternalActionRec{}, params, files);
    }
    bool ImportFiles(int kind, const std::vector<std::string>& files) override {
        CDataProvider* library = nullptr;
        switch (kind) {
        case 0: library = m_f.m_pMoviesProvider.get(); break;
        case 1: library = m_f.m_pMusicProvider.get(); break;
        case 2: library = m_f.m_pPhotoProvider.get(); break;
        default: return false;
        }
        if (!library) return false;
        auto* target = dynamic_cast<CFilesImportTarget*>(library);
        if (!target) {
            m_f.LogMessage(plat::strprintf("Import of %zu files: library %d takes no imports", files.size(), kind));
            return false;
        }
        m_f.LogMessage(plat::strprintf("Import of %zu files into library %d", files.size(), kind));
        target->ImportFiles(files);
        return true;
    }
    void SaveViewState(const CFilesViewState& state) override {
        if (m_f.m_arViewHistory.empty()) return;
        CViewHistRec& rec = m_f.m_arViewHistory.back();
        rec.m_nValue1 = state.nImportKind;
        rec.m_nValue2 = state.nFilter;
        rec.m_nValue3 = state.nSortCode;
        rec.m_sText1 = state.sPaths;
        rec.m_sText2 = state.sPositions;
        rec.m_sText3 = state.sCurFolder;
    }

private:
    CMainFrame& m_f;
    std::unique_ptr<plat::WaitCursor> m_wait;
};

}  // namespace

CFilesHost* CMainFrame::FilesHost() {
    if (!m_pFilesHost) m_pFilesHost = std::make_shared<CFrameFilesHost>(*this);
    return m_pFilesHost.get();
}

bool CMainFrame::MatchesExtFilter(std::string_view fileIn, std::string_view extFilter) {
    const std::string file = plat::trim(fileIn);
    const std::string filter = plat::trim(extFilter);
    if (file.empty() || filter.empty()) return true;
    // The extension of the name, not of a folder above it.
    const size_t slash = file.find_last_of("\\/");
    const size_t dot = file.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return true;
    const std::string ext = file.substr(dot + 1);
    for (const std::string& piece : plat::split(filter, ';', false)) {
        const std::string p = plat::trim(piece);
        if (p == "*" || plat::iequals(p, ext)) return true;
    }
    return false;
}

bool CMainFrame::RunExternalPlayer(const CEventActionRec& action, const std::vector<CParamValue>& params) {
    // 1. Files the params text uses must pass the filter; "playFile" is the event's file.
    std::string file;
    for (const CParamValue& p : params) {
        const std::string token = "[%" + p.m_sName + "%]";
        const bool isFile = plat::istartsWith(p.m_sName, "playFile") || plat::istartsWith(p.m_sName, "selFile");
        if (isFile && action.m_sParams.find(token) != std::string::npos &&
            !MatchesExtFilter(p.m_sValue, action.m_sExtFilter))
            return false;
        if (plat::iequals(p.m_sName, "playFile")) file = p.m_sValue;
    }
    // 2.
    if (!plat::trim(file).empty() && !MatchesExtFilter(file, action.m_sExtFilter)) return false;
    // 3. The folder of the action, else the program's own; a bare program name runs in the
    // shell's folder.
    const std::string program = plat::trim(action.m_sCommand);
    if (program.empty()) return false;
    plat::ProcessOptions opt;
    opt.workingFolder = plat::trim(action.m_sDir);
    if (opt.workingFolder.empty()) {
        const size_t cut = program.find_last_of("\\/");
        if (cut != std::string::npos) opt.workingFolder = cut == 0 ? "/" : program.substr(0, cut);
    }
    opt.hidden = action.m_nShowType == 0;
    // 4. The program itself, and its params as arguments: a value stays inside the argument
    // that named it, whatever blanks or quotes it holds.
    std::vector<std::string> args = plat::splitArguments(action.m_sParams);
    for (std::string& a : args) a = SubstituteParams(a, params);
    // 5.
    if (!plat::startDetached(program, args, opt)) {
        LogMessage("Program " + program + " not started");
        return false;
    }
    LogMessage(plat::strprintf("Program %s started with %zu arguments", program.c_str(), args.size()));
    // 6. A hidden or minimized program is not waited for, and counts as not run.
    return action.m_nShowType != 0 && action.m_nShowType != 6;
}
