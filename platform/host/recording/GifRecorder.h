// A GIF of the LCD picture as the frames come: palette-indexed like the mode-13 buffer itself, so no
// colour is quantised. GIF delays are whole centiseconds and players stretch those under 2 to 10, so a
// frame is kept when at least 20 ms have passed since the last kept one (every other frame at the
// toys' 17 ms), with delays that follow the frames' own clock.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "recording/OutputFile.h"

namespace host {

class GifRecorder {
public:
    GifRecorder();
    ~GifRecorder();
    GifRecorder(const GifRecorder&) = delete;
    GifRecorder& operator=(const GifRecorder&) = delete;

    // Each buffer pixel becomes a (2 * scale)-pixel square, as on the LCD at `scale`.
    bool open(const std::string& path, int scale, std::string& error);
    bool isOpen() const;
    // `ms` is the frame's time on any clock that counts milliseconds.
    void addFrame(const uint8_t* buffer, const uint16_t* palette, uint32_t ms);
    // Writes the last frame and the trailer and puts the file in place; false with a message when
    // anything failed to be written (nothing is left behind then).
    bool close(std::string& error);
    // Stops without keeping the file.
    void discard();
    int framesWritten() const { return written_; }
    const std::string& path() const { return path_; }

private:
    bool writeFrame(int delayCs);
    void fail(bool failed);
    int writeErrno_ = 0;
    struct Gif;
    std::unique_ptr<Gif> gif_;
    OutputFile file_;
    std::string path_;
    int scale_ = 1;
    bool failed_ = false;
    int written_ = 0;
    bool havePending_ = false;
    uint32_t pendingMs_ = 0, lastMs_ = 0;
    std::vector<uint8_t> pending_;
    std::vector<uint16_t> pendingPalette_, globalPalette_;
};

}  // namespace host
