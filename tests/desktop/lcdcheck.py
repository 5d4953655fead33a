#!/usr/bin/env python3
"""Pictures for the desktop tests: X window dumps (xwd), mode-13 frame dumps, and the LCD picture.

  lcdcheck.py compare WINDOW.xwd DUMP.bin SCALE X Y     the window shows the dump's last frame with its
                                                        top left corner at (X, Y), each LCD pixel a SCALE square
  lcdcheck.py png WINDOW.xwd OUT.png                      the window dump as PNG

The LCD's sizes and colours come from the build's tables.json (POKITTO_TABLES_JSON names it).
"""
import json
import os
import struct
import sys
import zlib

# Set from the tables by use_tables().
LCD_W = LCD_H = BUF_W = BUF_H = FRAME = 0
LCD_COLOURS = []


def lcd_colour(index):
    """What the LCD shows for a palette index: the RGB565 entry of paletteCGA, widened by bit replication."""
    if index >= len(LCD_COLOURS):
        return (0, 0, 0)
    return LCD_COLOURS[index]


def use_tables():
    """The sizes and colours of the build's tables.json."""
    global LCD_W, LCD_H, BUF_W, BUF_H, FRAME
    path = os.environ.get('POKITTO_TABLES_JSON')
    if not path:
        raise SystemExit('lcdcheck.py: POKITTO_TABLES_JSON is not set (the build writes tables.json)')
    with open(path) as f:
        tables = json.load(f)
    LCD_W, LCD_H = tables['lcd_size']
    BUF_W, BUF_H = tables['screen_size']
    FRAME = tables['frame_bytes']
    LCD_COLOURS[:] = [tuple(c) for c in tables['lcd']]


def read_xwd(path):
    """Returns (width, height, pixel(x, y) -> (r, g, b)) for a ZPixmap TrueColor dump."""
    data = open(path, 'rb').read()
    hdr = struct.unpack('>25I', data[:100])
    header_size, version, fmt, depth, width, height = hdr[0:6]
    byte_order, bpp, bytes_per_line = hdr[7], hdr[11], hdr[12]
    masks = hdr[14:17]
    ncolors = hdr[19]
    if version != 7 or fmt != 2 or bpp not in (24, 32):
        raise SystemExit('%s: not a 24/32-bit ZPixmap xwd (version %d format %d bpp %d)' % (path, version, fmt, bpp))
    offset = header_size + ncolors * 12
    pixels = data[offset:]
    step = bpp // 8
    endian = '<' if byte_order == 0 else '>'

    def shift(m):
        return (m & -m).bit_length() - 1

    shifts = [shift(m) for m in masks]

    def pixel(x, y):
        i = y * bytes_per_line + x * step
        raw = pixels[i:i + step] + (b'\0' if step == 3 else b'')
        v = struct.unpack(endian + 'I', raw if endian == '<' else (b'\0' + pixels[i:i + 3] if step == 3 else raw))[0]
        return tuple((v & m) >> s for m, s in zip(masks, shifts))

    return width, height, pixel


def write_png(path, width, height, pixel):
    rows = b''.join(b'\0' + bytes(c for x in range(width) for c in pixel(x, y)) for y in range(height))

    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))

    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)) +
                chunk(b'IDAT', zlib.compress(rows, 9)) + chunk(b'IEND', b''))


def compare(xwd, dump, scale, ox, oy):
    width, height, pixel = read_xwd(xwd)
    data = open(dump, 'rb').read()
    frames = len(data) // FRAME
    if frames == 0:
        return 'the dump holds no frame'
    frame = frames - 1
    buf = data[frame * FRAME:(frame + 1) * FRAME]
    if width < ox + LCD_W * scale or height < oy + LCD_H * scale:
        return 'window %dx%d is smaller than the picture at scale %d' % (width, height, scale)
    bad = 0
    first = None
    for y in range(LCD_H * scale):
        for x in range(LCD_W * scale):
            want = lcd_colour(buf[(y // scale // 2) * BUF_W + x // scale // 2])
            got = pixel(ox + x, oy + y)
            if got != want:
                bad += 1
                first = first or (x, y, got, want)
    if bad:
        x, y, got, want = first
        return '%d screen pixels differ from frame %d of %d; first at (%d, %d): %s, want %s' % (
            bad, frame, frames, x, y, got, want)
    return None


if __name__ == '__main__':
    if len(sys.argv) == 7 and sys.argv[1] == 'compare':
        use_tables()
        why = compare(sys.argv[2], sys.argv[3], *map(int, sys.argv[4:7]))
        if why:
            print(why)
            sys.exit(1)
    elif len(sys.argv) == 4 and sys.argv[1] == 'png':
        w, h, p = read_xwd(sys.argv[2])
        write_png(sys.argv[3], w, h, p)
    else:
        print(__doc__)
        sys.exit(2)
