/* The flash loader runs from RAM: code, its parameter block, the buffer the debugger fills and
   a stack of its own, all below the Micro Trace Buffer's SRAM a Cortex-M0+ board keeps. */
MEMORY
{
  RAM (rwx) : ORIGIN = 0x20000000, LENGTH = 32K
}

ENTRY(FlashInitEntry)

SECTIONS
{
  .text : { *(.text*) *(.rodata*) . = ALIGN(4); } > RAM
  .data : { *(.data*) . = ALIGN(4); } > RAM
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
