@ The LCD refresh's streaming loops, Thumb-1 for the Cortex-M0+. Kept in assembly: compiled, the loops
@ spill to the stack and take longer. The bus is as LcdBus.h sets it up: MASK2 lets MPIN2
@ reach only the data pins (value << 3), MASK0/MASK1 let MPIN0/MPIN1 reach only CD and WR.
    .syntax unified
    .cpu cortex-m0plus
    .thumb
#include "Hardware.h"
#include "ThumbFrame.h"

@ uint32_t consolePushWords(const uint32_t* w, const uint32_t* wend, const uint16_t* palette, uint32_t last)
@ AAPCS: r0 w, r1 wend, r2 palette (256 RGB565 values), r3 last (the palette index on the data pins);
@ returns in r0 the index left on the pins. Saves r4-r10; needs w and wend on a word boundary, the LCD in
@ GRAM write (index 0x22 sent) and the data pins holding palette[last].
@ Pushes the buffer words [w, wend), each pixel as two LCD pixels, WR pulsed through NOT1 (two stores
@ per LCD pixel, the floor of the bus). A word of four pixels in the colour on the data pins goes out
@ as sixteen stores without a test per pixel; in other words each pixel compares its index with the
@ one on the pins and loads the palette only when it changes.
    .section .text.consolePushWords, "ax", %progbits
    .balign 4
    .global consolePushWords
    .type consolePushWords, %function
    .thumb_func
consolePushWords:
    push {r4-r7, lr}
    mov r4, r8
    mov r5, r9
    mov r6, r10
    push {r4-r6}
    mov r8, r1
    mov r10, r3
    lsls r1, r3, #8
    orrs r1, r3
    lsls r7, r1, #16
    orrs r1, r7
    mov r9, r1
    movs r4, #1
    lsls r4, r4, #12
    ldr r5, 9f
    ldr r6, 9f + 4
    b 3f
1:  ldr r1, [r0]
    adds r0, #4
    cmp r1, r9
    bne 4f
    .rept 16
    str r4, [r5]
    .endr
3:  cmp r0, r8
    blo 1b
    mov r0, r10
    pop {r4-r6}
    mov r8, r4
    mov r9, r5
    mov r10, r6
    pop {r4-r7, pc}
4:  .rept 4
    uxtb r7, r1
    lsrs r1, r1, #8
    cmp r7, r10
    beq 5f
    mov r10, r7
    lsls r3, r7, #1
    ldrh r3, [r2, r3]
    lsls r3, r3, #3
    str r3, [r6]
5:  str r4, [r5]
    str r4, [r5]
    str r4, [r5]
    str r4, [r5]
    .endr
    mov r3, r10
    lsls r1, r3, #8
    orrs r1, r3
    lsls r7, r1, #16
    orrs r1, r7
    mov r9, r1
    b 3b
    .balign 4
9:  .word 0xA0002304
    .word 0xA0002188
    .size consolePushWords, . - consolePushWords

@ int consoleWordsDiffer(const uint32_t* a, const uint32_t* b, uint32_t groups)
@ AAPCS: r0 a, r1 b, r2 groups (at least 1); returns in r0 1 if the words [a, a + 4 groups) differ
@ from b's, else 0. Saves r4-r6. Two words from each side per load, in fewer cycles a word than the
@ library's memcmp (the rig's --profile tells them).
    .section .ramfunc.consoleWordsDiffer, "ax", %progbits
    .balign 4
    .global consoleWordsDiffer
    .type consoleWordsDiffer, %function
    .thumb_func
consoleWordsDiffer:
    push {r4-r6, lr}
1:  .rept 2
    ldm r0!, {r3, r4}
    ldm r1!, {r5, r6}
    cmp r3, r5
    bne 2f
    cmp r4, r6
    bne 2f
    .endr
    subs r2, #1
    bne 1b
    movs r0, #0
    pop {r4-r6, pc}
2:  movs r0, #1
    pop {r4-r6, pc}
    .size consoleWordsDiffer, . - consoleWordsDiffer

@ int consolePushChanges(const uint32_t* a, uint32_t* b, const uint16_t* palette, const uint32_t* budget)
@ AAPCS: r0 a (the 110x88 buffer, word-aligned), r1 b (the copy of the frame the GRAM holds), r2 palette
@ (256 RGB565 values), r3 budget (88 words: a row's cost
@ budget); returns in r0 -1 when every change went out, or the first buffer row of the band at whose
@ first change the cost outran its budget (the caller pushes the rest whole). Saves r4-r11; needs the
@ LCD in entry mode AM = 0 with the X window the whole width. Uses 12 bytes of stack below the saves.
@ Compares the buffer a with the copy b, a word at a time, brings the copy up to date and sends what
@ changed as it finds it, by bands of two buffer rows (a band is 55 words): a changed pixel pair goes
@ out with the pair below or above it, as four LCD columns of four data cycles (AM = 0 in a window four
@ LCD rows high), and the copy of the other pair is brought up to date too, so that a cell of the toys'
@ grid is one run. A run goes out where the last one ended without a new address; otherwise the X
@ address and the GRAM index go first. A band's window is set at its first change. A word of the upper
@ row whose two pairs both changed goes out as two cells at once when each is one colour.
@ The bus goes through MPIN0, MPIN1 and MPIN2, masked to CD, WR and the data pins, so that r6, their
@ address, reaches all three and doubles as the low level of CD and WR, and r5 (all ones) is the high
@ level: a data cycle is two stores with nothing to load. r0 and r4 walk a and b (b - a stays r4 - r0).
@ High registers: r8 the last pair of the upper row of the band whose window is set, r9 palette, r10
@ the cost, r11 where the last run ended (as an upper row's pair), r12 the end of the unrolled compare
@ steps, lr minus the band's start, shifted as the X address goes on the pins. Stack: the budget, the
@ band, a pair to come. The buffer's sizes are Hardware.h's (a row a byte-sized immediate).

    @ Estimated costs, in pixels of a run (what one costs: the rig's --profile): a cell's share of the
    @ compare, a run's set-up, and a band's window. The code adds a run's set-up and a cell's share
    @ from one register, so the two are equal.
    .set .LcellCost, 4
    .set .LrunCost, 4
    .set .LbandCost, 4
    .if .LrunCost != .LcellCost
    .error "a run's set-up and a cell's share are added from one register"
    .endif
    @ A data cycle: WR low, then high (the controller latches on the rising edge).
    .macro lcdCycles n
    .rept \n
    str r6, [r6, #4]
    str r5, [r6, #4]
    .endr
    .endm

    @ Register index \ri (on the pins' shift) gets the value in \rv.
    .macro lcdRegister ri, rv
    str \ri, [r6, #8]
    str r6, [r6]
    str r6, [r6, #4]
    str r5, [r6, #4]
    str r5, [r6]
    str \rv, [r6, #8]
    lcdCycles 1
    .endm

    @ The GRAM address at the upper row's pair r1, then the GRAM index; r3 and r7 are lost.
    .macro lcdRunAt
    lsls r7, r1, #4
    add r7, lr
    movs r3, #0x21
    lsls r3, r3, #3
    lcdRegister r3, r7
    adds r3, #8
    str r3, [r6, #8]
    str r6, [r6]
    str r6, [r6, #4]
    str r5, [r6, #4]
    str r5, [r6]
    .endm

    @ The cost of a cell, and of a run's set-up unless the pair r1 is where the last run ended (then
    @ \on); r3 is lost.
    .macro lcdCellCost on
    movs r3, #.LcellCost
    add r10, r3
    cmp r1, r11
    beq \on
    add r10, r3
    .endm

    @ The palette index \r becomes its colour as the data pins take it.
    .macro lcdColour r
    lsls \r, \r, #1
    add \r, r9
    ldrh \r, [\r]
    lsls \r, \r, #3
    .endm

    @ One buffer pixel over the band: indices \ru above, \rl below, both lost.
    .macro lcdColumnPixel ru, rl
    cmp \ru, \rl
    bne 1f
    lcdColour \ru
    str \ru, [r6, #8]
    lcdCycles 8
    b 2f
1:  lcdColour \ru
    lcdColour \rl
    .rept 2
    str \ru, [r6, #8]
    lcdCycles 2
    str \rl, [r6, #8]
    lcdCycles 2
    .endr
2:
    .endm

    @ On to the band that holds the pair r1 + POK_SCREEN_W, or out if the cost so far has outrun its budget; sets
    @ its window: LCD rows 4k to 4k + 3, address row 4k. r1 and r2 are kept, r3 and r7 lost.
    .macro lcdNewBand
    ldr r3, [sp, #4]
    mov r7, r8
1:  adds r3, #1
    adds r7, #2 * POK_SCREEN_W
    cmp r1, r7
    bhi 1b
    mov r8, r7
    str r3, [sp, #4]
    subs r7, #108
    lsls r7, r7, #4
    negs r7, r7
    mov lr, r7
    ldr r7, [sp]
    lsls r3, r3, #3
    ldr r7, [r7, r3]
    cmp r10, r7
    bls 2f
    lsrs r0, r3, #2
    b .Lret
2:  lsls r3, r3, #2
    movs r7, #0x37
    lsls r7, r7, #3
    lcdRegister r7, r3
    subs r7, #8
    adds r3, #24
    lcdRegister r7, r3
    subs r3, #24
    movs r7, #0x20
    lsls r7, r7, #3
    lcdRegister r7, r3
    movs r7, #.LbandCost
    add r10, r7
    .endm

    .macro lcdToScan
    b .Lscan
    .endm

    .macro lcdToHighPair
    ldr r1, [sp, #8]
    adds r1, #2
    lsrs r2, r2, #16
    b .LpairA
    .endm

    @ The pair at r1 of the buffer, its pixels the low half of r2 (kept), then \done.
    .macro lcdPair s, done
.Lpair\s:
    cmp r1, r8
    bhi .LlowerFar\s
    lcdCellCost .LupperLoad\s
    lcdRunAt
.LupperLoad\s:
    movs r3, #POK_SCREEN_W
    ldrh r7, [r1, r3]
    subs r3, r4, r0
    adds r3, #POK_SCREEN_W
    strh r7, [r1, r3]
    uxth r3, r2
.Lcolumns\s:
    @ r1 the upper row's pair, r3 its pixels, r7 those below
    cmp r3, r7
    bne .Lmixed\s
    lsrs r7, r3, #8
    uxtb r3, r3
    cmp r3, r7
    bne .Lsplit\s
    lcdColour r3
    str r3, [r6, #8]
    lcdCycles 16
.Lsent\s:
    adds r1, #2
    mov r11, r1
    \done
.LlowerFar\s:
    b .Llower\s
.Lsplit\s:
    lsls r7, r7, #8
    orrs r3, r7
    movs r7, r3
.Lmixed\s:
    push {r1, r2}
    lsrs r1, r3, #8
    uxtb r3, r3
    lsrs r2, r7, #8
    uxtb r7, r7
    lcdColumnPixel r3, r7
    lcdColumnPixel r1, r2
    pop {r1, r2}
    b .Lsent\s
.Llower\s:
    @ a lower row's pair: the one above it is as shown, or it would have gone out with it
    subs r1, #POK_SCREEN_W
    cmp r1, r8
    bhi .Lband\s
    lcdCellCost .LlowerLoad\s
    lcdRunAt
.LlowerLoad\s:
    ldrh r3, [r1]
    uxth r7, r2
    b .Lcolumns\s
.Lband\s:
    lcdNewBand
    adds r1, #POK_SCREEN_W
    b .Lpair\s
    .endm

    .section .ramfunc.consolePushChanges, "ax", %progbits
    .balign 4
    .global consolePushChanges
    .type consolePushChanges, %function
    .thumb_func
consolePushChanges:
    saveAll
    sub sp, #12
    str r3, [sp]
    movs r7, #1
    negs r7, r7
    str r7, [sp, #4]
    movs r7, r0
    subs r7, #112
    mov r8, r7
    mov r9, r2
    movs r7, #0
    mov r10, r7
    mov r11, r7
    ldr r7, .Lsteps
    adds r7, r0
    mov r12, r7
    movs r4, r1
    ldr r6, .Lmpin
    movs r5, #0
    mvns r5, r5
    b .Lscan
    .balign 4
.Lsteps:
    .word POK_SCREEN_W * POK_SCREEN_H - 48
.Lmpin:
    .word 0xA0002180
.Ldone:
    movs r0, #1
    negs r0, r0
.Lret:
    add sp, #12
    restoreAllAndReturn
.Ltail:
    mov r3, r12
    adds r3, #48
    cmp r0, r3
    bhs .Ldone
    ldr r2, [r0]
    ldr r7, [r4]
    adds r0, #4
    adds r4, #4
    cmp r2, r7
    bne .Lfound1
.Lscan:
    cmp r0, r12
    bhi .Ltail
.Lstep:
    .rept 6
    ldm r0!, {r1, r2}
    ldm r4!, {r3, r7}
    cmp r1, r3
    bne .Lfound0
    cmp r2, r7
    bne .Lfound1
    .endr
    cmp r0, r12
    bls .Lstep
    b .Ltail
.LhighPair:
    adds r1, #2
    lsrs r2, r2, #16
    b .LpairA
.LbothSlow:
    str r1, [sp, #8]
    b .LpairB
.LbothMixed:
    @ the word r11 - 4 as it came to the two cells: r2 its pixels, r7 those below; the address and
    @ the copy are done, and the cost of the first cell
    mov r1, r11
    subs r1, #4
    str r1, [sp, #8]
    uxth r3, r2
    uxth r7, r7
    b .LcolumnsB
.Lfound0:
    @ the word at r0 - 8 differs, r1 new and r3 old; r2 and r7 are the next word's
    cmp r2, r7
    bne 1f
    subs r4, #8
    stm r4!, {r1, r2}
    movs r2, r1
    eors r3, r1
    mov r1, r0
    subs r1, #8
    lsls r7, r3, #16
    beq .LhighPair
    lsrs r3, r3, #16
    bne .LbothPairs
    b .LpairA
1:  @ the next word differs too: it is compared again after this one
    subs r0, #4
    subs r4, #4
    movs r2, r1
    movs r7, r3
.Lfound1:
    @ the word at r0 - 4 differs: r2 new, r7 old
    subs r1, r4, #4
    str r2, [r1]
    eors r7, r2
    subs r1, r0, #4
    @ r1 the word, r2 its pixels, r7 which of them changed
    lsls r3, r7, #16
    beq .LhighPairA
    lsrs r7, r7, #16
    beq .LpairA
.LbothPairs:
    @ both pairs of the word r1 changed, r2 its pixels: two cells if the word is in the upper row
    cmp r1, r8
    bhs .LbothSlow
    lcdCellCost 1f
    lcdRunAt
1:  movs r3, #POK_SCREEN_W
    adds r3, r1
    adds r1, #4
    mov r11, r1
    ldrh r7, [r3]
    ldrh r1, [r3, #2]
    adds r3, r4
    subs r3, r0
    strh r7, [r3]
    strh r1, [r3, #2]
    lsls r1, r1, #16
    orrs r7, r1
    cmp r7, r2
    bne .LbothMixed
    rev16 r3, r2
    cmp r3, r2
    bne .LbothMixed
    @ each cell one colour
    movs r3, #.LcellCost
    add r10, r3
    uxtb r3, r2
    lcdColour r3
    str r3, [r6, #8]
    lcdCycles 16
    lsls r3, r2, #8
    lsrs r3, r3, #24
    lcdColour r3
    str r3, [r6, #8]
    lcdCycles 16
    b .Lscan
.LhighPairA:
    adds r1, #2
    lsrs r2, r2, #16
    lcdPair A, lcdToScan
    lcdPair B, lcdToHighPair
    .size consolePushChanges, . - consolePushChanges
