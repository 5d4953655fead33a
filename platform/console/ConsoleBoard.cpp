// The console board: LPC11U68 clock, SysTick, buttons, LCD bus and USART0, bare metal.
#include "ConsoleBoard.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "Lpc11u68.h"
#include "board.h"

using lpc::reg;

namespace {

volatile uint32_t milliseconds = 0;
void (*volatile rxHandler)() = nullptr;
int lockDepth = 0;

// ---- LCD bus: D0..D15 on P2_3..P2_18, CD on P0_2, WR on P1_12, RESET on P1_0.
constexpr uint32_t kCd = 1u << 2;
constexpr uint32_t kWr = 1u << 12;
constexpr uint32_t kReset = 1u << 0;
constexpr uint32_t kDataShift = 3;

#define MPIN2 reg(lpc::GPIO_MPIN + 8)
#define SET0 reg(lpc::GPIO_SET)
#define CLR0 reg(lpc::GPIO_CLR)
#define SET1 reg(lpc::GPIO_SET + 4)
#define CLR1 reg(lpc::GPIO_CLR + 4)

inline void lcdStrobe() __attribute__((always_inline));
inline void lcdStrobe() {
    CLR1 = kWr;
    SET1 = kWr;  // the controller latches on the rising edge
}

void lcdIndex(uint16_t index) {
    MPIN2 = static_cast<uint32_t>(index) << kDataShift;
    CLR0 = kCd;
    lcdStrobe();
    SET0 = kCd;
}

void lcdData(uint16_t value) {
    MPIN2 = static_cast<uint32_t>(value) << kDataShift;
    lcdStrobe();
}

void lcdWrite(uint16_t index, uint16_t value) {
    lcdIndex(index);
    lcdData(value);
}

void delayMs(uint32_t ms) {
    uint32_t start = milliseconds;
    // One more than asked: the first tick may come at once.
    while (milliseconds - start <= ms) asm volatile("wfi");
}

struct RegValue {
    uint8_t index;
    uint16_t value;
};

// Panel set-up after the power-on steps; ILI9225-compatible controller.
constexpr RegValue kPanelSetup[] = {
    {0x01, 0x011C}, {0x02, 0x0100}, {0x03, 0x1030}, {0x07, 0x0000}, {0x08, 0x0808}, {0x0B, 0x1100},
    {0x0C, 0x0000}, {0x0F, 0x0D01}, {0x15, 0x0020}, {0x20, 0x0000}, {0x21, 0x0000},
    {0x30, 0x0000}, {0x31, 0x00DB}, {0x32, 0x0000}, {0x33, 0x0000}, {0x34, 0x00DB}, {0x35, 0x0000},
    {0x50, 0x0000}, {0x51, 0x0808}, {0x52, 0x080A}, {0x53, 0x000A}, {0x54, 0x0A08}, {0x55, 0x0808},
    {0x56, 0x0000}, {0x57, 0x0A00}, {0x58, 0x0710}, {0x59, 0x0710},
};

void lcdInit() {
    for (int n = 3; n <= 18; ++n) reg(lpc::iocon2(n)) = 0x80;
    reg(lpc::iocon0(2)) = 0x80;
    reg(lpc::iocon1(12)) = 0x80;
    reg(lpc::iocon1(0)) = 0x80;
    reg(lpc::GPIO_MASK + 8) = ~(0xFFFFu << kDataShift);  // MPIN2 reaches the data pins only
    reg(lpc::GPIO_MASK + 0) = ~kCd;                      // MPIN0 CD only
    reg(lpc::GPIO_MASK + 4) = ~kWr;                      // MPIN1 WR only
    SET0 = kCd;
    SET1 = kWr | kReset;
    reg(lpc::GPIO_DIR + 0) |= kCd;
    reg(lpc::GPIO_DIR + 4) |= kWr | kReset;
    reg(lpc::GPIO_DIR + 8) |= 0xFFFFu << kDataShift;

    CLR1 = kReset;
    delayMs(10);
    SET1 = kReset;
    delayMs(120);

    for (uint8_t r = 0x10; r <= 0x14; ++r) lcdWrite(r, 0x0000);
    delayMs(40);
    lcdWrite(0x11, 0x0018);
    lcdWrite(0x12, 0x6121);
    lcdWrite(0x13, 0x006F);
    lcdWrite(0x14, 0x495F);
    lcdWrite(0x10, 0x0800);
    delayMs(10);
    lcdWrite(0x11, 0x103B);
    delayMs(50);
    for (const RegValue& rv : kPanelSetup) lcdWrite(rv.index, rv.value);
    lcdWrite(0x03, 0x1038);  // AM = 1: the address steps along X first, so rows stream from the buffer
    lcdWrite(0x07, 0x0012);
    delayMs(50);
    lcdWrite(0x07, 0x1017);
}

// ---- Buttons: active high, read straight from the port-1 pins (BTN_LEFT .. BTN_C order).
constexpr uint8_t kButtonPins[7] = {25, 13, 7, 3, 9, 4, 10};

void buttonsInit() {
    for (uint8_t pin : kButtonPins) reg(lpc::iocon1(pin)) = 0x88;  // GPIO, pull-down, digital
    reg(lpc::iocon0(1)) = 0x88;  // the flash button, also the boot ROM's ISP pin: input only
}

// ---- USART0
uint32_t divisorFor(int baud) {
    uint32_t d = (console::kCpuHz + 8u * static_cast<uint32_t>(baud)) / (16u * static_cast<uint32_t>(baud));
    return d == 0 ? 1 : d;
}

}  // namespace

// Pushes the buffer words [w, wend), each pixel as two LCD pixels, WR pulsed through NOT1 (two stores
// per LCD pixel, the floor of the bus). A word of four pixels in the colour on the data pins goes out
// as sixteen stores without a test per pixel; in other words each pixel compares its index with the
// one on the pins and loads the palette only when it changes. Returns the index left on the pins.
// Kept in assembly: compiled, the loop spills to the stack and takes half as long again.
extern "C" uint32_t consolePushWords(const uint32_t* w, const uint32_t* wend, const uint16_t* palette,
                                     uint32_t last);
asm(R"(
    .text
    .balign 4
    .global consolePushWords
    .type consolePushWords, %function
    .thumb_func
consolePushWords:
    push {r4-r7, lr}
    mov r4, r8
    mov r5, r9
    mov r6, r10
    push {r4-r6}
    mov r8, r1
    mov r10, r3
    lsls r1, r3, #8
    orrs r1, r3
    lsls r7, r1, #16
    orrs r1, r7
    mov r9, r1
    movs r4, #1
    lsls r4, r4, #12
    ldr r5, 9f
    ldr r6, 9f + 4
    b 3f
1:  ldr r1, [r0]
    adds r0, #4
    cmp r1, r9
    bne 4f
    .rept 16
    str r4, [r5]
    .endr
3:  cmp r0, r8
    blo 1b
    mov r0, r10
    pop {r4-r6}
    mov r8, r4
    mov r9, r5
    mov r10, r6
    pop {r4-r7, pc}
4:  .rept 4
    uxtb r7, r1
    lsrs r1, r1, #8
    cmp r7, r10
    beq 5f
    mov r10, r7
    lsls r3, r7, #1
    ldrh r3, [r2, r3]
    lsls r3, r3, #3
    str r3, [r6]
5:  str r4, [r5]
    str r4, [r5]
    str r4, [r5]
    str r4, [r5]
    .endr
    mov r3, r10
    lsls r1, r3, #8
    orrs r1, r3
    lsls r7, r1, #16
    orrs r1, r7
    mov r9, r1
    b 3b
    .balign 4
9:  .word 0xA0002304
    .word 0xA0002188
    .size consolePushWords, . - consolePushWords
)");

namespace {

// Pushes the buffer pixels [p, end), each as two LCD pixels. `last` is the palette index on the data pins.
void pushSpan(const uint8_t* p, const uint8_t* end, const uint16_t* palette, uint32_t& last) {
    volatile uint32_t* const not1 = reinterpret_cast<volatile uint32_t*>(lpc::GPIO_NOT + 4);
    auto pixel = [&](uint32_t index) __attribute__((always_inline)) {
        if (index != last) {
            last = index;
            MPIN2 = static_cast<uint32_t>(palette[index]) << kDataShift;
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

// ---- Differential refresh: the GRAM keeps the last frame, so only the changed buffer pixels are sent.
// They go out with AM = 0 in a window over a band of two buffer rows: the address steps down the
// band's four LCD rows and then right.
constexpr int kW = 110, kH = 88, kPixels = kW * kH;
// The routine below takes these sizes as text. It compares whole words by bands of two rows: with the
// buffer on a word boundary a band is whole words and a row ends between two pixel pairs.
static_assert(kW == 110 && kH == 88 && (2 * kW) % 4 == 0 && kH % 2 == 0);

// The frame the GRAM holds, and the palette it was drawn with, also as the values for the data pins.
uint32_t shownWords[kPixels / 4];
uint16_t shownPalette[256];
uint32_t shownColours[256];
bool shownValid = false;  // GRAM starts as garbage

constexpr uint16_t kEntryRows = 0x1038;     // AM = 1: X steps first (the whole-screen push)
constexpr uint16_t kEntryColumns = 0x1030;  // AM = 0: Y steps first (runs)

// Estimated costs, in pixels of a run (about 18 cycles each in the rig): a band's window, a run's set-up
// with its share of the compare, and the whole-screen push (about 270k cycles). The routine below
// takes the first two as text, hence macros.
#define CONSOLE_BAND_COST 4
#define CONSOLE_RUN_COST 4
#define CONSOLE_TEXT(x) #x
#define CONSOLE_NUMBER(x) CONSOLE_TEXT(x)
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

inline void lcdReg(uint16_t index, uint16_t value) __attribute__((always_inline));
inline void lcdReg(uint16_t index, uint16_t value) {
    MPIN2 = static_cast<uint32_t>(index) << kDataShift;
    CLR0 = kCd;
    lcdStrobe();
    SET0 = kCd;
    MPIN2 = static_cast<uint32_t>(value) << kDataShift;
    lcdStrobe();
}

}  // namespace

// Compares the buffer a with the copy b of the frame the GRAM holds, a word at a time, brings the copy
// up to date and sends what changed as it finds it, by bands of two buffer rows (a band is 55 words):
// a changed pixel pair goes out with the pair below or above it, as four LCD columns of four data
// cycles (AM = 0 in a window four LCD rows high), and the copy of the other pair is brought up to date
// too, so that a cell of the toys' grid is one run. A run goes out where the last one ended without a
// new address; otherwise the X address and the GRAM index go first. A band's window is set at its first
// change. `colours` is the palette as the data pins take it. Returns -1, or the first row of the band
// at whose first change the cost outran its budget: the caller pushes the rest whole.
// The bus goes through MPIN0, MPIN1 and MPIN2, masked to CD, WR and the data pins, so that r6, their
// address, reaches all three and doubles as the low level of CD and WR, and r5 (all ones) is the high
// level: a data cycle is two stores with nothing to load. r0 and r4 walk a and b. High registers: r8
// the start of the lower row of the band whose window is set, r9 colours, r10 the cost, r11 where the
// last run ended (as an upper row's pair), r12 the end of the unrolled compare steps, lr minus the
// band's start, shifted as the X address goes on the pins. Stack: the budget, the band, a pair to come.
extern "C" int consolePushChanges(const uint32_t* a, uint32_t* b, const uint32_t* colours, const uint32_t* budget);
asm(R"(
    .set .LrunCost, )" CONSOLE_NUMBER(CONSOLE_RUN_COST) R"(
    .set .LbandCost, )" CONSOLE_NUMBER(CONSOLE_BAND_COST) R"(

    @ A data cycle: WR low, then high (the controller latches on the rising edge).
    .macro lcdCycles n
    .rept \n
    str r6, [r6, #4]
    str r5, [r6, #4]
    .endr
    .endm

    @ Register index \ri (on the pins' shift) gets the value in \rv.
    .macro lcdRegister ri, rv
    str \ri, [r6, #8]
    str r6, [r6]
    str r6, [r6, #4]
    str r5, [r6, #4]
    str r5, [r6]
    str \rv, [r6, #8]
    lcdCycles 1
    .endm

    @ The GRAM address at the upper row's pair r1, then the GRAM index; r3 and r7 are lost.
    .macro lcdRunAt
    lsls r7, r1, #4
    add r7, lr
    movs r3, #0x21
    lsls r3, r3, #3
    lcdRegister r3, r7
    adds r3, #8
    str r3, [r6, #8]
    str r6, [r6]
    str r6, [r6, #4]
    str r5, [r6, #4]
    str r5, [r6]
    .endm

    @ One buffer pixel over the band: indices \ru above, \rl below, both lost.
    .macro lcdColumnPixel ru, rl
    cmp \ru, \rl
    bne 1f
    lsls \ru, \ru, #2
    add \ru, r9
    ldr \ru, [\ru]
    str \ru, [r6, #8]
    lcdCycles 8
    b 2f
1:  lsls \ru, \ru, #2
    add \ru, r9
    ldr \ru, [\ru]
    lsls \rl, \rl, #2
    add \rl, r9
    ldr \rl, [\rl]
    .rept 2
    str \ru, [r6, #8]
    lcdCycles 2
    str \rl, [r6, #8]
    lcdCycles 2
    .endr
2:
    .endm

    @ On to the band that holds the pair r1 + 110, or out if the cost so far has outrun its budget; sets
    @ its window: LCD rows 4k to 4k + 3, address row 4k. r1 and r2 are kept, r3 and r7 lost.
    .macro lcdNewBand
    ldr r3, [sp, #4]
    mov r7, r8
1:  adds r3, #1
    adds r7, #220
    cmp r1, r7
    bhs 1b
    mov r8, r7
    str r3, [sp, #4]
    subs r7, #110
    lsls r7, r7, #4
    negs r7, r7
    mov lr, r7
    ldr r7, [sp]
    lsls r3, r3, #3
    ldr r7, [r7, r3]
    cmp r10, r7
    bls 2f
    lsrs r0, r3, #2
    b .Lret
2:  lsls r3, r3, #2
    movs r7, #0x37
    lsls r7, r7, #3
    lcdRegister r7, r3
    subs r7, #8
    adds r3, #24
    lcdRegister r7, r3
    subs r3, #24
    movs r7, #0x20
    lsls r7, r7, #3
    lcdRegister r7, r3
    movs r7, #.LbandCost
    add r10, r7
    .endm

    .macro lcdToScan
    b .Lscan
    .endm

    .macro lcdToHighPair
    ldr r1, [sp, #8]
    adds r1, #2
    lsrs r2, r2, #16
    b .LpairA
    .endm

    @ The pair at r1 of the buffer, its pixels the low half of r2 (kept), then \done.
    .macro lcdPair s, done
.Lpair\s:
    cmp r1, r8
    bhs .LlowerFar\s
    cmp r1, r11
    beq .LupperOn\s
    movs r3, #.LrunCost + 4
    add r10, r3
    lcdRunAt
.LupperLoad\s:
    movs r3, #110
    ldrh r7, [r1, r3]
    subs r3, r4, r0
    adds r3, #110
    strh r7, [r1, r3]
    uxth r3, r2
.Lcolumns\s:
    @ r1 the upper row's pair, r3 its pixels, r7 those below
    cmp r3, r7
    bne .Lmixed\s
    lsrs r7, r3, #8
    uxtb r3, r3
    cmp r3, r7
    bne .Lsplit\s
    lsls r3, r3, #2
    add r3, r9
    ldr r3, [r3]
    str r3, [r6, #8]
    lcdCycles 16
.Lsent\s:
    adds r1, #2
    mov r11, r1
    \done
.LlowerFar\s:
    b .Llower\s
.LupperOn\s:
    movs r3, #4
    add r10, r3
    b .LupperLoad\s
.Lsplit\s:
    lsls r7, r7, #8
    orrs r3, r7
    movs r7, r3
.Lmixed\s:
    push {r1, r2}
    lsrs r1, r3, #8
    uxtb r3, r3
    lsrs r2, r7, #8
    uxtb r7, r7
    lcdColumnPixel r3, r7
    lcdColumnPixel r1, r2
    pop {r1, r2}
    b .Lsent\s
.Llower\s:
    @ a lower row's pair: the one above it is as shown, or it would have gone out with it
    subs r1, #110
    cmp r1, r8
    bhs .Lband\s
    cmp r1, r11
    beq .LlowerOn\s
    movs r3, #.LrunCost + 4
    add r10, r3
    lcdRunAt
.LlowerLoad\s:
    ldrh r3, [r1]
    uxth r7, r2
    b .Lcolumns\s
.LlowerOn\s:
    movs r3, #4
    add r10, r3
    b .LlowerLoad\s
.Lband\s:
    lcdNewBand
    adds r1, #110
    b .Lpair\s
    .endm

    .text
    .balign 4
    .global consolePushChanges
    .type consolePushChanges, %function
    .thumb_func
consolePushChanges:
    push {r4-r7, lr}
    mov r4, r8
    mov r5, r9
    mov r6, r10
    mov r7, r11
    push {r4-r7}
    sub sp, #12
    str r3, [sp]
    movs r7, #1
    negs r7, r7
    str r7, [sp, #4]
    movs r7, r0
    subs r7, #110
    mov r8, r7
    mov r9, r2
    movs r7, #0
    mov r10, r7
    mov r11, r7
    ldr r7, .Lsteps
    adds r7, r0
    mov r12, r7
    movs r4, r1
    ldr r6, .Lmpin
    movs r5, #0
    mvns r5, r5
    b .Lscan
    .balign 4
.Lsteps:
    .word 110 * 88 - 48
.Lmpin:
    .word 0xA0002180
.Ldone:
    movs r0, #1
    negs r0, r0
.Lret:
    add sp, #12
    pop {r4-r7}
    mov r8, r4
    mov r9, r5
    mov r10, r6
    mov r11, r7
    pop {r4-r7, pc}
.Ltail:
    mov r3, r12
    adds r3, #48
    cmp r0, r3
    bhs .Ldone
    ldr r2, [r0]
    ldr r7, [r4]
    adds r0, #4
    adds r4, #4
    cmp r2, r7
    bne .Lfound1
.Lscan:
    cmp r0, r12
    bhi .Ltail
.Lstep:
    .rept 6
    ldm r0!, {r1, r2}
    ldm r4!, {r3, r7}
    cmp r1, r3
    bne .Lfound0
    cmp r2, r7
    bne .Lfound1
    .endr
    cmp r0, r12
    bls .Lstep
    b .Ltail
.LhighPair:
    adds r1, #2
    lsrs r2, r2, #16
    b .LpairA
.LbothPairs:
    str r1, [sp, #8]
    b .LpairB
.Lfound0:
    @ the word at r0 - 8 differs, r1 new and r3 old; r2 and r7 are the next word's
    cmp r2, r7
    bne 1f
    subs r4, #8
    str r1, [r4]
    adds r4, #8
    movs r2, r1
    eors r3, r1
    movs r7, r3
    mov r1, r0
    subs r1, #8
    b .Lword
1:  @ the next word differs too: it is compared again after this one
    subs r0, #4
    subs r4, #4
    movs r2, r1
    movs r7, r3
.Lfound1:
    @ the word at r0 - 4 differs: r2 new, r7 old
    subs r1, r4, #4
    str r2, [r1]
    eors r7, r2
    subs r1, r0, #4
.Lword:
    @ r1 the word, r2 its pixels, r7 which of them changed
    lsls r3, r7, #16
    beq .LhighPair
    lsrs r7, r7, #16
    bne .LbothPairs
    lcdPair A, lcdToScan
    lcdPair B, lcdToHighPair
    .size consolePushChanges, . - consolePushChanges
)");

namespace {

uint16_t entryMode = kEntryRows;

void setEntry(uint16_t mode) {
    if (entryMode == mode) return;
    entryMode = mode;
    lcdReg(0x03, mode);
}

// Buffer rows [from, 88) as they are: AM = 1, rows left to right, each buffer row sent twice and each
// pixel as two data cycles. The data pins change only when the colour does, so a data cycle is mostly
// just the WR pulse, and four pixels of one colour (one word of the buffer) go without a per-pixel
// test. Interrupts stay on: the stream lasts longer than the receive FIFO does.
void pushRows(const uint8_t* buffer, const uint16_t* palette, int from) {
    setEntry(kEntryRows);
    lcdReg(0x37, static_cast<uint16_t>(2 * from));
    lcdReg(0x36, 175);
    lcdReg(0x39, 0);
    lcdReg(0x38, 219);
    lcdReg(0x20, static_cast<uint16_t>(2 * from));
    lcdReg(0x21, 0);
    lcdIndex(0x22);
    uint32_t last = buffer[kW * from];
    MPIN2 = static_cast<uint32_t>(palette[last]) << kDataShift;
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
    const int r = consolePushChanges(reinterpret_cast<const uint32_t*>(buffer), shownWords, shownColours, kBudget.row);
    if (r < 0) return;
    copyFrom(buffer, kW * r);
    pushRows(buffer, palette, r);
}

bool samePalette(const uint16_t* palette) { return std::memcmp(palette, shownPalette, sizeof shownPalette) == 0; }

}  // namespace

namespace console {

void clockInit() {
    reg(lpc::SYSAHBCLKCTRL) |= lpc::CLK_GPIO | lpc::CLK_IOCON | lpc::CLK_RTC;
    reg(lpc::SYSPLLCLKSEL) = 0;  // IRC
    reg(lpc::SYSPLLCLKUEN) = 0;
    reg(lpc::SYSPLLCLKUEN) = 1;
#if defined(POKITTO_FLASHCFG_PLAIN_WRITE)
    reg(lpc::FLASHCFG) = 2;  // emulators that fault on reading the flash controller
#else
    reg(lpc::FLASHCFG) = (reg(lpc::FLASHCFG) & ~3u) | 2;  // 3 flash clocks before going past 40 MHz
#endif
    // PDRUNCFG bits 11, 14 and 15 must be written as ones.
    reg(lpc::PDRUNCFG) = (reg(lpc::PDRUNCFG) & 0x25FF) | 0xC800 | (1u << 7);
    reg(lpc::SYSPLLCTRL) = POKITTO_CPU_MHZ == 72 ? 0x25 : 0x23;  // M = 6 or 4, P = 2
    reg(lpc::PDRUNCFG) = (reg(lpc::PDRUNCFG) & 0x25FF & ~(1u << 7)) | 0xC800;
    while ((reg(lpc::SYSPLLSTAT) & 1) == 0) {
    }
    reg(lpc::SYSAHBCLKDIV) = 1;
    reg(lpc::MAINCLKSEL) = 3;  // PLL output
    reg(lpc::MAINCLKUEN) = 0;
    reg(lpc::MAINCLKUEN) = 1;
}

}  // namespace console

extern "C" void SysTick_Handler() { milliseconds = milliseconds + 1; }

extern "C" void USART0_IRQHandler() {
    void (*handler)() = rxHandler;
    if (handler) handler();
    else reg(lpc::U0_IER) = 0;  // nobody listens: stop the request instead of re-entering for ever
}

namespace board {

void init() {
    // SysTick first: the LCD power-on waits on it.
    reg(lpc::SYST_RVR) = console::kCpuHz / 1000 - 1;
    reg(lpc::SYST_CVR) = 0;
    reg(lpc::SYST_CSR) = 7;  // core clock, interrupt, on
    buttonsInit();
    lcdInit();
}

uint32_t millis() { return milliseconds; }

void idle() { asm volatile("wfi"); }

void safePoint() {}

uint8_t buttonPins() {
    uint32_t port = reg(lpc::GPIO_PIN + 4);
    uint8_t mask = 0;
    for (int i = 0; i < 7; ++i)
        if (port & (1u << kButtonPins[i])) mask |= static_cast<uint8_t>(1u << i);
    return mask;
}

void lcdRefresh(const uint8_t* buffer, const uint16_t* palette) {
    // A palette change repaints everything; so does every frame of a buffer off a word boundary, which
    // the differential refresh does not take.
    const bool wordAligned = (reinterpret_cast<uintptr_t>(buffer) & 3) == 0;
    if (shownValid && samePalette(palette)) {
        pushChanges(buffer, palette);
        return;
    }
    copyFrom(buffer, 0);
    for (int i = 0; i < 256; ++i) {
        shownPalette[i] = palette[i];
        shownColours[i] = static_cast<uint32_t>(palette[i]) << kDataShift;
    }
    shownValid = wordAligned;
    pushRows(buffer, palette, 0);
}

bool running() { return true; }

void uartInit() {
    reg(lpc::SYSAHBCLKCTRL) |= lpc::CLK_USART0 | lpc::CLK_IOCON;
    reg(lpc::iocon0(18)) = 0x91;  // U0_RXD, pull-up
    reg(lpc::iocon0(19)) = 0x81;  // U0_TXD
    reg(lpc::USART0CLKDIV) = 1;
    uartSetBaud(9600);
    reg(lpc::U0_FCR) = 0x07;  // FIFOs on and reset, request at one byte
}

void uartSetBaud(int baud) {
    uint32_t d = divisorFor(baud);
    reg(lpc::U0_LCR) = 0x83;  // 8N1, divisor latch open
    reg(lpc::U0_RBR) = d & 0xFF;
    reg(lpc::U0_IER) = d >> 8 & 0xFF;
    reg(lpc::U0_LCR) = 0x03;
    reg(lpc::U0_FDR) = 0x10;
}

bool uartReadable() { return reg(lpc::U0_LSR) & 1; }

uint8_t uartGetc() { return static_cast<uint8_t>(reg(lpc::U0_RBR)); }

void uartOnReceive(void (*handler)()) {
    rxHandler = handler;
    if (handler) {
        reg(lpc::U0_IER) = 1;
        reg(lpc::NVIC_ISER) = 1u << lpc::USART0_IRQ;
    } else {
        reg(lpc::U0_IER) = 0;
    }
}

// PRIMASK cannot be read back (no mrs), so thread code counts the nesting itself.
void irqLock() {
    asm volatile("cpsid i" ::: "memory");
    ++lockDepth;
}

void irqUnlock() {
    if (lockDepth > 0 && --lockDepth == 0) asm volatile("cpsie i" ::: "memory");
}

uint32_t seed() { return static_cast<uint32_t>(std::time(nullptr)); }

void rngSeed(uint32_t s) { std::srand(s); }

}  // namespace board
