/* LPC11U68: 256 KiB flash at 0, 32 KiB main SRAM at 0x10000000, 2 KiB SRAM1 and 2 KiB USB SRAM (the
   start-up clocks both before it copies code into them). The stack sits at the bottom of main SRAM and
   grows down towards 0x10000000, below which nothing is mapped: a stack that overflows faults there
   instead of running into .bss. Code and data copied in, .data and .bss lie above it; the heap grows up
   from the end of .bss to the top of SRAM. */
MEMORY
{
    FLASH  (rx)  : ORIGIN = 0x00000000, LENGTH = 256K
    RAM    (rwx) : ORIGIN = 0x10000000, LENGTH = 32K
    SRAM1  (rwx) : ORIGIN = 0x20000000, LENGTH = 2K
    USBRAM (rwx) : ORIGIN = 0x20004000, LENGTH = 2K
}

ENTRY(Reset_Handler)

/* Room kept for the stack; the deepest stack the toys reach is about 1.2 KiB. */
__stack_size = DEFINED(__stack_size) ? __stack_size : 2K;
__stack_limit = ORIGIN(RAM);
__stack_top = __stack_limit + __stack_size;
__heap_end = ORIGIN(RAM) + LENGTH(RAM);

SECTIONS
{
    /* The vector table, the version text, and at 0x2FC the code-read protection word: 0xFFFFFFFF, no
       protection. Four values there lock out the debugger or the ISP bootloader, some for good; no
       code or data may land on it (image.py refuses an image that carries one of them). */
    .isr_vector : ALIGN(4)
    {
        KEEP(*(.isr_vector))
        KEEP(*(.version))
        ASSERT(. <= 0x2FC, "the vector table and the version text reach the CRP word");
        FILL(0xFF);
        . = 0x2FC;
        LONG(0xFFFFFFFF)
    } > FLASH

    /* Code that runs every frame, and the tables it reads, run from SRAM: at 48 MHz every flash access
       takes three clocks, SRAM one. The start-up copies these three sections in. Each takes the board's
       own code that asks for it by section name (.ramfunc.*, .sram1.*, .usbram.*) and what the image's
       placement puts there: the board's rules and the toy's own, by name (pokitto_executable(), which
       writes the three included files). They come before .text because an input section goes to the
       first output section that names it. A call between flash, main SRAM and the two small SRAMs is
       beyond a BL's reach and goes through a veneer the linker adds (a few cycles), so what calls per
       grain sits with what it calls (SRAM1 and USB SRAM are 16 KiB apart). */

    /* The stack, first in main SRAM: the sections below follow it there. */
    .stack (NOLOAD) : ALIGN(8)
    {
        . += __stack_size;
    } > RAM
    ASSERT(ADDR(.stack) == __stack_limit && SIZEOF(.stack) == __stack_size, "the stack is not at the bottom of SRAM0")

    .ramfunc : ALIGN(4)
    {
        *(.ramfunc .ramfunc.*)
        INCLUDE sram0.ld
        . = ALIGN(4);
    } > RAM AT > FLASH
    __ramfunc_start = ADDR(.ramfunc);
    __ramfunc_end = ADDR(.ramfunc) + SIZEOF(.ramfunc);
    __ramfunc_load = LOADADDR(.ramfunc);

    .sram1 : ALIGN(4)
    {
        *(.sram1 .sram1.*)
        INCLUDE sram1.ld
        . = ALIGN(4);
    } > SRAM1 AT > FLASH
    __sram1_start = ADDR(.sram1);
    __sram1_end = ADDR(.sram1) + SIZEOF(.sram1);
    __sram1_load = LOADADDR(.sram1);

    .usbram : ALIGN(4)
    {
        *(.usbram .usbram.*)
        INCLUDE usb_sram.ld
        . = ALIGN(4);
    } > USBRAM AT > FLASH
    __usbram_start = ADDR(.usbram);
    __usbram_end = ADDR(.usbram) + SIZEOF(.usbram);
    __usbram_load = LOADADDR(.usbram);

    /* The start-up copies whole words, veneers included. */
    ASSERT(SIZEOF(.ramfunc) % 4 == 0 && SIZEOF(.sram1) % 4 == 0 && SIZEOF(.usbram) % 4 == 0,
           "code for SRAM does not end on a word boundary")

    .text : ALIGN(4)
    {
        *(.text .text.*)
        *(.rodata .rodata.*)
        . = ALIGN(4);
        __preinit_array_start = .;
        KEEP(*(.preinit_array))
        __preinit_array_end = .;
        __init_array_start = .;
        KEEP(*(SORT(.init_array.*)))
        KEEP(*(.init_array))
        __init_array_end = .;
        . = ALIGN(4);
    } > FLASH

    /* The firmware never ends: destructors and unwind tables are dead weight. */
    /DISCARD/ :
    {
        *(.fini_array .fini_array.*)
        *(.ARM.exidx .ARM.exidx.* .ARM.extab .ARM.extab.*)
        *(.eh_frame)
    }

    .data : ALIGN(4)
    {
        __data_start = .;
        *(.data .data.*)
        . = ALIGN(4);
        __data_end = .;
    } > RAM AT > FLASH
    __data_load = LOADADDR(.data);

    .bss (NOLOAD) : ALIGN(4)
    {
        __bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        . = ALIGN(4);
        __bss_end = .;
    } > RAM

    __heap_start = ALIGN(__bss_end, 8);
    ASSERT(__heap_start <= __heap_end, "the stack reserve and static RAM do not fit in 32 KiB")
}
