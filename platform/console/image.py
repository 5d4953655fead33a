#!/usr/bin/env python3
"""Post-link steps of a console image: the LPC boot checksum in vector word 7 of NAME.bin, and the
size report. Heap and stack use are measured by running the image in the console rig, when
the rig has been built."""
import argparse
import os
import struct
import subprocess
import sys

FLASH_SIZE = 256 * 1024
RAM_BASE, RAM_SIZE = 0x10000000, 32 * 1024


def elf_symbols(path):
    data = open(path, 'rb').read()
    if data[:4] != b'\x7fELF' or data[4] != 1 or data[5] != 1:
        sys.exit(f'{path}: not a 32-bit little-endian ELF file')
    shoff, = struct.unpack_from('<I', data, 0x20)
    shentsize, shnum = struct.unpack_from('<HH', data, 0x2E)
    sections = [struct.unpack_from('<IIIIIIIIII', data, shoff + i * shentsize) for i in range(shnum)]
    symbols = {}
    for sh in sections:
        if sh[1] != 2:  # SHT_SYMTAB
            continue
        strtab = sections[sh[6]]
        for off in range(sh[4], sh[4] + sh[5], 16):
            name, value, size, info, other, shndx = struct.unpack_from('<IIIBBH', data, off)
            start = strtab[4] + name
            symbols[data[start:data.index(b'\0', start)].decode()] = value
    return symbols


def patch_checksum(path):
    image = bytearray(open(path, 'rb').read())
    if len(image) < 32:
        sys.exit(f'{path}: too short for a vector table')
    # The boot ROM starts user code only when the first eight words add up to 0.
    words = struct.unpack_from('<7I', image, 0)
    struct.pack_into('<I', image, 28, (-sum(words)) & 0xFFFFFFFF)
    open(path, 'wb').write(image)


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    sub = ap.add_subparsers(dest='command', required=True)
    sub.add_parser('checksum', help='write the boot checksum into a raw image').add_argument('bin')
    rep = sub.add_parser('report', help='print the size report of a linked image')
    rep.add_argument('elf')
    rep.add_argument('bin')
    rep.add_argument('--rig', help='console rig executable, used when it exists')
    args = ap.parse_args()
    if args.command == 'checksum':
        patch_checksum(args.bin)
        return

    flash = os.path.getsize(args.bin)
    words = struct.unpack_from('<8I', open(args.bin, 'rb').read(32), 0)
    if sum(words) & 0xFFFFFFFF:
        sys.exit(f'{args.bin}: the boot checksum is missing')
    sym = elf_symbols(args.elf)
    static_ram = sym['__heap_start'] - RAM_BASE
    stack_reserve = sym['__stack_top'] - sym['__stack_limit']
    heap_room = sym['__stack_limit'] - sym['__heap_start']
    name = os.path.splitext(os.path.basename(args.elf))[0]

    def pct(n, total):
        return f'{100.0 * n / total:5.1f} %'

    print(f'{name}: flash      {flash:7d} B of {FLASH_SIZE} ({pct(flash, FLASH_SIZE)})')
    print(f'{name}: static RAM {static_ram:7d} B of {RAM_SIZE} ({pct(static_ram, RAM_SIZE)}) .data + .bss')
    print(f'{name}: stack room {stack_reserve:7d} B reserved at the top of RAM')
    print(f'{name}: heap room  {heap_room:7d} B between .bss and the stack reserve')
    if args.rig and os.access(args.rig, os.X_OK):
        run = subprocess.run([args.rig, args.elf, '--frames', '3', '--seed', '1', '--memory', '--quiet'],
                             capture_output=True, text=True)
        if run.returncode != 0:
            sys.exit(f'{name}: the rig failed on the image:\n{run.stderr}')
        for line in run.stdout.splitlines():
            print(f'{name}: {line}')
    else:
        print(f'{name}: heap and stack use: measured by the console rig (build the host preset first)')
    if flash > FLASH_SIZE or static_ram + stack_reserve > RAM_SIZE:
        sys.exit(f'{name}: does not fit the LPC11U68')


if __name__ == '__main__':
    main()
