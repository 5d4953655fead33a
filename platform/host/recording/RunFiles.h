// The player's files are checked as one set by the rules the rig shares (platform/replay/FileSet.h).
#pragma once
#include "FileSet.h"

namespace host {
using replay::holdStandardFds;
using replay::RunFiles;
}  // namespace host
