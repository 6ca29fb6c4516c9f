#include "app/picturecache.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

struct Entry {
    std::string name;
    std::string path;
    std::shared_ptr<const plat::Image> pic;
    bool loaded = false;
};

// Runs body on a worker thread of its own, detached: the worker keeps the state it uses
// alive, so an owner that stops waiting never frees it underneath.
void StartWorker(std::function<void()> body) { std::thread(std::move(body)).detach(); }

}  // namespace

struct CPictureCache::State {
    std::mutex mu;
    std::condition_variable wake, ended;
    std::deque<Entry> entries;
    std::deque<std::string> queue;
    size_t capacity = kCapacity;
    bool running = false;
    bool stop = false;
    std::function<void()> notify;

    Entry* find(const std::string& name) {
        for (auto& e : entries)
            if (e.name == name) return &e;
        return nullptr;
    }
    Entry& append(const std::string& name, const std::string& path) {
        entries.push_back({name, path, nullptr, false});
        while (entries.size() > capacity) entries.pop_front();
        return entries.back();
    }
};

std::shared_ptr<const plat::Image> LoadPictureFile(const std::string& path) {
    plat::Image img = plat::Image::load(path);
    if (img.isNull() || img.width() <= 0) return nullptr;
    return std::make_shared<const plat::Image>(std::move(img));
}

namespace {

void LoaderBody(const std::shared_ptr<CPictureCache::State>& s) {
    std::unique_lock lock(s->mu);
    while (!s->stop) {
        if (s->queue.empty()) {
            s->wake.wait(lock, [&] { return s->stop || !s->queue.empty(); });
            continue;
        }
        // The newest request first: what the user looks at now.
        const std::string name = s->queue.back();
        s->queue.pop_back();
        Entry* e = s->find(name);
        if (!e || e->loaded) continue;  // evicted meanwhile, or loaded already
        const std::string path = e->path;
        lock.unlock();
        std::shared_ptr<const plat::Image> pic;
        try {
            pic = LoadPictureFile(path);
        } catch (...) {
            pic = nullptr;
        }
        lock.lock();
        if (Entry* again = s->find(name); again && !again->loaded) {
            again->pic = pic;
            again->loaded = true;
        }
        if (s->notify) {
            auto fn = s->notify;
            lock.unlock();
            fn();
            lock.lock();
        }
    }
    s->running = false;
    s->ended.notify_all();
}

}  // namespace

CPictureCache::CPictureCache(size_t capacity) : s_(std::make_shared<State>()) {
    s_->capacity = capacity;
}

CPictureCache::~CPictureCache() { StopLoading(); }

void CPictureCache::SetNotify(std::function<void()> fn) {
    std::lock_guard lock(s_->mu);
    s_->notify = std::move(fn);
}

std::shared_ptr<const plat::Image> CPictureCache::Get(const std::string& name, const std::string& path,
                                                      bool background, bool* bFound) {
    std::unique_lock lock(s_->mu);
    Entry* e = s_->find(name);
    if (bFound) *bFound = e != nullptr;
    if (e && e->loaded) return e->pic;
    if (background) {
        if (!e) s_->append(name, path);
        s_->queue.push_back(name);
        while (s_->queue.size() > kQueueLimit) s_->queue.pop_front();
        if (!s_->running) {
            s_->running = true;
            s_->stop = false;
            StartWorker([s = s_] { LoaderBody(s); });
        }
        s_->wake.notify_one();
        return nullptr;
    }
    lock.unlock();
    auto pic = LoadPictureFile(path);
    lock.lock();
    Entry* again = s_->find(name);
    Entry& slot = again ? *again : s_->append(name, path);
    slot.pic = pic;
    slot.loaded = true;
    return pic;
}

void CPictureCache::Release(const std::string& name) {
    std::lock_guard lock(s_->mu);
    std::erase_if(s_->entries, [&](const Entry& e) { return e.name == name; });
}

void CPictureCache::Clear() {
    StopLoading();
    std::lock_guard lock(s_->mu);
    s_->entries.clear();
    s_->queue.clear();
}

bool CPictureCache::StopLoading(std::chrono::milliseconds limit) {
    std::unique_lock lock(s_->mu);
    s_->stop = true;
    s_->wake.notify_all();
    return s_->ended.wait_for(lock, limit, [&] { return !s_->running; });
}

size_t CPictureCache::Size() const {
    std::lock_guard lock(s_->mu);
    return s_->entries.size();
}

bool CPictureCache::Contains(const std::string& name) const {
    std::lock_guard lock(s_->mu);
    return s_->find(name) != nullptr;
}
