#!/usr/bin/env python3
"""Console performance report: runs each session in cases/ on its firmware image in the console rig
and prints instructions and estimated cycles per frame under the three flash models (zero-wait,
buffered, pessimistic; docs/console-cost-model.md), the zero-wait split into simulation, drawing and
LCD refresh as shares of the 16 ms frame budget, the exceptions' cost, the stack's high-water mark
with each RAM's headroom, and the image's flash and RAM use by section.
    report.py RIG CONSOLE_BUILD_DIR"""
import csv
import os
import re
import statistics
import subprocess
import sys
import tempfile

PHASES = ['simulation', 'drawing', 'refresh', 'clear', 'interrupt']
MODELS = ['', 'buffered_', 'pessimistic_']
ENTRY_RETURN = 15 + 11  # zero-wait cycles of an exception's entry and return (the rig's cost model)


def run(rig, elf, script, stats):
    out = subprocess.run([rig, elf, '--script', script, '--stats', stats, '--memory'],
                         capture_output=True, text=True)
    if out.returncode != 0:
        sys.exit(f'{os.path.basename(script)}: the rig failed: {out.stderr.strip()}')
    mhz = int(re.search(r'at (\d+) MHz', out.stdout).group(1))
    # The frame's budget as the rig states it: its cycles and its milliseconds.
    budget = re.search(r'of the (\d+)-cycle (\d+) ms budget', out.stdout)
    stack = int(re.search(r'stack use +(\d+) B', out.stdout).group(1))
    first = re.search(r'first frame on the LCD ([0-9.]+) ms', out.stdout).group(1)
    with open(stats) as f:
        return mhz, (int(budget.group(1)), budget.group(2)), stack, first, list(csv.DictReader(f))


def scatter_frames(script, frames):
    """Frames 1 to 5 after each press of B: every grain thrown anew and moving."""
    presses = [int(m.group(1)) for m in re.finditer(r'^(\d+) press b\s*$', open(script).read(), re.M)]
    return sorted({p + k for p in presses for k in range(1, 6) if p + k < frames})


def median_row(rows):
    keys = ['instructions'] + [f'{m}cycles' for m in MODELS] + [f'{p}_cycles' for p in PHASES]
    return {k: statistics.median(float(r[k]) for r in rows) for k in keys}


def line(label, row, budget):
    share = lambda k: 100.0 * float(row[k]) / budget
    cycles = ' '.join(f'{float(row[m + "cycles"]):>10.0f}' for m in MODELS)
    shares = ' '.join(f'{share(m + "cycles"):5.1f}' for m in MODELS)
    parts = '  '.join(f'{share(p + "_cycles"):5.1f}' for p in PHASES)
    return f'  {label:<30} {float(row["instructions"]):>9.0f} {cycles}  {shares} %  {parts}'


def sections(rig, elf):
    out = subprocess.run([rig, elf, '--frames', '1', '--seed', '1', '--sections', '--quiet'],
                         capture_output=True, text=True)
    if out.returncode != 0:
        sys.exit(f'{elf}: the rig failed: {out.stderr.strip()}')
    return ['  ' + l for l in out.stdout.splitlines()]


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
            mhz, (budget, ms), stack, first, rows = run(rig, elf, script, os.path.join(tmp, name + '.csv'))
            rows = rows[1:]  # frame 0 carries the start-up
            print(f'{toy}: {os.path.splitext(name)[0]}, {len(rows)} frames at {mhz} MHz, '
                  f'budget {budget} cycles per {ms} ms frame')
            print(f'  {"frames":<30} {"instr.":>9} {"zero-wait":>10} {"buffered":>10} {"pessim.":>10}  '
                  f'{"z":>5} {"b":>5} {"p":>5}    ' + '  '.join(f'{p[:5]:>5}' for p in PHASES))
            print(f'  {"":<30} (cycles under each flash model; z, b, p: their shares of the budget; '
                  'phases: zero-wait shares)')
            wanted = set(scatter_frames(script, len(rows) + 1))
            after = [r for r in rows if int(r['frame']) in wanted]
            if after:
                print(line('after a scatter (median)', median_row(after), budget))
            print(line('whole session (median)', median_row(rows), budget))
            worst = {m: max(rows, key=lambda r: int(r[m + 'cycles'])) for m in MODELS}
            print(line(f'worst (frame {worst[""]["frame"]})', worst[''], budget))
            if worst['pessimistic_']['frame'] != worst['']['frame']:
                print(line(f'worst pessimistic (frame {worst["pessimistic_"]["frame"]})',
                           worst['pessimistic_'], budget))
            most = max(int(r['exceptions']) for r in rows)
            print(f'  exceptions: at most {most} per frame, {most * ENTRY_RETURN} cycles of entry and return '
                  f'(zero-wait); in the worst frame {int(worst[""]["exceptions"]) * ENTRY_RETURN}')
            print(f'  stack high-water mark {stack} B; first frame on the LCD {first} ms after reset')
        # The stack's worst session: these and the tests' sessions (serial lines parsed, buttons held).
        deepest = {}
        tests = os.path.join(here, '..', '..', 'tests', 'console', 'cases')
        for script in [os.path.join(here, 'cases', n) for n in cases] + \
                [os.path.join(tests, n) for n in sorted(os.listdir(tests)) if n.endswith('.txt')]:
            toy = re.search(r'program=(\w+)', open(script).read()).group(1)
            out = subprocess.run([rig, os.path.join(build, toy, toy + '.elf'), '--script', script, '--memory',
                                  '--quiet'], capture_output=True, text=True)
            if out.returncode != 0:
                sys.exit(f'{os.path.basename(script)}: the rig failed: {out.stderr.strip()}')
            stack = int(re.search(r'stack use +(\d+) B', out.stdout).group(1))
            headroom = re.search(r'^headroom +(.*)$', out.stdout, re.M).group(1)
            if stack > deepest.get(toy, (0, ''))[0]:
                deepest[toy] = (stack, os.path.splitext(os.path.basename(script))[0], headroom)
        for toy in sorted(deepest):
            print(f'{toy}: stack high-water mark {deepest[toy][0]} B at the deepest, in {deepest[toy][1]} '
                  '(worst of the sessions here and in tests/console/cases)')
            print(f'{toy}: RAM headroom after that session: {deepest[toy][2]}')
            print(f'{toy}: flash and RAM by section')
            print('\n'.join(sections(rig, os.path.join(build, toy, toy + '.elf'))))


if __name__ == '__main__':
    main()
