// The desktop player's run once the options are parsed.
#pragma once
#include "options/Options.h"

namespace host {

// Runs `app` (the application's main) as `o` asks; `argv` starts the process over on a reset.
int runPlayer(Options& o, int (*app)(), char** argv);

}  // namespace host
