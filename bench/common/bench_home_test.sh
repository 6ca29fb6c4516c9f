#!/bin/sh
# The benchmark home: a program linked with it sees its folders inside one root under the
# temporary folder (none of them the user's), a program it starts shares that root, and the
# root is gone once the program ends, by returning or by an abort.
set -u
check="$1"
real_home="${HOME:-}"
fail() { echo "FAIL: $*"; exit 1; }
# Waits (up to 20 s) for the folder to be removed by the watcher the program left behind.
gone() {
  i=0
  while [ -e "$1" ]; do
    i=$((i + 1))
    [ "$i" -gt 400 ] && return 1
    sleep 0.05
  done
  return 0
}
for how in exit abort child; do
  out=$("$check" "$how" 2>/dev/null)
  root=$(printf '%s\n' "$out" | sed -n 's/^NDX_BENCH_HOME=//p')
  [ -n "$root" ] || fail "$how: no home: $out"
  case "$root" in "${TMPDIR:-/tmp}"/ndx-bench-*) ;; *) fail "$how: home $root not in the temporary folder" ;; esac
  for name in NDX_HOME TMPDIR HOME XDG_CONFIG_HOME XDG_DATA_HOME Home; do
    v=$(printf '%s\n' "$out" | sed -n "s/^$name=//p")
    case "$v" in "$root"/*) ;; *) fail "$how: $name=$v is not inside $root" ;; esac
  done
  [ "$(printf '%s\n' "$out" | sed -n 's/^HOME=//p')" != "$real_home" ] || fail "$how: HOME is the user's"
  if [ "$how" = child ]; then
    seen=$(printf '%s\n' "$out" | sed -n 's/^child NDX_HOME=//p')
    [ "$seen" = "$(printf '%s\n' "$out" | sed -n 's/^NDX_HOME=//p')" ] || fail "child: NDX_HOME $seen is not its parent's"
  fi
  gone "$root" || fail "$how: $root is still there"
done
echo "benchmark home: made, shared with a child, removed on exit and on abort"
