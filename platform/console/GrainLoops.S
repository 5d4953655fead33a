@ The grain bed's placement and common move (libs/GrainBed/GrainLoops.h: placeGrains, moveGrains),
@ Thumb-1 for the Cortex-M0+: the bed's constants stay in registers for the whole loop, where the
@ compiled loops spill them.
#include "GrainCells.h"

    .syntax unified
    .cpu cortex-m0plus
    .thumb

    @ The cells' arithmetic (GrainCells.h): FRAC a coordinate's bits below its cell, BYTE the shift from
    @ a column (or bit number) to its byte.
    .equ FRAC, GRAIN_FRACTION_BITS
    .equ BYTE, GRAIN_CELL_BYTE_SHIFT

    @ \mask = 0x80 >> (\n % 8), the mask of bit number \n; \tmp (which may be \n) is lost.
    .macro cellMask mask, tmp, n
    lsls \tmp, \n, #(32 - BYTE)
    lsrs \tmp, \tmp, #(32 - BYTE)
    movs \mask, #GRAIN_CELL_FIRST_BIT
    lsrs \mask, \tmp
    .endm

@ void grainMoveLoop(Grain* g, Grain* end, const GrainMoves* m)
@ AAPCS: r0 g, r1 end, r2 m. A Grain is {x, y: words; vx, vy: halfwords}, 12 bytes; GrainMoves is
@ {bits, rowBytes, xLimit, yLimit, other, bed}, words. Saves r4-r11.
@ Registers in the loop: r7 the grain after this one, r5 bits, r6 bits a row (rowBytes * 8), r8 end,
@ r9 xLimit, r10 yLimit, r11 m; r0-r4 work, r12 and lr hold the new coordinates aside. A cell's bit
@ number is row * rowBits + column: its byte is the number / 8, its mask 0x80 >> (number % 8), as
@ rowBytes * row + column / 8 and 0x80 >> (column % 8). The bitmap of a console bed is far below 2^29
@ bytes, so the bit numbers fit 32 bits.

    .section .ramfunc.grainMoveLoop,"ax",%progbits
    .global grainMoveLoop
    .type grainMoveLoop, %function
    .thumb_func
    .align 2
grainMoveLoop:
    push {r4-r7, lr}
    mov r4, r8
    mov r5, r9
    mov r6, r10
    mov r3, r11
    push {r2-r6}            @ r2 too: the stack stays 8-byte aligned for the call of `other`
    movs r7, r0
    mov r8, r1
    mov r11, r2
    ldr r3, [r2, #8]
    mov r9, r3
    ldr r3, [r2, #12]
    mov r10, r3
    ldr r5, [r2, #0]
    ldr r6, [r2, #4]
    lsls r6, r6, #BYTE          @ bits a row
    cmp r7, r8
    beq .Ldone

.Lnext:
    ldm r7!, {r0, r1, r2}   @ x, y, vx | vy << 16
    asrs r3, r2, #16
    sxth r2, r2
    adds r2, r0             @ newx
    adds r3, r1             @ newy
    cmp r2, r9
    bhi .Lother
    cmp r3, r10
    bhi .Lother
    lsrs r1, r1, #FRAC
    muls r1, r6, r1
    lsrs r0, r0, #FRAC
    adds r0, r1             @ the old cell's bit number
    lsrs r1, r3, #FRAC
    muls r1, r6, r1
    lsrs r4, r2, #FRAC
    adds r1, r4             @ the new cell's
    cmp r0, r1
    bne .Lcross
    @ Its own cell: the bit set again.
    lsrs r0, r1, #BYTE
    cellMask r4, r1, r1
    ldrb r1, [r5, r0]
    orrs r1, r4
    strb r1, [r5, r0]
    subs r7, #12
    stm r7!, {r2, r3}
    adds r7, #4
    cmp r7, r8
    bne .Lnext
    b .Ldone

.Lcross:                    @ r0 the old cell's bit number, r1 the new one's, r2 newx, r3 newy
    mov r12, r2
    lsrs r4, r1, #BYTE
    adds r4, r5             @ the new cell's byte
    cellMask r2, r1, r1             @ its mask
    ldrb r1, [r4]
    tst r1, r2
    bne .Lother
    mov lr, r3
    lsrs r1, r0, #BYTE
    cellMask r3, r0, r0
    ldrb r0, [r5, r1]
    bics r0, r3
    strb r0, [r5, r1]
    ldrb r0, [r4]           @ again: it may be the byte just cleared in
    orrs r0, r2
    strb r0, [r4]
    mov r2, r12
    mov r3, lr
    subs r7, #12
    stm r7!, {r2, r3}
    adds r7, #4
    cmp r7, r8
    bne .Lnext
    b .Ldone

.Lother:                    @ m->other(m->bed, g), the grain as it was
    subs r7, #12
    mov r0, r11
    ldr r2, [r0, #16]
    ldr r0, [r0, #20]
    movs r1, r7
    blx r2
    adds r7, #12
    cmp r7, r8
    bne .Lnext

.Ldone:
    pop {r2-r6}
    mov r11, r3
    mov r8, r4
    mov r9, r5
    mov r10, r6
    pop {r4-r7, pc}
    .size grainMoveLoop, . - grainMoveLoop

@ Grain* grainPlaceLoop(Grain* gp, const uint16_t* p, const uint16_t* end, uint8_t* bits,
@                           size_t rowBytes)
@ AAPCS: r0 gp, r1 p (word-aligned), r2 end, r3 bits, [sp] rowBytes. For each pair (x, y) from p to end: if bit
@ 0x80 >> (x % 8) of bits[y * rowBytes + x / 8] is clear, set it and gp->x = 256 x, gp->y = 256 y,
@ ++gp. Returns gp. Saves r4-r7.
@ Registers in the loop: r0 gp, r1 p, r3 bits, lr rowBytes, r12 end; r2 x, r5 y, r4, r6, r7 work.
    .section .usbram.grainPlaceLoop,"ax",%progbits
    .global grainPlaceLoop
    .type grainPlaceLoop, %function
    .thumb_func
    .align 2
grainPlaceLoop:
    push {r4-r7, lr}
    ldr r5, [sp, #20]
    mov lr, r5
    mov r12, r2
    cmp r1, r2
    beq .Lplaced
.Lpair:
    ldm r1!, {r2}           @ x | y << 16
    lsrs r5, r2, #16
    uxth r2, r2
    mov r6, lr
    muls r6, r5, r6
    lsrs r7, r2, #BYTE
    adds r6, r7             @ the cell's byte
    cellMask r4, r7, r2             @ its mask
    ldrb r7, [r3, r6]
    tst r7, r4
    bne .Ltaken
    orrs r7, r4
    strb r7, [r3, r6]
    lsls r2, r2, #FRAC
    lsls r5, r5, #FRAC
    stm r0!, {r2, r5}
    adds r0, #4
.Ltaken:
    cmp r1, r12
    bne .Lpair
.Lplaced:
    pop {r4-r7, pc}
    .size grainPlaceLoop, . - grainPlaceLoop
