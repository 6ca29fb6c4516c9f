/*
 * Loads, sets aside and replaces Commands.xml in the data folder, each under a lock on
 * Commands.lock beside it. A load tells a missing file from an unreadable one, so a caller can
 * keep the bad file under another name before writing a new one.
 */
#include "design/commandsfile.h"

#include <ctime>

#include "design/records.h"
#include "plat/base/file.h"

namespace {

// The lock has its own file because the XML file is renamed and replaced, and a lock on it would
// stay with the old one.
std::string LockPath(const std::string& dataFolder) { return dataFolder + "/Commands.lock"; }

}  // namespace

std::string CommandsFilePath(const std::string& dataFolder) { return dataFolder + "/Commands.xml"; }

CommandsLoad LoadCommandsFile(const std::string& dataFolder, plat::xml::Document& doc,
                              std::string* reason) {
    const std::string path = CommandsFilePath(dataFolder);
    plat::FileLock lock(LockPath(dataFolder), false);
    if (!plat::fileExists(path)) return CommandsLoad::Missing;
    if (doc.load(path)) return CommandsLoad::Loaded;
    // Filled in only for a file that fails to parse, not for a missing one.
    if (reason) {
        const plat::xml::ParseError& e = doc.parseError();
        *reason = "line " + std::to_string(e.line) + ": " + e.reason;
    }
    return CommandsLoad::Unreadable;
}

std::string KeepBadCommandsFile(const std::string& dataFolder) {
    const std::string path = CommandsFilePath(dataFolder);
    char stamp[32] = {};
    const std::time_t now = std::time(nullptr);
    std::tm tm {};
    // The stamp is in UTC and has a resolution of one second.
    gmtime_r(&now, &tm);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    const std::string bad = path + ".bad-" + stamp;
    plat::FileLock lock(LockPath(dataFolder));
    // An empty result means the rename failed and the file is still in place.
    return plat::renameFile(path, bad) ? bad : std::string();
}

bool WriteCommandsFile(const std::string& dataFolder, _CMenuStyle& menu) {
    plat::xml::Document doc;
    doc.setPreserveWhiteSpace(true);  // written without line breaks or indentation
    if (!doc.loadXml("<commands/>")) return false;
    plat::xml::Node el = doc.createElement("menu");
    // The menu is always written with fill type 2; the caller's own value is put back straight
    // afterwards.
    const int fill = menu.m_nFillType;
    menu.m_nFillType = 2;
    menu.WriteMenu(doc, el);
    menu.m_nFillType = fill;
    doc.documentElement().appendChild(el);
    // Shared with the other program: replaced whole (atomically), under its lock. The data
    // folder of a first run may not be there yet.
    plat::makeFolders(dataFolder);
    // Taken only once the tree is complete, so the other program waits just for the save.
    plat::FileLock lock(LockPath(dataFolder));
    return doc.save(CommandsFilePath(dataFolder));
}
