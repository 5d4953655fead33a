// A GIF of the LCD picture as the frames come: palette-indexed like the mode-13 buffer itself, so no
// colour is quantised. GIF delays are whole centiseconds and players stretch those under 2 to 10, so a
// frame is kept when at least 20 ms have passed since the last kept one (every other frame at the
// toys' 17 ms), with delays that follow the frames' own clock.
//
// Each frame kept is a block of its own in the file, whose place is noted: a branch cuts the file back
// to the last frame kept before it, and only the frames from that one on are given again.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct GifFileType;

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
    // `ms` is the frame's time on any clock that counts milliseconds; `frame` numbers the frames given,
    // rising, for cutBefore().
    void addFrame(const uint8_t* buffer, const uint16_t* palette, uint32_t ms, uint64_t frame = 0);
    // Drops the frames numbered `frame` and after, and with them the last frame kept before `frame`
    // (which the frames after it decide the delay of). Returns the number of the frame to give again
    // from, so that the recorder then stands as if frames before `frame` alone had been given.
    uint64_t cutBefore(uint64_t frame);
    // Writes the last frame and the trailer and puts the file in place; false with a message when
    // anything failed to be written (nothing is left behind then).
    bool close(std::string& error);
    // Stops without keeping the file.
    void discard();
    int framesWritten() const { return written_; }
    // The memory kept for cutting back: the place of every frame kept, and what is not written out yet.
    size_t bytesHeld() const { return blocks_.capacity() * sizeof(Block) + out_.capacity(); }
    const std::string& path() const { return path_; }

private:
    bool writeFrame(int delayCs);
    void fail(bool failed);
    static int put(GifFileType* gif, const unsigned char* bytes, int n);
    void flush();
    void truncate(uint64_t offset);
    bool start();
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
    uint64_t pendingFrame_ = 0;
    bool headerWritten_ = false;
    // Bytes encoded and not yet written, after the file's fileBytes_.
    std::string out_;
    uint64_t fileBytes_ = 0;
    struct Block {
        uint64_t frame, offset;  // the frame kept, and where its block starts in the file
    };
    std::vector<Block> blocks_;
};

}  // namespace host
