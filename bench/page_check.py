#!/usr/bin/python3
"""/usr/bin/python3 bench/page_check.py [BUILD-DIR]

A draw's page checking itself in headless Chromium, against the library
drawing the same values: a page of 10 000 values of [1, 10^9] (drawDistinct
from the service's record) opened from file://, the time from the start of
its navigation to its verdicts (the body's data-verdict set, by the page's
performance clock), the fastest of 7 openings; over draw/distinct_10000 of
beacon_bench (Google Benchmark, the fastest of its repetitions) in the same
run. Also the page of 1000 values, whose goal is well under a second.
BUILD-DIR is a release build (build/release: scripts/bench builds it, or
cmake --build --preset release --target beacon_bench beacon-record).
Needs chromium, chromium-driver and python3-selenium (scripts/install-deps).
"""
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

from cryptography.hazmat.primitives import serialization
from selenium import webdriver
from selenium.webdriver.chrome.service import Service

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "release"))
TOOL = os.path.join(BUILD, "tools", "beacon-record")
BENCH = os.path.join(BUILD, "bench", "beacon_bench")
DATA = os.path.join(ROOT, "tests", "data")
OPENINGS = 7
work = tempfile.mkdtemp(prefix="page-check-")


def run(args):
    return subprocess.run(args, capture_output=True, check=True, cwd=work).stdout


def page(count):
    """draw page of a receipt of `count` distinct values of [1, 10^9]."""
    record = json.loads(run([TOOL, "--json", "decode", os.path.join(DATA, "service-record.xml")]))
    key = os.path.join(DATA, "service-key.pem")
    method = ["--distinct", "1", "1000000000", str(count)]
    values = json.loads(run([TOOL, "--json", "draw", "--seed", record["outputValue"]] + method))["values"]
    with open(key, "rb") as f:
        der = serialization.load_pem_public_key(f.read()).public_bytes(
            serialization.Encoding.DER, serialization.PublicFormat.SubjectPublicKeyInfo)
    announced = {"timeStamp": record["timeStamp"], "method": "distinct", "low": 1,
                 "high": 1_000_000_000, "count": count, "label": None, "entrants": None,
                 "service": "http://127.0.0.1:1", "key": hashlib.sha256(der).hexdigest()}
    receipt = {"format": 1, "announcement": announced, "record": record,
               "seed": record["outputValue"], "values": values, "chosen": None}
    with open(os.path.join(work, f"r{count}.json"), "w") as f:
        json.dump(receipt, f)
    path = os.path.join(work, f"p{count}.html")
    with open(path, "wb") as f:
        f.write(run([TOOL, "draw", "page", f"r{count}.json", "--key", key]))
    return path


# Stamps the moment the body's verdict is set, on the page's own clock
# (0 is the start of the navigation).
STAMP = """new MutationObserver((changes, observer) => {
  if (document.body && document.body.dataset.verdict) {
    window.verdictAt = performance.now();
    observer.disconnect();
  }
}).observe(document, {attributes: true, subtree: true, attributeFilter: ['data-verdict']});"""


def page_times(driver, path):
    times = []
    for _ in range(OPENINGS):
        driver.get("about:blank")
        driver.get("file://" + path)
        for _ in range(6000):
            at = driver.execute_script("return window.verdictAt")
            if at is not None:
                break
            driver.execute_script("return 0")  # a round trip, then ask again
        verdict = driver.execute_script("return document.body.dataset.verdict")
        if verdict != "held":
            sys.exit(f"page_check: {path} ended {verdict}")
        times.append(at / 1000)
    return times


def library_time():
    """The fastest repetition's real time, from the console line of its minimum."""
    out = run([BENCH, "--benchmark_filter=^draw/distinct_10000/"]).decode()
    out = re.sub(r"\x1b\[[0-9;]*m", "", out)  # its colours
    found = re.search(r"^draw/distinct_10000\S*_min\s+([0-9.]+) (ns|us|ms|s)\b", out, re.M)
    if not found:
        sys.exit("page_check: no draw/distinct_10000 in beacon_bench's output:\n" + out)
    return float(found[1]) * {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1}[found[2]]


options = webdriver.ChromeOptions()
options.binary_location = "/usr/bin/chromium"
profile = tempfile.mkdtemp(prefix="page-check-profile-")
for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--user-data-dir=" + profile]:
    options.add_argument(flag)
if os.geteuid() == 0:
    options.add_argument("--no-sandbox")
driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
try:
    driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": STAMP})
    small, large = page(1000), page(10_000)
    small_times, large_times = page_times(driver, small), page_times(driver, large)
finally:
    driver.quit()
    shutil.rmtree(profile, ignore_errors=True)
library = library_time()
shutil.rmtree(work, ignore_errors=True)
fastest = min(large_times)
print(f"page of 10 000 values, to its verdicts: fastest {fastest * 1000:.0f} ms, "
      f"median {sorted(large_times)[OPENINGS // 2] * 1000:.0f} ms")
print(f"drawDistinct of the same 10 000 (draw/distinct_10000): {library * 1e6:.0f} us")
print(f"page / library: {fastest / library:.0f}")
print(f"page of 1000 values, to its verdicts: fastest {min(small_times) * 1000:.0f} ms, "
      f"slowest {max(small_times) * 1000:.0f} ms (goal: well under 1 s)")
