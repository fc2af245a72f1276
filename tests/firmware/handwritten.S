/* A routine written by hand in assembly, as start-up code and library routines often are: its
 * symbol has a type but no size, and it is assembled without debug information. The main loop of
 * the firmware built with ZEL_HAND_ROUTINE calls it on every pass with the pass's count.
 *
 * On every call each of its compare-and-branch instructions goes the same way: the first two fall
 * through, the last two branch. Its IT blocks hold 16-bit instructions, whose encodings outside a
 * block are the flag-setting forms, and a return; which of them pass their condition follows the
 * count's low three bits. */
    .syntax unified
    .cpu cortex-m4
    .thumb
    .text
    .global HandStep
    .type HandStep, %function
HandStep:                       @ r0: the count; answers a small number made of it
    movs    r2, #3
    movs    r1, #0
    cbz     r2, 2f              @ r2 is 3: falls through
    cbnz    r1, 2f              @ r1 is 0: falls through
    cbz     r1, 1f              @ branches
    movs    r2, #0
1:  cbnz    r2, 3f              @ branches
2:  movs    r0, #0
    bx      lr
3:  and     r1, r0, #7
    cmp     r1, r2
    ite     ls
    addls   r1, r1, r2
    subhi   r1, r1, r2
    cmp     r1, #4
    it      hi
    bxhi    lr                  @ answers the count
    mov     r0, r1
    bx      lr

/* Not called: a routine whose word load ends in a halfword that reads as an IT instruction
 * (0xBF06, "itte eq"), so that the instructions after the load read as a block's to a
 * disassembler that does not know where the load begins. */
    .global HandField
    .type HandField, %function
HandField:                      @ r0: a record; answers its word at 0xF06 plus 4
    push.w  {r11}
    ldr.w   r11, [r0, #0xF06]
    movs    r0, #4
    add     r0, r0, r11
    pop.w   {r11}
    bx      lr
