"""python3 json_lines_check.py JSON_LINES_PROGRAM

Runs the program (json_lines.cpp), and reads each of its JSON lines back
with Python's own parser: strict UTF-8, strict JSON, the eight keys in
record order, each value the code points or integers the line's
expectation names. Then writes the values again by the library's rules,
written here apart, and wants the very same line: that checks the escapes
chosen, and that nothing else is escaped.
"""

import json
import subprocess
import sys

KEYS = ["version", "frequency", "timeStamp", "seedValue",
        "previousOutputValue", "signatureValue", "outputValue", "statusCode"]
INTEGERS = {"frequency", "timeStamp", "statusCode"}
SHORT = {'"': '\\"', "\\": "\\\\", "\b": "\\b", "\t": "\\t", "\n": "\\n",
         "\f": "\\f", "\r": "\\r"}


def string_form(text):
    def char(c):
        if c in SHORT:
            return SHORT[c]
        if ord(c) < 0x20 or ord(c) == 0x7F:
            return "\\u%04x" % ord(c)
        return c
    return '"' + "".join(char(c) for c in text) + '"'


def check(line):
    expectation, tab, raw = line.partition(b"\t")
    if not tab:
        return "no tab"
    text = raw.decode("utf-8")  # strict: a malformed sequence raises
    pairs = json.loads(text, object_pairs_hook=list)  # strict: no raw controls
    if [key for key, _ in pairs] != KEYS:
        return "keys %r" % [key for key, _ in pairs]
    wanted = json.loads(expectation)
    if len(wanted) != len(KEYS):
        return "an expectation of %d values" % len(wanted)
    for (key, value), want in zip(pairs, wanted):
        if key in INTEGERS:
            if type(value) is not int or value != want:
                return "%s: %r, not %r" % (key, value, want)
        elif not isinstance(value, str) or [ord(c) for c in value] != want:
            return "%s: code points %r, not %r" % (
                key, [ord(c) for c in value], want)
    again = "{" + ",".join(
        '"%s":%s' % (key, value if key in INTEGERS else string_form(value))
        for key, value in pairs) + "}"
    if again != text:
        return "written otherwise:\n  %r\nwanted\n  %r" % (text, again)
    return None


def main():
    output = subprocess.run([sys.argv[1]], check=True,
                            stdout=subprocess.PIPE).stdout
    if not output.endswith(b"\n"):
        print("the output does not end with a line break")
        return 1
    lines = output[:-1].split(b"\n")
    failures = 0
    for number, line in enumerate(lines, 1):
        try:
            fault = check(line)
        except ValueError as e:  # UnicodeDecodeError, JSONDecodeError
            fault = "%s: %s" % (type(e).__name__, e)
        if fault:
            failures += 1
            print("line %d: %s" % (number, fault))
    print("%d JSON lines, %d failed" % (len(lines), failures))
    return 1 if failures or not lines else 0


if __name__ == "__main__":
    sys.exit(main())
