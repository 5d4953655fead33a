// Vector table and reset handler: copy .data, zero .bss, clocks, static constructors, main.
#include <cstdint>

#include "ConsoleBoard.h"
#include "Lpc11u68.h"

extern "C" {
extern uint32_t __stack_top[];
extern uint32_t __data_start[], __data_end[], __data_load[];
extern uint32_t __bss_start[], __bss_end[];
extern uint32_t __ramfunc_start[], __ramfunc_end[], __ramfunc_load[];
extern uint32_t __sram1_start[], __sram1_end[], __sram1_load[];
extern uint32_t __usbram_start[], __usbram_end[], __usbram_load[];
using Constructor = void (*)();
extern Constructor __preinit_array_start[], __preinit_array_end[];
extern Constructor __init_array_start[], __init_array_end[];

int main();
void Reset_Handler();
void HardFault_Handler();   // FaultScreen.cpp: the fault screen
void Unexpected_Handler();
void SysTick_Handler();
void USART0_IRQHandler();
}

namespace {
using Vector = void (*)();
constexpr int kVectors = 16 + 32;

// Word 7 stays 0 here; the build writes the boot checksum into the .bin.
__attribute__((section(".isr_vector"), used)) const Vector vectors[kVectors] = {
    reinterpret_cast<Vector>(__stack_top),
    Reset_Handler,
    Unexpected_Handler,  // NMI
    HardFault_Handler,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    Unexpected_Handler,  // SVCall
    nullptr, nullptr,
    Unexpected_Handler,  // PendSV
    SysTick_Handler,
    // Device IRQs 0..31; only USART0 (21) is ever enabled.
    Unexpected_Handler, Unexpected_Handler, Unexpected_Handler, Unexpected_Handler,
    Unexpected_Handler, Unexpected_Handler, Unexpected_Handler, Unexpected_Handler,
    Unexpected_Handler, Unexpected_Handler, Unexpected_Handler, Unexpected_Handler,
    Unexpected_Handler, Unexpected_Handler, Unexpected_Handler, Unexpected_Handler,
    Unexpected_Handler, Unexpected_Handler, Unexpected_Handler, Unexpected_Handler,
    Unexpected_Handler, USART0_IRQHandler, Unexpected_Handler, Unexpected_Handler,
    Unexpected_Handler, Unexpected_Handler, Unexpected_Handler, Unexpected_Handler,
    Unexpected_Handler, Unexpected_Handler, Unexpected_Handler, Unexpected_Handler,
};

// What the image is, as plain text at flash offset 0xC0 (the linker script puts it there).
#if !defined(POKITTO_IMAGE_NAME) || !defined(POKITTO_VERSION)
#error "the build names the image and its version"
#endif
__attribute__((section(".version"), used)) const char version[] = POKITTO_IMAGE_NAME " " POKITTO_VERSION;
}  // namespace

namespace {
// Word loops: the linker script aligns every end to 4 bytes.
[[gnu::always_inline]] inline void copyWords(const uint32_t* src, uint32_t* dst, const uint32_t* end) {
    while (dst < end) *dst++ = *src++;
}
}  // namespace

// Its loops stay loops: made into memcpy/memset calls, they would call code in SRAM before it is there.
extern "C" [[gnu::optimize("no-tree-loop-distribute-patterns")]] void Reset_Handler() {
    copyWords(__data_load, __data_start, __data_end);
    for (uint32_t* dst = __bss_start; dst < __bss_end;) *dst++ = 0;
    console::clockInit();
    // The code that runs from SRAM, copied at the full clock. SRAM1 and USB SRAM are clocked first.
    lpc::reg(lpc::SYSAHBCLKCTRL) |= lpc::CLK_SRAM1 | lpc::CLK_USBSRAM;
    copyWords(__ramfunc_load, __ramfunc_start, __ramfunc_end);
    copyWords(__sram1_load, __sram1_start, __sram1_end);
    copyWords(__usbram_load, __usbram_start, __usbram_end);
    for (Constructor* c = __preinit_array_start; c < __preinit_array_end; ++c) (*c)();
    for (Constructor* c = __init_array_start; c < __init_array_end; ++c) (*c)();
    main();
    for (;;) asm volatile("wfi");
}

// The firmware never ends, so no destructor is ever registered to run.
extern "C" int __aeabi_atexit(void*, void (*)(void*), void*) { return 0; }
extern "C" int atexit(void (*)()) { return 0; }
void* __dso_handle = nullptr;
