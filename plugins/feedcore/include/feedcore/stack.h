#pragma once
// The feed plug-ins' request stack: push appends, pop takes the last, so the newest
// request is served first.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ndx::feed {

// One queued feed update, as UpdateFeedData received it.
struct CFeedRequest {
    std::string sID;
    int32_t iStage = 0;
};

template <class T>
class CStack {
public:
    void Push(std::unique_ptr<T> item) { items_.push_back(std::move(item)); }
    // The newest element, or null when empty.
    std::unique_ptr<T> Pop() {
        if (items_.empty()) return nullptr;
        std::unique_ptr<T> top = std::move(items_.back());
        items_.pop_back();
        return top;
    }
    bool IsEmpty() const { return items_.empty(); }
    size_t GetCount() const { return items_.size(); }
    const T& GetAt(size_t i) const { return *items_[i]; }
    void RemoveAll() { items_.clear(); }

private:
    std::vector<std::unique_ptr<T>> items_;
};

} // namespace ndx::feed
