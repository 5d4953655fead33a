// The desktop runtime's process entry: options, then the application in a window or headless.
#include "options/Options.h"
#include "Player.h"
#include "Pokitto.h"

#ifndef POKITTO_PROGRAM_NAME
#define POKITTO_PROGRAM_NAME "toy"
#endif

int main(int argc, char** argv) {
    host::Options options;
    if (int rc = host::parseOptions(POKITTO_PROGRAM_NAME, argc, argv, options); rc >= 0) return rc;
    return host::runPlayer(options, pokittoAppMain, argv);
}
