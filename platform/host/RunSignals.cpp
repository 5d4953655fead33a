#include "RunSignals.h"

#include <csignal>

#include "HostBoard.h"

namespace host {

namespace {
volatile std::sig_atomic_t signalled = 0;

void onStop(int) {
    signalled = 1;
    stopFromSignal();
}
}  // namespace

void catchStopSignals() {
    frameCount();  // the board's state exists before a handler can touch it
    struct sigaction sa {};
    sa.sa_handler = onStop;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::sigaction(sig, &sa, nullptr);
}

bool stopSignalled() { return signalled != 0; }

}  // namespace host
