#pragma once
// The online update's core: the update list from the server (signed), the version rule,
// verified downloads, and Updates.xml, the list the updater installs from.
//
// Trust: the server signs the list's exact bytes with Ed25519 and sends the signature
// (base64) in the header "NDX-Signature"; the list is accepted only when one of the public
// keys in Components/UpdateKeys/ verifies it. Each component carries the sha256 of its file,
// and a download is kept only when its bytes match.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ndx::update {

enum ECompType { ectNone = 0, ectApp = 1, ectLib = 2, ectCom = 3, ectAuto = 4, ectRes = 5 };

// Exact, case-sensitive: "app" 1 … "res" 5, anything else 0.
int TypeCode(std::string_view word);
const char* TypeWord(int code);  // "" for 0 and unknown codes

// "2.5.1.3" -> 2513: ',' reads as '.', parts weigh 1000, 100, 10, 1 (leading digits of
// each, 0 when none), further parts are ignored.
double VersionNumber(std::string_view text);

// The offered version and build are newer than the installed ones.
bool IsNewer(std::string_view installedVersion, std::string_view installedBuild,
             std::string_view offeredVersion, std::string_view offeredBuild);

// ProductVersion and PrivateBuild of an installed file: the root's `version` of an ".xml"
// file, else the file's ELF notes. Empty texts when the file or the value is missing.
struct InstalledVersion {
    std::string version, build;
};
InstalledVersion InstalledFileVersion(const std::string& path);
// The version notes of an ELF file, read with bounds checks and without loading it.
std::optional<InstalledVersion> ReadVersionNotes(const std::string& path);

// One component of an update list or of Updates.xml.
struct CUpdateComp {
    std::string name, desc, location, url, version, build, sha256;
    std::string typeText;          // the `type` attribute as read
    int type = ectNone;
    double versionNumber = 0;
    std::string installedVersion;  // filled when offered
    bool selected = true;
    bool installFolder = false;    // location is not "$Data\..."
};
using CUpdateComps = std::vector<CUpdateComp>;

// The installed file of a component: "$Data\" (exactly) puts it under dataFolder, any other
// location under installFolder; the rest of the location and the name must stay inside that
// root (no "..", no absolute path, no symbolic link) and the name must be a plain file name.
std::optional<std::string> ComponentPath(const CUpdateComp& c, const std::string& installFolder,
                                         const std::string& dataFolder);
bool IsPlainFileName(std::string_view name);

// The `component` children of the root, in order; nothing when the text is not XML.
std::optional<CUpdateComps> ParseComponentList(std::string_view xml);

// Updates.xml: root `components`, one `component` per entry with name, desc, url, type,
// location, version and sha256 (empty values are left out). Readers ignore other attributes.
std::optional<CUpdateComps> ReadUpdatesXml(const std::string& path);
// Replaces the file atomically under its lock; an empty list deletes it.
bool WriteUpdatesXml(const std::string& path, const CUpdateComps& comps);
std::string UpdatesXmlText(const CUpdateComps& comps);

// Lower-case hex sha256 of a file; nothing when it cannot be read.
std::optional<std::string> FileSha256(const std::string& path);
bool Sha256Matches(const std::string& path, std::string_view expectedHex, std::string* why = nullptr);

// Checks sigBase64 over bytes against every key file of keysFolder (a file holds one
// 32-byte Ed25519 public key as base64 text or raw bytes). why says what failed.
bool VerifyListSignature(std::string_view bytes, std::string_view sigBase64,
                         const std::string& keysFolder, std::string* why = nullptr);

// The update-list address: base URL + "/downloads/getupdates.aspx?Time=<low 32 bits of now>".
std::string UpdateListUrl(std::string_view baseUrl, int64_t nowSeconds);

// What the user is told. Texts in "@!…!" pieces (or after a leading "@") are looked up in
// the language file by the shell's popups.
constexpr const char* kUpdatesNone = "@!You have the latest version.!\r\n@!No updates are currently available.!";
constexpr const char* kUpdatesAvailable = "@!Updates are available!:\r\n";
constexpr const char* kUpdatesRestart = "\r\n@!NDX will restart after the downloads.!";
constexpr const char* kUpdatesContinue = "\r\n@!Click OK to continue.!";
constexpr const char* kUpdatesProgressTitle = "Downloading Updates";
constexpr const char* kUpdatesFinished = "@Updates finished successfully.";
constexpr const char* kUpdatesNoXml = "@Cannot create XML document.";
constexpr const char* kUpdateUnreachable = "@!The update server is currently unreachable.!\n@!Please try again later.!";
constexpr const char* kUpdateFileMissing = "@Cannot find the file for download.";
constexpr const char* kUpdateCannotCreate = "@Cannot create destination file.";
// A file whose bytes do not match the list's sha256 is refused.
constexpr const char* kUpdateFileDamaged = "@The downloaded file is damaged.";

// Why one download failed, and the message the user sees for it.
enum class DownloadFault { None, Unreachable, NotFound, CannotCreate, Damaged, Stopped };
const char* DownloadFaultMessage(DownloadFault f);  // "" for None and Stopped

struct UpdateFolders {
    std::string install;  // the shell's folder
    std::string data;     // the data folder
    std::string keys;     // trusted list keys; empty: <install>/Components/UpdateKeys
};

// One update check without its popups: the shell shows what it offers and asks.
class CUpdateMgr {
public:
    explicit CUpdateMgr(UpdateFolders folders);

    // Fetches the list from baseUrl (empty: the setting Settings\UpdateURL) and fills the
    // offered list. False when no server is set, it cannot be reached, answers no 2xx, the
    // signature does not verify, or the reply is not XML; LastError() says which.
    bool CheckServer(std::string baseUrl = {}, int64_t nowSeconds = -1);
    // Accepts a list already fetched (the same checks as CheckServer after the request).
    bool LoadList(std::string_view bytes, std::string_view sigBase64);

    // Compares every offered component with its installed file; the newer ones become the
    // components to update. Returns them; NeedsRestart() tells whether any lies in the
    // install folder.
    std::vector<CUpdateComp*> OfferUpdates();
    bool NeedsRestart() const { return restart_; }
    // The question after OfferUpdates: kUpdatesNone when nothing is newer, else
    // kUpdatesAvailable, each offered description and CR LF, then kUpdatesRestart or
    // kUpdatesContinue. Descriptions go out as they came (they are not translated).
    std::string OfferMessage() const;

    // Downloads the components to update: install-folder ones into <data>/Updates/<name>,
    // data-folder ones over their installed file, each only whole and with its sha256
    // matching. Writes Updates.xml with the install-folder components that arrived. Returns
    // true when the updater has something to install. progress(index from 1, received,
    // total) may return false to stop the current file; a stop during the last file ends
    // the step without Updates.xml.
    using Progress = std::function<bool(int, int64_t, int64_t)>;
    bool DownloadUpdates(const Progress& progress = {});
    // Starts <install>/Components/NDXUpdates with "-runapp".
    bool StartUpdater() const;

    const CUpdateComps& Offered() const { return offered_; }
    const std::vector<CUpdateComp*>& ToUpdate() const { return toUpdate_; }
    const std::vector<std::string>& Failures() const { return failures_; }
    // What DownloadUpdates tells the user, in order: one message per failed download
    // (DownloadFaultMessage), then kUpdatesFinished when the step ended without anything
    // for the updater (and was not stopped during its last file).
    const std::vector<std::string>& Messages() const { return messages_; }
    const std::string& LastError() const { return error_; }

    static constexpr int64_t kMaxListBytes = 4ll << 20;
    static constexpr int64_t kMaxFileBytes = 512ll << 20;

private:
    UpdateFolders f_;
    CUpdateComps offered_;
    std::vector<CUpdateComp*> toUpdate_;
    std::vector<std::string> failures_;
    std::vector<std::string> messages_;
    std::string error_;
    bool restart_ = false;
};

// Downloads url to dest: the bytes go to dest + "_new" (at most maxBytes) and replace dest
// only when their sha256 is expectedHex. why says what failed.
bool DownloadVerified(const std::string& url, const std::string& dest, std::string_view expectedHex,
                      int64_t maxBytes, std::string* why = nullptr,
                      const std::function<bool(int64_t, int64_t)>& progress = {}, DownloadFault* fault = nullptr);

} // namespace ndx::update
