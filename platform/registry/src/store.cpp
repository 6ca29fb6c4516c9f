/*
 * Holds each hive as a tree of nodes in memory, backed by one text file that other processes may
 * replace. The first part walks and extends the tree, the second turns it into text and back, and
 * the third keeps tree and file in step. Both read and write call refresh first, which parses the
 * file again only if its identity differs from the one last seen. A write then runs the caller's
 * function on the tree, serializes it and replaces the file, all under a lock file shared between
 * processes. The mutex of a HiveStore guards the tree and all cached state.
 */
#include "store.h"

#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "plat/base/file.h"
#include "plat/base/paths.h"

namespace plat::reg {

// ---------------------------------------------------------------------------------------
// Tree

Node* Node::child(std::string_view n) const {
    auto it = subs.find(n);
    return it == subs.end() ? nullptr : it->second.get();
}

// Finds or adds a sub-key. An existing node keeps its first spelling. `created` is only ever set
// to true, never reset, so one flag can gather the outcome of a whole path. The reference stays
// good when siblings are added, because the map holds nodes by pointer.
Node& Node::makeChild(std::string_view n, bool* created) {
    auto it = subs.find(n);
    if (it != subs.end()) return *it->second;
    auto node = std::make_unique<Node>();
    node->name = std::string(n);
    Node& ref = *node;
    subs.emplace(node->name, std::move(node));
    if (created) *created = true;
    return ref;
}

const RegValue* Node::value(std::string_view n) const {
    for (const RegValue& v : values)
        if (iequals(v.name, n)) return &v;
    return nullptr;
}

RegValue* Node::value(std::string_view n) {
    // The cast only takes back the const added for sharing the search; the node itself is not
    // const here.
    return const_cast<RegValue*>(static_cast<const Node*>(this)->value(n));
}

std::vector<std::string> splitPath(std::string_view path) { return split(path, '\\', false); }

const Node* findNode(const Node& root, const std::vector<std::string>& comps) {
    // With no components the loop is skipped and the root itself is the answer.
    const Node* n = &root;
    for (const std::string& c : comps) {
        n = n->child(c);
        if (!n) return nullptr;
    }
    return n;
}

Node* findNode(Node& root, const std::vector<std::string>& comps) {
    return const_cast<Node*>(findNode(static_cast<const Node&>(root), comps));
}

// ---------------------------------------------------------------------------------------
// Text form

namespace {

constexpr std::string_view kMagic = "NuvadexRegistry 1";
const char kHex[] = "0123456789abcdef";

// Length of the valid UTF-8 sequence at pos, 0 when the byte there starts none.
size_t utf8Length(std::string_view s, size_t pos) {
    // A character from 0x80 up takes at least two bytes in UTF-8, so one decoded from a single
    // byte can only mean that the byte was not valid.
    size_t p = pos;
    char32_t cp = decodeUtf8(s, p);
    if (cp >= 0x80 && p - pos == 1) return 0;
    return p - pos;
}

// The lead picks the form: byte 0x1B becomes \x1b in a quoted text, and '[' (0x5B) becomes %5b in
// a key name.
void appendHexByte(std::string& out, unsigned char b, char lead) {
    out += lead;
    if (lead == '\\') out += 'x';
    out += kHex[b >> 4];
    out += kHex[b & 15];
}

// The result never holds a raw line break, which parse relies on when it cuts the file at each
// '\n'. Valid UTF-8 is copied a whole sequence at a time; a byte that starts none is escaped alone
// and the scan goes on with the next byte.
std::string quote(std::string_view s) {
    std::string out = "\"";
    for (size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        switch (c) {
        case '"': out += "\\\""; ++i; continue;
        case '\\': out += "\\\\"; ++i; continue;
        case '\n': out += "\\n"; ++i; continue;
        case '\r': out += "\\r"; ++i; continue;
        case '\t': out += "\\t"; ++i; continue;
        default: break;
        }
        if (c < 0x20 || c == 0x7F) {
            appendHexByte(out, c, '\\');
            ++i;
            continue;
        }
        size_t len = utf8Length(s, i);
        if (len == 0) {
            appendHexByte(out, c, '\\');
            ++i;
        } else {
            out.append(s.substr(i, len));
            i += len;
        }
    }
    out += '"';
    return out;
}

std::string escapeKeyName(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        // '%' has to be escaped because it starts an escape itself, and the brackets because they
        // frame the key line: "a[1]" becomes "a%5b1%5d".
        size_t len = (c < 0x20 || c == 0x7F || c == '%' || c == '[' || c == ']') ? 0 : utf8Length(s, i);
        if (len == 0) {
            appendHexByte(out, c, '%');
            ++i;
        } else {
            out.append(s.substr(i, len));
            i += len;
        }
    }
    return out;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool hexByte(std::string_view s, size_t pos, unsigned char& b) {
    if (pos + 2 > s.size()) return false;
    int h = hexDigit(s[pos]), l = hexDigit(s[pos + 1]);
    if (h < 0 || l < 0) return false;
    b = static_cast<unsigned char>(h * 16 + l);
    return true;
}

// Reads a quoted text starting at s[pos] == '"'; pos ends after the closing quote.
bool unquote(std::string_view s, size_t& pos, std::string& out) {
    // On failure pos is left where it was, but out may hold part of the text.
    if (pos >= s.size() || s[pos] != '"') return false;
    out.clear();
    for (size_t i = pos + 1; i < s.size(); ++i) {
        char c = s[i];
        if (c == '"') {
            pos = i + 1;
            return true;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        // A backslash as the last character has nothing to escape.
        if (++i >= s.size()) return false;
        switch (s[i]) {
        case '\\': out += '\\'; break;
        case '"': out += '"'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'x': {
            unsigned char b;
            if (!hexByte(s, i + 1, b)) return false;
            out += static_cast<char>(b);
            // Steps over the two digits; the loop's own ++i then moves past the second one.
            i += 2;
            break;
        }
        default: return false;
        }
    }
    // The text ended without a closing quote.
    return false;
}

// Splits at '\' and decodes %HH in one pass. Empty components are dropped, so "" gives an empty
// list, which names the root.
bool unescapeKeyPath(std::string_view s, std::vector<std::string>& comps) {
    comps.clear();
    std::string cur;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '\\') {
            if (!cur.empty()) comps.push_back(std::move(cur));
            // A moved-from string has no promised content, so it is emptied before the next
            // component is gathered.
            cur.clear();
        } else if (c == '%') {
            unsigned char b;
            if (!hexByte(s, i + 1, b)) return false;
            cur += static_cast<char>(b);
            i += 2;
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) comps.push_back(std::move(cur));
    return true;
}

void writeValue(std::string& out, const RegValue& v) {
    // The bare @ is kept for the empty name; a value really named "@" is written in quotes, so the
    // two stay apart when read back.
    out += v.name.empty() ? std::string("@") : quote(v.name);
    out += '=';
    switch (v.type) {
    case RegType::String:
        out += "sz:";
        out += quote(v.text);
        break;
    case RegType::Dword: {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%08x", v.dword);
        out += "dword:";
        out += buf;
        break;
    }
    case RegType::Binary:
    case RegType::None:
        out += "hex:";
        for (size_t i = 0; i < v.bytes.size(); ++i) {
            if (i) out += ',';
            out += kHex[v.bytes[i] >> 4];
            out += kHex[v.bytes[i] & 15];
        }
        break;
    }
    out += '\n';
}

// Keys in depth-first name order, with an explicit stack: the depth of a tree is bounded
// (kMaxKeyDepth) but no writer should depend on it for its own stack.
void writeNode(std::string& out, const Node& root) {
    struct Item {
        const Node* node;
        std::string path;
    };
    std::vector<Item> stack;
    stack.push_back({&root, std::string()});
    while (!stack.empty()) {
        Item it = std::move(stack.back());
        stack.pop_back();
        const Node& n = *it.node;
        // The root gets a line only if it has values, written as "[]", which parse turns back into
        // the root. Other keys are written even without values, otherwise empty keys would be lost
        // on the next read.
        if (!it.path.empty() || !n.values.empty()) {
            out += "\n[";
            out += it.path;
            out += "]\n";
            for (const RegValue& v : n.values) writeValue(out, v);
        }
        // Pushed in reverse so that the first sub-key is written first.
        for (auto sub = n.subs.rbegin(); sub != n.subs.rend(); ++sub) {
            std::string name = escapeKeyName(sub->second->name);
            stack.push_back({sub->second.get(), it.path.empty() ? std::move(name) : it.path + "\\" + name});
        }
    }
}

// Accepts a line only as a whole; text left over after a quoted value makes it fail. On false, v
// may be partly filled and must not be used.
bool parseValue(std::string_view line, RegValue& v) {
    size_t pos = 0;
    if (line.starts_with('@')) {
        v.name.clear();
        pos = 1;
    } else if (!unquote(line, pos, v.name)) {
        return false;
    }
    if (pos >= line.size() || line[pos] != '=') return false;
    std::string_view data = line.substr(pos + 1);
    if (data.starts_with("sz:")) {
        size_t p = 3;
        if (!unquote(data, p, v.text) || p != data.size()) return false;
        v.type = RegType::String;
        return true;
    }
    if (data.starts_with("dword:")) {
        data.remove_prefix(6);
        // Eight hex digits are exactly 32 bits, so the sum below can't overflow.
        if (data.empty() || data.size() > 8) return false;
        uint32_t n = 0;
        for (char c : data) {
            int d = hexDigit(c);
            if (d < 0) return false;
            n = n * 16 + static_cast<uint32_t>(d);
        }
        v.type = RegType::Dword;
        v.dword = n;
        return true;
    }
    if (data.starts_with("hex:")) {
        data.remove_prefix(4);
        v.type = RegType::Binary;
        v.bytes.clear();
        for (size_t i = 0; i < data.size();) {
            unsigned char b;
            if (!hexByte(data, i, b)) return false;
            v.bytes.push_back(b);
            i += 2;
            // Steps over the comma between pairs. For "01,ff": 01 is read, i goes from 2 to 3 past
            // the comma, ff is read and i is 5, the end. Empty data gives a value with no bytes.
            if (i < data.size() && data[i++] != ',') return false;
        }
        return true;
    }
    return false;
}

}  // namespace

std::string serialize(const Node& root, Hive hive) {
    // Indexed by the numeric value of Hive, so the order must follow the enumerators.
    static const char* const longNames[] = {"HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_CLASSES_ROOT"};
    std::string out(kMagic);
    out += "\n; ";
    out += longNames[static_cast<int>(hive)];
    out += " of the Nuvadex settings store; written whole by the programs, edit with care.\n";
    writeNode(out, root);
    return out;
}

// Fills root from the text and reads on after an error, so one bad line costs only itself, or the
// values of one key if it is a key line. False means that something was skipped or the first line
// was not the expected one; refresh then keeps the full text for the .damaged copy.
bool parse(std::string_view text, Node& root) {
    root.values.clear();
    root.subs.clear();
    bool ok = true, sawMagic = false;
    Node* cur = &root;
    std::vector<std::string> comps;
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        // Accepts lines that end in CR LF, as an editor may leave them.
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.empty() || line[0] == ';') continue;
        if (!sawMagic) {
            sawMagic = true;
            if (line == kMagic) continue;
            ok = false;  // foreign or newer text: read what can be read
        }
        if (line[0] == '[') {
            if (!line.ends_with(']') || !unescapeKeyPath(line.substr(1, line.size() - 2), comps) ||
                comps.size() > kMaxKeyDepth) {
                ok = false;
                cur = nullptr;  // values of an unreadable key are not put elsewhere
                continue;
            }
            cur = &root;
            // Parents are made on the way, so a key line doesn't depend on its parents being
            // listed before it.
            for (const std::string& c : comps) cur = &cur->makeChild(c);
            continue;
        }
        RegValue v;
        if (!cur || !parseValue(line, v)) {
            ok = false;
            continue;
        }
        // When a name appears twice in a key, the later line wins but takes the place of the
        // earlier one.
        if (RegValue* old = cur->value(v.name))
            *old = std::move(v);
        else
            cur->values.push_back(std::move(v));
    }
    return ok;
}

// ---------------------------------------------------------------------------------------
// Files

namespace {

constexpr int kLockTimeoutMs = 10000;

long long nanos(const struct timespec& t) { return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec; }

bool ensureFolder(const std::string& folder) {
    makeFolders(parentPath(folder));
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st;
    // mkdir reports EEXIST for a plain file of that name too, so the type is checked here. Only
    // the owner may change the mode, hence the test on the user id below.
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    // The store holds account passwords.
    if ((st.st_mode & 077) != 0 && st.st_uid == ::getuid()) ::chmod(folder.c_str(), 0700);
    return true;
}

}  // namespace

HiveStore::~HiveStore() { forget(); }

// Drops the tree and all that is known about the file, so the next refresh reads it again. path_
// is kept.
void HiveStore::forget() {
    if (pinFd_ >= 0) ::close(pinFd_);
    pinFd_ = -1;
    loaded_ = false;
    missing_ = false;
    id_ = {};
    root_.values.clear();
    root_.subs.clear();
    damagedText_.clear();
    text_.clear();
}

// Brings the tree up to date with the file. A missing file counts as success with an empty tree.
// False means the file couldn't be examined or read; for an unchanged path the old tree then stays
// as it was.
bool HiveStore::refresh(const std::string& path) {
    if (path != path_) {
        forget();
        path_ = path;
    }
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) return false;
        if (!(loaded_ && missing_)) {
            forget();
            loaded_ = missing_ = true;
        }
        return true;
    }
    FileId now{st.st_dev, st.st_ino, st.st_size, nanos(st.st_mtim), nanos(st.st_ctim)};
    // Unchanged since the last load, so the tree in memory is used and the file is not opened.
    if (loaded_ && !missing_ && now == id_) return true;

    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT) return false;
        // The file vanished between stat and open, which is treated like a file that was missing
        // from the start.
        forget();
        loaded_ = missing_ = true;
        return true;
    }
    std::string text;
    // Asks the opened file, not the path, because the path may have been given to a new file since
    // the stat above. It is also done before reading: a later change gives other times, and the
    // next refresh notices.
    bool readOk = ::fstat(fd, &st) == 0;
    if (readOk) text.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    while (readOk) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) readOk = false;
        if (n <= 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    if (!readOk) {
        ::close(fd);
        return false;
    }
    // Comes only after the whole text was read, so a failed read doesn't cost the tree already
    // held.
    forget();
    path_ = path;
    if (!parse(text, root_)) damagedText_ = std::move(text);
    else text_ = std::move(text);
    id_ = {st.st_dev, st.st_ino, st.st_size, nanos(st.st_mtim), nanos(st.st_ctim)};
    // The descriptor stays open to pin the file: while it is held, the system can't give its inode
    // number to a replacement, so the identity comparison can't mistake a new file for this one.
    pinFd_ = fd;
    loaded_ = true;
    return true;
}

void HiveStore::read(const std::function<void(const Node&)>& f) {
    // f runs with the mutex held, so it must not call back into the same store, and it must not
    // keep pointers to nodes.
    std::lock_guard<std::mutex> g(m_);
    // An unreadable file reads as whatever was last seen (empty at first).
    refresh(hiveFilePath(hive_));
    f(root_);
}

bool HiveStore::write(const std::function<bool(Node&, bool&)>& f) {
    std::lock_guard<std::mutex> g(m_);
    std::string path = hiveFilePath(hive_);
    if (!ensureFolder(parentPath(path))) return false;
    // Writers take turns: each first takes the queue lock, then the hive's lock, then lets the
    // queue go. A lock waited for by trying again and again goes to whoever tries at the right
    // moment: a writer that writes over and over would take it back every time the instant it
    // let it go, and a second writer would wait out its limit and fail. Through the queue, the
    // writer that let the lock go waits behind the one already waiting.
    const auto started = std::chrono::steady_clock::now();
    FileLock queue;
    if (!queue.lock(path + ".queue", true, kLockTimeoutMs)) return false;
    // Both locks share one time limit: if the queue took 3000 ms, 7000 ms remain for the hive's
    // lock.
    const int left = kLockTimeoutMs - int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now() - started).count());
    // The lock sits on a file of its own because the hive file is replaced at each save, and a
    // lock on the old file would not hold back someone opening the new one.
    FileLock lock;
    if (left <= 0 || !lock.lock(path + ".lock", true, left)) return false;
    // Let go only now that the hive's lock is held, so the next in the queue is the next to wait
    // for it.
    queue.unlock();
    // Never write over a file that could not be read: its contents would be lost.
    if (!refresh(path)) return false;
    bool changed = false;
    bool result = f(root_, changed);
    // f's result and `changed` are independent: setting a value to what it already holds succeeds
    // with nothing to save.
    if (!changed) return result;

    std::string text = serialize(root_, hive_);
    // A change that ends where it began (a key removed and made again, as registration
    // does) leaves the file alone.
    if (!missing_ && damagedText_.empty() && !text_.empty() && text == text_) return result;

    if (!damagedText_.empty()) {
        // Keep what could not be read for the user before the file is written anew.
        writeFileAtomic(path + ".damaged", damagedText_, 0600);
        damagedText_.clear();
    }
    struct stat st;
    // The mask 077 covers the permission bits of group and others.
    if (::stat(path.c_str(), &st) == 0 && (st.st_mode & 077) != 0) ::chmod(path.c_str(), 0600);
    if (!writeFileAtomic(path, text, 0600)) {
        forget();  // the tree no longer matches the file: read it again next time
        return false;
    }
    text_ = std::move(text);
    // Still under the lock, so the file is the version just written.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // The save itself has succeeded by now, so trouble here only drops the cached state, and the
    // caller still gets f's result.
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        if (fd >= 0) ::close(fd);
        forget();
        return result;
    }
    if (pinFd_ >= 0) ::close(pinFd_);
    pinFd_ = fd;
    // Recording the identity of the file just written lets the next refresh recognise it and skip
    // reading it back.
    id_ = {st.st_dev, st.st_ino, st.st_size, nanos(st.st_mtim), nanos(st.st_ctim)};
    loaded_ = true;
    missing_ = false;
    return result;
}

HiveStore& store(Hive h) {
    // Never destroyed: settings may still be written from other objects' destructors at exit.
    static HiveStore* const stores[3] = {new HiveStore(Hive::CurrentUser), new HiveStore(Hive::LocalMachine),
                                         new HiveStore(Hive::ClassesRoot)};
    // The index is the enumerator's value, so the list above must keep the order of Hive.
    return *stores[static_cast<int>(h)];
}

} // namespace plat::reg
