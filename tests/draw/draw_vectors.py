#!/usr/bin/env python3
"""Prints the vectors of draw_test.cpp, computed with hashlib alone.

    python3 tests/draw/draw_vectors.py > /tmp/vectors.inc

Its output is pasted into draw_test.cpp as it is; the test itself needs no
Python. The method, written out as plainly as it can be, so that it serves as
the second implementation the C++ is checked against:

    H(seed, i) = SHA-256 of the bytes seed + "," + decimal(i), read as a
                 256-bit big-endian unsigned integer
    integers:  for i = 1, 2, ...: low + H(seed, i) mod (high - low + 1)
    distinct:  the same, a value already drawn skipped (its i used up)
    order:     [0 .. n-1], then for i = 0 .. n-1 swap items i and
               H(seed, i) mod (i + 1)
"""

import hashlib
import os
import re

HERE = os.path.dirname(os.path.abspath(__file__))
INT64_MIN = -(2**63)
INT64_MAX = 2**63 - 1


def h(seed: bytes, i: int) -> int:
    return int.from_bytes(hashlib.sha256(seed + b"," + str(i).encode()).digest(), "big")


def integers(seed, low, high, count):
    return [low + h(seed, i) % (high - low + 1) for i in range(1, count + 1)]


def distinct(seed, low, high, count):
    """The values and the first i whose value was a repeat (0: none)."""
    values, seen, i, first_repeat = [], set(), 0, 0
    while len(values) < count:
        i += 1
        value = low + h(seed, i) % (high - low + 1)
        if value in seen:
            first_repeat = first_repeat or i
            continue
        seen.add(value)
        values.append(value)
    return values, first_repeat


def order(seed, n):
    items = list(range(n))
    for i in range(n):
        j = h(seed, i) % (i + 1)
        items[i], items[j] = items[j], items[i]
    return items


def record_seed() -> bytes:
    with open(os.path.join(HERE, "..", "data", "service-record.xml"), "rb") as f:
        document = f.read().decode("ascii")
    return re.search(r"<outputValue>([0-9A-Fa-f]{128})</outputValue>", document)[1].upper().encode()


def literal(data: bytes) -> str:
    """A C++ string literal of `data`, split where a hex escape could run on."""
    out, escaped = '"', False
    for b in data:
        c = chr(b)
        if 0x20 <= b < 0x7F and c not in '"\\?':
            out += ('" "' if escaped and c in "0123456789abcdefABCDEF" else "") + c
            escaped = False
        else:
            out += "\\x%02X" % b
            escaped = True
    return out + '"'


def number(v: int) -> str:
    if v == INT64_MIN:
        return "kMin"
    if v == INT64_MAX:
        return "kMax"
    return str(v)


SEEDS = {
    "kRecordSeed": record_seed(),
    "kUtf8Seed": "Zürich, tirage n° 7 – ✓".encode("utf-8"),
    "kShortSeed": b"a",
    # NUL bytes inside and at both ends; with its comma, one SHA-256 block.
    "kNulSeed": b"\x00" + b"NUL" * 20 + b"\x00\x00",
}

INTEGER_CASES = [
    ("a record's seed, one to a hundred", "kRecordSeed", 1, 100, 12),
    ("a non-ASCII seed, a die", "kUtf8Seed", 1, 6, 10),
    ("the example of the guide and the header", "kShortSeed", 1, 100, 5),
    ("the empty seed", '""', 1, 1000, 3),
    ("NUL bytes, and a seed and comma of one SHA-256 block", "kNulSeed", 1, 1000, 3),
    ("negative bounds", "kShortSeed", -1000, -990, 5),
    ("a range of one value", "kRecordSeed", -7, -7, 3),
    ("the smallest value alone", "kRecordSeed", INT64_MIN, INT64_MIN, 2),
    ("the full 64-bit range", "kRecordSeed", INT64_MIN, INT64_MAX, 5),
    ("2^64 - 1 values", "kUtf8Seed", INT64_MIN, INT64_MAX - 1, 5),
    ("2^63 values", "kUtf8Seed", 0, INT64_MAX, 5),
    ("2^63 + 1 values", "kShortSeed", -1, INT64_MAX, 5),
    ("2^32 + 1 values", "kShortSeed", 0, 2**32, 5),
    ("no values asked for", "kRecordSeed", 1, 10, 0),
]

DISTINCT_CASES = [
    ("all ten of ten", "kRecordSeed", 1, 10, 10),
    ("a non-ASCII seed, 8 of 50", "kUtf8Seed", 1, 50, 8),
    ("the one value of a range of one", "kShortSeed", 5, 5, 1),
    ("the full 64-bit range", "kRecordSeed", INT64_MIN, INT64_MAX, 4),
    ("none asked for", "kRecordSeed", 1, 10, 0),
]

ORDER_CASES = [
    ("no items", "kRecordSeed", 0),
    ("one item", "kRecordSeed", 1),
    ("two items", "kShortSeed", 2),
    ("twenty items", "kRecordSeed", 20),
    ("twenty items, a non-ASCII seed", "kUtf8Seed", 20),
]


# The 256-bit numbers the remainder is checked on, by name in the C++.
NUMBERS = {
    "kAllOnes": bytes([0xFF] * 32),
    "kCounting": bytes(range(32)),
    "kTopBit": bytes([0x80] + [0] * 31),
    "kRecordDigest": hashlib.sha256(record_seed() + b",1").digest(),
}

MODULUS_CASES = [
    ("kAllOnes", 1), ("kAllOnes", 10), ("kAllOnes", 2**32 - 1), ("kAllOnes", 2**63),
    ("kAllOnes", 2**64 - 1), ("kAllOnes", 0),
    ("kCounting", 3), ("kCounting", 10**9), ("kCounting", 2**32 + 1),
    ("kCounting", 2**63 + 1), ("kCounting", 0),
    ("kTopBit", 2**64 - 59), ("kTopBit", 0),
    ("kRecordDigest", 100), ("kRecordDigest", 2**64 - 1), ("kRecordDigest", 0),
]


def seed_of(name: str) -> bytes:
    return b"" if name == '""' else SEEDS[name]


def wrapped(head: str, items, tail: str) -> str:
    """head + "{" + items + "}" + tail, broken into lines of at most 100."""
    lines, line = [], head + "{"
    for k, item in enumerate(items):
        piece = item + (", " if k + 1 < len(items) else "")
        if len(line) + len(piece.rstrip()) > 100:
            lines.append(line.rstrip())
            line = " " * 8
        line += piece
    lines.append(line + "}" + tail)
    return "\n".join(lines)


def row(head: str, vs, tail: str = "},") -> str:
    return wrapped(head, [number(v) for v in vs], tail)


def main():
    print("// Printed by tests/draw/draw_vectors.py; paste its output here again")
    print("// rather than editing it.")
    for name, seed in SEEDS.items():
        pieces = [literal(seed[k:k + 64]) for k in range(0, len(seed), 64)]
        # As sv literals: a plain one would end the view at a NUL byte.
        print(f"constexpr std::string_view {name} =" + "".join("\n    " + p for p in pieces) + "sv;")
    print()
    print("const IntegersCase kIntegersCases[] = {")
    for what, seed, low, high, count in INTEGER_CASES:
        vs = integers(seed_of(seed), low, high, count)
        print(row(f'    {{"{what}", {seed}, {number(low)}, {number(high)}, ', vs))
    print("};")
    print()
    print("const IntegersCase kDistinctCases[] = {")
    for what, seed, low, high, count in DISTINCT_CASES:
        vs, repeat = distinct(seed_of(seed), low, high, count)
        if repeat:
            print(f"    // i = {repeat} draws a value drawn before, which is skipped")
        print(row(f'    {{"{what}", {seed}, {number(low)}, {number(high)}, ', vs))
    print("};")
    print()
    print("const OrderCase kOrderCases[] = {")
    for what, seed, n in ORDER_CASES:
        print(row(f'    {{"{what}", {seed}, ', order(seed_of(seed), n)))
    print("};")
    print()
    for name, data in NUMBERS.items():
        print(wrapped(f"constexpr Number {name} = ", ["0x%02X" % b for b in data], ";"))
    print()
    print("// Sizes as written; 0 stands for 2^64.")
    print("const ModulusCase kModulusCases[] = {")
    for name, size in MODULUS_CASES:
        n = int.from_bytes(NUMBERS[name], "big")
        print(f'    {{"{name}", {name}, {size}u, {n % (size or 2**64)}u}},')
    print("};")


if __name__ == "__main__":
    main()
