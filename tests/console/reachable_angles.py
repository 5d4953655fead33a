#!/usr/bin/env python3
"""Every test-mode angle the toys' left/right stepping reaches within |angle| <= 400, as C++ for the
maths check firmware (NewlibMathsCheck.cpp).

Both toys start at 0.0 (and tiltsand's B returns there); each frame left makes the angle
float(double(angle) - 0.1) and right float(double(angle) + 0.1), left first when both are held. So the
reachable angles are the closure of {0} under those two steps; 400 radians are 4,000 frames (68 s) of a
button held. The angles go out sorted, as the first one's order number and then LEB128 gaps between
neighbours' order numbers (the order number of a float: its bits, negated magnitude for negatives).

    reachable_angles.py OUT.cpp
    reachable_angles.py --count [LIMIT]    prints how many there are within |angle| <= LIMIT
"""
import struct
import sys


def to_float(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def order(f):
    b = struct.unpack('<I', struct.pack('<f', f))[0]
    return -(b & 0x7FFFFFFF) if b & 0x80000000 else b


def reachable(limit=400.0):
    seen = {0.0}
    todo = [0.0]
    while todo:
        a = todo.pop()
        for n in (to_float(a - 0.1), to_float(a + 0.1)):
            if abs(n) <= limit and n not in seen:
                seen.add(n)
                todo.append(n)
    return sorted(seen)


def main():
    if len(sys.argv) in (2, 3) and sys.argv[1] == '--count':
        print(len(reachable(float(sys.argv[2]) if len(sys.argv) == 3 else 400.0)))
        return
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    angles = reachable()
    orders = [order(a) for a in angles]
    gaps = bytearray()
    for prev, cur in zip(orders, orders[1:]):
        d = cur - prev
        while True:
            byte = d & 0x7F
            d >>= 7
            gaps.append(byte | (0x80 if d else 0))
            if not d:
                break
    rows = [', '.join(str(b) for b in gaps[i:i + 24]) for i in range(0, len(gaps), 24)]
    with open(sys.argv[1], 'w') as out:
        out.write('// Written by tests/console/reachable_angles.py: the reachable test-mode angles, sorted.\n')
        out.write('#include <cstdint>\n\n')
        out.write(f'extern const uint32_t kReachableAngles = {len(angles)};\n')
        out.write(f'extern const int32_t kFirstAngleOrder = {orders[0]};\n')
        out.write(f'extern const uint8_t kAngleGaps[{len(gaps)}] = {{\n')
        out.write(',\n'.join(rows))
        out.write('};\n')


if __name__ == '__main__':
    main()
