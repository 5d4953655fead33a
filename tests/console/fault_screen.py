#!/usr/bin/env python3
"""Reads the fault screen off the rig's LCD picture: the screen must be one colour with two lines of
text in the board's 3x5 font (4x4 LCD pixels a font pixel, cells 16 pixels apart, lines 32 apart).
Prints the colour as RRGGBB and the two lines; fails on any pixel that is neither colour nor ink.
    fault_screen.py PICTURE.png FaultScreen.cpp"""
import re
import struct
import sys
import zlib


def read_png(path):
    data = open(path, 'rb').read()
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        sys.exit(f'{path}: not a PNG file')
    pos, idat, width = 8, b'', 0
    while pos < len(data):
        length, kind = struct.unpack_from('>I4s', data, pos)
        body = data[pos + 8:pos + 8 + length]
        if kind == b'IHDR':
            width, height, depth, colour = struct.unpack_from('>IIBB', body)
            if (depth, colour) != (8, 2):
                sys.exit(f'{path}: not 8-bit RGB')
        elif kind == b'IDAT':
            idat += body
        pos += 12 + length
    raw, stride, rows, prev = zlib.decompress(idat), 3 * width, [], bytearray(3 * width)
    for y in range(height):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 3] if i >= 3 else 0
            b, c = prev[i], prev[i - 3] if i >= 3 else 0
            p = a + b - c
            pred = [0, a, b, (a + b) // 2,
                    a if abs(p - a) <= abs(p - b) and abs(p - a) <= abs(p - c) else b if abs(p - b) <= abs(p - c) else c][f]
            line[i] = (line[i] + pred) & 0xFF
        rows.append([tuple(line[3 * x:3 * x + 3]) for x in range(width)])
        prev = line
    return rows


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    rows = read_png(sys.argv[1])
    table = re.search(r'kGlyphs\[\d+\] = \{(.*?)\};', open(sys.argv[2]).read(), re.S).group(1)
    glyphs = [int(g.replace("'", ''), 0) for g in re.findall(r"0b[01']+|\b0\b", table)]
    chars = '0123456789ABCDEFPLR '
    if len(glyphs) != len(chars):
        sys.exit(f'{len(glyphs)} glyphs in the font, expected {len(chars)}')
    ink = (255, 255, 255)
    colours = {p for row in rows for p in row} - {ink}
    if len(colours) != 1:
        sys.exit(f'the screen is not one colour with ink: {len(colours)} colours besides white')
    ys = [y for y, row in enumerate(rows) if ink in row]
    xs = [x for row in rows for x, p in enumerate(row) if p == ink]
    if not ys:
        sys.exit('no text on the screen')
    top, left, lines, lit = min(ys), min(xs), [], 0
    for line in range(2):
        text = ''
        for cell in range(11):
            bits = 0
            for gy in range(5):
                for gx in range(3):
                    block = {rows[top + 32 * line + 4 * gy + dy][left + 16 * cell + 4 * gx + dx]
                             for dy in range(4) for dx in range(4)}
                    if len(block) != 1:
                        sys.exit(f'line {line}, cell {cell}: a font pixel is not one colour')
                    bits = bits << 1 | (block == {ink})
            if bits not in glyphs:
                sys.exit(f'line {line}, cell {cell}: not a glyph of the font ({bits:#06x})')
            text += chars[glyphs.index(bits)]
            lit += 16 * bin(bits).count('1')
        lines.append(text)
    if lit != len(xs):
        sys.exit(f'{len(xs) - lit} ink pixels outside the two lines')
    print('%02X%02X%02X' % colours.pop())
    print('\n'.join(lines))


if __name__ == '__main__':
    main()
