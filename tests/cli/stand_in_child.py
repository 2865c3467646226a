"""beacon-stand-in as a child process of a test script, for the scripts that
put a misbehaving server of their own in front of it."""

import subprocess


def start_stand_in(stand_in, records, frequency, gap_every, key):
    """Starts `stand_in` serving `records` records `frequency` seconds apart
    (one missing after every `gap_every`), signed by a key it writes to
    `key`; returns the process and the (host, port) it serves on, once it
    serves."""
    process = subprocess.Popen([stand_in, "--records", str(records), "--frequency", str(frequency),
                                "--gap-every", str(gap_every), "--key-file", key],
                               stdout=subprocess.PIPE, text=True)
    upstream = None
    for line in process.stdout:
        if line.startswith("base=http://"):
            host, port = line.strip()[len("base=http://"):].rsplit(":", 1)
            upstream = (host, int(port))
        if line.startswith("records from"):
            break
    return process, upstream
