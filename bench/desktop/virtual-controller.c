// Preloaded into the player by idle-cpu.sh (CONTROLLER=1): a virtual game controller attached as the
// window opens, as a real one (or a laptop's accelerometer, which SDL also counts as a joystick) would be.
#define _GNU_SOURCE
#include <SDL.h>
#include <dlfcn.h>

SDL_Window* SDL_CreateWindow(const char* title, int x, int y, int w, int h, Uint32 flags) {
    static SDL_Window* (*real)(const char*, int, int, int, int, Uint32);
    if (!real) *(void**)&real = dlsym(RTLD_NEXT, "SDL_CreateWindow");
    SDL_Window* window = real(title, x, y, w, h, flags);
    if (window) SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 10, 0);
    return window;
}
