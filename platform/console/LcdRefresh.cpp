// The differential refresh: the GRAM keeps the last frame, so only the changed buffer pixels are sent.
// They go out with AM = 0 in a window over a band of two buffer rows: the address steps down the
// band's four LCD rows and then right. A palette change, or a run of changes that would cost more
// than pushing the screen whole, sends rows whole with AM = 1.
#include <cstddef>
#include <cstring>

#include "ConsoleBoard.h"
#include "Hardware.h"
#include "LcdBus.h"

namespace console {

namespace {

using namespace lcdbus;

constexpr int kW = POK_SCREEN_W, kH = POK_SCREEN_H, kPixels = kW * kH;
// consolePushChanges compares whole words by bands of two rows: with the buffer on a word boundary a
// band is whole words and a row ends between two pixel pairs. A row is an immediate of its adds.
static_assert((2 * kW) % 4 == 0 && kH % 2 == 0 && 2 * kW < 256);

// The frame the GRAM holds, and the palette it was drawn with.
uint32_t shownWords[kPixels / 4];
alignas(4) uint16_t shownPalette[256];
bool shownValid = false;  // GRAM starts as garbage


// The estimated cost of the whole-screen push, in pixels of a run (the rig's --profile gives both in
// cycles). LcdBus.S holds the costs of a band's window and a run's set-up.
// Tests build it low, so that most frames give up on the runs part-way and send the rest whole.
#ifndef POKITTO_REFRESH_FULL_COST
#define POKITTO_REFRESH_FULL_COST 15000
#endif
constexpr uint32_t kFullCost = POKITTO_REFRESH_FULL_COST;

// A row's budget: the cost of the whole-screen push of the rows above it, and never below a sixteenth
// of the screen, so that a few busy rows at the top do not give up on the rest.
constexpr auto kBudget = [] {
    struct {
        uint32_t row[kH];
    } b{};
    for (int r = 0; r < kH; ++r) {
        const uint32_t above = kFullCost * static_cast<uint32_t>(r) / kH;
        b.row[r] = above > kFullCost / 16 ? above : kFullCost / 16;
    }
    return b;
}();

uint16_t entryMode = kEntryRows;

void setEntry(uint16_t mode) {
    if (entryMode == mode) return;
    entryMode = mode;
    reg(kEntryMode, mode);
}

// Pushes the buffer pixels [p, end), each as two LCD pixels. `last` is the palette index on the data pins.
void pushSpan(const uint8_t* p, const uint8_t* end, const uint16_t* palette, uint32_t& last) {
    volatile uint32_t* const not1 = reinterpret_cast<volatile uint32_t*>(lpc::GPIO_NOT + 4);
    auto pixel = [&](uint32_t i) __attribute__((always_inline)) {
        if (i != last) {
            last = i;
            mpin2() = static_cast<uint32_t>(palette[i]) << kDataShift;
        }
        *not1 = kWr;
        *not1 = kWr;
        *not1 = kWr;
        *not1 = kWr;
    };
    while ((reinterpret_cast<uintptr_t>(p) & 3) != 0 && p < end) pixel(*p++);
    const uint32_t* w = reinterpret_cast<const uint32_t*>(p);
    const uint32_t* const wend = w + (end - p) / 4;
    if (w < wend) last = consolePushWords(w, wend, palette, last);
    for (p = reinterpret_cast<const uint8_t*>(wend); p < end;) pixel(*p++);
}

// Buffer rows [from, 88) as they are: AM = 1, rows left to right, each buffer row sent twice and each
// pixel as two data cycles. The data pins change only when the colour does, so a data cycle is mostly
// just the WR pulse, and four pixels of one colour (one word of the buffer) go without a per-pixel
// test. Interrupts stay on: the stream lasts longer than the receive FIFO does.
void pushRows(const uint8_t* buffer, const uint16_t* palette, int from) {
    setEntry(kEntryRows);
    reg(0x37, static_cast<uint16_t>(2 * from));
    reg(0x36, POK_LCD_H - 1);
    reg(0x39, 0);
    reg(0x38, POK_LCD_W - 1);
    reg(0x20, static_cast<uint16_t>(2 * from));
    reg(0x21, 0);
    index(0x22);
    uint32_t last = buffer[kW * from];
    mpin2() = static_cast<uint32_t>(palette[last]) << kDataShift;
    for (int y = from; y < kH; ++y) {
        const uint8_t* row = buffer + kW * y;
        pushSpan(row, row + kW, palette, last);
        pushSpan(row, row + kW, palette, last);
    }
}

// shown[from, 9680) = buffer[from, 9680).
void copyFrom(const uint8_t* buffer, int from) {
    std::memcpy(reinterpret_cast<uint8_t*>(shownWords) + from, buffer + from, static_cast<size_t>(kPixels - from));
}

// Sends the changed pixels, bringing the copy up to date, or, once the changes come at a rate that would
// cost more than the whole-screen push over the screen, the rows from there on whole. The X window is
// the whole width in both modes, set by the whole-screen push that every run of frames starts with.
void pushChanges(const uint8_t* buffer, const uint16_t* palette) {
    setEntry(kEntryColumns);
    const int r = consolePushChanges(reinterpret_cast<const uint32_t*>(buffer), shownWords, shownPalette, kBudget.row);
    if (r < 0) return;
    copyFrom(buffer, kW * r);
    pushRows(buffer, palette, r);
}

// Once a frame: by words where the palette lies on a word boundary (it does in the SDK).
bool samePalette(const uint16_t* palette) {
    if ((reinterpret_cast<uintptr_t>(palette) & 3) == 0)
        return consoleWordsDiffer(reinterpret_cast<const uint32_t*>(palette),
                                  reinterpret_cast<const uint32_t*>(shownPalette), sizeof shownPalette / 16) == 0;
    for (int i = 0; i < 256; ++i)
        if (palette[i] != shownPalette[i]) return false;
    return true;
}

}  // namespace

void lcdRefresh(const uint8_t* buffer, const uint16_t* palette) {
    // A palette change repaints everything; so does every frame of a buffer off a word boundary, which
    // the differential refresh does not take.
    const bool wordAligned = (reinterpret_cast<uintptr_t>(buffer) & 3) == 0;
    if (shownValid && samePalette(palette)) {
        pushChanges(buffer, palette);
        return;
    }
    copyFrom(buffer, 0);
    for (int i = 0; i < 256; ++i) shownPalette[i] = palette[i];
    shownValid = wordAligned;
    pushRows(buffer, palette, 0);
}

}  // namespace console
