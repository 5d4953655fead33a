// The desktop player's window (SDL2): the LCD picture at an integer scale with a status strip and a
// tilt indicator below it, keyboard and game controller buttons, pause and single step, screenshots and
// GIF recording, reset. It runs on the application's thread, from the board's frame sink and idle hook.
#pragma once
#include <memory>
#include <string>

#include "TiltSource.h"

namespace host {

class PhoneTilt;

struct WindowOptions {
    std::string program;
    int scale = 3;
    TiltFeed* feed = nullptr;  // a virtual board to drive from the window, or none
    const PhoneTilt* phone = nullptr;  // --tilt phone: its state in the strip, its QR code until a phone connects
};

class Window {
public:
    enum class Exit { Quit, Reset };

    Window();
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Opens the window and hooks it into the board (call after host::configure); false with SDL's reason.
    bool open(const WindowOptions& options, std::string& error);
    // What ended the run: closing the window, Esc or the end of --frames (Quit), or F5 (Reset).
    Exit exit() const;
    // Finishes a GIF still being recorded and closes the window.
    void close();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The keys, for --help and the README.
extern const char* const kWindowKeys;

}  // namespace host
