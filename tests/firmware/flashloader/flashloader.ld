/* The flash loader runs from RAM: code, its parameter block, the buffer the debugger fills and
   a stack of its own, above what the test firmware uses of RAM and below the Micro Trace
   Buffer's SRAM a Cortex-M0+ board keeps. What the loader writes lies in pages apart from its
   code: the simulated board's CPU emulator slows down (and keeps bookkeeping for) every store
   that lands beside code it has translated. */
MEMORY
{
  RAM (rwx) : ORIGIN = 0x20004000, LENGTH = 16K
}

ENTRY(FlashInitEntry)

SECTIONS
{
  .text : { *(.text*) *(.rodata*) . = ALIGN(4); } > RAM
  .data : ALIGN(4096) { *(.data*) . = ALIGN(4); } > RAM
  .bss : { *(.bss*) *(COMMON) . = ALIGN(4); } > RAM
  .buffer (NOLOAD) : ALIGN(1024)
  {
    FlashBufferStart = .;
    . += 8K;
    FlashBufferEnd = .;
  } > RAM
  .stack (NOLOAD) : ALIGN(8)
  {
    . += 1K;
    _loaderStackTop = .;
  } > RAM
  /DISCARD/ : { *(.ARM.exidx*) *(.comment) }
}
