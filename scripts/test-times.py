#!/usr/bin/env python3
"""Prints where a test run's time went, from CTest's JUnit results.

Usage: test-times.py RESULTS.xml [--build SECONDS] [--tests SECONDS] [--slowest N]
                     [--write-times FILE] [--usage FILE] [--timeline CTEST-LOG [--slots N] [--build-dir DIR]]

--usage reads the processor time each test process logged (NDX_TEST_RUSAGE, see the test
entry in platform/base/testmain) and adds the summed processor time and the tests that used
the most of it: on a machine with few cores the run's length follows that sum.

--write-times writes each test's time in the form of CTest's own cost data
("name runs seconds" lines, then "---"), the form of cmake/NdxTestTimes.txt: CTest starts
the longest tests first by it.

--timeline reads CTest's output of the run (its "Start" lines and the lines of each test's
end with its time) and shows when the run left most of its slots idle: how long few tests
ran, the tail after the last long test started, and the long tests that started late (a
table of test times that lacks them, a lock or a serial test that held them back). With
--build-dir it reads each test's slots (CTest's PROCESSORS) from the build's test files.

Ends with the plain closing line "tests: N passed, N failed" (", N skipped" when some were).
"""
import argparse
import glob
import os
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
    ap.add_argument("--timeline", metavar="CTEST-LOG")
    ap.add_argument("--slots", type=int, help="the run's -j")
    ap.add_argument("--build-dir", metavar="DIR", help="the build folder CTest ran in")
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
    cpu = print_usage(a.usage, a.slowest) if a.usage else 0.0
    if a.timeline:
        print_timeline(a.timeline, a.slots, read_processors(a.build_dir) if a.build_dir else {}, cpu)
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


def print_usage(path: str, count: int) -> float:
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
        return 0.0
    if not used:
        return 0.0
    used.sort(reverse=True)
    total = sum(u[0] for u in used)
    user = sum(u[1] for u in used)
    print(f"Processor time of the test processes: {total:.0f} s ({user:.0f} s user, "
          f"{total - user:.0f} s system) over {len(used)} processes")
    print(f"The {min(count, len(used))} tests that used the most:")
    for cpu, u, s, names in used[:count]:
        print(f"  {cpu:8.2f} s  ({u:.1f} user, {s:.1f} system)  {names}")
    return total


def read_timeline(path: str) -> dict:
    """name -> (start, end) in seconds from the run's start, from CTest's output. CTest starts a
    test when another ended (or at the start), so a test's start is the end of the last test
    CTest reported before its "Start" line; its end adds the time CTest measured."""
    start, ran = {}, {}
    now = 0.0
    begin = re.compile(r"^\s*Start\s+\d+: (\S+)")
    done = re.compile(r"^\s*\d+/\d+ Test\s+#\d+: (\S+) .*?\s([\d.]+) sec")
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = begin.match(line)
            if m:
                start[m.group(1)] = now
                continue
            m = done.match(line)
            if m and m.group(1) in start:
                t0 = start[m.group(1)]
                ran[m.group(1)] = (t0, t0 + float(m.group(2)))
                now = max(now, t0 + float(m.group(2)))
    return ran


def read_processors(build: str) -> dict:
    """name -> CTest's PROCESSORS of each test, from the build's test files (those CMake wrote
    and those the test programs' listings wrote when the run started)."""
    found = {}
    props = re.compile(r"^set_tests_properties\(\s*\[(=*)\[(.+?)\]\1\]\s+PROPERTIES(.*)$")
    for name in glob.glob(os.path.join(build, "**", "CTestTestfile.cmake"), recursive=True) + \
            glob.glob(os.path.join(build, "**", "*_tests.cmake"), recursive=True):
        try:
            with open(name, encoding="utf-8", errors="replace") as f:
                for line in f:
                    m = props.match(line)
                    if m:
                        n = re.search(r'\sPROCESSORS "?(\d+)', m.group(3))
                        found[m.group(2)] = int(n.group(1)) if n else 1
        except OSError:
            continue
    return found


def print_timeline(path: str, slots, processors: dict, cpu: float) -> None:
    try:
        ran = read_timeline(path)
    except OSError as e:
        print(f"test-times: no CTest output to read ({e})")
        return
    if not ran:
        return
    total = max(e for _, e in ran.values())
    longest = max(ran.items(), key=lambda kv: kv[1][1] - kv[1][0])
    print(f"Timeline of the run (from CTest's output): {total:.0f} s; the longest test took "
          f"{longest[1][1] - longest[1][0]:.0f} s ({longest[0]})")
    if slots:
        # The slots in use between each two starts or ends; without the build's test files a
        # test counts as one slot.
        marks = sorted({t for se in ran.values() for t in se})
        used = 0.0
        half = 0.0
        for a, b in zip(marks, marks[1:]):
            mid = (a + b) / 2
            busy = min(slots, sum(processors.get(n, 1) for n, (s, e) in ran.items() if s <= mid < e))
            used += busy * (b - a)
            if busy * 2 < slots:
                half += b - a
        print(f"  slots in use: {used / total:.1f} of {slots} on average; fewer than half in use "
              f"during {half:.0f} s")
        if cpu:
            # No schedule ends before its longest test nor before the cores have done the
            # processor time the tests used.
            cores = slots / 4
            print(f"  the least the run could take: {max(cpu / cores, longest[1][1] - longest[1][0]):.0f} s "
                  f"(processor time over {cores:g} cores: {cpu / cores:.0f} s)")
    # Long tests still running in the last tenth of the run hold up its end.
    late = sorted(((s, e, n) for n, (s, e) in ran.items() if e > total * 0.9 and e - s >= 10),
                  key=lambda x: x[0])
    if late:
        print("Long tests still running in the run's last tenth:")
        for s, e, n in late[:10]:
            print(f"  {s:6.0f} s .. {e:6.0f} s  {n}")
    # The run's last tests and how many ran beside them.
    print("The run's end:")
    for n, (s, e) in sorted(ran.items(), key=lambda kv: -kv[1][1])[:5]:
        beside = sum(1 for m, (s2, e2) in ran.items() if m != n and s2 < e and e2 > s)
        print(f"  {s:6.0f} s .. {e:6.0f} s  {n}  ({beside} tests beside it)")


def write_times(path: str, cases) -> None:
    """CTest's cost-data form. A value-parameterised case whose parameter gtest prints has a
    blank in its CTest name ("Suite.Case/Name  # GetParam() = ..."), which CTest's cost data
    cannot hold: it is written without the part from " #" on, under which cmake/NdxTestCost.cmake
    finds it; other names with blanks are left out."""
    lines = []
    for secs, name in sorted(cases, key=lambda c: c[1]):
        name = re.sub(r" +#.*$", "", name)
        if " " not in name:
            lines.append(f"{name} 1 {secs:.2f}")
    lines.sort(key=lambda l: l.split(" ")[0])
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines + ["---"]) + "\n")


if __name__ == "__main__":
    sys.exit(main())
