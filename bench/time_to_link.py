"""Time from `do-devovu PORT` to its link, against the stand-in world.

Run through time_to_link.sh; see README.md. For each latency it starts the
stand-in world as a panel API that many milliseconds away, then runs each
program RUNS times on a fresh data folder (a new link: list, create, client
settings, endpoint) and RUNS times on a folder whose link exists, each run
until the link is printed, then stops it with SIGINT. The world and the
stand-in frpc note their events on a timeline (tests/standin/wire/timeline.h),
from which each run's time is split into steps.
"""
import http.server
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

COLUMNS = [
    ("total", "start to the link printed"),
    ("own", "total less the panel's waits and the client's start"),
    ("waits", "the panel's waits (latency, handshakes), overlaps counted once"),
    ("client", "frpc started to its proxy up (the client's start)"),
    ("to_panel", "start to the first panel connection"),
    ("panel", "first panel connection to the last answer"),
    ("to_client", "last answer to frpc started"),
    ("to_link", "proxy up to the link printed"),
]


def now_us():
    return time.time_ns() // 1000


def cache_value(build, name):
    with open(os.path.join(build, "CMakeCache.txt")) as cache:
        for line in cache:
            if line.startswith(name + ":"):
                return line.split("=", 1)[1].strip()
    return ""


class World:
    """standin-world with the given latency; its timeline in a file."""

    def __init__(self, build, folder, latency, domain, api_port):
        self.timeline = os.path.join(folder, "timeline")
        args = [os.path.join(build, "tests/standin/standin-world"),
                "--frpc", os.path.join(build, "tests/standin/bin/frpc"),
                "--dir", os.path.join(folder, "world"), "--latency-ms", str(latency), "--watch-stdin"]
        # A build for the real public API reaches the world through its CONNECT proxy.
        args += ["--api-port", api_port] if domain == "localhost" else ["--api-name", "api." + domain]
        env = dict(os.environ, STANDIN_TIMELINE=self.timeline)
        self.process = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
        self.info = json.loads(self.process.stdout.readline())
        self.proxied = domain != "localhost"
        # Trusted as on a real machine: every root of the system, and the
        # world's own CA beside them (SYSTEM_ROOTS=0: the world's CA alone).
        self.roots = self.info["ca_file"]
        system = "/etc/ssl/certs/ca-certificates.crt"
        if os.environ.get("SYSTEM_ROOTS", "1") != "0" and os.path.exists(system):
            self.roots = os.path.join(folder, "roots.pem")
            with open(self.roots, "w") as out:
                for name in (system, self.info["ca_file"]):
                    with open(name) as part:
                        out.write(part.read())

    def env(self, home):
        env = {k: v for k, v in os.environ.items() if k.lower() not in ("https_proxy", "http_proxy", "all_proxy", "no_proxy")}
        env.update(self.info["frpc_env"])
        env.update(LV_TUNNEL_HOME=home, SSL_CERT_FILE=self.roots, STANDIN_TIMELINE=self.timeline)
        if self.proxied:
            env["HTTPS_PROXY"] = "http://127.0.0.1:%d" % self.info["proxy_port"]
        return env

    def events(self, start, end):
        found = []
        with open(self.timeline) as lines:
            for line in lines:
                stamp, _, event = line.rstrip("\n").partition(" ")
                if start <= int(stamp) <= end:
                    found.append((int(stamp), event.split(" ")))
        return found

    def stop(self):
        self.process.stdin.close()
        self.process.wait(timeout=30)


def quiet_site():
    class Quiet(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Quiet)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


def fresh_home(folder, name, world):
    """A new data folder with the stand-in frpc installed, so nothing is downloaded."""
    home = os.path.join(folder, "home-" + name)
    os.makedirs(os.path.join(home, "tools"))
    shutil.copy(world.info["frpc"], os.path.join(home, "tools", "frpc"))
    return home


def share_once(program, port, env):
    """Microseconds at the start and when the link line arrived."""
    start = now_us()
    child = subprocess.Popen([program, str(port)], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, bufsize=0)
    said = []
    try:
        while True:
            line = child.stdout.readline().decode(errors="replace")
            if not line:
                raise RuntimeError("do-devovu ended without a link:\n" + "".join(said))
            said.append(line)
            if line.startswith("  https://"):
                return start, now_us()
    finally:
        child.send_signal(signal.SIGINT)
        try:
            child.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            child.kill()
            child.communicate()


def union(intervals):
    total, reach = 0, None
    for begin, end in sorted(intervals):
        if reach is None or begin > reach:
            total += end - begin
            reach = end
        elif end > reach:
            total += end - reach
            reach = end
    return total


def split(start, end, events):
    """The run's steps, in microseconds, from its timeline events."""
    def first(kind, after=start):
        return min(t for t, e in events if e[:2] == kind and t >= after)

    connects = [t for t, e in events if e[0] == "api" and e[2] == "connect"]
    frpc = first(["frpc", "start"])
    ready = first(["frpc", "ready"], frpc)
    answers = [t for t, e in events if e[0] == "api" and e[2] == "answer" and t <= frpc]
    waits = union((max(int(e[3]), start), t) for t, e in events if e[0] == "api" and e[2] == "held")
    total = end - start
    return {
        "total": total, "own": total - waits - (ready - frpc), "waits": waits, "client": ready - frpc,
        "to_panel": min(connects) - start, "panel": max(answers) - min(connects), "to_client": frpc - max(answers),
        "to_link": end - ready, "conns": len(connects),
        "calls": sum(1 for _, e in events if e[0] == "api" and e[2] == "request"),
    }


def programs(build):
    """label -> path: PROGRAMS="before=/tmp/old/do-devovu after=build/do-devovu", else the build's."""
    given = os.environ.get("PROGRAMS", "").split()
    if not given:
        return {"": os.path.abspath(os.path.join(build, "do-devovu"))}
    return {label: os.path.abspath(path) for label, _, path in (g.partition("=") for g in given)}


def main():
    build = sys.argv[1]
    latencies = [int(x) for x in sys.argv[2:]] or [0, 50, 100]
    runs = int(os.environ.get("RUNS", "5"))
    compared = programs(build)
    domain = cache_value(build, "DODEVOVU_COMPANY_DOMAIN")
    api_port = cache_value(build, "DODEVOVU_API_PORT")
    site = quiet_site()
    for label, path in compared.items():
        print("%s%s" % (label + ": " if label else "", path))
    print("%d runs per row, taking turns; medians in ms" % runs)
    print("%-8s %-6s %-7s %s %6s %6s" % ("latency", "link", "program", " ".join("%9s" % c for c, _ in COLUMNS),
                                        "conns", "calls"))
    for latency in latencies:
        folder = tempfile.mkdtemp(prefix="time-to-link-")
        world = World(build, folder, latency, domain, api_port)
        try:
            for case in ("new", "exists"):
                rows = {label: [] for label in compared}
                homes = {}
                if case == "exists":
                    for label, program in compared.items():
                        homes[label] = fresh_home(folder, "exists-" + label, world)
                        share_once(program, site, world.env(homes[label]))  # makes the link every run then finds
                for run in range(runs):
                    for label, program in compared.items():
                        home = homes[label] if case == "exists" else fresh_home(folder, "%s-%d" % (label, run), world)
                        start, end = share_once(program, site, world.env(home))
                        time.sleep(0.2)  # the client's last events reach the timeline
                        rows[label].append(split(start, end, world.events(start, end + 1)))
                        if os.environ.get("EACH"):
                            print("  %s run %d: %s" % (label, run, " ".join(
                                "%s=%.1f" % (c, rows[label][-1][c] / 1000) for c, _ in COLUMNS)))
                for label in compared:
                    figures = " ".join("%9.1f" % (statistics.median(r[c] for r in rows[label]) / 1000)
                                       for c, _ in COLUMNS)
                    counts = " ".join("%6d" % statistics.median(r[c] for r in rows[label]) for c in ("conns", "calls"))
                    print("%-8s %-6s %-7s %s %s" % ("%d ms" % latency, case, label or "-", figures, counts), flush=True)
        finally:
            world.stop()
            shutil.rmtree(folder, ignore_errors=True)
    print()
    for name, meaning in COLUMNS:
        print("%-9s %s" % (name, meaning))
    print("%-9s %s" % ("conns", "panel connections opened; calls: panel requests"))


if __name__ == "__main__":
    main()
