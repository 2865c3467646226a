#!/usr/bin/env python3
"""python3 json_output.py BEACON-RECORD DATA-DIR

With --json, every subcommand's standard output is JSON lines that
Python's json module reads, with the keys in the documented order, and
nothing else: messages stay on standard error, and so does range's
summary, a JSON line too. Each line that is not a record says its "type".
Exit codes are those of the text form.
"""
import json
import os
import re
import subprocess
import sys
import tempfile

TOOL, DATA = sys.argv[1], sys.argv[2]
KEY = os.path.join(DATA, "service-key.pem")
REAL = os.path.join(DATA, "service-record.xml")
TAMPERED = os.path.join(DATA, "tampered-record.xml")
FIRST = 1766246400  # the stand-in's first stamp, a record a minute after

RECORD_KEYS = ["version", "frequency", "timeStamp", "seedValue", "previousOutputValue",
               "signatureValue", "outputValue", "statusCode"]

failures = []


def run(args):
    env = dict(os.environ, no_proxy="*")
    done = subprocess.run([TOOL, "--json"] + args, capture_output=True, env=env, timeout=120)
    return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8")


def objects(out):
    """Each line of `out` as a JSON object, its keys in order."""
    if out and not out.endswith("\n"):
        raise ValueError("no line break at the end")
    return [json.loads(line, object_pairs_hook=lambda pairs: pairs) for line in out.splitlines()]


def check(args, exit, expected, errors=None):
    """`expected` (standard output) and `errors` (standard error, when
    given) are lists of lists of (key, value) pairs; a value of None in
    them stands for any value, a callable for the values it accepts."""
    code, out, err = run(args)
    name = " ".join(["--json"] + args)
    if code != exit:
        failures.append(f"{name}: exit {code}, not {exit}: {err}")
        return
    compare(name, out, expected)
    if errors is not None:
        compare(name + " (standard error)", err, errors)
    if exit != 0 and err.count("\n") != 1:
        failures.append(f"{name}: wants one line on standard error, got {err!r}")


def compare(name, out, expected):
    try:
        got = objects(out)
    except ValueError as e:
        failures.append(f"{name}: not JSON lines ({e}): {out!r}")
        return
    if len(got) != len(expected):
        failures.append(f"{name}: {len(got)} objects, not {len(expected)}: {out!r}")
        return
    for pairs, wanted in zip(got, expected):
        keys = [k for k, _ in pairs]
        if keys != [k for k, _ in wanted]:
            failures.append(f"{name}: keys {keys}, not {[k for k, _ in wanted]}")
            continue
        for (key, value), (_, want) in zip(pairs, wanted):
            if want is None:
                continue
            if callable(want) and not isinstance(want, str):
                ok = want(value)
            else:
                ok = value == want and type(value) is type(want)
            if not ok:
                failures.append(f"{name}: {key} is {value!r}, not {want!r}")


def record(ts, status=None):
    pairs = [(key, None) for key in RECORD_KEYS]
    pairs[2] = ("timeStamp", ts)
    if status is not None:
        pairs[7] = ("statusCode", status)
    return pairs


def seconds(value):
    return isinstance(value, float) and value >= 0


def null(value):
    return value is None


def flaw(name, ts, place):
    return [("type", "flaw"), ("flaw", name), ("timeStamp", ts), ("record", place)]


def summary(ended, asked_from, asked_to, records, first, last, flaws=None):
    """An audit's summary, or range's without `flaws`."""
    pairs = [("type", "summary"), ("ended", ended), ("askedFrom", asked_from),
             ("askedTo", asked_to), ("from", first), ("to", last), ("records", records)]
    if flaws is not None:
        pairs.append(("flaws", flaws))
    return pairs + [("gaps", 0), ("missingStamps", 0), ("failure", null), ("seconds", seconds)]


check(["--stand-in", "last"], 0, [record(FIRST + 420)])
check(["--stand-in", "current", str(FIRST + 60)], 0, [record(FIRST + 60, 0)])
check(["--stand-in", "previous", str(FIRST + 60)], 0, [record(FIRST)])
check(["--stand-in", "next", "2025-12-20T16:01:00Z"], 0, [record(FIRST + 120)])
check(["--stand-in", "start-chain", str(FIRST + 300)], 0, [record(FIRST, 1)])
check(["--stand-in", "range", "0", "now"], 0, [record(FIRST + 60 * i) for i in range(8)],
      [summary("chainEnd", 0, None, 8, FIRST, FIRST + 420)])
check(["--stand-in", "range", str(FIRST + 60), str(FIRST + 90)], 0, [record(FIRST + 60)],
      [summary("to", FIRST + 60, FIRST + 90, 1, FIRST + 60, FIRST + 60)])
check(["decode", os.path.join(DATA, "record.xml")], 0, [record(None)])
check(["verify", "--key", KEY, REAL, TAMPERED], 6, [
    [("type", "verdict"), ("timeStamp", 1419683040), ("flaw", "none")],
    [("type", "verdict"), ("timeStamp", 1419683040), ("flaw", "wrongSignature"),
     ("message", "the signature does not verify")]])
check(["verify", "--key", KEY, REAL, REAL], 6, [
    [("type", "verdict"), ("timeStamp", 1419683040), ("flaw", "none")],
    [("type", "verdict"), ("timeStamp", 1419683040), ("flaw", "outOfOrder"),
     ("message", None)]])
check(["--stand-in", "audit", "0", "now"], 0, [
    summary("chainEnd", 0, None, 8, FIRST, FIRST + 420, flaws=0)])
check(["--stand-in", "audit", "--key", KEY, "0", "now"], 6,
      [flaw("wrongSignature", FIRST + 60 * i, i + 1) for i in range(8)] +
      [summary("chainEnd", 0, None, 8, FIRST, FIRST + 420, flaws=8)])
check(["--stand-in", "audit", "--key", KEY, "--max-flaws", "3", "0", "now"], 6,
      [flaw("wrongSignature", FIRST + 60 * i, i + 1) for i in range(3)] +
      [summary("maxFlaws", 0, None, 3, FIRST, FIRST + 120, flaws=3)])
# A range that holds no record still ends in a summary, records 0.
check(["--stand-in", "audit", "1", "2"], 1, [summary("to", 1, 2, 0, null, null, flaws=0)])
check(["--stand-in", "range", "1", "2"], 1, [], [summary("to", 1, 2, 0, null, null)])
# Failures print nothing on standard output, JSON or not.
check(["decode", os.path.join(DATA, "bad_frequency.xml")], 4, [])
check(["--stand-in", "current", "5"], 1, [])
check(["current", "x"], 2, [])
# A version with a code point that has no UTF-8 form (from a reference to a
# surrogate) has no JSON form either: exit 4, as for a field that does not
# read, and nothing printed.
with open(os.path.join(DATA, "record.xml"), encoding="utf-8") as f:
    surrogate = re.sub(r"<version>[^<]*</version>", "<version>&#xD800;</version>", f.read())
with tempfile.NamedTemporaryFile("w", suffix=".xml", encoding="utf-8") as f:
    f.write(surrogate)
    f.flush()
    check(["decode", f.name], 4, [])

for failure in failures:
    print("json_output: " + failure, file=sys.stderr)
if failures:
    sys.exit(1)
print("json_output: passed")
