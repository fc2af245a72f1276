/* Test firmware layout: vector table and code in flash, data and stack in RAM. */
MEMORY
{
  FLASH (rx)  : ORIGIN = 0x08000000, LENGTH = 256K
  RAM   (rwx) : ORIGIN = 0x20000000, LENGTH = 64K
}

ENTRY(ResetHandler)
_stackTop = ORIGIN(RAM) + LENGTH(RAM);

SECTIONS
{
  .isr_vector : { KEEP(*(.isr_vector)) } > FLASH
  .text : { *(.text*) *(.rodata*) . = ALIGN(4); } > FLASH
  /* Code that runs from RAM comes first in RAM, in 1 KiB blocks of its own: the simulated board's
     CPU emulator slows down every data write that lands beside code it has translated. The data
     follow it in both places, so the one copy moves both. */
  .ramcode : { _dataStart = .; *(.ramcode*) . = ALIGN(1024); } > RAM AT > FLASH
  .data : { *(.data*) . = ALIGN(4); _dataEnd = .; } > RAM AT > FLASH
  _dataLoad = LOADADDR(.ramcode);
  .bss (NOLOAD) : { _bssStart = .; *(.bss*) *(COMMON) . = ALIGN(4); _bssEnd = .; } > RAM
  /DISCARD/ : { *(.ARM.exidx*) *(.comment) }
}
