/* The toy's own code and static data (its objects, the SDK layer and the libraries it links) gathered between known
   symbols: the player copies the data whole, and tells the toy's heap blocks by the code that takes them. The default script places everything else. */
SECTIONS {
  .toy_text : {
    __toy_text_start = .;
    *_app.dir/*(.text .text.*)
    *libpokitto_sdk.a:*(.text .text.*)
    *libGrainBed.a:*(.text .text.*)
    *libAccelLink.a:*(.text .text.*)
    __toy_text_end = .;
  }
} INSERT BEFORE .text;
SECTIONS {
  .toy_data : {
    __toy_data_start = .;
    *_app.dir/*(.data .data.* .gnu.linkonce.d.*)
    *libpokitto_sdk.a:*(.data .data.* .gnu.linkonce.d.*)
    *libGrainBed.a:*(.data .data.* .gnu.linkonce.d.*)
    *libAccelLink.a:*(.data .data.* .gnu.linkonce.d.*)
    __toy_data_end = .;
  }
} INSERT AFTER .data;
SECTIONS {
  .toy_bss (NOLOAD) : {
    __toy_bss_start = .;
    *_app.dir/*(.bss .bss.* .gnu.linkonce.b.*)
    *libpokitto_sdk.a:*(.bss .bss.* .gnu.linkonce.b.*)
    *libGrainBed.a:*(.bss .bss.* .gnu.linkonce.b.*)
    *libAccelLink.a:*(.bss .bss.* .gnu.linkonce.b.*)
    __toy_bss_end = .;
  }
} INSERT BEFORE .bss;
