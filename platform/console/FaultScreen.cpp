// The fault screen: a HardFault (red) or any exception nothing else handles (blue) repaints the LCD
// in that colour with the stacked PC and LR in a 3x5 hex font, so that the fault can be reported, and
// parks the chip where a debugger finds it.
#include "ConsoleBoard.h"
#include "Hardware.h"
#include "LcdBus.h"

namespace {

using namespace console::lcdbus;

constexpr uint16_t kHardFaultColour = 0xF800;   // red
constexpr uint16_t kUnexpectedColour = 0x001F;  // blue
constexpr uint16_t kInk = 0xFFFF;

// 3x5 glyphs, the top row in the highest three bits: 0-9, A-F, then P, L, R and a space.
constexpr uint16_t kGlyphs[20] = {
    0b111'101'101'101'111, 0b010'110'010'010'111, 0b111'001'111'100'111, 0b111'001'111'001'111,
    0b101'101'111'001'001, 0b111'100'111'001'111, 0b111'100'111'101'111, 0b111'001'001'001'001,
    0b111'101'111'101'111, 0b111'101'111'001'111, 0b111'101'111'101'101, 0b110'101'110'101'110,
    0b111'100'100'100'111, 0b110'101'101'101'110, 0b111'100'111'100'111, 0b111'100'111'100'100,
    0b111'101'111'100'100, 0b100'100'100'100'111, 0b110'101'110'101'101, 0,
};
constexpr uint8_t kP = 16, kL = 17, kR = 18, kSpace = 19;

// Two lines of eleven cells ("PC 0000012A", "LR FFFFFFF9"), each glyph pixel 4x4 LCD pixels, cells 16
// pixels apart, centred on the 220x176 screen.
constexpr int kScale = 4, kCell = 4 * kScale, kCells = 11, kLineHeight = 8 * kScale;
constexpr int kLeft = (POK_LCD_W - kCells * kCell) / 2, kTop = (POK_LCD_H - kLineHeight - 5 * kScale) / 2;

void line(uint8_t* cells, uint8_t a, uint8_t b, uint32_t value) {
    cells[0] = a;
    cells[1] = b;
    cells[2] = kSpace;
    for (int i = 0; i < 8; ++i) cells[3 + i] = static_cast<uint8_t>(value >> (28 - 4 * i) & 0xF);
}

bool ink(const uint8_t (&text)[2][kCells], int x, int y) {
    const int dx = x - kLeft, dy = y - kTop;
    if (dx < 0 || dy < 0 || dx >= kCells * kCell) return false;
    const int row = dy / kLineHeight, gy = dy % kLineHeight / kScale, gx = dx % kCell / kScale;
    if (row > 1 || gy > 4 || gx > 2) return false;
    return kGlyphs[text[row][dx / kCell]] >> (14 - 3 * gy - gx) & 1;
}

}  // namespace

// frame: the exception frame the core pushed (r0-r3, r12, LR, PC, xPSR); colour: the screen's colour.
extern "C" [[noreturn]] void consoleFaultScreen(const uint32_t* frame, uint32_t colour) {
    asm volatile("cpsid i" ::: "memory");  // an unexpected interrupt is not to be preempted either
    // A stack pointer outside SRAM0 has no frame to read: all ones instead.
    const uintptr_t at = reinterpret_cast<uintptr_t>(frame);
    const bool inRam = at >= 0x10000000 && at <= 0x10008000 - 32 && (at & 3) == 0;
    uint8_t text[2][kCells];
    line(text[0], kP, 0xC, inRam ? frame[6] : 0xFFFFFFFF);
    line(text[1], kL, kR, inRam ? frame[5] : 0xFFFFFFFF);

    // The bus may have been left anywhere in a cycle: idle CD and WR high, then the whole screen, X first.
    set0() = kCd;
    set1() = kWr;
    reg(kEntryMode, kEntryRows);
    reg(0x37, 0);
    reg(0x36, POK_LCD_H - 1);
    reg(0x39, 0);
    reg(0x38, POK_LCD_W - 1);
    reg(0x20, 0);
    reg(0x21, 0);
    index(0x22);
    for (int y = 0; y < 176; ++y)
        for (int x = 0; x < 220; ++x) data(ink(text, x, y) ? kInk : static_cast<uint16_t>(colour));
    for (;;) asm volatile("wfi");
}

// The core pushed the frame on the main stack (the firmware never uses the process stack).
asm(R"(
    .section .text.HardFault_Handler, "ax", %progbits
    .global HardFault_Handler
    .type HardFault_Handler, %function
    .thumb_func
HardFault_Handler:
    mov r0, sp
    ldr r1, =0xF800
    bl consoleFaultScreen
    .ltorg
    .size HardFault_Handler, . - HardFault_Handler

    .section .text.Unexpected_Handler, "ax", %progbits
    .global Unexpected_Handler
    .type Unexpected_Handler, %function
    .thumb_func
Unexpected_Handler:
    mov r0, sp
    movs r1, #0x1F
    bl consoleFaultScreen
    .size Unexpected_Handler, . - Unexpected_Handler
)");
static_assert(kHardFaultColour == 0xF800 && kUnexpectedColour == 0x001F, "the handlers above pass these");
