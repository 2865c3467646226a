#!/usr/bin/env python3
"""python3 readme_example.py README.md INCLUDE-DIR LIBRARY WORK-DIR [FLAGS]

The README's first program builds with the README's own command, run as it
is written but for the paths of this build (and FLAGS, the build's own, such
as a sanitizer's), and links: a library that grew a dependency the command
does not name fails here.
"""
import os
import re
import subprocess
import sys

README, INCLUDE, LIBRARY, WORK = sys.argv[1:5]
FLAGS = sys.argv[5] if len(sys.argv) > 5 else ""
text = open(README, encoding="utf-8").read()
program = re.search(r"```cpp\n(.*?)```", text, re.S).group(1)
block = re.search(r"```sh\n((?:(?!```).)*?\nc\+\+ .*?)```", text, re.S).group(1)
lines = block.split("\n")
start = next(i for i, l in enumerate(lines) if l.startswith("c++ "))
command = ""
for line in lines[start:]:
    command += line.rstrip("\\").rstrip() + " "
    if not line.endswith("\\"):
        break
os.makedirs(WORK, exist_ok=True)
with open(os.path.join(WORK, "app.cpp"), "w", encoding="utf-8") as out:
    out.write(program)
command = (command.replace("build/default/libbeacon.a", LIBRARY)
           .replace("-Iinclude", "-I" + INCLUDE)) + FLAGS
done = subprocess.run(command, shell=True, cwd=WORK, capture_output=True, text=True)
if done.returncode != 0 or not os.path.exists(os.path.join(WORK, "app")):
    print(f"readme_example: '{command}' failed:\n{done.stderr}", file=sys.stderr)
    sys.exit(1)
print("readme_example: passed")
