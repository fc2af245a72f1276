@ A small program for the decoder's tests: Thumb functions that call each other, branch,
@ load literals and return, and one ARM function reached by BLX.
    .syntax unified
    .text

    .arm
    .global vectors
vectors:
    b       arm_entry
    .word   0, 0, 0, 0, 0, 0, 0

    .global arm_entry
    .type   arm_entry, %function
arm_entry:
    push    {r4, lr}
    blx     thumb_main
    pop     {r4, pc}

    .thumb
    .global thumb_main
    .type   thumb_main, %function
    .thumb_func
thumb_main:
    push    {r4, r5, lr}
    movs    r4, #0
    ldr     r5, =0x12345678
loop:
    adds    r4, r4, #1
    bl      thumb_leaf
    cmp     r4, #10
    bne     loop
    blx     arm_helper
    beq     done
    b       far_away
done:
    pop     {r4, r5, pc}
    .ltorg

    .global thumb_leaf
    .type   thumb_leaf, %function
    .thumb_func
thumb_leaf:
    lsls    r0, r0, #1
    adds    r1, r0, #0
    bx      lr

    .arm
    .global arm_helper
    .type   arm_helper, %function
arm_helper:
    mov     r0, #1
    bx      lr

    .thumb
    .global far_away
    .type   far_away, %function
    .thumb_func
far_away:
    adds    r0, r0, #2
    b       far_away
