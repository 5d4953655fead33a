#!/usr/bin/env python3
"""--forward-serial: a pty stands in for the real port. Whatever board the player has (a trace here,
bad lines included, then the demo), the port receives exactly the bytes the toy was given, as the
recorded session lists them, on a line set to 115200 8N1 raw; a port that cannot be opened is an error.
    forward_serial.py TOY"""
import os, pty, re, select, subprocess, sys, tempfile, termios

toy = sys.argv[1]
failed = False


def fail(what):
    global failed
    print("FAIL", what)
    failed = True


def unescape(text):
    out, i = bytearray(), 0
    while i < len(text):
        c = text[i]
        if c != "\\":
            out.append(ord(c)); i += 1; continue
        n = text[i + 1]
        if n == "x":
            out.append(int(text[i + 2:i + 4], 16)); i += 4; continue
        out += {"r": b"\r", "n": b"\n", "t": b"\t", "\\": b"\\"}[n]
        i += 2
    return bytes(out)


def run(args, tmp, name):
    master, slave = pty.openpty()
    port = os.ttyname(slave)
    session = os.path.join(tmp, name + "-session.txt")
    proc = subprocess.Popen([toy, "--headless", "--record-session", session, "--forward-serial", port] + args,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    got = bytearray()
    while True:
        r, _, _ = select.select([master], [], [], 0.05)
        if r:
            got += os.read(master, 4096)
        elif proc.poll() is not None:
            break
    err = proc.stderr.read().decode()
    attrs = termios.tcgetattr(slave)
    os.close(slave); os.close(master)
    if proc.returncode != 0:
        fail(f"{name}: exit {proc.returncode}: {err}")
        return
    iflag, oflag, cflag, lflag, ispeed, ospeed, cc = attrs
    if ispeed != termios.B115200 or ospeed != termios.B115200 or cflag & termios.CSIZE != termios.CS8 \
            or cflag & (termios.PARENB | termios.CSTOPB) or oflag & termios.OPOST or lflag & termios.ICANON:
        fail(f"{name}: the port is not 115200 8N1 raw: {attrs[:6]}")
    given = b"".join(unescape(m) for m in re.findall(r"^\d+ serial (.*)$", open(session).read(), re.M))
    if not given:
        fail(f"{name}: the toy was given no lines")
    if bytes(got) != given:
        fail(f"{name}: the port got {len(got)} bytes, not the {len(given)} the toy was given:\n"
             f"{bytes(got)[:200]!r}\n{given[:200]!r}")
    return bytes(got)


with tempfile.TemporaryDirectory() as tmp:
    trace = os.path.join(tmp, "trace.txt")
    with open(trace, "w") as f:
        # A reading, a line the toy rejects, a line without its end, and readings after them.
        f.write("0 x100y-200z950#\n100 x12y\n150 x-5y5z999#\\x00\n300 x-1000y0z0#\n900 x0y1000z0#\n")
    got = run(["--tilt", "trace", trace, "--frames", "70"], tmp, "trace")
    want = b"x100y-200z950#\r\nx12y\r\nx-5y5z999#\x00\r\nx-1000y0z0#\r\nx0y1000z0#\r\n"
    if got is not None and got != want:
        fail(f"trace: the port got {got!r}")
    got = run(["--tilt", "demo", "--frames", "30"], tmp, "demo")
    # Half a second of the demo on the real clock: about 50 lines, not as many as the CPU could make.
    if got is not None and not 35 <= got.count(b"#\r\n") <= 70:
        fail(f"demo: {got.count(b'#' + bytes([13, 10]))} lines in 30 frames")
    r = subprocess.run([toy, "--headless", "--tilt", "demo", "--frames", "5", "--forward-serial",
                        os.path.join(tmp, "no", "port")], capture_output=True, text=True)
    if r.returncode != 2 or "--forward-serial: cannot open" not in r.stderr:
        fail(f"missing port: exit {r.returncode}: {r.stderr}")

sys.exit(1 if failed else 0)
