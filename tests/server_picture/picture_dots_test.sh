#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# A PNG, a JPEG and a PWG and an Apple raster page printed through halvex-server with ipptool lay
# the same dots on the virtual printer as halvex-cli make-prn + print of the same picture at the
# same width: the two captures carry the same command frames and band bytes in the same order. Of
# two copies, one is printed. Raster streams in while the printer prints, so it is taken only by
# a printer with auto-release on: with it off the printer holds new jobs for the cylinder and
# refuses raster, and the operator page's switch turns that hold off and on.
# Usage: picture_dots_test.sh HALVEX-SERVER HALVEX-CLI HALVEX-CAPTURE-COMPARE HALVEX-TEST-PICTURES
set -euo pipefail
server="$1" cli="$2" compare="$3" pictures="$4"
here="$(cd "$(dirname "$0")" && pwd)"

if ! command -v ipptool >/dev/null; then
  echo "SKIP: ipptool (cups-ipp-utils) is not installed"
  exit 77
fi

base="${HALVEX_TEST_TMP:-${TMPDIR:-/tmp}}"
mkdir -p "$base"
work="$(mktemp -d "$base/server-picture.XXXXXX")"
pid=""
stop_server() {
  if [ -n "$pid" ]; then
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    pid=""
  fi
}
trap 'stop_server; rm -rf "$work"' EXIT
export XDG_DATA_HOME="$work/xdg" HOME="$work/home"
mkdir -p "$XDG_DATA_HOME" "$HOME"
settings="$work/cylinder.ini"

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Starts the server on the virtual printer with its capture in $1 and the options that follow;
# sets $pid, $port and $uri.
start_server() {
  local capture="$1"
  shift
  port="$(free_port)"
  "$server" server -o server-port="$port" -o virtual-printer=yes -o virtual-clock=yes "$@" \
    -o settings="$settings" -o spool-directory="$work/spool" -o capture="$capture" \
    -o log-level=info -o log-file="$work/server.log" >"$work/server.out" 2>&1 &
  pid=$!
  uri="ipp://localhost:$port/ipp/print/virtual"
  for _ in $(seq 1 100); do
    if ipptool -T 2 "$uri" /usr/share/cups/ipptool/get-printer-attributes.test >/dev/null 2>&1; then
      return 0
    fi
    sleep 0.1
  done
  echo "FAIL: the server did not answer on port $port"
  cat "$work/server.out" "$work/server.log" 2>/dev/null | tail -20
  return 1
}

"$pictures" "$work"
status=0
# name, document, its format, print-scaling, the PNG make-prn reads, print mode, copies (a
# cylinder takes one: the second copy is not printed, and the capture holds one print)
while read -r name document format scaling png mode copies; do
  start_server "$work/$name-server.pcap" -o auto-release=yes
  if ! ipptool -T 120 -t -d filetype="$format" -d width=5080 -d length=2540 \
      -d scaling="$scaling" -d mode="$mode" -d copies="$copies" -f "$work/$document" "$uri" \
      "$here/print-picture.test" >"$work/$name-ipptool.out" 2>&1; then
    echo "FAIL: $name: the job through the server did not complete"
    cat "$work/$name-ipptool.out"
    tail -20 "$work/server.log"
    status=1
  fi
  stop_server
  if [ "$copies" -gt 1 ] && ! grep -q "Printed the first page only" "$work/$name-ipptool.out"; then
    echo "FAIL: $name: the job's message does not say the other copies were dropped"
    grep "job-state-message" "$work/$name-ipptool.out" || true
    status=1
  fi

  "$cli" make-prn "$work/$png" "$work/$name.prn" --width-mm 50.8 --mode "$mode" 2>/dev/null
  "$cli" print "$work/$name.prn" --printer virtual --settings "$settings" \
    --capture "$work/$name-cli.pcap" >/dev/null 2>&1
  if "$compare" "$work/$name-cli.pcap" "$work/$name-server.pcap"; then
    echo "ok: $name through the server lays the dots of make-prn + print"
  else
    echo "FAIL: $name: the server's capture differs from make-prn + print's"
    status=1
  fi
done <<'CASES'
png picture.png image/png fit picture.png wwkcmy 1
jpeg picture.jpg image/jpeg none picture-jpg.png kcmyvv 1
two-copies picture.png image/png fit picture.png kcmy 2
pwg picture.pwg image/pwg-raster none picture.png wwkcmy 1
urf picture.urf image/urf none picture.png kcmyvv 1
CASES

# The operator page's form: $1 is the action (auto-release-on, auto-release-off).
operator_action() {
  local page="http://localhost:$port/virtual/operator" token
  curl -sf -c "$work/cookies" "$page" >"$work/page.html"
  token=$(sed -n 's/.*name="session" value="\([^"]*\)".*/\1/p' "$work/page.html" | head -n 1)
  curl -sf -b "$work/cookies" -d "session=$token" -d action="$1" "$page" >/dev/null
}

# $1: what the answer must be, "refused" (server-error-not-accepting-jobs) or "printed".
print_raster() {
  local test="$here/print-picture.test"
  [ "$1" = refused ] && test="$here/print-refused.test"
  ipptool -T 120 -t -d filetype=image/pwg-raster -d width=5080 -d length=2540 -d scaling=none \
    -d mode=wwkcmy -d copies=1 -f "$work/picture.pwg" "$uri" "$test" >"$work/raster-$1.out" 2>&1 &&
    grep -q '\[PASS\]' "$work/raster-$1.out" && ! grep -q '\[FAIL\]\|cannot be read' "$work/raster-$1.out"
}

# Auto-release off: refused, and nothing reaches the printer. Turned on at the operator page:
# the page prints. Off again: refused. The capture holds that one print, as make-prn + print's.
if command -v curl >/dev/null; then
  rm -f "$work"/spool/auto-release-*
  start_server "$work/toggle-server.pcap"
  steps=""
  print_raster refused && steps+="refused "
  operator_action auto-release-on && print_raster printed && steps+="printed "
  operator_action auto-release-off && print_raster refused && steps+="refused"
  stop_server
  if [ "$steps" = "refused printed refused" ] &&
      "$compare" "$work/pwg-cli.pcap" "$work/toggle-server.pcap"; then
    echo "ok: PWG raster is refused while auto-release is off and printed while it is on"
  else
    echo "FAIL: PWG raster with auto-release off, on, off: '$steps'"
    cat "$work"/raster-*.out
    tail -20 "$work/server.log"
    status=1
  fi
else
  echo "curl is not installed: the operator page's auto-release switch is not tried"
fi
exit "$status"
