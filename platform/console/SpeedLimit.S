@ The grain bed's speed limit (limitGrainSpeed), Thumb-1 for the Cortex-M0+: the same
@ integer route, v2 to float, its square root by the seed table and two Newton steps, both quotients
@ by the reciprocal table, with every value in a register.
    .syntax unified
    .cpu cortex-m0plus
    .thumb
#include "ThumbFrame.h"

@ void consoleLimitSpeed(Grain* g, uint32_t v2, const RootSeed* roots, const uint16_t* reciprocals)
@ AAPCS: r0 g ({x, y: words; vx, vy: halfwords}), r1 v2 = vx^2 + vy^2, 65536 < v2 <= 2^31; r2 the
@ root seeds ({g, r} halfwords, 256 of them), r3 floor(2^24 / (i + 257)) for i = 0 .. 255. Saves r4-r7.

    @ r1 = q = floor(512 |c| 2^shift / m) with the sign of c, for c in r1, shift r5, m in x, the
    @ reciprocal r6; r2-r4 work.
    .macro quotient g, x
    movs r2, r1
    bpl 1f
    negs r2, r1
1:  lsls r2, r5             @ a
    lsrs r3, r2, #8
    muls r3, r6, r3
    lsrs r3, r3, #22        @ q, at most three short
    lsls r2, r2, #9         @ 512 a - q m is below 4m: exact although 512 a is not
    movs r4, r3
    muls r4, \x, r4
    subs r2, r4
    cmp r2, \x
    bhs 3f
2:  cmp r1, #0
    bpl 4f
    negs r3, r3
4:  movs r1, r3
    b 5f
3:  subs r2, \x
    adds r3, #1
    cmp r2, \x
    bhs 3b
    b 2b
5:
    .endm

    @ The limit of grain g at speed squared r1 > 65536 (r2 the root seeds, r3 the reciprocals): its
    @ components replaced, then the macro `tail`. g and x are r0 and r7, either way round; every low
    @ register but g is used.
    .macro limit g, x, tail
    @ E, v2's exponent: 16 .. 18 at the limit's usual speeds, counted up; larger ones halved.
    movs r4, #16
    lsrs r5, r1, #19
    bne .Lhalving\@
    lsrs r5, r1, #17
    beq .Lexact\@
    adds r4, #1
    lsrs r5, r5, #1
    beq .Lexact\@
    adds r4, #1
    b .Lexact\@
.Lhalving\@:
    lsrs r5, r1, #16
    cmp r5, #255
    bls 1f
    adds r4, #8
    lsrs r5, r5, #8
1:  cmp r5, #15
    bls 2f
    adds r4, #4
    lsrs r5, r5, #4
2:  cmp r5, #3
    bls 3f
    adds r4, #2
    lsrs r5, r5, #2
3:  cmp r5, #1
    bls .Lexact\@
    adds r4, #1
.Lexact\@:
    @ M, v2's 24-bit significand: v2 itself shifted below 2^24, rounded to nearest, ties to even, above.
    movs r5, r4
    subs r5, #23
    bhi .Lround\@
    negs r5, r5
    lsls r1, r5
.Lroot\@:                     @ r1 = M, r4 = E
    movs r5, #1
    ands r5, r4             @ E odd
    lsls r6, r1, #9
    lsrs r6, r6, #25        @ the 7 bits below M's leading one
    lsls \x, r5, #7
    orrs r6, \x
    lsls r6, r6, #2
    ldr r6, [r2, r6]        @ g | r << 16
    adds r5, #7
    lsls r1, r5             @ top = N / 2^16
    uxth \x, r6             @ the seed
    lsrs r6, r6, #16        @ r
    movs r2, \x
    muls r2, \x, r2
    subs r5, r1, r2         @ top - g^2
    asrs r5, r5, #9
    muls r5, r6, r5
    asrs r5, r5, #14
    lsls \x, \x, #8
    adds \x, r5             @ x, within 40
    lsls r1, r1, #16        @ N mod 2^32
    movs r2, \x
    muls r2, \x, r2
    subs r5, r1, r2
    asrs r5, r5, #16
    muls r5, r6, r5
    asrs r5, r5, #23
    adds \x, r5             @ x, within 2
    movs r2, \x
    muls r2, \x, r2
    subs r1, r2             @ d = N - x^2, exact in 32 bits
    bmi .Lbelow\@
.Labove\@:
    lsls r2, \x, #1
    cmp r1, r2
    bgt .Lup\@
    cmp r1, \x
    ble 1f
    adds \x, #1             @ nearest; x stays below 2^24 since N < 2^48 - 2^24
1:
    @ v = x 2^(E/2 - 23): each component becomes floor(512 |c| 2^(22 - E/2) / x) with its sign.
    lsrs r4, r4, #1
    movs r5, #22
    subs r5, r4             @ shift
    lsrs r6, \x, #15
    subs r6, #255
    subs r6, #1
    lsls r6, r6, #1
    ldrh r6, [r3, r6]       @ the reciprocal of x's top nine bits
    movs r1, #8
    ldrsh r1, [\g, r1]
    quotient \g, \x
    strh r1, [\g, #8]
    movs r1, #10
    ldrsh r1, [\g, r1]
    quotient \g, \x
    strh r1, [\g, #10]
    \tail

.Lbelow\@:                    @ while d < 0: --x, d += 2x + 1
    subs \x, #1
    lsls r2, \x, #1
    adds r2, #1
    adds r1, r2
    bmi .Lbelow\@
    b .Labove\@
.Lup\@:                       @ d > 2x: d -= 2x + 1, ++x
    subs r1, r2
    subs r1, #1
    adds \x, #1
    b .Labove\@

.Lround\@:                    @ r5 = E - 23 = s: (v2 + 2^(s-1) - 1 + bit s of v2) >> s
    movs r6, r1
    lsrs r6, r5
    movs \x, #1
    ands \x, r6
    adds \x, r1
    movs r6, #1
    lsls r6, r5
    lsrs r6, r6, #1
    subs r6, #1
    adds \x, r6
    lsrs \x, r5
    movs r1, \x
    lsrs r6, \x, #24
    beq .Lroot\@
    adds r4, #1             @ carried out: the next power of two
    lsrs r1, r1, #1
    b .Lroot\@
    .endm

    .macro limitReturn
    pop {r4-r7, pc}
    .endm

    .macro velocitiesOn
    mov r6, lr
    b .Lvon
    .endm

    .section .text.consoleLimitSpeed,"ax",%progbits
    .global consoleLimitSpeed
    .type consoleLimitSpeed, %function
    .thumb_func
    .align 2
consoleLimitSpeed:
    push {r4-r7, lr}
    limit r0, r7, limitReturn
    .size consoleLimitSpeed, . - consoleLimitSpeed

@ void grainSpeedLoop(Grain* g, Grain* end, const uint16_t* jitter, const GrainSpeedUp* s)
@ AAPCS: r0 g, r1 end, r2 jitter (two draws a grain, word-aligned), r3 s ({ax, ay, roots, reciprocals},
@ words). For each grain: vx += ax + jitter[0], vy += ay + jitter[1], each to 16 bits, then the limit
@ when vx^2 + vy^2 > 65536. Saves r4-r11.
@ Registers in the loop: r7 g, r6 jitter, r8 end, r9 ax, r10 ay, r11 s, r12 65536; r0-r5 work; the
@ limit takes the other seven low ones, with the jitter aside in lr.
    .section .ramfunc.grainSpeedLoop,"ax",%progbits
    .global grainSpeedLoop
    .type grainSpeedLoop, %function
    .thumb_func
    .align 2
grainSpeedLoop:
    saveAll
    movs r7, r0
    movs r6, r2
    mov r8, r1
    mov r11, r3
    ldr r4, [r3, #0]
    mov r9, r4
    ldr r4, [r3, #4]
    mov r10, r4
    movs r4, #1
    lsls r4, r4, #16
    mov r12, r4
    cmp r7, r8
    beq .Lvdone
.Lvnext:
    @ Halfwords added whole, the draws as one word: the low 16 bits of the sums are the same.
    ldm r6!, {r2}           @ jitter[0] | jitter[1] << 16
    ldrh r0, [r7, #8]
    adds r0, r2
    add r0, r9
    sxth r0, r0
    strh r0, [r7, #8]
    ldrh r1, [r7, #10]
    lsrs r2, r2, #16
    adds r1, r2
    add r1, r10
    sxth r1, r1
    strh r1, [r7, #10]
    muls r0, r0, r0
    muls r1, r1, r1
    adds r1, r0
    cmp r1, r12
    bhi .Lvlimit
.Lvon:
    adds r7, #12
    cmp r7, r8
    bne .Lvnext
.Lvdone:
    restoreAllAndReturn
.Lvlimit:
    mov lr, r6
    mov r2, r11
    ldr r3, [r2, #12]
    ldr r2, [r2, #8]
    limit r7, r0, velocitiesOn
    .size grainSpeedLoop, . - grainSpeedLoop
