#!/usr/bin/env python3
"""Prints where a test run's time went, from CTest's JUnit results.

Usage: test-times.py RESULTS.xml [--build SECONDS] [--tests SECONDS] [--slowest N]
                     [--write-times FILE]

--write-times writes each test's time in the form of CTest's own cost data
("name runs seconds" lines, then "---"), the form of cmake/NdxTestTimes.txt: CTest starts
the longest tests first by it.

Ends with the plain closing line "tests: N passed, N failed" (", N skipped" when some were).
"""
import argparse
import sys
import xml.etree.ElementTree as ET


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("results")
    ap.add_argument("--build", type=int, help="seconds the configure and build took")
    ap.add_argument("--tests", type=int, help="seconds the test run took")
    ap.add_argument("--slowest", type=int, default=15)
    ap.add_argument("--write-times", metavar="FILE")
    a = ap.parse_args()

    try:
        root = ET.parse(a.results).getroot()
    except (OSError, ET.ParseError) as e:
        print(f"test-times: no results to read ({e})")
        return 1
    cases = []
    passed = failed = skipped = 0
    for tc in root.iter("testcase"):
        name = tc.get("name", "?")
        secs = float(tc.get("time") or 0)
        status = tc.get("status", "")
        if tc.find("skipped") is not None or status in ("notrun", "disabled"):
            skipped += 1
        elif tc.find("failure") is not None or tc.find("error") is not None or status == "fail":
            failed += 1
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
    line = f"tests: {passed} passed, {failed} failed"
    if skipped:
        line += f", {skipped} skipped"
    print(line)
    return 0


def write_times(path: str, cases) -> None:
    """CTest's cost-data form; names with blanks cannot be read back by CTest and are left out."""
    lines = [f"{name} 1 {secs:.2f}" for secs, name in sorted(cases, key=lambda c: c[1])
             if " " not in name]
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines + ["---"]) + "\n")


if __name__ == "__main__":
    sys.exit(main())
