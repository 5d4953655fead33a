#!/usr/bin/env python3
"""Console performance report: runs each session in cases/ on its firmware image in the console rig
and prints instructions and estimated cycles per frame, split into simulation, drawing and LCD
refresh, as shares of the 16 ms frame budget.
    report.py RIG CONSOLE_BUILD_DIR"""
import csv
import os
import re
import statistics
import subprocess
import sys
import tempfile

PHASES = ['simulation', 'drawing', 'refresh', 'clear', 'interrupt']


def run(rig, elf, script, stats):
    out = subprocess.run([rig, elf, '--script', script, '--stats', stats], capture_output=True, text=True)
    if out.returncode != 0:
        sys.exit(f'{os.path.basename(script)}: the rig failed: {out.stderr.strip()}')
    mhz = int(re.search(r'at (\d+) MHz', out.stdout).group(1))
    with open(stats) as f:
        return mhz, list(csv.DictReader(f))


def scatter_frames(script, frames):
    """Frames 1 to 5 after each press of B: every grain thrown anew and moving."""
    presses = [int(m.group(1)) for m in re.finditer(r'^(\d+) press b\s*$', open(script).read(), re.M)]
    return sorted({p + k for p in presses for k in range(1, 6) if p + k < frames})


def median_row(rows):
    keys = ['cycles', 'instructions'] + [f'{p}_cycles' for p in PHASES]
    return {k: statistics.median(float(r[k]) for r in rows) for k in keys}


def line(label, row, budget):
    share = lambda k: 100.0 * float(row[k]) / budget
    parts = '  '.join(f'{share(p + "_cycles"):5.1f}' for p in PHASES)
    return (f'  {label:<28} {float(row["instructions"]):>10.0f} {float(row["cycles"]):>10.0f} '
            f'{share("cycles"):6.1f} %  {parts}')


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    rig, build = sys.argv[1], sys.argv[2]
    here = os.path.dirname(os.path.abspath(__file__))
    cases = sorted(f for f in os.listdir(os.path.join(here, 'cases')) if f.endswith('.txt'))
    with tempfile.TemporaryDirectory() as tmp:
        for name in cases:
            script = os.path.join(here, 'cases', name)
            toy = re.search(r'program=(\w+)', open(script).read()).group(1)
            elf = os.path.join(build, toy, toy + '.elf')
            if not os.path.exists(elf):
                sys.exit(f'{elf}: build the console preset first')
            mhz, rows = run(rig, elf, script, os.path.join(tmp, name + '.csv'))
            rows = rows[1:]  # frame 0 carries the start-up
            budget = mhz * 16000
            print(f'{toy}: {os.path.splitext(name)[0]}, {len(rows)} frames at {mhz} MHz, '
                  f'budget {budget} cycles per 16 ms frame')
            print(f'  {"frames":<28} {"instr.":>10} {"cycles":>10} {"share":>8}  '
                  + '  '.join(f'{p[:5]:>5}' for p in PHASES) + '   (shares of the budget)')
            wanted = set(scatter_frames(script, len(rows) + 1))
            after = [r for r in rows if int(r['frame']) in wanted]
            if after:
                print(line('after a scatter (median)', median_row(after), budget))
            print(line('whole session (median)', median_row(rows), budget))
            print(line(f'worst (frame {max(rows, key=lambda r: int(r["cycles"]))["frame"]})',
                       max(rows, key=lambda r: int(r['cycles'])), budget))


if __name__ == '__main__':
    main()
