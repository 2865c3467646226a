#!/usr/bin/env python3
"""python3 client_options.py BEACON-RECORD DATA-DIR

The global options that set up the tool's Client reach the exchanges, before
or after the command: --user-agent (and its default, beacon-record/VERSION),
--retries, --timeout, --connect-timeout, --proxy and -v. A server of this script
on 127.0.0.1 (a port the system picks) answers every GET with a record
document, after a pause or a refusal when a case asks for one, and notes
each request's line and User-Agent; for the connection time-out, a listening
socket whose queue is full, so that a connection is never set up.
"""
import http.server
import os
import socket
import subprocess
import sys
import threading
import time

TOOL, DATA = sys.argv[1:3]
with open(os.path.join(DATA, "record.xml"), "rb") as f:
    RECORD = f.read()
# Nothing in the way to 127.0.0.1, unless a case says otherwise.
ENV = {k: v for k, v in os.environ.items() if not k.lower().endswith("_proxy")}
ENV["no_proxy"] = "*"
failures = []


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    refusals = 0    # requests still to answer 503
    pause = 0.0     # seconds before each answer
    seen = []       # (request line, User-Agent) of each request


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        server = self.server
        server.seen.append((self.requestline, self.headers.get("User-Agent")))
        time.sleep(server.pause)
        status, body = 200, RECORD
        if server.refusals > 0:
            server.refusals -= 1
            status, body = 503, b"busy"
        try:
            self.send_response(status)
            self.send_header("Content-Type", "application/xml")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        except OSError:
            pass  # the tool gave up first


def run(args, env=ENV):
    started = time.monotonic()
    done = subprocess.run([TOOL] + args, capture_output=True, text=True, env=env, timeout=60)
    return done.returncode, done.stdout, done.stderr, time.monotonic() - started


def case(name, args, exit, refusals=0, pause=0.0, requests=None, agent=None, line=None,
         said=None, within=None, env=ENV):
    """Runs the tool with `args` against the server; what it must have done."""
    server.refusals, server.pause, server.seen = refusals, pause, []
    code, out, err, took = run(args, env)
    if code != exit:
        failures.append(f"{name}: exit {code}, not {exit}: {err!r}")
    if requests is not None and len(server.seen) != requests:
        failures.append(f"{name}: {len(server.seen)} requests, not {requests}")
    if agent is not None and any(a != agent[0] for _, a in server.seen):
        failures.append(f"{name}: User-Agent {[a for _, a in server.seen]}, not {agent[0]!r}")
    if line is not None and [l for l, _ in server.seen] != [line]:
        failures.append(f"{name}: requests {[l for l, _ in server.seen]}, not {line!r}")
    if said is not None and said not in err:
        failures.append(f"{name}: said {err!r}, not {said!r}")
    if within is not None and not within[0] <= took <= within[1]:
        failures.append(f"{name}: took {took:.2f} s, not {within[0]} to {within[1]} s")


version = run(["--version"])[1].split()[1]
server = Server(("127.0.0.1", 0), Handler)
threading.Thread(target=server.serve_forever, daemon=True).start()
base = f"http://127.0.0.1:{server.server_address[1]}"
try:
    case("the default User-Agent", ["--base", base, "last"], 0, requests=1,
         agent=(f"beacon-record/{version}",))
    case("--user-agent", ["--base", base, "last", "--user-agent", "probe/1 (test)"], 0,
         agent=("probe/1 (test)",))
    case("--user-agent=", ["--user-agent=", "--base", base, "last"], 0, agent=(None,))
    # One 503: asked again by default, not with --retries 0.
    case("retried by default", ["--base", base, "last"], 0, refusals=1, requests=2)
    case("--retries 0", ["--base", base, "last", "--retries", "0"], 3, refusals=1, requests=1,
         said="fetch failed (status): ")
    case("--retries=3", ["--retries=3", "--base", base, "last"], 0, refusals=3, requests=4)
    # -v tells of each exchange and of the retry between them.
    case("-v", ["-v", "--base", base, "last"], 0, refusals=1, requests=2,
         said=f"beacon-record: GET {base}/rest/record/last: failed (status): the service "
              "answered with status 503")
    case("--verbose", ["--base", base, "last", "--verbose"], 0, refusals=1,
         said=f"beacon-record: asking {base} again in ")
    code, out, err, took = run(["--base", base, "last"])
    if "GET " in err:
        failures.append(f"without -v: said {err!r}")
    # The whole exchange, reply included: the default would wait 2 minutes.
    case("--timeout", ["--base", base, "current", "1", "--timeout", "1s", "--retries", "0"], 3,
         pause=5, requests=1, said="fetch failed (timeout): ", within=(0.9, 4))
    # A proxy named on the command line, in place of the variable, which
    # points where nothing listens.
    closed = socket.socket()
    closed.bind(("127.0.0.1", 0))
    proxy_env = dict(ENV, http_proxy=f"http://127.0.0.1:{closed.getsockname()[1]}", no_proxy="")
    case("--proxy", ["--base", "http://beacon.invalid", "last", "--proxy", base], 0,
         line="GET http://beacon.invalid/rest/record/last HTTP/1.1", env=proxy_env)
    case("http_proxy alone", ["--base", "http://beacon.invalid", "last", "--retries", "0"], 3,
         requests=0, said="fetch failed (connect): ", env=proxy_env)
    closed.close()
finally:
    server.shutdown()

# A listener whose queue is full sets up no connection: the default would
# wait 30 s for it.
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(0)
queued = []
for _ in range(3):
    s = socket.socket()
    s.setblocking(False)
    try:
        s.connect(listener.getsockname())
    except BlockingIOError:
        pass
    queued.append(s)
time.sleep(0.2)
code, out, err, took = run(["--connect-timeout", "1s", "--retries", "0", "--base",
                            f"http://127.0.0.1:{listener.getsockname()[1]}", "last"])
if code != 3 or "fetch failed (timeout): Failed to connect" not in err or not 0.9 <= took <= 4:
    failures.append(f"--connect-timeout: exit {code} after {took:.2f} s: {err!r}")

for failure in failures:
    print("client_options:", failure, file=sys.stderr)
if failures:
    sys.exit(1)
print("client_options: passed")
