@ Draws of the C library generator reduced by two divisors in turn, Thumb-1 for the Cortex-M0+: the
@ state stays in registers for the whole run and each draw is newlib's step (ConsoleRand.h) and one
@ reciprocal reduction (RandomModulus.h), the same arithmetic with nothing spilled.
    .syntax unified
    .cpu cortex-m0plus
    .thumb

@ void consoleRemainderPairs(uint16_t* out, uint32_t pairs, const Modulus* a, const Modulus* b,
@                            console_rand::State* s)
@ AAPCS: r0 out, r1 pairs, r2 a, r3 b, [sp] s. For each pair: out[0] = rand() % a->d, out[1] =
@ rand() % b->d, then out += 2; the state s advances by 2 * pairs draws. Needs 2 <= d and results that
@ fit 16 bits; a Modulus is {d, m, shift} (words), a State {lo, hi}. Saves r4-r11.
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
    push {r4-r7, lr}
    mov r4, r8
    mov r5, r9
    mov r6, r10
    mov r7, r11
    push {r4-r7}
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
    pop {r4-r7}
    mov r8, r4
    mov r9, r5
    mov r10, r6
    mov r11, r7
    pop {r4-r7, pc}
    .balign 4
.LkLo:
    .word 0x4C957F2D        @ 6364136223846793005, low word
.LkHi:
    .word 0x5851F42D        @ and high word
    .size consoleRemainderPairs, . - consoleRemainderPairs
