#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The tests' HOME guard, run by CTest before the first and after the last test.
#   home_guard.sh setup TMP   empties TMP/home (the HOME every test runs with) and marks the time
#   home_guard.sh check TMP   fails when anything was written into TMP/home, or when the Halvex
#                             folders of the real user (the HOME and XDG folders CTest itself was
#                             started with) changed since the mark
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 setup|check TMP" >&2; exit 2; }
tmp=$2
stamp=$tmp/home-guard.stamp

real_dirs() {
  local home=${HOME:-}
  local pw_home
  pw_home=$(getent passwd "$(id -u)" | cut -d: -f6 || true)
  for h in "$home" "$pw_home"; do
    [ -n "$h" ] || continue
    echo "$h/.local/share/halvex"
    echo "$h/.config/halvex"
  done
  [ -z "${XDG_DATA_HOME:-}" ] || echo "$XDG_DATA_HOME/halvex"
  [ -z "${XDG_CONFIG_HOME:-}" ] || echo "$XDG_CONFIG_HOME/halvex"
}

case "$1" in
  setup)
    rm -rf "$tmp/home"
    mkdir -p "$tmp/home" "$tmp/data" "$tmp/config" "$tmp/cache"
    touch "$stamp"
    ;;
  check)
    [ -f "$stamp" ] || { echo "home guard: no mark from the setup step" >&2; exit 1; }
    status=0
    written=$(find "$tmp/home" -mindepth 1 -print 2>/dev/null | head -n 20)
    if [ -n "$written" ]; then
      echo "home guard: tests wrote into their HOME (a path built from HOME, not the XDG folders):" >&2
      echo "$written" | sed 's/^/  /' >&2
      status=1
    fi
    while read -r d; do
      [ -d "$d" ] || continue
      changed=$(find "$d" -newer "$stamp" -print 2>/dev/null | head -n 20)
      if [ -n "$changed" ]; then
        echo "home guard: the real user's files changed during the test run:" >&2
        echo "$changed" | sed 's/^/  /' >&2
        status=1
      fi
    done < <(real_dirs | sort -u)
    exit $status
    ;;
  *) echo "usage: $0 setup|check TMP" >&2; exit 2 ;;
esac
