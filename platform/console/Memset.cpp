// memset for the Cortex-M0+, in place of the C library's: every frame clears the 9,680-byte screen
// buffer, and the library's loop stores a word at a time where STM stores six. Its section puts
// it in SRAM. Built into each image as an object (beside the start-up), so the library's own is never
// pulled in; in assembly at file scope so that the compiler cannot turn its loops back into a call.
//
// void* memset(void* s, int c, size_t n): AAPCS, returns s. Bytes up to a word boundary, then 48 and
// 24 bytes a step with STM, then words, then bytes.
asm(R"(
    .pushsection .ramfunc.memset, "ax", %progbits
    .balign 4
    .global memset
    .type memset, %function
    .thumb_func
memset:
    push {r0, r4-r7, lr}
    uxtb r1, r1
    cmp r2, #8
    blo 7f
1:  lsls r3, r0, #30
    beq 2f
    strb r1, [r0]
    adds r0, #1
    subs r2, #1
    b 1b
2:  lsls r3, r1, #8
    orrs r1, r3
    lsls r3, r1, #16
    orrs r1, r3
    movs r3, r1
    movs r4, r1
    movs r5, r1
    movs r6, r1
    movs r7, r1
    subs r2, #48
    blo 4f
3:  stm r0!, {r1, r3-r7}
    stm r0!, {r1, r3-r7}
    subs r2, #48
    bhs 3b
4:  adds r2, #24
    blo 5f
    stm r0!, {r1, r3-r7}
    subs r2, #24
5:  adds r2, #20
    blo 6f
51: str r1, [r0]
    adds r0, #4
    subs r2, #4
    bhs 51b
6:  adds r2, #4
7:  cmp r2, #0
    beq 9f
8:  strb r1, [r0]
    adds r0, #1
    subs r2, #1
    bne 8b
9:  pop {r0, r4-r7, pc}
    .size memset, . - memset
    .popsection
)");
