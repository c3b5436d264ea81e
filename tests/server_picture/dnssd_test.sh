#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# halvex-server advertises its printer by DNS-SD through avahi-daemon: avahi-browse sees the IPP
# service under a name that names the printer and the host, and its TXT record says what the
# printer takes. Uses the avahi-daemon that runs, or starts one of its own on a private message
# bus, on the loopback interface only; skipped, with the reason, where neither can be had.
# Usage: dnssd_test.sh HALVEX-SERVER
set -euo pipefail
server="$1"

skip() {
  echo "SKIP: $*"
  exit 77
}
command -v avahi-browse >/dev/null || skip "avahi-browse (avahi-utils) is not installed"

base="${HALVEX_TEST_TMP:-${TMPDIR:-/tmp}}"
mkdir -p "$base"
work="$(mktemp -d "$base/dnssd.XXXXXX")"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_DATA_HOME="$work/xdg" HOME="$work/home"
mkdir -p "$XDG_DATA_HOME" "$HOME"

if ! avahi-daemon --check 2>/dev/null; then
  command -v avahi-daemon >/dev/null || skip "avahi-daemon is not installed"
  command -v dbus-daemon >/dev/null || skip "avahi-daemon is not running and dbus-daemon is missing"
  [ "$(id -u)" -eq 0 ] || skip "avahi-daemon is not running and only root can start one"
  cat >"$work/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$work/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
  </policy>
</busconfig>
CONF
  cat >"$work/avahi.conf" <<CONF
[server]
use-ipv4=yes
use-ipv6=no
allow-interfaces=lo
enable-dbus=yes
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
CONF
  dbus-daemon --config-file="$work/bus.conf" --nofork >"$work/dbus.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 1 50); do [ -S "$work/bus" ] && break; sleep 0.1; done
  [ -S "$work/bus" ] || skip "a private message bus for avahi-daemon cannot be started: $(tail -1 "$work/dbus.log")"
  export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/bus"
  avahi-daemon -f "$work/avahi.conf" --no-drop-root --no-chroot --no-rlimits \
    >"$work/avahi.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 1 150); do grep -q "Server startup complete" "$work/avahi.log" && break; sleep 0.1; done
  grep -q "Server startup complete" "$work/avahi.log" ||
    skip "avahi-daemon cannot be started here: $(grep -v WARNING "$work/avahi.log" | tail -1)"
fi

port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
"$server" server -o server-port="$port" -o virtual-printer=yes -o settings="$work/cylinder.ini" \
  -o spool-directory="$work/spool" -o log-file="$work/server.log" >"$work/server.out" 2>&1 &
pids+=($!)

found=""
for _ in $(seq 1 20); do
  found="$(timeout 5 avahi-browse -rtp _ipp._tcp 2>/dev/null | grep '^=' | grep '"rp=ipp/print/virtual"' || true)"
  [ -n "$found" ] && break
  sleep 0.5
done
if [ -z "$found" ]; then
  echo "FAIL: avahi-browse does not see the server's printer"
  timeout 5 avahi-browse -artp 2>&1 | head -20
  tail -5 "$work/server.log"
  exit 1
fi
line="$(head -1 <<<"$found")"
echo "$line"
status=0
name="$(cut -d';' -f4 <<<"$line")"
host="$(cut -d';' -f7 <<<"$line")"
host="${host%.local}"
# avahi-browse -p writes spaces as \032 and "@" as \064.
if [ "$name" != "Halvex\\032virtual\\032\\064\\032$host" ]; then
  echo "FAIL: the service name $name does not name the printer and the host $host"
  status=1
fi
for want in '"ty=Halvex Rotary UV"' '"Color=T"' 'image/png' 'image/jpeg' 'image/pwg-raster' \
  'application/vnd.halvex-prn' '"URF=V1.5,W8,SRGB24' 'RS720'; do
  grep -qF -- "$want" <<<"$line" || { echo "FAIL: the TXT record lacks $want"; status=1; }
done
if grep -q "not advertised" "$work/server.out"; then
  echo "FAIL: the server says it is not advertised: $(cat "$work/server.out")"
  status=1
fi
if [ "$status" -eq 0 ]; then echo "ok: the printer is advertised as $name"; fi
exit "$status"
