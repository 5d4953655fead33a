// Sets the desktop board up for a scripted replay on the virtual clock, keeping every refreshed frame.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "HostBoard.h"
#include "Pokitto.h"

using Frame = std::vector<uint8_t>;

// `frames` 0 runs until the application stops; every refresh is appended to `out`.
inline void configureReplay(const std::string& script, uint64_t frames, uint32_t seed, std::vector<Frame>& out) {
    host::Config config;
    config.seedGiven = true;
    config.seed = seed;
    config.frames = frames;
    std::string error;
    ASSERT_TRUE(replay::parseScript(script, "script", config.script, error)) << error;
    host::configure(config);
    out.clear();
    host::addFrameSink([&out](const uint8_t* buffer, const uint16_t*, uint64_t) {
        out.emplace_back(buffer, buffer + POK_SCREEN_W * POK_SCREEN_H);
    });
}

// Runs the application's main over the replay; it must stop after exactly `frames` frames.
inline void replayApp(const std::string& script, uint64_t frames, uint32_t seed, std::vector<Frame>& out) {
    configureReplay(script, frames, seed, out);
    ASSERT_EQ(pokittoAppMain(), 0);
    ASSERT_EQ(out.size(), frames);
}

inline uint8_t pixelOf(const Frame& f, int x, int y) { return f[static_cast<size_t>(y * POK_SCREEN_W + x)]; }
