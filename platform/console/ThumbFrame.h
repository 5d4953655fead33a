@ The frame of the board's assembly routines that use every register: r4-r11 and lr saved, nine words
@ (r8-r11 go through r4-r7, which Thumb-1 can push). Included by the .S files through the preprocessor.
    .macro saveAll
    push {r4-r7, lr}
    mov r4, r8
    mov r5, r9
    mov r6, r10
    mov r7, r11
    push {r4-r7}
    .endm

    @ The reverse, returning to the caller.
    .macro restoreAllAndReturn
    pop {r4-r7}
    mov r8, r4
    mov r9, r5
    mov r10, r6
    mov r11, r7
    pop {r4-r7, pc}
    .endm
