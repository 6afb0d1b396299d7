#!/usr/bin/env python3
"""Checks that a call to a function marked QV_HINTS_ONLY survives optimisation.

A function out of line that only asks for cache lines reads and changes
nothing, so GCC takes it for pure and drops a call to it whose result goes
unused, hints and all, whenever caller and callee meet in one unit (the
libraries are built in batches of files, so they do). The mark in
core/cache_warm.h keeps such calls. This compiles a caller and a marked
function into one unit at -O2 and looks for the call in the caller, then
checks that every warm-up declared out of line in a header under src/ (a
declaration of a void Warm... function ending in a semicolon) carries the mark.

Usage: check-hints-kept.py COMPILER SOURCE_ROOT
Exit status 0 when the call is kept and every warm-up is marked, 1 when not
(one line per finding), 2 when the probe does not compile.
"""
import os
import re
import subprocess
import sys
import tempfile

PROBE = r"""
#include "core/cache_warm.h"

struct Probe {
  const int* line;
  int value;
};

QV_HINTS_ONLY __attribute__((noinline)) void WarmProbe(const Probe* p) {
  if (p->line != nullptr) __builtin_prefetch(p->line);
}

int UseProbe(const Probe* p, const Probe* next) {
  WarmProbe(next);
  return p->value + 1;
}
"""


DECLARATION = re.compile(r"^\s*(.*?)\bvoid\s+(Warm\w*)\s*\(([^;{]*)\)\s*(const)?\s*;")


def unmarked_warmups(root):
    """(file, line number, name) of each warm-up declared out of line without the mark."""
    found = []
    for folder, _, files in os.walk(os.path.join(root, "src")):
        for name in sorted(files):
            if not name.endswith(".h"):
                continue
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = DECLARATION.match(line)
                    if m and "QV_HINTS_ONLY" not in m.group(1):
                        found.append((os.path.relpath(path, root), number, m.group(2)))
    return found


def main():
    if len(sys.argv) != 3:
        print(next(line for line in __doc__.splitlines() if line.startswith("Usage:")), file=sys.stderr)
        return 2
    compiler, root = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as work:
        source = os.path.join(work, "probe.cpp")
        assembly = os.path.join(work, "probe.s")
        with open(source, "w") as f:
            f.write(PROBE)
        command = [compiler, "-O2", "-std=c++20", "-fno-asynchronous-unwind-tables", "-I",
                   os.path.join(root, "src"), "-S", source, "-o", assembly]
        done = subprocess.run(command, capture_output=True, text=True)
        if done.returncode != 0:
            print("the probe did not compile: " + done.stderr.strip(), file=sys.stderr)
            return 2
        with open(assembly) as f:
            lines = f.read().splitlines()
    # The caller's body: from its label to the end of the function.
    body, inside = [], False
    for line in lines:
        if line.startswith("_Z8UseProbe") and ":" in line:
            inside = True
            continue
        if inside:
            if line.strip().startswith(".size") or line.strip() == "ret":
                body.append(line)
                break
            body.append(line)
    if not body:
        print("the probe's caller is not in the compiler's output", file=sys.stderr)
        return 2
    status = 0
    if not any("WarmProbe" in line and ("call" in line or "jmp" in line) for line in body):
        print("the call to a QV_HINTS_ONLY function was dropped at -O2:\n" + "\n".join(body), file=sys.stderr)
        status = 1
    for path, number, name in unmarked_warmups(root):
        print("%s:%d: %s is declared out of line without QV_HINTS_ONLY" % (path, number, name), file=sys.stderr)
        status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
