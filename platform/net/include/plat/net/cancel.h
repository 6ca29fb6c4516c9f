#pragma once
// Cancelling calls of this layer from another thread.
#include <memory>

namespace plat::net {

// Cancels the calls it is given to, from any thread. A call that sees a cancelled token
// ends at once with NetError::Cancelled. One token may serve several calls; cancelling
// is final.
class CancelToken {
public:
    CancelToken();
    ~CancelToken();
    CancelToken(const CancelToken&) = delete;
    CancelToken& operator=(const CancelToken&) = delete;

    void cancel();
    bool cancelled() const;

    // For the calls of this layer: wakes the waiter while it is registered.
    struct Waker {
        virtual void wake() = 0;
        virtual ~Waker() = default;
    };
    void add(Waker* w);
    void remove(Waker* w);

private:
    struct State;
    std::unique_ptr<State> s_;
};

} // namespace plat::net
