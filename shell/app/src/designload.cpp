// The shell's side of design loading: pictures, start-up, the run-time design and
// colour-set switches and the command menu.
#include "app/mainframe.h"
#include "design/colors.h"
#include "design/commandsfile.h"
#include "plat/base/file.h"
#include "plat/base/log.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/registry/profile.h"
#include "plat/xml/dom.h"

namespace {

// The line breaks in this text are for the kept message; ShowDesignMessage turns them into spaces
// before the text goes to the log, where an entry is one line.
const char kErrLoadDesign[] = "Error Loading Design.\r\nProgram Will Close.";
const char kErrSelectDesign[] = "Error Loading the Selected Design";
const char kErrSelectColors[] = "Error Loading the Selected Design Colors";

}  // namespace

// Lines are collected in m_designLog even when there is no log to write to, so errors from before
// the log exists are not lost.
void CMainFrame::LogDesignError(std::string_view line) {
    m_designLog.emplace_back(line);
    if (m_pLog) m_pLog->write(std::string(line) + "\n");
}

void CMainFrame::ShowDesignMessage(const std::string& text) {
    // No window opens here: the text is kept in m_sLastMessage and logged, and showing it is left
    // to whoever reads that member.
    m_sLastMessage = text;
    LogDesignError(plat::replaceAll(text, "\r\n", " "));
}

std::unique_ptr<plat::Image> CMainFrame::GetCachedImage(std::string_view name) {
    auto pic = GetSharedImage(name, false);
    return pic ? std::make_unique<plat::Image>(*pic) : nullptr;  // the caller's own copy
}

// Finds a picture by name through the cache, keyed by the name with forward slashes, so
// "pics\a.png" and "pics/a.png" share one entry. The disk is searched when the cache does not know
// the name yet. An empty name gives null without a log line.
std::shared_ptr<const plat::Image> CMainFrame::GetSharedImage(std::string_view name, bool background) {
    std::string rel = plat::replaceAll(name, "\\", "/");
    if (rel.empty()) return nullptr;
    std::string path;
    if (!m_pictureCache.Contains(rel)) {
        std::vector<std::string> tries;
        // Element readers hand over names already resolved against their file's folder.
        if (rel[0] != '~' && IsRegularFile(rel)) tries.push_back(rel);
        // A leading ~ ties the name to the default design's folder. Other names are tried as they
        // stand, then in the current design, then in the default one, so a design may leave out
        // pictures it does not change.
        if (rel[0] == '~') {
            tries.push_back(DesignPath(m_sDefDesignFolder, rel.substr(1)));
        } else {
            if (!m_sDesignFolder.empty()) tries.push_back(DesignPath(m_sDesignFolder, rel));
            if (!m_sDefDesignFolder.empty()) tries.push_back(DesignPath(m_sDefDesignFolder, rel));
        }
        for (const std::string& p : tries)
            if (IsRegularFile(p)) {
                path = p;
                break;
            }
    }
    // The window handle is stored before the cache is asked, so it is already in place when a
    // background load finishes.
    if (background && exists()) m_pImageNotify->store(handle());
    bool found = false;
    auto pic = m_pictureCache.Get(rel, path, background, &found);
    // A missing one stays cached as none, so it is looked for and logged once.
    if (!pic && !found && !background)
        LogDesignError(plat::strprintf("design: picture \"%s\" not found", rel.c_str()));
    return pic;
}

void CMainFrame::ReleaseCachedImage(std::string_view name) {
    // The slashes must be changed just as in GetSharedImage, or the key would not match the cached
    // entry.
    m_pictureCache.Release(plat::replaceAll(name, "\\", "/"));
}

bool CMainFrame::LoadStartupDesign(const plat::Profile& profile) {
    // Missing settings are passed on as empty strings. After a successful load the logo and the
    // command menu are set up, but the design's menu lines are not merged here as
    // ReloadCommandMenus does. On false the caller has a message waiting in m_sLastMessage.
    if (LoadCurrentDesign(profile.getString("Settings", "Design", ""),
                          profile.getString("Settings", "DesignColor", ""))) {
        AddMainScreenLogo();
        LoadCommandsXml();
        return true;
    }
    ShowDesignMessage(kErrLoadDesign);
    return false;
}

std::vector<std::string> CMainFrame::DesignChoices() const {
    std::vector<std::string> out;
    for (const _CDesignHeader& h : m_arDesigns) out.push_back(h.m_sName);
    for (const auto& r : m_designRecs)
        if (r->m_bEnabled) out.push_back(r->m_sPath);
    return out;
}

// Reads the current design again, with its colours loaded before its files. If no colour set bears
// the current name, the first one is used. The logo and the menus are put back even when the files
// failed, and the result reports the files alone.
bool CMainFrame::RefreshDesign() {
    const _CDesignHeader* set = nullptr;
    for (const _CDesignHeader& c : m_arColorTables)
        if (c.m_sName == m_sDesignColor) {
            set = &c;
            break;
        }
    if (!set && !m_arColorTables.empty()) set = &m_arColorTables.front();
    // Without any colour set the files are read again over the colours there are.
    if (set) LoadColorTable(set->m_sPath);
    const bool ok = LoadDesignFiles(m_sDesignFile);
    AddMainScreenLogo();
    ReloadCommandMenus();
    return ok;
}

bool CMainFrame::SelectDesign(const std::string& design, plat::Profile* profile) {
    // The logo and the menus are rebuilt after a failure as well, since the load may already have
    // replaced the views they belong to.
    const bool ok = LoadDesign(design, {});
    if (!ok) ShowDesignMessage(kErrSelectDesign);
    AddMainScreenLogo();
    ReloadCommandMenus();
    m_pCurrentView = nullptr;  // the old view's menu is gone with its records
    // Writes m_sDesign, not the argument, so the profile gets the design the frame holds after the
    // attempt.
    if (profile) profile->writeString("Settings", "Design", m_sDesign);
    return ok;
}

bool CMainFrame::SelectDesignColor(const std::string& colorSet, plat::Profile* profile) {
    const _CDesignHeader* set = nullptr;
    for (const _CDesignHeader& c : m_arColorTables)
        if (plat::iequals(c.m_sName, colorSet)) {
            set = &c;
            break;
        }
    bool ok = false;
    if (set) {
        // Copied before the loads, because set points into m_arColorTables and the name is needed
        // after them. m_sDesignColor changes when both loads have succeeded; otherwise the earlier
        // name stays and is what goes to the profile.
        const std::string name = set->m_sName;
        if (LoadColorTable(set->m_sPath)) {
            ok = LoadDesignFiles(m_sDesignFile);
            if (ok) m_sDesignColor = name;
        }
    }
    if (!ok) ShowDesignMessage(kErrSelectColors);
    ReloadCommandMenus();
    if (profile) profile->writeString("Settings", "DesignColor", m_sDesignColor);
    return ok;
}

// Puts the logo on the main view and may be called again after each load: a panel already named
// "mainscreenlogo" is reused and just gets a new picture. Without a logo picture or a main view it
// returns false and changes nothing.
bool CMainFrame::AddMainScreenLogo() {
    if (!m_pLogoImage || m_pLogoImage->width() == 0) return false;
    _CViewPanel* main = FindView("_mainview_");
    if (!main) return false;
    CBackPanel* logo = nullptr;
    for (auto& b : main->m_backPanels)
        if (b->m_sName == "mainscreenlogo") logo = b.get();
    if (!logo) {
        auto b = std::make_unique<CBackPanel>();
        b->m_sName = "mainscreenlogo";
        b->m_nFillType = 2;
        // Centred across the screen: 6/14 to the left, 2/14 for the logo, 6/14 to the right. On a
        // screen 1400 wide that is left 600, width 200 and height 100.
        b->m_left.SetText("$appscreen.width*6/14");
        b->m_top.SetText("3%");
        b->m_width.SetText("$appscreen.width/7");
        b->m_height.SetText("$appscreen.width/14");
        auto row = std::make_unique<_CRowStyle>();
        row->m_space.SetText("100%");
        _CColStyle cell;
        cell.m_space.SetText("100%");
        cell.m_sKind = "image1";
        cell.m_nImage = 0;
        row->m_cols.push_back(std::move(cell));
        b->m_design.m_rows.push_back(std::move(row));
        b->m_pWnd = this;
        // The plain pointer is taken before the panel moves into the view's list; it stays valid
        // because the move hands over ownership and leaves the object where it is.
        logo = b.get();
        main->m_backPanels.push_back(std::move(b));
    }
    if (logo->m_images.empty()) logo->m_images.emplace_back();
    logo->m_images[0].m_pImage.reset(new plat::Image(*m_pLogoImage), true);
    return true;
}

// --- command menus ----------------------------------------------------------------------

void CMainFrame::ReloadCommandMenus() {
    LoadCommandsXml();
    if (!m_CmdMenu.m_lines.empty()) MergeDesignMenu();
}

// Reads the user's command file into m_CmdMenu. When there is none to read, one is written from
// the main view's menu and read back, so both cases go through the same reading code. Without a
// main view there is nothing to write, and the menu stays as it was.
void CMainFrame::LoadCommandsXml() {
    plat::xml::Document doc;
    std::string reason;
    const CommandsLoad state = LoadCommandsFile(m_sDataFolder, doc, &reason);
    if (state != CommandsLoad::Loaded) {
        _CViewPanel* main = FindView("_mainview_");
        if (state == CommandsLoad::Unreadable) {
            // Never silently replaced: the unreadable file is kept for the user.
            if (!main) {
                LogDesignError(plat::strprintf("%s: cannot be read (%s)",
                                               CommandsFilePath(m_sDataFolder).c_str(), reason.c_str()));
                return;
            }
            const std::string bad = KeepBadCommandsFile(m_sDataFolder);
            LogDesignError(plat::strprintf("%s: cannot be read (%s); kept as %s",
                                           CommandsFilePath(m_sDataFolder).c_str(), reason.c_str(),
                                           bad.c_str()));
            // An empty name means the unreadable file could not be put aside. Writing now would
            // destroy the user's only copy, so loading stops here.
            if (bad.empty()) return;
        }
        if (!main) return;
        if (!WriteCommandsFile(m_sDataFolder, main->m_menu)) {
            LogDesignError(CommandsFilePath(m_sDataFolder) + ": cannot be written");
            return;
        }
        if (LoadCommandsFile(m_sDataFolder, doc) != CommandsLoad::Loaded) return;
    }
    m_bCommandsLoaded = true;
    const plat::xml::Node menuEl = doc.documentElement().firstChildElement("menu");
    if (!menuEl) return;
    _CViewPanel* main = FindView("_mainview_");
    _CViewPanel* templ = nullptr;
    if (main) {
        const _CMenuStyle& vm = main->m_menu;
        m_CmdMenu.m_sOnSelect = vm.m_sOnSelect;
        m_CmdMenu.m_bHorizontal = vm.m_bHorizontal;
        m_CmdMenu.m_nSpot = vm.m_nSpot;
        m_CmdMenu.m_nScrollPos = vm.m_nScrollPos;
        m_CmdMenu.m_nScrollPosAlign = vm.m_nScrollPosAlign;
        m_CmdMenu.m_nSlideFrom = vm.m_nSlideFrom;
        if (!main->m_sStyle.empty()) templ = FindPanelStyle(main->m_sStyle);
    }
    m_CmdMenu.ReadStyle(menuEl, m_sDesignFolder, templ, 0);
    if (main) {
        // The scroll settings are set a second time because ReadStyle may have changed them from
        // the file; the view's values must win.
        m_CmdMenu.m_nScrollPos = main->m_menu.m_nScrollPos;
        m_CmdMenu.m_nScrollPosAlign = main->m_menu.m_nScrollPosAlign;
    }
    if (templ)
        for (auto& line : m_CmdMenu.m_lines) {
            // A line keeps its own m_sOnSet. An empty one takes that of the first template line
            // with the same m_sModule, and failing that the main view menu's. This happens only
            // when the main view names a style that was found.
            if (!line->m_sOnSet.empty()) continue;
            for (const auto& tl : templ->m_menu.m_lines)
                if (tl->m_sModule == line->m_sModule) {
                    line->m_sOnSet = tl->m_sOnSet;
                    break;
                }
            if (line->m_sOnSet.empty() && main) line->m_sOnSet = main->m_menu.m_sOnSet;
        }
}

void CMainFrame::MergeDesignMenu() {
    _CViewPanel* main = FindView("_mainview_");
    if (!main) return;
    m_CmdMenu.m_nFillType = 2;
    const _CMenuStyle& design = main->m_menu;
    auto take = [](_CMenuLine& dst, const _CMenuLine& src) {
        // The line number belongs to the command menu, so it is kept while everything else comes
        // from the design's line.
        const int number = dst.m_nLineId;
        CopyMenuLine(dst, src);
        dst.m_nLineId = number;
    };
    for (auto& line : m_CmdMenu.m_lines)
        for (const auto& dl : design.m_lines)
            if (dl->m_sFunction == line->m_sFunction) {
                take(*line, *dl);
                break;
            }
    // Design lines whose function the menu lacks are appended with numbers from 100 on: three new
    // ones get 100, 101 and 102. The check also sees lines just added, so a function that appears
    // twice in the design is added once.
    int next = 100;
    for (const auto& dl : design.m_lines) {
        bool known = false;
        for (const auto& line : m_CmdMenu.m_lines)
            if (line->m_sFunction == dl->m_sFunction) known = true;
        if (known) continue;
        auto line = std::make_unique<_CMenuLine>();
        line->m_nLineId = next++;
        take(*line, *dl);
        m_CmdMenu.m_lines.push_back(std::move(line));
    }
    m_CmdMenu.m_nFillType = 2;
    // The merged menu goes back to the user's file, so the next LoadCommandsXml already finds the
    // added lines. If writing fails, the menu in memory still holds them.
    if (!WriteCommandsFile(m_sDataFolder, m_CmdMenu))
        LogDesignError(CommandsFilePath(m_sDataFolder) + ": cannot be written");
}
