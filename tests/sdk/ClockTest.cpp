// The toy's clock is the frames' own on the desktop in every run: read at the top of each frame, it gives
// the same read-out in a live run (the window's, paced by the wall) as in the headless replay, however
// long the frames take on the wall.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "HostBoard.h"
#include "Pokitto.h"

namespace {

std::vector<uint32_t> frameStarts(bool live, int frames) {
    host::Config config;
    config.seedGiven = true;
    config.virtualClock = !live;
    config.frames = static_cast<uint64_t>(frames);
    host::configure(config);
    Pokitto::Core::begin();
    std::vector<uint32_t> starts;
    while (Pokitto::Core::isRunning()) {
        if (!Pokitto::Core::update()) continue;
        starts.push_back(Pokitto::Core::getTime());
        // Work on the wall: a light frame, and one that overruns its 16 ms.
        if (live) std::this_thread::sleep_for(std::chrono::milliseconds(starts.size() == 4 ? 30 : 2));
        EXPECT_EQ(Pokitto::Core::getTime(), starts.back()) << "the clock stands within a frame";
    }
    return starts;
}

}  // namespace

TEST(ToyClock, ALiveRunReadsTheClockItsReplayReads) {
    std::vector<uint32_t> replay = frameStarts(false, 10);
    ASSERT_EQ(replay.size(), 10u);
    for (size_t f = 0; f < replay.size(); ++f) EXPECT_EQ(replay[f], f * POK_FRAME_PERIOD_MS) << f;
    EXPECT_EQ(frameStarts(true, 10), replay);
}
