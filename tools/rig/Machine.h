// The console as the rig emulates it: a Cortex-M0+ (unicorn) with flash and SRAM, the exception
// entry and return unicorn leaves to its host, emulated time, and the LPC11U68 parts the board layer
// touches, each modelled in its own file: system configuration, the GPIO port with the LCD and the
// buttons, USART0 receive, SysTick, the CT32B1 counter and the NVIC.
#pragma once
#include <unicorn/unicorn.h>

#include <cstdint>
#include <string>
#include <vector>

#include "CostModel.h"
#include "Elf.h"
#include "Gpio.h"
#include "Lcd.h"
#include "Nvic.h"
#include "Peripheral.h"
#include "Profiler.h"
#include "SysTick.h"
#include "Syscon.h"
#include "Timer32.h"
#include "Usart.h"

namespace rig {

class Machine : private Faults {
public:
    static constexpr uint64_t kUnitsPerUs = Clock::kUnitsPerUs;

    explicit Machine(const Firmware& firmware);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // Strict mode stops at the first access to a register that common emulators of the console do not
    // implement, naming it and the PC of the instruction. Set before start().
    void setStrict(bool on) { strict_ = on; }
    // The flash model whose cycles drive emulated time (SysTick, serial arrivals); all three are counted.
    void setFlashModel(FlashModel m) { timing_ = m; }
    // Long slices of CPU time (ms > 0): SysTick is updated only at the end of each slice, by the slice
    // rule in SysTick.h, and WFI does not sleep, as in an emulator that runs the CPU in slices; 0 (the
    // default): every event at its own cycle and WFI sleeps to the next. Set before start().
    void setSliceMs(uint32_t ms) { sliceUnits_ = uint64_t{ms} * 1000 * kUnitsPerUs; }
    bool start(std::string& error);
    void setSeed(uint32_t seconds) { syscon_.rtcSeconds = seconds; }
    void setButtons(uint8_t mask) { gpio_.setButtons(mask); }
    // Bytes arrive one per byte time from now, after any still on their way.
    void sendSerial(const std::string& bytes) { usart_.send(bytes); }
    // Frame 0's bytes: readable at once when the firmware opens the port (Usart::sendAtOpen).
    void sendSerialAtOpen(const std::string& bytes) { usart_.sendAtOpen(bytes); }
    // What of the bytes sent so far the firmware had not read as the last frame started (its first read
    // of the buttons), and the bytes the receive FIFO lost during the frame.
    struct LineAtStart {
        bool seen = false;
        size_t unreadBytes = 0, unreadLines = 0;
        uint64_t overruns = 0;
    };
    const LineAtStart& lineAtStart() const { return lineAtStart_; }

    // Runs to the next return from board::lcdRefresh, the end of a frame. False with the reason on a
    // fault, a rig error or no refresh within 10 s of emulated time.
    bool runFrame(std::string& error);

    const std::vector<uint16_t>& picture() const { return lcd_.picture(); }
    const Counts& lastFrame() const { return lastFrame_; }
    // Emulated time from reset to the end of the first refresh (0 before it), in clock units.
    uint64_t firstFrameUnits() const { return firstFrameUnits_; }
    // Emulated time from reset to the end of the last frame's refresh, in clock units.
    uint64_t frameEndUnits() const { return frameEndUnits_; }
    // Flat profile: estimated cycles by the function a block starts in, while profiling is on.
    void setProfiling(bool on) { profiler_.on = on; }
    using ProfileEntry = Profiler::Entry;
    std::vector<ProfileEntry> profile() const { return profiler_.entries(); }
    void setBlockProfile(bool on) { profiler_.byBlock = on; }
    std::vector<Profiler::BlockEntry> blockProfile() const { return profiler_.blocks(); }
    uint32_t mhz() const { return clock_.mhz; }
    uint64_t nowUnits() const { return clock_.now; }
    const SerialStats& serial() const { return usart_.stats(); }
    uint64_t callocBytes() const { return callocBytes_; }
    // Each calloc that returned null: the bytes asked for and the function that called it.
    struct FailedAllocation {
        uint64_t bytes = 0;
        std::string caller;  // "" where no symbol covers the return address
    };
    const std::vector<FailedAllocation>& failedAllocations() const { return failedAllocations_; }
    // Main SRAM's use: the heap (to the firmware's break) and the deepest stack reached, from the painted
    // RAM, with the room each has left.
    struct MemoryUse {
        uint32_t heap = 0, heapRoom = 0;    // in use; free between the break and the top of SRAM0
        uint32_t stack = 0, stackRoom = 0;  // the deepest; its reserve never reached
    };
    bool memoryUse(MemoryUse& use, std::string& error);

private:
    static constexpr uint64_t kUntil = 0xFFFFFFF0;  // never a Thumb PC: runs end by stop or WFI only

    static void onBlock(uc_engine* uc, uint64_t address, uint32_t size, void* self);
    static void onInterrupt(uc_engine* uc, uint32_t intno, void* self);
    static bool onInvalid(uc_engine* uc, void* self);
    bool takeFault(const std::string& what);
    static bool onUnmapped(uc_engine* uc, uc_mem_type type, uint64_t address, int size, int64_t value, void* self);
    bool takeBusFault(uc_err e);
    uint32_t faultingInstruction(uint32_t blockStart, uint32_t address);
    static void onFlashRead(uc_engine* uc, uc_mem_type type, uint64_t address, int size, int64_t value, void* self);
    void charge(Phase phase, const uint64_t cycles[kModels]);
    static uint64_t mmioRead(uc_engine* uc, uint64_t offset, unsigned size, void* self);
    static void mmioWrite(uc_engine* uc, uint64_t offset, unsigned size, uint64_t value, void* self);

    struct MmioTag {  // which peripheral block a callback serves
        Machine* machine;
        uint32_t base;
    };
    MmioTag tags_[12] = {};
    uint64_t read(uint32_t address);
    void write(uint32_t address, uint32_t value);
    uint64_t readScs(uint32_t off);
    void writeScs(uint32_t off, uint32_t value);

    void fail(const std::string& what) override;
    void flagStrict(uint32_t address, bool isRead);
    void locateStrict();
    std::string where();
    bool primaskClear();
    void processEvents();
    uint64_t nextEvent(uint64_t deadline) const;
    void updateIrq();
    bool tryEnterException();
    void enterException(int number);
    void returnFromException();
    uint32_t regRead(int reg);
    void regWrite(int reg, uint32_t value);

    const Firmware& fw_;
    uc_engine* uc_ = nullptr;
    std::string error_;

    Clock clock_;
    Lcd lcd_;
    Syscon syscon_;
    Gpio gpio_;
    Usart usart_;
    SysTick systick_;
    Timer32 ct32b1_;
    Nvic nvic_;
    CostModel costModel_;
    PhaseTracker phases_;
    Profiler profiler_;

    FlashModel timing_ = kZeroWait;
    uint32_t blockAddress_ = 0;  // of the block running
    uint64_t nextEvent_ = 0;
    Counts counts_, frameStart_, lastFrame_;
    uint32_t prevCondFallthrough_ = 0;
    bool stopped_ = false;
    bool frameEnded_ = false;
    bool sleeping_ = false;
    bool irqWanted_ = false;
    int activeException_ = 0;
    std::vector<int> preempted_;   // the exceptions (or 0, thread mode) that the active ones preempted
    uint32_t exceptionFrame_ = 0;  // where the active exception's frame was pushed
    bool frameLost_ = false;       // and whether some of it fell outside RAM
    uint32_t stackedFrame_[8] = {};  // what it held (a handler may write over it)
    uint32_t unmappedAddress_ = 0;
    bool unmappedWrite_ = false;
    std::string fault_;            // what sent the firmware to its HardFault handler
    uint64_t callocBytes_ = 0;
    LineAtStart lineAtStart_;
    std::vector<FailedAllocation> failedAllocations_;
    uint64_t callocAsked_ = 0;
    uint32_t callocReturn_ = 0;  // the address a calloc under way returns to; 0: none
    uint64_t overrunsBefore_ = 0;

    uint64_t firstFrameUnits_ = 0, frameEndUnits_ = 0;

    uint64_t sliceUnits_ = 0, sliceStart_ = 0, sliceEnd_ = 0;  // long-slice mode
    void startSlice();

    // strict mode: the state at the start of the running block, to find the exact PC of a flagged access
    bool strict_ = false;
    uc_context* blockStart_ = nullptr;
    struct StrictHit {
        std::string name;
        uint32_t address = 0;
        bool isRead = false;
        bool pending = false;  // seen, PC not yet found
        bool again = false;    // seen again while stepping through the block
    } strictHit_;
    bool locating_ = false;

    uint32_t heapStart_ = 0, heapEnd_ = 0, stackLimit_ = 0, stackTop_ = 0;
    const Symbol* heapBreak_ = nullptr;
};

}  // namespace rig
