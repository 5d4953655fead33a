// The rig's command line: the desktop build's session options plus what the rig measures.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "CostModel.h"

namespace rig {

struct Options {
    std::string elfPath, scriptPath, dumpPath, pngPath, statsPath, profilePath, blockProfilePath;
    std::vector<uint64_t> profileFrames;
    uint64_t frames = 0;
    bool framesGiven = false;
    uint32_t seed = 0;
    uint32_t sliceMs = 0;
    bool seedGiven = false;
    bool memory = false, quiet = false, strict = false, sections = false, anyPicture = false;
    FlashModel flashModel = kZeroWait;
};

// Parses argv into `out`. Returns -1 to go on, else the exit code (help printed, or a usage error).
int parseOptions(int argc, char** argv, Options& out);

}  // namespace rig
