/* LPC11U68: 256 KiB flash at 0, 32 KiB main SRAM at 0x10000000. SRAM1 and USB SRAM stay unused (and
   unclocked). The heap grows up from the end of .bss to the stack reserve at the top of SRAM. */
MEMORY
{
    FLASH (rx)  : ORIGIN = 0x00000000, LENGTH = 256K
    RAM   (rwx) : ORIGIN = 0x10000000, LENGTH = 32K
}

ENTRY(Reset_Handler)

/* Room kept for the stack; the deepest stack the toys reach is a few hundred bytes. */
__stack_size = DEFINED(__stack_size) ? __stack_size : 2K;
__stack_top = ORIGIN(RAM) + LENGTH(RAM);
__stack_limit = __stack_top - __stack_size;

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
    ASSERT(__heap_start <= __stack_limit, "static RAM and the stack reserve do not fit in 32 KiB")
}
