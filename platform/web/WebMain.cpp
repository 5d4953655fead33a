// The page's entry point: the page configures the board through the web_ functions, then calls main.
#include <emscripten.h>

#include "Pokitto.h"

EM_JS(void, jsExited, (int rc), {
    if (Module.pokittoExit) Module.pokittoExit(rc);
});

int main() {
    int rc = pokittoAppMain();
    jsExited(rc);
    return rc;
}
