# SPDX-License-Identifier: Apache-2.0
# Helpers of the server tests (sourced). Each test gets its own folder for the spool, the
# history (XDG_DATA_HOME), the settings file, PAPPL's socket and state (TMPDIR, HOME), and a
# server on a free localhost port that is shut down at the end, whatever happens.
#
# Needs: HALVEX_SERVER, HALVEX_CLI, HALVEX_COMPARE (the binaries), HALVEX_SAMPLE_PNG, IPP_DIR
# (tests/server/ipp), HALVEX_TEST_TMP (a folder for the test's files).

set -euo pipefail

: "${HALVEX_SERVER:?}" "${HALVEX_CLI:?}" "${HALVEX_COMPARE:?}" "${HALVEX_SAMPLE_PNG:?}"
: "${IPP_DIR:?}"
mkdir -p "${HALVEX_TEST_TMP:-/tmp}"
WORK=$(mktemp -d "${HALVEX_TEST_TMP:-/tmp}/server.XXXXXX")
export TMPDIR=$WORK XDG_DATA_HOME=$WORK/data XDG_CONFIG_HOME=$WORK/config HOME=$WORK
HISTORY=$WORK/data/halvex/history.jsonl
SERVER_PID=""
EXTRA_PIDS=() # other programs of the test, ended with it
PORT=""
URI=""

cleanup() {
  local status=$? pid
  for pid in "${EXTRA_PIDS[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  stop_server || true
  if [ "$status" -ne 0 ]; then
    echo "--- server log (last lines) ---" >&2
    tail -n 40 "$WORK/server.log" 2>/dev/null >&2 || true
    tail -n 20 "$WORK/server.out" 2>/dev/null >&2 || true
  else
    rm -rf "$WORK"
  fi
  exit "$status"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# start_server [-o NAME=VALUE ...]: the virtual printer on a free port, answering within 20 s.
start_server() {
  PORT=$(free_port)
  URI="ipp://localhost:$PORT/ipp/print/virtual"
  "$HALVEX_SERVER" server -o server-port="$PORT" -o virtual-printer=yes \
    -o spool-directory="$WORK/spool" -o settings="$WORK/cylinder.ini" \
    -o log-file="$WORK/server.log" -o log-level=debug "$@" >"$WORK/server.out" 2>&1 &
  SERVER_PID=$!
  local i
  for i in $(seq 1 100); do
    if ipptool -T 2 -q "$URI" get-printer-attributes.test 2>/dev/null; then return 0; fi
    kill -0 "$SERVER_PID" 2>/dev/null || fail "the server ended at start: $(cat "$WORK/server.out")"
    sleep 0.2
  done
  fail "the server does not answer on port $PORT"
}

# Ends the server with SIGTERM (as a service manager does) and waits for it.
stop_server() {
  [ -n "$SERVER_PID" ] || return 0
  kill -TERM "$SERVER_PID" 2>/dev/null || true
  local i
  for i in $(seq 1 350); do
    kill -0 "$SERVER_PID" 2>/dev/null || break
    sleep 0.2
  done
  if kill -0 "$SERVER_PID" 2>/dev/null; then
    kill -KILL "$SERVER_PID" 2>/dev/null || true
    SERVER_PID=""
    fail "the server did not end after SIGTERM"
  fi
  wait "$SERVER_PID" 2>/dev/null || true
  SERVER_PID=""
}

# make_sample OUT.prn [make-prn options]: the bundled sample as a print file.
make_sample() {
  local out=$1
  shift
  "$HALVEX_CLI" make-prn "$HALVEX_SAMPLE_PNG" "$out" "$@" >/dev/null
}

ipp() {
  ipptool -T 10 -tv "$@"
}

# submit FILE [FORMAT]: Print-Job; prints the job id.
submit() {
  local file=$1 format=${2:-}
  local out
  if [ -z "$format" ]; then
    out=$(ipp -f "$file" "$URI" print-job.test) || fail "print-job.test: $out"
  else
    out=$(ipp -f "$file" -d format="$format" -d job_name=test "$URI" "$IPP_DIR/print-typed.test") ||
      fail "Print-Job: $out"
  fi
  echo "$out" | sed -n 's/.*job-id (integer) = \([0-9]*\).*/\1/p' | head -n 1
}

job_attr() { # job_attr ID NAME
  ipp -d job_id="$1" "$URI" "$IPP_DIR/get-job.test" | sed -n "s/.*$2 ([^)]*) = //p" | head -n 1
}

job_state() { job_attr "$1" job-state; }

release() {
  ipp -d job_id="$1" "$URI" "$IPP_DIR/release-job.test" >/dev/null || fail "Release-Job of job $1"
}

cancel() {
  ipp -d job_id="$1" "$URI" "$IPP_DIR/cancel-job.test" >/dev/null || fail "Cancel-Job of job $1"
}

# wait_state ID STATE [SECONDS]
wait_state() {
  local id=$1 want=$2 limit=${3:-60} i state=""
  for i in $(seq 1 $((limit * 5))); do
    state=$(job_state "$id")
    [ "$state" = "$want" ] && return 0
    sleep 0.2
  done
  fail "job $id is '$state', not '$want', after ${limit}s ($(job_attr "$id" job-state-message))"
}

# stays_state ID STATE SECONDS: the job keeps its state that long.
stays_state() {
  local i state
  for i in $(seq 1 $(($3 * 5))); do
    state=$(job_state "$1")
    [ "$state" = "$2" ] || fail "job $1 went '$state' while it should stay '$2'"
    sleep 0.2
  done
}

# history_field N KEY: KEY of the N-th record of the history (1 = first).
history_field() {
  python3 - "$HISTORY" "$1" "$2" <<'PY'
import json, sys
lines = [json.loads(l) for l in open(sys.argv[1]) if l.strip()]
r = lines[int(sys.argv[2]) - 1]
v = r.get(sys.argv[3], "")
print(v)
PY
}

history_count() {
  if [ -f "$HISTORY" ]; then grep -c . "$HISTORY"; else echo 0; fi
}

# The capture's commands as "C <frame hex> <status>" lines (status reads and bulk runs left out).
capture_commands() {
  "$HALVEX_COMPARE" --summary "$1" | grep '^C '
}
