#pragma once
// The settings store that stands in for the registry: hives of keys, sub-keys and typed
// values (text, 32-bit number, bytes).
//
// Paths are given in the system's form, components separated by '\'
// ("Software\\Nuvadex\\Nuvadex\\Settings"); empty components are ignored and the empty
// path is the hive's root. '/' is an ordinary character of a name. Key and value names are
// compared without regard to case and keep the case they were created with. The value
// with the empty name is the key's default value.
//
// Sub-keys enumerate in name order (ignoring case), values in the order they were first
// written.
//
// Storage: one text file per hive in plat::registryFolder() ("HKCU.reg", "HKLM.reg",
// "HKCR.reg"; folder mode 0700, files 0600). UTF-8, one item per line:
//
//   NuvadexRegistry 1
//   [Software\Nuvadex]                 a key; '%', '[', ']', control characters and bytes
//                                      that are not UTF-8 are written as %HH
//   "Installation"=sz:"/opt/nuvadex/Nuvadex"
//   @=sz:"default value"               the value with the empty name
//   "FontZoom"=dword:0000002a          hexadecimal
//   "Blob"=hex:01,ff,00                bytes
//
// Keys nest at most kMaxKeyDepth levels deep (the system's own limit). A file line naming a
// deeper key is unreadable (the file counts as damaged: its text is kept aside as
// "<file>.damaged" before the next write), and creating a deeper key fails.
//
// Quoted names and texts escape \\ \" \n \r \t and write other control characters and
// bytes that are not UTF-8 as \xHH, so any text and any bytes round-trip. Lines starting
// with ';' are comments.
//
// Several processes share the files: every change takes an exclusive lock on "<file>.lock",
// re-reads the file when another process changed it, applies the change and replaces the
// file atomically. Reads re-read the file whenever it changed, so they see the changes of
// other processes and never a half-written file. Thread-safe within a process.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

inline constexpr size_t kMaxKeyDepth = 512;

enum class Hive { CurrentUser, LocalMachine, ClassesRoot };

// "HKCU"/"HKEY_CURRENT_USER", "HKLM"/"HKEY_LOCAL_MACHINE", "HKCR"/"HKEY_CLASSES_ROOT",
// ignoring case.
std::optional<Hive> hiveFromName(std::string_view name);
const char* hiveShortName(Hive h);  // "HKCU", "HKLM", "HKCR"
// Full path of the hive's file.
std::string hiveFilePath(Hive h);

enum class RegType { None, String, Dword, Binary };

using RegBytes = std::vector<uint8_t>;

struct RegValue {
    std::string name;
    RegType type = RegType::None;
    std::string text;    // String
    uint32_t dword = 0;  // Dword
    RegBytes bytes;      // Binary
};

// A key of a hive, named by its path. Every call looks the key up again, so a key
// deleted meanwhile (also by another process) makes reads find nothing and writes fail.
class RegKey {
public:
    // nullopt when the key does not exist.
    static std::optional<RegKey> open(Hive hive, std::string_view path);
    // Creates the key and any missing parents; nullopt when the store cannot be written.
    static std::optional<RegKey> create(Hive hive, std::string_view path);

    Hive hive() const { return hive_; }
    // Normalised path: components joined by '\', in the case given to open/create.
    const std::string& path() const { return path_; }
    bool exists() const;

    // Typed reads: nullopt (or def) when the value is missing or of another type.
    std::optional<std::string> getString(std::string_view name) const;
    std::string getString(std::string_view name, std::string_view def) const;
    std::optional<uint32_t> getDword(std::string_view name) const;
    uint32_t getDword(std::string_view name, uint32_t def) const;
    std::optional<RegBytes> getBinary(std::string_view name) const;
    std::optional<RegValue> getValue(std::string_view name) const;
    RegType valueType(std::string_view name) const;  // None when missing

    // Writes replace a value of any type; a new value keeps the case of name. False when
    // the key no longer exists or the store cannot be written.
    bool setString(std::string_view name, std::string_view text);
    bool setDword(std::string_view name, uint32_t value);
    bool setBinary(std::string_view name, const RegBytes& bytes);
    bool setValue(const RegValue& value);
    // False when there was no such value.
    bool deleteValue(std::string_view name);

    std::optional<RegKey> openSubKey(std::string_view relPath) const;
    std::optional<RegKey> createSubKey(std::string_view relPath) const;
    // Deletes the sub-key with all its sub-keys; false when it does not exist.
    bool deleteSubKeyTree(std::string_view relPath);

    // Enumeration by index from 0; nullopt past the end.
    std::optional<std::string> enumSubKey(size_t index) const;
    std::optional<RegValue> enumValue(size_t index) const;
    std::vector<std::string> subKeyNames() const;
    std::vector<std::string> valueNames() const;

private:
    RegKey(Hive hive, std::string path) : hive_(hive), path_(std::move(path)) {}
    Hive hive_;
    std::string path_;
};

bool keyExists(Hive hive, std::string_view path);
// Deletes the key with all its sub-keys; false when it does not exist (or the store
// cannot be written). The root of a hive cannot be deleted.
bool deleteKey(Hive hive, std::string_view path);

// One-call forms for single values (the install folder's `Installation` and the like).
std::optional<std::string> readRegString(Hive hive, std::string_view path, std::string_view name);
std::optional<uint32_t> readRegDword(Hive hive, std::string_view path, std::string_view name);
// Create the key when missing.
bool writeRegString(Hive hive, std::string_view path, std::string_view name, std::string_view text);
bool writeRegDword(Hive hive, std::string_view path, std::string_view name, uint32_t value);
bool writeRegValue(Hive hive, std::string_view path, const RegValue& value);

// Changes to one hive saved together: commit applies them in order under one lock and
// writes the file once, so other processes see all of them or none (class registrations).
class RegBatch {
public:
    explicit RegBatch(Hive hive) : hive_(hive) {}
    // Keys named by a value change are created when missing.
    RegBatch& createKey(std::string_view path);
    RegBatch& setString(std::string_view path, std::string_view name, std::string_view text);
    RegBatch& setDword(std::string_view path, std::string_view name, uint32_t value);
    RegBatch& setBinary(std::string_view path, std::string_view name, const RegBytes& bytes);
    RegBatch& deleteValue(std::string_view path, std::string_view name);  // missing: no error
    RegBatch& deleteKey(std::string_view path);                            // missing: no error
    // False when the store cannot be written; nothing is applied then.
    bool commit();

private:
    Hive hive_;
    // Each change applied to the hive's tree; true when it altered it.
    std::vector<std::function<bool(void*)>> ops_;
};

} // namespace plat
