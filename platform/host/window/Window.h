// The desktop player's window (SDL2): the LCD picture at an integer scale with a status strip and a
// tilt indicator below it, keyboard and game controller buttons, pause and single step, screenshots and
// GIF recording, reset. It runs on the application's thread, from the board's frame sink and idle hook.
#pragma once
#include <memory>
#include <string>

#include "TiltSource.h"
#include "ToyWords.h"

namespace host {

class PhoneTilt;
class Timeline;

struct WindowOptions {
    std::string program;
    int scale = 3;
    TiltFeed* feed = nullptr;  // a virtual board to drive from the window, or none
    const PhoneTilt* phone = nullptr;  // --tilt phone: its state in the strip, its QR code until a phone connects
    std::string shotsDir;      // where F2 and F3 files go; empty: the current folder
    bool recordingGif = false; // a --gif of the whole run is being written
    Timeline* timeline = nullptr;  // going back in the session: Backspace, Home, End, the strip's bar
    ToyWords words{};              // the toy's title and controls, at the top of F1's help
};

class Window {
public:
    enum class Exit { Quit, Reset };

    Window();
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Opens the window; false with the reason (SDL's, or that SDL found no real display and would draw
    // offscreen). After a reset it comes back as it was: place, size, pause, rate, F3 recording.
    bool open(const WindowOptions& options, std::string& error);
    bool isOpen() const;
    // Hooks the window into the board: call after host::configure.
    void attach();
    // Shown in the title: where a board can be attached.
    void setPtyPath(const std::string& path);
    // What a reset hands to the next process through kResetStateVariable.
    std::string resetState() const;
    // What ended the run: closing the window, Esc or the end of --frames (Quit), or F5 (Reset).
    Exit exit() const;
    // Finishes an F3 GIF still being recorded (without a word to the display).
    void finishRecording();
    // Finishes a GIF still being recorded and closes the window.
    void close();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

constexpr const char* kResetStateVariable = "POKITTO_WINDOW_STATE";

// The keys, for --help and the README.
extern const char* const kWindowKeys;

}  // namespace host
