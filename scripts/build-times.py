#!/usr/bin/env python3
"""Prints where a build's time went, from Ninja's log of it (BUILD-DIR/.ninja_log).

Usage: build-times.py BUILD-DIR [--slowest N]

The number of steps, their summed time against the build's span (how well the build kept
its cores busy), the time of compiles, links and the rest, the folders whose compiles took
the most and the slowest steps. On a machine with few cores a cold build's length follows
the summed compile time: these are the places to make cheaper.
"""
import argparse
import collections
import os
import sys


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("build_dir")
    ap.add_argument("--slowest", type=int, default=10)
    a = ap.parse_args()
    path = os.path.join(a.build_dir, ".ninja_log")
    steps = {}
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f:
                if line.startswith("#"):
                    continue
                parts = line.rstrip("\n").split("\t")
                if len(parts) != 5:
                    continue
                start, end, output, command = int(parts[0]), int(parts[1]), parts[3], parts[4]
                # A step built again (a second build in the folder) counts once, its last time;
                # a step with several outputs has a line for each, the same command's.
                steps[output] = (start, end, command)
    except OSError as e:
        print(f"build-times: no build log to read ({e})")
        return 1
    runs = {}
    for output, (start, end, command) in steps.items():
        runs.setdefault((command, start, end), output)
    steps = {output: (start, end) for (_, start, end), output in runs.items()}
    if not steps:
        print("build-times: the build log names no steps")
        return 1
    span = (max(e for _, e in steps.values()) - min(s for s, _ in steps.values())) / 1000
    total = sum(e - s for s, e in steps.values()) / 1000
    kinds = collections.Counter()
    folders = collections.Counter()
    for output, (s, e) in steps.items():
        secs = (e - s) / 1000
        if output.endswith(".gch"):
            kind = "precompiled headers"
        elif output.endswith(".o"):
            kind = "compiles"
        else:
            kind = "links and the rest"
        kinds[kind] += secs
        if kind != "links and the rest":
            # The folder of the sources: the part of the object's path before CMakeFiles.
            folders[output.split("/CMakeFiles/")[0] if "/CMakeFiles/" in output else "."] += secs
    print(f"Build steps: {len(steps)}, {total:.0f} s summed over a span of {span:.0f} s "
          f"({total / span if span else 0:.1f} at a time on average)")
    print("  " + ", ".join(f"{k} {v:.0f} s" for k, v in kinds.most_common()))
    print(f"The {min(a.slowest, len(folders))} folders whose compiles took the most:")
    for folder, secs in folders.most_common(a.slowest):
        print(f"  {secs:8.1f} s  {folder}")
    print(f"The {min(a.slowest, len(steps))} slowest steps:")
    for output, (s, e) in sorted(steps.items(), key=lambda kv: kv[1][0] - kv[1][1])[: a.slowest]:
        print(f"  {(e - s) / 1000:8.1f} s  {output}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
