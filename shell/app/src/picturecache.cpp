/*
 * Keeps a bounded set of pictures by name, loaded either on the calling thread or by a background
 * loader. Get returns a loaded picture at once; for a background request it queues the name, wakes
 * the loader and returns null, and the notify callback tells when to ask again. Cache and loader
 * share one State, whose mutex guards entries, queue and callback but is released during image
 * loads.
 */
#include "app/picturecache.h"

#include <deque>
#include <mutex>

#include "thread/thinthread.h"

struct CPictureEntry {
    std::string name;
    std::string path;
    std::shared_ptr<const plat::Image> pic;
    // True once a load has ended, even with a null pic, so a failed picture isn't tried again
    // while its entry stays.
    bool loaded = false;
};

struct CPictureCache::State {
    std::mutex mu;
    std::deque<CPictureEntry> entries;
    std::deque<std::string> queue;
    size_t capacity = kCapacity;
    std::function<void()> notify;

    CPictureEntry* find(const std::string& name) {
        for (auto& e : entries)
            if (e.name == name) return &e;
        return nullptr;
    }
    // Evicts by order of insertion, not of use: with capacity 3 and A, B, C held, adding D drops
    // A. The caller holds mu.
    CPictureEntry& append(const std::string& name, const std::string& path) {
        entries.push_back({name, path, nullptr, false});
        while (entries.size() > capacity) entries.pop_front();
        return entries.back();
    }
};

// The loader: woken for each request, it loads the queued names newest first.
class CPictureLoader : public ndx::CThinThread {
public:
    explicit CPictureLoader(std::shared_ptr<CPictureCache::State> s) : s_(std::move(s)) {}
    ~CPictureLoader() override { Stop(); }

protected:
    void DoWork() override {
        std::unique_lock lock(s_->mu);
        while (!StopRequested() && !s_->queue.empty()) {
            // The newest request first: what the user looks at now.
            const std::string name = s_->queue.back();
            s_->queue.pop_back();
            CPictureEntry* e = s_->find(name);
            if (!e || e->loaded) continue;  // evicted meanwhile, or loaded already
            const std::string path = e->path;
            lock.unlock();
            std::shared_ptr<const plat::Image> pic;
            try {
                pic = LoadImageBitmap(path);
            } catch (...) {
                pic = nullptr;
            }
            lock.lock();
            // The entry is looked up again because, while the lock was off, it may have been
            // evicted, released or filled by a foreground Get.
            if (CPictureEntry* again = s_->find(name); again && !again->loaded) {
                again->pic = pic;
                again->loaded = true;
            }
            if (s_->notify) {
                // Copied and called unlocked, on the loader's thread, so the callback can call Get
                // without deadlocking on mu.
                auto fn = s_->notify;
                lock.unlock();
                fn();
                lock.lock();
            }
        }
    }

private:
    // Shared with the cache, so a loader left running after a timed-out stop still has it.
    std::shared_ptr<CPictureCache::State> s_;
};

CPictureCache::CPictureCache(size_t capacity) : s_(std::make_shared<State>()) {
    s_->capacity = capacity;
}

CPictureCache::~CPictureCache() {
    if (!StopLoading()) {
        // Still inside a decode after the wait: leave it the state it shares rather than
        // blocking the caller on an unbounded join.
        (void)m_pLoader.release();
    }
}

void CPictureCache::SetNotify(std::function<void()> fn) {
    std::lock_guard lock(s_->mu);
    s_->notify = std::move(fn);
}

std::shared_ptr<const plat::Image> CPictureCache::Get(const std::string& name, const std::string& path,
                                                      bool background, bool* bFound) {
    std::unique_lock lock(s_->mu);
    CPictureEntry* e = s_->find(name);
    if (bFound) *bFound = e != nullptr;
    if (e && e->loaded) return e->pic;
    if (background) {
        if (!e) s_->append(name, path);
        // A repeated request queues the name again, making it the newest; the loader skips the
        // older duplicate once the entry is loaded.
        s_->queue.push_back(name);
        while (s_->queue.size() > kQueueLimit) s_->queue.pop_front();
        lock.unlock();
        if (!m_pLoader) m_pLoader = std::make_unique<CPictureLoader>(s_);
        if (!m_pLoader->IsRunning()) {
            m_pLoader->ClearStop();
            m_pLoader->Start(-1);
        }
        m_pLoader->Wake();
        return nullptr;
    }
    lock.unlock();
    auto pic = LoadImageBitmap(path);
    lock.lock();
    // The lookup before the load may be stale by now, so the slot is found afresh or appended.
    CPictureEntry* again = s_->find(name);
    CPictureEntry& slot = again ? *again : s_->append(name, path);
    slot.pic = pic;
    slot.loaded = true;
    return pic;
}

void CPictureCache::Release(const std::string& name) {
    std::lock_guard lock(s_->mu);
    std::erase_if(s_->entries, [&](const CPictureEntry& e) { return e.name == name; });
}

void CPictureCache::Clear() {
    // Stopped before taking mu, which the loader needs to finish its pass.
    StopLoading();
    std::lock_guard lock(s_->mu);
    s_->entries.clear();
    s_->queue.clear();
}

void CPictureCache::DropPending() {
    std::lock_guard lock(s_->mu);
    // Entries stay behind unloaded; a later background Get queues them again.
    s_->queue.clear();
}

bool CPictureCache::StopLoading(std::chrono::milliseconds limit) {
    if (!m_pLoader) return true;
    // The stop is requested before the wake, so a sleeping loader sees it on waking. On a timeout
    // the loader object is kept and false returned.
    m_pLoader->RequestStop();
    m_pLoader->Wake();
    if (!m_pLoader->WaitForExit(static_cast<int>(limit.count()))) return false;
    m_pLoader.reset();  // ended: the join is immediate
    return true;
}

size_t CPictureCache::Size() const {
    std::lock_guard lock(s_->mu);
    return s_->entries.size();
}

bool CPictureCache::Contains(const std::string& name) const {
    std::lock_guard lock(s_->mu);
    return s_->find(name) != nullptr;
}
