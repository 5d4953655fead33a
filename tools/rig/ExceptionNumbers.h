// The exception numbers the rig takes: the core's own and the USART0 interrupt (IRQ 21, exception 37).
#pragma once

namespace rig {

constexpr int kHardFault = 3, kSvCall = 11, kSysTick = 15, kUsart0Irq = 21;

}  // namespace rig
