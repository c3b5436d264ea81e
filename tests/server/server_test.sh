#!/bin/bash
# SPDX-License-Identifier: Apache-2.0
# The server end to end: `server_test.sh CASE` starts halvex-server with the virtual printer on a
# free localhost port and drives it with ipptool (and curl for the web page), as a client and an
# operator would. Every case is bounded in time and keeps its files in its own folder.
source "$(dirname "$0")/server_rig.sh"
source "$(dirname "$0")/../support/private_cupsd.sh"

# The sample through ipptool, held, released, printed on the real clock: the capture holds the
# same frames and band bytes, in the same order, as halvex-cli print's of the same file, and
# the job's record in the history carries its IPP job id and user.
case_print_matches_cli() {
  make_sample "$WORK/sample.prn"
  start_server -o capture="$WORK/server.pcap"
  local id
  id=$(submit "$WORK/sample.prn")
  [ -n "$id" ] || fail "no job id"
  wait_state "$id" pending-held 10
  local i
  for i in $(seq 1 25); do
    [ "$(job_attr "$id" job-hold-until)" = indefinite ] && break
    sleep 0.2
  done
  [ "$(job_attr "$id" job-hold-until)" = indefinite ] || fail "job-hold-until is not indefinite"
  stays_state "$id" pending-held 1
  [ -s "$WORK/server.pcap" ] && [ -n "$(capture_commands "$WORK/server.pcap")" ] &&
    fail "a held job sent something to the printer"
  release "$id"
  wait_state "$id" completed 90
  # The capture is complete on disk at the end of the job, while the server goes on.
  XDG_DATA_HOME=$WORK/cli "$HALVEX_CLI" print "$WORK/sample.prn" --printer virtual \
    --settings "$WORK/cylinder.ini" --capture "$WORK/cli.pcap" 2>/dev/null
  "$HALVEX_COMPARE" "$WORK/cli.pcap" "$WORK/server.pcap" || fail "the captures differ"
  [ "$(history_field 1 result)" = completed ] || fail "history: $(cat "$HISTORY")"
  [ "$(history_field 1 ipp_job_id)" = "$id" ] || fail "history has no IPP job id"
  [ "$(history_field 1 user)" = "$(id -un)" ] || fail "history has no user"
  # halvex-cli printed on the virtual clock, whose capture holds the protocol's own timing. On the
  # real clock every step only takes longer, but a status poll that comes later can find the
  # printer's answer one poll sooner: so every pause between two commands of the server's job is
  # at least the command's hold, and at most one poll (its 300 ms and the read's 50 ms) shorter
  # than there.
  python3 - "$WORK/cli.pcap" "$WORK/server.pcap" <<'PY' || fail "a pause of the server is shorter than the protocol's"
import struct, sys

def command_times(path):
    data = open(path, "rb").read()
    off, times = 24, []
    while off + 16 + 64 <= len(data):
        sec, usec, incl, _ = struct.unpack_from("<IIII", data, off)
        kind, xfer = data[off + 16 + 8], data[off + 16 + 9]
        setup_flag = data[off + 16 + 14]
        request_type = data[off + 16 + 40]
        # A command: the submit of a control transfer host to device with a data stage.
        if kind == ord("S") and xfer == 2 and setup_flag == 0 and request_type & 0x80 == 0 and incl > 64:
            times.append(sec + usec / 1e6)
        off += 16 + incl
    return times

cli, server = command_times(sys.argv[1]), command_times(sys.argv[2])
if len(cli) != len(server) or len(cli) < 10:
    sys.exit(f"{len(cli)} commands against {len(server)}")
HOLD, POLL = 0.100, 0.350
short = [(i, b1 - b0, a1 - a0) for i, (a0, a1, b0, b1) in
         enumerate(zip(cli, cli[1:], server, server[1:]))
         if b1 - b0 < max(HOLD, (a1 - a0) - POLL) - 0.0005]
if short:
    sys.exit(f"{len(short)} pauses shorter than the protocol's, first {short[0]}")
PY
}

# A held job waits; cancel removes it and nothing reaches the printer.
case_cancel_held() {
  make_sample "$WORK/sample.prn"
  start_server -o capture="$WORK/server.pcap" -o virtual-clock=yes
  local id
  id=$(submit "$WORK/sample.prn")
  wait_state "$id" pending-held 10
  cancel "$id"
  wait_state "$id" canceled 10
  [ -z "$(capture_commands "$WORK/server.pcap")" ] || fail "the canceled held job sent commands"
  [ "$(history_count)" = 0 ] || fail "a job that never started has a history record"
  # PAPPL's release of held new jobs stops holding new jobs; the next job is held all the same.
  ipp "$URI" "$IPP_DIR/release-held-new-jobs.test" >/dev/null || fail "Release-Held-New-Jobs"
  sleep 0.5
  id=$(submit "$WORK/sample.prn")
  wait_state "$id" pending-held 10
  stays_state "$id" pending-held 1
}

# Cancel while printing is the core's stop: the job ends at a band boundary, the printer gets
# 0xAA last, the job is canceled, the history says stopped.
case_cancel_printing() {
  make_sample "$WORK/sample.prn"
  start_server -o capture="$WORK/server.pcap"
  local id
  id=$(submit "$WORK/sample.prn")
  wait_state "$id" pending-held 10
  release "$id"
  wait_state "$id" processing 20
  # Some bands in: the progress message shows the share done and the time left.
  local i msg=""
  for i in $(seq 1 100); do
    msg=$(job_attr "$id" job-state-message)
    case "$msg" in [1-9]*%*left) break ;; esac
    sleep 0.1
  done
  case "$msg" in *%*) ;; *) fail "no progress in job-state-message: '$msg'" ;; esac
  cancel "$id"
  wait_state "$id" canceled 30
  [ "$(history_field 1 result)" = stopped ] || fail "history: $(cat "$HISTORY")"
  [ "$(capture_commands "$WORK/server.pcap" | tail -n 1 | cut -d' ' -f2)" = FFAA ] ||
    fail "0xAA is not the last command: $(capture_commands "$WORK/server.pcap" | tail -n 3)"
}

# Two jobs released together print one after the other, oldest first, never interleaved:
# the capture is two halvex-cli prints back to back.
case_two_jobs_in_order() {
  make_sample "$WORK/a.prn" --width-mm 60
  make_sample "$WORK/b.prn" --width-mm 90 --mode KCMYWW
  start_server -o capture="$WORK/server.pcap" -o virtual-clock=yes
  local a b
  a=$(submit "$WORK/a.prn")
  b=$(submit "$WORK/b.prn")
  wait_state "$a" pending-held 10
  wait_state "$b" pending-held 10
  release "$a"
  release "$b"
  wait_state "$a" completed 30
  wait_state "$b" completed 30
  [ "$(history_field 1 ipp_job_id)" = "$a" ] && [ "$(history_field 2 ipp_job_id)" = "$b" ] ||
    fail "printed out of order: $(cat "$HISTORY")"
  XDG_DATA_HOME=$WORK/cli "$HALVEX_CLI" print "$WORK/a.prn" --printer virtual \
    --settings "$WORK/cylinder.ini" --capture "$WORK/a.pcap" 2>/dev/null
  XDG_DATA_HOME=$WORK/cli "$HALVEX_CLI" print "$WORK/b.prn" --printer virtual \
    --settings "$WORK/cylinder.ini" --capture "$WORK/b.pcap" 2>/dev/null
  "$HALVEX_COMPARE" --summary "$WORK/a.pcap" | grep -v '^status-reads' >"$WORK/ab.txt"
  "$HALVEX_COMPARE" --summary "$WORK/b.pcap" | grep -v '^status-reads\|^halvex-wire' >>"$WORK/ab.txt"
  "$HALVEX_COMPARE" --summary "$WORK/server.pcap" | grep -v '^status-reads' >"$WORK/server.txt"
  diff -q "$WORK/ab.txt" "$WORK/server.txt" >/dev/null || fail "the two jobs are not the two prints back to back"
}

# With auto-release, jobs go by themselves, first in first out.
case_auto_release_in_order() {
  make_sample "$WORK/s.prn" --width-mm 50
  start_server -o virtual-clock=yes -o auto-release=yes
  local ids=() i
  for i in 1 2 3 4; do ids+=("$(submit "$WORK/s.prn")"); done
  for i in "${ids[@]}"; do wait_state "$i" completed 30; done
  for i in 1 2 3 4; do
    [ "$(history_field "$i" ipp_job_id)" = "${ids[$((i - 1))]}" ] || fail "order: $(cat "$HISTORY")"
  done
}

# The operator page's form on the virtual printer: $1 is the action; prints the page it answers.
operator_post() {
  local page="http://localhost:$PORT/virtual/operator" token
  curl -sf -c "$WORK/cookies-op" "$page" >"$WORK/op.html" || fail "no operator page"
  token=$(sed -n 's/.*name="session" value="\([^"]*\)".*/\1/p' "$WORK/op.html" | head -n 1)
  curl -sf -b "$WORK/cookies-op" -d "session=$token" -d action="$1" "$page" ||
    fail "the operator page's $1 failed"
}

# Whether the printer holds new jobs (its printer-state-reasons say hold-new-jobs).
holds_new_jobs() {
  ipp "$URI" get-printer-attributes.test | grep "printer-state-reasons" | grep -q "hold-new-jobs"
}

# The printer holds new jobs exactly while auto-release is off, switched at once by the operator
# page. Jobs held for the cylinder go oldest first when auto-release is turned on (PAPPL alone
# would let the jobs it holds go newest first); a client's Hold-New-Jobs is undone while it is
# on; turned off again, the next job is held.
case_auto_release_switched() {
  make_sample "$WORK/s.prn" --width-mm 50
  start_server -o virtual-clock=yes
  holds_new_jobs || fail "a printer without auto-release does not hold new jobs"
  local ids=() i
  for i in 1 2 3; do ids+=("$(submit "$WORK/s.prn")"); done
  for i in "${ids[@]}"; do wait_state "$i" pending-held 10; done
  operator_post auto-release-on | grep -q "Auto-release is on" || fail "auto-release was not turned on"
  ! holds_new_jobs || fail "the printer still holds new jobs with auto-release on"
  for i in "${ids[@]}"; do wait_state "$i" completed 30; done
  for i in 1 2 3; do
    [ "$(history_field "$i" ipp_job_id)" = "${ids[$((i - 1))]}" ] || fail "order: $(cat "$HISTORY")"
  done
  ipp "$URI" "$IPP_DIR/hold-new-jobs.test" >/dev/null || fail "Hold-New-Jobs"
  for i in $(seq 1 25); do
    holds_new_jobs || break
    sleep 0.2
  done
  ! holds_new_jobs || fail "a client's Hold-New-Jobs stays on an auto-release printer"
  operator_post auto-release-off >/dev/null
  holds_new_jobs || fail "the printer does not hold new jobs with auto-release off"
  i=$(submit "$WORK/s.prn")
  wait_state "$i" pending-held 10
  stays_state "$i" pending-held 1
}

# A file the checks refuse: the job is aborted with the refusal's text, nothing is sent.
# A document that is no print file at all is refused at submission; the server keeps serving.
case_refused_file() {
  make_sample "$WORK/sample.prn"
  python3 - "$WORK/sample.prn" "$WORK/4pass.prn" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
struct.pack_into("<I", data, 36, 720)  # 720 x 720 dpi: a 4-pass file
open(sys.argv[2], "wb").write(data)
PY
  head -c 100000 "$WORK/sample.prn" >"$WORK/truncated.prn"
  start_server -o capture="$WORK/server.pcap" -o virtual-clock=yes -o auto-release=yes
  local id
  id=$(submit "$WORK/4pass.prn" application/vnd.halvex-prn)
  wait_state "$id" aborted 20
  [ "$(job_attr "$id" job-state-message)" = "Rotory print only supply 8PASS" ] ||
    fail "message: $(job_attr "$id" job-state-message)"
  id=$(submit "$WORK/truncated.prn")
  wait_state "$id" aborted 20
  case "$(job_attr "$id" job-state-message)" in *rows*) ;; *) fail "truncated: $(job_attr "$id" job-state-message)" ;; esac
  [ -z "$(capture_commands "$WORK/server.pcap")" ] || fail "a refused file sent commands"
  [ "$(history_field 1 result)" = refused ] || fail "history: $(cat "$HISTORY")"
  head -c 5000 /dev/urandom >"$WORK/noise.bin"
  id=$(submit "$WORK/noise.bin" application/octet-stream)
  wait_state "$id" aborted 20
  case "$(job_attr "$id" job-state-message)" in "The document is not a print file"*) ;;
    *) fail "noise: $(job_attr "$id" job-state-message)" ;; esac
  id=$(submit "$WORK/sample.prn")
  wait_state "$id" completed 30
}

# The vendor job attributes: values in range reach the job; values outside are refused with
# the core's range message (PAPPL 1.3 takes vendor attributes at submission without checking
# their ranges), held or not, and nothing is sent.
case_operator_values() {
  make_sample "$WORK/s.prn" --width-mm 50 --mode KCMYWW
  start_server -o virtual-clock=yes -o auto-release=yes
  local out id
  out=$(ipp -f "$WORK/s.prn" -d uv=7 -d white=2 -d feather=0 "$URI" \
    "$IPP_DIR/print-values.test") || fail "values in range refused: $out"
  id=$(echo "$out" | sed -n 's/.*job-id (integer) = \([0-9]*\).*/\1/p' | head -n 1)
  wait_state "$id" completed 30
  python3 - "$HISTORY" <<'PY' || fail "history: $(cat "$HISTORY")"
import json, sys
r = json.loads(open(sys.argv[1]).readline())["operator"]
sys.exit(0 if (r["uv_led_interval"], r["add_white_times"]) == (7, 2) else 1)
PY
  stop_server
  rm -rf "$WORK/spool"
  start_server -o virtual-clock=yes -o capture="$WORK/bad.pcap"
  local bad want
  for bad in "uv=256 white=0 feather=0|UV LED Interval must be a whole number from 0 to 255." \
    "uv=0 white=-1 feather=0|Add White Times must be a whole number from 0 to 255." \
    "uv=0 white=0 feather=3|FeatherType must be 0, 1 or 2."; do
    want=${bad#*|}
    set -- ${bad%|*}
    out=$(ipp -f "$WORK/s.prn" -d "$1" -d "$2" -d "$3" "$URI" "$IPP_DIR/print-values.test") ||
      fail "Print-Job: $out"
    id=$(echo "$out" | sed -n 's/.*job-id (integer) = \([0-9]*\).*/\1/p' | head -n 1)
    wait_state "$id" aborted 20
    [ "$(job_attr "$id" job-state-message)" = "$want" ] ||
      fail "$bad: $(job_attr "$id" job-state-message)"
  done
  [ -z "$(capture_commands "$WORK/bad.pcap")" ] || fail "refused values sent commands"
}

# The printer's own stop (0xF0) aborts the job with a message that says so; a fault the link
# recovers from leaves a completed job; a capture the disk refuses is said in the log.
case_printer_faults() {
  make_sample "$WORK/s.prn" --width-mm 50
  start_server -o virtual-clock=yes -o auto-release=yes -o faults=abort@3
  local id
  id=$(submit "$WORK/s.prn")
  wait_state "$id" aborted 30
  case "$(job_attr "$id" job-state-message)" in *"printer ended the job"*) ;;
    *) fail "message: $(job_attr "$id" job-state-message)" ;; esac
  [ "$(history_field 1 result)" = ended-by-printer ] || fail "history: $(cat "$HISTORY")"
  stop_server
  rm -rf "$WORK/spool"
  start_server -o virtual-clock=yes -o auto-release=yes -o faults=bulk-fail@2,not-ready@3x5
  id=$(submit "$WORK/s.prn")
  wait_state "$id" completed 60
  stop_server
  rm -rf "$WORK/spool"
  # A capture the disk refuses does not touch the job, and the log says it is not whole.
  start_server -o virtual-clock=yes -o auto-release=yes -o capture=/dev/full
  id=$(submit "$WORK/s.prn")
  wait_state "$id" completed 60
  grep -q "The capture is not whole: No space left on device" "$WORK/server.log" ||
    fail "the log does not say the capture is not whole"
  [ -c /dev/full ] || fail "/dev/full is no longer a device"
}

# The web page: the operator page shows, its nozzle check form queues a nozzle check that
# prints; PAPPL's jobs page releases a held job.
case_web_page() {
  start_server -o virtual-clock=yes -o capture="$WORK/server.pcap"
  local page="http://localhost:$PORT/virtual/operator"
  curl -sf -c "$WORK/cookies" "$page" >"$WORK/page.html" || fail "no operator page"
  grep -q "Nozzle Check" "$WORK/page.html" || fail "no nozzle check on the page"
  # A browser that asks for Chinese first gets the page in Simplified Chinese.
  curl -sf -H "Accept-Language: zh-CN,zh;q=0.9,en;q=0.5" "$page" | grep -q "喷头检测" ||
    fail "no Chinese page"
  local token
  token=$(sed -n 's/.*name="session" value="\([^"]*\)".*/\1/p' "$WORK/page.html" | head -n 1)
  [ -n "$token" ] || fail "no form token on the page"
  curl -sf -b "$WORK/cookies" -d "session=$token" -d action=nozzle-check "$page" >"$WORK/post.html" ||
    fail "the form post failed"
  grep -q "Nozzle check queued" "$WORK/post.html" || fail "no nozzle check queued: $(cat "$WORK/post.html")"
  local i
  for i in $(seq 1 100); do
    [ "$(history_count)" -ge 1 ] && break
    sleep 0.2
  done
  [ "$(history_field 1 kind)" = nozzle-check ] || fail "history: $(cat "$HISTORY" 2>/dev/null)"
  [ "$(history_field 1 result)" = completed ] || fail "history: $(cat "$HISTORY")"
  capture_commands "$WORK/server.pcap" | cut -d' ' -f2 | cut -c1-4 | tr '\n' ' ' >"$WORK/ops"
  [ "$(cat "$WORK/ops")" = "FF35 FF01 FF39 FF60 FF05 FF62 FF90 FF38 FFAA " ] || fail "nozzle check: $(cat "$WORK/ops")"
  # PAPPL's own "Print Test Page" is the nozzle check too.
  page="http://localhost:$PORT/virtual/"
  curl -sf -c "$WORK/cookies2" "$page" >"$WORK/home.html" || fail "no printer page"
  grep -q "print-test-page" "$WORK/home.html" || fail "no Print Test Page on the printer page"
  token=$(sed -n 's/.*name="session" value="\([^"]*\)".*/\1/p' "$WORK/home.html" | head -n 1)
  curl -sf -b "$WORK/cookies2" -d "session=$token" -d action=print-test-page "$page" >/dev/null ||
    fail "the test page post failed"
  for i in $(seq 1 100); do
    [ "$(history_count)" -ge 2 ] && break
    sleep 0.2
  done
  [ "$(history_field 2 kind)" = nozzle-check ] || fail "test page: $(cat "$HISTORY")"
  # Auto-release from the operator page: it outlasts a restart, and jobs then go by themselves.
  page="http://localhost:$PORT/virtual/operator"
  curl -sf -c "$WORK/cookies3" "$page" >"$WORK/page.html"
  token=$(sed -n 's/.*name="session" value="\([^"]*\)".*/\1/p' "$WORK/page.html" | head -n 1)
  curl -sf -b "$WORK/cookies3" -d "session=$token" -d action=auto-release-on "$page" |
    grep -q "Auto-release is on" || fail "auto-release was not turned on"
  stop_server
  start_server -o virtual-clock=yes
  make_sample "$WORK/s.prn" --width-mm 50
  local id
  id=$(submit "$WORK/s.prn")
  wait_state "$id" completed 20
}

# Listening on localhost only by default; with all addresses, a remote address still gets no
# administration page.
case_localhost_only() {
  start_server -o virtual-clock=yes
  command -v ss >/dev/null || fail "ss (iproute2) is needed to see where the server listens"
  local listening
  listening=$(ss -Htln "sport = :$PORT" | awk '{print $4}')
  [ -n "$listening" ] || fail "nothing listens on port $PORT"
  if grep -vq '^127\.0\.0\.1:\|^\[::1\]:' <<<"$listening"; then
    fail "listens beyond localhost: $listening"
  fi
  local remote
  remote=$(ip -4 -o addr show scope global 2>/dev/null | awk '{print $4}' | cut -d/ -f1 | head -n 1)
  stop_server
  rm -rf "$WORK/spool"
  if [ -z "$remote" ]; then
    echo "no address beyond localhost here: the remote check is skipped"
    return 0
  fi
  start_server -o virtual-clock=yes -o listen-hostname='*'
  local code
  # Refused, or sent on to https, which this server does not offer.
  code=$(curl -s -k -L -o /dev/null -w '%{http_code}' "http://$remote:$PORT/virtual/operator" || true)
  [ "$code" != 200 ] || fail "a remote address got the operator page"
  # Refused, or sent on to https, which this server does not offer.
  code=$(curl -s -k -L -o /dev/null -w '%{http_code}' "http://$remote:$PORT/virtual/delete" || true)
  [ "$code" != 200 ] || fail "a remote address got the delete page"
  # From this machine the page is there.
  code=$(curl -s -o /dev/null -w '%{http_code}' "http://localhost:$PORT/virtual/operator")
  [ "$code" = 200 ] || fail "localhost got HTTP $code for the operator page"
}

# `halvex-server release` (our sub-command, over the server's local socket) releases the oldest
# held job; `nozzle-check` queues a nozzle check.
case_release_command() {
  make_sample "$WORK/s.prn" --width-mm 50
  start_server -o virtual-clock=yes
  local a b
  a=$(submit "$WORK/s.prn")
  b=$(submit "$WORK/s.prn")
  wait_state "$b" pending-held 10
  "$HALVEX_SERVER" release >/dev/null || fail "release failed"
  wait_state "$a" completed 30
  [ "$(job_state "$b")" = pending-held ] || fail "the newer job went too"
  "$HALVEX_SERVER" release -j "$b" >/dev/null || fail "release -j failed"
  wait_state "$b" completed 30
  "$HALVEX_SERVER" nozzle-check -d virtual >/dev/null || fail "nozzle-check failed"
  local i
  for i in $(seq 1 100); do
    [ "$(history_count)" -ge 3 ] && break
    sleep 0.2
  done
  [ "$(history_field 3 kind)" = nozzle-check ] || fail "history: $(cat "$HISTORY")"
}

# A queue whose USB printer is not there (added with PAPPL's `add` sub-command): its job is
# refused with the core's message, and the printer's state reasons say it is offline.
case_no_printer() {
  make_sample "$WORK/s.prn" --width-mm 50
  start_server -o virtual-clock=yes -o auto-release=yes
  "$HALVEX_SERVER" add -d absent -v halvex-usb:///200 -m halvex_rotary >/dev/null 2>&1 ||
    fail "add failed"
  URI="ipp://localhost:$PORT/ipp/print/absent"
  local id
  id=$(submit "$WORK/s.prn")
  wait_state "$id" aborted 30
  case "$(job_attr "$id" job-state-message)" in "Please connect the USB cable"*) ;;
    *) fail "message: $(job_attr "$id" job-state-message)" ;; esac
  ipp "$URI" get-printer-attributes.test | grep -q "printer-state-reasons.*offline" ||
    fail "no offline reason: $(ipp "$URI" get-printer-attributes.test | grep printer-state-reasons)"
}

# SIGTERM (a service manager's stop, the demo's Ctrl-C) ends the server at once: held jobs are
# canceled (PAPPL alone would wait a minute for them), a printing job stops as a cancel stops
# it, so the printer gets the end of the job.
case_sigterm() {
  make_sample "$WORK/s.prn"
  start_server -o capture="$WORK/server.pcap"
  local held printing start
  held=$(submit "$WORK/s.prn")
  printing=$(submit "$WORK/s.prn")
  wait_state "$printing" pending-held 10
  release "$printing"
  wait_state "$printing" processing 20
  sleep 1
  start=$(date +%s)
  stop_server
  [ $(($(date +%s) - start)) -le 10 ] || fail "the server took $(($(date +%s) - start)) s to end"
  [ "$(history_count)" = 1 ] || fail "history: $(cat "$HISTORY")"
  [ "$(history_field 1 result)" = stopped ] || fail "history: $(cat "$HISTORY")"
  [ "$(history_field 1 ipp_job_id)" = "$printing" ] || fail "history: $(cat "$HISTORY")"
  [ "$(capture_commands "$WORK/server.pcap" | tail -n 1 | cut -d' ' -f2)" = FFAA ] ||
    fail "0xAA is not the last command"
  : "$held"
}

# CUPS itself as the client: a private cupsd (its own configuration, spool and logs here, on a
# free localhost port) with a queue to the server; `lp -o raw` of the sample completes on the
# virtual printer, with the bytes of halvex-cli print.
case_cups_client() {
  command -v cupsd >/dev/null || [ -x /usr/sbin/cupsd ] || fail "cupsd is not installed"
  local cupsd=/usr/sbin/cupsd
  make_sample "$WORK/sample.prn" --width-mm 50
  start_server -o virtual-clock=yes -o auto-release=yes -o capture="$WORK/server.pcap"
  local c=$WORK/cups cport
  chmod 755 "$WORK"
  cport=$(free_port)
  write_private_cupsd_conf "$c" "$cport"
  "$cupsd" -f -c "$c/cupsd.conf" -s "$c/cups-files.conf" &
  local cups_pid=$!
  EXTRA_PIDS+=("$cups_pid")
  local i
  for i in $(seq 1 50); do
    lpstat -h "127.0.0.1:$cport" -r >/dev/null 2>&1 && break
    sleep 0.2
  done
  lpadmin -h "127.0.0.1:$cport" -p halvex -E -v "$URI" 2>/dev/null ||
    fail "lpadmin: $(tail -n 5 "$c/log/error_log")"
  lp -h "127.0.0.1:$cport" -d halvex -o raw "$WORK/sample.prn" >/dev/null || fail "lp failed"
  for i in $(seq 1 150); do
    [ "$(history_count)" -ge 1 ] && break
    sleep 0.2
  done
  [ "$(history_count)" -ge 1 ] || fail "no job reached the server: $(grep -i 'error\|backend' "$c/log/error_log" | tail -n 10)"
  [ "$(history_field 1 result)" = completed ] || fail "history: $(cat "$HISTORY")"
  XDG_DATA_HOME=$WORK/cli "$HALVEX_CLI" print "$WORK/sample.prn" --printer virtual \
    --settings "$WORK/cylinder.ini" --capture "$WORK/cli.pcap" 2>/dev/null
  "$HALVEX_COMPARE" "$WORK/cli.pcap" "$WORK/server.pcap" || fail "the captures differ"
  kill -TERM "$cups_pid" 2>/dev/null || true
  wait "$cups_pid" 2>/dev/null || true
}

# The IPP conformance files that ship with ipptool, run against the server (with auto-release:
# they wait for their jobs to end), judged by their [FAIL] lines (ipptool's exit status covers
# only the top-level file). The one failure allowed is the framework's: PAPPL 1.3.1 leaves a
# held job's job-state-reasons out of its answers (see the README).
conformance() {
  local file=$1
  make_sample "$WORK/sample.prn" --width-mm 50
  mkdir -p "$WORK/conformance"
  cp /usr/share/cups/ipptool/ipp-1.1.test /usr/share/cups/ipptool/ipp-2.0.test "$WORK/conformance/"
  "${HALVEX_MAKE_DOCUMENTS:?}" "$WORK/conformance"
  start_server -o virtual-clock=yes -o auto-release=yes
  sleep 1.5 # printer-up-time counts whole seconds and must be above 0
  (cd "$WORK/conformance" && timeout 150 ipptool -I -T 20 -t -f "$WORK/sample.prn" "$URI" "$file") \
    >"$WORK/conformance.txt" 2>&1 || true
  grep -q "cannot be read" "$WORK/conformance.txt" && fail "$(grep "cannot be read" "$WORK/conformance.txt")"
  local passed
  passed=$(grep -c '\[PASS\]' "$WORK/conformance.txt" || true)
  [ "$passed" -ge 20 ] || fail "only $passed tests passed: $(tail -n 20 "$WORK/conformance.txt")"
  local failures
  failures=$(grep '\[FAIL\]' "$WORK/conformance.txt" | grep -v 'Print-Job with job-hold-until' || true)
  [ -z "$failures" ] || fail "$(grep -A8 '\[FAIL\]' "$WORK/conformance.txt")"
  echo "$passed passed; skipped:"
  grep '\[SKIP\]' "$WORK/conformance.txt" || true
}

# Whether the page $1 comes to say the text $2 within 20 s; the last page read is $WORK/page.html.
page_says() {
  local i
  for i in $(seq 1 100); do
    curl -sf "$1" >"$WORK/page.html" || fail "no operator page"
    grep -qF "$2" "$WORK/page.html" && return 0
    sleep 0.2
  done
  return 1
}

# A held job's preview on the operator page: the picture of the dots halvex-cli print --preview
# shows for the same file, scaled as the page scales it, made without a byte to the printer and
# without a history record. Jobs that are not held, or unknown, have none; a PNG picture job
# has one; a preview over the memory limit, or a picture whose decoding would be, is a text
# instead.
case_held_job_preview() {
  make_sample "$WORK/sample.prn"
  start_server -o virtual-clock=yes -o capture="$WORK/server.pcap"
  local page="http://localhost:$PORT/virtual/operator"
  local preview="$page/preview"
  local id png i
  id=$(submit "$WORK/sample.prn")
  wait_state "$id" pending-held 10
  png=$(submit "$HALVEX_SAMPLE_PNG" image/png)
  wait_state "$png" pending-held 10
  # The page links each held job's preview once it is made.
  for i in $(seq 1 150); do
    curl -sf "$page" >"$WORK/page.html" || fail "no operator page"
    grep -q "preview?job=$id\"" "$WORK/page.html" && grep -q "preview?job=$png\"" "$WORK/page.html" && break
    sleep 0.2
  done
  grep -q "preview?job=$id\"" "$WORK/page.html" || fail "no preview of job $id: $(grep -A3 'held-job' "$WORK/page.html")"
  grep -q "preview?job=$png\"" "$WORK/page.html" || fail "no preview of the picture job $png: $(grep -A3 'held-job' "$WORK/page.html")"
  local type
  type=$(curl -sf -o "$WORK/server.png" -w '%{content_type}' "$preview?job=$id") || fail "no preview of job $id"
  [ "$type" = image/png ] || fail "the preview is $type"
  curl -sf -o "$WORK/picture.png" "$preview?job=$png" || fail "no preview of the picture job"
  XDG_DATA_HOME=$WORK/cli "$HALVEX_CLI" print "$WORK/sample.prn" --printer virtual \
    --settings "$WORK/cylinder.ini" --preview "$WORK/cli.png" 2>/dev/null
  "$HALVEX_PREVIEW_COMPARE" "$WORK/cli.png" "$WORK/server.png" >/dev/null ||
    fail "the preview differs from halvex-cli print --preview's"
  # The picture job's is make-prn's print file of the picture at the page's width (the default
  # 80 mm page, the default print mode).
  "$HALVEX_CLI" make-prn "$HALVEX_SAMPLE_PNG" "$WORK/picture.prn" --width-mm 80 --mode WWKCMY >/dev/null
  XDG_DATA_HOME=$WORK/cli "$HALVEX_CLI" print "$WORK/picture.prn" --printer virtual \
    --settings "$WORK/cylinder.ini" --preview "$WORK/cli-picture.png" 2>/dev/null
  "$HALVEX_PREVIEW_COMPARE" "$WORK/cli-picture.png" "$WORK/picture.png" >/dev/null ||
    fail "the picture job's preview differs from make-prn + print --preview's"
  # and the two are told apart: the comparison sees a difference.
  ! "$HALVEX_PREVIEW_COMPARE" "$WORK/cli-picture.png" "$WORK/server.png" >/dev/null 2>&1 ||
    fail "the comparison takes two different previews for the same"
  [ -s "$WORK/server.pcap" ] && [ -n "$(capture_commands "$WORK/server.pcap")" ] &&
    fail "a preview sent commands to the printer"
  [ "$(history_count)" = 0 ] || fail "a preview wrote the history: $(cat "$HISTORY")"
  # Unknown jobs and malformed asks are not found; so is a job once it has printed.
  local status
  for ask in "job=9999" "job=abc" "job=" ""; do
    status=$(curl -s -o /dev/null -w '%{http_code}' "$preview?$ask")
    [ "$status" = 404 ] || fail "preview?$ask gives $status, not 404"
  done
  release "$id"
  wait_state "$id" completed 30
  status=$(curl -s -o /dev/null -w '%{http_code}' "$preview?job=$id")
  [ "$status" = 404 ] || fail "the preview of a printed job gives $status, not 404"
  [ -z "$(ls "$WORK/spool" | grep "j$id\.png")" ] || fail "the printed job's preview is still in the spool"
  cancel "$png"
  stop_server
  # Over the memory limit: a clear text instead of the picture, and no image to fetch.
  start_server -o virtual-clock=yes -o preview-limit-mb=1
  page="http://localhost:$PORT/virtual/operator"
  preview="$page/preview"
  id=$(submit "$WORK/sample.prn")
  wait_state "$id" pending-held 10
  page_says "$page" "more than the server's limit of 1 MB" ||
    fail "no text for a preview over the limit: $(grep -A3 'held-job' "$WORK/page.html")"
  status=$(curl -s -o /dev/null -w '%{http_code}' "$preview?job=$id")
  [ "$status" = 404 ] || fail "a preview over the limit gives $status, not 404"
  # A picture is decoded whole before a row is laid: a small file of a large picture is judged
  # by what decoding it takes (2000 x 1000 RGB: 8 MB), before anything is decoded.
  python3 - "$WORK/large.png" <<'PY'
import struct, sys, zlib
w, h = 2000, 1000
rows = b"".join(b"\x00" + b"\x80\x40\x20" * w for _ in range(h))
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
open(sys.argv[1], "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
                              + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))
PY
  png=$(submit "$WORK/large.png" image/png)
  wait_state "$png" pending-held 10
  local says="decoding the picture (2000 x 1000 pixels) would take 8 MB of memory, more than the server's limit of 1 MB"
  page_says "$page" "$says" ||
    fail "no text for a picture too large to decode: $(grep -A3 'held-job' "$WORK/page.html")"
  status=$(curl -s -o /dev/null -w '%{http_code}' "$preview?job=$png")
  [ "$status" = 404 ] || fail "a picture's preview over the limit gives $status, not 404"
}

case_conformance_ipp_1_1() { conformance ipp-1.1.test; }
case_conformance_ipp_2_0() { conformance ipp-2.0.test; }

"case_$1"
