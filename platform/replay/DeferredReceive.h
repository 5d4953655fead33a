// The receive "interrupt" of the boards that have no real one (desktop, web page): the handler the SDK
// attaches runs on the application's own thread, at the points the board chooses (between frames and
// while it waits), only while bytes are readable, never while the application holds the interrupt lock,
// and never inside itself, just as the console's interrupt cannot preempt a critical section.
#pragma once

namespace replay {

class DeferredReceive {
public:
    void attach(void (*handler)()) { handler_ = handler; }
    void lock() { ++depth_; }
    void unlock() {
        if (depth_ > 0) --depth_;
    }

    // A point where the interrupt may run: once, when bytes are readable and nothing holds it off.
    void dispatch(bool (*readable)()) {
        if (!handler_ || depth_ > 0 || inHandler_ || !readable()) return;
        inHandler_ = true;
        handler_();
        inHandler_ = false;
    }

private:
    void (*handler_)() = nullptr;
    int depth_ = 0;
    bool inHandler_ = false;
};

}  // namespace replay
