// The SDK's own main for applications that supply init() and update() hooks.
#include "Pokitto.h"

void init();
void update();

int main() {
    Pokitto::Core::begin();
    init();
    while (Pokitto::Core::isRunning()) {
        // update() runs between the button poll of a frame start and the refresh that the next call makes.
        if (Pokitto::Core::update()) update();
    }
    return 0;
}
