"""beacon-stand-in as a child process of a test script, for the scripts that
put a misbehaving server of their own in front of it."""

import http.client
import http.server
import re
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


def stamp_of(body):
    """The stamp of the record document `body`; None for one without."""
    found = re.search(rb"<timeStamp>(-?\d+)</timeStamp>", body)
    return int(found.group(1)) if found else None


def flip_first_digit(body, element):
    """`body` with the first digit of `element`'s text changed (0 to 1, any
    other to 0): a signature, or a link, that no longer checks out."""
    def other(m):
        return m.group(1) + (b"1" if m.group(2) == b"0" else b"0")
    return re.sub(rb"(<" + element.encode() + rb">)(.)", other, body, count=1)


class FrontServer(http.server.ThreadingHTTPServer):
    """The misbehaving server a test puts in front of the stand-in."""
    daemon_threads = True
    request_queue_size = 64  # a Client opens its 16 connections at once

    def handle_error(self, request, client_address):
        pass  # connections of a tool killed, or stopped, mid-reply


def serve_in_front(handler):
    """A FrontServer on 127.0.0.1 with `handler`, serving on a thread of its
    own; the server and its base URL."""
    server = FrontServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, f"http://127.0.0.1:{server.server_address[1]}"
