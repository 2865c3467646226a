#!/usr/bin/env python3
"""python3 walk_endings.py BEACON-STAND-IN BEACON-RECORD WORK-DIR

audit and range say how their walk ended, against a service that
misbehaves: a beacon-stand-in behind a small HTTP server of this script
(127.0.0.1, a port the system picks), which passes each request on and
changes the answers of chosen records: a refusing status, a connection
closed without a reply, a 200 that is no record, a record hidden, a field
changed (its signature, and the links after it, then fail), or a 429 for
every so many requests. Every request names the tool and its version
(User-Agent). Each case runs in both forms: the JSON lines are
read whole (every flaw, then the summary; range's summary on standard
error, its standard output records only), the text form gives the same
exit code and ending, and a failed walk is never exit 0.
"""
import http.server
import json
import os
import re
import signal
import subprocess
import sys
import threading

from stand_in_child import Upstream, flip_first_digit, serve_in_front, stamp_of, start_stand_in

STAND_IN, TOOL, WORK = sys.argv[1:4]
ENV = dict(os.environ, no_proxy="*")
FIRST, FREQUENCY, RECORDS, GAP_EVERY = 1766246400, 60, 1000, 500
failures = []


def stamp(k):
    """The stamp of the stand-in's k-th record: one missing after every GAP_EVERY."""
    return FIRST + FREQUENCY * (k + k // GAP_EVERY)


class Rules:
    """How the server in front changes the answers, by the stamp of the
    record the stand-in gives."""

    def __init__(self, refuse=None, close=(), not_record=(), hide=(), spoil=None, every=None):
        self.refuse = refuse or {}        # stamp: status
        self.close = set(close)           # stamps answered by closing
        self.not_record = set(not_record)  # stamps answered 200, no record
        self.hide = set(hide)             # stamps served as if missing
        self.spoil = spoil or {}          # stamp: element whose first digit changes
                                          # (a timeStamp's text, to "soon")
        self.every = every                # (n, status): every n-th request


rules = Rules()
requests = 0
agents = set()  # the User-Agent of every request
lock = threading.Lock()
upstream = None  # the stand-in, an Upstream once it serves


def changed(body, element):
    if element == "timeStamp":  # to one that does not read
        return re.sub(rb"<timeStamp>[^<]*", b"<timeStamp>soon", body, count=1)
    return flip_first_digit(body, element)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True  # headers and body go in two writes

    def log_message(self, *args):
        pass

    def answer(self, status, body):
        self.send_response(status)
        self.send_header("Content-Type", "application/xml")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        global requests
        with lock:
            requests += 1
            n = requests
            agents.add(self.headers.get("User-Agent"))
        if rules.every and n % rules.every[0] == 0:
            return self.answer(rules.every[1], b"slow down")
        status, body = upstream.forward(self.path)
        ts = stamp_of(body)
        if ts in rules.hide:
            # As a service that skipped it: the neighbour on the way asked.
            kind = self.path.split("/")[3]
            if kind not in ("next", "previous"):
                return self.answer(404, b"no such record")
            status, body = upstream.forward(f"/rest/record/{kind}/{ts}")
            ts = stamp_of(body)
        if ts in rules.refuse:
            return self.answer(rules.refuse[ts], b"refused")
        if ts in rules.close:
            self.close_connection = True
            return None
        if ts in rules.not_record:
            return self.answer(200, b"<html>maintenance</html>")
        if ts in rules.spoil:
            body = changed(body, rules.spoil[ts])
        return self.answer(status, body)


def start(args):
    return subprocess.Popen([TOOL] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            env=ENV)


def result(process):
    out, err = process.communicate(timeout=120)
    return process.returncode, out.decode("utf-8"), err.decode("utf-8")


# What text summaries say after "ended: ", for each ending.
ENDED_TEXT = {"to": "reached the end asked", "chainEnd": "the service ",
              "failure": "failed after", "maxFlaws": "stopped at flaw"}


def check(name, command, args, exit, summary, flaws=()):
    """Runs `command` (audit or range) over `args` through the server in
    front; `summary` holds the keys the JSON summary must have (a
    "failure" of (kind, status) or None), `flaws` the (flaw, stamp) of
    every flaw audit lists, in order."""
    base = ["--base", front]
    words = [command] + (["--key", key] if command == "audit" else []) + args
    # Both forms at once, as the retries' pauses take most of the time.
    as_json, as_text = start(["--json"] + base + words), start(base + words)
    code, out, err = result(as_json)
    text = result(as_text)
    if code != exit:
        failures.append(f"{name}: --json {command}: exit {code}, not {exit}: {err!r}")
        return
    lines = [json.loads(line) for line in out.splitlines()]
    if command == "range":
        said = [json.loads(line) for line in err.splitlines()]
        records = lines
        if any("type" in r for r in records):
            failures.append(f"{name}: range printed more than records")
    else:
        said = [lines.pop()] if lines else []
        records = []
        got = [(f["flaw"], f["timeStamp"]) for f in lines if f.get("type") == "flaw"]
        if got != list(flaws) or len(got) != len(lines):
            failures.append(f"{name}: flaws {got}, not {list(flaws)}: {out!r}")
    if len(said) != 1 or said[0].get("type") != "summary":
        failures.append(f"{name}: no summary, but {said!r}")
        return
    s = said[0]
    for key_, want in summary.items():
        value = s.get(key_)
        if key_ == "failure":
            value = (value["kind"], value["httpStatus"]) if value else None
        if value != want:
            failures.append(f"{name}: {key_} is {value!r}, not {want!r}")
    if command == "range" and len(records) != s["records"]:
        failures.append(f"{name}: range printed {len(records)} records, said {s['records']}")
    if command == "audit" and s.get("flaws") != len(flaws):
        failures.append(f"{name}: {s.get('flaws')} flaws, not {len(flaws)}")

    code, out, err = text
    said = err if command == "range" else out.splitlines()[-1] if out else ""
    if code != exit or "ended: " + ENDED_TEXT[summary["ended"]] not in said:
        failures.append(f"{name}: {command}: exit {code} (wanted {exit}), or not ended "
                        f"{summary['ended']} in the text: {out[-300:]!r} {err!r}")
    if exit != 0 and err.count("\n") != 1:
        failures.append(f"{name}: {command}: wants one line on standard error, got {err!r}")


os.makedirs(WORK, exist_ok=True)
key = os.path.join(WORK, "key.pem")
stand_in, address = start_stand_in(STAND_IN, RECORDS, FREQUENCY, GAP_EVERY, key)
upstream = Upstream(address)
server = None
try:
    server, front = serve_in_front(Handler)

    whole = [str(stamp(0)), str(stamp(199))]
    spoilt = {stamp(20): "previousOutputValue", stamp(40): "outputValue", stamp(60): "seedValue"}
    # A changed previous output: its signature and its link; a changed
    # output: its own, and the next record's link to it as it was served.
    spoilt_flaws = [("wrongSignature", stamp(20)), ("brokenLink", stamp(20)),
                    ("wrongOutput", stamp(40)), ("brokenLink", stamp(41)),
                    ("wrongSignature", stamp(60))]

    def ended(how, records, first, last, flaws=None, gaps=0, missing=0, failure=None):
        s = {"ended": how, "records": records, "from": first, "to": last, "gaps": gaps,
             "missingStamps": missing, "failure": failure}
        if flaws is not None:
            s["flaws"] = flaws
        return s

    cases = [
        ("sound, to TO", Rules(), "audit", whole, 0, ended("to", 200, stamp(0), stamp(199), 0)),
        ("sound, to the end of the chain", Rules(), "audit", [str(stamp(990)), "9999999999"], 0,
         ended("chainEnd", 10, stamp(990), stamp(999), 0)),
        ("a 200 that is no record ends the chain", Rules(not_record=[stamp(100)]), "audit",
         whole, 0, ended("chainEnd", 100, stamp(0), stamp(99), 0)),
        ("a 500 for one record", Rules(refuse={stamp(150): 500}), "audit", whole, 3,
         ended("failure", 150, stamp(0), stamp(149), 0, failure=("status", 500))),
        ("the same for range", Rules(refuse={stamp(150): 500}), "range", whole, 3,
         ended("failure", 150, stamp(0), stamp(149), failure=("status", 500))),
        ("a 429 that lasts", Rules(refuse={stamp(150): 429}), "range", whole, 3,
         ended("failure", 150, stamp(0), stamp(149), failure=("status", 429))),
        ("connections closed without a reply", Rules(close=[stamp(150)]), "audit", whole, 3,
         ended("failure", 150, stamp(0), stamp(149), 0, failure=("connect", None))),
        ("flaws of both kinds in one record, then a failure",
         Rules(spoil=spoilt, refuse={stamp(150): 500}), "audit", whole, 6,
         ended("failure", 150, stamp(0), stamp(149), 5, failure=("status", 500)),
         spoilt_flaws),
        ("the same flaws, to TO", Rules(spoil=spoilt), "audit", whole, 6,
         ended("to", 200, stamp(0), stamp(199), 5), spoilt_flaws),
        ("range checks nothing", Rules(spoil=spoilt), "range", whole, 0,
         ended("to", 200, stamp(0), stamp(199))),
        ("a stamp that does not read ends the walk, kept to be checked",
         Rules(spoil={stamp(100): "timeStamp"}), "audit", whole, 6,
         ended("chainEnd", 101, stamp(0), None, 1), [("unreadableField", None)]),
        ("--max-flaws stops at the flaw it allows", Rules(spoil=spoilt), "audit",
         ["--max-flaws", "3"] + whole, 6, ended("maxFlaws", 41, stamp(0), stamp(40), 3),
         spoilt_flaws[:3]),
        ("a gap the chain marks: status 2 and a stamp missing", Rules(), "audit",
         [str(stamp(490)), str(stamp(520))], 0,
         ended("to", 31, stamp(490), stamp(520), 0, gaps=1, missing=1)),
        ("a record the service hides: a stamp missing, and a broken link",
         Rules(hide=[stamp(300)]), "audit", [str(stamp(290)), str(stamp(310))], 6,
         ended("to", 20, stamp(290), stamp(310), 1, missing=1), [("brokenLink", stamp(301))]),
        # The walk that once took a 429 for the end of the chain: retried
        # now (each retry a pause of the whole Client, a fifth of a second
        # or more), it walks the whole range.
        ("a 429 every 50th request", Rules(every=(50, 429)), "audit",
         [str(stamp(0)), str(stamp(599))], 0,
         ended("to", 600, stamp(0), stamp(599), 0, gaps=1, missing=1)),
        ("the same for range", Rules(every=(50, 429)), "range", [str(stamp(0)), str(stamp(599))],
         0, ended("to", 600, stamp(0), stamp(599), gaps=1, missing=1)),
    ]
    for name, case_rules, command, args, exit, summary, *flaws in cases:
        rules = case_rules
        check(name, command, args, exit, summary, *flaws)
finally:
    if server:
        server.shutdown()
    stand_in.send_signal(signal.SIGTERM)
    stand_in.wait(timeout=60)

version = subprocess.run([TOOL, "--version"], capture_output=True, text=True).stdout.split()[-1]
if agents != {f"beacon-record/{version}"}:
    failures.append(f"the requests' User-Agent: {agents}")

for failure in failures:
    print("walk_endings: " + failure, file=sys.stderr)
if failures:
    sys.exit(1)
print("walk_endings: passed")
