// The player's outputs are written by the rules the rig shares (platform/replay/Outputs.h).
#pragma once
#include "Outputs.h"

namespace host {
using replay::checkFolder;
using replay::claimOutput;
using replay::releaseClaims;
using replay::OutputFile;
using replay::resolveOutput;
using replay::setOutputNotes;
}  // namespace host
