#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# A manual page must name every option that the program's --help lists.
# Usage: man_page_lists_help.sh PROGRAM PAGE. Exit 77 (skipped) without groff.
set -euo pipefail
program=$1
page=$2
command -v groff >/dev/null || { echo "skipped: groff is not installed"; exit 77; }
help=$("$program" --help 2>&1) || { echo "FAIL: $program --help failed: $help" >&2; exit 1; }
text=$(groff -man -Tascii -P-cbou "$page" 2>/dev/null)
# The options of the help: on lines that start with an option, every "-x" or "--long" before
# the description ("-h, --help  Displays ...").
options=$(
  {
    printf '%s\n' "$help" | grep -E '^[[:space:]]+-' |
      sed -E 's/^[[:space:]]+//; s/  .*$//' | tr ',' '\n' |
      sed -E 's/^[[:space:]]+//; s/[ =<\[].*$//' || true
    # A printer application's help: its "-o NAME=VALUE" settings and its sub-commands' options.
    printf '%s\n' "$help" | grep -oE '(^|[[:space:]])[a-z][a-z-]*=' | sed -E 's/^[[:space:]]//; s/=$//' || true
    printf '%s\n' "$help" | grep -oE '\[-[A-Za-z]( |\])' | sed -E 's/^\[//; s/[] ]$//' || true
  } | grep -E '^(--?)?[A-Za-z]' | sort -u)
[ -n "$options" ] || { echo "FAIL: no option found in $program --help" >&2; exit 1; }
status=0
while read -r option; do
  # A here-string, not a pipe: grep -q stops at the first match, and under pipefail the writer
  # of a long page would then die of SIGPIPE and fail the check now and then.
  if ! grep -qE -- "(^|[^-A-Za-z])${option}([^-A-Za-z]|$)" <<<"$text"; then
    echo "FAIL: $(basename "$page") does not name $option, which --help lists" >&2
    status=1
  fi
done <<<"$options"
exit $status
