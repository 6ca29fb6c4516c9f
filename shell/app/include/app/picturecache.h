#pragma once
// The frame's picture cache: design and cover pictures by name, at most 200 (the oldest goes
// first), loaded at once or on a background worker. Pictures are handed out by shared
// ownership, so an evicted or released entry never frees a picture still being drawn.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "design/datarec.h"
#include "plat/gfx/image.h"

class CPictureLoader;

class CPictureCache {
public:
    static constexpr size_t kCapacity = 200;
    static constexpr size_t kQueueLimit = 20;  // only the latest requests are kept

    explicit CPictureCache(size_t capacity = kCapacity);
    // Stops the loader, waiting at most a few seconds.
    ~CPictureCache();
    CPictureCache(const CPictureCache&) = delete;
    CPictureCache& operator=(const CPictureCache&) = delete;

    // Called on the loader thread after each picture it loaded (the frame posts itself a
    // message from here; nothing that touches windows may run in it).
    void SetNotify(std::function<void()> fn);

    // The picture cached as `name` (read from `path`), or null while it is still loading or
    // when the file gave none. background: a missing picture is queued for the loader;
    // otherwise it is loaded now. bFound tells whether the name was cached before.
    std::shared_ptr<const plat::Image> Get(const std::string& name, const std::string& path,
                                           bool background, bool* bFound = nullptr);
    // Drops every entry of that name (before its file is rewritten).
    void Release(const std::string& name);
    // Stops the loader and empties the cache.
    void Clear();
    // Asks the loader to stop and waits at most `limit` for it; true when it ended.
    bool StopLoading(std::chrono::milliseconds limit = std::chrono::seconds(5));
    // Forgets the requests the loader has not served yet.
    void DropPending();
    size_t Size() const;
    bool Contains(const std::string& name) const;

    struct State;

private:
    std::shared_ptr<State> s_;
    std::unique_ptr<CPictureLoader> m_pLoader;
};

