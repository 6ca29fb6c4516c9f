/*
 * Checks for, offers and downloads updates, leaving the install-folder files to a separate updater
 * program. A signed XML list is verified as raw bytes, parsed into components, and each one is
 * compared with the version read from its installed file, either an XML attribute or ELF notes.
 * The newer ones are downloaded beside their destination, hashed, and renamed into place; those
 * for the install folder are staged under Updates and written to Updates.xml. The manager's calls
 * run in the order CheckServer or LoadList, OfferUpdates, DownloadUpdates, StartUpdater, because
 * the later steps work on pointers into the list that the first one loaded.
 */
#include "update/update.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <ctime>

#include "plat/base/confine.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/base/text.h"
#include "plat/net/http.h"
#include "plat/registry/registry.h"
#include "plat/xml/dom.h"

namespace ndx::update {

namespace {

// Indexed by ECompType, so the order here must follow the enum. Slot 0 is the empty word for
// ectNone.
const char* const kTypeWords[] = {"", "app", "lib", "com", "auto", "res"};
constexpr std::string_view kDataPrefix = "$Data\\";

// sodium_init returns 0 on the first success, 1 when already initialised and -1 on failure, hence
// the >= 0. The static keeps the first result, so a failed start is not retried.
bool sodiumReady() {
    static const bool ok = sodium_init() >= 0;
    return ok;
}

// Leading decimal digits as a number (0 when none); big values saturate instead of wrapping.
double leadingNumber(std::string_view s) {
    // A double is used so that a long digit run loses precision instead of overflowing. "12b3"
    // gives 12, because reading stops at the first non-digit.
    double v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') break;
        v = v * 10 + (c - '0');
    }
    return v;
}

// sodium_bin2hex writes lower-case digits, so folding the expected text is enough to make the
// comparison ignore case.
std::string toLowerHex(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

CUpdateComp readComponent(const plat::xml::Node& n) {
    CUpdateComp c;
    c.name = n.attributeOr("name");
    c.desc = n.attributeOr("desc");
    c.url = n.attributeOr("url");
    c.typeText = n.attributeOr("type");
    c.type = TypeCode(c.typeText);
    c.location = n.attributeOr("location");
    c.version = n.attributeOr("version");
    c.build = n.attributeOr("build");
    c.sha256 = n.attributeOr("sha256");
    c.versionNumber = VersionNumber(c.version);
    // The same case-sensitive prefix test as in ComponentPath, so this flag and the root chosen
    // there agree. "$data\x" does not match and counts as install folder.
    c.installFolder = !c.location.starts_with(kDataPrefix);
    return c;
}

// A document without a root gives an empty list, not a failure; failing to parse is reported by
// the callers before this point.
CUpdateComps readComponents(const plat::xml::Document& doc) {
    CUpdateComps out;
    auto root = doc.documentElement();
    if (!root) return out;
    for (const auto& n : root.childElements("component")) out.push_back(readComponent(n));
    return out;
}

// Callers pass one byte more than the size they want. Text that decodes to one byte too many then
// fails their exact size check, and anything longer fails in the decoder.
std::optional<std::string> decodeBase64(std::string_view text, size_t maxLen) {
    std::string t = plat::trim(text);
    std::string out(maxLen, '\0');
    size_t len = 0;
    // With no end pointer passed, sodium also fails on trailing text it could not decode. Spaces
    // and line breaks inside the text are skipped.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), t.data(), t.size(),
                          " \r\n", &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::nullopt;
    out.resize(len);
    return out;
}

} // namespace

// Starts at 1 so that an empty word falls through to ectNone instead of matching slot 0.
int TypeCode(std::string_view word) {
    for (int i = 1; i <= 5; ++i)
        if (word == kTypeWords[i]) return i;
    return ectNone;
}

const char* TypeWord(int code) { return code >= 1 && code <= 5 ? kTypeWords[code] : ""; }

double VersionNumber(std::string_view text) {
    static const double weights[] = {1000, 100, 10, 1};
    double v = 0;
    size_t pos = 0;
    // pos may equal the text's size after a trailing separator: for "2." the second pass reads an
    // empty part, adds 0 and stops.
    for (int i = 0; i < 4 && pos <= text.size(); ++i) {
        size_t end = text.find_first_of(".,", pos);
        if (end == std::string_view::npos) end = text.size();
        v += weights[i] * leadingNumber(text.substr(pos, end - pos));
        if (end == text.size()) break;
        pos = end + 1;
    }
    return v;
}

bool IsNewer(std::string_view installedVersion, std::string_view installedBuild,
             std::string_view offeredVersion, std::string_view offeredBuild) {
    double have = VersionNumber(installedVersion), offer = VersionNumber(offeredVersion);
    if (have < offer) return true;
    if (have != offer || offeredBuild.empty()) return false;
    return leadingNumber(installedBuild) < leadingNumber(offeredBuild);
}

std::optional<InstalledVersion> ReadVersionNotes(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    // Closes the descriptor on each of the many early returns below.
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    struct stat st{};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const uint64_t fileSize = static_cast<uint64_t>(st.st_size);
    auto readAt = [&](uint64_t off, void* buf, size_t n) {
        // The order matters: off is checked first so that fileSize - off cannot wrap below zero. A
        // short read also counts as failure.
        if (off > fileSize || n > fileSize - off) return false;
        return pread(fd, buf, n, static_cast<off_t>(off)) == static_cast<ssize_t>(n);
    };

    unsigned char ident[16];
    if (!readAt(0, ident, sizeof ident) || ident[0] != 0x7f || ident[1] != 'E' || ident[2] != 'L' ||
        ident[3] != 'F')
        return std::nullopt;
    const bool is64 = ident[4] == 2;
    // Byte 4 is the ELF class, 1 for 32-bit and 2 for 64-bit; byte 5 is the byte order, where 1 is
    // little-endian.
    if ((ident[4] != 1 && !is64) || ident[5] != 1) return std::nullopt;  // little-endian only

    auto u16 = [](const unsigned char* p) { return static_cast<uint32_t>(p[0] | p[1] << 8); };
    auto u32 = [](const unsigned char* p) {
        return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
               static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    };
    auto u64 = [&](const unsigned char* p) { return u32(p) | static_cast<uint64_t>(u32(p + 4)) << 32; };

    unsigned char eh[64];
    if (!readAt(0, eh, is64 ? 64 : 52)) return std::nullopt;
    // The section header table's offset, entry size and entry count sit at different places in the
    // 64-bit and 32-bit headers, and the offset is 8 or 4 bytes wide.
    const uint64_t shoff = is64 ? u64(eh + 0x28) : u32(eh + 0x20);
    const uint32_t shentsize = u16(eh + (is64 ? 0x3A : 0x2E));
    const uint32_t shnum = u16(eh + (is64 ? 0x3C : 0x30));
    // An entry may be larger than the standard header but not smaller, since 64 or 40 bytes are
    // read from each one below.
    if (shoff == 0 || shnum == 0 || shentsize < (is64 ? 64u : 40u)) return std::nullopt;

    InstalledVersion out;
    bool found = false;
    for (uint32_t i = 0; i < shnum; ++i) {
        unsigned char sh[64];
        // Both factors are 16-bit values, so the product stays below 2^32, and with shoff bounded
        // by the file size the sum on the next line cannot wrap.
        if (shoff > fileSize || static_cast<uint64_t>(i) * shentsize > fileSize) return std::nullopt;
        // A table running past the end of the file rejects the whole file, even if notes were
        // already found. A bad note section, by contrast, is just skipped.
        if (!readAt(shoff + static_cast<uint64_t>(i) * shentsize, sh, is64 ? 64 : 40)) return std::nullopt;
        if (u32(sh + 4) != 7) continue;  // SHT_NOTE
        const uint64_t off = is64 ? u64(sh + 0x18) : u32(sh + 0x10);
        const uint64_t size = is64 ? u64(sh + 0x20) : u32(sh + 0x14);
        // The 1 MiB cap and the bounds are checked before the buffer is allocated, so a forged
        // size cannot ask for a huge one.
        if (size > (1u << 20) || off > fileSize || size > fileSize - off) continue;
        std::string data(size, '\0');
        if (!readAt(off, data.data(), size)) continue;
        const auto* p = reinterpret_cast<const unsigned char*>(data.data());
        uint64_t pos = 0;
        // A note starts with three 4-byte fields, 12 bytes in all. pos never exceeds size because
        // next is checked before it is stored, so the subtraction cannot wrap.
        while (size - pos >= 12) {
            const uint64_t namesz = u32(p + pos), descsz = u32(p + pos + 4), type = u32(p + pos + 8);
            const uint64_t nameOff = pos + 12;
            // Name and description are each padded to 4 bytes: a length of 5 takes 8. The sums are
            // done in 64 bits, so lengths near 2^32 do not wrap past the check below.
            const uint64_t descOff = nameOff + ((namesz + 3) & ~uint64_t(3));
            const uint64_t next = descOff + ((descsz + 3) & ~uint64_t(3));
            if (descOff > size || next > size) break;
            std::string_view name(data.data() + nameOff, namesz);
            // The explicit length 8 keeps the closing NUL, which ELF counts in the name size. Type
            // 1 carries the version and type 2 the build; a later note of the same type replaces
            // an earlier one.
            if (name == std::string_view("Nuvadex\0", 8) && (type == 1 || type == 2)) {
                std::string_view desc(data.data() + descOff, descsz);
                // Cuts at the first NUL; without one, find gives npos and the whole description is
                // kept.
                desc = desc.substr(0, desc.find('\0'));
                (type == 1 ? out.version : out.build) = std::string(desc);
                found = true;
            }
            pos = next;
        }
    }
    if (!found) return std::nullopt;
    return out;
}

// Failures become empty texts, which IsNewer counts as version 0 and build 0. An XML file has no
// build, so its build counts as 0 too.
InstalledVersion InstalledFileVersion(const std::string& path) {
    if (!plat::fileExists(path)) return {};
    if (plat::iequals(plat::fileExtension(path), ".xml")) {
        plat::xml::Document doc;
        if (!doc.load(path) || !doc.documentElement()) return {};
        return {doc.documentElement().attributeOr("version"), {}};
    }
    return ReadVersionNotes(path).value_or(InstalledVersion{});
}

// The length 4 is given explicitly because the set contains a NUL, where a plain literal would
// end.
bool IsPlainFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\\0:", 4)) == std::string_view::npos;
}

// "$Data\Skins" with the name "a.xml" becomes "Skins\a.xml" under dataFolder. The joined path then
// goes through confinedPath, whose refusal is returned as no value.
std::optional<std::string> ComponentPath(const CUpdateComp& c, const std::string& installFolder,
                                         const std::string& dataFolder) {
    if (!IsPlainFileName(c.name)) return std::nullopt;
    std::string_view loc = c.location;
    std::string root = installFolder;
    if (loc.starts_with(kDataPrefix)) {
        root = dataFolder;
        loc.remove_prefix(kDataPrefix.size());
    }
    // The location's form puts it directly behind the folder, so its leading backslashes
    // are separators; a '/' there would be an absolute path and is refused below.
    while (loc.starts_with('\\')) loc.remove_prefix(1);
    std::string rel(loc);
    // An empty location adds no separator, so the name alone is looked up directly in the root.
    if (!rel.empty()) rel += '\\';
    rel += c.name;
    return plat::confinedPath(root, rel);
}

// Trimming comes first because an XML declaration must stand at the very start of the text.
std::optional<CUpdateComps> ParseComponentList(std::string_view xml) {
    plat::xml::Document doc;
    if (!doc.loadXml(plat::trim(xml))) return std::nullopt;
    return readComponents(doc);
}

// No value means the file could not be loaded as XML; a loaded file without components gives an
// empty list.
std::optional<CUpdateComps> ReadUpdatesXml(const std::string& path) {
    plat::xml::Document doc;
    if (!doc.load(path)) return std::nullopt;
    return readComponents(doc);
}

std::string UpdatesXmlText(const CUpdateComps& comps) {
    plat::xml::Document doc;
    doc.setPreserveWhiteSpace(true);  // saved without indentation or line breaks
    doc.loadXml("<components/>");
    auto root = doc.documentElement();
    // The build and the installed version are not written, so a list read back has them empty.
    for (const auto& c : comps) {
        auto e = root.appendElement("component");
        // Unknown type words are kept as read, so an entry that is not installed keeps them.
        std::string type = c.type != ectNone ? TypeWord(c.type) : c.typeText;
        const std::pair<const char*, const std::string*> attrs[] = {
            {"name", &c.name}, {"desc", &c.desc}, {"url", &c.url}, {"type", &type},
            {"location", &c.location}, {"version", &c.version}, {"sha256", &c.sha256}};
        for (const auto& [k, v] : attrs)
            if (!v->empty()) e.setAttribute(k, *v);
    }
    return doc.saveToString();
}

bool WriteUpdatesXml(const std::string& path, const CUpdateComps& comps) {
    // Held until the function returns, so it covers both the delete and the replace.
    plat::FileLock lock(path + ".lock");
    // A file that was already gone counts as deleted: removal may fail as long as nothing is left
    // at the path.
    if (comps.empty()) return plat::removeFile(path) || !plat::fileExists(path);
    std::string text = UpdatesXmlText(comps);
    if (text.empty()) return false;
    return plat::writeFileAtomic(path, text, 0600);
}

// Reads in 64 KiB pieces, so memory use does not grow with the file size.
std::optional<std::string> FileSha256(const std::string& path) {
    if (!sodiumReady()) return std::nullopt;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    crypto_hash_sha256_state st;
    crypto_hash_sha256_init(&st);
    std::string buf(1 << 16, '\0');
    bool ok = true;
    for (;;) {
        ssize_t n = read(fd, buf.data(), buf.size());
        if (n < 0) {
            // A read interrupted by a signal is repeated; other errors give up without a digest.
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (n == 0) break;
        crypto_hash_sha256_update(&st, reinterpret_cast<const unsigned char*>(buf.data()),
                                  static_cast<unsigned long long>(n));
    }
    close(fd);
    if (!ok) return std::nullopt;
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&st, digest);
    // Two digits for each of the 32 digest bytes plus the closing NUL, 65 in all.
    char hex[crypto_hash_sha256_BYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return std::string(hex);
}

// The length is checked before the file is read, so an empty or shortened hash is a failure and
// never means "no check". 64 characters that are not hex simply fail to match.
bool Sha256Matches(const std::string& path, std::string_view expectedHex, std::string* why) {
    if (expectedHex.size() != 64) {
        if (why) *why = "no valid sha256 for " + plat::fileName(path);
        return false;
    }
    auto got = FileSha256(path);
    if (!got) {
        if (why) *why = "cannot read " + path;
        return false;
    }
    if (*got != toLowerHex(expectedHex)) {
        if (why) *why = "sha256 mismatch for " + plat::fileName(path);
        return false;
    }
    return true;
}

// One matching key is enough, so old and new keys can lie side by side in the folder. The bytes
// must be exactly those received: trimming or re-encoding them first would break the signature.
bool VerifyListSignature(std::string_view bytes, std::string_view sigBase64,
                         const std::string& keysFolder, std::string* why) {
    auto fail = [&](std::string text) {
        if (why) *why = std::move(text);
        return false;
    };
    if (!sodiumReady()) return fail("crypto library failed to start");
    if (plat::trim(sigBase64).empty()) return fail("the update list is not signed");
    auto sig = decodeBase64(sigBase64, crypto_sign_BYTES + 1);
    if (!sig || sig->size() != crypto_sign_BYTES) return fail("the update list's signature is malformed");
    int keys = 0;
    for (const auto& e : plat::listFolder(keysFolder)) {
        if (e.isFolder) continue;
        auto data = plat::readFile(keysFolder + "/" + e.name);
        // Unreadable or oversized files are passed over, so one stray file does not block the
        // other keys.
        if (!data || data->size() > 4096) continue;
        std::optional<std::string> key;
        // Exactly 32 bytes are taken as a raw key; other sizes are tried as base64, where 32 bytes
        // take 44 characters.
        if (data->size() == crypto_sign_PUBLICKEYBYTES) key = *data;
        else key = decodeBase64(*data, crypto_sign_PUBLICKEYBYTES + 1);
        if (!key || key->size() != crypto_sign_PUBLICKEYBYTES) continue;
        // Counts well-formed keys only, to tell "no key installed" from "no key matches" in the
        // message.
        ++keys;
        if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(sig->data()),
                                        reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                                        reinterpret_cast<const unsigned char*>(key->data())) == 0)
            return true;
    }
    if (keys == 0) return fail("no trusted update key in " + keysFolder);
    return fail("the update list's signature matches no trusted key");
}

std::string UpdateListUrl(std::string_view baseUrl, int64_t nowSeconds) {
    std::string base(baseUrl);
    while (base.ends_with('/')) base.pop_back();
    // The low 32 bits are printed as a signed number, so 2147483648 goes out as -2147483648.
    return base + "/downloads/getupdates.aspx?Time=" +
           std::to_string(static_cast<int32_t>(static_cast<uint32_t>(nowSeconds)));
}

const char* DownloadFaultMessage(DownloadFault f) {
    switch (f) {
    case DownloadFault::Unreachable: return kUpdateUnreachable;
    case DownloadFault::NotFound: return kUpdateFileMissing;
    case DownloadFault::CannotCreate: return kUpdateCannotCreate;
    case DownloadFault::Damaged: return kUpdateFileDamaged;
    case DownloadFault::None:
    case DownloadFault::Stopped: break;
    }
    return "";
}

// On failure the old dest stays as it was, because the new bytes stay in the temporary file until
// their hash matches.
bool DownloadVerified(const std::string& url, const std::string& dest, std::string_view expectedHex,
                      int64_t maxBytes, std::string* why,
                      const std::function<bool(int64_t, int64_t)>& progress, DownloadFault* fault) {
    auto fail = [&](DownloadFault f, std::string text) {
        if (fault) *fault = f;
        if (why) *why = std::move(text);
        return false;
    };
    if (fault) *fault = DownloadFault::None;
    // Refused before any request is made: without a full hash the download could never be
    // accepted.
    if (expectedHex.size() != 64) return fail(DownloadFault::Damaged, "no valid sha256 for " + plat::fileName(dest));
    const std::string tmp = dest + "_new";
    plat::removeFile(tmp);
    {
        // The destination must take a new file before anything is fetched.
        const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return fail(DownloadFault::CannotCreate, "cannot create " + tmp);
        ::close(fd);
        plat::removeFile(tmp);
    }
    plat::net::HttpRequest req;
    req.url = url;
    req.options.userAgent = "NDX Update";
    req.options.maxBytes = maxBytes;
    // Remembers that the callback ended the transfer, so that the failed request is not reported
    // as a server fault.
    bool stopped = false;
    if (progress)
        req.options.progress = [&progress, &stopped](int64_t got, int64_t total) {
            if (progress(got, total)) return true;
            stopped = true;
            return false;
        };
    auto r = plat::net::httpDownload(req, tmp);
    if (!r.succeeded()) {
        plat::removeFile(tmp);
        // The stop is tested first since it also makes the request fail. Status 0 means no HTTP
        // answer arrived; other failures count as NotFound, whatever the status.
        const DownloadFault f = stopped                    ? DownloadFault::Stopped
                                : r.httpStatus == 0        ? DownloadFault::Unreachable
                                                           : DownloadFault::NotFound;
        return fail(f, "download of " + url + " failed: " + r.errorText());
    }
    std::string reason;
    if (!Sha256Matches(tmp, expectedHex, &reason)) {
        plat::removeFile(tmp);
        return fail(DownloadFault::Damaged, reason);
    }
    // The temporary name is dest plus a suffix, so both are in the same folder and the rename
    // needs no copy across folders.
    if (!plat::renameFile(tmp, dest)) {
        plat::removeFile(tmp);
        return fail(DownloadFault::CannotCreate, "cannot replace " + dest);
    }
    return true;
}

CUpdateMgr::CUpdateMgr(UpdateFolders folders) : f_(std::move(folders)) {
    if (f_.keys.empty()) f_.keys = f_.install + "/Components/UpdateKeys";
}

// An empty baseUrl falls back to the user's setting, and a negative time means now. A reply
// without the signature header is passed on as an empty signature, which LoadList refuses as
// unsigned.
bool CUpdateMgr::CheckServer(std::string baseUrl, int64_t nowSeconds) {
    offered_.clear();
    toUpdate_.clear();
    if (baseUrl.empty())
        baseUrl = plat::readRegString(plat::Hive::CurrentUser, "Software\\Nuvadex\\Nuvadex\\Settings", "UpdateURL")
                      .value_or("");
    if (baseUrl.empty()) {
        error_ = "no update server is set (Settings\\UpdateURL)";
        return false;
    }
    if (nowSeconds < 0) nowSeconds = static_cast<int64_t>(std::time(nullptr));
    plat::net::HttpOptions o;
    o.userAgent = "NDX Update";
    o.maxBytes = kMaxListBytes;
    auto r = plat::net::httpGet(UpdateListUrl(baseUrl, nowSeconds), o);
    if (!r.succeeded()) {
        error_ = "update list request failed: " + r.errorText();
        return false;
    }
    return LoadList(r.body, r.header("NDX-Signature").value_or(""));
}

bool CUpdateMgr::LoadList(std::string_view bytes, std::string_view sigBase64) {
    // toUpdate_ points into offered_, so both are emptied together; otherwise its pointers would
    // dangle. After a failed check nothing is left on offer.
    offered_.clear();
    toUpdate_.clear();
    // The signature is checked before parsing, so the XML parser does not see unverified bytes. On
    // failure error_ already holds the reason.
    if (!VerifyListSignature(bytes, sigBase64, f_.keys, &error_)) return false;
    auto comps = ParseComponentList(bytes);
    if (!comps) {
        error_ = "the update list is not XML";
        return false;
    }
    offered_ = std::move(*comps);
    error_.clear();
    return true;
}

// The returned pointers stay valid until the next CheckServer or LoadList. They refer to the
// manager's own components, so clearing selected through them makes DownloadUpdates skip that
// entry.
std::vector<CUpdateComp*> CUpdateMgr::OfferUpdates() {
    toUpdate_.clear();
    failures_.clear();
    restart_ = false;
    for (auto& c : offered_) {
        auto path = ComponentPath(c, f_.install, f_.data);
        if (!path) {
            // A refused path drops this component only; the others are still compared.
            failures_.push_back("refused the path of " + c.name);
            continue;
        }
        auto have = InstalledFileVersion(*path);
        if (!IsNewer(have.version, have.build, c.version, c.build)) continue;
        c.installedVersion = have.version;
        toUpdate_.push_back(&c);
    }
    // Only components that are offered decide whether the shell must restart.
    for (auto* c : toUpdate_) restart_ = restart_ || c->installFolder;
    return toUpdate_;
}

// Uses the results of the last OfferUpdates, so clearing selected afterwards changes neither the
// descriptions nor the restart line.
std::string CUpdateMgr::OfferMessage() const {
    if (toUpdate_.empty()) return kUpdatesNone;
    std::string text = kUpdatesAvailable;
    for (const auto* c : toUpdate_) text += c->desc + "\r\n";
    text += restart_ ? kUpdatesRestart : kUpdatesContinue;
    return text;
}

// Works through toUpdate_ from OfferUpdates. A failed file is recorded and the loop goes on, so
// one bad download does not hold back the rest.
bool CUpdateMgr::DownloadUpdates(const Progress& progress) {
    failures_.clear();
    messages_.clear();
    const std::string updates = f_.data + "/Updates";
    plat::makeFolders(updates);
    CUpdateComps listed;
    int index = 0;
    bool lastStopped = false;
    for (auto* c : toUpdate_) {
        // Counted before the selected test, so the index passed to progress is the position in
        // ToUpdate(), skipped entries included.
        ++index;
        if (!c->selected) continue;
        std::string dest;
        // Install-folder files are only staged under Updates for the updater, while data-folder
        // files replace their installed file right here.
        if (c->installFolder) {
            auto d = plat::confinedPath(updates, c->name);
            if (!d || !IsPlainFileName(c->name)) {
                failures_.push_back("refused the name " + c->name);
                continue;
            }
            dest = *d;
        } else {
            auto d = ComponentPath(*c, f_.install, f_.data);
            if (!d) {
                failures_.push_back("refused the path of " + c->name);
                continue;
            }
            plat::makeFolders(plat::parentPath(*d));
            dest = *d;
        }
        std::string why;
        std::function<bool(int64_t, int64_t)> fn;
        // Reset only when a download is attempted. If the user stops file 2 and file 3 is not
        // selected, the flag stays set and file 2 counts as the last one.
        lastStopped = false;
        if (progress)
            fn = [&, index](int64_t got, int64_t total) {
                if (progress(index, got, total)) return true;
                lastStopped = true;
                return false;
            };
        DownloadFault fault = DownloadFault::None;
        if (!DownloadVerified(c->url, dest, c->sha256, kMaxFileBytes, &why, fn, &fault)) {
            failures_.push_back(why);
            // A stopped file has an empty message, so it appears in failures_ but not in
            // messages_.
            if (const char* m = DownloadFaultMessage(fault); *m) messages_.push_back(m);
            continue;
        }
        // Data-folder files are already in place by now, so the updater has nothing to do for
        // them.
        if (c->installFolder) listed.push_back(*c);
    }
    // A stop during the last file ends the step: the user gave up on the update.
    if (lastStopped) return false;
    // Also reached when downloads failed or nothing was selected, so the finished message can
    // follow failure messages.
    if (listed.empty()) {
        messages_.push_back(kUpdatesFinished);
        return false;
    }
    if (!WriteUpdatesXml(updates + "/Updates.xml", listed)) {
        failures_.push_back("cannot write " + updates + "/Updates.xml");
        messages_.push_back(kUpdatesNoXml);
        return false;
    }
    return true;
}

// Meant to follow a DownloadUpdates that returned true, since Updates.xml has been written by
// then; this call does not check for it.
bool CUpdateMgr::StartUpdater() const {
    plat::ProcessOptions o;
    o.workingFolder = f_.install + "/Components";
    return plat::startDetached(f_.install + "/Components/NDXUpdates", {"-runapp"}, o);
}

} // namespace ndx::update
