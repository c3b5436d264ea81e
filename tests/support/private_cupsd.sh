# SPDX-License-Identifier: Apache-2.0
# A private cupsd's configuration for the tests that print through CUPS: everything in DIR,
# listening on 127.0.0.1:PORT only, no browsing, no authentication, no web interface.
# Usage (after sourcing): write_private_cupsd_conf DIR PORT, then
#   cupsd -f -c DIR/cupsd.conf -s DIR/cups-files.conf &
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
