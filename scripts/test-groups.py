#!/usr/bin/env python3
"""Proposes the test suites that run as one process each (cmake/NdxTestGroups.txt).

Usage: test-groups.py USAGE.tsv [--below SECONDS] [--at-most SECONDS] [--wall-at-most SECONDS]
                      [--tests CTEST-JSON] [--groups FILE] [--times FILE] [--dry-run]

USAGE.tsv is the processor-time log of a whole test run (NDX_TEST_RUSAGE, see scripts/test).
A suite is proposed when it has two cases or more, each ran in a process of its own that
used under --below seconds of processor time (default 2: little beyond a test process's
start), all of them together used at most --at-most seconds (default 30) and took at most
--wall-at-most seconds of run time (default 60), so no group holds up the end of a run. Suites already listed stay; lines "!Suite  # why" (suites whose
cases cannot share a process) are kept and such suites never proposed.

--tests names the output of `ctest --show-only=json-v1` for the same build: with it a test
program is proposed too ("@program") when it has two suites of one case or more that ran in
processes of their own, under the same limits; they then run together in one process.

--times (default cmake/NdxTestTimes.txt) gets each new group's time as the sum of its cases'
times, in place of the cases' own lines: CTest starts the longest tests first by it.
"""
import argparse
import collections
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("usage")
    ap.add_argument("--below", type=float, default=2.0)
    ap.add_argument("--at-most", type=float, default=30.0)
    ap.add_argument("--wall-at-most", type=float, default=60.0)
    ap.add_argument("--tests", metavar="CTEST-JSON")
    ap.add_argument("--groups", default=os.path.join(ROOT, "cmake", "NdxTestGroups.txt"))
    ap.add_argument("--times", default=os.path.join(ROOT, "cmake", "NdxTestTimes.txt"))
    ap.add_argument("--dry-run", action="store_true")
    a = ap.parse_args()

    cases = collections.defaultdict(dict)  # suite -> case -> processor seconds
    walls = collections.defaultdict(float)  # suite -> summed run time
    with open(a.usage, encoding="utf-8", errors="replace") as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if len(parts) != 6 or "," in parts[0] or "/" in parts[0] or "." not in parts[0]:
                continue
            try:
                cpu = sum(float(x) for x in parts[2:])
            except ValueError:
                continue
            suite, case = parts[0].split(".", 1)
            cases[suite][case] = cpu
            walls[suite] += float(parts[1])

    header, listed, never = [], [], set()
    with open(a.groups, encoding="utf-8") as f:
        for line in f:
            text = line.rstrip("\n")
            name = text.split("#")[0].strip()
            if not name:
                if not listed and not never:
                    header.append(text)
                continue
            if name.startswith("!"):
                never.add(name[1:].strip())
                listed.append(text)
            elif name.startswith("@"):
                listed.append(text)
            else:
                listed.append(name)
    have = {n for n in listed if not n.startswith("!")}
    new = []
    for suite, times in sorted(cases.items()):
        if suite in have or suite in never or len(times) < 2:
            continue
        if max(times.values()) < a.below and sum(times.values()) <= a.at_most and walls[suite] <= a.wall_at_most:
            new.append(suite)
    print(f"test-groups: {len(new)} suites proposed ({sum(len(cases[s]) for s in new)} cases)")
    for s in new:
        print(f"  {s}: {len(cases[s])} cases, {sum(cases[s].values()):.1f} s processor time, {walls[s]:.0f} s run time")
    programs = {}
    if a.tests:
        programs = propose_programs(a, cases, walls, have | never | set(new),
                                    {n[1:].split()[0] for n in listed if n.startswith("@")})
    if a.dry_run or not (new or programs):
        return 0
    entries = sorted(listed + new + [f"@{p}" for p in programs],
                     key=lambda t: t.lstrip("!@").lower())
    with open(a.groups, "w", encoding="utf-8") as f:
        f.write("\n".join(header + entries) + "\n")
    update_times(a.times, set(new), programs)
    return 0


def propose_programs(a, cases, walls, taken, have):
    """Programs whose suites of one case (not grouped otherwise) run together: program -> the
    names of those cases."""
    import json
    with open(a.tests, encoding="utf-8") as f:
        tests = json.load(f).get("tests", [])
    program_of = {}
    for t in tests:
        command = t.get("command") or []
        if command and "." in t["name"] and "/" not in t["name"]:
            program_of[t["name"].split(".", 1)[0]] = os.path.basename(command[0])
    singles = collections.defaultdict(list)  # program -> suites
    for suite, times in cases.items():
        if len(times) == 1 and suite not in taken and suite in program_of:
            singles[program_of[suite]].append(suite)
    chosen = {}
    for program, suites in sorted(singles.items()):
        if program in have or len(suites) < 2:
            continue
        cpu = [sum(cases[s].values()) for s in suites]
        wall = sum(walls[s] for s in suites)
        if max(cpu) < a.below and sum(cpu) <= a.at_most and wall <= a.wall_at_most:
            chosen[program] = [f"{s}.{next(iter(cases[s]))}" for s in suites]
            print(f"  @{program}: {len(suites)} suites of one case, {sum(cpu):.1f} s processor time, {wall:.0f} s run time")
    print(f"test-groups: {len(chosen)} programs proposed ({sum(len(v) for v in chosen.values())} cases)")
    return chosen


def update_times(path: str, suites, programs=None) -> None:
    try:
        with open(path, encoding="utf-8") as f:
            lines = [l.rstrip("\n") for l in f if l.strip() and l.strip() != "---"]
    except OSError:
        return
    kept, summed = [], collections.defaultdict(float)
    for line in lines:
        parts = line.split()
        suite = parts[0].split(".", 1)[0] if len(parts) == 3 and "." in parts[0] else None
        program = next((p for p, names in (programs or {}).items() if parts[0] in names), None)
        if suite in suites:
            summed[suite] += float(parts[2])
        elif program:
            summed[program] += float(parts[2])
        else:
            kept.append(line)
    kept += [f"{s} 1 {t:.2f}" for s, t in summed.items()]
    kept.sort(key=lambda l: l.split()[0])
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(kept + ["---"]) + "\n")


if __name__ == "__main__":
    sys.exit(main())
