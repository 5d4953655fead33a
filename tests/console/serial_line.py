#!/usr/bin/env python3
"""The serial line's contract (platform/replay/SerialLine.h), the console rig against the desktop's console
mode: a table of cases, then random sessions in the fuzzing's style. Each session either gives the same
frames on both, or the rig names, in a warning, a frame at or before the first that differs.
   serial_line.py RIG CONSOLE_BUILD_DIR HOST_BUILD_DIR [--sessions N] [--seed S]"""
import argparse, os, random, re, subprocess, sys, tempfile, time

# One mode-13 frame's bytes, a dump's unit, from the console's one definition.
FRAME = int(subprocess.run([os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../tools/hardware.sh"),
                            "frame-bytes"], capture_output=True, text=True, check=True).stdout)
WARN = re.compile(r"warning: frame (\d+): ")


def esc(b):
    return b.replace("\\", "\\\\").replace("\r", "\\r").replace("\n", "\\n").replace("\t", "\\t")


def lines_of(n, k0=0):
    """Well-formed board lines, n bytes in all (the last one cut short to fit)."""
    out, k = "", k0
    while len(out) < n:
        out += "x%dy%dz1000#\r\n" % (200 + k % 700, -300 + (k * 37) % 600)
        k += 1
    return out[:n - 1] + "\n" if n else ""


class Warned(list):
    """The frames a run's warnings name, with the warnings' text."""
    text = ""


def run(cmd):
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if p.returncode != 0:
        sys.exit(f"FAIL: {' '.join(cmd)} exited {p.returncode}: {p.stderr.strip()[-300:]}")
    w = Warned(sorted({int(m.group(1)) for m in WARN.finditer(p.stderr)}))
    w.text = p.stderr
    return w


def play(args, tmp, toy, frames, events, seed=7):
    script = os.path.join(tmp, "s.txt")
    with open(script, "w") as f:
        f.write(f"# program={toy} seed={seed} frames={frames} rng=console\n")
        for fr, what in events:
            f.write(f"{fr} {what}\n")
    rig_dump, host_dump = os.path.join(tmp, "r.bin"), os.path.join(tmp, "h.bin")
    rig_warn = run([args.rig, f"{args.console}/{toy}/{toy}.elf", "--script", script, "--dump", rig_dump, "--quiet"])
    host_warn = run([f"{args.host}/{toy}/{toy}", "--headless", "--rng", "console", "--script", script,
                     "--dump", host_dump])
    a, b = open(rig_dump, "rb").read(), open(host_dump, "rb").read()
    differs = next((f for f in range(frames) if a[f * FRAME:(f + 1) * FRAME] != b[f * FRAME:(f + 1) * FRAME]), None)
    return differs, rig_warn, host_warn


def serial(fr, text):
    return (fr, "serial " + esc(text))


# name, toy, frames, events, expected: None (equal, no warning) or the frame both boards must name
TABLE = [
    ("frame-0 bytes", "tiltsand", 6, [serial(0, lines_of(48))], None),
    ("frame-0 bytes", "grainflow", 6, [serial(0, lines_of(48))], None),
    ("frame-0 bytes beyond the FIFO", "grainflow", 6, [serial(0, lines_of(200))], None),
    ("a burst at the line's limit", "tiltsand", 34, [serial(30, lines_of(144))], None),
    ("a burst at the line's limit", "grainflow", 34, [serial(30, lines_of(144))], None),
    ("a burst over it", "tiltsand", 34, [serial(30, lines_of(240))], 30),
    ("after the whole first refresh, at its limit", "tiltsand", 4, [serial(1, lines_of(64))], None),
    ("after the whole first refresh, at its limit", "grainflow", 4, [serial(1, lines_of(64))], None),
    ("after the whole first refresh, over it", "tiltsand", 4, [serial(1, lines_of(128))], 1),
    ("after the whole first refresh, over it", "grainflow", 4, [serial(1, lines_of(128))], 1),
    ("a burst over it", "grainflow", 34, [serial(30, lines_of(240))], 30),
    # Grains on the move (a strong tilt from frame 2) make a frame step longer than 16 bytes take.
    ("grainflow's 16-byte FIFO overruns", "grainflow", 34,
     [serial(f, "x900y-700z100#\r\n") for f in range(2, 30)] + [serial(30, "x900y-700z100#\r\n" * 19)], 30),
]
OVERRUN = re.compile(r"warning: frame \d+: \d+ bytes? lost to the receive FIFO's overrun")


def fuzz_session(rng, frames):
    """Buttons, board lines, malformed lines, several lines in one frame, lines split over frames."""
    events, carry = [], ""
    for fr in range(frames):
        if rng.random() < 0.08:
            b = rng.choice(["left", "right", "b", "c", "a", "up", "down"])
            events.append((fr, f"{rng.choice(['press', 'release'])} {b}"))
        if rng.random() < (0.5 if fr == 0 else 0.35):
            text = carry
            for _ in range(rng.choice([1, 1, 2, 3, 5, 9, 12])):
                r = rng.random()
                if r < 0.7:
                    text += "x%dy%dz%d#\r\n" % (rng.randint(-1200, 1200), rng.randint(-1200, 1200), rng.randint(-1200, 1200))
                elif r < 0.8:
                    text += "x%dy%d#\r\n" % (rng.randint(-99, 99), rng.randint(-99, 99))  # a field missing
                elif r < 0.9:
                    text += "".join(rng.choice("xyz#0123456789- \r") for _ in range(rng.randint(1, 30))) + "\n"
                else:
                    text += "X1Y2Z3#\r\n"
            if rng.random() < 0.15:  # the end of the last line goes to a later frame
                cut = rng.randint(1, len(text))
                text, carry = text[:cut], text[cut:]
            else:
                carry = ""
            if text:
                events.append(serial(fr, text))
    return events


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("rig"), ap.add_argument("console"), ap.add_argument("host")
    ap.add_argument("--sessions", type=int, default=30)
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    failed = 0
    with tempfile.TemporaryDirectory() as tmp:
        for name, toy, frames, events, want in TABLE:
            differs, rig_warn, host_warn = play(args, tmp, toy, frames, events)
            if want is None:
                ok = differs is None and not rig_warn and not host_warn
                what = f"frame {differs} differs, rig warned {rig_warn}, desktop warned {host_warn}"
            else:
                ok = want in rig_warn and want in host_warn and (differs is None or differs >= want)
                if "overruns" in name:
                    ok = ok and bool(OVERRUN.search(rig_warn.text))
                what = f"frame {differs} differs; want both to name frame {want}: rig {rig_warn}, desktop {host_warn}"
            print(("ok   " if ok else "FAIL ") + f"{toy}: {name}" + ("" if ok else f": {what}"))
            failed += not ok
        # A session the desktop records from a flood on its serial input (its live pacer and the queue's
        # budget, which the backlog enters frame by frame): the rig plays it to the same frames, with no
        # frame named.
        for toy in ("tiltsand", "grainflow"):
            session = os.path.join(tmp, "live.txt")
            flood = subprocess.Popen([f"{args.host}/{toy}/{toy}", "--headless", "--rng", "console", "--seed", "9",
                                      "--serial", "-", "--record-session", session],
                                     stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                # Faster than the line: a line a millisecond (16 KB/s) for 1.5 s, then a pause to drain.
                for k in range(1500):
                    flood.stdin.write(b"x%dy%dz900#\r\n" % (k % 1500 - 750, (k * 7) % 1500 - 750))
                    flood.stdin.flush()
                    time.sleep(0.001)
                time.sleep(0.5)
            finally:
                flood.send_signal(2)
                flood.communicate(timeout=20)
            text = open(session).read()
            header = text.splitlines()[0]
            frames = int(re.search(r"frames=(\d+)", header).group(1))
            events = [(int(l.split(" ", 1)[0]), l.split(" ", 1)[1]) for l in text.splitlines() if l and l[0].isdigit()]
            differs, rig_warn, host_warn = play(args, tmp, toy, frames, events, seed=9)
            ok = differs is None and not rig_warn and not host_warn and len(events) > frames
            if not ok and os.environ.get("SERIAL_LINE_KEEP"):
                import shutil
                shutil.copy(os.path.join(tmp, "s.txt"), os.environ["SERIAL_LINE_KEEP"])
            print(("ok   " if ok else "FAIL ") + f"{toy}: a session recorded from a flood on --serial ({frames} frames, "
                  f"{len(events)} lines)" + ("" if ok else f": frame {differs} differs, rig warned {rig_warn}, desktop {host_warn}"))
            failed += not ok
        rng = random.Random(args.seed)
        for toy in ("tiltsand", "grainflow"):
            equal = warned = desktop = 0
            for i in range(args.sessions):
                frames = rng.randint(20, 90)
                differs, rig_warn, host_warn = play(args, tmp, toy, frames, fuzz_session(rng, frames))
                if differs is None:
                    equal += 1
                elif rig_warn and rig_warn[0] <= differs:
                    warned += 1
                    desktop += bool(host_warn) and host_warn[0] <= differs
                else:
                    print(f"FAIL {toy}: random session {i}: frame {differs} differs and the rig named none before it ({rig_warn})")
                    failed += 1
            print(f"{toy}: {args.sessions} random sessions: {equal} equal, {warned} part at or after a frame the rig "
                  f"named ({desktop} of them named by the desktop too)")
    print("serial line:", "all passed" if not failed else f"{failed} failed")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
