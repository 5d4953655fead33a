// The console as the rig emulates it: a Cortex-M0+ (unicorn) with the LPC11U68 parts the board layer
// touches: system control and clocks, IOCON, the GPIO port with the LCD bus and the buttons, USART0
// receive with its 16-byte FIFO and IRQ 21, the RTC's seconds counter, SysTick and the NVIC.
#pragma once
#include <unicorn/unicorn.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "Elf.h"
#include "Lcd.h"

namespace rig {

// Where the firmware's instructions go, told apart by the SDK and board functions they run in.
enum Phase : uint8_t { kSim, kDraw, kRefresh, kClear, kIrq, kWait, kPhases };
extern const char* const kPhaseNames[kPhases];

struct Counts {
    uint64_t instr[kPhases] = {};
    uint64_t cycles[kPhases] = {};  // estimate: loads/stores 2, taken branches 2, BL 3, PUSH/POP/LDM/STM 1+N
    uint64_t totalInstr() const;
    uint64_t totalCycles() const;
    // Everything but waiting for the next frame.
    uint64_t workInstr() const { return totalInstr() - instr[kWait]; }
    uint64_t workCycles() const { return totalCycles() - cycles[kWait]; }
    Counts operator-(const Counts& o) const;
};

struct SerialStats {
    uint64_t delivered = 0;  // into the receive FIFO
    uint64_t overruns = 0;   // found the FIFO full: lost, overrun flagged
    uint64_t unready = 0;    // arrived before the port was set up for 115200 8N1: lost
    uint64_t sent = 0;       // bytes the firmware transmitted
};

class Machine {
public:
    // Emulated time runs in units of 1/144 us: a whole number of units per cycle at 12, 48 and 72 MHz,
    // and exactly 12500 per byte at 115200 baud (10 bits).
    static constexpr uint64_t kUnitsPerUs = 144;
    static constexpr uint64_t kByteTime = 12500;

    explicit Machine(const Firmware& firmware);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    bool start(std::string& error);
    void setSeed(uint32_t seconds) { rtcSeconds_ = seconds; }
    void setButtons(uint8_t mask) { buttons_ = mask; }
    // Bytes arrive one per byte time from now, after any still on their way.
    void sendSerial(const std::string& bytes);

    // Runs to the next return from board::lcdRefresh, the end of a frame. False with the reason on a
    // fault, a rig error or no refresh within 10 s of emulated time.
    bool runFrame(std::string& error);

    const std::vector<uint16_t>& picture() const { return lcd_.picture(); }
    const Counts& lastFrame() const { return lastFrame_; }
    // Flat profile: estimated cycles by the function a block starts in, while profiling is on.
    void setProfiling(bool on) { profiling_ = on; }
    struct ProfileEntry {
        std::string function;
        uint64_t instr = 0, cycles = 0, calls = 0;
    };
    std::vector<ProfileEntry> profile() const;
    uint32_t mhz() const { return mhz_; }
    uint64_t nowUnits() const { return now_; }
    const SerialStats& serial() const { return serial_; }
    uint64_t callocBytes() const { return callocBytes_; }
    // Heap in use (the firmware's break) and the deepest stack reached, from the painted RAM.
    bool memoryUse(uint32_t& heap, uint32_t& stack, std::string& error);

private:
    struct BlockCost {
        uint32_t size = 0;  // 0: not decoded yet
        uint16_t instr = 0;
        uint16_t cycles = 0;
        uint32_t condFallthrough = 0;  // ends in a conditional branch: the not-taken address
    };
    struct PhaseFrame {
        uint32_t ret;
        Phase phase;
        bool endsFrame;  // the return from board::lcdRefresh
    };
    static constexpr uint32_t kExceptionMark = 0xFFFFFFFF;

    static void onBlock(uc_engine* uc, uint64_t address, uint32_t size, void* self);
    static void onInterrupt(uc_engine* uc, uint32_t intno, void* self);
    static bool onInvalid(uc_engine* uc, void* self);
    bool takeFault(const char* what);
    static uint64_t mmioRead(uc_engine* uc, uint64_t offset, unsigned size, void* self);
    static void mmioWrite(uc_engine* uc, uint64_t offset, unsigned size, uint64_t value, void* self);

    struct MmioTag {  // which peripheral block a callback serves
        Machine* machine;
        uint32_t base;
    };
    MmioTag tags_[8] = {};
    uint64_t read(uint32_t address);
    void write(uint32_t address, uint32_t value);
    uint64_t readSyscon(uint32_t off);
    void writeSyscon(uint32_t off, uint32_t value);
    uint64_t readGpio(uint32_t off);
    void writeGpio(uint32_t off, uint32_t value);
    void setPort(int port, uint32_t out);
    uint32_t pinLevels(int port) const;
    uint64_t readUsart(uint32_t off);
    void writeUsart(uint32_t off, uint32_t value);
    uint64_t readScs(uint32_t off);
    void writeScs(uint32_t off, uint32_t value);

    void fail(const std::string& what);
    std::string where();
    const BlockCost& cost(uint32_t address, uint32_t size);
    bool primaskClear();
    void processEvents();
    uint64_t nextEvent(uint64_t deadline) const;
    void updateIrq();
    bool usartRequest() const;
    bool receiverReady() const;
    void deliver(uint8_t byte);
    bool tryEnterException();
    void enterException(int number);
    void returnFromException();
    uint32_t regRead(int reg);
    void regWrite(int reg, uint32_t value);

    const Firmware& fw_;
    uc_engine* uc_ = nullptr;
    std::string error_;
    Lcd lcd_;

    // time and counting
    uint64_t now_ = 0;
    uint64_t nextEvent_ = 0;
    uint32_t mhz_ = 12;
    uint64_t unitsPerCycle_ = 12;
    Counts counts_, frameStart_, lastFrame_;
    Phase phase_ = kSim;
    std::vector<PhaseFrame> phaseStack_;
    std::vector<BlockCost> costs_;        // by flash halfword
    std::vector<int8_t> entryPhase_;      // by flash halfword: -1, a Phase, or kCallocEntry
    uint32_t prevCondFallthrough_ = 0;
    bool stopped_ = false;
    bool frameEnded_ = false;
    bool sleeping_ = false;
    uint64_t callocBytes_ = 0;

    // profile
    bool profiling_ = false;
    std::vector<int32_t> functionOf_;  // by flash halfword: -2 not looked up, -1 none, else a symbol index
    std::vector<uint64_t> fnInstr_, fnCycles_, fnCalls_;
    int32_t profileSlot(uint32_t address);

    // system control
    uint32_t syscon_[1024] = {};
    uint32_t iocon_[128] = {};
    // FLASHTIM 2 (3 clocks) from reset: the SDK's start-up runs every console at 48 MHz without touching it.
    uint32_t flashcfg_ = 2;
    uint32_t rtcSeconds_ = 0;

    // GPIO
    uint32_t out_[3] = {}, dir_[3] = {}, mask_[3] = {};
    uint8_t buttons_ = 0;

    // USART0
    std::deque<uint8_t> fifo_;
    std::deque<std::pair<uint64_t, uint8_t>> incoming_;  // (arrival time, byte)
    uint64_t lastScheduled_ = 0;
    uint64_t lastArrival_ = 0;
    uint32_t lcr_ = 0, dll_ = 0, dlm_ = 0, ier_ = 0, fdr_ = 0x10, scr_ = 0, ter_ = 0x80;
    bool fifoOn_ = false;
    unsigned trigger_ = 1;
    uint32_t lsrErrors_ = 0;  // overrun and framing flags, cleared by reading LSR
    SerialStats serial_;

    // SysTick and NVIC
    uint32_t systCsr_ = 0, systRvr_ = 0;
    uint64_t nextTick_ = 0;
    bool systickPending_ = false;
    uint32_t iser_ = 0, ispr_ = 0;
    bool irqWanted_ = false;
    int activeException_ = 0;
    uint32_t exceptionFrame_ = 0;  // where the active exception's frame was pushed
    std::string fault_;            // what sent the firmware to its HardFault handler

    uint32_t heapStart_ = 0, stackTop_ = 0;
    const Symbol* heapBreak_ = nullptr;
};

}  // namespace rig
