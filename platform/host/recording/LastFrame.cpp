/*
 * Copies the frame given to keep() into buffers sized once in the constructor, and save() turns
 * that copy into an LCD-sized PNG, written to a temporary that commit() puts in place.
 */
#include "recording/LastFrame.h"

#include "LcdPicture.h"
#include "Png.h"
#include "Pokitto.h"
#include "recording/OutputFile.h"

namespace host {

LastFrame::LastFrame() : pixels_(POK_SCREEN_W * POK_SCREEN_H, 0), palette_(256, 0) {}

void LastFrame::keep(const uint8_t* buffer, const uint16_t* palette) {
    // The length comes from the vector, so the caller must supply POK_SCREEN_W * POK_SCREEN_H
    // bytes, and 256 palette entries.
    pixels_.assign(buffer, buffer + pixels_.size());
    palette_.assign(palette, palette + palette_.size());
    kept_ = true;
}

bool LastFrame::save(const std::string& path, std::string& error) const {
    if (!kept_) {
        error = "no frame ran, so there is no picture for " + path;
        return false;
    }
    OutputFile out;
    if (!out.open(path, "PNG", error)) return false;
    if (!replay::writePng(out.tempPath(), replay::lcdRgb(pixels(), palette()), replay::kLcdWidth, replay::kLcdHeight,
                          error)) {
        error = "writing PNG " + path + " failed: " + error;
        return false;
    }
    return out.commit(error);
}

LastFrame& lastFrame() {
    static LastFrame frame;
    return frame;
}

}  // namespace host
