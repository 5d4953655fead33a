// The LPC11U68 registers the board layer touches (addresses from the chip's memory map).
#pragma once
#include <cstdint>

namespace lpc {

inline volatile uint32_t& reg(uint32_t address) { return *reinterpret_cast<volatile uint32_t*>(address); }

// System control
constexpr uint32_t SYSPLLCTRL = 0x40048008;
constexpr uint32_t SYSPLLSTAT = 0x4004800C;
constexpr uint32_t SYSPLLCLKSEL = 0x40048040;
constexpr uint32_t SYSPLLCLKUEN = 0x40048044;
constexpr uint32_t MAINCLKSEL = 0x40048070;
constexpr uint32_t MAINCLKUEN = 0x40048074;
constexpr uint32_t SYSAHBCLKDIV = 0x40048078;
constexpr uint32_t SYSAHBCLKCTRL = 0x40048080;
constexpr uint32_t USART0CLKDIV = 0x40048098;
constexpr uint32_t PDRUNCFG = 0x40048238;
constexpr uint32_t FLASHCFG = 0x4003C010;

constexpr uint32_t CLK_GPIO = 1u << 6;
constexpr uint32_t CLK_CT32B1 = 1u << 10;
constexpr uint32_t CLK_USART0 = 1u << 12;
constexpr uint32_t CLK_IOCON = 1u << 16;
constexpr uint32_t CLK_SRAM1 = 1u << 26;
constexpr uint32_t CLK_USBSRAM = 1u << 27;
constexpr uint32_t CLK_RTC = 1u << 30;

// Pin configuration: PIO0_n, PIO1_n, and PIO2_n with a hole after PIO2_1.
constexpr uint32_t iocon0(int n) { return 0x40044000 + 4u * static_cast<uint32_t>(n); }
constexpr uint32_t iocon1(int n) { return 0x40044060 + 4u * static_cast<uint32_t>(n); }
constexpr uint32_t iocon2(int n) { return (n < 2 ? 0x400440F0 : 0x400440F4) + 4u * static_cast<uint32_t>(n); }

// GPIO port
constexpr uint32_t GPIO_DIR = 0xA0002000;
constexpr uint32_t GPIO_MASK = 0xA0002080;
constexpr uint32_t GPIO_PIN = 0xA0002100;
constexpr uint32_t GPIO_MPIN = 0xA0002180;
constexpr uint32_t GPIO_SET = 0xA0002200;
constexpr uint32_t GPIO_CLR = 0xA0002280;
constexpr uint32_t GPIO_NOT = 0xA0002300;

// USART0
constexpr uint32_t U0_RBR = 0x40008000;  // THR on write, DLL with DLAB
constexpr uint32_t U0_IER = 0x40008004;  // DLM with DLAB
constexpr uint32_t U0_FCR = 0x40008008;
constexpr uint32_t U0_LCR = 0x4000800C;
constexpr uint32_t U0_LSR = 0x40008014;
constexpr uint32_t U0_FDR = 0x40008028;
constexpr int USART0_IRQ = 21;

// CT32B1, the 32-bit timer that keeps the board's clock
constexpr uint32_t CT32B1_TCR = 0x40018004;  // 1 = count, 2 = hold at 0
constexpr uint32_t CT32B1_TC = 0x40018008;
constexpr uint32_t CT32B1_PR = 0x4001800C;  // TC steps every PR + 1 clocks

// Real-time clock: seconds counter
constexpr uint32_t RTC_COUNT = 0x40024008;

// System control space
constexpr uint32_t SYST_CSR = 0xE000E010;
constexpr uint32_t SYST_RVR = 0xE000E014;
constexpr uint32_t SYST_CVR = 0xE000E018;
constexpr uint32_t NVIC_ISER = 0xE000E100;

}  // namespace lpc
