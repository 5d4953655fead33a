/*
 * Records screen frames as a looping GIF through giflib, and can take frames back while recording.
 * A frame's delay is known only when the next one arrives, so addFrame() holds one frame pending
 * and writes the one before it. Encoded bytes gather in out_, which flush() moves to the file;
 * fileBytes_ plus the size of out_ is thus the current stream offset. blocks_ keeps the offset
 * where each written frame starts, which lets cutBefore() truncate there. Failures are remembered
 * in failed_, and close() then discards the file instead of committing it.
 */
#include "recording/GifRecorder.h"

#include <gif_lib.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "LcdPicture.h"

namespace host {

namespace {
constexpr uint32_t kMinDelayMs = 20;
constexpr uint32_t kFrameMs = POK_FRAME_PERIOD_MS;

// Rounds to the nearest hundredth. Delays are differences of rounded times, so errors do not add
// up: frames at 0, 33 and 67 ms become 0, 3 and 7, giving delays of 3 and 4.
int centiseconds(uint32_t ms) { return static_cast<int>((ms + 5) / 10); }

// The palette must hold 256 entries. The caller frees the returned map.
ColorMapObject* makeMap(const std::vector<uint16_t>& palette) {
    GifColorType colors[256];
    for (int i = 0; i < 256; ++i) {
        replay::Rgb c = replay::lcdColour(palette[static_cast<size_t>(i)]);
        colors[i] = {c.r, c.g, c.b};
    }
    return GifMakeMapObject(256, colors);
}
}  // namespace

// A null file means nothing is being recorded; the struct itself is kept and reused by the next
// start().
struct GifRecorder::Gif {
    GifFileType* file = nullptr;
};

GifRecorder::GifRecorder() = default;

GifRecorder::~GifRecorder() {
    std::string ignored;
    if (isOpen()) close(ignored);
}

bool GifRecorder::isOpen() const { return gif_ && gif_->file; }

bool GifRecorder::open(const std::string& path, int scale, std::string& error) {
    if (!file_.open(path, "GIF", error)) return false;
    path_ = path;
    scale_ = std::max(1, scale);
    failed_ = false;
    writeErrno_ = 0;
    fileBytes_ = 0;
    out_.clear();
    if (!start()) {
        error = "cannot write GIF " + path + ": " + std::strerror(errno);
        file_.discard();
        return false;
    }
    return true;
}

// An encoder with nothing written: giflib's output comes to put(), and from there to the file.
bool GifRecorder::start() {
    int err = 0;
    GifFileType* file = EGifOpen(this, &GifRecorder::put, &err);
    if (!file) return false;
    if (!gif_) gif_ = std::make_unique<Gif>();
    gif_->file = file;
    written_ = 0;
    havePending_ = false;
    headerWritten_ = false;
    blocks_.clear();
    globalPalette_.clear();
    // Selects GIF89a, which the loop and delay extensions need; it must be set before the screen
    // descriptor is written.
    EGifSetGifVersion(file, true);
    return true;
}

// Called by giflib for its output. Taking all n bytes reports success, so disk errors show up only
// in flush().
int GifRecorder::put(GifFileType* gif, const unsigned char* bytes, int n) {
    auto* self = static_cast<GifRecorder*>(gif->UserData);
    self->out_.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
    return n;
}

void GifRecorder::flush() {
    if (failed_) out_.clear();  // nothing more will be kept: the file is discarded at the end
    if (out_.empty()) return;
    std::string why;
    if (!file_.write(out_.data(), out_.size(), why)) fail(true);
    fileBytes_ += out_.size();
    out_.clear();
}

// Drops what was encoded after `offset`, in the file or still in memory.
void GifRecorder::truncate(uint64_t offset) {
    // The cut lies in memory: with 600 bytes in the file, offset 1000 keeps the first 400 bytes of
    // out_.
    if (offset >= fileBytes_) {
        out_.resize(static_cast<size_t>(offset - fileBytes_));
        return;
    }
    out_.clear();
    const off_t at = static_cast<off_t>(offset);
    // The seek matters as much as the truncation: a write at the old position would leave a gap of
    // zeros.
    fail(::ftruncate(file_.fd(), at) != 0 || ::lseek(file_.fd(), at, SEEK_SET) != at);
    fileBytes_ = offset;
}

// Takes back frames so that recording can go on from an earlier point. The return value is the
// frame number to resume from, which can be lower than the one asked for, because the last frame
// before the cut is dropped too.
uint64_t GifRecorder::cutBefore(uint64_t frame) {
    if (!isOpen()) return frame;
    // Every written block is older than the pending frame, so dropping that one is enough. The
    // last block's delay already runs up to it.
    if (havePending_ && pendingFrame_ < frame) {
        havePending_ = false;
        return pendingFrame_;
    }
    auto after = std::lower_bound(blocks_.begin(), blocks_.end(), frame,
                                  [](const Block& b, uint64_t f) { return b.frame < f; });
    if (after == blocks_.begin()) {
        // Nothing kept before the cut: the file starts again, its screen and palette with the next frame.
        int err = 0;
        // Closing makes giflib emit its trailer into out_; truncate(0) wipes that along with the
        // rest.
        EGifCloseFile(gif_->file, &err);
        gif_->file = nullptr;
        truncate(0);
        if (!start()) fail(true), writeErrno_ = errno;
        return frame;
    }
    // This block's delay was measured to a frame now cut, so it goes as well. With blocks for
    // frames 10, 13 and 16 and a cut at 15, frame 10 stays and 13 is returned.
    const Block last = *std::prev(after);
    truncate(last.offset);
    blocks_.erase(std::prev(after), blocks_.end());
    written_ = static_cast<int>(blocks_.size());
    havePending_ = false;
    return last.frame;
}

void GifRecorder::addFrame(const uint8_t* buffer, const uint16_t* palette, uint32_t ms, uint64_t frame) {
    if (!isOpen()) return;
    // Set even for a frame skipped below, so that close() can stretch the last picture over it.
    lastMs_ = ms;
    if (havePending_) {
        // Too soon after the pending frame: this one is dropped and the pending one stays on
        // screen longer.
        if (ms - pendingMs_ < kMinDelayMs) return;
        writeFrame(centiseconds(ms) - centiseconds(pendingMs_));
    }
    pending_.assign(buffer, buffer + POK_SCREEN_W * POK_SCREEN_H);
    pendingPalette_.assign(palette, palette + 256);
    pendingMs_ = ms;
    pendingFrame_ = frame;
    havePending_ = true;
}

// Must be called straight after the step that failed, while errno still belongs to it. Once set,
// failed_ stays set until the next open().
void GifRecorder::fail(bool failed) {
    // giflib keeps no errno; the first failure's is the reason.
    if (failed && !failed_) writeErrno_ = errno;
    failed_ = failed_ || failed;
}

bool GifRecorder::writeFrame(int delayCs) {
    GifFileType* f = gif_->file;
    const int w = POK_LCD_W * scale_, h = POK_LCD_H * scale_;
    if (!headerWritten_) {
        headerWritten_ = true;
        // The palette of the first frame is the file's; a frame with another palette carries its own.
        globalPalette_ = pendingPalette_;
        ColorMapObject* map = makeMap(globalPalette_);
        fail(EGifPutScreenDesc(f, w, h, 8, 0, map) == GIF_ERROR);
        GifFreeMapObject(map);
        static const GifByteType loop[3] = {1, 0, 0};  // repeat forever
        fail(EGifPutExtensionLeader(f, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR);
        fail(EGifPutExtensionBlock(f, 11, "NETSCAPE2.0") == GIF_ERROR);
        fail(EGifPutExtensionBlock(f, 3, loop) == GIF_ERROR);
        fail(EGifPutExtensionTrailer(f) == GIF_ERROR);
    }
    // Noted before the frame's own extension but after the header, so cutting at the first block
    // leaves screen, palette and loop in place.
    blocks_.push_back({pendingFrame_, fileBytes_ + out_.size()});
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
    gcb.DelayTime = std::max(2, delayCs);
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    fail(EGifPutExtension(f, GRAPHICS_EXT_FUNC_CODE, 4, ext) == GIF_ERROR);
    ColorMapObject* local = pendingPalette_ == globalPalette_ ? nullptr : makeMap(pendingPalette_);
    if (!local && f->Image.ColorMap) {
        // giflib drops the last frame's own palette without freeing it when the next frame has none.
        GifFreeMapObject(f->Image.ColorMap);
        f->Image.ColorMap = nullptr;
    }
    fail(EGifPutImageDesc(f, 0, 0, w, h, false, local) == GIF_ERROR);
    if (local) GifFreeMapObject(local);
    std::vector<GifPixelType> row(static_cast<size_t>(w));
    const int block = 2 * scale_;
    // Each source pixel becomes a square of `block` pixels: at scale 2, output rows 0 to 3 all
    // read source row 0.
    for (int y = 0; y < h && !failed_; ++y) {
        const uint8_t* src = &pending_[static_cast<size_t>(y / block * POK_SCREEN_W)];
        for (int x = 0; x < w; ++x) row[static_cast<size_t>(x)] = src[x / block];
        fail(EGifPutLine(f, row.data(), w) == GIF_ERROR);
    }
    ++written_;
    if (out_.size() >= 64 * 1024) flush();
    return !failed_;
}

bool GifRecorder::close(std::string& error) {
    if (!isOpen()) return true;
    // No later frame sets this delay, so the picture lasts until one frame period after the last
    // time given to addFrame().
    if (havePending_) writeFrame(centiseconds(lastMs_ + kFrameMs) - centiseconds(pendingMs_));
    havePending_ = false;
    int err = 0;
    bool closed = EGifCloseFile(gif_->file, &err) == GIF_OK;
    if (!closed) fail(true);
    gif_->file = nullptr;
    // Has to follow EGifCloseFile(), which adds the trailer to out_, and come before the failed_
    // check, since this write can fail too.
    flush();
    blocks_.clear();
    if (written_ == 0) {
        error = path_ + ": no frame was recorded";
        file_.discard();
        return false;
    }
    if (failed_ || !closed) {
        error = "writing GIF " + path_ + " failed" + (writeErrno_ ? std::string(": ") + std::strerror(writeErrno_) : "");
        file_.discard();
        return false;
    }
    if (!file_.commit(error)) return false;
    return true;
}

// Abandons the recording; the trailer giflib emits on closing is thrown away with out_.
void GifRecorder::discard() {
    if (isOpen()) {
        int err = 0;
        EGifCloseFile(gif_->file, &err);
        gif_->file = nullptr;
    }
    havePending_ = false;
    out_.clear();
    blocks_.clear();
    file_.discard();
}

}  // namespace host
