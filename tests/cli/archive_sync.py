#!/usr/bin/env python3
"""python3 archive_sync.py BEACON-STAND-IN BEACON-RECORD DATA-DIR WORK-DIR

sync, audit --archive, range --archive and export against a
beacon-stand-in behind a small HTTP server of this script (127.0.0.1),
which can hold back the answers from a chosen record on, so that a sync
is killed, or interrupted, part-way at a known place, or change a
record's signature. A sync killed with SIGKILL and run again ends with
the whole chain, each record once; an interrupted one says so; a flawed
record is stored and reported; the archive's records read back, as
lines and as record documents, as the service gave them.
"""
import http.server
import json
import os
import shutil
import signal
import sqlite3
import subprocess
import sys
import threading
import time

from stand_in_child import Upstream, flip_first_digit, serve_in_front, stamp_of, start_stand_in

STAND_IN, TOOL, DATA, WORK = sys.argv[1:5]
ENV = dict(os.environ, no_proxy="*")
# walk_endings.py's chain, which the stand-in keeps signed for both.
FIRST, FREQUENCY, RECORDS, GAP_EVERY = 1766246400, 60, 1000, 500
failures = []


def stamp(k):
    return FIRST + FREQUENCY * (k + k // GAP_EVERY)


hold_from = None            # answers of records stamped at or after it wait...
released = threading.Event()  # ...until this is set
spoil = set()               # stamps whose signature's first digit changes
last_path = None            # what /last is answered with: another path, or None
hidden_after = None         # records stamped after it answered 404, but by /last
upstream = None  # the stand-in, an Upstream once it serves


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass

    def do_GET(self):
        last = self.path.endswith("/last")
        status, body = upstream.forward(last_path if last and last_path else self.path)
        ts = stamp_of(body)
        if ts is not None and hidden_after is not None and ts > hidden_after and not last:
            status, body = 404, b"no such record"
        if ts is not None and hold_from is not None and ts >= hold_from and "/last" not in self.path:
            released.wait(60)
        if ts in spoil:
            body = flip_first_digit(body, "signatureValue")
        self.send_response(status)
        self.send_header("Content-Type", "application/xml")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def run(args, timeout=120):
    done = subprocess.run([TOOL] + args, capture_output=True, text=True, env=ENV, timeout=timeout)
    return done.returncode, done.stdout, done.stderr


def archived(path, first=0, last=9999999999):
    """The stamps of the archive's records in the range, as range --archive prints them."""
    code, out, _ = run(["--json", "range", "--archive", path, str(first), str(last)])
    return [json.loads(line)["timeStamp"] for line in out.splitlines()] if code == 0 else []


def expect(name, got, want):
    if got != want:
        failures.append(f"{name}: {got!r}, not {want!r}")


def summary_of(out):
    lines = [json.loads(line) for line in out.splitlines()]
    return lines[-1] if lines and lines[-1].get("type") == "summary" else {}


def stopped_part_way(name, path, how):
    """Starts a sync of `path` held back from the 600th record, waits
    until it has stored a part, and ends it by `how` (a signal)."""
    global hold_from
    hold_from = stamp(600)
    released.clear()
    sync = subprocess.Popen([TOOL, "--json", "--base", front, "sync", "--archive", path,
                             "--key", key, "--from", str(FIRST)],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=ENV)
    deadline = time.monotonic() + 60
    while not archived(path) and time.monotonic() < deadline:
        time.sleep(0.05)
    if sync.poll() is not None:
        failures.append(f"{name}: the sync ended before it was stopped: {sync.communicate()!r}")
    sync.send_signal(how)
    out, err = sync.communicate(timeout=60)
    hold_from = None
    released.set()
    return sync.returncode, out, err


os.makedirs(WORK, exist_ok=True)
for name in os.listdir(WORK):
    if os.path.isfile(os.path.join(WORK, name)):
        os.remove(os.path.join(WORK, name))
key = os.path.join(WORK, "key.pem")
stand_in, address = start_stand_in(STAND_IN, RECORDS, FREQUENCY, GAP_EVERY, key)
upstream = Upstream(address)
server = None
try:
    server, front = serve_in_front(Handler)
    whole = [stamp(k) for k in range(RECORDS)]
    base = ["--base", front]

    # Killed part-way, then run again: every record once, none lost.
    killed = os.path.join(WORK, "killed.archive")
    code, out, _ = stopped_part_way("killed", killed, signal.SIGKILL)
    expect("killed: exit", code, -signal.SIGKILL)
    kept = archived(killed)
    if not 0 < len(kept) < 600 or kept != whole[:len(kept)]:
        failures.append(f"killed: kept {len(kept)} records, not the first part of the chain")
    code, out, err = run(["--json"] + base + ["sync", "--archive", killed, "--key", key])
    s = summary_of(out)
    expect("resumed: exit", (code, err), (0, ""))
    expect("resumed: went on from", (s.get("askedFrom"), s.get("stored"), s.get("flaws")),
           (kept[-1] + 1, RECORDS - len(kept), 0))
    expect("resumed: the archive", archived(killed), whole)
    # Up to date: nothing asked beyond the newest, nothing stored, exit 0.
    code, out, _ = run(base + ["sync", "--archive", killed])
    expect("up to date", (code, "0 records; 0 newly stored" in out), (0, True))
    # Never "up to date" when the service gives no newest record, one older
    # than the archive's, or none of the records up to the newest it names.
    for name, newest, said in [
            ("no newest", f"/rest/record/{FIRST + 1}", "the service gave no newest record"),
            ("an older newest", f"/rest/record/{stamp(500)}",
             f"the service's newest record, {stamp(500)} ")]:
        last_path = newest
        code, out, err = run(base + ["sync", "--archive", killed])
        expect(f"sync, {name}", (code, said in err), (1, True))
    short = os.path.join(WORK, "short.archive")
    last_path, hidden_after = f"/rest/record/{stamp(100)}", stamp(100)
    code, out, err = run(base + ["sync", "--archive", short, "--from", str(FIRST)])
    expect("short sync", (code, archived(short)), (0, whole[:101]))
    last_path = None
    code, out, err = run(base + ["sync", "--archive", short])
    expect("sync, nothing up to its newest", (code, "no record from " in err), (1, True))
    # The same archive filled past a break (its records from 300 on stand
    # apart from those before), then audited whole while the service hides
    # what lies after 100: the records past the break are still checked,
    # from the archive, rather than the audit ending there as if all passed.
    hidden_after = None
    code, out, err = run(base + ["audit", "--archive", short, "--key", key, str(stamp(300)),
                                 str(whole[-1])])
    expect("filled past a break", code, 0)
    hidden_after = stamp(100)
    code, out, err = run(["--json"] + base + ["audit", "--archive", short, "--key", key,
                                              str(FIRST), str(whole[-1])])
    s = summary_of(out)
    expect("a break the service cannot fill",
           (code, s.get("records"), s.get("breaks"), s.get("ended")), (0, 101 + 700, 1, "to"))
    hidden_after = None
    # Offline, past the archive's newest: passed as far as the archive goes,
    # and said so, not "all pass".
    code, out, err = run(["audit", "--archive", short, "--key", key, "--offline", str(FIRST),
                          str(whole[-1] + 600)])
    expect("offline past the archive", (code, ": no flaw so far;" in out,
                                        f"ended: the archive holds no more of the chain after {whole[-1]} " in out),
           (0, True, True))
    # The archive offline holds the chain: checked whole (the checkpoint
    # moves to its end), then trusted.
    for args in ([], ["--recheck"]):
        code, out, _ = run(["--json", "audit", "--archive", killed, "--key", key, "--offline"] +
                           args + [str(FIRST), str(whole[-1])])
        s = summary_of(out)
        expect(f"offline audit {args}", (code, s.get("ended"), s.get("records"), s.get("flaws"),
                                         s.get("breaks")), (0, "to", RECORDS, 0, 0))
    # Another key's checkpoint counts for nothing: every record fails.
    other = os.path.join(DATA, "test-public-key.pem")
    code, out, _ = run(["--json", "audit", "--archive", killed, "--key", other, "--offline",
                        "--max-flaws", "3", str(FIRST), str(whole[-1])])
    expect("another key", (code, summary_of(out).get("flaws")), (6, 3))

    # Interrupted: says so, never "all pass", exit 10; run again, it goes on.
    stopped = os.path.join(WORK, "stopped.archive")
    code, out, err = stopped_part_way("interrupted", stopped, signal.SIGINT)
    s = summary_of(out)
    expect("interrupted", (code, s.get("ended")), (10, "interrupted"))
    if "interrupted after" not in err:
        failures.append(f"interrupted: said {err!r}")
    code, out, _ = run(base + ["sync", "--archive", stopped])
    expect("interrupted, then resumed", (code, archived(stopped)), (0, whole))

    # audit --archive fetches and stores what the archive lacks: the
    # records before its first, and after its newest, within the range.
    partial = os.path.join(WORK, "partial.archive")
    run(base + ["sync", "--archive", partial, "--from", str(stamp(400))])
    code, out, _ = run(["--json"] + base + ["audit", "--archive", partial, "--key", key,
                                            str(FIRST), str(stamp(999))])
    s = summary_of(out)
    expect("filled", (code, s.get("records"), s.get("stored"), s.get("ended")),
           (0, RECORDS, 400, "to"))
    expect("filled: the archive", archived(partial), whole)

    # Another writer holding the archive past the wait: the summary says
    # how far the audit got and why it ended, exit 9.
    busy = os.path.join(WORK, "busy.archive")
    run(base + ["sync", "--archive", busy, "--from", str(stamp(400))])
    holder = sqlite3.connect(busy, isolation_level=None)
    holder.execute("BEGIN IMMEDIATE")
    code, out, err = run(["--json"] + base + ["audit", "--archive", busy, "--key", key,
                                              "--recheck", str(FIRST), str(whole[-1])])
    holder.rollback()
    holder.close()
    s = summary_of(out)
    expect("busy", (code, s.get("ended"), (s.get("failure") or {}).get("kind"), "(busy)" in err),
           (9, "archiveFailure", "busy", True))

    # A record that does not check out is stored, and reported by sync
    # and by every audit of the archive (the checkpoint stops before it).
    spoil.add(stamp(300))
    flawed = os.path.join(WORK, "flawed.archive")
    code, out, _ = run(["--json"] + base + ["sync", "--archive", flawed, "--key", key,
                                            "--from", str(FIRST)])
    spoil.clear()
    flaws = [(f["flaw"], f["timeStamp"]) for f in map(json.loads, out.splitlines())
             if f.get("type") == "flaw"]
    # The output is the signature's digest: it fails with it.
    expect("flawed sync", (code, flaws),
           (6, [("wrongSignature", stamp(300)), ("wrongOutput", stamp(300))]))
    expect("flawed: stored", archived(flawed), whole)
    for args in ([], ["--recheck"], ["--offline"], ["--offline", "--recheck"]):
        code, out, _ = run(["--json"] + base + ["audit", "--archive", flawed, "--key", key] +
                           args + [str(FIRST), str(whole[-1])])
        expect(f"flawed audit {args}", (code, summary_of(out).get("flaws")), (6, 2))

    # An archive whose newest pages are damaged: checked again offline, the
    # reading fails part-way, and the summary says so (exit 9), never that
    # all passed.
    damaged = os.path.join(WORK, "damaged.archive")
    shutil.copyfile(killed, damaged)
    with open(damaged, "r+b") as f:
        f.seek(-16384, os.SEEK_END)
        f.write(b"\xff" * 16384)
    code, out, err = run(["--json", "audit", "--archive", damaged, "--key", key, "--offline",
                          "--recheck", str(FIRST), str(whole[-1])])
    s = summary_of(out)
    expect("damaged, rechecked", (code, s.get("ended"), s.get("records", 0) < RECORDS),
           (9, "archiveFailure", True))

    # Read back: JSON lines that verify takes, and record documents that
    # decode to the records range --archive prints.
    lines = os.path.join(WORK, "records.jsonl")
    code, out, _ = run(["export", "--archive", killed, str(stamp(10)), str(stamp(19))])
    with open(lines, "w") as f:
        f.write(out)
    code, out, _ = run(["verify", "--key", key, lines])
    expect("exported lines verify", (code, out.count(" ok\n")), (0, 10))
    folder = os.path.join(WORK, "xml")
    os.makedirs(folder, exist_ok=True)
    for name in os.listdir(folder):
        os.remove(os.path.join(folder, name))
    code, _, _ = run(["export", "--archive", killed, "--xml", folder, str(stamp(10)),
                      str(stamp(19))])
    expect("--xml files", (code, sorted(os.listdir(folder))),
           (0, sorted(f"{stamp(k)}.xml" for k in range(10, 20))))
    _, printed, _ = run(["range", "--archive", killed, str(stamp(10)), str(stamp(19))])
    decoded = "".join(run(["decode", os.path.join(folder, f"{stamp(k)}.xml")])[1]
                      for k in range(10, 20))
    expect("--xml decodes to the records", decoded, printed)
    # Never over a file already there, nor through a link to one outside.
    outside = os.path.join(WORK, "outside")
    with open(outside, "w") as f:
        f.write("mine")
    os.remove(os.path.join(folder, f"{stamp(10)}.xml"))
    os.symlink(outside, os.path.join(folder, f"{stamp(10)}.xml"))
    code, _, err = run(["export", "--archive", killed, "--xml", folder, str(stamp(10)),
                        str(stamp(19))])
    with open(outside) as f:
        expect("--xml over a link", (code, f.read()), (7, "mine"))

    # Usage and files that are no archive.
    no_archive = os.path.join(WORK, "not-an-archive")
    with open(no_archive, "w") as f:
        f.write("no database\n")
    for name, args, exit in [
        ("--from for an archive that has records", base + ["sync", "--archive", killed,
                                                           "--from", "0"], 2),
        ("a new archive needs --from", base + ["sync", "--archive",
                                               os.path.join(WORK, "never")], 2),
        ("sync: not an archive", base + ["sync", "--archive", no_archive], 9),
        ("range: not an archive", ["range", "--archive", no_archive, "0", "1"], 9),
        ("export: not an archive", ["export", "--archive", no_archive, "0", "1"], 9),
        ("audit: not an archive", ["audit", "--archive", no_archive, "--key", key, "--offline",
                                   "0", "1"], 9),
        ("audit --offline: no file", ["audit", "--archive", os.path.join(WORK, "never"),
                                      "--key", key, "--offline", "0", "1"], 9),
        ("--offline without --archive", base + ["audit", "--key", key, "--offline", "0", "1"], 2),
        ("audit --archive needs --key", ["--stand-in", "audit", "--archive", killed, "0", "1"], 2),
    ]:
        code, out, err = run(args)
        expect(name, (code, out, err.count("\n")), (exit, "", 1))
    if os.path.exists(os.path.join(WORK, "never")):
        failures.append("a sync refused made its archive all the same")
    code, _, err = run(["range", "--archive", no_archive, "0", "1"])
    if "not an archive" not in err:
        failures.append(f"not an archive: said {err!r}")
finally:
    released.set()
    if server:
        server.shutdown()
    stand_in.send_signal(signal.SIGTERM)
    stand_in.wait()

for failure in failures:
    print(failure, file=sys.stderr)
if failures:
    sys.exit(1)
print("archive_sync: passed")
