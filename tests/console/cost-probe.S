@ A firmware of known layout for the cost models: every frame runs the block at 0x104 (four flash
@ reads, and a store that makes IRQ 21 pending), the interrupt's handler at 0x140, the BL at 0x100
@ and the refresh at 0x160. cost-model.sh holds the cycles worked out by hand.
    .syntax unified
    .thumb
    .text
    .word 0x10008000
    .word loop
    .org 0x94              @ vector 37: IRQ 21
    .word handler

    .org 0x100
    .thumb_func
    .global loop
    .type loop, %function
loop:
    bl _ZN5board10lcdRefreshEv
    ldr r0, =table
    ldr r1, [r0]           @ a .rodata read
    ldr r3, =0xE000E200    @ ISPR
    ldr r4, =0x00200000
    str r4, [r3]
    movs r2, #1
    movs r2, #1
    movs r2, #1
    movs r2, #1
    movs r2, #1
    movs r2, #1
    movs r2, #1
    movs r2, #1
    b loop
    .ltorg
    .size loop, . - loop

    .org 0x140
    .thumb_func
    .type handler, %function
handler:
    bx lr
    .size handler, . - handler

    .org 0x160
    .thumb_func
    .global _ZN5board10lcdRefreshEv
    .type _ZN5board10lcdRefreshEv, %function
_ZN5board10lcdRefreshEv:
    bx lr
    .size _ZN5board10lcdRefreshEv, . - _ZN5board10lcdRefreshEv

    .org 0x180
table:
    .word 0x12345678
