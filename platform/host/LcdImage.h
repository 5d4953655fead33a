// The 220x176 picture that the LCD shows for a mode-13 buffer, and writing it as PNG.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace host {

constexpr int kLcdWidth = 220;
constexpr int kLcdHeight = 176;

// RGB888 triplets, row by row: every buffer pixel doubled to 2x2, RGB565 widened with bit replication.
std::vector<uint8_t> lcdRgb(const uint8_t* buffer, const uint16_t* palette);

bool writePng(const std::string& path, const std::vector<uint8_t>& rgb, int width, int height,
              std::string& error);

}  // namespace host
