/* The memory of a Brellix DOS program: one 64 KB segment, the image at offset 100h after the
   PSP, then .bss, the heap, and the stack at the top. The image (what objcopy writes out) is
   everything up to the end of .data. */
OUTPUT_FORMAT(elf32-i386)
ENTRY(_start)

SECTIONS
{
  . = 0x100;
  .text : { KEEP(*(.start)) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .init_array : {
    __init_array_start = .;
    KEEP(*(SORT(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
  }
  .data : { *(.data .data.*) }
  __image_end = .;
  .bss (NOLOAD) : { __bss_start = .; *(.bss .bss.*) *(COMMON) __bss_end = .; }
  __heap_start = ALIGN(16);
  __stack_top = 0xFFF0;
  __stack_size = 0x2000;
  __heap_end = __stack_top - __stack_size;
  ASSERT(__heap_start + 0x2000 <= __heap_end, "the program leaves too little room for its heap")
  /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) *(.fini_array*) *(.dtors*) }
}
