#!/usr/bin/env python3
"""python3 draw_page.py BEACON-STAND-IN BEACON-RECORD DATA-DIR WORK-DIR

A draw's page, opened in headless Chromium. Needs Debian's chromium,
chromium-driver and python3-selenium (scripts/install-deps installs them),
run by /usr/bin/python3. Pages are opened from file:// and nothing is
served: the browser's log must show no request but the page itself.

A page the tool writes shows every check held; each altered page fails the
check that catches it and no other; a page whose record, label and entrants
hold markup and script runs none of it and shows them as text; a browser
without WebCrypto, or refusing the key, leaves checks unchecked, never
failed; the values drawn in the browser are the library's for the draw
vectors the tests hold. Beside the browser: a page's size, and what draw
page refuses.
"""
import base64
import hashlib
import html.parser
import json
import math
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

STAND_IN, TOOL, DATA, WORK = map(os.path.abspath, sys.argv[1:5])
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "draw"))
import draw_vectors  # noqa: E402  the sampler in plain Python, and the vectors

try:
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import padding, rsa
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
except ImportError as e:
    sys.exit(f"draw_page: {e}: run scripts/install-deps (python3-selenium, python3-cryptography), "
             "and this test with /usr/bin/python3")
CHROMIUM, DRIVER = "/usr/bin/chromium", "/usr/bin/chromedriver"
for program in (CHROMIUM, DRIVER):
    if not os.access(program, os.X_OK):
        sys.exit(f"draw_page: no {program}: scripts/install-deps installs chromium and chromium-driver")

ENV = dict(os.environ, no_proxy="*")
CHECKS = ["signature", "output", "stamp", "values", "entrants"]
failures = []
shutil.rmtree(WORK, ignore_errors=True)
os.makedirs(WORK)


def run(args):
    done = subprocess.run(args, capture_output=True, env=ENV, timeout=120, cwd=WORK)
    return done.returncode, done.stdout, done.stderr.decode("utf-8")


def path(name):
    return os.path.join(WORK, name)


def write(name, content):
    with open(path(name), "wb" if isinstance(content, bytes) else "w",
              **({} if isinstance(content, bytes) else {"encoding": "utf-8"})) as f:
        f.write(content)
    return path(name)


def fingerprint(pem_path):
    with open(pem_path, "rb") as f:
        key = serialization.load_pem_public_key(f.read())
    der = key.public_bytes(serialization.Encoding.DER,
                           serialization.PublicFormat.SubjectPublicKeyInfo)
    return hashlib.sha256(der).hexdigest()


def library_values(seed, method):
    """What the library draws: beacon-record draw --seed, its --json line."""
    code, out, err = run([TOOL, "--json", "draw", "--seed", seed] + method)
    if code != 0:
        sys.exit(f"draw_page: draw --seed {seed!r} {method}: exit {code} {err}")
    return json.loads(out)["values"]


def announcement(stamp, method, key, label=None, entrants=None):
    a = {"timeStamp": stamp, "method": method[0][2:]}
    if method[0] == "--order":
        a["n"] = int(method[1])
    else:
        a.update(low=int(method[1]), high=int(method[2]), count=int(method[3]))
    a["label"] = label
    a["entrants"] = None if entrants is None else {
        "sha256": hashlib.sha256(entrants.encode()).hexdigest(), "count": len(lines_of(entrants))}
    a.update(service="http://127.0.0.1:1", key=fingerprint(key))
    return a


def lines_of(text):
    lines = [line.removesuffix("\r") for line in text.split("\n")]
    return lines[:-1] if lines[-1] == "" else lines


def receipt_of(record, method, key, label=None, entrants=None):
    """A receipt as the tool writes it, values from the library."""
    seed = record["outputValue"].upper() + ("" if label is None else "," + label)
    values = library_values(seed, method)
    first = 0 if method[0] == "--order" else 1
    chosen = None if entrants is None else [lines_of(entrants)[v - first] for v in values]
    return {"format": 1, "announcement": announcement(record["timeStamp"], method, key, label, entrants),
            "record": record, "seed": seed, "values": values, "chosen": chosen}


def signed_record(version, stamp, key=None):
    """A record signed by `key` (the tests' key), as the service signs one."""
    if key is None:
        with open(os.path.join(DATA, "test-private-key.pem"), "rb") as f:
            key = serialization.load_pem_private_key(f.read(), None)
    seed, previous = hashlib.sha512(b"seed").hexdigest().upper(), "00" * 64
    signed = (version.encode("ascii") + (60).to_bytes(4, "big") + stamp.to_bytes(8, "big")
              + bytes.fromhex(seed) + bytes.fromhex(previous) + (1).to_bytes(4, "big"))
    spelled = key.sign(signed, padding.PKCS1v15(), hashes.SHA512())[::-1]
    return {"version": version, "frequency": 60, "timeStamp": stamp, "seedValue": seed,
            "previousOutputValue": previous, "signatureValue": spelled.hex().upper(),
            "outputValue": hashlib.sha512(spelled).hexdigest().upper(), "statusCode": 1}


def page_of(name, receipt, key, entrants=None):
    """draw page's output for `receipt`, in WORK/name.html."""
    write(name + ".json", json.dumps(receipt, ensure_ascii=False))
    args = [TOOL, "draw", "page", name + ".json", "--key", key]
    if entrants is not None:
        args += ["--entrants", write(name + ".txt", entrants)]
    code, out, err = run(args)
    if code != 0:
        sys.exit(f"draw_page: draw page {name}: exit {code} {err}")
    return write(name + ".html", out)


DATA_BLOCK = re.compile(rb'(<script type="application/json" id="data">)(.*?)(</script>)', re.S)


def altered(source, name, change):
    """The page at `source` with its data changed by `change`, as WORK/name.html."""
    with open(source, "rb") as f:
        page = f.read()
    data = json.loads(DATA_BLOCK.search(page)[2])
    text = change(data)
    if text is None:
        text = json.dumps(data, ensure_ascii=False)
        for c, escape in (("<", "\\u003c"), (">", "\\u003e"), ("&", "\\u0026")):
            text = text.replace(c, escape)
    body = text.encode("utf-8")
    return write(name + ".html", DATA_BLOCK.sub(lambda m: m[1] + body + m[3], page))


class Browser:
    """One headless Chromium for every page, its requests logged."""

    def __init__(self):
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        self.profile = tempfile.mkdtemp(prefix="draw-page-profile-")
        for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", "--user-data-dir=" + self.profile]:
            options.add_argument(flag)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")  # Chromium's sandbox will not start as root
        options.set_capability("goog:loggingPrefs", {"performance": "ALL"})
        self.driver = webdriver.Chrome(service=Service(DRIVER), options=options)
        self.driver.set_page_load_timeout(60)

    def open(self, page, before=None, strict=True):
        """The verdicts of `page`: {check: (verdict, why)}, and the body's.
        `before` is a script run ahead of the page's own. No request may
        leave the browser; unless not `strict`, none may even be tried.
        The requests tried are left in self.asked: (url, blocked by the
        page's policy)."""
        added = None
        if before:
            added = self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument",
                                                {"source": before})["identifier"]
        self.driver.get_log("performance")  # what came before
        url = "file://" + page
        try:
            self.driver.get(url)
            deadline = time.monotonic() + 60
            while not self.driver.execute_script("return document.body.dataset.verdict"):
                if time.monotonic() > deadline:
                    failures.append(f"{os.path.basename(page)}: no verdict within a minute")
                    break
                time.sleep(0.02)
            checks = self.driver.execute_script("""
                const found = {};
                for (const e of document.querySelectorAll('[data-check]'))
                  found[e.dataset.check] = [e.dataset.verdict, e.querySelector('.why').textContent];
                return found;""")
            whole = self.driver.execute_script("return document.body.dataset.verdict")
        finally:
            if added:
                self.driver.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument",
                                            {"identifier": added})
        events = [json.loads(entry["message"])["message"] for entry in
                  self.driver.get_log("performance")]
        blocked = {m["params"]["requestId"] for m in events if m["method"] == "Network.loadingFailed"
                   and m["params"].get("blockedReason") == "csp"}
        # Leaving out what the browser's own pages ask (its first tab's).
        self.asked = [(m["params"]["request"]["url"], m["params"]["requestId"] in blocked)
                      for m in events if m["method"] == "Network.requestWillBeSent" and
                      not m["params"].get("documentURL", "").startswith("chrome://")]
        # The page's own request shows that the log is read at all.
        if self.asked[:1] != [(url, False)] or any(not stopped for _, stopped in self.asked[1:]):
            failures.append(f"{os.path.basename(page)}: requests {self.asked}, not the page's alone")
        if len(self.asked) > 1 and strict:
            failures.append(f"{os.path.basename(page)}: asked for {self.asked[1:]}")
        return checks, whole

    def quit(self):
        self.driver.quit()
        shutil.rmtree(self.profile, ignore_errors=True)


def expect(browser, page, failed=(), unchecked=(), before=None, what=None, strict=True):
    """The page's checks: those in `failed` failed, those in `unchecked`
    unchecked, every other held; the body's verdict follows."""
    checks, whole = browser.open(page, before, strict)
    what = what or os.path.basename(page)
    wanted = "failed" if failed else "unchecked" if unchecked else "held"
    verdicts = {name: v for name, (v, _) in checks.items()}
    for name, verdict in verdicts.items():
        should = "failed" if name in failed else "unchecked" if name in unchecked else "held"
        if verdict != should:
            failures.append(f"{what}: {name} {verdict}, not {should}: {checks[name][1]}")
    if whole != wanted:
        failures.append(f"{what}: the body {whole}, not {wanted}: {verdicts}")
    return checks


service_key = os.path.join(DATA, "service-key.pem")
test_key = os.path.join(DATA, "test-public-key.pem")
code, out, err = run([TOOL, "--json", "decode", os.path.join(DATA, "service-record.xml")])
service_record = json.loads(out)
entrants = "".join(f"entrant {k}, Zoë\r\n" for k in range(1, 501))

browser = Browser()
try:
    # The tool's own page, from a draw against a live stand-in: the same
    # bytes as draw page writes from its receipt, and every check holds.
    stand_in = subprocess.Popen([STAND_IN, "--live", "--frequency", "1", "--key-file",
                                 path("service.pem")], stdout=subprocess.PIPE, text=True)
    try:
        base = None
        for line in stand_in.stdout:
            base = line.strip()[len("base="):] if line.startswith("base=") else base
            if line.startswith("records from"):
                break
        write("entrants.txt", entrants)
        code, out, err = run([TOOL, "--base", base, "draw", "--at", str(int(time.time()) + 2),
                              "--key", "service.pem", "--distinct", "1", "500", "3", "--label",
                              "first prize", "--entrants", "entrants.txt", "--receipt",
                              "receipt.json", "--page", "drawn.html"])
    finally:
        stand_in.send_signal(signal.SIGTERM)
        stand_in.wait(timeout=60)
    if code != 0 or "the page is in 'drawn.html'" not in err:
        sys.exit(f"draw_page: draw --page: exit {code} {err}")
    code, out, err = run([TOOL, "draw", "page", "receipt.json", "--key", "service.pem",
                          "--entrants", "entrants.txt"])
    with open(path("drawn.html"), "rb") as f:
        if code != 0 or out != f.read():
            failures.append(f"draw page: exit {code} {err}, not draw --page's bytes")
    expect(browser, path("drawn.html"))
    with open(path("receipt.json"), encoding="utf-8") as f:
        receipt = json.load(f)
    shown = browser.driver.execute_script(
        "return document.querySelector('[data-shown=\"fingerprint\"]').textContent")
    if shown != fingerprint(path("service.pem")) or shown != receipt["announcement"]["key"]:
        failures.append(f"the page shows the fingerprint {shown}, not the key's")

    # Markup put in the page beside its own runs nothing and asks for
    # nothing: the page's policy admits its own script and style alone.
    with open(path("drawn.html"), encoding="utf-8") as f:
        injected = f.read().replace("<h1>", '<script>window.injected = 1;</script>'
                                    '<img src="http://127.0.0.1:9/x.png"><h1>', 1)
    expect(browser, write("injected.html", injected), what="a page with markup put in it",
           strict=False)
    if browser.driver.execute_script("return window.injected") is not None or \
            ("http://127.0.0.1:9/x.png", True) not in browser.asked:
        failures.append(f"a page with markup put in it: it ran, or asked {browser.asked}")

    # Altered pages: each change, and the checks it fails (every other holds).
    def values_of(seed, method, count):
        return draw_vectors.distinct(seed.encode(), 1, 500, count)[0]

    def new_output(data):
        r, a = data["receipt"]["record"], data["receipt"]["announcement"]
        r["outputValue"] = hashlib.sha512(b"another").hexdigest().upper()
        data["receipt"]["seed"] = r["outputValue"] + "," + a["label"]
        data["receipt"]["values"] = [str(v) for v in values_of(data["receipt"]["seed"], "distinct", 3)]
        data["receipt"]["chosen"] = [f"entrant {v}, Zoë" for v in data["receipt"]["values"]]

    def flip(text):
        return ("1" if text[0] != "1" else "2") + text[1:]

    def at(*keys):
        def change(value):
            def apply(data):
                place = data
                for key in keys[:-1]:
                    place = place[key]
                place[keys[-1]] = value(place[keys[-1]])
            return apply
        return change

    with open(service_key, "rb") as f:
        other_key = base64.b64encode(serialization.load_pem_public_key(f.read()).public_bytes(
            serialization.Encoding.DER, serialization.PublicFormat.SubjectPublicKeyInfo)).decode()
    altered_cases = [
        ("a value", at("receipt", "values", 0)(lambda v: str(int(v) % 500 + 1)), ["values", "entrants"]),
        ("the output value", at("receipt", "record", "outputValue")(flip), ["output", "values"]),
        ("the output value, the values drawn again from it", new_output, ["output"]),
        ("the signature", at("receipt", "record", "signatureValue")(flip), ["signature", "output"]),
        ("the seed value", at("receipt", "record", "seedValue")(flip), ["signature"]),
        ("the announced stamp", at("receipt", "announcement", "timeStamp")(lambda t: str(int(t) + 1)),
         ["stamp"]),
        ("the record's stamp", at("receipt", "record", "timeStamp")(lambda t: str(int(t) + 1)),
         ["signature", "stamp"]),
        ("an entrant", at("entrants")(lambda t: t.replace("entrant 7,", "entrant 7 ,")), ["entrants"]),
        ("a line chosen", at("receipt", "chosen", 1)(lambda _: "someone else"), ["entrants"]),
        ("the label", at("receipt", "announcement", "label")(lambda _: "second prize"), ["values"]),
        ("the key", at("key")(lambda _: other_key), ["signature"]),
        ("the data, no JSON", lambda data: "{not json", CHECKS),
    ]
    for k, (what, change, failed) in enumerate(altered_cases):
        expect(browser, altered(path("drawn.html"), f"altered-{k}", change), failed=failed,
               what=f"a page with {what} changed")

    # Entrants announced but not in the page: that check is not made.
    code, out, err = run([TOOL, "draw", "page", "receipt.json", "--key", "service.pem"])
    checks = expect(browser, write("no-entrants.html", out), unchecked=["entrants"],
                    what="a page without its entrants")
    if "not in this page" not in checks.get("entrants", ["", ""])[1]:
        failures.append(f"a page without its entrants: {checks}")

    # A browser that cannot check: no WebCrypto at all, or one that refuses
    # the key. What it could not check is unchecked, never failed.
    no_crypto = "Object.defineProperty(Crypto.prototype, 'subtle', {get() { return undefined; }});"
    expect(browser, path("drawn.html"), unchecked=["signature", "output", "values", "entrants"],
           before=no_crypto, what="no WebCrypto")
    # A key OpenSSL verifies with and Chromium refuses: a public exponent of
    # 41 bits (BoringSSL takes up to 33).
    exponent = 2**40 + 15
    while True:
        numbers = rsa.generate_private_key(65537, 2048).private_numbers()
        p, q = numbers.p, numbers.q
        phi = (p - 1) * (q - 1)
        if math.gcd(exponent, phi) == 1:
            break
    d = pow(exponent, -1, phi)
    wide = rsa.RSAPrivateNumbers(p, q, d, d % (p - 1), d % (q - 1), pow(q, -1, p),
                                 rsa.RSAPublicNumbers(exponent, p * q)).private_key()
    wide_key = write("wide-exponent.pem", wide.public_key().public_bytes(
        serialization.Encoding.PEM, serialization.PublicFormat.SubjectPublicKeyInfo))
    receipt = receipt_of(signed_record("1.0", 1766246400, wide), ["--order", "5"], wide_key)
    checks = expect(browser, page_of("wide-exponent", receipt, wide_key), unchecked=["signature"],
                    what="a key the browser refuses")
    if "refuses the key" not in checks.get("signature", ["", ""])[1]:
        failures.append(f"a key the browser refuses: {checks}")

    # The vectors' cases drawn from a record's seed, and a label, drawn in
    # the browser as the library draws them.
    vector_cases = [[m] + [str(x) for x in (low, high, count)]
                    for cases, m in ((draw_vectors.INTEGER_CASES, "--integers"),
                                     (draw_vectors.DISTINCT_CASES, "--distinct"))
                    for _, seed, low, high, count in cases if seed == "kRecordSeed"]
    vector_cases += [["--order", str(n)] for _, seed, n in draw_vectors.ORDER_CASES
                     if seed == "kRecordSeed"]
    labelled = [(method, None) for method in vector_cases] + [
        (["--integers", "-9223372036854775808", "9223372036854775807", "5"], "Zürich, n° 7 – ✓"),
        (["--order", "20"], "a, b")]
    for k, (method, label) in enumerate(labelled):
        receipt = receipt_of(service_record, method, service_key, label)
        seed = receipt["seed"].encode()
        python = (draw_vectors.order(seed, int(method[1])) if method[0] == "--order" else
                  draw_vectors.integers(seed, *map(int, method[1:])) if method[0] == "--integers"
                  else draw_vectors.distinct(seed, *map(int, method[1:]))[0])
        if python != receipt["values"]:
            failures.append(f"{method}: the library draws {receipt['values']}, the vectors {python}")
        expect(browser, page_of(f"vector-{k}", receipt, service_key),
               what=f"the vector {' '.join(method)}" + (f" labelled {label!r}" if label else ""))

    # A record whose texts hold markup and script, signed: the page shows
    # them as text and runs none of them.
    hostile_version = ('<script>window.hostile = 1; document.title = "hostile";</script>'
                       '<img src=x onerror="window.hostile = 2"></td></table>&amp;\u2028')
    hostile_version = hostile_version.encode("ascii", "backslashreplace").decode()
    hostile_label = '</script><script>window.hostile = 3</script> & "quotes"'
    hostile_entrants = "".join(f'<b onmouseover="window.hostile = 4">{k}</b></pre>\u2028&lt;\n'
                               for k in range(1, 11))
    record = signed_record(hostile_version, 1766246400)
    receipt = receipt_of(record, ["--distinct", "1", "10", "3"], test_key, hostile_label,
                         hostile_entrants)
    page = page_of("hostile", receipt, test_key, hostile_entrants)
    expect(browser, page, what="the hostile page")
    d = browser.driver
    if d.execute_script("return window.hostile") is not None or \
            d.title != "A draw from a beacon record":
        failures.append(f"the hostile page ran its texts: {d.execute_script('return window.hostile')}"
                        f", title {d.title!r}")
    shown = d.execute_script("""return [document.querySelector('[data-shown="record.version"]').textContent,
        document.querySelector('[data-shown="values"]').textContent,
        document.querySelector('[data-shown="announcement"]').textContent,
        document.querySelectorAll('img, b, script:not([id])').length]""")
    lines = lines_of(hostile_entrants)
    if shown[0] != hostile_version or \
            shown[1] != "".join(f"{v} {lines[v - 1]}\n" for v in receipt["values"]) or \
            f"label {hostile_label}\n" not in shown[2] or shown[3] != 1:
        failures.append(f"the hostile page shows {shown}")

    # Without its script, the page shows the same texts: its markup escaped.
    class Texts(html.parser.HTMLParser):
        def __init__(self):
            super().__init__()
            self.shown, self.name, self.tags = {}, None, []

        def handle_starttag(self, tag, attrs):
            self.tags.append(tag)
            self.name = dict(attrs).get("data-shown", self.name if tag == "br" else None)

        def handle_data(self, data):
            if self.name:
                self.shown[self.name] = self.shown.get(self.name, "") + data

        def handle_endtag(self, tag):
            self.name = None

    with open(page, encoding="utf-8") as f:
        texts = Texts()
        texts.feed(f.read())
    if texts.shown.get("record.version") != hostile_version or \
            texts.shown.get("values") != shown[1] or \
            [t for t in texts.tags if t in ("img", "b")] or texts.tags.count("script") != 2:
        failures.append(f"the hostile page, without its script: {texts.shown} {texts.tags}")
finally:
    browser.quit()

# The size: a page of 1000 values without entrants, at their widest (the
# whole 64-bit range), stays under 64 KiB.
receipt = receipt_of(service_record, ["--integers", "-9223372036854775808",
                                      "9223372036854775807", "1000"], service_key)
size = os.path.getsize(page_of("thousand", receipt, service_key))
if size >= 64 * 1024:
    failures.append(f"a page of 1000 values is {size} bytes, not under 64 KiB")

# What draw page refuses: more values than a page holds, a receipt that
# does not hold, a key that is not the announced one, no key.
too_many = dict(receipt, values=[1] * 100_001)
write("too_many.json", json.dumps(too_many))
code, out, err = run([TOOL, "draw", "page", "too_many.json", "--key", service_key])
if code != 1 or out or "holds 100001 values; a page holds at most 100000" not in err:
    failures.append(f"draw page, 100001 values: exit {code} {err!r}")
code, out, err = run([TOOL, "draw", "--at", "now", "--key", service_key, "--page", "p.html",
                      "--integers", "1", "6", "100001"])
if code != 2 or out or "a page holds at most 100000 values, not 100001" not in err:
    failures.append(f"draw --page, 100001 values: exit {code} {err!r}")
write("changed.json", json.dumps(dict(receipt, values=[0] + receipt["values"][1:])))
code, out, err = run([TOOL, "draw", "page", "changed.json", "--key", service_key])
if code != 6 or out or "does not hold: values" not in err:
    failures.append(f"draw page, a value changed: exit {code} {err!r}")
code, out, err = run([TOOL, "draw", "page", "thousand.json", "--key", test_key])
if code != 6 or out or "does not hold: key" not in err:
    failures.append(f"draw page, another key: exit {code} {err!r}")
for args, said in [(["draw", "page", "thousand.json"], "draw page needs --key KEY.pem"),
                   (["draw", "--at", "now", "--page", "p.html", "--order", "3"],
                    "draw --page needs --key KEY.pem"),
                   (["draw", "--seed", "a", "--page", "p.html", "--order", "3"],
                    "draw --seed asks for no record: --page goes with --at")]:
    code, out, err = run([TOOL] + args)
    if code != 2 or said not in err:
        failures.append(f"{' '.join(args)}: exit {code} {err!r}")

if failures:
    sys.exit("draw_page:\n" + "\n".join(failures))
print(f"draw_page: passed ({len(altered_cases)} altered pages, {len(labelled)} vectors, "
      f"1000 values in {size} bytes)")
