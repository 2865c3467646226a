"""python3 stand_in_run.py BEACON-STAND-IN BEACON-RECORD WORK-DIR

beacon-record --stand-in runs beacon-stand-in as a child: found beside the
tool, else on PATH, else a failure to reach the service (exit 3) that says
so; and stopped on every way out, leaving no process behind: after a
command that ends, after SIGINT or SIGTERM during a follow (which ends it
cleanly) or an audit (which they kill), and when the stand-in ends before it
serves. This script is the subreaper of what it starts, so that a stand-in
the tool leaves behind becomes its child, and is seen."""

import ctypes
import os
import shutil
import signal
import subprocess
import sys
import time

STAND_IN, RECORD, WORK = sys.argv[1:4]
PR_SET_CHILD_SUBREAPER = 36
failures = []


def check(what, ok, detail=""):
    if not ok:
        failures.append(f"{what}: {detail}")


def leftovers():
    """The processes left to this script, reaped; none when all went well."""
    left = []
    deadline = time.monotonic() + 5
    while True:
        try:
            pid, status = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return left
        if pid:
            left.append(pid)
        elif time.monotonic() > deadline:
            return left + ["(still running)"]
        else:
            time.sleep(0.05)


def children(pid):
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            return [int(p) for p in f.read().split()]
    except OSError:
        return []


def gone(pid, within=5):
    """Whether `pid` ends within `within` seconds (reaped here, if left to us)."""
    deadline = time.monotonic() + within
    while time.monotonic() < deadline:
        try:
            if os.waitpid(pid, os.WNOHANG)[0] == pid:
                return True
        except ChildProcessError:
            if not os.path.exists(f"/proc/{pid}"):
                return True
        time.sleep(0.02)
    return False


def run(tool, *args, env=None):
    done = subprocess.run([tool, *args], capture_output=True, text=True, env=env, timeout=120)
    return done.returncode, done.stdout, done.stderr


if ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
    sys.exit("stand_in_run: no subreaper: " + os.strerror(ctypes.get_errno()))
shutil.rmtree(WORK, ignore_errors=True)
os.makedirs(WORK)
env = dict(os.environ, no_proxy="")

# Commands that end: the child is stopped and waited for by the tool.
for args in (["last"], ["audit", "0", "now"], ["range", "0", "now"]):
    code, out, err = run(RECORD, "--stand-in", *args, env=env)
    check(f"--stand-in {' '.join(args)}", code == 0 and out, f"exit {code}: {err}")
    check(f"--stand-in {' '.join(args)}: left", leftovers() == [], "a process left behind")

# A copy of the tool alone in a folder, and one with a stand-in beside it that
# answers slowly (a script that runs the stand-in with --delay), for an
# audit to be stopped part-way, or that does not start.
alone = os.path.join(WORK, "alone")
slow = os.path.join(WORK, "slow")
broken = os.path.join(WORK, "broken")
for folder, script in [(alone, None),
                       (slow, f'#!/bin/sh\nexec "{STAND_IN}" "$@" --delay 1000\n'),
                       (broken, f'#!/bin/sh\nexec "{STAND_IN}" "$@" --records 0\n')]:
    os.makedirs(folder)
    shutil.copy2(RECORD, folder)
    if script:
        path = os.path.join(folder, "beacon-stand-in")
        with open(path, "w") as f:
            f.write(script)
        os.chmod(path, 0o755)
lone_tool = os.path.join(alone, "beacon-record")

# None beside it nor on PATH; then one on PATH.
bare = dict(env, PATH="/usr/bin:/bin")
code, out, err = run(lone_tool, "--stand-in", "last", env=bare)
check("no stand-in to be found", code == 3 and err.count("\n") == 1 and
      "--stand-in needs the beacon-stand-in program, and there is none beside" in err and
      "or on PATH" in err, f"exit {code}: {err}")
code, out, err = run(lone_tool, "--stand-in", "last", env=dict(env, PATH=slow + ":/usr/bin:/bin"))
check("a stand-in on PATH", code == 0 and out.startswith("Record {"), f"exit {code}: {err}")
check("a stand-in on PATH: left", leftovers() == [])

# One that ends before it serves: its message, and exit 3.
code, out, err = run(os.path.join(broken, "beacon-record"), "--stand-in", "last", env=env)
check("a stand-in that does not start", code == 3 and err.count("\n") == 1 and
      "ended with exit 2 before it served: --records takes a number" in err,
      f"exit {code}: {err}")
check("a stand-in that does not start: left", leftovers() == [])

# A signal part-way: follow ends with exit 0, audit is killed by it; either
# way the stand-in goes.
for command, tool, signum, expected in [
        (["follow"], RECORD, signal.SIGINT, 0),
        (["follow"], RECORD, signal.SIGTERM, 0),
        (["audit", "0", "now"], os.path.join(slow, "beacon-record"), signal.SIGINT, -signal.SIGINT),
        (["audit", "0", "now"], os.path.join(slow, "beacon-record"), signal.SIGTERM,
         -signal.SIGTERM)]:
    name = f"{' '.join(command)} and SIG{signal.Signals(signum).name[3:]}"
    tool_process = subprocess.Popen([tool, "--stand-in", *command], env=env,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if command == ["follow"]:
        tool_process.stdout.readline()  # the newest record: the stand-in serves
    stand_ins = []
    deadline = time.monotonic() + 30
    while not stand_ins and time.monotonic() < deadline and tool_process.poll() is None:
        stand_ins = children(tool_process.pid)
        time.sleep(0.01)
    time.sleep(0.3)
    tool_process.send_signal(signum)
    out, err = tool_process.communicate(timeout=60)
    check(name + ": a stand-in ran", len(stand_ins) == 1, stand_ins)
    check(name + ": its exit", tool_process.returncode == expected,
          f"{tool_process.returncode}, not {expected}: {err}")
    for pid in stand_ins:
        check(name + ": the stand-in ended", gone(pid), pid)
    check(name + ": left", leftovers() == [])

if failures:
    sys.exit("stand_in_run:\n  " + "\n  ".join(failures))
print("stand_in_run: passed")
