# SPDX-License-Identifier: Apache-2.0
# A private cupsd's configuration for the tests that print through CUPS: everything in DIR,
# listening on 127.0.0.1:PORT only, no browsing, no authentication, no web interface.
# Usage (after sourcing): write_private_cupsd_conf DIR PORT, then
#   cupsd -f -c DIR/cupsd.conf -s DIR/cups-files.conf &
# and after lpadmin -m everywhere: wait_for_driverless_queue DIR NAME
write_private_cupsd_conf() {
  local c=$1 cport=$2
  mkdir -p "$c/spool" "$c/cache" "$c/state" "$c/log" "$c/tmp"
  cat >"$c/cupsd.conf" <<CONF
Listen 127.0.0.1:$cport
ServerName localhost
LogLevel debug
Browsing Off
DefaultAuthType None
WebInterface No
<Location />
  Order allow,deny
  Allow 127.0.0.1
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
  cat >"$c/cups-files.conf" <<CONF
ServerRoot $c
RequestRoot $c/spool
CacheDir $c/cache
StateDir $c/state
TempDir $c/tmp
ErrorLog $c/log/error_log
AccessLog $c/log/access_log
PageLog $c/log/page_log
FileDevice No
Sandboxing Relaxed
CONF
}

# cupsd answers lpadmin -m everywhere before the queue can print: a thread of its own then asks
# the printer for its attributes, writes the PPD and sets up the queue's filters from it, and
# logs "Printer "NAME" is now available." when done. A job sent before that meets a queue without
# the PPD's filters (CUPS 2.4.2 even rebuilds them while the job starts) and fails with "Unable
# to convert file 0 to printable format." or is sent without the PPD's options. Waits for that
# line; returns 1 when the thread logs an error of its own ("NAME: ...") or after 30 s.
wait_for_driverless_queue() {
  local log="$1/log/error_log" name=$2
  for _ in $(seq 1 150); do
    grep -aqF "Printer \"$name\" is now available." "$log" 2>/dev/null && return 0
    grep -aqE "^E \[[^]]*\] $name: " "$log" 2>/dev/null && return 1
    sleep 0.2
  done
  return 1
}
