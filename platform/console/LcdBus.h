// The LCD bus: D0..D15 on P2_3..P2_18, CD on P0_2, WR on P1_12, RESET on P1_0. Single cycles here;
// the streaming loops are in LcdBus.S.
#pragma once
#include <cstdint>

#include "Lpc11u68.h"

namespace console::lcdbus {

constexpr uint32_t kCd = 1u << 2;
constexpr uint32_t kWr = 1u << 12;
constexpr uint32_t kReset = 1u << 0;
constexpr uint32_t kDataShift = 3;

// The entry mode (register 0x03): the GRAM address steps along X first (AM = 1: rows, as the
// whole-screen push sends them) or along Y first (AM = 0: the refresh's runs down a band).
constexpr uint16_t kEntryMode = 0x03;
constexpr uint16_t kEntryRows = 0x1038;
constexpr uint16_t kEntryColumns = 0x1030;

inline volatile uint32_t& mpin2() { return lpc::reg(lpc::GPIO_MPIN + 8); }
inline volatile uint32_t& set0() { return lpc::reg(lpc::GPIO_SET); }
inline volatile uint32_t& clr0() { return lpc::reg(lpc::GPIO_CLR); }
inline volatile uint32_t& set1() { return lpc::reg(lpc::GPIO_SET + 4); }
inline volatile uint32_t& clr1() { return lpc::reg(lpc::GPIO_CLR + 4); }

inline void strobe() __attribute__((always_inline));
inline void strobe() {
    clr1() = kWr;
    set1() = kWr;  // the controller latches on the rising edge
}

inline void index(uint16_t i) {
    mpin2() = static_cast<uint32_t>(i) << kDataShift;
    clr0() = kCd;
    strobe();
    set0() = kCd;
}

inline void data(uint16_t value) {
    mpin2() = static_cast<uint32_t>(value) << kDataShift;
    strobe();
}

// A register write, always inline: the refresh's windows are set in line.
inline void reg(uint16_t i, uint16_t value) __attribute__((always_inline));
inline void reg(uint16_t i, uint16_t value) {
    mpin2() = static_cast<uint32_t>(i) << kDataShift;
    clr0() = kCd;
    strobe();
    set0() = kCd;
    mpin2() = static_cast<uint32_t>(value) << kDataShift;
    strobe();
}

}  // namespace console::lcdbus

// LcdBus.S; the calling conventions are written there beside each entry.
extern "C" uint32_t consolePushWords(const uint32_t* w, const uint32_t* wend, const uint16_t* palette,
                                     uint32_t last);
extern "C" int consoleWordsDiffer(const uint32_t* a, const uint32_t* b, uint32_t groups);
extern "C" int consolePushChanges(const uint32_t* a, uint32_t* b, const uint16_t* palette, const uint32_t* budget);
