#include <gtest/gtest.h>

#include "DeferredReceive.h"

namespace {

replay::DeferredReceive receive;
int bytes = 0;  // readable bytes; the handler reads one a call
int calls = 0;

bool readable() { return bytes > 0; }

void handler() {
    ++calls;
    --bytes;
    receive.dispatch(readable);  // the interrupt does not preempt itself
}

void fresh(int readableBytes) {
    receive = {};
    receive.attach(handler);
    bytes = readableBytes;
    calls = 0;
}

}  // namespace

// The handler runs once a point, only with bytes to read and outside every lock, however nested.
TEST(DeferredReceive, RunsOnlyWhereTheConsoleInterruptCould) {
    fresh(0);
    receive.dispatch(readable);
    EXPECT_EQ(calls, 0) << "nothing to read";

    fresh(3);
    receive.dispatch(readable);
    EXPECT_EQ(calls, 1) << "once a point, not once a byte, and not from inside itself";

    fresh(3);
    receive.lock();
    receive.lock();
    receive.dispatch(readable);
    receive.unlock();
    receive.dispatch(readable);
    EXPECT_EQ(calls, 0) << "held off while any lock is held";
    receive.unlock();
    receive.dispatch(readable);
    EXPECT_EQ(calls, 1);

    // An unlock without a lock does not leave the next lock undone.
    fresh(3);
    receive.unlock();
    receive.lock();
    receive.dispatch(readable);
    EXPECT_EQ(calls, 0);

    receive = {};
    bytes = 3;
    calls = 0;
    receive.dispatch(readable);
    EXPECT_EQ(calls, 0) << "no handler attached";
}
