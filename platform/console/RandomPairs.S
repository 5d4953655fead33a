@ Draws of the C library generator reduced by two divisors in turn, Thumb-1 for the Cortex-M0+: the
@ state stays in registers for the whole run and each draw is newlib's step (ConsoleRand.h) and one
@ reduction (RandomModulus.h), the same arithmetic with nothing spilled. consoleFoldPairs takes the
@ divisors up to Modulus::kFoldMax (the toys' own) by the folded form and runs from SRAM;
@ consoleRemainderPairs takes any divisor by the reciprocal.
    .syntax unified
    .cpu cortex-m0plus
    .thumb
#include "ThumbFrame.h"

@ void consoleRemainderPairs(uint16_t* out, uint32_t pairs, const Modulus* a, const Modulus* b,
@                            console_rand::State* s)
@ AAPCS: r0 out, r1 pairs, r2 a, r3 b, [sp] s. For each pair: out[0] = rand() % a->d, out[1] =
@ rand() % b->d, then out += 2; the state s advances by 2 * pairs draws. Needs 2 <= d and results that
@ fit 16 bits; a Modulus is {d, m, shift, fold, near} (words), a State {lo, hi}. Saves r4-r11.
@ Registers in the loop: r0 out, r1 lo, r2 hi, r3-r7 work; m, shift and d of a in r8-r10, of b in
@ r11, r12, lr; the end of out on the stack.

    @ The generator's step on r1 (lo), r2 (hi); the output, bits 32..62 of the state, is then r2 << 1 >> 1.
    @ The high word of lo * kLo comes from 16-bit halves: both halves of kLo are below 2^15.
    .macro rngStep
    ldr r6, .LkLo
    uxth r3, r1             @ l0
    lsrs r4, r1, #16        @ l1
    uxth r5, r6             @ k0
    muls r5, r3             @ l0 * k0
    lsrs r5, r5, #16
    lsrs r7, r6, #16        @ k1
    muls r3, r7             @ l0 * k1
    adds r5, r3
    uxth r3, r6
    muls r3, r4             @ l1 * k0
    adds r5, r3
    lsrs r5, r5, #16
    muls r4, r7             @ l1 * k1
    adds r5, r4             @ the high word of lo * kLo
    muls r2, r6             @ hi * kLo
    ldr r7, .LkHi
    muls r7, r1             @ lo * kHi
    adds r2, r7
    muls r1, r6             @ lo * kLo
    adds r1, #1             @ carries out only when it wraps to 0
    adcs r2, r5
    .endm

    @ r7 = output % d: the output less floor(output * m / 2^32) >> shift times d.
    .macro reduce m, shift, d
    mov r5, \m
    lsls r7, r2, #1
    lsrs r7, r7, #1         @ x, the output
    uxth r3, r7             @ xl
    lsrs r4, r7, #16        @ xh
    uxth r6, r5             @ ml
    lsrs r5, r5, #16        @ mh
    movs r7, r6
    muls r7, r3             @ xl * ml
    lsrs r7, r7, #16
    muls r6, r4             @ xh * ml
    adds r6, r7             @ mid1
    muls r3, r5             @ xl * mh
    uxth r7, r6
    adds r3, r7             @ mid2
    lsrs r3, r3, #16
    lsrs r6, r6, #16
    muls r4, r5             @ xh * mh
    adds r4, r6
    adds r4, r3             @ the high word of x * m
    mov r5, \shift
    lsrs r4, r5             @ the quotient
    mov r5, \d
    muls r4, r5
    lsls r7, r2, #1
    lsrs r7, r7, #1
    subs r7, r7, r4
    .endm

    .section .text.consoleRemainderPairs, "ax", %progbits
    .balign 4
    .global consoleRemainderPairs
    .type consoleRemainderPairs, %function
    .thumb_func
consoleRemainderPairs:
    saveAll
    sub sp, #4
    lsls r1, r1, #2
    adds r1, r0
    str r1, [sp]            @ the end of out
    ldr r4, [r2]
    ldr r5, [r2, #4]
    ldr r6, [r2, #8]
    mov r8, r5
    mov r9, r6
    mov r10, r4
    ldr r4, [r3]
    ldr r5, [r3, #4]
    ldr r6, [r3, #8]
    mov r11, r5
    mov r12, r6
    mov lr, r4
    ldr r7, [sp, #40]       @ s, above the 10 words on the stack
    ldr r1, [r7]
    ldr r2, [r7, #4]
    ldr r3, [sp]
    cmp r0, r3
    bhs 2f
1:  rngStep
    reduce r8, r9, r10
    strh r7, [r0]
    rngStep
    reduce r11, r12, lr
    strh r7, [r0, #2]
    adds r0, #4
    ldr r3, [sp]
    cmp r0, r3
    blo 1b
2:  ldr r7, [sp, #40]
    str r1, [r7]
    str r2, [r7, #4]
    add sp, #4
    restoreAllAndReturn
    .balign 4
.LkLo:
    .word 0x4C957F2D        @ 6364136223846793005, low word
.LkHi:
    .word 0x5851F42D        @ and high word
    .size consoleRemainderPairs, . - consoleRemainderPairs

@ void consoleFoldPairs(uint16_t* out, uint32_t pairs, const Modulus* a, const Modulus* b,
@                       console_rand::State* s)
@ As consoleRemainderPairs, for a->near and b->near both set (d <= Modulus::kFoldMax).
@ Registers in the loop: r0 out, r1 and r6 lo in turn (each draw leaves it in the other), r2 hi, r5
@ kLo, r3 r4 r7 work; the folds and near of a in r8, r9, of b in r10, r11, the end of out in r12, kHi
@ in lr; the two divisors on the stack, or, where they are equal, the one in r10.

    @ The generator's step from lo in \l, hi in r2: the new lo in \n, the new hi in r2; \l is used up.
    @ l kLo + 1 from 16-bit halves: t = l0 k1 + l1 k0 fits 32 bits (both halves of kLo are below 2^15),
    @ the low word is (t << 16) + l0 k0 + 1 and its carry, with t >> 16 and l1 k1, makes the high word.
    .macro foldStep l, n
    mov \n, lr
    muls \n, \l             @ l * kHi
    muls r2, r5             @ hi * kLo
    adds r2, \n
    uxth r3, \l             @ l0
    lsrs \l, \l, #16        @ l1
    uxth \n, r5             @ k0
    lsrs r7, r5, #16        @ k1
    movs r4, r3
    muls r4, \n             @ l0 * k0
    muls r3, r7             @ l0 * k1
    muls \n, \l             @ l1 * k0
    muls \l, r7             @ l1 * k1
    adds r3, \n             @ t
    adds r4, #1             @ l0 * k0 + 1, below 2^31
    lsls \n, r3, #16
    lsrs r3, r3, #16
    adds \n, r4             @ the new lo; the carry out of it
    adcs \l, r3             @ the high word of lo * kLo + 1
    adds r2, \l
    .endm

    @ r3 = output % d, the output being r2 without bit 31: folded twice by c, then the quotient or one
    @ more from the short reciprocal, corrected by one d where the remainder comes out negative. d is r10
    @ or at [sp, #d].
    .macro foldReduce c, near, d
    uxth r3, r2             @ xl
    lsls r4, r2, #1
    lsrs r4, r4, #17        @ xh
    mov r7, \c
    muls r4, r7
    adds r3, r4             @ y = xh * c + xl
    lsrs r4, r3, #16
    uxth r3, r3
    muls r4, r7
    adds r3, r4             @ z, below 2^17
    mov r4, \near
    muls r4, r3
    lsrs r4, r4, #17        @ the quotient or one more
    .ifc \d, r10
    mov r7, r10
    .else
    ldr r7, [sp, #\d]
    .endif
    muls r4, r7
    subs r3, r3, r4
    bhs 3f
    adds r3, r7
3:
    .endm

    .section .ramfunc.consoleFoldPairs, "ax", %progbits
    .balign 4
    .global consoleFoldPairs
    .type consoleFoldPairs, %function
    .thumb_func
consoleFoldPairs:
    saveAll
    sub sp, #8
    ldr r4, [r2]
    ldr r5, [r3]
    str r4, [sp]            @ a->d
    str r5, [sp, #4]        @ b->d
    ldr r4, [r2, #12]
    ldr r5, [r2, #16]
    ldr r6, [r3, #12]
    ldr r7, [r3, #16]
    mov r8, r4
    mov r9, r5
    mov r10, r6
    mov r11, r7
    lsls r1, r1, #2
    adds r1, r0
    mov r12, r1             @ the end of out
    ldr r4, .LfoldKHi
    mov lr, r4
    ldr r5, .LfoldKLo
    ldr r7, [sp, #44]       @ s, above the 11 words on the stack
    ldr r1, [r7]
    ldr r2, [r7, #4]
    cmp r0, r12
    bhs 2f
    ldr r3, [sp]
    ldr r4, [sp, #4]
    cmp r3, r4
    beq 5f
1:  foldStep r1, r6
    foldReduce r8, r9, 0
    strh r3, [r0]
    foldStep r6, r1
    foldReduce r10, r11, 4
    strh r3, [r0, #2]
    adds r0, #4
    cmp r0, r12
    blo 1b
2:  ldr r7, [sp, #44]
    str r1, [r7]
    str r2, [r7, #4]
    add sp, #8
    restoreAllAndReturn
    @ One divisor for both draws of a pair: its d in r10 instead of on the stack.
5:  mov r10, r3
6:  foldStep r1, r6
    foldReduce r8, r9, r10
    strh r3, [r0]
    foldStep r6, r1
    foldReduce r8, r9, r10
    strh r3, [r0, #2]
    adds r0, #4
    cmp r0, r12
    blo 6b
    b 2b
    .balign 4
.LfoldKLo:
    .word 0x4C957F2D
.LfoldKHi:
    .word 0x5851F42D
    .size consoleFoldPairs, . - consoleFoldPairs
