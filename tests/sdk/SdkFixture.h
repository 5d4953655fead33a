// Runs the SDK on the desktop board with a virtual clock and scripted inputs.
#pragma once
#include <gtest/gtest.h>

#include "../support/Replay.h"

class SdkTest : public ::testing::Test {
protected:
    // Starts the SDK with the given script text; every refresh is kept in `frames`.
    void start(const std::string& script = "", uint32_t seed = 1) {
        configureReplay(script, 0, seed, frames);
        Pokitto::Core::begin();
    }

    // Calls Core::update until a frame starts; returns the clock at that moment.
    uint32_t nextFrame() {
        while (!Pokitto::Core::update()) {
        }
        return Pokitto::Core::getTime();
    }

    static uint8_t& pixel(int x, int y) { return Pokitto::Display::screenbuffer[y * POK_SCREEN_W + x]; }

    static int countColour(uint8_t c) {
        int n = 0;
        for (uint8_t p : Pokitto::Display::screenbuffer) n += p == c;
        return n;
    }

    std::vector<Frame> frames;
};
