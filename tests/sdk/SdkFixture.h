// Runs the SDK on the desktop board with a virtual clock and scripted inputs.
#pragma once
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "HostBoard.h"
#include "Pokitto.h"

class SdkTest : public ::testing::Test {
protected:
    // Starts the SDK with the given script text; every refresh is kept in `frames`.
    void start(const std::string& script = "", uint32_t seed = 1) {
        host::Config config;
        config.seedGiven = true;
        config.seed = seed;
        std::istringstream in(script);
        std::string error;
        ASSERT_TRUE(host::parseScript(in, "test", config.script, error)) << error;
        host::configure(config);
        frames.clear();
        host::addFrameSink([this](const uint8_t* buffer, const uint16_t*, uint64_t) {
            frames.emplace_back(buffer, buffer + POK_SCREEN_W * POK_SCREEN_H);
        });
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

    std::vector<std::vector<uint8_t>> frames;
};
