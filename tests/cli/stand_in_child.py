"""beacon-stand-in as a child process of a test script, for the scripts that
put a misbehaving server of their own in front of it."""

import http.client
import subprocess
import threading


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


class Upstream:
    """The stand-in as a front server's threads reach it: each thread keeps a
    connection of its own, made again after one fails."""

    def __init__(self, address):
        self.address = address
        self.local = threading.local()

    def forward(self, path):
        """GETs `path`; the reply's status and body."""
        if getattr(self.local, "connection", None) is None:
            self.local.connection = http.client.HTTPConnection(*self.address, timeout=30)
        try:
            self.local.connection.request("GET", path)
            reply = self.local.connection.getresponse()
            return reply.status, reply.read()
        except (http.client.HTTPException, OSError):
            self.local.connection.close()
            self.local.connection = None
            raise
