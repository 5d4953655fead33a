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

// pc, lr: as the core stacked them (all ones when there was no frame to read); colour: the screen's colour.
extern "C" [[noreturn]] void consoleFaultScreen(uint32_t pc, uint32_t lr, uint32_t colour) {
    asm volatile("cpsid i" ::: "memory");  // an unexpected interrupt is not to be preempted either
    uint8_t text[2][kCells];
    line(text[0], kP, 0xC, pc);
    line(text[1], kL, kR, lr);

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

// The core pushed the frame on the main stack (the firmware never uses the process stack). A stack that
// overflowed has left SP below SRAM0, where the frame could not go: the frame is read only from inside
// SRAM0, and with too little stack left under it the screen is drawn on a fresh stack (the whole reserve:
// the handler never returns), so the handler itself touches no memory through a faulting SP. Otherwise
// the stack stays as the fault left it, for a debugger.
asm(R"(
    .section .text.consoleFaultEntry, "ax", %progbits
    .global HardFault_Handler
    .type HardFault_Handler, %function
    .thumb_func
HardFault_Handler:
    ldr r2, =0xF800
    b 0f
    .size HardFault_Handler, . - HardFault_Handler

    .global Unexpected_Handler
    .type Unexpected_Handler, %function
    .thumb_func
Unexpected_Handler:
    movs r2, #0x1F
0:  mov r3, sp
    ldr r0, =0x10000000
    subs r1, r3, r0
    ldr r0, =0x8000 - 32
    cmp r1, r0
    bhi 1f                  @ below SRAM0 (the difference wraps) or too near its top for a frame
    lsls r0, r3, #30
    bne 1f                  @ not word-aligned
    cmp r1, #255
    ldr r0, [r3, #24]       @ the stacked PC
    ldr r1, [r3, #20]       @ and LR
    bhi 3f                  @ room for the screen's own stack under the frame
    b 2f
1:  movs r0, #0
    mvns r0, r0
    mov r1, r0
2:  ldr r3, =__stack_top
    mov sp, r3
3:  bl consoleFaultScreen
    .ltorg
    .size Unexpected_Handler, . - Unexpected_Handler
)");
static_assert(kHardFaultColour == 0xF800 && kUnexpectedColour == 0x001F, "the handlers above pass these");
