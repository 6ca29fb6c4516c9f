#!/usr/bin/env bash
# Load figures of NDXServer on loopback: ab against NDXServer and lighttpd serving the
# same 4 KB file (same -n and -c, one after the other in one run), then ab against
# EPG.ndx with a guide of 100,800 programmes (70 channels x 1,440).
#
#   bash bench/web_load/run.sh [PRESET]     (default release; the build must exist)
set -euo pipefail
cd "$(dirname "$0")/../.."
preset="${1:-release}"
build="build/$preset"
N="${WEB_LOAD_N:-20000}"
C="${WEB_LOAD_C:-8}"
EPG_N="${WEB_LOAD_EPG_N:-1000}"
EPG_C="${WEB_LOAD_EPG_C:-4}"
for tool in ab lighttpd; do
  command -v "$tool" >/dev/null || { echo "web_load: $tool missing (bash scripts/install-deps)"; exit 1; }
done

work="$(mktemp -d "${TMPDIR:-/tmp}/ndx-web-load.XXXXXX")"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT
export NDX_HOME="$work/home" QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
mkdir -p "$work/install/Web" "$NDX_HOME"
cp -r resources/Web/Pages "$work/install/Web/"
head -c 4096 /dev/urandom | base64 -w 64 | head -c 4096 > "$work/install/Web/Pages/file4k.txt"

# The big guide, converted into the bench's own data folder.
python3 - "$work/guide.xml" <<'PY'
import datetime, sys
start = datetime.datetime.now(datetime.timezone.utc).replace(minute=0, second=0, microsecond=0) - datetime.timedelta(hours=2)
with open(sys.argv[1], "w") as f:
    f.write('<?xml version="1.0" encoding="UTF-8"?>\n<tv>\n')
    for c in range(70):
        f.write('<channel id="c%d.bench"><display-name>Bench %d</display-name><display-name>%d</display-name></channel>\n' % (c, c, c + 1))
    for c in range(70):
        t = start
        for p in range(1440):
            e = t + datetime.timedelta(minutes=10)
            f.write('<programme start="%s +0000" stop="%s +0000" channel="c%d.bench"><title>Show %d-%d</title><desc>Programme %d of channel %d.</desc></programme>\n'
                    % (t.strftime("%Y%m%d%H%M%S"), e.strftime("%Y%m%d%H%M%S"), c, c, p, p, c))
            t = e
    f.write("</tv>\n")
PY
"$build/tests/ndx-web-guide" "$work/guide.xml" "$NDX_HOME/data"

mkfifo "$work/out"
"$build/stage/NDXServer" -bind 127.0.0.1 -port 0 -pages "$work/install/Web/Pages" >"$work/out" 2>/dev/null &
pids+=($!)
read -r line <"$work/out"
port="${line##*:}"; port="${port%/}"
echo "NDXServer: $line"

lport=$((port + 1))
cat >"$work/lighttpd.conf" <<CONF
server.document-root = "$work/install/Web/Pages"
server.bind = "127.0.0.1"
server.port = $lport
server.max-connections = 1024
mimetype.assign = (".txt" => "text/plain")
CONF
lighttpd -D -f "$work/lighttpd.conf" &
pids+=($!)
sleep 1

figure() { # url -> "requests/s failed"
  local out
  out="$(ab -q -n "$2" -c "$3" "$1" 2>&1)"
  echo "$(echo "$out" | awk '/^Requests per second/ {print $4}') $(echo "$out" | awk '/^Failed requests/ {print $3}') $(echo "$out" | awk '/^Non-2xx/ {print $3}')"
}

read -r ndx_rps ndx_failed ndx_non2xx <<<"$(figure "http://127.0.0.1:$port/file4k.txt" "$N" "$C")"
read -r lt_rps lt_failed lt_non2xx <<<"$(figure "http://127.0.0.1:$lport/file4k.txt" "$N" "$C")"
read -r epg_rps epg_failed epg_non2xx <<<"$(figure "http://127.0.0.1:$port/EPG.ndx" "$EPG_N" "$EPG_C")"
ratio="$(python3 -c "print(f'{$ndx_rps / $lt_rps:.2f}')")"
echo "4 KB file, ab -n $N -c $C:"
echo "  NDXServer  $ndx_rps requests/s, failed ${ndx_failed:-0}, non-2xx ${ndx_non2xx:-0}"
echo "  lighttpd   $lt_rps requests/s, failed ${lt_failed:-0}, non-2xx ${lt_non2xx:-0}"
echo "  ratio      $ratio (goal >= 0.5)"
echo "EPG.ndx with 100,800 programmes, ab -n $EPG_N -c $EPG_C:"
echo "  NDXServer  $epg_rps pages/s, failed ${epg_failed:-0}, non-2xx ${epg_non2xx:-0} (goal >= 100)"

# Schedules.ndx with 200 schedules: every page reads the file under its lock and asks a
# test recording service (another process) for the state of each schedule.
SCHED_N="${WEB_LOAD_SCHED_N:-500}"
SCHED_C="${WEB_LOAD_SCHED_C:-4}"
"$build/tests/ndx-web-testpeer" recorder "$work/recorder.log" >"$work/recorder.out" &
pids+=($!)
for _ in $(seq 100); do grep -q ready "$work/recorder.out" 2>/dev/null && break; sleep 0.1; done
"$build/tests/ndx-web-testpeer" schedules 200 "c1.bench"
read -r sched_rps sched_failed sched_non2xx <<<"$(figure "http://127.0.0.1:$port/Schedules.ndx" "$SCHED_N" "$SCHED_C")"
rows="$(curl -s "http://127.0.0.1:$port/Schedules.ndx" | grep -o '>Waiting<' | wc -l)"
echo "Schedules.ndx with 200 schedules ($rows shown waiting), ab -n $SCHED_N -c $SCHED_C:"
echo "  NDXServer  $sched_rps pages/s, failed ${sched_failed:-0}, non-2xx ${sched_non2xx:-0}"
