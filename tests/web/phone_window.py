#!/usr/bin/env python3
"""Whether the player's window shows the QR code that it printed in the terminal.
    phone_window.py shows|hides WINDOW.xwd SCALE PLAYER_STDOUT
The code printed (plain: a printed half block is a light module, quiet zone two) must be the one drawn
over the picture, as big as fits above the address line, each module a square of whole LCD pixels; or,
with 'hides', not be there."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'desktop'))
import lcdcheck  # noqa: E402

lcdcheck.use_tables()
LCD_W, LCD_H, TEXT = lcdcheck.LCD_W, lcdcheck.LCD_H, 9
mode, xwd, scale, out = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]

rows = [l for l in open(out, encoding='utf-8').read().split('\n') if l and set(l) <= set(' \u2580\u2584\u2588')]
light = []
for row in rows:
    top, bottom = [], []
    for c in row:
        top.append(c in '\u2588\u2580')
        bottom.append(c in '\u2588\u2584')
    light += [top, bottom]
side = len(rows[0])
n = side - 4
code = [[not light[y + 2][x + 2] for x in range(n)] for y in range(n)]  # dark modules, quiet zone off

w, h, pixel = lcdcheck.read_xwd(xwd)
if (w, h) != (LCD_W * scale, (LCD_H + 11) * scale):
    sys.exit(f'window is {w}x{h}, not the picture and strip at scale {scale}')
m = max(1, (LCD_H - TEXT) // side)
x0, y0 = (LCD_W - side * m) // 2, (LCD_H - TEXT - side * m) // 2
same = 0
for y in range(n):
    for x in range(n):
        cx, cy = (x0 + (x + 2) * m) * scale + m * scale // 2, (y0 + (y + 2) * m) * scale + m * scale // 2
        r, g, b = pixel(cx, cy)
        shown_dark = (r, g, b) == (0, 0, 0)
        shown_light = (r, g, b) == (255, 255, 255)
        same += (shown_dark and code[y][x]) or (shown_light and not code[y][x])
share = same / (n * n)
if mode == 'shows' and share != 1:
    sys.exit(f'the window shows {share:.0%} of the printed code')
if mode == 'hides' and share > 0.8:
    sys.exit(f'the window still shows {share:.0%} of the printed code')
