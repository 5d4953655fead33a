#!/usr/bin/env python3
"""--tilt phone as a hostile or careless network peer meets it: the player headless, its server on
loopback on a free port, clients made here (raw TCP, TLS, a WebSocket by hand). One case a row: idle
connections without the token are capped and closed, the server neither spins nor floods its log when
out of descriptors, a phone gone silent is let go so another can connect, and without a display the
player still serves the phone rather than a ten-second demo.
    phone_server.py TOY"""
import base64, os, re, resource, socket, ssl, struct, subprocess, sys, tempfile, time

toy = sys.argv[1]
MAX_CONNECTIONS = 8      # the server's cap
HANDSHAKE_SECONDS = 5    # an idle connection's time to become a phone's socket
SILENT_SECONDS = 5       # a phone's time to say something
failures = []


def cpu_seconds(pid):
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            total += int(open(f"/proc/{pid}/task/{task}/schedstat").read().split()[0])
        except OSError:
            pass
    return total / 1e9


def open_fds(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


class Player:
    def __init__(self, tmp, headless=True):
        self.err = open(os.path.join(tmp, "stderr.txt"), "w+")
        self.out = open(os.path.join(tmp, "stdout.txt"), "w+")
        env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(tmp, "config"), POKITTO_PHONE_TOKEN="")
        for name in ("DISPLAY", "WAYLAND_DISPLAY"):
            env.pop(name, None)
        self.proc = subprocess.Popen([toy] + (["--headless"] if headless else []) +
                                     ["--tilt", "phone", "--phone-address", "127.0.0.1", "--phone-port", "0"],
                                     env=env, stdout=self.out, stderr=self.err)
        for _ in range(200):
            m = re.search(r"open https://127\.0\.0\.1:(\d+)/([0-9A-F]+)/ on a phone", self.stdout())
            if m:
                self.port, self.token = int(m.group(1)), m.group(2)
                break
            time.sleep(0.05)
        else:
            raise RuntimeError("the player printed no address: " + self.stdout() + self.stderr())
        time.sleep(0.2)

    def stdout(self):
        self.out.seek(0)
        return self.out.read()

    def stderr(self):
        self.err.seek(0)
        return self.err.read()

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def tcp(port):
    s = socket.create_connection(("127.0.0.1", port), timeout=5)
    return s


def closed_by_server(s, within):
    """Whether the server closes the connection within `within` seconds."""
    s.settimeout(within)
    try:
        while True:
            data = s.recv(4096)
            if not data:
                return True
    except socket.timeout:
        return False
    except (ConnectionResetError, ssl.SSLError, OSError):
        return True


def phone_socket(player):
    """A WebSocket with the token, as the phone page opens it; returns the socket and the server's answer."""
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    ctx.check_hostname = False
    ctx.verify_mode = ssl.CERT_NONE
    s = ctx.wrap_socket(tcp(player.port), server_hostname="localhost")
    key = base64.b64encode(os.urandom(16)).decode()
    s.sendall((f"GET /{player.token}/ws HTTP/1.1\r\nHost: 127.0.0.1:{player.port}\r\nUpgrade: websocket\r\n"
               f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n").encode())
    answer = b""
    while b"\r\n\r\n" not in answer:
        chunk = s.recv(4096)
        if not chunk:
            break
        answer += chunk
    return s, answer.decode(errors="replace")


def send_text(s, text):
    data, mask = text.encode(), os.urandom(4)
    s.sendall(bytes([0x81, 0x80 | len(data)]) + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))


def close_frame(s, within):
    """The close frame's status code the server sends within `within` seconds, or None."""
    s.settimeout(within)
    buf = b""
    try:
        while True:
            chunk = s.recv(4096)
            if not chunk:
                return None
            buf += chunk
            while len(buf) >= 2:
                n = buf[1] & 0x7f
                if len(buf) < 2 + n:
                    break
                if buf[0] & 0x0f == 8:
                    return struct.unpack(">H", buf[2:4])[0] if n >= 2 else 0
                buf = buf[2 + n:]
    except (socket.timeout, ssl.SSLError, OSError):
        return None


def idle_connections_are_capped_and_closed(player):
    base = open_fds(player.proc.pid)
    held = [tcp(player.port) for _ in range(100)]
    time.sleep(1)
    accepted = open_fds(player.proc.pid) - base
    if accepted > MAX_CONNECTIONS:
        return f"{accepted} idle connections without the token taken at once (the cap is {MAX_CONNECTIONS})"
    first = held[:accepted]
    if not all(closed_by_server(s, HANDSHAKE_SECONDS + 3) for s in first):
        return f"idle connections still open {HANDSHAKE_SECONDS + 3} s on"
    for s in held:
        s.close()
    return None


def out_of_descriptors_neither_spins_nor_floods_the_log(player):
    pid = player.proc.pid
    # Room for two more descriptors: the third connection finds accept() failing.
    n = open_fds(pid) + 2
    resource.prlimit(pid, resource.RLIMIT_NOFILE, (n, n))
    held = [tcp(player.port) for _ in range(6)]
    time.sleep(0.5)
    before, lines = cpu_seconds(pid), player.stderr().count("\n")
    time.sleep(3)
    cpu = (cpu_seconds(pid) - before) / 3
    logged = player.stderr().count("\n") - lines
    for s in held:
        s.close()
    if cpu > 0.2:
        return f"out of descriptors, the server takes {cpu:.0%} of a core"
    if logged > 10:
        return f"out of descriptors, {logged} log lines in 3 s: {player.stderr()[-300:]!r}"
    return None


def a_silent_phone_is_let_go_and_another_connects(player):
    first, answer = phone_socket(player)
    if " 101 " not in answer.split("\r\n")[0]:
        return "the phone's socket did not open: " + answer
    send_text(first, "500,0,1000")
    code = close_frame(first, SILENT_SECONDS + 3)
    if code is None and not closed_by_server(first, 0.5):
        return f"a phone silent for {SILENT_SECONDS + 3} s is still connected"
    second, answer = phone_socket(player)
    if " 101 " not in answer.split("\r\n")[0]:
        return "the next phone's socket did not open: " + answer
    send_text(second, "0,0,1000")
    refused = close_frame(second, 1)
    if refused == 1008:
        return "the next phone is refused: another phone is connected"
    if "silent for" not in player.stdout():
        return "the player did not say why it let the phone go: " + player.stdout()[-300:]
    return None


def without_a_display_the_phone_is_served_until_stopped(player):
    time.sleep(10.5)  # past the 588 frames of the demo the fallback runs without live input
    if player.proc.poll() is not None:
        return f"the player stopped by itself (exit {player.proc.returncode}): {player.stdout()[-300:]}"
    s, answer = phone_socket(player)
    if " 101 " not in answer.split("\r\n")[0]:
        return "the phone's socket did not open: " + answer
    if "until stopped" not in player.stdout():
        return "the player did not say that it runs headless until stopped: " + player.stdout()[-300:]
    return None


CASES = [
    (idle_connections_are_capped_and_closed, True),
    (out_of_descriptors_neither_spins_nor_floods_the_log, True),
    (a_silent_phone_is_let_go_and_another_connects, True),
    (without_a_display_the_phone_is_served_until_stopped, False),
]

for case, headless in CASES:
    with tempfile.TemporaryDirectory() as tmp:
        player = Player(tmp, headless)
        try:
            why = case(player)
        finally:
            player.stop()
        name = case.__name__.replace("_", " ")
        if why:
            failures.append(name)
            print(f"FAIL {name}: {why}")
        else:
            print(f"ok   {name}")
sys.exit(1 if failures else 0)
