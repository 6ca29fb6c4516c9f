#pragma once
// Internal: the in-memory tree of one hive, its text form and the process-wide cache that
// keeps it in step with the file.
#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "plat/base/text.h"
#include "plat/registry/registry.h"

namespace plat::reg {

struct Node {
    std::string name;
    std::vector<RegValue> values;  // in the order first written
    std::map<std::string, std::unique_ptr<Node>, ILess> subs;

    Node* child(std::string_view n) const;
    Node& makeChild(std::string_view n, bool* created = nullptr);
    RegValue* value(std::string_view n);
    const RegValue* value(std::string_view n) const;
};

// Non-empty components of a '\'-separated path.
std::vector<std::string> splitPath(std::string_view path);
Node* findNode(Node& root, const std::vector<std::string>& comps);
const Node* findNode(const Node& root, const std::vector<std::string>& comps);

// Text form (see registry.h). parse fills root from scratch and returns false when some
// line could not be understood (that line is skipped).
std::string serialize(const Node& root, Hive hive);
bool parse(std::string_view text, Node& root);

// One hive as this process sees it.
class HiveStore {
public:
    explicit HiveStore(Hive h) : hive_(h) {}
    ~HiveStore();

    // Runs f on the current tree under the process lock.
    void read(const std::function<void(const Node&)>& f);
    // Runs f on the current tree under the process and file locks; f sets changed when it
    // altered the tree and returns its result. A change is saved before the locks are
    // released; false when f fails or the file cannot be read or written.
    bool write(const std::function<bool(Node&, bool& changed)>& f);

private:
    struct FileId {
        dev_t dev = 0;
        ino_t ino = 0;
        off_t size = -1;
        long long mtimeNs = 0;
        long long ctimeNs = 0;
        bool operator==(const FileId&) const = default;
    };
    // Brings the tree in step with the file; false when the file exists but cannot be read.
    bool refresh(const std::string& path);
    void forget();

    Hive hive_;
    std::mutex m_;
    Node root_;
    std::string path_;     // file the tree was read from
    bool loaded_ = false;  // root_ reflects path_ as identified by id_
    bool missing_ = false; // the file did not exist
    FileId id_;
    // The version read is kept open so that its inode cannot be reused by a later version:
    // an unchanged identity then really means an unchanged file.
    int pinFd_ = -1;
    std::string damagedText_;  // the file's text when it held lines that could not be read
    std::string text_;         // the file's text as last read or written, when it was read whole
};

HiveStore& store(Hive h);

} // namespace plat::reg
