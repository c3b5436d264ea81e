# SPDX-License-Identifier: Apache-2.0
# Test steps of the guest, sourced by /init. A step is a function step_<name> (dashes in the name
# become underscores) that runs in a subshell and succeeds or fails; cleanup_gadget runs after
# each one, so every step starts with no gadget and no emulated controller.

log() { echo "HX-LOG $*"; }

# Time limit of one step in seconds (a step that hangs must not take the whole run with it).
STEP_LIMIT=${HX_STEP_LIMIT:-240}

# Loads the emulated controller pair (device side and host side) at the given speed.
load_udc() {
  case "$1" in
    high) insmod /lib/modules/dummy_hcd.ko is_high_speed=1 ;;
    super) insmod /lib/modules/dummy_hcd.ko is_super_speed=1 ;;
    *) log "unknown speed $1"; return 1 ;;
  esac || return 1
  [ -n "$(ls /sys/class/udc 2>/dev/null)" ] || { log "no UDC after loading dummy_hcd"; return 1; }
}

gadget_pid=""

# Starts the firmware program in the background; it prints "HX-GADGET ready" once it is bound.
start_gadget() {
  : >/tmp/gadget.log
  # HX_GADGET_ARGS: extra options for every start, commas for blanks (one word on the command line).
  halvex-gadget "$@" $(echo "${HX_GADGET_ARGS:-}" | tr ',' ' ') >>/tmp/gadget.log 2>&1 &
  gadget_pid=$!
  i=0
  while ! grep -q 'ready' /tmp/gadget.log; do
    i=$((i + 1))
    if [ $i -gt 200 ] || ! kill -0 "$gadget_pid" 2>/dev/null; then
      log "gadget did not start:"; sed 's/^/HX-LOG   /' /tmp/gadget.log; return 1
    fi
    usleep 50000
  done
  # The host side enumerates the device after the bind; wait for its usbfs node.
  i=0
  while [ -z "$(find_gadget_node)" ]; do
    i=$((i + 1))
    [ $i -le 200 ] || { log "device never enumerated"; dmesg | tail -n 20 | sed 's/^/HX-LOG   /'; return 1; }
    usleep 50000
  done
}

# Prints the sysfs folder of the enumerated gadget (vendor 04b4), if there is one.
find_gadget_node() {
  for d in /sys/bus/usb/devices/*; do
    [ -f "$d/idVendor" ] && [ "$(cat "$d/idVendor")" = 04b4 ] && { echo "$d"; return; }
  done
}

stop_gadget() {
  [ -n "$gadget_pid" ] || return 0
  kill -TERM "$gadget_pid" 2>/dev/null
  i=0
  while kill -0 "$gadget_pid" 2>/dev/null; do
    i=$((i + 1))
    [ $i -le 100 ] || { kill -KILL "$gadget_pid" 2>/dev/null; break; }
    usleep 50000
  done
  wait "$gadget_pid" 2>/dev/null
  status=$?
  gadget_pid=""
  sed 's/^/HX-GADGET-LOG /' /tmp/gadget.log
  # A clean stop exits 0; anything else (a sanitizer's report, a crash) fails the step.
  [ "$status" = 0 ] || { log "halvex-gadget exited with status $status"; return 1; }
}

cleanup_gadget() {
  for p in $(pidof halvex-gadget); do kill -TERM "$p" 2>/dev/null; done
  usleep 300000
  for p in $(pidof halvex-gadget); do kill -KILL "$p" 2>/dev/null; done
  g=/sys/kernel/config/usb_gadget/halvex
  if [ -d "$g" ]; then
    echo "" >"$g/UDC" 2>/dev/null
    rm -f "$g"/configs/*/ffs.* 2>/dev/null
    rmdir "$g"/configs/*/strings/* "$g"/configs/* "$g"/functions/* "$g"/strings/* 2>/dev/null
    rmdir "$g" 2>/dev/null
  fi
  grep -q functionfs /proc/mounts && for m in $(awk '$3 == "functionfs" {print $2}' /proc/mounts); do umount "$m"; done
  grep -q '^dummy_hcd' /proc/modules && rmmod dummy_hcd
  return 0
}

# The emulated controller comes up at both speeds and goes away again.
step_udc_smoke() {
  load_udc high || return 1
  log "udc: $(ls /sys/class/udc)"
  rmmod dummy_hcd || return 1
  load_udc super || return 1
  log "udc: $(ls /sys/class/udc) roots: $(ls /sys/bus/usb/devices | tr '\n' ' ')"
}

# The echo firmware and the libusb probe: class requests of 2, 3 and 6 bytes answered, bands of
# bulk data arriving intact, and the throughput of the path.
probe_at() {
  load_udc "$1" || return 1
  speed_flag=""
  [ "$1" = super ] && speed_flag=--super-speed
  start_gadget --firmware echo $speed_flag || return 1
  log "device: $(cat "$(find_gadget_node)/speed") Mb/s"
  timeout "$STEP_LIMIT" halvex-gadget-probe --expect-speed "$1" >/tmp/probe.out 2>&1
  rc=$?
  cat /tmp/probe.out
  stop_gadget || rc=1
  return $rc
}
step_probe_high() { probe_at high; }
step_probe_super() { probe_at super; }

# The printer's firmware model on the device, driven by the probe below the link: status
# answers and their timing windows, then every fault kind a device can produce, as the host
# sees it. The print time leaves a wide margin either side under emulation.
GADGET_PASS_MS=${HX_PASS_MS:-1200}
printer_probe() {
  speed=$1 mode=$2
  shift 2
  load_udc "$speed" || return 1
  speed_flag=""
  [ "$speed" = super ] && speed_flag=--super-speed
  start_gadget --firmware model --pass-ms "$GADGET_PASS_MS" $speed_flag "$@" || return 1
  timeout "$STEP_LIMIT" halvex-gadget-probe --mode "$mode" --expect-speed "$speed" \
    --print-ms "$GADGET_PASS_MS" >/tmp/probe.out 2>&1
  rc=$?
  cat /tmp/probe.out
  stop_gadget || rc=1
  return $rc
}
step_firmware_high() { printer_probe high printer; }
step_firmware_super() { printer_probe super printer; }
step_firmware_faults() {
  printer_probe high printer-faults --faults ctrl-timeout@4,status-fail@2,bulk-fail@2,bulk-timeout@3
}

# The cable pulled in the middle of the bulk data and put back: the host loses the device, and
# finds it again with its function working.
step_unplug_probe() {
  load_udc high || return 1
  start_gadget --firmware echo --unplug-after-bytes 5000000 --unplug-ms 2000 || return 1
  if halvex-gadget-probe --rounds 1 --bands 4 >/tmp/probe.out 2>&1; then
    cat /tmp/probe.out; log "the transfer went through the unplug"; stop_gadget; return 1
  fi
  log "first probe failed at the unplug, as it should: $(grep -v HX-PROBE /tmp/probe.out | head -n 1)"
  grep -q 'plugged in again' /tmp/gadget.log || usleep 2500000
  i=0
  while [ -z "$(find_gadget_node)" ]; do
    i=$((i + 1))
    [ $i -le 100 ] || { log "device did not come back"; stop_gadget; return 1; }
    usleep 100000
  done
  timeout "$STEP_LIMIT" halvex-gadget-probe --rounds 5 --bands 2 >/tmp/probe.out 2>&1
  rc=$?
  # Not a throughput figure of the path: the host script reads only the plain probe lines.
  sed 's/^HX-PROBE /HX-PROBE-REPLUGGED /' /tmp/probe.out
  stop_gadget || rc=1
  return $rc
}

# The contract jobs through the real USB stack: halvex-cli on the libusb port with the capture
# tap on, against the gadget serving the model. Each must end with the exit status of the
# in-process virtual printer's run of the same job (made on the host), and a fault-free run must
# put the same command frames and band bytes on the wire. A run with faults must recover and
# print what the fault-free run printed (the gadget's digest of the printed bands).
DATA=/opt/halvex/data
[ -f /opt/halvex/jobs.sh ] && . /opt/halvex/jobs.sh

# cli_job JOB: runs it and checks its exit status.
cli_job() {
  job=$1
  timeout "$STEP_LIMIT" halvex-cli $(job_args "$job") --printer usb --capture "/tmp/$job.pcap" \
    --settings "/tmp/settings-$job.ini" >"/tmp/cli-$job.log" 2>&1
  rc=$?
  grep -E '^(printed|nozzle check printed|the printer ended)' "/tmp/cli-$job.log" | sed 's/^/HX-LOG /'
  want=$(cat "$DATA/$job.rc")
  if [ "$rc" != "$want" ]; then
    log "$job: exit status $rc; on the virtual printer it was $want"
    tail -n 20 "/tmp/cli-$job.log" | sed 's/^/HX-LOG   /'
    return 1
  fi
  log "$job: exit status $rc, as on the virtual printer"
}

printed_of() { sed -n 's/.*\(printed=[0-9]* printed_digest=[0-9a-f]*\).*/\1/p' /tmp/gadget.log; }

# clean_job JOB SPEED: a fault-free run, compared with the in-process one on the wire.
clean_job() {
  job=$1 speed=$2
  load_udc "$speed" || return 1
  speed_flag=""
  [ "$speed" = super ] && speed_flag=--super-speed
  start_gadget --pass-ms "$GADGET_PASS_MS" $speed_flag || return 1
  log "device: $(cat "$(find_gadget_node)/speed") Mb/s"
  cli_job "$job"
  rc=$?
  stop_gadget || rc=1
  printed_of >"/tmp/printed-$job"
  [ $rc = 0 ] || return 1
  halvex-capture-compare "$DATA/$job.wire" "/tmp/$job.pcap"
}

# fault_job JOB GADGET-OPTIONS...: a run with faults must print what the clean run printed.
fault_job() {
  job=$1
  shift
  load_udc high || return 1
  start_gadget --pass-ms "$GADGET_PASS_MS" "$@" || return 1
  cli_job "$job"
  rc=$?
  stop_gadget || rc=1
  [ $rc = 0 ] || return 1
  fired=$(grep -o 'bulk-[a-z]*=[0-9]*' /tmp/gadget.log | tr '\n' ' ')
  grep -q unplugged /tmp/gadget.log && fired="$fired unplug"
  log "$job: recovered from: ${fired:-nothing}"
  if [ -s "/tmp/printed-$job" ]; then
    [ "$(printed_of)" = "$(cat "/tmp/printed-$job")" ] ||
      { log "$job printed $(printed_of), the clean run $(cat "/tmp/printed-$job")"; return 1; }
    log "$job: printed the same bands as the clean run ($(printed_of))"
  fi
  halvex-capture-compare "$DATA/$job.wire" "/tmp/$job.pcap" >/tmp/compare.out
  # The wire differs from the clean run by the recovery, as it must.
  grep -q 'HX-COMPARE differ' /tmp/compare.out || { log "no recovery on the wire"; return 1; }
}

step_job_uni_high() { clean_job uni high; }
step_job_bidi_super() { clean_job bidi super; }
step_job_nozzle_high() { clean_job nozzle high; }
# The gadget stops reading in the middle of the nozzle-check band, after its first 2 MiB.
step_job_bulk_fault() { fault_job nozzle --faults bulk-timeout@2; }
# A band whose first chunk is refused, then the cable pulled in the middle of a later band.
step_job_unplug() { fault_job uni --faults bulk-fail@3 --unplug-after-bytes 4000000 --unplug-ms 3000; }
