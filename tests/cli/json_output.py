#!/usr/bin/env python3
"""python3 json_output.py BEACON-RECORD DATA-DIR

With --json, every subcommand's standard output is JSON lines that
Python's json module reads, with the keys in the documented order, and
nothing else: messages stay on standard error. Exit codes are those of the
text form.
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
AUDIT_KEYS = ["records", "from", "to", "flaw", "flawTimeStamp", "seconds"]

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


def check(args, exit, expected):
    """`expected` is a list of lists of (key, value) pairs; a value of
    None in it stands for any value of the right kind."""
    code, out, err = run(args)
    name = " ".join(["--json"] + args)
    if code != exit:
        failures.append(f"{name}: exit {code}, not {exit}: {err}")
        return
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
    if exit != 0 and err.count("\n") != 1:
        failures.append(f"{name}: wants one line on standard error, got {err!r}")


def record(ts, status=None):
    pairs = [(key, None) for key in RECORD_KEYS]
    pairs[2] = ("timeStamp", ts)
    if status is not None:
        pairs[7] = ("statusCode", status)
    return pairs


def seconds(value):
    return isinstance(value, float) and value >= 0


check(["--stand-in", "last"], 0, [record(FIRST + 420)])
check(["--stand-in", "current", str(FIRST + 60)], 0, [record(FIRST + 60, 0)])
check(["--stand-in", "previous", str(FIRST + 60)], 0, [record(FIRST)])
check(["--stand-in", "next", "2025-12-20T16:01:00Z"], 0, [record(FIRST + 120)])
check(["--stand-in", "start-chain", str(FIRST + 300)], 0, [record(FIRST, 1)])
check(["--stand-in", "range", "0", "now"], 0, [record(FIRST + 60 * i) for i in range(8)])
check(["decode", os.path.join(DATA, "record.xml")], 0, [record(None)])
check(["verify", "--key", KEY, REAL, TAMPERED], 6, [
    [("timeStamp", 1419683040), ("flaw", "none")],
    [("timeStamp", 1419683040), ("flaw", "wrongSignature"),
     ("message", "the signature does not verify")]])
check(["verify", "--key", KEY, REAL, REAL], 6, [
    [("timeStamp", 1419683040), ("flaw", "none")],
    [("timeStamp", 1419683040), ("flaw", "outOfOrder"), ("message", None)]])
check(["--stand-in", "audit", "0", "now"], 0, [
    [("records", 8), ("from", FIRST), ("to", FIRST + 420), ("flaw", None),
     ("flawTimeStamp", None), ("seconds", seconds)]])
check(["--stand-in", "audit", "--key", KEY, "0", "now"], 6, [
    [("records", 8), ("from", FIRST), ("to", FIRST + 420), ("flaw", "wrongSignature"),
     ("flawTimeStamp", FIRST), ("seconds", seconds)]])
# Failures print nothing on standard output, JSON or not.
check(["decode", os.path.join(DATA, "bad_frequency.xml")], 4, [])
check(["--stand-in", "current", "5"], 1, [])
check(["--stand-in", "audit", "1", "2"], 1, [])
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

# The audit summary that passes has flaw and flawTimeStamp null, not absent.
code, out, _ = run(["--stand-in", "audit", "0", "now"])
if code == 0:
    summary = json.loads(out)
    if summary.get("flaw", 0) is not None or summary.get("flawTimeStamp", 0) is not None:
        failures.append(f"audit: flaw and flawTimeStamp not null in {out!r}")

for failure in failures:
    print("json_output: " + failure, file=sys.stderr)
if failures:
    sys.exit(1)
print("json_output: passed")
