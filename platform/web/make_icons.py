"""Makes the page's icons (platform/web/site/icons/*.png, committed) from a frame of the toy itself.

    make_icons.py [--player build/host/tiltsand/tiltsand] [--out platform/web/site/icons]

Runs the desktop player headless (seed 1, the demo tilt, 300 frames: the sand piled in the lower right),
takes the last frame's LCD picture and crops its right-hand square. Rerun it when the toy's picture
changes; the build only copies the results.
"""
import argparse
import json
import os
import struct
import subprocess
import sys
import tempfile
import zlib

BACKGROUND = (16, 16, 16)  # the page's background, around the picture of the maskable icon


def read_png(path):
    """RGB rows of an 8-bit, non-interlaced RGB or RGBA PNG (what the desktop player writes)."""
    data = open(path, 'rb').read()
    assert data[:8] == b'\x89PNG\r\n\x1a\n', 'not a PNG'
    pos, idat, width = 8, b'', 0
    while pos < len(data):
        n, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b'IHDR':
            width, height, depth, colour, _, _, interlace = struct.unpack('>IIBBBBB', body)
            assert depth == 8 and colour in (2, 6) and interlace == 0, 'unsupported PNG'
            bpp = 3 if colour == 2 else 4
        elif kind == b'IDAT':
            idat += body
        pos += 12 + n
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev = [], bytearray(stride)
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x * bpp:x * bpp + 3]) for x in range(width)])
        prev = line
    return rows


def write_png(path, rows):
    height, width = len(rows), len(rows[0])
    raw = b''.join(b'\0' + bytes(v for px in row for v in px) for row in rows)

    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))

    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0))
                + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def scaled(square, size, inner):
    """The square picture, nearest-neighbour, in the middle `inner` pixels of a size x size icon."""
    n = len(square)
    off = (size - inner) // 2
    out = []
    for y in range(size):
        row = []
        for x in range(size):
            sx, sy = x - off, y - off
            inside = 0 <= sx < inner and 0 <= sy < inner
            row.append(square[sy * n // inner][sx * n // inner] if inside else BACKGROUND)
        out.append(row)
    return out


def main():
    root = os.path.abspath(os.path.join(os.path.dirname(__file__), '../..'))
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument('--player', default=os.path.join(root, 'build/host/tiltsand/tiltsand'))
    p.add_argument('--out', default=os.path.join(root, 'platform/web/site/icons'))
    p.add_argument('--tables', default=os.path.join(root, 'build/host/tables.json'),
                   help="the build's tables, for the LCD's size")
    a = p.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        png = os.path.join(tmp, 'frame.png')
        subprocess.run([a.player, '--headless', '--seed', '1', '--frames', '300', '--tilt', 'demo', '--png', png],
                       check=True)
        rows = read_png(png)
    with open(a.tables) as f:
        lcd_w, lcd_h = json.load(f)['lcd_size']
    assert len(rows) == lcd_h and len(rows[0]) == lcd_w, 'not an LCD picture'
    square = [row[lcd_w - lcd_h:] for row in rows]
    os.makedirs(a.out, exist_ok=True)
    for name, size, inner in [('icon-32.png', 32, 32), ('icon-192.png', 192, 192), ('icon-512.png', 512, 512),
                              ('icon-maskable-512.png', 512, 410)]:  # maskable: the safe zone, 80 %
        write_png(os.path.join(a.out, name), scaled(square, size, inner))
    return 0


if __name__ == '__main__':
    sys.exit(main())
