#!/usr/bin/env python3
"""python3 public_draw.py BEACON-STAND-IN BEACON-RECORD GUIDE DATA-DIR WORK-DIR

The guide's public draw (docs/draws.md), its steps run as it gives them against a live
stand-in, and its receipt check in Python (with Debian's cryptography, so
by /usr/bin/python3) on the receipt the tool wrote. A receipt changed in
any part fails both draw check and the Python; an announcement refuses a
stamp published or off the grid, and draw --at one that never comes, at
once, naming the nearest stamps.
"""
import json
import os
import re
import signal
import subprocess
import sys
import time

STAND_IN, TOOL, GUIDE, DATA, WORK = map(os.path.abspath, sys.argv[1:6])
PYTHON = "/usr/bin/python3"
ENV = dict(os.environ, no_proxy="*")
failures = []


def block(start):
    """The guide's fenced block whose first line is `start`."""
    with open(GUIDE, encoding="utf-8") as f:
        text = f.read()
    found = re.search(r"```\w*\n(" + re.escape(start) + r".*?)```", text, re.S)
    if not found:
        sys.exit(f"public_draw: {GUIDE} has no block starting {start!r}")
    return found[1]


def run(args, **kwargs):
    done = subprocess.run(args, capture_output=True, env=ENV, timeout=120, cwd=WORK, **kwargs)
    return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8")


def start_stand_in(*options):
    stand_in = subprocess.Popen([STAND_IN] + list(options), stdout=subprocess.PIPE, text=True)
    base = None
    for line in stand_in.stdout:
        base = line.strip()[len("base="):] if line.startswith("base=") else base
        if line.startswith("records from"):
            return stand_in, base, int(line.split()[2])  # "records from FIRST to LAST, ..."
    sys.exit("public_draw: the stand-in did not start")


def stop(stand_in):
    stand_in.send_signal(signal.SIGTERM)
    stand_in.wait(timeout=60)


os.makedirs(WORK, exist_ok=True)
with open(os.path.join(WORK, "check_receipt.py"), "w", encoding="utf-8") as f:
    f.write(block("# check_receipt.py"))
with open(os.path.join(WORK, "entrants.txt"), "w", encoding="utf-8") as f:
    f.write("".join(f"entrant {k}, Zoë\n" for k in range(1, 501)))

# The steps, each command as the guide writes it: beacon-record asks the
# stand-in, python3 is Debian's.
stand_in, base, _ = start_stand_in("--live", "--frequency", "1", "--key-file",
                                   os.path.join(WORK, "service.pem"))
try:
    T = str(int(time.time()) + 3)
    steps = (f'beacon-record() {{ "{TOOL}" --base "{base}" "$@"; }}\n'
             f'python3() {{ {PYTHON} "$@"; }}\nT={T}\nset -e -x\n' + block("# 1. Announce"))
    code, out, err = run(["bash", "-c", steps])  # a function may be named beacon-record
    if code != 0:
        failures.append(f"the guide's steps: exit {code}\n{out}{err}")
    for said in ("method --distinct 1 500 3\nlabel first prize\nentrants 500 lines",
                 "values ok: drawn again", "the receipt holds\n", f"{T} ok\n"):
        if said not in out:
            failures.append(f"the guide's steps: no {said!r} in {out!r}")
finally:
    stop(stand_in)

with open(os.path.join(WORK, "draw.html"), encoding="utf-8") as f:
    if 'data-check="entrants"' not in f.read():
        failures.append("the guide's steps: draw.html is no page of the draw")

if failures:
    sys.exit("public_draw: " + "\n".join(failures))
receipt_path = os.path.join(WORK, "receipt.json")
with open(receipt_path, encoding="utf-8") as f:
    receipt = json.load(f)
if list(receipt) != ["format", "announcement", "record", "seed", "values", "chosen"] or \
        receipt["seed"] != receipt["record"]["outputValue"] + ",first prize" or \
        receipt["chosen"] != [f"entrant {v}, Zoë" for v in receipt["values"]]:
    failures.append(f"the receipt is not as documented: {receipt}")


def with_change(path, value):
    changed = json.loads(json.dumps(receipt))
    *parents, last = path
    place = changed
    for key in parents:
        place = place[key]
    place[last] = value(place[last]) if callable(value) else value
    return changed


def flip(hex_text):
    return ("1" if hex_text[0] != "1" else "2") + hex_text[1:]


# Each change, and the check of draw check that catches it.
changes = [
    (["values", 0], lambda v: v % 500 + 1, "values"),
    (["chosen", 1], "someone else", "chosen"),
    (["seed"], lambda s: s + "x", "seed"),
    (["announcement", "label"], "second prize", "seed"),
    (["announcement", "timeStamp"], lambda t: t + 1, "stamp"),
    (["announcement", "key"], flip, "key"),
    (["announcement", "entrants", "sha256"], flip, "entrants"),
    (["announcement", "count"], 4, "values"),
    (["record", "seedValue"], flip, "record"),
    (["record", "outputValue"], flip, "record"),
]
for path, value, check in changes:
    name = "a receipt with " + ".".join(str(p) for p in path) + " changed"
    changed_path = os.path.join(WORK, "changed.json")
    with open(changed_path, "w", encoding="utf-8") as f:
        json.dump(with_change(path, value), f)
    code, out, err = run([TOOL, "draw", "check", changed_path, "--key", "service.pem",
                          "--entrants", "entrants.txt"])
    if code != 6 or f"\n{check} FAILS" not in "\n" + out or not err.endswith(f"{check}\n") and \
            f" {check}," not in err:
        failures.append(f"draw check, {name}: exit {code}, {out!r} {err!r}, not {check} failing")
    code, out, err = run([PYTHON, "check_receipt.py", changed_path, "service.pem", "entrants.txt"])
    if code == 0:
        failures.append(f"check_receipt.py, {name}: it holds")

# The entrants' count and the method's range both raised: the file's lines
# are fewer than announced, and the entrants fail, rather than lines being
# chosen past the file's end.
grown = with_change(["announcement", "entrants", "count"], lambda c: c + 5)
grown["announcement"]["high"] += 5
with open(os.path.join(WORK, "grown.json"), "w", encoding="utf-8") as f:
    json.dump(grown, f)
code, out, err = run([TOOL, "draw", "check", "grown.json", "--key", "service.pem",
                      "--entrants", "entrants.txt"])
if code != 6 or "\nentrants FAILS: the file has " not in "\n" + out:
    failures.append(f"draw check, a grown count: exit {code}, {out!r} {err!r}")

# What draw check refuses to read, and what it cannot check.
refused = [("format 2", dict(receipt, format=2), "its format 2 is not 1"),
           ("no values", {k: v for k, v in receipt.items() if k != "values"}, 'has no "values"'),
           ("fewer lines chosen than values", dict(receipt, chosen=receipt["chosen"][:1]),
            'lines for')]
for name, content, said in refused:
    with open(os.path.join(WORK, "refused.json"), "w", encoding="utf-8") as f:
        json.dump(content, f)
    code, out, err = run([TOOL, "draw", "check", "refused.json", "--key", "service.pem"])
    if code != 1 or out or said not in err:
        failures.append(f"draw check, {name}: exit {code}, {out!r} {err!r}")
code, out, err = run([TOOL, "--json", "draw", "check", "receipt.json", "--key", "service.pem"])
checks = [json.loads(line) for line in out.splitlines()]
if code != 0 or [(c["check"], c["holds"]) for c in checks] != [
        ("key", True), ("record", True), ("stamp", True), ("entrants", None), ("seed", True),
        ("values", True), ("chosen", None)]:
    failures.append(f"--json draw check without the entrants: exit {code}, {out!r} {err!r}")
code, out, err = run([TOOL, "draw", "check", "receipt.json", "--key",
                      os.path.join(DATA, "service-key.pem")])
if code != 6 or not err.endswith("does not hold: key, record\n"):
    failures.append(f"draw check with another key: exit {code}, {out!r} {err!r}")

# Labels that could not be told apart in a seed printed, refused.
for label, said in [("", "--label: a label is not empty"),
                    ("a\nb", "--label: a label has no control characters")]:
    code, out, err = run([TOOL, "draw", "--at", "now", "--label", label, "--order", "3"])
    if code != 2 or said not in err:
        failures.append(f"draw --label {label!r}: exit {code}, {err!r}")

# Stamps that will never come: off a grid of a minute, or passed over by
# a gap (after every 3 records one is missing: the fourth stamp).
stand_in, base, first = start_stand_in("--frequency", "60", "--gap-every", "3")
try:
    key = os.path.join(WORK, "service.pem")
    never = [(["draw", "--at", str(first + 90), "--order", "3"],
              f"the nearest stamps are {first + 60} (", f"and {first + 120} ("),
             (["draw", "--at", str(first + 180), "--order", "3"],
              "the chain went past it: the record after", f"is stamped {first + 240} ("),
             (["draw", "--at", "9999999999", "--order", "3", "--patience", "1s"],
              f"the record before it, stamped {first + 540} (", "comes every 60 s"),
             # After the last record, on the grid, long past: the wait ends
             # at once, saying how long it was.
             (["draw", "--at", str(first + 600), "--order", "3", "--patience", "90s"],
              "came within 90s of it", "")]
    for args, said, more in never:
        started = time.monotonic()
        code, out, err = run([TOOL, "--base", base] + args)
        if code != 1 or out or said not in err or more not in err or \
                time.monotonic() - started > 10:
            failures.append(f"{' '.join(args)}: exit {code}, {out!r} {err!r}, not {said!r}")
finally:
    stop(stand_in)
stand_in, base, first = start_stand_in("--live", "--frequency", "60", "--records", "2",
                                       "--key-file", os.path.join(WORK, "minute.pem"))
try:
    newest = json.loads(run([TOOL, "--json", "--base", base, "last"])[1])["timeStamp"]
    announce = [TOOL, "--base", base, "draw", "announce", "--key", "minute.pem", "--order", "3",
                "--at"]
    for at, said in [(newest, f"is already published or passed (the newest is {newest} ("),
                     (newest - 60, f"the next to come is {newest + 60} ("),
                     (newest + 61, f"the nearest stamps are {newest + 60} (")]:
        code, out, err = run(announce + [str(at)])
        if code != 1 or out or said not in err:
            failures.append(f"draw announce --at {at}: exit {code}, {out!r} {err!r}, not {said!r}")
    code, out, err = run(announce + [str(newest + 120)])
    if code != 0 or f"timeStamp {newest + 120} (" not in out:
        failures.append(f"draw announce --at {newest + 120}: exit {code}, {out!r} {err!r}")
    code, out, err = run(announce[:-1] + ["--entrants", "entrants.txt", "--at", str(newest + 60)])
    if code != 2 or "--order: N 3 is not the 500 entrants" not in err:
        failures.append(f"draw announce, an order of 3 of 500 entrants: exit {code}, {err!r}")
finally:
    stop(stand_in)

# The fingerprint is the same wherever shown: the announcement's is the
# Python's of the same key, read from its certificate too.
code, out, _ = run([PYTHON, "-c", "import hashlib,sys\n"
                    "from cryptography import x509\n"
                    "from cryptography.hazmat.primitives import serialization as s\n"
                    "k=x509.load_pem_x509_certificate(open(sys.argv[1],'rb').read()).public_key()\n"
                    "print(hashlib.sha256(k.public_bytes(s.Encoding.DER,"
                    "s.PublicFormat.SubjectPublicKeyInfo)).hexdigest())",
                    os.path.join(DATA, "service-certificate.pem")])
code2, out2, err2 = run([TOOL, "draw", "check", "receipt.json", "--key",
                         os.path.join(DATA, "service-certificate.pem")])
if code != 0 or f"the key given, SHA-256 {out.strip()}," not in out2:
    failures.append(f"the certificate's fingerprint: {out!r} against {out2!r}")

for failure in failures:
    print("public_draw: " + failure, file=sys.stderr)
if failures:
    sys.exit(1)
print("public_draw: passed")
