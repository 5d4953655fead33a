// The desktop runtime's process entry: options, then the application in a window or headless.
#include <exception>

#include "Messages.h"
#include "options/Options.h"
#include "Player.h"
#include "Pokitto.h"
#include "recording/RunFiles.h"
#include "ToyWords.h"

#ifndef POKITTO_PROGRAM_NAME
#define POKITTO_PROGRAM_NAME "toy"
#endif

int main(int argc, char** argv) {
    host::holdStandardFds();
    // Nothing is thrown on purpose; whatever a library throws ends the run with a message, and the
    // outputs' temporaries are removed on the way out.
    try {
        host::Options options;
        if (int rc = host::parseOptions(POKITTO_PROGRAM_NAME, host::kToyWords, argc, argv, options); rc >= 0) return rc;
        return host::runPlayer(options, pokittoAppMain, argv);
    } catch (const std::exception& e) {
        host::tell(stderr, POKITTO_PROGRAM_NAME, e.what());
    } catch (...) {
        host::tell(stderr, POKITTO_PROGRAM_NAME, "stopped by an unknown failure");
    }
    return 2;
}
