#!/usr/bin/env python3
"""--tilt phone as a hostile or careless network peer meets it: the player headless, its server on
loopback on a free port, clients made here (raw TCP, TLS, a WebSocket by hand). One case a row: idle
connections without the token are capped and closed, the server neither spins nor floods its log when
out of descriptors, a phone gone silent is let go so another can connect, and without a display the
player still serves the phone rather than a ten-second demo.
    phone_server.py TOY"""
import base64, os, re, resource, socket, ssl, struct, subprocess, sys, tempfile, threading, time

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
    def __init__(self, tmp, headless=True, config=None, wait=True):
        self.err = open(os.path.join(tmp, f"stderr{id(self)}.txt"), "w+")
        self.out = open(os.path.join(tmp, f"stdout{id(self)}.txt"), "w+")
        env = dict(os.environ, XDG_CONFIG_HOME=config or os.path.join(tmp, "config"), POKITTO_PHONE_TOKEN="")
        for name in ("DISPLAY", "WAYLAND_DISPLAY"):
            env.pop(name, None)
        self.proc = subprocess.Popen([toy] + (["--headless"] if headless else []) +
                                     ["--tilt", "phone", "--phone-address", "127.0.0.1", "--phone-port", "0"],
                                     env=env, stdout=self.out, stderr=self.err)
        if wait:
            self.wait_for_address()

    def wait_for_address(self):
        for _ in range(400):
            m = re.search(r"open https://127\.0\.0\.1:(\d+)/([0-9A-F]+)/ on a phone", self.stdout())
            if m:
                self.port, self.token = int(m.group(1)), m.group(2)
                break
            if self.proc.poll() is not None:
                raise RuntimeError(f"the player ended (exit {self.proc.returncode}): " + self.stdout() + self.stderr())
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


def chatty_connections_without_the_token_do_not_keep_the_phone_out(player):
    """Eight TLS connections, each asking for a page it may not have every 3 s, would hold every slot."""
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    ctx.check_hostname = False
    ctx.verify_mode = ssl.CERT_NONE
    lasted, stop = [], threading.Event()

    def chat():
        opened = time.monotonic()
        try:
            s = ctx.wrap_socket(tcp(player.port), server_hostname="localhost")
            s.settimeout(0.5)
            while not stop.is_set():
                s.sendall(f"GET /nothing HTTP/1.1\r\nHost: 127.0.0.1:{player.port}\r\n\r\n".encode())
                until = time.monotonic() + 3
                while time.monotonic() < until and not stop.is_set():
                    try:
                        if not s.recv(4096):
                            raise OSError("closed")
                    except socket.timeout:
                        pass
        except (OSError, ssl.SSLError):
            pass
        lasted.append(time.monotonic() - opened)

    threads = [threading.Thread(target=chat) for _ in range(MAX_CONNECTIONS)]
    for t in threads:
        t.start()
    time.sleep(1)
    started = time.monotonic()
    phone = {}

    def connect_phone():
        try:
            phone["answer"] = phone_socket(player)[1]
        except OSError as e:
            phone["answer"] = str(e)
        phone["after"] = time.monotonic() - started

    t = threading.Thread(target=connect_phone, daemon=True)
    t.start()
    t.join(HANDSHAKE_SECONDS + 10)  # a phone's browser gives up after about 30 s
    stop.set()
    for c in threads:
        c.join(10)
    if " 101 " not in phone.get("answer", " ").split("\r\n")[0]:
        return f"a phone found no slot for {HANDSHAKE_SECONDS + 10} s beside {MAX_CONNECTIONS} chatty connections"
    longest = max(lasted) if lasted else 0
    if longest > HANDSHAKE_SECONDS + 3:
        return f"a connection that never became the phone's socket lasted {longest:.1f} s"
    return None


def players_started_at_once_make_one_key_that_fits(tmp):
    """Several players on a machine with no key yet: one pair is made, and every one of them listens."""
    config = os.path.join(tmp, "shared-config")
    players = [Player(tmp, config=config, wait=False) for _ in range(6)]
    try:
        for p in players:
            p.wait_for_address()
    except RuntimeError as e:
        return str(e)[:300]
    finally:
        for p in players:
            p.stop()
    check = subprocess.run(["openssl", "x509", "-noout", "-pubkey", "-in", os.path.join(config, "pokitto-sand", "phone-cert.pem")],
                           capture_output=True, text=True)
    key = subprocess.run(["openssl", "pkey", "-pubout", "-in", os.path.join(config, "pokitto-sand", "phone-key.pem")],
                         capture_output=True, text=True)
    if check.returncode or key.returncode or check.stdout != key.stdout:
        return "the key left does not match the certificate"
    return None


def start_refused(tmp, args, prepare=None):
    """The player's exit status and message when it should refuse to start its server."""
    config = os.path.join(tmp, "config")
    os.makedirs(os.path.join(config, "pokitto-sand"), mode=0o700)
    if prepare:
        prepare(os.path.join(config, "pokitto-sand"))
    env = dict(os.environ, XDG_CONFIG_HOME=config, POKITTO_PHONE_TOKEN="")
    env.pop("DISPLAY", None)
    try:
        r = subprocess.run([toy, "--headless", "--frames", "3", "--tilt", "phone"] + args, env=env,
                           capture_output=True, text=True, timeout=30)
    except subprocess.TimeoutExpired:
        return None, "ran on"
    return r.returncode, r.stdout + r.stderr


def made_pair(folder):
    """A key and certificate as a first run makes them."""
    r = subprocess.run([toy, "--headless", "--frames", "1", "--tilt", "phone", "--phone-address", "127.0.0.1",
                        "--phone-port", "0"], env=dict(os.environ, XDG_CONFIG_HOME=os.path.dirname(folder)),
                       capture_output=True, text=True, timeout=30)
    assert r.returncode == 0, r.stderr


def write(path, data):
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    os.write(fd, data)
    os.close(fd)


def refusals_name_their_cause(tmp):
    """Each row: what is wrong, the arguments, how the folder is set up, and what the message must say (or
    that the run goes ahead, for a key the player can make again)."""
    loopback = ["--phone-address", "127.0.0.1", "--phone-port", "0"]

    def taken_port():
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        s.listen()
        return s

    held = taken_port()
    rows = [
        ("an address of no interface here", ["--phone-address", "10.9.9.9", "--phone-port", "0"], None,
         r"10\.9\.9\.9 is not an address of this machine"),
        ("a port another program listens on", ["--phone-address", "127.0.0.1", "--phone-port",
                                              str(held.getsockname()[1])], None, r"port \d+ is taken"),
        ("an empty key", loopback, lambda d: (made_pair(d), write(os.path.join(d, "phone-key.pem"), b"")),
         "made anew"),
        ("a key that is not a key", loopback, lambda d: (made_pair(d), write(os.path.join(d, "phone-key.pem"), b"x" * 200)),
         "made anew"),
        ("a key of another certificate", loopback, lambda d: (
            made_pair(d), os.rename(os.path.join(d, "phone-key.pem"), os.path.join(d, "old.pem")),
            os.remove(os.path.join(d, "phone-cert.pem")), made_pair(d),
            os.rename(os.path.join(d, "old.pem"), os.path.join(d, "phone-key.pem"))), "made anew"),
    ]
    if os.geteuid() != 0:
        rows.append(("a key the user may not read", loopback,
                     lambda d: (made_pair(d), os.chmod(os.path.join(d, "phone-key.pem"), 0o000)),
                     r"private key .* cannot be read"))
    wrong = []
    for what, args, prepare, expected in rows:
        with tempfile.TemporaryDirectory() as t:
            rc, said = start_refused(t, args, prepare)
        if expected == "made anew":
            if rc != 0 or "made anew" not in said or "port" in said:
                wrong.append(f"{what}: exit {rc}: {said.strip()[-200:]!r}")
        elif rc == 0 or not re.search(expected, said) or "is the port taken" in said and "port" not in expected:
            wrong.append(f"{what}: exit {rc}: {said.strip()[-200:]!r}")
    held.close()
    return "; ".join(wrong) or None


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
    (chatty_connections_without_the_token_do_not_keep_the_phone_out, True),
    (without_a_display_the_phone_is_served_until_stopped, False),
    (players_started_at_once_make_one_key_that_fits, None),
    (refusals_name_their_cause, None),
]

only = sys.argv[2:]
for case, headless in CASES:
    if only and not any(o in case.__name__ for o in only):
        continue
    with tempfile.TemporaryDirectory() as tmp:
        if headless is None:  # the case starts its own players
            why = case(tmp)
        else:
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
