#include "RunSignals.h"

#include <semaphore.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>

#include "HostBoard.h"

namespace host {

namespace {
volatile std::sig_atomic_t signalled = 0;
sem_t stops;
bool stopsReady = false;

void onStop(int) {
    signalled = 1;
    stopFromSignal();
    if (stopsReady) sem_post(&stops);
}
}  // namespace

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGUSR1, SIGUSR2};

void catchStopSignals() {
    frameCount();  // the board's state exists before a handler can touch it
    if (!stopsReady) stopsReady = sem_init(&stops, 0, 0) == 0;
    // A signal the player was started with ignored stays ignored (nohup's SIGHUP; SIGINT for a job in
    // the background of a shell without job control); a write to a closed pipe then fails with EPIPE.
    static bool ignored[sizeof kSignals / sizeof kSignals[0]];
    static bool first = true;
    struct sigaction sa {};
    sa.sa_handler = onStop;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    // Later, a library that chose to ignore one keeps it so: the phone server's sockets meet closed
    // ends as a matter of course, and a phone that goes must not end the run.
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
        struct sigaction now {};
        ::sigaction(kSignals[i], nullptr, &now);
        if (first) ignored[i] = now.sa_handler == SIG_IGN;
        if (!ignored[i] && now.sa_handler != SIG_IGN && now.sa_handler != onStop) ::sigaction(kSignals[i], &sa, nullptr);
    }
    first = false;
}

bool stopSignalled() { return signalled != 0; }

void awaitStopSignal() {
    if (!stopsReady) for (;;) ::pause();
    while (sem_wait(&stops) != 0 && errno == EINTR) {}
}

}  // namespace host
