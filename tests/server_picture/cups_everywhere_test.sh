#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# A private cupsd (its own configuration and spool in a temporary folder, a localhost port) makes
# a driverless queue from the server's attributes (lpadmin -m everywhere); lp of a PNG on it
# completes on the virtual printer and lays the same dots as halvex-cli make-prn + print of the
# picture at the page's width. CUPS passes PNG and JPEG through as they are; the server holds
# and prints them like any job.
# Usage: cups_everywhere_test.sh HALVEX-SERVER HALVEX-CLI HALVEX-CAPTURE-COMPARE HALVEX-TEST-PICTURES
set -euo pipefail
source "$(dirname "$0")/../support/private_cupsd.sh"
server="$1" cli="$2" compare="$3" pictures="$4"
cupsd=/usr/sbin/cupsd

skip() {
  echo "SKIP: $*"
  exit 77
}
[ -x "$cupsd" ] || skip "cupsd (cups-daemon) is not installed"
command -v lpadmin >/dev/null && command -v lp >/dev/null || skip "lpadmin and lp (cups-client) are not installed"

base="${HALVEX_TEST_TMP:-${TMPDIR:-/tmp}}"
mkdir -p "$base"
work="$(mktemp -d "$base/cups-everywhere.XXXXXX")"
chmod 755 "$work"  # cupsd's backends run as another user and read the job from here
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_DATA_HOME="$work/xdg" HOME="$work/home"
mkdir -p "$XDG_DATA_HOME" "$HOME"
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

"$pictures" "$work"
port="$(free_port)"
"$server" server -o server-port="$port" -o virtual-printer=yes -o virtual-clock=yes \
  -o auto-release=yes -o settings="$work/cylinder.ini" -o spool-directory="$work/spool" \
  -o capture="$work/server.pcap" -o log-file="$work/server.log" -o log-level=debug \
  >"$work/server.out" 2>&1 &
pids+=($!)
uri="ipp://localhost:$port/ipp/print/virtual"
answered=""
for _ in $(seq 1 100); do
  if ipptool -T 2 "$uri" /usr/share/cups/ipptool/get-printer-attributes.test >/dev/null 2>&1; then
    answered=yes
    break
  fi
  sleep 0.1
done
[ -n "$answered" ] || { echo "FAIL: the server does not answer on port $port"; exit 1; }

c="$work/cups"
cport="$(free_port)"
write_private_cupsd_conf "$c" "$cport"
"$cupsd" -f -c "$c/cupsd.conf" -s "$c/cups-files.conf" &
pids+=($!)
for _ in $(seq 1 50); do
  lpstat -h "127.0.0.1:$cport" -r >/dev/null 2>&1 && break
  sleep 0.2
done

fail() {
  echo "FAIL: $*"
  grep -E '^[EW]|Job [0-9]+\].*(status|Validate|print-color-mode|print-quality)' "$c/log/error_log" 2>/dev/null | tail -10
  grep -E "xsize|ysize|ileft|print-|resolution|Picture" "$work/server.log" | tail -12
  exit 1
}
# CUPS asks the server for its attributes to make the queue; a busy machine can make the first
# try miss.
made=""
for _ in 1 2 3 4 5; do
  if lpadmin -h "127.0.0.1:$cport" -p halvex -E -v "$uri" -m everywhere 2>"$work/lpadmin.err"; then
    made=yes
    break
  fi
  sleep 1
done
[ -n "$made" ] || fail "lpadmin -m everywhere: $(cat "$work/lpadmin.err")"
wait_for_driverless_queue "$c" halvex || fail "cupsd did not make the queue from the server's attributes"
sent=""
for _ in 1 2 3 4 5; do
  if lp -h "127.0.0.1:$cport" -d halvex -o media=Custom.50.8x25.4mm -o print-scaling=fit \
    -o print-color-mode=color "$work/picture.png" >/dev/null 2>"$work/lp.err"; then
    sent=yes
    break
  fi
  sleep 1
done
[ -n "$sent" ] || fail "lp: $(cat "$work/lp.err")"

history="$XDG_DATA_HOME/halvex/history.jsonl"
for _ in $(seq 1 300); do
  [ -s "$history" ] && break
  sleep 0.2
done
[ -s "$history" ] || fail "no job reached the printer"
grep -q '"result":"completed"' "$history" || fail "the job did not complete: $(cat "$history")"

XDG_DATA_HOME="$work/cli" "$cli" make-prn "$work/picture.png" "$work/cli.prn" --width-mm 50.8 \
  --mode WWKCMY 2>/dev/null
XDG_DATA_HOME="$work/cli" "$cli" print "$work/cli.prn" --printer virtual \
  --settings "$work/cylinder.ini" --capture "$work/cli.pcap" >/dev/null 2>&1
"$compare" "$work/cli.pcap" "$work/server.pcap" || fail "the captures differ"
echo "ok: lp through a driverless CUPS queue lays the dots of make-prn + print"
