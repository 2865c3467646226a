"""python3 stand_in_serving.py BEACON-STAND-IN BEACON-RECORD WORK-DIR

beacon-stand-in's options at work, each against a stand-in started here:
its port taken again at once after a stop, a live chain's key kept in
--private-key-file across starts (and no file written through a link or
over one that holds no key), HTTPS with the certificate of --ca-file, and
each fault option seen in the replies to requests made here."""

import http.client
import os
import shutil
import signal
import ssl
import stat
import subprocess
import sys
import time

STAND_IN, RECORD, WORK = sys.argv[1:4]
failures = []


def check(what, ok, detail=""):
    if not ok:
        failures.append(f"{what}: {detail}")


def start(*options):
    """A stand-in with these options, once it serves: the process and what it
    printed (base, http_proxy or ca-file, records) as a dict."""
    process = subprocess.Popen([STAND_IN, *options], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True)
    printed = {"lines": []}
    for line in process.stdout:
        printed["lines"].append(line.strip())
        key, _, value = line.strip().partition("=")
        if value:
            printed[key] = value
        if line.startswith("records from"):
            printed["records"] = line.strip()
            return process, printed
    process.wait(timeout=60)
    sys.exit(f"stand_in_serving: {options} did not start: {process.stderr.read()}")


def stop(process):
    process.send_signal(signal.SIGTERM)
    process.wait(timeout=60)


def run(*options):
    """A stand-in that is not to start: its exit and what it said."""
    done = subprocess.run([STAND_IN, *options], capture_output=True, text=True, timeout=60)
    return done.returncode, done.stderr


def address(base):
    host, port = base.split("://")[1].rsplit(":", 1)
    return host, int(port)


def get(base, path="/rest/record/last", ca_file=None, close=False):
    """GETs `path`: (status, headers, body, seconds), or (None, error, ...)
    when the exchange fails."""
    host, port = address(base)
    if base.startswith("https://"):
        context = ssl.create_default_context(cafile=ca_file)
        connection = http.client.HTTPSConnection(host, port, timeout=10, context=context)
    else:
        connection = http.client.HTTPConnection(host, port, timeout=10)
    started = time.monotonic()
    try:
        connection.request("GET", path, headers={"Connection": "close"} if close else {})
        reply = connection.getresponse()
        body = reply.read().decode(errors="replace")
        return reply.status, dict(reply.getheaders()), body, time.monotonic() - started
    except (http.client.HTTPException, OSError) as e:
        return None, type(e).__name__, "", time.monotonic() - started
    finally:
        connection.close()


def stamp(body):
    return int(body.split("<timeStamp>")[1].split("<")[0])


shutil.rmtree(WORK, ignore_errors=True)
os.makedirs(WORK)

# The port is taken again at once, though the connection the stand-in
# closed (Connection: close) lingers in TIME_WAIT.
first, printed = start()
_, port = address(printed["base"])
check("before the restart", get(printed["base"], close=True)[0] == 200)
stop(first)
again, printed = start(str(port))
check("restarted on the same port", printed["base"] == f"http://127.0.0.1:{port}", printed)
check("after the restart", get(printed["base"])[0] == 200)
stop(again)

# A live chain's key: written when there is no file, read after.
key = os.path.join(WORK, "live.key")
publics = []
for turn in (1, 2):
    public = os.path.join(WORK, f"live-{turn}.pem")
    live, printed = start("--live", "--frequency", "1", "--private-key-file", key,
                          "--key-file", public)
    check(f"start {turn}: its record", get(printed["base"])[0] == 200)
    if turn == 2:
        audit = subprocess.run([RECORD, "--base", printed["base"], "audit", "--key",
                                os.path.join(WORK, "live-1.pem"), "0", "now"],
                               capture_output=True, text=True)
        check("the second start's chain audited with the first start's key",
              audit.returncode == 0, audit.stdout + audit.stderr)
    stop(live)
    publics.append(open(public).read())
mode = stat.S_IMODE(os.stat(key).st_mode)
check("the private key file's mode", mode == 0o600, oct(mode))
check("the key kept across starts", publics[0] == publics[1])
check("the file holds the private key", "PRIVATE KEY" in open(key).read())
# A link at the file's place, dangling or not, is not written through; a
# file that holds no key is refused.
victim = os.path.join(WORK, "victim")
link = os.path.join(WORK, "link.key")
os.symlink(victim, link)
junk = os.path.join(WORK, "junk.key")
with open(junk, "w") as f:
    f.write("not a key\n")
for name, path, said in [("a dangling link", link, "cannot make"),
                         ("a file of no key", junk, "holds no private key")]:
    code, err = run("--live", "--private-key-file", path)
    check(name, code == 1 and said in err, f"exit {code}: {err}")
check("nothing written through the link", not os.path.exists(victim))
# Two starts at once with one new file: one key between them.
shared = os.path.join(WORK, "shared.key")
pair = [subprocess.Popen([STAND_IN, "--live", "--private-key-file", shared, "--key-file",
                          os.path.join(WORK, f"shared-{n}.pem")],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        for n in (1, 2)]
for process in pair:
    served = any(line.startswith("records from") for line in process.stdout)
    check("two starts at once: each serves", served, process.stderr.read() if not served else "")
    stop(process)
check("two starts at once, one key",
      open(os.path.join(WORK, "shared-1.pem")).read() ==
      open(os.path.join(WORK, "shared-2.pem")).read())
check("nothing left beside the key", sorted(f for f in os.listdir(WORK) if f.startswith("shared"))
      == ["shared-1.pem", "shared-2.pem", "shared.key"], os.listdir(WORK))

# The public key on standard output, before the addresses; a fixed chain
# kept in --cache-dir.
cache = os.path.join(WORK, "cache")
fixed, printed = start("--records", "3", "--key-file", "-", "--cache-dir", cache)
stop(fixed)
lines = printed["lines"]
check("--key-file -", lines[0] == "-----BEGIN PUBLIC KEY-----" and
      "-----END PUBLIC KEY-----" in lines and
      lines.index("-----END PUBLIC KEY-----") < lines.index(f"base={printed['base']}"), lines)
check("--cache-dir", os.listdir(cache) and
      "chain-3-every-60s-gap-every-0-rsa2048.kept" in os.listdir(cache), os.listdir(cache))

# HTTPS, trusted by the certificate written to --ca-file, with Python's
# client and beacon-record's.
ca_file = os.path.join(WORK, "ca.pem")
tls, printed = start("--tls", "--ca-file", ca_file)
check("tls base", printed["base"].startswith("https://127.0.0.1:"), printed)
check("tls ca-file printed", printed.get("ca-file") == ca_file, printed)
check("tls no proxy address", "http_proxy" not in printed, printed)
check("tls by Python", get(printed["base"], ca_file=ca_file)[0] == 200)
check("tls untrusted", get(printed["base"])[0] is None)
last = subprocess.run([RECORD, "--base", printed["base"], "--ca-file", ca_file, "last"],
                      capture_output=True, text=True)
check("tls by beacon-record", last.returncode == 0 and last.stdout.startswith("Record {"),
      last.stderr)
stop(tls)
# Without --ca-file, the certificate it made, named.
tls, printed = start("--tls")
check("tls ca-file of its own", get(printed["base"], ca_file=printed.get("ca-file"))[0] == 200,
      printed)
stop(tls)


# Each fault option: the options, and what two requests in turn (the second
# `wait` seconds after the first) see, each as (status or None, a check of
# the reply or None).
def ok(reply):
    return reply[0] == 200 and "<timeStamp>" in reply[2]


def failed(reply):
    return reply[0] is None


FAULTS = [
    ("--fail-for", ["--fail-for", "60000"], 0, failed, failed),
    ("--fail-after", ["--fail-after", "3000", "--fail-for", "60000"], 4, ok, failed),
    ("--fail-for ends", ["--fail-for", "1000"], 1.5, failed, ok),
    ("--refuse-every 2", ["--refuse-every", "2", "--retry-after", "7"], 0, ok,
     lambda r: r[0] == 429 and r[1].get("Retry-After") == "7"),
    ("--refuse-status", ["--refuse-every", "1", "--refuse-status", "503"], 0,
     lambda r: r[0] == 503 and "Retry-After" not in r[1], lambda r: r[0] == 503),
    ("--delay", ["--delay", "800"], 0, lambda r: ok(r) and r[3] >= 0.8,
     lambda r: ok(r) and r[3] >= 0.8),
    ("--fault not-http", ["--fault", "not-http"], 0, failed, failed),
    ("--fault close-at-once", ["--fault", "close-at-once"], 0, failed, failed),
    ("--fault short-body", ["--fault", "short-body"], 0, failed, failed),
    # A body of some 1200 bytes, each a millisecond or more after the one before.
    ("--fault trickle", ["--fault", "trickle", "--trickle", "1"], 0,
     lambda r: ok(r) and r[3] >= 1.0, ok),
    ("--fault close-after-reply", ["--fault", "close-after-reply"], 0,
     lambda r: ok(r) and r[1].get("Connection") == "close", ok),
]
for name, options, wait, first_sees, second_sees in FAULTS:
    faulty, printed = start(*options)
    first_reply = get(printed["base"])
    time.sleep(wait)
    second_reply = get(printed["base"])
    stop(faulty)
    check(name + ", first request", first_sees(first_reply), first_reply[:2])
    check(name + ", second request", second_sees(second_reply), second_reply[:2])

# The live chain's clock and publication, and stale answers: what the
# newest record's stamp is against the clock.
now = int(time.time())
for name, options, least, most in [
        ("--publication-delay", ["--publication-delay", "5000"], now - 7, now - 3),
        ("--clock-ahead", ["--clock-ahead", "100000"], now + 98, now + 102),
        ("--clock-ahead behind", ["--clock-ahead", "-100000"], now - 102, now - 98)]:
    live, printed = start("--live", "--frequency", "1", *options)
    reply = get(printed["base"])
    stop(live)
    check(name, reply[0] == 200 and least <= stamp(reply[2]) <= most,
          f"{reply[:2]} {reply[0] == 200 and stamp(reply[2])}, not {least} to {most}")
live, printed = start("--live", "--frequency", "1", "--stale-after", "500", "--stale-for", "60000")
time.sleep(1.2)
newest = get(printed["base"])
time.sleep(1.5)
stale = get(printed["base"])
stop(live)
check("--stale-for", newest[0] == 200 and stale[0] == 200 and
      stamp(stale[2]) == stamp(newest[2]) and stamp(stale[2]) <= time.time() - 2,
      f"{newest[:2]} then {stale[:2]}")

if failures:
    sys.exit("stand_in_serving:\n  " + "\n  ".join(failures))
print("stand_in_serving: passed")
