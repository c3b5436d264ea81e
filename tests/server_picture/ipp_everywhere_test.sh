#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# ipptool's ipp-everywhere.test (its own tests, without the IPP/1.1 and 2.0 files it includes,
# which the server's own tests run) against halvex-server on the virtual printer. Debian ships
# none of the PWG raster pages the file names and ipptool stops at the first it cannot read, so
# they are made here: the ones the printer takes (720 dpi, srgb_8 and sgray_8) as small pages
# with one mark, the rest as empty files whose tests skip themselves.
#
# PAPPL 1.3.1 never spools PWG and Apple raster: it prints them while the client sends, and only
# while the printer does not hold new jobs. The printer here has auto-release on, so it takes
# them: every print test of the raster types it offers (720 dpi, srgb-8 and sgray-8, also
# deflate and gzip) must pass. The one failure allowed is the framework's: overrides-supported,
# which PAPPL does not implement, and the supplies, which the printer cannot report.
# Usage: ipp_everywhere_test.sh HALVEX-SERVER HALVEX-TEST-PICTURES
set -euo pipefail
server="$1" pictures="$2"
here="$(cd "$(dirname "$0")" && pwd)"
suite=/usr/share/cups/ipptool/ipp-everywhere.test

if ! command -v ipptool >/dev/null || [ ! -f "$suite" ]; then
  echo "SKIP: ipptool and its test files (cups-ipp-utils) are not installed"
  exit 77
fi

base="${HALVEX_TEST_TMP:-${TMPDIR:-/tmp}}"
mkdir -p "$base"
work="$(mktemp -d "$base/ipp-everywhere.XXXXXX")"
pid=""
trap 'if [ -n "$pid" ]; then kill -TERM "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi; rm -rf "$work"' EXIT
export XDG_DATA_HOME="$work/xdg" HOME="$work/home"
mkdir -p "$XDG_DATA_HOME" "$HOME"

cd "$work"
sed '/^INCLUDE "ipp-2.0.test"/d' "$suite" >ipp-everywhere.test
for f in $(grep -hE '^\s*FILE ' ipp-everywhere.test | awk '{print $2}' | sort -u); do
  mkdir -p "$(dirname "$f")"
  case "$f" in
    pwg-raster-samples-720dpi/srgb-8/*) "$pictures" --pwg "$f" om_small_50.8x10.16mm srgb_8 ;;
    pwg-raster-samples-720dpi/sgray-8/*) "$pictures" --pwg "$f" om_small_50.8x10.16mm sgray_8 ;;
    *) : >"$f" ;;
  esac
done

port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
"$server" server -o server-port="$port" -o virtual-printer=yes -o virtual-clock=yes -o auto-release=yes \
  -o settings="$work/cylinder.ini" -o spool-directory="$work/spool" \
  -o log-level=info -o log-file="$work/server.log" >"$work/server.out" 2>&1 &
pid=$!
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
# ipptool's exit status covers only the top-level file; judge by its [PASS] and [FAIL] lines.
ipptool -I -t -T 120 "$uri" ipp-everywhere.test >ipptool.out 2>&1 || true
status=0
python3 - ipptool.out <<'PY' || status=1
import re, sys
allowed_test = "PWG 5100.14 section 5.1/5.2 - Required Operations and Attributes"
allowed_expect = {"overrides-supported", "printer-supply", "printer-supply-description"}
offered = re.compile(r"@ 720dpi, (srgb|sgray)-8(, deflate|, gzip)?$")
lines = open(sys.argv[1]).read().splitlines()
failed = {}  # test name -> the lines of its failure
order, current = [], None
passed, printed = 0, 0
for line in lines:
    m = re.match(r"^\s{4}(\S.*?)\s+\[(PASS|FAIL|SKIP)\]", line)
    if m:
        name, result = m.group(1), m.group(2)
        current = name if result == "FAIL" else None
        if current:
            failed[current] = []
            order.append(current)
        passed += result == "PASS"
        if offered.search(name):
            if result == "SKIP":
                failed[name] = ["skipped, though the printer offers its raster type"]
                order.append(name)
            printed += result == "PASS"
        continue
    if current:
        failed[current].append(line.strip())
bad = []
for name in order:
    body = failed[name]
    if name == allowed_test:
        extra = [l for l in body if l.startswith("EXPECTED:") and l.split()[1] not in allowed_expect]
        bad += [f"{name}: {l}" for l in extra]
    else:
        bad.append(f"{name}: {' / '.join(body[:4])}")
bad += [l.strip() for l in lines if "cannot be read" in l]
if printed == 0:
    bad.append("no print test of the raster types the printer offers ran")
for b in bad:
    print("FAIL:", b)
print(f"{passed} passed, {printed} of them print tests of PWG raster at 720 dpi")
sys.exit(1 if bad else 0)
PY
if [ "$status" -ne 0 ]; then
  grep -E '\[FAIL\]' -A8 ipptool.out | head -60
  tail -20 server.log
fi
exit "$status"
