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
  .data : { _dataStart = .; *(.data*) . = ALIGN(4); _dataEnd = .; } > RAM AT > FLASH
  _dataLoad = LOADADDR(.data);
  .bss (NOLOAD) : { _bssStart = .; *(.bss*) *(COMMON) . = ALIGN(4); _bssEnd = .; } > RAM
  /DISCARD/ : { *(.ARM.exidx*) *(.comment) }
}
