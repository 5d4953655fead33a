@ A firmware that makes one register access, at the label probe_access, then ends a frame after
@ another. Built once per case with ADDR (the register) and OP (ldr or str), and CLOCKS (SYSAHBCLKCTRL
@ bits to set first) for a block whose clock must be on.
    .syntax unified
    .thumb
    .text
    .word 0x10008000
    .word reset

    .thumb_func
    .global reset
    .type reset, %function
reset:
#ifdef CLOCKS
    ldr r2, =0x40048080
    ldr r3, [r2]
    ldr r0, =CLOCKS
    orrs r3, r0
    str r3, [r2]
#endif
    ldr r0, =ADDR
    movs r1, #0
    adds r1, #2            @ the access is not the block's first instruction
    .global probe_access
probe_access:
    OP r1, [r0]
1:  bl _ZN5board10lcdRefreshEv
    b 1b
    .size reset, . - reset
    .ltorg

    .thumb_func
    .global _ZN5board10lcdRefreshEv
    .type _ZN5board10lcdRefreshEv, %function
_ZN5board10lcdRefreshEv:
    bx lr
    .size _ZN5board10lcdRefreshEv, . - _ZN5board10lcdRefreshEv
