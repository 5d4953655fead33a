/*
 * Checks when scripted serial bytes become visible to a program, first through a receive interrupt
 * handler and then by polling. Both depend on a frame's bytes arriving during the refresh before
 * it.
 */
#include "SdkFixture.h"
#include "board.h"
#include "mbed.h"

namespace {
std::string received;
// The handler takes no arguments, so it finds the port here; the pointer is valid only while the
// test's local Serial exists.
mbed::Serial* port;
void drain() {
    while (port->readable()) received += static_cast<char>(port->getc());
}
}  // namespace

TEST_F(SdkTest, ReceiveHandlerRunsBetweenFramesAndNotWhileMasked) {
    start("0 serial ab\n1 serial c\\x00\\xff\n");
    mbed::Serial ser(USBTX, USBRX);
    port = &ser;
    received.clear();
    ser.attach(drain, mbed::Serial::RxIrq);
    nextFrame();  // frame 0: its bytes are taken before the buttons are polled
    EXPECT_EQ(received, "ab");
    {
        mbed::CriticalSectionLock lock;
        Pokitto::Core::update();  // refresh: frame 1's bytes arrive
        board::idle();
        EXPECT_EQ(received, "ab");  // masked
        EXPECT_TRUE(ser.readable());
    }
    nextFrame();
    // The explicit length keeps the zero byte from ending the string early.
    EXPECT_EQ(received, std::string("abc\0\xff", 5));
    EXPECT_FALSE(ser.readable());
}

TEST_F(SdkTest, PolledPortReadsEachFramesBytesAfterThePreviousRefresh) {
    start("0 serial x\n2 serial yz\n");
    mbed::Serial ser(USBTX, USBRX);
    std::vector<std::string> perFrame;
    for (int f = 0; f < 3; ++f) {
        std::string got;
        do {  // as grainflow's loop: drain, then update
            while (ser.readable()) got += static_cast<char>(ser.getc());
        } while (!Pokitto::Core::update());
        perFrame.push_back(got);
        // This second update does the refresh, which brings in the next frame's bytes.
        Pokitto::Core::update();
    }
    EXPECT_EQ(perFrame, (std::vector<std::string>{"x", "", "yz"}));
}
