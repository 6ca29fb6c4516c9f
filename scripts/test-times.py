#!/usr/bin/env python3
"""Prints where a test run's time went, from CTest's JUnit results.

Usage: test-times.py RESULTS.xml [--build SECONDS] [--tests SECONDS] [--slowest N]
                     [--write-times FILE] [--usage FILE]

--usage reads the processor time each test process logged (NDX_TEST_RUSAGE, see the test
entry in platform/base/testmain) and adds the summed processor time and the tests that used
the most of it: on a machine with few cores the run's length follows that sum.

--write-times writes each test's time in the form of CTest's own cost data
("name runs seconds" lines, then "---"), the form of cmake/NdxTestTimes.txt: CTest starts
the longest tests first by it.

Ends with the plain closing line "tests: N passed, N failed" (", N skipped" when some were).
"""
import argparse
import re
import sys
import xml.etree.ElementTree as ET


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("results")
    ap.add_argument("--build", type=int, help="seconds the configure and build took")
    ap.add_argument("--tests", type=int, help="seconds the test run took")
    ap.add_argument("--slowest", type=int, default=15)
    ap.add_argument("--write-times", metavar="FILE")
    ap.add_argument("--usage", metavar="FILE")
    a = ap.parse_args()

    try:
        root = ET.parse(a.results).getroot()
    except (OSError, ET.ParseError) as e:
        print(f"test-times: no results to read ({e})")
        return 1
    cases = []
    failures = []
    passed = failed = skipped = 0
    for tc in root.iter("testcase"):
        name = tc.get("name", "?")
        secs = float(tc.get("time") or 0)
        status = tc.get("status", "")
        if tc.find("skipped") is not None or status in ("notrun", "disabled"):
            skipped += 1
        elif tc.find("failure") is not None or tc.find("error") is not None or status == "fail":
            failed += 1
            failures.append((name, failed_cases(tc)))
        else:
            passed += 1
        cases.append((secs, name))
    cases.sort(reverse=True)
    total = sum(s for s, _ in cases)
    if a.write_times:
        write_times(a.write_times, cases)

    print()
    if a.build is not None:
        print(f"Configure and build: {a.build} s")
    if a.tests is not None:
        print(f"Test run: {a.tests} s (wall)")
    print(f"Summed test time: {total:.0f} s over {len(cases)} tests")
    print(f"The {min(a.slowest, len(cases))} slowest tests:")
    for secs, name in cases[: a.slowest]:
        print(f"  {secs:8.2f} s  {name}")
    if a.usage:
        print_usage(a.usage, a.slowest)
    if failures:
        # A test that runs a whole suite or table in one process names its failing cases.
        print("Failed:")
        for name, inner in failures:
            own = [c for c in inner if c != name]
            print(f"  {name}" + (f"  ({', '.join(own)})" if own else ""))
    line = f"tests: {passed} passed, {failed} failed"
    if skipped:
        line += f", {skipped} skipped"
    print(line)
    return 0


def failed_cases(tc) -> list:
    """The cases the test's output names as failed (googletest's "[  FAILED  ] Suite.Case" lines)."""
    text = "".join(e.text or "" for e in tc.iter() if e.tag in ("system-out", "failure", "error"))
    found = []
    for m in re.finditer(r"^\[  FAILED  \] ([^\s,]+?\.[^\s,]+?)(?:,| \(|$)", text, re.M):
        if m.group(1) not in found:
            found.append(m.group(1))
    return found


def print_usage(path: str, count: int) -> None:
    """Lines "names<TAB>wall<TAB>user<TAB>sys<TAB>children user<TAB>children sys"."""
    used = []
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f:
                parts = line.rstrip("\n").split("\t")
                if len(parts) != 6:
                    continue
                try:
                    nums = [float(x) for x in parts[1:]]
                except ValueError:
                    continue
                used.append((sum(nums[1:]), nums[1] + nums[3], nums[2] + nums[4], parts[0]))
    except OSError as e:
        print(f"test-times: no processor times to read ({e})")
        return
    if not used:
        return
    used.sort(reverse=True)
    total = sum(u[0] for u in used)
    user = sum(u[1] for u in used)
    print(f"Processor time of the test processes: {total:.0f} s ({user:.0f} s user, "
          f"{total - user:.0f} s system) over {len(used)} processes")
    print(f"The {min(count, len(used))} tests that used the most:")
    for cpu, u, s, names in used[:count]:
        print(f"  {cpu:8.2f} s  ({u:.1f} user, {s:.1f} system)  {names}")


def write_times(path: str, cases) -> None:
    """CTest's cost-data form; names with blanks cannot be read back by CTest and are left out."""
    lines = [f"{name} 1 {secs:.2f}" for secs, name in sorted(cases, key=lambda c: c[1])
             if " " not in name]
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines + ["---"]) + "\n")


if __name__ == "__main__":
    sys.exit(main())
