#!/usr/bin/env python3
"""python3 verify_lines.py BEACON-STAND-IN BEACON-RECORD DATA-DIR WORK-DIR

verify reads the tool's own JSON lines as it reads record documents: the
records of `--json range` and `--json current` check out under the key
that signed them, a changed field or an order changed does not, and a line
that is no record is refused (exit 1) saying which and why. The record
commands take --key: a checking Client, whose record that does not check
out ends the run with exit 6, nothing of it printed.
"""
import json
import os
import signal
import subprocess
import sys

STAND_IN, TOOL, DATA, WORK = sys.argv[1:5]
ENV = dict(os.environ, no_proxy="*")
OTHER_KEY = os.path.join(DATA, "service-key.pem")
FIRST = 1766246400  # the stand-in's first stamp, a record a minute after
failures = []


def run(args, stdin=None):
    done = subprocess.run([TOOL] + args, input=stdin, capture_output=True, env=ENV, timeout=120)
    return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8")


def expect(name, got, code, out=None, err=None):
    """`out` and `err`: text the output must hold (None: anything)."""
    if got[0] != code or (out is not None and out not in got[1]) or \
            (err is not None and err not in got[2]):
        failures.append(f"{name}: exit {got[0]}, {got[1]!r}, {got[2]!r}; wanted exit {code}"
                        f" with {out!r} and {err!r}")
    if code != 0 and got[2].count("\n") != 1:
        failures.append(f"{name}: wants one line on standard error, got {got[2]!r}")


os.makedirs(WORK, exist_ok=True)
key = os.path.join(WORK, "stand-in.pem")
stand_in = subprocess.Popen([STAND_IN, "--key-file", key], stdout=subprocess.PIPE, text=True)
try:
    base = next(line.strip()[len("base="):] for line in stand_in.stdout if line.startswith("base="))
    at = ["--base", base]
    lines = run(["--json"] + at + ["range", "0", "now"])[1]
    records = [json.loads(line) for line in lines.splitlines()]
    verdicts = "".join(f"{FIRST + 60 * i} ok\n" for i in range(8))

    # What the tool printed, fed back as it came.
    expect("--json range | verify", run(["verify", "--key", key], lines.encode()), 0, verdicts)
    one = run(["--json"] + at + ["current", str(FIRST + 60)])[1]
    expect("--json current | verify", run(["verify", "--key", key], one.encode()), 0,
           f"{FIRST + 60} ok\n")
    # Files of either form, linked across them in the order given.
    xml = os.path.join(WORK, "first.xml")
    rest = os.path.join(WORK, "rest.jsonl")
    with open(xml, "w") as f:
        f.write("<record>" + "".join(f"<{k}>{v}</{k}>" for k, v in records[0].items()) + "</record>")
    with open(rest, "w") as f:
        f.write("\n".join(json.dumps(r) for r in records[1:]) + "\n\n")
    expect("verify XML then JSON lines", run(["verify", "--key", key, xml, rest]), 0, verdicts)

    def lines_of(changed):
        return ("\n".join(changed) + "\n").encode()

    plain = [json.dumps(r) for r in records]
    tampered = [dict(r) for r in records]
    tampered[2]["seedValue"] = "0" + tampered[2]["seedValue"][1:]
    highByte = [dict(r) for r in records[:1]]
    highByte[0]["seedValue"] = "\u00e9" + highByte[0]["seedValue"][1:]
    flawed = [
        ("a changed seed", [json.dumps(r) for r in tampered], f"{FIRST + 120} the signature"),
        ("two records swapped", [plain[1], plain[0]], f"{FIRST} the time stamp"),
        # A byte from 128 up is read as the byte it is, then found malformed.
        ("a byte of 233", [json.dumps(r) for r in highByte], f"{FIRST} "),
    ]
    for name, changed, said in flawed:
        expect(f"verify, {name}", run(["verify", "--key", key], lines_of(changed)), 6, said)
    code, out, _ = run(["--json", "verify", "--key", key], lines_of(flawed[2][1]))
    if json.loads(out)["flaw"] != "malformedValue":
        failures.append(f"verify, a byte of 233: {out!r}, not malformedValue")

    def without(key_name):
        return json.dumps({k: v for k, v in records[0].items() if k != key_name})

    def with_value(key_name, text):
        return json.dumps(dict(records[0], **{key_name: "@"})).replace('"@"', text)

    refused = [
        ("not JSON", [plain[0], "{oops"], "line 2: not JSON"),
        ("a summary line", ['{"type":"summary","ended":"to"}'],
         'line 1: a "summary" line, not a record'),
        ("a missing key", [without("statusCode")], 'no "statusCode" key'),
        ("a key too many", [plain[0][:-1] + ',"extra":1}'], "keys other than a record's eight"),
        ("a frequency of 60.0", [with_value("frequency", "60.0")], "frequency is not an integer"),
        ("a stamp past 64 bits", [with_value("timeStamp", "9223372036854775808")],
         "timeStamp is past the 64-bit range"),
        ("a version that is a number", [with_value("version", "1")], "version is not a string"),
        ("a character above U+00FF", [with_value("outputValue", '"\\u0100"')],
         "outputValue has a character above U+00FF"),
        ("an array", [plain[0], "", "[1]"], "line 3: not a JSON object"),
    ]
    for name, changed, said in refused:
        expect(f"verify, {name}", run(["verify", "--key", key], lines_of(changed)), 1, "", said)

    # --key on the record commands: the record printed once it checks out.
    for args in (["current", str(FIRST + 60)], ["previous", str(FIRST + 60)],
                 ["next", str(FIRST)], ["start-chain", str(FIRST + 300)], ["last"]):
        got = run(at + args + ["--key", key])
        expect(" ".join(args) + " --key", got, 0, "Record {")
        expect(" ".join(args) + " --key (another key)", run(at + args + ["--key", OTHER_KEY]), 6, "",
               "does not check out")
    expect("range --key", run(at + ["range", "--key", key, "0", "now"]), 0, "Record {")
    expect("range --key (another key)", run(at + ["range", "0", "now", "--key", OTHER_KEY]), 6, "",
           f"the record at {FIRST} does not check out")
    expect("current --key (no such file)",
           run(at + ["current", "1", "--key", os.path.join(WORK, "none.pem")]), 5)
finally:
    stand_in.send_signal(signal.SIGTERM)
    stand_in.wait(timeout=60)

for failure in failures:
    print("verify_lines: " + failure, file=sys.stderr)
if failures:
    sys.exit(1)
print("verify_lines: passed")
