// The console board: LPC11U68 clock, SysTick, buttons, LCD bus and USART0, bare metal.
#include "ConsoleBoard.h"

#include <cstdlib>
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

// The mode-13 push of one buffer row (110 pixels, each as two LCD pixels): the unaligned ends here,
// the words between them in pushWords. `last` is the palette index on the data pins from row to row.
struct PushState {
    uint32_t last;
};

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

void pushRow(const uint8_t* p, const uint16_t* palette, PushState& state) {
    volatile uint32_t* const not1 = reinterpret_cast<volatile uint32_t*>(lpc::GPIO_NOT + 4);
    uint32_t last = state.last;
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
    const uint8_t* const end = p + 110;
    while ((reinterpret_cast<uintptr_t>(p) & 3) != 0) pixel(*p++);
    const uint32_t* w = reinterpret_cast<const uint32_t*>(p);
    const uint32_t* const wend = w + (end - p) / 4;
    last = consolePushWords(w, wend, palette, last);
    for (p = reinterpret_cast<const uint8_t*>(wend); p < end;) pixel(*p++);
    state.last = last;
}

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
    lcdWrite(0x37, 0);
    lcdWrite(0x36, 175);
    lcdWrite(0x39, 0);
    lcdWrite(0x38, 219);
    lcdWrite(0x20, 0);
    lcdWrite(0x21, 0);
    lcdIndex(0x22);
    // Rows left to right (AM = 1), each buffer row sent twice and each pixel as two data cycles. The
    // data pins change only when the colour does, so a data cycle is mostly just the WR pulse, and four
    // pixels of one colour (one word of the buffer) go without a per-pixel test. Interrupts stay on:
    // the stream lasts longer than the receive FIFO does.
    PushState state{buffer[0]};
    MPIN2 = static_cast<uint32_t>(palette[buffer[0]]) << kDataShift;
    for (int y = 0; y < 88; ++y) {
        const uint8_t* row = buffer + 110 * y;
        pushRow(row, palette, state);
        pushRow(row, palette, state);
    }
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

int rngNext() { return std::rand(); }

}  // namespace board
