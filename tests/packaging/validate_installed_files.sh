#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The files installed for the desktop, checked by the tools that read them: the desktop entry
# (desktop-file-validate, hints included), the AppStream metainfo (appstreamcli validate,
# pedantic, no network), the MIME type (update-mime-database into a scratch folder, then the
# glob must map *.prn to the type), the manual pages (groff with its warnings on) and the
# rendered icons (each PNG the size its folder names).
# Usage: validate_installed_files.sh SOURCE_DIR BUILD_DIR. Exit 77 (skipped) when a tool is
# missing.
set -euo pipefail
src=$1/packaging
build=$2/packaging
for tool in desktop-file-validate appstreamcli update-mime-database groff; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
status=0
fail() { echo "FAIL: $*" >&2; status=1; }

out=$(desktop-file-validate "$src/halvex.desktop" 2>&1) || fail "desktop entry: $out"
[ -z "$out" ] || fail "desktop entry: $out"
grep -q '^Exec=halvex %f$' "$src/halvex.desktop" || fail "the desktop entry does not pass the file (%f)"
grep -q '^MimeType=application/vnd.halvex-prn;$' "$src/halvex.desktop" || fail "no MimeType for print files"

out=$(appstreamcli validate --no-net --pedantic "$src"/*.metainfo.xml 2>&1) || fail "metainfo: $out"
# Every vendor the udev rule names is announced to software centres, and no other.
rule_vendors=$(grep -o 'ATTR{idVendor}=="[0-9a-f]*"' "$build/70-halvex-printer.rules" | cut -d'"' -f2 | tr a-f A-F | sort -u)
alias_vendors=$(grep -o '<modalias>usb:v[0-9A-F]*' "$src/org.example.halvex.udev.metainfo.xml" | sed 's/.*usb:v//' | sort -u)
[ -n "$rule_vendors" ] && [ "$rule_vendors" = "$alias_vendors" ] ||
  fail "the metainfo's modaliases ($alias_vendors) are not the rule's vendors ($rule_vendors)"

mime=$(mktemp -d)
trap 'rm -rf "$mime"' EXIT
mkdir -p "$mime/packages"
cp "$src/halvex-mime.xml" "$mime/packages/halvex.xml"
update-mime-database "$mime" >/dev/null 2>&1 || fail "update-mime-database refused the MIME type"
grep -qx 'application/vnd.halvex-prn:\*\.prn' "$mime/globs" || fail "*.prn is not mapped to application/vnd.halvex-prn"

for page in "$src"/man/*.[18]; do
  out=$(groff -man -Tutf8 -ww -z "$page" 2>&1) || fail "$page: $out"
  [ -z "$out" ] || fail "$page: $out"
done

if [ -d "$build/icons" ]; then
  for size in 48 64 128 256; do
    png=$build/icons/${size}x${size}/halvex.png
    [ -f "$png" ] || { fail "no $size x $size icon"; continue; }
    # Width and height sit big-endian at bytes 16 to 23 of a PNG.
    dims=$(od -An -tu1 -j16 -N8 "$png" | awk '{ print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8 }')
    [ "$dims" = "${size}x${size}" ] || fail "$png is $dims"
  done
fi
exit $status
