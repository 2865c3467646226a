#!/usr/bin/env python3
"""python3 draw.py BEACON-STAND-IN BEACON-RECORD DATA-DIR WORK-DIR

beacon-record draw gives the values of the published SHA-256 sampler,
computed here again with hashlib (by the script that made the draw tests'
vectors): from a seed given (--seed), and from the
record stamped --at on a live stand-in, waited for and checked with the
key (another key: exit 6, nothing drawn). Its last line's command, run
again, gives the same output; with --json, one object.
"""
import json
import os
import shlex
import signal
import subprocess
import sys
import time

STAND_IN, TOOL, DATA, WORK = sys.argv[1:5]
ENV = dict(os.environ, no_proxy="*")
failures = []


# The sampler as the library's test vectors compute it, with hashlib.
sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "draw"))
import draw_vectors as sampler  # noqa: E402


def integers(seed, low, high, count):
    return sampler.integers(seed.encode(), low, high, count)


def distinct(seed, low, high, count):
    return sampler.distinct(seed.encode(), low, high, count)[0]


def order(seed, n):
    return sampler.order(seed.encode(), n)


def expected(seed, method, args):
    if method == "integers":
        return integers(seed, *args)
    if method == "distinct":
        return distinct(seed, *args)
    return order(seed, *args)


def run(args, shell=False):
    command = args if shell else [TOOL] + args
    done = subprocess.run(command, capture_output=True, env=ENV, timeout=120, shell=shell)
    return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8")


def check_text(name, out, seed, method, args, stamp=None):
    """The lines of a draw in the text form: the stamp (from a record),
    the seed, the values, then the line that says how to recompute them."""
    lines = out.splitlines()
    head = ([f"timeStamp {stamp} ("] if stamp is not None else []) + [f"seed {seed}"]
    for i, start in enumerate(head):
        if len(lines) <= i or not lines[i].startswith(start):
            failures.append(f"{name}: line {i + 1} is not '{start}...': {out!r}")
            return None
    values = [int(v) for v in lines[len(head):-1]]
    if values != expected(seed, method, args):
        failures.append(f"{name}: drew {values}, not {expected(seed, method, args)}")
    last = lines[-1]
    command = last.split("; to recompute: ", 1)[-1]
    words = ["beacon-record", "draw", "--seed", seed, f"--{method}"] + [str(a) for a in args]
    if not (f"SHA-256 sampler ({method}) from seed {seed};" in last and
            shlex.split(command) == words):
        failures.append(f"{name}: the last line does not say how to recompute: {last!r}")
        return None
    return last


def draw_seed(seed, method, args):
    name = f"draw --seed {seed!r} --{method} {args}"
    code, out, err = run(["draw", "--seed", seed, f"--{method}"] + [str(a) for a in args])
    if code != 0:
        failures.append(f"{name}: exit {code}: {err}")
        return
    last = check_text(name, out, seed, method, args)
    if last is None:
        return
    # The command the last line gives draws the same again.
    command = last.split("to recompute: ", 1)[1].replace("beacon-record", shlex.quote(TOOL), 1)
    again = run(command, shell=True)
    if again != (0, out, ""):
        failures.append(f"{name}: re-run as {command!r} gave {again!r}")


SEED = "C0FFEE" * 21 + "AB"  # 128 digits, as drawSeed gives
draw_seed("a", "integers", [1, 100, 5])
draw_seed(SEED, "integers", [1, 6, 10])
draw_seed("Glück ✓ 'quoted'", "integers", [-5, 5, 4])
draw_seed(SEED, "integers", [7, 7, 3])
draw_seed(SEED, "integers", [-9223372036854775808, 9223372036854775807, 4])
draw_seed(SEED, "distinct", [1, 4, 4])  # meets repeats on the way
draw_seed(SEED, "distinct", [1, 1000000000, 6])
for n in (0, 1, 20):
    draw_seed(SEED, "order", [n])
if len(set(integers(SEED, 1, 4, 4))) == 4:
    failures.append("the distinct case meets no repeat: pick another")

# One JSON object, the seed escaped.
code, out, err = run(["--json", "draw", "--seed", 'say "hi"', "--distinct", "1", "10", "3"])
try:
    got = json.loads(out, object_pairs_hook=lambda pairs: pairs)
    want = [("type", "draw"), ("timeStamp", None), ("seed", 'say "hi"'), ("method", "distinct"), ("low", 1),
            ("high", 10), ("count", 3), ("values", distinct('say "hi"', 1, 10, 3))]
    if code != 0 or got != want or out.count("\n") != 1:
        failures.append(f"--json draw --seed: exit {code}, {out!r}, not {want}")
except ValueError:
    failures.append(f"--json draw --seed: not JSON: {out!r} {err}")
code, out, _ = run(["--json", "draw", "--seed", "x", "--order", "3"])
if code != 0 or json.loads(out) != {"type": "draw", "timeStamp": None, "seed": "x", "method": "order", "n": 3,
                                    "values": order("x", 3)}:
    failures.append(f"--json draw --order: exit {code}, {out!r}")

# From the records of a live stand-in, one a second.
os.makedirs(WORK, exist_ok=True)
key = os.path.join(WORK, "live.pem")
stand_in = subprocess.Popen([STAND_IN, "--live", "--records", "3", "--frequency", "1",
                             "--key-file", key], stdout=subprocess.PIPE, text=True)
try:
    base = None
    for line in stand_in.stdout:
        if line.startswith("base="):
            base = line.strip()[len("base="):]
        if line.startswith("records from"):
            break

    def output_value(stamp):
        code, out, err = run(["--json", "--base", base, "current", str(stamp)])
        return json.loads(out)["outputValue"] if code == 0 else f"none ({err})"

    # A record still to come: waited for, checked, drawn from.
    at = int(time.time()) + 2
    code, out, err = run(["--base", base, "draw", "--at", str(at), "--key", key,
                          "--integers", "1", "50", "6"])
    if code != 0:
        failures.append(f"draw --at {at}: exit {code}: {err}")
    else:
        seed = output_value(at)
        check_text(f"draw --at {at}", out, seed, "integers", [1, 50, 6], stamp=at)
    # One there already, as JSON.
    code, out, err = run(["--json", "--base", base, "draw", "--at", str(at), "--order", "4"])
    if code != 0 or json.loads(out) != {"type": "draw", "timeStamp": at,
                                        "seed": output_value(at),
                                        "method": "order", "n": 4,
                                        "values": order(output_value(at), 4)}:
        failures.append(f"--json draw --at {at} --order 4: exit {code}: {out!r} {err}")
    # Another key: a flaw, and nothing drawn.
    code, out, err = run(["--base", base, "draw", "--at", str(at), "--key",
                          os.path.join(DATA, "service-key.pem"), "--order", "4"])
    if code != 6 or out or err.count("\n") != 1:
        failures.append(f"draw with another key: exit {code}, {out!r}, {err!r}")
finally:
    stand_in.send_signal(signal.SIGTERM)
    stand_in.wait(timeout=60)

# The stand-in of the run itself is live too.
code, out, err = run(["--stand-in", "draw", "--at", "+1s", "--distinct", "1", "3", "3"])
if code != 0 or sorted(int(v) for v in out.splitlines()[2:-1]) != [1, 2, 3]:
    failures.append(f"--stand-in draw --at +1s: exit {code}: {out!r} {err}")

# Stopped while it waits: it says so, draws nothing, and ends as the signal
# asks (128 + its number).
for sig, name in ((signal.SIGINT, "SIGINT"), (signal.SIGTERM, "SIGTERM")):
    waiting = subprocess.Popen([TOOL, "--stand-in", "draw", "--at", "+1h", "--order", "3"],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=ENV)
    time.sleep(1.5)
    waiting.send_signal(sig)
    out, err = waiting.communicate(timeout=30)
    said = err.decode("utf-8")
    if (waiting.returncode != 128 + sig or out or
            not said.startswith(f"beacon-record: stopped by {name} while waiting for the record stamped ") or
            not said.endswith(": nothing was drawn\n")):
        failures.append(f"draw --at +1h stopped by {name}: exit {waiting.returncode}, {out!r}, {said!r}")

for failure in failures:
    print("draw: " + failure, file=sys.stderr)
if failures:
    sys.exit(1)
print("draw: passed")
