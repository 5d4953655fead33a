#!/usr/bin/env python3
"""Post-link steps of a console image: checks of NAME.bin (vector table, code-read protection word)
and the LPC boot checksum in vector word 7, and the size report. Symbols come from the toolchain's nm.
Heap and stack use are measured by running the image in the console rig, when the rig has been built."""
import argparse
import os
import re
import struct
import subprocess
import sys



def memory_map(script=os.path.join(os.path.dirname(os.path.abspath(__file__)), 'lpc11u68.ld')):
    """The chip's memories, {NAME: (origin, length)}, from the MEMORY block of the linker script that
    defines them (lpc11u68.ld), so that the report and its checks cannot differ from the link."""
    regions = {}
    text = open(script, encoding='utf-8').read()
    for m in re.finditer(r'^\s*(\w+)\s*\([a-z]+\)\s*:\s*ORIGIN\s*=\s*(0x[0-9A-Fa-f]+|\d+)\s*,'
                         r'\s*LENGTH\s*=\s*(\d+)([KM]?)', text, re.M):
        unit = {'': 1, 'K': 1024, 'M': 1024 * 1024}[m.group(4)]
        regions[m.group(1)] = (int(m.group(2), 0), int(m.group(3)) * unit)
    missing = {'FLASH', 'RAM', 'SRAM1', 'USBRAM'} - set(regions)
    if missing:
        sys.exit(f'image.py: {script} defines no {", ".join(sorted(missing))} in its MEMORY block')
    return regions


MEMORY = memory_map()
FLASH_SIZE = MEMORY['FLASH'][1]
RAM_BASE, RAM_SIZE = MEMORY['RAM']
CRP_OFFSET = 0x2FC
# Code-read protection levels 1 to 3 and no-ISP: each locks out the debugger or the ISP bootloader,
# level 3 for good.
CRP_LOCKS = {0x12345678: 'CRP1', 0x87654321: 'CRP2', 0x43218765: 'CRP3', 0x4E697370: 'NO_ISP'}
VERSION_OFFSET = 0xC0  # the version text follows the 48-word vector table


def fail(message):
    sys.exit(f'image.py: {message}')


def check_image(path, image):
    """Refuses a raw image the chip would not boot, or one that would lock the chip."""
    if len(image) < CRP_OFFSET + 4:
        fail(f'{path}: {len(image)} B, too short to hold the vector table and the CRP word at {CRP_OFFSET:#x}')
    if len(image) > FLASH_SIZE:
        fail(f'{path}: {len(image)} B, larger than the {FLASH_SIZE} B of flash')
    sp, reset = struct.unpack_from('<2I', image, 0)
    if not RAM_BASE < sp <= RAM_BASE + RAM_SIZE:
        fail(f'{path}: initial stack pointer {sp:#010x} outside SRAM0')
    if not reset & 1 or reset >= len(image):
        fail(f'{path}: reset vector {reset:#010x} is not Thumb code inside the image')
    crp, = struct.unpack_from('<I', image, CRP_OFFSET)
    if crp in CRP_LOCKS:
        fail(f'{path}: the word at {CRP_OFFSET:#x} is {crp:#010x}, code-read protection {CRP_LOCKS[crp]}; '
             'flashed, it would lock out the debugger or the ISP bootloader. Refused')


def finish(path):
    image = bytearray(open(path, 'rb').read())
    try:
        check_image(path, image)
    except SystemExit:
        os.remove(path)  # nothing that could lock a chip stays behind to be flashed
        raise
    # The boot ROM starts user code only when the first eight words add up to 0.
    words = struct.unpack_from('<7I', image, 0)
    struct.pack_into('<I', image, 28, (-sum(words)) & 0xFFFFFFFF)
    open(path, 'wb').write(image)


def symbols(nm, elf):
    out = subprocess.run([nm, '-P', elf], capture_output=True, text=True)
    if out.returncode != 0:
        fail(f'{nm} failed on {elf}: {out.stderr.strip()}')
    table = {}
    for line in out.stdout.splitlines():
        fields = line.split()
        if len(fields) >= 3:
            table[fields[0]] = int(fields[2], 16)
    return table


# The output sections in each RAM, by the names of lpc11u68.ld.
RAM_OF_SECTION = {'.ramfunc': 'SRAM0', '.data': 'SRAM0', '.bss': 'SRAM0', '.sram1': 'SRAM1', '.usbram': 'USB SRAM'}
RAMS = ('SRAM0', 'SRAM1', 'USB SRAM')


def object_name(path):
    """A short name for an input file of the map: the archive and its member, or the source."""
    path = path.strip()
    if path == 'linker stubs':
        return '(veneers)'
    if '(' in path and path.endswith(')'):
        archive, member = path[:-1].split('(', 1)
        return f'{os.path.basename(archive)}({re.sub(r"[.](obj|o)$", "", member)})'
    if '.dir/' in path:
        target, rest = path.split('.dir/', 1)
        rest = re.sub(r'^(__/)+', '', rest)
        return f'{os.path.basename(target)}: {re.sub(r"[.](obj|o)$", "", rest)}'
    return os.path.basename(path)


def ram_by_object(map_path):
    """{object: {ram: bytes}} from the linker map: every input section the linker put in a RAM."""
    uses = {}
    ram = None
    pending = None
    entry = re.compile(r'^ (\S+)?\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)(?:\s+(.*))?$')
    try:
        lines = open(map_path, encoding='latin-1').readlines()
    except OSError as e:
        fail(f'cannot read the map {map_path}: {e.strerror}')
    for line in lines:
        line = line.rstrip('\n')
        if line and not line[0].isspace():
            ram = RAM_OF_SECTION.get(line.split()[0])
            pending = None
            continue
        if ram is None:
            continue
        m = entry.match(line)
        if m and (m.group(1) or pending):
            name = m.group(1) or pending
            pending = None
            size = int(m.group(3), 16)
            if size == 0:
                continue
            if name == '*fill*':
                owner = '(alignment)'
            elif m.group(4) and not m.group(4).startswith('load address'):
                owner = object_name(m.group(4))
            else:
                continue
            uses.setdefault(owner, dict.fromkeys(RAMS, 0))[ram] += size
        elif re.match(r'^ [.]\S+$', line):
            pending = line.strip()  # the address, size and file follow on the next line
        else:
            pending = None
    return uses


def print_ram_by_object(name, map_path, sym):
    uses = ram_by_object(map_path)
    totals = [sum(by[r] for by in uses.values()) for r in RAMS]
    # Every byte of the three is some object's, or the map was misread.
    want = [sum(sym[f'__{s}_end'] - sym[f'__{s}_start'] for s in ('ramfunc', 'data', 'bss')),
            sym['__sram1_end'] - sym['__sram1_start'],
            sym['__usbram_end'] - sym['__usbram_start']]
    if totals != want:
        fail(f'{map_path}: the objects add up to {totals} B of {", ".join(RAMS)}, the sections to {want}')
    print(f'{name}: RAM by object, in bytes (SRAM0: code copied in, .data and .bss; the heap and stack come on top)')
    print(f'{name}:   {"object":<52}{"SRAM0":>7}{"SRAM1":>7}{"USB SRAM":>10}')
    for owner, by in sorted(uses.items(), key=lambda kv: (-sum(kv[1].values()), kv[0])):
        print(f'{name}:   {owner:<52}' + ''.join(f'{by[r]:>{w}}' for r, w in zip(RAMS, (7, 7, 10))))
    print(f'{name}:   {"total":<52}' + ''.join(f'{t:>{w}}' for t, w in zip(totals, (7, 7, 10))))


def version_text(image):
    end = image.find(b'\0', VERSION_OFFSET, CRP_OFFSET)
    text = image[VERSION_OFFSET:end].decode('latin-1') if end > VERSION_OFFSET else ''
    return text if text.isascii() and text.isprintable() else None


def report(args):
    image = open(args.bin, 'rb').read()
    check_image(args.bin, image)
    if sum(struct.unpack_from('<8I', image, 0)) & 0xFFFFFFFF:
        fail(f'{args.bin}: the boot checksum is missing')
    sym = symbols(args.nm, args.elf)
    missing = [s for s in ('__heap_start', '__heap_end', '__stack_top', '__stack_limit') if s not in sym]
    if missing:
        fail(f'{args.elf}: no symbol {", ".join(missing)}')
    flash = len(image)
    # The stack at the bottom of SRAM0, then code and data copied in, .data and .bss, then the heap.
    stack_reserve = sym['__stack_top'] - sym['__stack_limit']
    static_ram = sym['__heap_start'] - sym['__stack_top']
    heap_room = sym['__heap_end'] - sym['__heap_start']
    name = os.path.splitext(os.path.basename(args.elf))[0]

    def pct(n, total):
        return f'{100.0 * n / total:5.1f} %'

    print(f'{name}: version    {version_text(image) or "(none found at 0xc0)"}')
    print(f'{name}: flash      {flash:7d} B of {FLASH_SIZE} ({pct(flash, FLASH_SIZE)})')
    # The sections' own bytes, as the table by object adds them up; the heap starts aligned after them.
    sections = sum(sym[f'__{s}_end'] - sym[f'__{s}_start'] for s in ('ramfunc', 'data', 'bss') if f'__{s}_start' in sym)
    padding = static_ram - sections if sections else 0
    print(f'{name}: static RAM {static_ram - padding:7d} B of {RAM_SIZE} ({pct(static_ram - padding, RAM_SIZE)}) '
          '.data + .bss + code in SRAM0' + (f', then {padding} B to align the heap' if padding else ''))
    for label, sec, size in (('in SRAM0', 'ramfunc', RAM_SIZE), ('in SRAM1', 'sram1', MEMORY['SRAM1'][1]),
                             ('in USB SRAM', 'usbram', MEMORY['USBRAM'][1])):
        if f'__{sec}_start' in sym:
            used = sym[f'__{sec}_end'] - sym[f'__{sec}_start']
            print(f'{name}: code {label:<12}{used:5d} B of {size} ({pct(used, size)}), with its tables, copied from flash')
    if args.map:
        print_ram_by_object(name, args.map, sym)
    print(f'{name}: stack room {stack_reserve:7d} B reserved at the bottom of SRAM0 (an overflow faults below it)')
    print(f'{name}: heap room  {heap_room:7d} B between .bss and the top of SRAM0')
    if args.rig and os.access(args.rig, os.X_OK):
        run = subprocess.run([args.rig, args.elf, '--frames', '3', '--seed', '1', '--memory', '--quiet'],
                             capture_output=True, text=True)
        if run.returncode != 0:
            fail(f'{name}: the rig failed on the image:\n{run.stderr}')
        for line in run.stdout.splitlines():
            print(f'{name}: {line}')
    else:
        # The rig is the host build's console-rig target, which only ci-host (or POKITTO_BUILD_RIG=ON) makes.
        where = f'none at {args.rig}' if args.rig else 'none given (--rig)'
        print(f'{name}: heap and stack use: measured by the console rig, and there is {where}: build it with '
              'cmake --preset host -DPOKITTO_BUILD_RIG=ON && cmake --build build/host --target console-rig')
    if sym['__stack_limit'] != RAM_BASE or static_ram < 0 or heap_room < 0 or \
            stack_reserve + static_ram + heap_room != RAM_SIZE:
        fail(f'{name}: does not fit the LPC11U68')


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    sub = ap.add_subparsers(dest='command', required=True)
    sub.add_parser('finish', help='check a raw image and write its boot checksum (removes a refused image)'
                   ).add_argument('bin')
    sub.add_parser('check', help='check a raw image').add_argument('bin')
    rep = sub.add_parser('report', help='print the size report of a linked image')
    rep.add_argument('elf')
    rep.add_argument('bin')
    rep.add_argument('--nm', default='arm-none-eabi-nm', help='the toolchain nm')
    rep.add_argument('--rig', help='console rig executable, used when it exists')
    rep.add_argument('--map', help="the linker's map of the image: adds each object's share of each RAM")
    args = ap.parse_args()
    if args.command == 'finish':
        finish(args.bin)
    elif args.command == 'check':
        check_image(args.bin, open(args.bin, 'rb').read())
    else:
        report(args)


if __name__ == '__main__':
    main()
