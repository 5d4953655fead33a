// PNG files of RGB888 pictures (libpng): the optional part of the replay library, for the desktop player
// and the rig; the web page shows its pictures without it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace replay {

bool writePng(const std::string& path, const std::vector<uint8_t>& rgb, int width, int height,
              std::string& error);

}  // namespace replay
