// How a run is ended from outside: SIGINT, SIGTERM, SIGHUP (the terminal closed), SIGPIPE (a reader
// of standard output went away) and SIGUSR1/2 (whose default would kill it) all stop the frame loop, and
// the run then ends as it always does, every output whole.
#pragma once

namespace host {

// Catches the signals (but those the process was started with ignored); called first thing, so that
// even a signal in the run's first milliseconds is an ordinary end. Called again after a library that
// may install its own.
void catchStopSignals();
// Whether one of them came.
bool stopSignalled();
// Blocks until one comes (on a thread of its own; call after catchStopSignals()).
void awaitStopSignal();

}  // namespace host
